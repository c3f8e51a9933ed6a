// The compositor: depth-edge smoothing, focus blur and glow on the finished
// 3D image, the 2D sprite buffer laid over it with its alpha, and the motion
// blur against the previous frame. Works in place on the image in row bands;
// the depth buffer of g_framebuffers and the sprite buffer are only read.
#pragma once

#include <cstdint>

// Most bands a composition runs on (band 0 on the caller, 1..11 on job slots).
constexpr int kComposeMaxBands = 12;

// Composes the rows of one band of `bands` (fewer than 2: every row). A
// sprite buffer whose size differs from the image's ends the process with
// the fixed message and a failure status. The bands of one composition may
// run at the same time: the first to arrive decides the motion-blur weights
// and copies the rows next to the band boundaries, which the others then
// read instead of rows being written; the last to finish marks the motion
// history valid. The frame's own sprite buffer (g_sprite_buffer) is not
// read while g_sprite_buffer_used is 0: it then holds no 2D content. Called
// by the frame driver's compose bands.
void compose_image(uint8_t* image, int width, int height, uint8_t* sprite, int sprite_width,
                   int sprite_height, int band, int bands);

// One whole composition on `bands` row bands (at most 12), the image of
// compose_image over each band: the caller and job slots 1..bands-1 share
// the work of all bands, row by row, so that bands of more work than others
// do not leave threads waiting. Called by the frame driver.
void compose_run_bands(uint8_t* image, int width, int height, uint8_t* sprite, int sprite_width,
                       int sprite_height, int bands);
// compose_run_bands on `workers` threads (the caller and job slots
// 1..workers-1; at least `bands`, at most 12): the image is still that of
// `bands` row bands, whatever the number of threads that share their rows.
void compose_run_shared(uint8_t* image, int width, int height, uint8_t* sprite, int sprite_width,
                        int sprite_height, int bands, int workers);

// Stores the six arguments that compose_band and the band jobs use.
void compose_set_job_args(uint8_t* image, int width, int height, uint8_t* sprite,
                          int sprite_width, int sprite_height);
// compose_image with the stored arguments: one band of a composition whose
// bands each compose their own rows.
void compose_band(int band, int bands);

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

// Post effects, overlay of the sprite buffer and motion blur for the rows of
// one band (bands < 2: all rows).
void compose_image(uint8_t* image, int width, int height, uint8_t* sprite, int sprite_width,
                   int sprite_height, int band, int bands);
