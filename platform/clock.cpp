// The engine clock over the platform's time source, and the frame timing.
// Only clock_read_source and clock_sleep_us differ between platforms.
#include "platform/clock.h"

#include <cmath>

ClockState clock_state;
FrameTiming frame_timing;

namespace {

// Seconds since the base; takes the base on the first call.
long double read_since_base() {
  int64_t sec = 0;
  int32_t usec = 0;
  clock_read_source(&sec, &usec);
  long double frac = static_cast<long double>(usec) / 1e6L;
  if (!clock_state.base_taken) {
    clock_state.base_seconds = sec;
    clock_state.base_fraction = frac;
    clock_state.base_taken = 1;
  }
  return static_cast<long double>(sec - clock_state.base_seconds) + frac - clock_state.base_fraction;
}

}  // namespace

long double clock_seconds() { return read_since_base(); }

long double clock_now() {
  long double t = static_cast<double>(read_since_base());
  if (clock_state.guard_limit > t) {
    clock_state.guard_offset = clock_state.guard_limit - t;
    clock_state.guard_limit = t + 0.02L;
    clock_sleep_us(40000);
  }
  return static_cast<double>(t + clock_state.guard_offset);
}

void clock_set_min_fps(int min_fps) {
  // 0 means no cap; a negative minimum would give a negative step, so it
  // means no cap as well.
  frame_timing.max_step = min_fps > 0 ? 1.0f / static_cast<float>(min_fps) : INFINITY;
}

void clock_set_fps_smoothing(int on) { frame_timing.smoothing = on; }

void clock_frame_tick() {
  FrameTiming& ft = frame_timing;
  if (ft.tick_state == 0) {
    ft.window_start = clock_now();
    ft.tick_state = 1;
    ft.window_frames = 1;
  } else {
    ft.window_frames += 1;
    long double d = clock_now() - ft.window_start;
    if (std::fabs(d) > 0.2) {
      float rate = static_cast<float>(ft.window_frames / d);
      if (ft.smoothing && ft.fps > 2.0f * rate) ft.fps = (ft.fps + rate) * 0.5f;
      else ft.fps = rate;
      ft.window_frames = 0;
      ft.window_start = clock_now();
      if (ft.tick_state < 3) ft.tick_state += 1;
    }
    if (ft.tick_state == 3) {
      ft.step = ft.fps > 0.0001f ? 1.0f / ft.fps : 10000.0f;
      ft.capped_step = ft.step > ft.max_step ? ft.max_step : ft.step;
    }
  }

  if (ft.long_state == 0) {
    ft.long_start = clock_now();
    ft.long_state = 1;
    ft.long_frames = 1;
    return;
  }
  ft.long_frames += 1;
  long double d = clock_now() - ft.long_start;
  if (std::fabs(d) > 2.0 || (ft.long_state == 1 && std::fabs(d) > 0.1)) {
    ft.long_fps = static_cast<float>(ft.long_frames / d);
    ft.long_frames = 0;
    ft.long_start = clock_now();
    ft.long_state = 2;
  }
}
