// The test platform's window, presentation and input: no real window, frames
// captured in memory, key and mouse state injected by the test.
#pragma once
#include <cstdint>
#include <vector>

// The last frame given to any present function of the test platform.
struct TestFrame {
  std::vector<uint8_t> pixels;  // width * height * 3 bytes, RGB, rows top-down
  int width = 0;
  int height = 0;
};

// Pretends that a window exists (or not) with this drawing-area size.
void testplat_set_window(int exists, int width, int height);
// The last captured frame; empty before the first present.
const TestFrame& testplat_last_frame();
// Number of frames presented since the last reset.
int testplat_frame_count();
// Forgets the captured frames and the counter.
void testplat_reset_frames();
// Calls `hook` after every captured frame (null: none). Tests of whole
// scenes advance the clock there, so that time passes per presented frame,
// and record what each frame showed.
void testplat_set_present_hook(void (*hook)());
// Calls `hook` when a frame is presented, before it is copied (null: none):
// benchmarks end a frame's time there, so that the copy the test platform
// keeps is not counted as the engine's.
void testplat_set_present_begin_hook(void (*hook)());

// Queues a key press or release that the next input_pump_events applies.
void testplat_press_key(int code);
void testplat_release_key(int code);
// Queues mouse state for the next pump: buttons, wheel, pointer position in
// the window (normalised by the window size) and the screen-pointer delta.
void testplat_set_mouse(int left, int right, int wheel_up, int wheel_down, float x_norm,
                        float y_norm, int dx, int dy);
// Queues a close request for the next pump.
void testplat_request_close();
// Drops every queued event and resets key, mouse and window-closed state.
void testplat_reset_input();
