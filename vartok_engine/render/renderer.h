// The renderer's frame services that the scene model, the simulation and the
// platform layer use: the render size and frame buffers, the frame entry
// points, the per-frame stages run on the object table, and the settings
// that steer a frame.
#pragma once

#include <cstdint>

#include "vartok_engine/scene/scene_types.h"

// The render target: the RGB24 image and the 32-bit depth buffer of the
// render size. Owned by the renderer; replaced on every size change.
struct FrameBuffers {
  uint8_t* colour;   // R, G, B per pixel, rows top-down, stride width x 3; (height+2) x (width+1) x 3 bytes
  uint32_t* depth;   // one word per pixel, stride width; (height+3) x (width+2) words; smaller is nearer
  int32_t width;     // render size in pixels
  int32_t height;
  float inv_width;   // 1 / width
  float inv_height;  // 1 / height
  int32_t allocated_width;   // size of the current allocation, 0 before the first
  int32_t allocated_height;
  int32_t needs_clear;       // clear the image at the next frame even when the scene is empty
};

// Settings that steer a frame: post effects, clear behaviour, half-height
// mode, thread options and the physics pass count.
struct EffectSettings {
  int32_t focus_enabled;
  float focus_size;
  float focus_near;
  float focus_far;
  int32_t glow_enabled;
  int32_t glow_passes;
  float glow_radius;     // fraction of the width, 0..0.1
  float glow_threshold;  // fraction of 255
  float motion_blur;     // <= 0 = off
  int32_t motion_history_valid;
  uint8_t* motion_history;
  int32_t motion_history_width;
  int32_t motion_history_height;
  float effect_scale;
  int32_t effect_scale_on;
  int32_t edge_smoothing;
  float background[3];   // clear colour r, g, b (0..1)
  int32_t no_clear;
  int32_t half_height;
  int32_t thread_cap;    // bound on stage thread counts, 0 = none
  int32_t raster_boost;
  int32_t geometry_thread_mode;
  int32_t layer_thread_mode;
  int32_t raster_split;
  int32_t physics_passes;  // 3 (passes 0, 1, 2) or 2 (passes 0 and 2); set by phys_set_pass_mode
};

// Polygons rendered and pre-culled in the last frame.
struct PolyCounters {
  int32_t rendered;
  int32_t culled;
};

extern FrameBuffers g_framebuffers;
extern Projection g_projection;        // initially 0.5, 0.25, 2.0
extern EffectSettings g_effects;
extern PolyCounters g_poly_counters;

// 3D frame counter, advanced once per render_frame_3d (empty scenes too);
// the keyframe step reads its low 32 bits for the half-rate parity.
extern uint64_t g_render_frame_number;
// Scene box over the integer boxes of the scene's parts: min x, y, z, max x, y, z.
extern int32_t g_scene_box[6];
// 1 in a frame in which the scene box changed strongly (free look waits).
extern int32_t g_scene_changed;

// Sets the render size; reallocates only when it differs from the last
// allocation and keeps the old buffers when allocation fails. Called by the
// start-up and by window_follow_size.
void framebuffer_set_size(int width, int height);
// Stores the projection. Called by scenes.
void render_set_projection(float scale_x, float scale_y, float perspective);
// Renders one complete frame (3D, 2D layers, compositing, frame tick) without
// presenting it; writes the size through non-null pointers and returns the
// RGB24 image, valid until the next frame or resize.
uint8_t* render_frame(int* width, int* height);
// The 3D part of a frame (simulation stages, transform, lighting, raster).
// Called only by render_frame.
uint8_t* render_frame_3d();
// Transform stage over the changed-part list; entry k belongs to band k mod bands.
void render_transform_parts(int band, int bands);
// Updates the scene box and g_scene_changed.
void render_scene_bounds();
// Per-part lighting update and collision-grid upkeep of the changed parts.
void light_shade_stage(int band, int bands);
// Draws the visible parts into the rows of one band.
void raster_draw_parts(int band, int bands);
// End-of-frame commit: clears dirty and collision-changed bytes of the listed
// parts and zeroes the part count of objects without geometry.
void render_commit_frame();
// Frees the simulation's active-object lists (the next build reallocates them).
void render_free_active_lists();
