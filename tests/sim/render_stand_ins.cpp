// Renderer state that the simulation reads, for the simulation tests. These
// stand in until the lighting and compositor stages are on main: until then
// the renderer's frame driver cannot be linked into this program, so its
// frame number and list release are defined here too. Each block is
// deleted when its owner's definition links.
#include <cstdint>

#include "tests/sim/sim_fixture.h"
#include "vartok_engine/render/renderer.h"

// ===== Frame driver: frame number and the periodic list release =====
uint64_t g_render_frame_number = 0;
int g_test_active_list_frees = 0;
void render_free_active_lists() { g_test_active_list_frees++; }
// ===== end frame driver =====

// ===== Lighting: scene box and its changed flag =====
int32_t g_scene_box[6] = {0, 0, 0, 0, 0, 0};
int32_t g_scene_changed = 0;
// ===== end lighting =====
