// Showing finished RGB24 frames (3 bytes per pixel, rows top-down, no
// padding) in the output window, or in the terminal when there is no display.
#pragma once
#include <cstdint>

// Shows an image of the current frame size and returns when done; the renderer calls it on one core.
void present_frame(const uint8_t* pixels);
// Shows an image of the given size on the calling thread; the frame size is left as it is.
void present_frame_sized(const uint8_t* pixels, int width, int height);
// Converts a float RGB image of the render size to bytes and shows it; nothing in the show calls it.
void present_frame_float(const float* pixels);
// Copies the image and shows the copy on the present thread; returns the thread-creation status at once.
int present_frame_async(const uint8_t* pixels, int width, int height);
// Waits for the running present thread, if any; every window function that touches the window calls it first.
void present_join_thread();
// The bytes of a float RGB picture of width x height (each value times 255, saturated, NaN as 0) in a
// buffer kept for the process; null without pixels or memory. The platform layers' present_frame_float uses it.
const uint8_t* present_float_to_bytes(const float* pixels, int width, int height);
