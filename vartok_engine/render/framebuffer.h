// The render target and the settings that steer a frame: the frame buffers
// of the render size, the projection, the effect settings with their setters
// and the half-height line doubling.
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
// mode and thread options.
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
};

extern FrameBuffers g_framebuffers;
extern Projection g_projection;        // initially 0.5, 0.25, 2.0
extern EffectSettings g_effects;

// Sets the render size; reallocates only when it differs from the last
// allocation and keeps the old buffers when allocation fails or the size is
// not positive. Called by the start-up and by window_follow_size.
void framebuffer_set_size(int width, int height);
// Public form of framebuffer_set_size.
void framebuffer_set_size_api(int width, int height);
// Stores the projection. Called by scenes.
void render_set_projection(float scale_x, float scale_y, float perspective);
// Stores the clear colour (channels 0..1). Called by scenes.
void render_set_background_color(float r, float g, float b);
// Non-zero keeps the colour image from being cleared each frame.
void render_set_no_clear(int flag);
// Half-height rendering on or off. Called by start-up, scenes and the hotkey.
void render_set_half_height(int flag);
// Stores the thread options in this order.
void render_set_thread_options(int thread_cap, int raster_boost, int geometry_thread_mode,
                               int layer_thread_mode);
// How the raster stage divides its work (0 row bands, 1 parts, 2 triangles).
void render_set_raster_split(int mode);
// Depth-of-field blur settings; param is accepted and unused.
void compose_set_focus_blur(int enabled, float size, float param, float near_dist, float far_dist);
// Glow settings; the radius is clamped to 0..0.1.
void compose_set_glow(int enabled, int passes, float radius, float threshold);
// Motion-blur amount; 0 or less also invalidates the history.
void compose_set_motion_blur(float amount);
// Effect scale; on only while scale > 0 and limit < 1.
void compose_set_effect_scale(float scale, float limit);
// Depth-edge smoothing on or off.
void compose_set_edge_smoothing(int flag);
// Half-height line doubling: part 1 the top half, part 2 the bottom half,
// part 0 both. Run by the frame driver after the raster stage.
void render_double_lines(int part);
// Job entry: render_double_lines(2); returns null.
void* render_double_lines_job(void*);

