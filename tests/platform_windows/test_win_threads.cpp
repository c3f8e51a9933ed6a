// Job threads of the Windows layer on real threads: slots, joins, band
// families, and a band whose thread cannot start.
#include "platform/job_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "platform/windows/win32_state.h"

namespace {

// Routines run on several threads at once, so the run count is atomic and the set of thread ids is
// only changed under seen_mutex.
std::atomic<int> runs{0};
std::mutex seen_mutex;
std::set<DWORD> seen_threads;

// Tests can tell which thread ran the routine because it records its own thread id, and it expects
// the job layer to pass no argument.
void* count_run(void* argument) {
  EXPECT_EQ(argument, nullptr);
  runs.fetch_add(1);
  std::lock_guard<std::mutex> lock(seen_mutex);
  seen_threads.insert(GetCurrentThreadId());
  return nullptr;
}

// Each band call leaves one record: its band index, the family size it was given and the id of the
// thread it ran on.
struct BandCall {
  int band, count;
  DWORD thread;
};
std::mutex calls_mutex;
std::vector<BandCall> calls;

void record_band(int band, int count) {
  std::lock_guard<std::mutex> lock(calls_mutex);
  calls.push_back({band, count, GetCurrentThreadId()});
}

// Records itself once every band of the family has begun, so that each band
// holds a thread of its own until then (gives up after ten seconds).
std::atomic<int> bands_begun{0};

void record_band_together(int band, int count) {
  bands_begun.fetch_add(1);
  // With count 6, no band records until all six have incremented bands_begun, so a thread cannot
  // finish one band and take another; if bands run one after another instead, the ten-second limit
  // ends the wait and the thread-count check fails rather than hanging.
  for (int ms = 0; bands_begun.load() < count && ms < 10000; ++ms) Sleep(1);
  record_band(band, count);
}

}  // namespace

TEST(WinJobThreads, SlotsOutsideTheUsableRangeAreRefused) {
  runs = 0;
  // These values test the low end, the high end and a negative slot; every call must return 0 and
  // no routine may run.
  for (int slot : {0, THREAD_SLOT_COUNT, -1}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(thread_start_job(slot, count_run), 0);
    EXPECT_EQ(thread_start_aux(slot, count_run), 0);
    EXPECT_EQ(thread_join_slot(slot), 0);
    EXPECT_EQ(thread_join_slot_checked(slot), 0);
    EXPECT_EQ(thread_join_aux(slot), 0);
  }
  EXPECT_EQ(runs.load(), 0);
}

TEST(WinJobThreads, StartedJobsRunOnTheirOwnThreadsAndAJoinEmptiesTheSlot) {
  runs = 0;
  seen_threads.clear();
  // Eight job slots plus aux slot 1 give nine runs, which must land on nine distinct threads, none
  // of them the test's own.
  for (int slot = 1; slot <= 8; ++slot) ASSERT_EQ(thread_start_job(slot, count_run), 1);
  ASSERT_EQ(thread_start_aux(1, count_run), 1);
  for (int slot = 1; slot <= 8; ++slot) {
    EXPECT_NE(thread_slots.job[slot], 0u);
    EXPECT_EQ(thread_join_slot(slot), 1);
    EXPECT_EQ(thread_slots.job[slot], 0u);
    EXPECT_EQ(thread_join_slot(slot), 0) << "a second join finds the slot empty";
  }
  EXPECT_EQ(thread_join_aux(1), 1);
  EXPECT_EQ(runs.load(), 9);
  EXPECT_EQ(seen_threads.size(), 9u);
  EXPECT_EQ(seen_threads.count(GetCurrentThreadId()), 0u);
}

TEST(WinJobThreads, ABandFamilyCoversEveryBandOnceOnSeparateThreads) {
  calls.clear();
  bands_begun = 0;
  job_run_bands(0, 6, record_band_together);
  ASSERT_EQ(calls.size(), 6u);
  std::set<int> bands;
  std::set<DWORD> threads;
  for (const BandCall& c : calls) {
    bands.insert(c.band);
    threads.insert(c.thread);
    EXPECT_EQ(c.count, 6);
  }
  EXPECT_EQ(bands.size(), 6u);
  EXPECT_EQ(threads.size(), 6u);
  EXPECT_EQ(threads.count(GetCurrentThreadId()), 1u) << "band 0 runs on the caller";
  for (int slot = 1; slot < 6; ++slot) EXPECT_EQ(thread_slots.job[slot], 0u);
}

TEST(WinJobThreads, AJobWhoseThreadCannotStartRunsOnTheCaller) {
  // No thread can get a stack this large.
  ASSERT_EQ(thread_set_stack_size(sizeof(void*) == 8 ? (size_t{1} << 46) : (size_t{1} << 31)), 0);
  // The start still returns 1 but runs the routine inline. The slot stays 0, so a join finds
  // nothing, and every band of a family also runs on the caller.
  runs = 0;
  seen_threads.clear();
  EXPECT_EQ(thread_start_job(5, count_run), 1);
  EXPECT_EQ(runs.load(), 1) << "the routine ran before the start returned";
  EXPECT_EQ(seen_threads.count(GetCurrentThreadId()), 1u);
  EXPECT_EQ(thread_slots.job[5], 0u);
  EXPECT_EQ(thread_join_slot(5), 0);

  calls.clear();
  job_run_bands(0, 4, record_band);
  EXPECT_EQ(calls.size(), 4u);
  for (const BandCall& c : calls) EXPECT_EQ(c.thread, GetCurrentThreadId());

  // The stack size is state shared by all later starts, so it is set back to JOB_STACK_SIZE and a
  // real thread is checked to start again.
  ASSERT_EQ(thread_set_stack_size(JOB_STACK_SIZE), 0);
  EXPECT_EQ(thread_start_job(5, count_run), 1);
  EXPECT_EQ(thread_join_slot(5), 1);
}

namespace {

// held_run spins until let_go is set; held_ended counts how many held runs have finished.
std::atomic<bool> let_go{false};
std::atomic<int> held_ended{0};

void* held_run(void*) {
  while (!let_go.load()) Sleep(1);
  held_ended.fetch_add(1);
  return nullptr;
}

// Waits up to ten seconds for a counter to reach a value.
bool reaches(const std::atomic<int>& counter, int value) {
  for (int ms = 0; counter.load() < value && ms < 10000; ++ms) Sleep(1);
  // Only an exact match counts, so a counter that overshoots also fails.
  return counter.load() == value;
}

std::atomic<int> band_runs[4];
std::atomic<int> band_sleep_ms{0};

void sleepy_band(int band, int) {
  if (band_sleep_ms.load() > 0) Sleep(static_cast<DWORD>(band_sleep_ms.load()));
  band_runs[band].fetch_add(1);
}

}  // namespace

TEST(WinJobThreads, ASlotStartedAgainBeforeItsJoinRunsBothAndTheJoinWaitsForTheSecond) {
  ASSERT_EQ(thread_set_stack_size(JOB_STACK_SIZE), 0);
  runs = 0;
  held_ended = 0;
  let_go = false;
  ASSERT_EQ(thread_start_job(6, held_run), 1);
  ASSERT_EQ(thread_start_job(6, count_run), 1);
  // The first routine on slot 6 is still blocked and is never joined; after it is let go, the slot
  // is already empty and the next join returns 0.
  EXPECT_EQ(thread_join_slot(6), 1);
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(held_ended.load(), 0) << "the join waited for the second routine only";
  let_go = true;
  EXPECT_TRUE(reaches(held_ended, 1));
  EXPECT_EQ(thread_join_slot(6), 0);
  ASSERT_EQ(thread_start_job(6, count_run), 1);
  EXPECT_EQ(thread_join_slot(6), 1);
  EXPECT_EQ(runs.load(), 2);
}

TEST(WinJobThreads, JobsKeepTheirWorkWhetherTheSlotThreadsAreAwakeOrAsleep) {
  // Gaps between jobs and band lengths of none to several milliseconds.
  for (int gap : {0, 3}) {
    for (int work : {0, 3}) {
      SCOPED_TRACE(testing::Message() << "gap " << gap << " ms, band " << work << " ms");
      for (auto& r : band_runs) r = 0;
      band_sleep_ms = work;
      for (int round = 0; round < 3; ++round) {
        job_run_bands(0, 4, sleepy_band);
        // Each band must have run exactly once per round, so a dropped or doubled band fails at
        // once for every gap and band length.
        for (int b = 0; b < 4; ++b) ASSERT_EQ(band_runs[b].load(), round + 1) << "band " << b;
        if (gap > 0) Sleep(static_cast<DWORD>(gap));
      }
    }
  }
}
