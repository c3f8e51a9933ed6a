// Job-thread slots, the band table and the band-family runner on real threads.
#include "platform/job_threads.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tests/fixtures/build_program.h"

namespace {

std::atomic<int> routine_runs{0};

void* count_routine(void* arg) {
  EXPECT_EQ(arg, nullptr);
  routine_runs.fetch_add(1);
  return nullptr;
}

// What a band family's worker saw: the band, the count and the thread.
struct BandCall {
  int band;
  int count;
  pthread_t thread;
};

std::mutex calls_mutex;
std::vector<BandCall> calls;

void record_band(int band, int count) {
  std::lock_guard<std::mutex> lock(calls_mutex);
  calls.push_back({band, count, pthread_self()});
}

// A band that records itself once every band of its family has begun: the
// bands run side by side, each on a thread of its own (the caller is held in
// band 0 and cannot run the others). Gives up after ten seconds.
std::atomic<int> bands_begun{0};

void record_band_together(int band, int count) {
  bands_begun.fetch_add(1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (bands_begun.load() < count && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  record_band(band, count);
}

std::vector<BandCall> take_calls() {
  std::lock_guard<std::mutex> lock(calls_mutex);
  std::vector<BandCall> out;
  out.swap(calls);
  return out;
}

void expect_slots_empty() {
  for (int s = 1; s < THREAD_SLOT_COUNT; ++s) ASSERT_EQ(thread_slots.job[s], 0u) << "slot " << s;
}

// Keeps the calling thread (and the slot threads it makes later) on its
// first allowed processor while it lives.
struct OneProcessor {
  cpu_set_t before;
  bool ok = false;
  OneProcessor() {
    if (sched_getaffinity(0, sizeof before, &before) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c) {
      if (CPU_ISSET(c, &before)) {
        CPU_SET(c, &one);
        break;
      }
    }
    ok = sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~OneProcessor() {
    if (ok) sched_setaffinity(0, sizeof before, &before);
  }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;
};

}  // namespace

TEST(JobThreads, SlotNumbersOutsideTheUsableRangeAreRefused) {
  routine_runs = 0;
  for (int slot : {0, THREAD_SLOT_COUNT, -1, 5000}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(thread_start_job(slot, count_routine), 0);
    EXPECT_EQ(thread_start_aux(slot, count_routine), 0);
    EXPECT_EQ(thread_join_slot_checked(slot), 0);
    EXPECT_EQ(thread_join_slot(slot), 0);
    EXPECT_EQ(thread_join_aux(slot), 0);
    EXPECT_EQ(thread_take_back_job(slot), 0);
  }
  EXPECT_EQ(routine_runs.load(), 0);
  thread_tables_init();
  expect_slots_empty();
}

TEST(JobThreads, JoinEmptiesTheSlotSoASecondJoinReturnsZero) {
  routine_runs = 0;
  for (int slot : {1, 15, 31, 1023}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(thread_join_slot(slot), 0);
    EXPECT_EQ(thread_start_job(slot, count_routine), 1);
    EXPECT_EQ(thread_join_slot(slot), 1);
    EXPECT_EQ(thread_join_slot(slot), 0);
    EXPECT_EQ(thread_join_slot_checked(slot), 0);

    EXPECT_EQ(thread_join_aux(slot), 0);
    EXPECT_EQ(thread_start_aux(slot, count_routine), 1);
    EXPECT_EQ(thread_join_aux(slot), 1);
    EXPECT_EQ(thread_join_aux(slot), 0);
  }
  EXPECT_EQ(routine_runs.load(), 8);
}

TEST(JobThreads, BandFamilyRunsBandsOnNMinusOneThreadsBesideTheCallerAndCoversEveryBandOnce) {
  const pthread_t caller = pthread_self();
  thread_tables_init();
  struct Case {
    int base, bands, expected_bands;
  };
  const Case cases[] = {
      {0, 0, 1},
      {0, 1, 1},
      {0, 2, 2},
      {0, 4, 4},
      {0, 16, 16},
      {JOB_BAND_2D_BASE, 1, 1},
      {JOB_BAND_2D_BASE, 3, 3},
      {JOB_BAND_2D_BASE, 16, 16},
      // Cut so that the last entry stays inside the table.
      {JOB_BAND_2D_BASE, 40, JOB_BAND_ENTRIES - JOB_BAND_2D_BASE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "base " << c.base << " bands " << c.bands);
    bands_begun = 0;
    job_run_bands(c.base, c.bands, record_band_together);
    std::vector<BandCall> got = take_calls();
    ASSERT_EQ(static_cast<int>(got.size()), c.expected_bands);

    if (c.expected_bands == 1) {
      // One band: the whole work on the calling thread, no thread.
      EXPECT_EQ(got[0].band, 0);
      EXPECT_EQ(got[0].count, 0);
      EXPECT_TRUE(pthread_equal(got[0].thread, caller));
      continue;
    }
    std::set<int> seen;
    int on_caller = 0;
    for (const BandCall& call : got) {
      EXPECT_EQ(call.count, c.expected_bands);
      EXPECT_TRUE(seen.insert(call.band).second) << "band " << call.band << " twice";
      if (pthread_equal(call.thread, caller)) {
        ++on_caller;
        EXPECT_EQ(call.band, 0);
      }
      for (const BandCall& other : got) {
        if (other.band != call.band) {
          EXPECT_FALSE(pthread_equal(other.thread, call.thread)) << "bands " << call.band << ", " << other.band;
        }
      }
    }
    EXPECT_EQ(on_caller, 1);
    EXPECT_EQ(static_cast<int>(seen.size()), c.expected_bands);
    EXPECT_EQ(*seen.rbegin(), c.expected_bands - 1);
    for (int k = 0; k < c.expected_bands; ++k) {
      EXPECT_EQ(job_band[c.base + k].band, k);
      EXPECT_EQ(job_band[c.base + k].count, c.expected_bands);
    }
    expect_slots_empty();
  }
}

namespace {

// A family that splits indices modulo the band count, as the stages do.
constexpr int kItems = 10007;
std::array<int, kItems> touched;

void touch_modulo(int band, int count) {
  int step = count > 1 ? count : 1;
  for (int i = count > 1 ? band : 0; i < kItems; i += step) touched[i] += 1;
}

// The 2D build: a driver on its own thread (slot 32) that runs its tiles on
// entries and slots from 33 up while the main thread runs its own family.
std::array<int, kItems> touched_2d;

void touch_modulo_2d(int band, int count) {
  int step = count > 1 ? count : 1;
  for (int i = count > 1 ? band : 0; i < kItems; i += step) touched_2d[i] += 1;
}

void* build_2d(void*) {
  job_run_bands(JOB_BAND_2D_BASE, 8, touch_modulo_2d);
  return nullptr;
}

}  // namespace

TEST(JobThreads, BandsSplitTheWorkSoEveryIndexIsDoneOnce) {
  for (int bands : {1, 2, 3, 7, 16}) {
    SCOPED_TRACE(bands);
    touched.fill(0);
    job_run_bands(0, bands, touch_modulo);
    for (int i = 0; i < kItems; ++i) ASSERT_EQ(touched[i], 1) << "index " << i;
  }
}

TEST(JobThreads, TheTwoDriversRunSideBySideOnDisjointSlotsAndEntries) {
  for (int round = 0; round < 20; ++round) {
    touched.fill(0);
    touched_2d.fill(0);
    ASSERT_EQ(thread_start_job(JOB_SLOT_2D_BUILD, build_2d), 1);
    job_run_bands(0, 16, touch_modulo);
    ASSERT_EQ(thread_join_slot(JOB_SLOT_2D_BUILD), 1);
    for (int i = 0; i < kItems; ++i) {
      ASSERT_EQ(touched[i], 1);
      ASSERT_EQ(touched_2d[i], 1);
    }
  }
}

namespace {

std::atomic<size_t> seen_stack{0};

void* measure_stack(void*) {
  pthread_attr_t attr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  seen_stack = size;
  return nullptr;
}

size_t stack_of_next_job() {
  seen_stack = 0;
  EXPECT_EQ(thread_start_job(3, measure_stack), 1);
  EXPECT_EQ(thread_join_slot(3), 1);
  return seen_stack.load();
}

size_t default_stack() {
  pthread_attr_t attr;
  size_t size = 0;
  pthread_getattr_default_np(&attr);
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

}  // namespace

TEST(JobThreads, JobThreadsUseTheDefaultStackUntilTheStackSizeIsSet) {
  thread_tables_init();
  thread_slots.attrs_set = 0;
  thread_slots.stack_size = 0;
  EXPECT_EQ(stack_of_next_job(), default_stack());

  ASSERT_EQ(thread_set_stack_size(JOB_STACK_SIZE), 0);
  EXPECT_EQ(thread_slots.attrs_set, 1);
  size_t job = stack_of_next_job();
  // The sanitizer builds give job threads a multiple of the size.
  EXPECT_GE(job, JOB_STACK_SIZE);
  EXPECT_LE(job, 8 * JOB_STACK_SIZE);
  EXPECT_EQ(job % JOB_STACK_SIZE, 0u);

  // The auxiliary table always uses the default attributes.
  seen_stack = 0;
  ASSERT_EQ(thread_start_aux(3, measure_stack), 1);
  ASSERT_EQ(thread_join_aux(3), 1);
  EXPECT_EQ(seen_stack.load(), default_stack());

  // A refused size leaves job threads with the default stack.
  EXPECT_NE(thread_set_stack_size(1), 0);
  EXPECT_EQ(stack_of_next_job(), default_stack());
  ASSERT_EQ(thread_set_stack_size(JOB_STACK_SIZE), 0);
}

TEST(JobThreads, ABandWhoseThreadCannotStartRunsOnTheCallingThread) {
  // No system can map a stack of seven eighths of the address space, so
  // every thread start fails.
  ASSERT_EQ(thread_set_stack_size(SIZE_MAX / 8 * 7), 0);
  const pthread_t caller = pthread_self();
  job_run_bands(0, 4, record_band);
  std::vector<BandCall> got = take_calls();
  ASSERT_EQ(thread_set_stack_size(JOB_STACK_SIZE), 0);

  ASSERT_EQ(got.size(), 4u);
  std::set<int> seen;
  for (const BandCall& call : got) {
    EXPECT_EQ(call.count, 4);
    EXPECT_TRUE(pthread_equal(call.thread, caller));
    seen.insert(call.band);
  }
  EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3}));
  for (int s = 1; s < 4; ++s) EXPECT_EQ(thread_join_slot(s), 0);
}

namespace {

// A routine that keeps its thread until it is let go.
std::atomic<bool> let_go{false};
std::atomic<int> held_begun{0}, held_ended{0};

void* held_routine(void*) {
  held_begun.fetch_add(1);
  while (!let_go.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  held_ended.fetch_add(1);
  return nullptr;
}

// Waits up to ten seconds for a counter to reach a value.
bool reaches(const std::atomic<int>& counter, int value) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (counter.load() < value) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return counter.load() == value;
}

// Waits up to thirty seconds for a child; its exit status, or -1.
int child_status(pid_t pid) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  for (;;) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (got < 0 || std::chrono::steady_clock::now() > until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

}  // namespace

TEST(JobThreads, ASlotStartedAgainBeforeItsJoinRunsBothAndTheJoinWaitsForTheSecond) {
  enum First { kStillRunning, kEnded, kJustStarted };
  for (First first : {kStillRunning, kEnded, kJustStarted}) {
    SCOPED_TRACE(first);
    routine_runs = 0;
    held_begun = 0;
    held_ended = 0;
    let_go = first != kStillRunning;
    if (first == kJustStarted) {
      ASSERT_EQ(thread_start_job(6, count_routine), 1);
    } else {
      ASSERT_EQ(thread_start_job(6, held_routine), 1);
      ASSERT_TRUE(reaches(first == kEnded ? held_ended : held_begun, 1));
    }
    ASSERT_EQ(thread_start_job(6, count_routine), 1);
    EXPECT_EQ(thread_join_slot(6), 1);
    if (first == kStillRunning) {
      // The join waited for the second routine only.
      EXPECT_EQ(routine_runs.load(), 1);
      EXPECT_EQ(held_ended.load(), 0);
      let_go = true;
    }
    EXPECT_TRUE(reaches(first == kJustStarted ? routine_runs : held_ended, first == kJustStarted ? 2 : 1));
    EXPECT_EQ(thread_join_slot(6), 0);

    // The slot goes on as before.
    routine_runs = 0;
    ASSERT_EQ(thread_start_job(6, count_routine), 1);
    EXPECT_EQ(thread_join_slot(6), 1);
    EXPECT_EQ(routine_runs.load(), 1);
  }
}

namespace {

std::array<std::atomic<int>, 4> band_done;
std::atomic<int> band_sleep_us{0};

void sleepy_band(int band, int) {
  std::this_thread::sleep_for(std::chrono::microseconds(band_sleep_us.load()));
  band_done[static_cast<size_t>(band)].fetch_add(1);
}

}  // namespace

TEST(JobThreads, JobsKeepTheirWorkWhetherTheSlotThreadsAreAwakeOrAsleep) {
  // Gaps between jobs and band lengths from none to well past the time a
  // waiting side stays awake: starts find the slot threads awake and
  // asleep, joins wait awake and asleep.
  const int delays_us[] = {0, 30, 100, 400, 2000};
  for (int gap : delays_us) {
    for (int work : delays_us) {
      SCOPED_TRACE(testing::Message() << "gap " << gap << " us, band " << work << " us");
      for (auto& d : band_done) d = 0;
      band_sleep_us = work;
      for (int round = 0; round < 3; ++round) {
        job_run_bands(0, 4, sleepy_band);
        for (int b = 0; b < 4; ++b) ASSERT_EQ(band_done[static_cast<size_t>(b)].load(), round + 1) << "band " << b;
        std::this_thread::sleep_for(std::chrono::microseconds(gap));
      }
    }
  }
}

TEST(JobThreads, BandsWhoseThreadsHaveNotBegunRunOnTheCaller) {
  // On one processor the woken slot threads wait for it while the caller
  // runs its band; bands they have not begun when it is done, it runs
  // itself. Every band still runs once, with its own number.
  const OneProcessor pinned;
  ASSERT_TRUE(pinned.ok);
  const pthread_t caller = pthread_self();
  int taken_back = 0;
  for (int round = 0; round < 50; ++round) {
    // A pause lets the slot threads fall asleep, as between frames.
    if (round % 2 == 1) std::this_thread::sleep_for(std::chrono::microseconds(300));
    job_run_bands(0, 8, record_band);
    std::vector<BandCall> got = take_calls();
    ASSERT_EQ(got.size(), 8u);
    std::set<int> seen;
    for (const BandCall& call : got) {
      EXPECT_EQ(call.count, 8);
      EXPECT_TRUE(seen.insert(call.band).second) << "band " << call.band << " twice";
      if (call.band != 0 && pthread_equal(call.thread, caller)) ++taken_back;
    }
    expect_slots_empty();
  }
  EXPECT_GT(taken_back, 0);
}

namespace {

std::atomic<int> taken_runs{0};
std::atomic<bool> taken_on_caller{false};
pthread_t taken_caller;

void* note_thread_routine(void*) {
  taken_runs.fetch_add(1);
  taken_on_caller = pthread_equal(pthread_self(), taken_caller) != 0;
  return nullptr;
}

}  // namespace

TEST(JobThreads, TakeBackRunsARoutineHereOnlyWhenItsThreadHasNotBegunIt) {
  thread_tables_init();
  // An empty slot has nothing to take back.
  EXPECT_EQ(thread_take_back_job(9), 0);
  // A begun routine stays with its thread; the join still waits for it.
  let_go = false;
  held_begun = held_ended = 0;
  ASSERT_EQ(thread_start_job(9, held_routine), 1);
  ASSERT_TRUE(reaches(held_begun, 1));
  EXPECT_EQ(thread_take_back_job(9), 0);
  let_go = true;
  EXPECT_EQ(thread_join_slot(9), 1);
  EXPECT_EQ(held_ended.load(), 1);
  EXPECT_EQ(thread_take_back_job(9), 0);
  // On one processor the woken slot thread mostly waits while this one
  // takes its routine back: each routine runs once, here exactly when the
  // take-back says so, and the join returns for the slot either way.
  const OneProcessor pinned;
  ASSERT_TRUE(pinned.ok);
  taken_caller = pthread_self();
  int taken = 0;
  for (int round = 0; round < 40; ++round) {
    if (round % 2 == 1) std::this_thread::sleep_for(std::chrono::microseconds(300));
    taken_runs = 0;
    ASSERT_EQ(thread_start_job(9, note_thread_routine), 1);
    const int here = thread_take_back_job(9);
    EXPECT_EQ(thread_join_slot(9), 1);
    EXPECT_EQ(taken_runs.load(), 1) << round;
    EXPECT_EQ(taken_on_caller.load(), here == 1) << round;
    taken += here;
  }
  EXPECT_GT(taken, 0);
  expect_slots_empty();
}

TEST(JobThreads, ParkedSlotThreadsSleepWhileNoJobComes) {
  // Eight bands leave seven slot threads waiting. After their short spin
  // they sleep: over a third of a second the process uses a small part of
  // one processor, where seven spinning threads would use several.
  job_run_bands(0, 8, record_band);
  take_calls();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  timespec before{}, after{};
  ASSERT_EQ(clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after), 0);
  const double used_ms = (after.tv_sec - before.tv_sec) * 1e3 + (after.tv_nsec - before.tv_nsec) / 1e6;
  EXPECT_LT(used_ms, 60.0);
}

TEST(JobThreads, AForkedChildRunsJobsOnThreadsOfItsOwn) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer does not follow threads started after a fork of a threaded process";
#endif
  if (build_program::kEmulated)
    GTEST_SKIP() << "qemu-user cannot start threads in a child forked from a threaded process";
  // The parent's slot threads are parked, and slot 7 still runs a job.
  // Each slot thread has run a band to its end first, and the held job has
  // begun: a thread that is still starting may hold the sanitizers'
  // allocator lock, which the child would inherit held.
  bands_begun = 0;
  job_run_bands(0, 8, record_band_together);
  take_calls();
  let_go = false;
  held_begun = 0;
  held_ended = 0;
  ASSERT_EQ(thread_start_job(7, held_routine), 1);
  ASSERT_TRUE(reaches(held_begun, 1));
  std::fflush(stdout);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The parent's job in slot 7 has no thread here.
    if (thread_join_slot(7) != 0) _exit(10);
    const pthread_t self = pthread_self();
    bands_begun = 0;
    job_run_bands(0, 8, record_band_together);
    std::vector<BandCall> got = take_calls();
    int on_self = 0;
    for (const BandCall& call : got) on_self += pthread_equal(call.thread, self) ? 1 : 0;
    if (got.size() != 8 || on_self != 1) _exit(11);
    touched_2d.fill(0);
    if (thread_start_job(JOB_SLOT_2D_BUILD, build_2d) != 1 || thread_join_slot(JOB_SLOT_2D_BUILD) != 1) _exit(12);
    for (int v : touched_2d)
      if (v != 1) _exit(13);
    routine_runs = 0;
    if (thread_start_job(7, count_routine) != 1 || thread_join_slot(7) != 1 || routine_runs.load() != 1) _exit(14);
    _exit(0);
  }
  EXPECT_EQ(child_status(pid), 0);
  let_go = true;
  EXPECT_EQ(thread_join_slot(7), 1);
  EXPECT_EQ(held_ended.load(), 1);
}

// Run by the next test in a process of its own: jobs leave the slot threads
// waiting, then the process ends through exit() as the show does.
TEST(JobThreads, DISABLED_EndThroughExitWithWaitingSlotThreads) {
  job_run_bands(0, 8, touch_modulo);
  thread_start_job(JOB_SLOT_2D_BUILD, build_2d);
  thread_join_slot(JOB_SLOT_2D_BUILD);
  std::exit(42);
}

TEST(JobThreads, AProcessEndsThroughExitWhileItsSlotThreadsWait) {
  // A fresh process of this program, so that it starts without threads.
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  build_program::Command command = build_program::program_command(
      self,
      {"--gtest_also_run_disabled_tests", "--gtest_filter=JobThreads.DISABLED_EndThroughExitWithWaitingSlotThreads"});
  posix_spawn_file_actions_t quiet;
  ASSERT_EQ(posix_spawn_file_actions_init(&quiet), 0);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, command.path(), &quiet, nullptr, command.argv(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(child_status(pid), 42);
}
