// Stand-ins for the stages and state that the frame driver calls but that
// other branches build. Each block belongs to one owner and is deleted when
// that owner's code lands.
#include <cstdint>

#include "vartok_engine/render/renderer.h"
#include "vartok_engine/sim/sim_stages.h"

// ===== Animation stage =====
// Stands in until the stage lands.
void anim_run_stage(int, int) {}
// ===== end animation =====

// ===== Lighting: light table, light grid, scene box, shadow and shade stages =====
// Stands in until the stage lands.
LightTable g_light_table{};
LightGrid g_light_grid{};
int32_t g_scene_box[6] = {0, 0, 0, 0, 0, 0};
int32_t g_scene_changed = 0;
void render_scene_bounds(int) {}
int light_grid_build() { return 0; }
void light_grid_move_lights(int, int) {}
int light_relight_due(int) { return 0; }
void light_shadow_stage(int, int) {}
void light_shade_stage(int, int) {}
// ===== end lighting =====

// ===== Raster =====
// Stands in until the stage lands.
void raster_draw_parts(int, int) {}
// ===== end raster =====

// ===== Compositor =====
// Stands in until the stage lands.
void compose_image(uint8_t*, int, int, uint8_t*, int, int, int, int) {}
// ===== end compositor =====
