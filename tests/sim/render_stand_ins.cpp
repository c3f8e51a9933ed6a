// Stand-ins for the renderer state the simulation reads, for the simulation
// tests. Each block is deleted when the renderer's definition lands and the
// test program links it.
#include <cstdint>

#include "tests/sim/sim_fixture.h"
#include "vartok_engine/render/renderer.h"

// ===== Frame driver: frame number and the periodic list release =====
uint64_t g_render_frame_number = 0;
int g_test_active_list_frees = 0;
void render_free_active_lists() { g_test_active_list_frees++; }
// ===== end frame driver =====

// ===== Lighting: scene box =====
int32_t g_scene_box[6] = {0, 0, 0, 0, 0, 0};
// ===== end lighting =====
