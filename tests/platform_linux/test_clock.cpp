// The Linux clock: base at the first reading, monotonic time, the guard's
// sleep, and readings from several threads.
#include "platform/clock.h"
#include "platform/job_threads.h"

#include <gtest/gtest.h>

#include <atomic>

TEST(LinuxClock, FirstReadingIsZeroAndLaterReadingsNeverGoBack) {
  clock_state = ClockState{};
  EXPECT_EQ(clock_now(), 0.0L);
  EXPECT_EQ(clock_state.base_taken, 1);

  long double prev = 0;
  for (int i = 0; i < 20000; ++i) {
    long double t = clock_now();
    ASSERT_GE(t, prev);
    prev = t;
  }
  clock_sleep_us(20000);
  long double later = clock_now();
  EXPECT_GE(later - prev, 0.019L);
  EXPECT_GE(static_cast<double>(clock_seconds()), static_cast<double>(later));
  // The guard stays idle while time moves forward.
  EXPECT_EQ(clock_state.guard_limit, 0.0L);
  EXPECT_EQ(clock_state.guard_offset, 0.0L);
}

TEST(LinuxClock, ClockSecondsAlsoTakesTheBase) {
  clock_state = ClockState{};
  EXPECT_EQ(clock_seconds(), 0.0L);
  EXPECT_GE(clock_now(), 0.0L);
}

namespace {

std::atomic<int> went_back{0};

void read_clock_band(int, int) {
  long double prev = clock_now();
  for (int i = 0; i < 2000; ++i) {
    long double t = clock_now();
    if (t < prev) went_back.fetch_add(1);
    prev = t;
  }
}

}  // namespace

TEST(LinuxClock, JobThreadsReadTheClockAfterTheBaseIsTaken) {
  clock_state = ClockState{};
  clock_now();
  went_back = 0;
  job_run_bands(0, 8, read_clock_band);
  EXPECT_EQ(went_back.load(), 0);
}
