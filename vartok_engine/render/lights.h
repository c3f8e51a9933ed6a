// Point lights, the light grid, the scene box and the per-vertex lighting.
//
// The light table and the light grid, the entry points the frame driver
// calls, the setters the show calls, the grid lookups, the per-part work of
// the two lighting stages and their job entries. The scene box and its
// changed flag are in scene/frame_state.h.
//
// Everything here runs on the main thread between stages, except the bands
// of the two lighting stages and the quarter jobs of the scene box.
#pragma once

#include <cstdint>

#include "vartok_engine/scene/frame_state.h"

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


// Light ids at or above this are refused by light_set (nothing changes), so
// a stray id cannot make the table allocate without bound.
constexpr int64_t LIGHT_MAX_IDS = int64_t{1} << 22;
// Room added beyond the id that made the table grow.
constexpr int64_t LIGHT_GROWTH = 128;
// Capacity that light_set_first gives an empty table.
constexpr int32_t LIGHT_FIRST_CAPACITY = 129;
// Largest side of a shadow volume.
constexpr int LIGHT_MAX_SHADOW_SIDE = 256;
// Value of a shadowed voxel.
constexpr uint8_t LIGHT_SHADOW_MARK = 32;
// The shade stage's reuse window: vertices compared before a vertex is lit.
constexpr int LIGHT_REUSE_WINDOW = 17;

// Colour every lit vertex starts from, r, g, b; 1, 1, 1 at start.
extern float g_light_global_color[3];

// Result of one quarter job of render_scene_bounds: found = 1 when it met a
// drawable part; box = min x, y, z, max x, y, z.
struct SceneBoundsQuarter {
  int32_t found;
  int32_t box[6];
};
// Quarters 1..3 at indices 1..3 (index 0 unused); written by the quarter
// jobs, read by render_scene_bounds after joining them.
extern SceneBoundsQuarter g_scene_bounds_quarters[4];

// --- Light table (called by the show) ---------------------------------------

// Sets light `id`: on flag, colour, radius and position. Grows the table to
// id + 128 ids when needed; marks the light changed when it is switched or,
// while on, any value differs.
void light_set(uint32_t id, int on, float r, float g, float b, float radius, float x, float y, float z);
// light_set for id 1; makes the table at least 129 ids on first use.
void light_set_first(int on, float r, float g, float b, float radius, float x, float y, float z);
// Gives light `light` a shadow volume of side^3 bytes (side clamped to 256;
// side <= 0 frees it). An unchanged side keeps the volume and its marks.
void light_set_shadow_volume(int light, int side);
// Stores the global light colour.
void light_set_global_color(float r, float g, float b);

// --- Light grid (main thread, between stages) ---------------------------------

// The cell of a point: its id list (null when the cell is empty or the grid
// does not exist) and its count through `count` (may be null).
int32_t* light_grid_cell_of(float x, float y, float z, int32_t* count);
// Removes a light from the cells around its previous sphere, only the cells
// of the band when bands > 1.
void light_grid_remove_light(int light, int band, int bands);

// --- Scene box -----------------------------------------------------------------

// Job body of render_scene_bounds for quarter 1..3 of the object range.
void render_scene_bounds_quarter(int quarter);
// Thread entries for job slots 1, 2 and 3: the quarters 1, 2 and 3.
void* render_scene_bounds_job1(void*);
void* render_scene_bounds_job2(void*);
void* render_scene_bounds_job3(void*);
// 1 when a scene bound moved by a large factor (ratio <= 0.6 or >= 1.5, or
// either value 0 while they differ), else 0.
int render_bound_changed(float now, float before);

// --- Lighting stages (bands of the frame's lighting) ------------------------

// Per-vertex colours of one part from the global colour and the lights of
// each vertex's grid cell; only the band's vertex runs when bands > 1.
void light_shade_part(int object, int part, int band, int bands);
// Marks, in the volumes of the lights around each triangle, the voxels behind
// it; only the band's triangle runs when bands > 1.
void light_cast_part_shadow(int object, int part, int band, int bands);
// Job entries for slots 1..3: the stage for band entry 1, 2 or 3 of job_band.
void* light_shadow_stage_job1(void*);
void* light_shadow_stage_job2(void*);
void* light_shadow_stage_job3(void*);
void* light_shade_stage_job1(void*);
void* light_shade_stage_job2(void*);
void* light_shade_stage_job3(void*);
