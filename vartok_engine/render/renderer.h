// The renderer's frame services that the scene model, the simulation and the
// platform layer use: the render size and frame buffers, the frame entry
// points, the per-frame stages run on the object table, and the settings
// that steer a frame.
#pragma once

#include <cstdint>

#include "vartok_engine/scene/frame_state.h"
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

// Polygons rendered and pre-culled in the last frame.
struct PolyCounters {
  int32_t rendered;
  int32_t culled;
};

extern FrameBuffers g_framebuffers;
extern Projection g_projection;        // initially 0.5, 0.25, 2.0
extern EffectSettings g_effects;
extern PolyCounters g_poly_counters;

// 1 while the current 3D frame is not on the empty-scene path; read by the
// frame clear. Starts at 1.
extern int32_t g_scene_nonempty;
// 1 when the sprite buffer holds 2D content drawn by an earlier frame.
extern int32_t g_sprite_buffer_used;

// --- Frame buffers and render settings -------------------------------------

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
// Transform stage over the changed-part list; entry k belongs to band k mod bands.
void render_transform_parts(int band, int bands);

// --- Point lights, light grid and scene box (the lighting stages) -----------

// Point lights by id: parallel arrays of capacity + 1 entries.
struct LightTable {
  int32_t capacity;          // usable ids
  int32_t highest_plus_one;  // 1 + the highest id ever set
  int32_t lights_on;         // lights whose on is non-zero
  float* color;              // r, g, b per light
  float* position;           // x, y, z per light, as last set
  float* prev_position;      // x, y, z with which the light is filed in the grid
  float* radius;             // as last set
  float* prev_radius;        // with which the light is filed in the grid
  int32_t* on;
  int32_t* changed;          // 1: re-file the light and relight what it reaches
  uint8_t** shadow_volume;   // S^3 bytes per light or null
  uint32_t* shadow_side;     // S, 0 = no volume
};

// The uniform grid of light-id lists over the light box.
struct LightGrid {
  int32_t cells_per_side = 8;
  int32_t last_cell = 7;
  int32_t allocated_side = 0;
  int32_t* cell_count = nullptr;     // g^3 counts
  int32_t** cell_lights = nullptr;   // g^3 id lists (null = empty cell)
  float box_min[3] = {0, 0, 0};
  float box_max[3] = {0, 0, 0};
  float scale[3] = {0, 0, 0};
  int32_t rebuild = 1;  // every light re-filed, every lit part relit this frame
};

extern LightTable g_light_table;
extern LightGrid g_light_grid;

// Recomputes the scene box (on quarter jobs when threads is non-zero and the
// table is large) and sets g_scene_changed on a large change.
void render_scene_bounds(int threads);
// Sizes and, when needed, reallocates the light grid; returns cells per side.
int light_grid_build();
// Re-files every light (rebuild) or the changed lights in the grid.
void light_grid_move_lights(int band, int bands);
// 1 on a relight frame (frame number + offset), else 0.
int light_relight_due(int offset);
// Marks the shadow volumes behind the shadow-casting parts.
void light_shadow_stage(int band, int bands);
// Per-part lighting update and collision-grid upkeep of the changed parts.
void light_shade_stage(int band, int bands);

// --- Raster stage and compositor --------------------------------------------

// Draws the visible parts into the rows of one band and adds its polygon
// counts to g_poly_counters.
void raster_draw_parts(int band, int bands);
// The raster stage of a frame on `bands` job bands (band entries and job
// slots 1 ..., band 0 on the caller): the frame driver's way to run
// raster_draw_parts. clear_slot > 0: the frame clear running in that job
// slot is joined here, before any pixel is drawn.
void raster_run_stage(int bands, int clear_slot);
// Post effects, overlay of the sprite buffer and motion blur for the rows of
// one band (bands < 2: all rows).
void compose_image(uint8_t* image, int width, int height, uint8_t* sprite, int sprite_width,
                   int sprite_height, int band, int bands);
