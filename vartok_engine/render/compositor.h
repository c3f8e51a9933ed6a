// The compositor: depth-edge smoothing, focus blur and glow on the finished
// 3D image, the 2D sprite buffer laid over it with its alpha, and the motion
// blur against the previous frame. Works in place on the image, as one pass
// from the top gives it, on one thread or shared by several; the depth
// buffer of g_framebuffers and the sprite buffer are only read.
#pragma once

#include <cstdint>

// Most bands a composition runs on (band 0 on the caller, 1..11 on job slots).
constexpr int kComposeMaxBands = 12;

// One whole composition on the calling thread: the effects pass and then the
// final pass over every row from the top. A sprite buffer whose size differs
// from the image's ends the process with the fixed message and a failure
// status. The frame's own sprite buffer (g_sprite_buffer) is not read while
// g_sprite_buffer_used is 0: it then holds no 2D content. A run of motion
// blur marks the motion history valid.
void compose_image(uint8_t* image, int width, int height, uint8_t* sprite, int sprite_width,
                   int sprite_height);

// One whole composition on the caller and job slots 1..bands-1 (`bands` at
// most 12), the image of compose_image whatever the count. The image is cut
// into `bands` row bands that end on even rows; the threads take whichever
// work is ready in any band. Effects rows that read rows above them (the
// focus blur, the effects-pass glow) run in chains of every d-th row, d the
// nearest row above that they read (at most 16): a thread takes a whole
// chain and runs it from the top while its rows are ready, and hands it back
// when a row waits for another chain. Other effects rows go one at a time;
// the final pass goes in groups of rows once the effects rows that read
// them are done.
void compose_run_bands(uint8_t* image, int width, int height, uint8_t* sprite, int sprite_width,
                       int sprite_height, int bands);
// compose_run_bands on `workers` threads (the caller and job slots
// 1..workers-1; at least `bands`, at most 12): the rows are cut into `bands`
// bands, and the image is still that of compose_image. Called by the frame
// driver.
void compose_run_shared(uint8_t* image, int width, int height, uint8_t* sprite, int sprite_width,
                        int sprite_height, int bands, int workers);

// Opaque copy of the sprite buffer's R, G, B into the image for the rows of
// one band (fewer than 2 bands: every row); alpha is ignored. Used by the
// overlay-only frames.
void compose_copy_sprite_rows(const uint8_t* sprite, int width, int height, uint8_t* image,
                              int band, int bands);
// Stores the arguments of compose_copy_sprite_job.
void compose_set_copy_args(const uint8_t* sprite, int width, int height, uint8_t* image);
// Thread entry: the lower half (band 1 of 2) of a two-band sprite copy with
// the stored arguments. Started on job slot 1 by the overlay-only frame.
void* compose_copy_sprite_job(void*);

// The line written before the process ends on a sprite buffer of the wrong size.
extern const char kComposeSizeMessage[];
