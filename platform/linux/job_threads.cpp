// Job threads on POSIX threads.
#include "platform/job_threads.h"

#include <pthread.h>

#include <cstdint>
#include <cstring>

static_assert(sizeof(pthread_t) <= sizeof(uintptr_t), "a slot holds a pthread_t");

namespace {

// The sanitizers enlarge every stack frame; job threads of the sanitizer
// builds get a proportionally larger stack so that they keep the same margin.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kStackScale = 8;
#else
constexpr size_t kStackScale = 1;
#endif

size_t scaled_stack(size_t bytes) {
    return bytes > SIZE_MAX / kStackScale ? bytes : bytes * kStackScale;
}

uintptr_t handle_of(pthread_t t) {
    uintptr_t h = 0;
    std::memcpy(&h, &t, sizeof t);
    return h;
}

pthread_t thread_of(uintptr_t h) {
    pthread_t t;
    std::memset(&t, 0, sizeof t);
    std::memcpy(&t, &h, sizeof t);
    return t;
}

// Starts routine on a new thread and returns its handle; when the thread
// cannot be created the routine runs here and 0 is returned, so that the
// band's work is never skipped.
uintptr_t start_thread(ThreadRoutine routine, size_t stack_size) {
    pthread_attr_t attr;
    pthread_attr_t *use = nullptr;
    if (stack_size > 0 && pthread_attr_init(&attr) == 0) {
        if (pthread_attr_setstacksize(&attr, stack_size) == 0)
            use = &attr;
        else
            pthread_attr_destroy(&attr);
    }
    pthread_t t;
    int rc = pthread_create(&t, use, routine, nullptr);
    if (use)
        pthread_attr_destroy(use);
    if (rc != 0) {
        routine(nullptr);
        return 0;
    }
    uintptr_t h = handle_of(t);
    if (h == 0) {
        // A handle that reads as "empty" cannot be stored; finish it here.
        pthread_join(t, nullptr);
    }
    return h;
}

int join_in(uintptr_t *table, int slot) {
    uintptr_t h = table[slot];
    if (h == 0)
        return 0;
    pthread_join(thread_of(h), nullptr);
    table[slot] = 0;
    return 1;
}

} // namespace

int thread_start_job(int slot, ThreadRoutine routine) {
    if (!thread_slot_valid(slot))
        return 0;
    thread_tables_init();
    size_t stack = thread_slots.attrs_set ? scaled_stack(thread_slots.stack_size) : 0;
    thread_slots.job[slot] = start_thread(routine, stack);
    return 1;
}

int thread_join_slot(int slot) {
    // The slot number is checked here as well: an out-of-range slot would
    // otherwise index outside the table.
    if (!thread_slot_valid(slot))
        return 0;
    thread_tables_init();
    return join_in(thread_slots.job, slot);
}

int thread_join_slot_checked(int slot) {
    if (!thread_slot_valid(slot))
        return 0;
    return thread_join_slot(slot);
}

int thread_start_aux(int slot, ThreadRoutine routine) {
    if (!thread_slot_valid(slot))
        return 0;
    thread_tables_init();
    thread_slots.aux[slot] = start_thread(routine, 0);
    return 1;
}

int thread_join_aux(int slot) {
    if (!thread_slot_valid(slot))
        return 0;
    thread_tables_init();
    return join_in(thread_slots.aux, slot);
}

int thread_set_stack_size(size_t bytes) {
    thread_tables_init();
    // Check the size the way the thread start will use it.
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc == 0) {
        rc = pthread_attr_setstacksize(&attr, scaled_stack(bytes));
        pthread_attr_destroy(&attr);
    }
    thread_slots.stack_size = rc == 0 ? bytes : 0;
    thread_slots.attrs_set = 1;
    return rc;
}
