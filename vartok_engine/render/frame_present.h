// Frame finish and presentation: what the show calls once per frame to get a
// picture on the screen, either a full frame or one of the 2D overlay alone.
#pragma once

#include <cstdint>

// Sprite buffers of at most this many pixels are copied on one band by the
// overlay-only frames.
constexpr int kOverlayCopyOneBandPixels = 20480;

// Renders a full frame and presents it: through the present thread with more
// than one core, on the calling thread with one. Called by the start-up, the
// world builder and every scene frame.
void render_and_present();
// Builds and draws the overlay layers alone (no 3D stage, no effects) into
// the frame image and presents it. Called by the loading screen.
void render_and_present_overlay();
// The same overlay-only frame without presenting; writes the render size
// through the non-null pointers and returns the image. Called by the text
// test loop; the first argument is ignored.
uint8_t* render_overlay_frame(int unused, int* width, int* height);
// Presents an RGB24 image of width x height the way the frame calls do;
// nothing when the image is null. Used by the functions above.
void present_rendered_image(const uint8_t* image, int width, int height);
