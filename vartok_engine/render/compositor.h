// The compositor: depth-edge smoothing, focus blur and glow on the finished
// 3D image, the 2D sprite buffer laid over it with its alpha, and the motion
// blur against the previous frame. Works in place on the image in row bands;
// the depth buffer of g_framebuffers and the sprite buffer are only read.
#pragma once

#include <cstdint>

// Most bands a composition runs on (band 0 on the caller, 1..11 on job slots).
constexpr int kComposeMaxBands = 12;

// Composes the rows of one band of `bands` (fewer than 2: every row, with the
// frame's start and end steps included). A sprite buffer whose size differs
// from the image's ends the process with the fixed message and a failure
// status. A band of a run of 2 or more reads the rows of other bands from the
// copy that compose_begin_frame took; without that step it does not read
// them at all and applies no motion blur. Called by compose_band and tests.
void compose_image(uint8_t* image, int width, int height, uint8_t* sprite, int sprite_width,
                   int sprite_height, int band, int bands);

// The start of a composition on `bands` bands, before any band runs: checks
// the sizes, stores the job arguments, decides the motion-blur weights of
// the frame and copies the rows next to the band boundaries that the focus
// blur reads across. Called by compose_run_bands (or a driver that starts
// compose_band_job itself).
void compose_begin_frame(uint8_t* image, int width, int height, uint8_t* sprite, int sprite_width,
                         int sprite_height, int bands);
// The end of a composition after every band has finished: marks the motion
// history valid when the frame used the motion blur.
void compose_end_frame();

// One whole composition on `bands` row bands: begin, the bands on job slots
// 1..bands-1 and the caller, end. The frame driver calls it once per frame.
void compose_run_bands(uint8_t* image, int width, int height, uint8_t* sprite, int sprite_width,
                       int sprite_height, int bands);

// Stores the six arguments that compose_band and the band jobs use.
void compose_set_job_args(uint8_t* image, int width, int height, uint8_t* sprite,
                          int sprite_width, int sprite_height);
// compose_image with the stored arguments; the worker of the band jobs.
void compose_band(int band, int bands);
// Thread entry of band K (1..11): reads job_band[K] and composes that band.
template <int K>
void* compose_band_job(void*);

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
