// Platform-neutral part of the job threads: the band table, the slot tables,
// the slot threads that stay parked between jobs, and the band-family runner.
// Making a thread and checking a stack size are per platform.
#include "platform/job_threads.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "platform/terminal.h"

JobBand job_band[JOB_BAND_ENTRIES];
ThreadSlotTable thread_slots;

namespace {

std::once_flag tables_once;

uintptr_t* alloc_slot_table() {
  void* p = std::calloc(THREAD_SLOT_COUNT, sizeof(uintptr_t));
  if (!p) p = std::calloc(THREAD_SLOT_COUNT, sizeof(uintptr_t));
  if (!p) {
    // Without slot tables no job can run.
    terminal_restore();
    std::fputs("thread slot tables: out of memory\n", stderr);
    std::exit(1);
  }
  return static_cast<uintptr_t*>(p);
}

// The worker each band entry runs, written by job_run_bands beside the
// entry itself. Entries of the main-thread drivers and of the 2D build are
// disjoint, so two runners never share an entry.
JobBandWorker band_worker[JOB_BAND_ENTRIES];

template <int Entry>
void* band_wrapper(void*) {
  const JobBand& b = job_band[Entry];
  band_worker[Entry](static_cast<int>(b.band), static_cast<int>(b.count));
  return nullptr;
}

template <int... Entries>
constexpr auto make_wrappers(std::integer_sequence<int, Entries...>) {
  return std::array<ThreadRoutine, sizeof...(Entries)>{&band_wrapper<Entries>...};
}

// ---- Slot threads ----------------------------------------------------------
//
// Each slot that ever ran a job owns a worker: a thread that runs the slot's
// routines one after the other and waits in between. A start hands the
// routine over and wakes the worker; the join waits for the worker to report
// it done. Both sides first spin for a short while, as a frame's jobs follow
// each other closely, and then sleep on the worker's condition variable.
// A band family takes back the bands whose workers have not begun by the
// time its own band is done and runs them on its thread, which would
// otherwise only wait: a worker that sleeps or has no processor then costs
// the family nothing more.
//
// The records are never destroyed by the process that keeps them in its
// tables (a worker may sleep in them up to the process's exit), except by
// their own thread when it retires: after a stack size change, or when its
// slot was started again while it still ran the earlier routine.

// Waiting: nothing posted (a finished or taken-back job reads the same);
// posted: a routine waits for the worker, or for its band family to take it
// back; running: the worker runs it and owes its return.
enum : uint32_t { WORKER_WAITING, WORKER_POSTED, WORKER_RUNNING };

struct alignas(64) JobWorker {
  std::mutex lock;
  std::condition_variable changed;
  // Written under `lock`, read without it while spinning.
  std::atomic<uint32_t> state{WORKER_WAITING};
  std::atomic<bool> retire{false};
  ThreadRoutine routine = nullptr;  // written before the post that publishes it
  size_t stack_size = 0;            // the stack size its thread was made with
  bool has_thread = false;          // false after a failed start or a fork
};

// The workers of the job slots and of the auxiliary slots. A slot's entry is
// touched only by the thread that starts and joins that slot.
JobWorker* slot_workers[2][THREAD_SLOT_COUNT];

// How long a waiting side stays awake before it sleeps: about the gap between
// two stages of a frame, and the spread of the bands' ends within one stage.
// After the first few microseconds it offers its processor to other threads
// on every round, so that a busy machine's work (the other bands among them)
// goes first.
constexpr auto kWorkerSpin = std::chrono::microseconds(100);
constexpr auto kJoinSpin = std::chrono::microseconds(100);
constexpr auto kSpinAlone = std::chrono::microseconds(5);

inline void cpu_relax() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

// Spins while keep_waiting(state) for at most `spin`, then sleeps; returns the
// state that ended the wait, read with acquire order.
template <class Keep>
uint32_t worker_wait(JobWorker* w, std::chrono::microseconds spin, Keep keep_waiting) {
  uint32_t s = w->state.load(std::memory_order_acquire);
  if (!keep_waiting(s, w)) return s;
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + spin;
  const auto yield_from = start + kSpinAlone;
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      cpu_relax();
      s = w->state.load(std::memory_order_acquire);
      if (!keep_waiting(s, w)) return s;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) break;
    if (now >= yield_from) std::this_thread::yield();
  }
  std::unique_lock<std::mutex> hold(w->lock);
  while (keep_waiting(s = w->state.load(std::memory_order_acquire), w)) w->changed.wait(hold);
  return s;
}

void* worker_main(void* argument) {
  JobWorker* w = static_cast<JobWorker*>(argument);
  for (;;) {
    const uint32_t s = worker_wait(w, kWorkerSpin, [](uint32_t v, JobWorker* r) {
      return v != WORKER_POSTED && !r->retire.load(std::memory_order_acquire);
    });
    if (s != WORKER_POSTED) break;  // retired while waiting
    uint32_t posted = WORKER_POSTED;
    if (!w->state.compare_exchange_strong(posted, WORKER_RUNNING, std::memory_order_acquire, std::memory_order_relaxed))
      continue;  // its band family took the routine back
    w->routine(nullptr);
    bool retired;
    {
      std::lock_guard<std::mutex> hold(w->lock);
      w->state.store(WORKER_WAITING, std::memory_order_release);
      retired = w->retire.load(std::memory_order_relaxed);
    }
    if (retired) break;  // nobody joins a retired worker or touches its record
    w->changed.notify_all();
  }
  // A worker that saw the retire while spinning has not taken the lock:
  // the retiring thread may still be inside its notify. Taking the lock
  // once waits until it has let go of the record.
  { std::lock_guard<std::mutex> hold(w->lock); }
  delete w;
  return nullptr;
}

// Tells a worker to end once it has no routine left to run; the record is its
// own from here on.
void worker_retire(JobWorker* w) {
  std::lock_guard<std::mutex> hold(w->lock);
  w->retire.store(true, std::memory_order_release);
  w->changed.notify_all();
}

// Hands a routine to a waiting worker; false when the slot's previous
// routine is still posted or running.
bool worker_post(JobWorker* w, ThreadRoutine routine) {
  {
    std::lock_guard<std::mutex> hold(w->lock);
    if (w->state.load(std::memory_order_relaxed) != WORKER_WAITING) return false;
    w->routine = routine;
    w->state.store(WORKER_POSTED, std::memory_order_release);
  }
  w->changed.notify_all();
  return true;
}

uintptr_t handle_of(const JobWorker* w) { return reinterpret_cast<uintptr_t>(w); }

int start_in(int table, int slot, ThreadRoutine routine, size_t stack_size) {
  uintptr_t* handles = table == 0 ? thread_slots.job : thread_slots.aux;
  if (!routine) {
    handles[slot] = 0;
    return 1;
  }
  JobWorker*& w = slot_workers[table][slot];
  if (w && w->has_thread && w->stack_size == stack_size && worker_post(w, routine)) {
    handles[slot] = handle_of(w);
    return 1;
  }
  // No usable worker: a thread of the right stack size is made, and one that
  // still runs the slot's previous routine finishes it on its own.
  if (w && w->has_thread) {
    worker_retire(w);
    w = nullptr;
  }
  if (!w) w = new (std::nothrow) JobWorker;
  if (w) {
    w->routine = routine;
    w->state.store(WORKER_POSTED, std::memory_order_relaxed);
    w->stack_size = stack_size;
    w->has_thread = thread_start_detached(worker_main, w, stack_size) != 0;
    if (w->has_thread) {
      handles[slot] = handle_of(w);
      return 1;
    }
    w->state.store(WORKER_WAITING, std::memory_order_relaxed);
  }
  // Without a thread the band's work is still done, here.
  handles[slot] = 0;
  routine(nullptr);
  return 1;
}

int join_in(int table, int slot) {
  uintptr_t* handles = table == 0 ? thread_slots.job : thread_slots.aux;
  const uintptr_t h = handles[slot];
  if (h == 0) return 0;
  JobWorker* w = reinterpret_cast<JobWorker*>(h);
  worker_wait(w, kJoinSpin, [](uint32_t v, JobWorker*) { return v != WORKER_WAITING; });
  handles[slot] = 0;
  return 1;
}

// Takes back and runs here a routine of a job slot that its worker has not
// begun (the routine was set by this thread); the slot stays recorded, and
// its join returns at once. Answers whether it ran it.
bool take_back_job(int slot) {
  const uintptr_t h = thread_slots.job[slot];
  if (h == 0) return false;
  JobWorker* w = reinterpret_cast<JobWorker*>(h);
  uint32_t posted = WORKER_POSTED;
  if (!w->state.compare_exchange_strong(posted, WORKER_WAITING, std::memory_order_relaxed)) return false;
  w->routine(nullptr);
  return true;
}

}  // namespace

int thread_start_job(int slot, ThreadRoutine routine) {
  if (!thread_slot_valid(slot)) return 0;
  thread_tables_init();
  return start_in(0, slot, routine, thread_slots.attrs_set ? thread_slots.stack_size : 0);
}

int thread_join_slot(int slot) {
  // The slot number is checked here as well: an out-of-range slot would
  // otherwise index outside the table.
  if (!thread_slot_valid(slot)) return 0;
  thread_tables_init();
  return join_in(0, slot);
}

int thread_take_back_job(int slot) {
  if (!thread_slot_valid(slot)) return 0;
  thread_tables_init();
  return take_back_job(slot) ? 1 : 0;
}

int thread_join_slot_checked(int slot) {
  if (!thread_slot_valid(slot)) return 0;
  return thread_join_slot(slot);
}

int thread_start_aux(int slot, ThreadRoutine routine) {
  if (!thread_slot_valid(slot)) return 0;
  thread_tables_init();
  return start_in(1, slot, routine, 0);
}

int thread_join_aux(int slot) {
  if (!thread_slot_valid(slot)) return 0;
  thread_tables_init();
  return join_in(1, slot);
}

// Runs in the child alone, right after the fork: the records stay (the child
// owns its copies) but their threads, locks and jobs are the parent's.
void thread_workers_after_fork() {
  for (auto& table : slot_workers) {
    for (JobWorker* w : table) {
      if (!w) continue;
      new (&w->lock) std::mutex;
      new (&w->changed) std::condition_variable;
      w->state.store(WORKER_WAITING, std::memory_order_relaxed);
      w->retire.store(false, std::memory_order_relaxed);
      w->has_thread = false;
    }
  }
  for (uintptr_t* handles : {thread_slots.job, thread_slots.aux})
    if (handles)
      for (int s = 0; s < THREAD_SLOT_COUNT; ++s) handles[s] = 0;
}

// The call_once also publishes the table pointers to threads that call any
// thread_ function after the tables were created on another thread.
void thread_tables_init() {
  std::call_once(tables_once, [] {
    thread_slots.job = alloc_slot_table();
    thread_slots.aux = alloc_slot_table();
    // A forked child starts without the parent's slot threads; the handler
    // is in place before the first of them exists.
    thread_on_fork_child(thread_workers_after_fork);
  });
}

int thread_set_stack_size(size_t bytes) {
  thread_tables_init();
  const int rc = thread_check_stack_size(bytes);
  thread_slots.stack_size = rc == 0 ? bytes : 0;
  thread_slots.attrs_set = 1;
  return rc;
}

int thread_slot_valid(int slot) { return slot >= 1 && slot < THREAD_SLOT_COUNT; }

void job_run_bands(int base, int bands, JobBandWorker worker) {
  static constexpr auto wrappers = make_wrappers(std::make_integer_sequence<int, JOB_BAND_ENTRIES>{});
  if (!worker) return;
  if (base < 0 || base >= JOB_BAND_ENTRIES) bands = 1;
  else if (bands > JOB_BAND_ENTRIES - base) bands = JOB_BAND_ENTRIES - base;
  if (bands < 2) {
    worker(0, 0);
    return;
  }
  for (int k = 0; k < bands; ++k) {
    job_band[base + k] = JobBand{k, bands};
    band_worker[base + k] = worker;
  }
  for (int k = 1; k < bands; ++k) thread_start_job(base + k, wrappers[base + k]);
  worker(0, bands);
  // Bands whose threads have not begun yet are run here first, the last
  // started first; then the rest are joined.
  for (int k = bands - 1; k >= 1; --k) take_back_job(base + k);
  for (int k = 1; k < bands; ++k) thread_join_slot(base + k);
}
