// The engine clock and the frame timing.
//
// clock_now is the one process-wide clock in seconds; clock_frame_tick
// measures the frame rate once per rendered frame and derives the time step
// the simulation multiplies its velocities and rates by.
#pragma once

#include <cstdint>

// State of the clock: its base, taken at the first reading, and the guard
// that keeps the clock from going back when the time source steps back.
struct ClockState {
  int base_taken;             // 0 until the first clock reading
  int64_t base_seconds;       // whole seconds of the time source at the first reading
  long double base_fraction;  // its microseconds / 1e6
  long double guard_limit;    // the clock must not fall below this (written only by the guard)
  long double guard_offset;   // added to every reading once the guard acted
};

// Process-wide clock state; written by the first reading and the guard only.
extern ClockState clock_state;

// Measured frame rate and time step; written by clock_frame_tick on the main
// thread after the frame's jobs are joined, read directly by the renderer,
// the simulation and the camera.
struct FrameTiming {
  int tick_state = 0;                 // fps windows begun: 0 before the first tick, then 1..3
  int window_frames = 0;              // ticks counted in the current fps window
  long double window_start = 0;       // clock_now at the start of the fps window
  float fps = 60.0f;                  // measured frame rate
  int smoothing = 0;                  // non-zero: a sudden drop of the fps is halved
  float step = 1.0f / 60.0f;          // 1 / fps
  float capped_step = 1.0f / 600.0f;  // min(step, max_step): the simulation's time step
  float max_step = 0.33333f;          // largest step the simulation takes, 1 / minimum fps
  int long_state = 0;                 // 0 before the first tick, 1 in the first long window, 2 after
  int long_frames = 0;                // ticks counted in the current long window
  long double long_start = 0;         // start of the long window
  float long_fps = 0.0f;              // frame rate over the long window (renderer's lighting)
};

// Process-wide frame timing.
extern FrameTiming frame_timing;

// Seconds since the clock base; the first reading of clock_seconds or
// clock_now takes the base and returns 0. Used by the clock and the joystick poll.
long double clock_seconds();

// The engine clock (double precision): clock_seconds plus the guard offset;
// when the time source went back below the guard limit it raises the offset
// and sleeps 40 ms. Used for all engine timing, from any thread.
long double clock_now();

// Maximum step = 1 / min_fps; 0 or less removes the cap. Part of the interface.
void clock_set_min_fps(int min_fps);

// Turns the halving of sudden fps drops on or off. Part of the interface.
void clock_set_fps_smoothing(int on);

// Advances FrameTiming by one rendered frame; called by the renderer's frame
// functions once per frame after the frame is complete.
void clock_frame_tick();

// Platform time source: whole seconds and microseconds of a clock that only
// moves forward in normal operation. Called by clock_seconds/clock_now.
void clock_read_source(int64_t* seconds, int32_t* microseconds);

// Platform sleep of the given microseconds; called by the clock guard.
void clock_sleep_us(int64_t microseconds);
