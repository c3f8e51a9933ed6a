// Frame timing and the clock guard, driven by the test platform's clock.
#include "platform/clock.h"

#include "tests/platform/test_platform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Each test starts with a fresh clock whose source reads an arbitrary time.
class FrameTimingTest : public testing::Test {
 protected:
  void SetUp() override {
    testplat_reset_clock();
    testplat_set_time(1000.0L);
  }
  void TearDown() override { testplat_reset_clock(); }

  // One rendered frame that ends at `t` seconds after the first one.
  static void tick_at(long double t) {
    testplat_set_time(1000.0L + t);
    clock_frame_tick();
  }
};

constexpr float kStartStep = 1.0f / 60.0f;
constexpr float kStartCapped = 1.0f / 600.0f;

}  // namespace

TEST_F(FrameTimingTest, TraceOfWindowsStepsAndTheLongWindow) {
  struct Tick {
    long double t;
    int tick_state, window_frames;
    float fps, step, capped;
    int long_state, long_frames;
    float long_fps;
  };
  const Tick trace[] = {
      {0.00L, 1, 1, 60.0f, kStartStep, kStartCapped, 1, 1, 0.0f},
      // The long window's first measurement needs more than 0.1 s.
      {0.08L, 1, 2, 60.0f, kStartStep, kStartCapped, 1, 2, 0.0f},
      // First fps window closes: 3 ticks (the opening one counts) in 0.25 s.
      {0.25L, 2, 0, 12.0f, kStartStep, kStartCapped, 2, 0, 12.0f},
      {0.30L, 2, 1, 12.0f, kStartStep, kStartCapped, 2, 1, 12.0f},
      // Second window closes: from here on the step follows the fps.
      {0.50L, 3, 0, 8.0f, 0.125f, 0.125f, 2, 2, 12.0f},
      {0.55L, 3, 1, 8.0f, 0.125f, 0.125f, 2, 3, 12.0f},
      // A slow window: the step is capped at the maximum step.
      {1.55L, 3, 0, 2.0f / 1.05f, 1.05f / 2.0f, 0.33333f, 2, 4, 12.0f},
      // Later long windows need more than 2 s.
      {2.30L, 3, 0, 1.0f / 0.75f, 0.75f, 0.33333f, 2, 0, 5.0f / 2.05f},
  };
  for (const Tick& k : trace) {
    SCOPED_TRACE(testing::Message() << "t = " << static_cast<double>(k.t));
    tick_at(k.t);
    EXPECT_EQ(frame_timing.tick_state, k.tick_state);
    EXPECT_EQ(frame_timing.window_frames, k.window_frames);
    EXPECT_FLOAT_EQ(frame_timing.fps, k.fps);
    EXPECT_FLOAT_EQ(frame_timing.step, k.step);
    EXPECT_FLOAT_EQ(frame_timing.capped_step, k.capped);
    EXPECT_EQ(frame_timing.long_state, k.long_state);
    EXPECT_EQ(frame_timing.long_frames, k.long_frames);
    EXPECT_FLOAT_EQ(frame_timing.long_fps, k.long_fps);
  }
}

TEST_F(FrameTimingTest, SteadyFrameRatesSettleWithTheCappedStep) {
  struct Case {
    double frame_time;
    float fps, step, capped;
    int ticks_before_step;  // ticks whose step still has the start values
  };
  const Case cases[] = {
      {1.0 / 60, 60.0f, 1.0f / 60, 1.0f / 60, 26}, {1.0 / 30, 30.0f, 1.0f / 30, 1.0f / 30, 14},
      {1.0 / 7, 7.0f, 1.0f / 7, 1.0f / 7, 4},      {0.5, 2.0f, 0.5f, 0.33333f, 2},
      {3.0, 1.0f / 3, 3.0f, 0.33333f, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame_time);
    testplat_reset_clock();
    testplat_set_time(1000.0L);
    for (int i = 0; i <= 200; ++i) {
      tick_at(i * static_cast<long double>(c.frame_time));
      if (i < c.ticks_before_step) {
        ASSERT_EQ(frame_timing.step, kStartStep) << "tick " << i;
        ASSERT_EQ(frame_timing.capped_step, kStartCapped) << "tick " << i;
      } else if (i == c.ticks_before_step) {
        ASSERT_EQ(frame_timing.tick_state, 3);
      }
    }
    EXPECT_NEAR(frame_timing.fps, c.fps, c.fps * 1e-4);
    EXPECT_NEAR(frame_timing.step, c.step, c.step * 1e-4);
    EXPECT_NEAR(frame_timing.capped_step, c.capped, c.capped * 1e-4);
    EXPECT_NEAR(frame_timing.long_fps, c.fps, c.fps * 1e-2);
  }
}

TEST_F(FrameTimingTest, SmoothingHalvesOnlyASuddenDrop) {
  struct Case {
    float before, after;
    int smoothing;
    float first_window_after;
  };
  const Case cases[] = {
      {60, 20, 1, 40},
      {60, 40, 1, 40},
      {60, 20, 0, 20},
      {60, 29, 1, 44.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " -> " << c.after << " smoothing " << c.smoothing);
    testplat_reset_clock();
    testplat_set_time(1000.0L);
    clock_set_fps_smoothing(c.smoothing);
    long double t = 0;
    tick_at(t);
    while (frame_timing.tick_state < 3 || std::fabs(frame_timing.fps - c.before) > 1e-3f) {
      t += 1.0L / c.before;
      tick_at(t);
      ASSERT_LT(t, 5.0L);
    }
    // Frames of the new length until the next window closes.
    do {
      t += 1.0L / c.after;
      tick_at(t);
    } while (frame_timing.window_frames != 0);
    EXPECT_NEAR(frame_timing.fps, c.first_window_after, 0.05f);
    EXPECT_NEAR(frame_timing.step, 1.0f / c.first_window_after, 1e-4f);
  }
}

TEST_F(FrameTimingTest, MinimumFpsSetsTheCap) {
  struct Case {
    int min_fps;
    float capped;  // at 2 fps
  };
  const Case cases[] = {{10, 0.1f}, {1, 0.5f}, {4, 0.25f}, {0, 0.5f}, {-5, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.min_fps);
    testplat_reset_clock();
    testplat_set_time(1000.0L);
    clock_set_min_fps(c.min_fps);
    for (int i = 0; i < 6; ++i) tick_at(0.5L * i);
    EXPECT_FLOAT_EQ(frame_timing.step, 0.5f);
    EXPECT_FLOAT_EQ(frame_timing.capped_step, c.capped);
  }
}

TEST_F(FrameTimingTest, AStalledFrameRateGivesTheLargestStepThenTheCap) {
  tick_at(0);
  tick_at(20000);  // 2 ticks in 20000 s: fps 0.0001
  tick_at(40001);  // 1 tick in 20001 s
  EXPECT_EQ(frame_timing.tick_state, 3);
  EXPECT_LE(frame_timing.fps, 0.0001f);
  EXPECT_EQ(frame_timing.step, 10000.0f);
  EXPECT_FLOAT_EQ(frame_timing.capped_step, 0.33333f);
}

TEST_F(FrameTimingTest, ClockCountsFromItsFirstReadingAndTheGuardActsBelowTheBase) {
  EXPECT_EQ(clock_now(), 0.0L);
  testplat_advance(5.25L);
  EXPECT_EQ(clock_now(), 5.25L);
  EXPECT_EQ(clock_seconds(), 5.25L);
  EXPECT_EQ(testplat_slept_us(), 0);

  // Above the base the guard never acts, even when the source steps back.
  testplat_set_time(1001.0L);
  EXPECT_EQ(clock_now(), 1.0L);
  EXPECT_EQ(testplat_slept_us(), 0);

  // Below the base: the offset lifts the clock to the guard limit (0) and
  // the clock sleeps 40 ms.
  testplat_set_time(999.0L);
  EXPECT_EQ(clock_now(), 0.0L);
  EXPECT_EQ(clock_state.guard_offset, 1.0L);
  EXPECT_EQ(testplat_slept_us(), 40000);
  EXPECT_EQ(clock_seconds(), -1.0L);

  // From there the clock runs on with the offset.
  testplat_advance(0.5L);
  EXPECT_EQ(clock_now(), 0.5L);
  EXPECT_EQ(testplat_slept_us(), 40000);
}
