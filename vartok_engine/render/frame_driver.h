// Thread counts of the frame's stages. Each rule takes the core count and the
// settings and sizes it depends on, and gives the number of bands the stage
// runs on: 0 = the stage is skipped, 1 = one call on the main thread (band 0
// of 0 bands), n >= 2 = n bands in job slots 1..n-1 plus the main thread.
#pragma once

#include <cstdint>

#include "vartok_engine/scene/frame_state.h"

// No stage runs more than 16 bands: the 3D frame owns band entries 0..15 and
// slots 1..15 besides its two fixed slots.
constexpr int RENDER_MAX_BANDS = 16;

// Active-object list build: 2 threads past 9999 object slots.
int render_threads_active_lists(int cores, int object_capacity);
// Animation stage over `animated` objects holding `particles` particles.
int render_threads_animation(int cores, int thread_cap, int animated, int64_t particles);
// Bands that build the particle squares after `anim_bands` bands moved
// `particles` particles; anim_bands itself when the squares are built in
// the same pass as the moves.
int render_threads_particle_squares(int cores, int thread_cap, int anim_bands, int64_t particles);
// Each physics pass over `dynamic` objects: one band whatever the core
// count, so that objects end where one core puts them.
int render_threads_physics(int cores, int thread_cap, int dynamic);
// World transform with work measure `work` over `changed_parts` list entries.
int render_threads_transform(int cores, int thread_cap, int geometry_thread_mode, int work,
                             int changed_parts);
// Shadow and shade stages.
int render_threads_lighting(int cores, int thread_cap);
// Raster stage for the render height and half-height mode.
int render_threads_raster(int cores, int thread_cap, int raster_boost, int raster_split, int height,
                          int half_height);
// Compositor: `depth_effects` is 1 when focus blur, effect scale or glow is on.
int render_threads_compose(int cores, int width, int height, int depth_effects,
                           int six_core_opteron);

// Clears one more piece of rows of the frame clear that the driver started
// on its job slot; false when no piece is left. Called by the raster stage's
// bands while they wait for the clear.
bool render_clear_help();
// Returns once every piece of the laid-out frame clear is cleared, including
// pieces that other threads took and are still clearing.
void render_clear_wait();

// The frame clear handed to the raster stage (row-chunk mode): true once per
// frame, for the stage that takes it over; that stage then clears the rows
// of each chunk with render_clear_rows just before it draws them, so every
// row is cleared before any pixel of it is drawn.
bool render_clear_take_over();
// Clears the image rows [first, end) that this frame's clear covers.
void render_clear_rows(int first, int end);
// Clears the whole image now when the clear was handed to the raster stage
// and no stage took it over; called before drawing without chunks, and by
// the driver after the stage.
void render_clear_finish();

// --- Frame driver -----------------------------------------------------------

// Renders one complete frame (3D, 2D layers, compositing, frame tick) without
// presenting it; writes the size through non-null pointers and returns the
// RGB24 image, valid until the next frame or resize.
uint8_t* render_frame(int* width, int* height);
// The 3D part of a frame (simulation stages, transform, lighting, raster).
// Called only by render_frame.
uint8_t* render_frame_3d();
// Frame clear: depth words to 0x7F7F7F7F, colour to the background unless
// no_clear (only the drawn rows in half-height mode), and the shadow volumes
// on relight and rebuild frames of a non-empty scene. The argument is ignored.
void render_clear(int unused);
// Job entry of the frame clear on job slot 31: clears colour and depth only
// (the driver clears the shadow volumes itself before the shadow stage).
void* render_clear_job(void*);
// End-of-frame commit: clears dirty and collision-changed bytes of the listed
// parts, zeroes the part count of objects without geometry and files the
// changed lights' new positions and radii as their previous ones.
void render_commit_frame();
// Sets the changed-part count to 0 and, on frames = 1999 mod 2000, releases
// the change lists.
void render_reset_change_list();
// The empty-scene test alone: sets g_scene_nonempty to 1, then to 0 when the
// scene is empty.
void render_scene_is_empty();

// Polygons rendered and pre-culled in the last frame.
struct PolyCounters {
  int32_t rendered;
  int32_t culled;
};

extern PolyCounters g_poly_counters;
// 1 while the current 3D frame is not on the empty-scene path; read by the
// frame clear. Starts at 1.
extern int32_t g_scene_nonempty;
// 1 when the sprite buffer holds 2D content drawn by an earlier frame.
extern int32_t g_sprite_buffer_used;
