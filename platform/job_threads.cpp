// Platform-neutral part of the job threads: the band table, the slot tables
// and the band-family runner. The thread start and join are per platform.
#include "platform/job_threads.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

JobBand job_band[JOB_BAND_ENTRIES];
ThreadSlotTable thread_slots;

namespace {

std::once_flag tables_once;

uintptr_t *alloc_slot_table() {
    void *p = std::calloc(THREAD_SLOT_COUNT, sizeof(uintptr_t));
    if (!p)
        p = std::calloc(THREAD_SLOT_COUNT, sizeof(uintptr_t));
    if (!p) {
        // Without slot tables no job can run.
        std::fputs("thread slot tables: out of memory\n", stderr);
        std::exit(1);
    }
    return static_cast<uintptr_t *>(p);
}

// The worker each band entry runs, written by job_run_bands beside the
// entry itself. Entries of the main-thread drivers and of the 2D build are
// disjoint, so two runners never share an entry.
JobBandWorker band_worker[JOB_BAND_ENTRIES];

template <int Entry>
void *band_wrapper(void *) {
    const JobBand &b = job_band[Entry];
    band_worker[Entry](static_cast<int>(b.band), static_cast<int>(b.count));
    return nullptr;
}

template <int... Entries>
constexpr auto make_wrappers(std::integer_sequence<int, Entries...>) {
    return std::array<ThreadRoutine, sizeof...(Entries)>{&band_wrapper<Entries>...};
}

} // namespace

// The call_once also publishes the table pointers to threads that call any
// thread_ function after the tables were created on another thread.
void thread_tables_init() {
    std::call_once(tables_once, [] {
        thread_slots.job = alloc_slot_table();
        thread_slots.aux = alloc_slot_table();
    });
}

int thread_slot_valid(int slot) {
    return slot >= 1 && slot < THREAD_SLOT_COUNT;
}

void job_run_bands(int base, int bands, JobBandWorker worker) {
    static constexpr auto wrappers =
        make_wrappers(std::make_integer_sequence<int, JOB_BAND_ENTRIES>{});
    if (!worker)
        return;
    if (base < 0 || base >= JOB_BAND_ENTRIES)
        bands = 1;
    else if (bands > JOB_BAND_ENTRIES - base)
        bands = JOB_BAND_ENTRIES - base;
    if (bands < 2) {
        worker(0, 0);
        return;
    }
    for (int k = 0; k < bands; ++k) {
        job_band[base + k] = JobBand{k, bands};
        band_worker[base + k] = worker;
    }
    for (int k = 1; k < bands; ++k)
        thread_start_job(base + k, wrappers[base + k]);
    worker(0, bands);
    for (int k = 1; k < bands; ++k)
        thread_join_slot(base + k);
}
