// Job threads on POSIX threads: making the slot threads, the stack size
// check, and the handler that runs in forked children.
#include "platform/job_threads.h"

#include <pthread.h>

#include <cstdint>

namespace {

// The sanitizers enlarge every stack frame; job threads of the sanitizer
// builds get a proportionally larger stack so that they keep the same margin.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kStackScale = 8;
#else
constexpr size_t kStackScale = 1;
#endif

size_t scaled_stack(size_t bytes) { return bytes > SIZE_MAX / kStackScale ? bytes : bytes * kStackScale; }

}  // namespace

int thread_start_detached(ThreadRoutine entry, void* argument, size_t stack_size) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return 0;
  int rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (rc == 0 && stack_size > 0) rc = pthread_attr_setstacksize(&attr, scaled_stack(stack_size));
  pthread_t t;
  if (rc == 0) rc = pthread_create(&t, &attr, entry, argument);
  pthread_attr_destroy(&attr);
  return rc == 0 ? 1 : 0;
}

int thread_check_stack_size(size_t bytes) {
  // Checked the way the thread start will use it.
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) {
    rc = pthread_attr_setstacksize(&attr, scaled_stack(bytes));
    pthread_attr_destroy(&attr);
  }
  return rc;
}

void thread_on_fork_child(void (*handler)()) { pthread_atfork(nullptr, nullptr, handler); }
