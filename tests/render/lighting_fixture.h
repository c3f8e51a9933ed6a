// Shared set-up of the lighting tests: an empty light table and grid, the
// scene box and frame timing at their start values, lit parts made from
// triangle lists.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "light_fixture.h"
#include "platform/clock.h"
#include "render_fixture.h"
#include "vartok_engine/render/lights.h"
#include "vartok_engine/sim/collision.h"
#include "vartok_engine/sim/sim_stages.h"

namespace render_test {

// The light grid as before the first build.
inline void reset_light_grid() {
  LightGrid& g = g_light_grid;
  const int64_t cells = int64_t{g.allocated_side} * g.allocated_side * g.allocated_side;
  if (g.cell_lights != nullptr)
    for (int64_t c = 0; c < cells; ++c) std::free(g.cell_lights[c]);
  std::free(g.cell_lights);
  std::free(g.cell_count);
  g = LightGrid{};
}

// Sets the light box directly (as a large scene-box change would) and
// rebuilds the grid for the lights that are on.
inline void set_light_box(float x0, float y0, float z0, float x1, float y1, float z1) {
  g_light_grid.box_min[0] = x0;
  g_light_grid.box_min[1] = y0;
  g_light_grid.box_min[2] = z0;
  g_light_grid.box_max[0] = x1;
  g_light_grid.box_max[1] = y1;
  g_light_grid.box_max[2] = z1;
  g_light_grid.rebuild = 1;
}

// One frame's lighting bookkeeping without the rest of the frame: change
// lists, grid build, re-filing, and the commit that files the new positions.
// Leaves the frame's lists in place for the stages when `commit` is false.
inline void light_frame(bool commit = true) {
  render_build_change_lists(0);
  light_grid_build();
  light_grid_move_lights(0, 0);
  if (commit) {
    render_commit_frame();
    render_reset_change_list();
    g_light_grid.rebuild = 0;
  }
}

// Gives part `part` of `object` the triangles (9 floats each; world = local
// at the origin), the lighting bytes, and vertex colours of 1.0; the
// lighting mode is then set to `mode` as it stands.
inline void make_lit_part(int object, int part, const std::vector<float>& tris, uint8_t mode,
                          uint8_t cast = 0, uint8_t receive = 0) {
  obj_set_part_geometry(object, part, tris.data(), nullptr, nullptr, 0,
                        static_cast<int64_t>(tris.size() / 9));
  obj_set_part_lighting(object, part, mode, cast, receive);
  render_build_change_lists(0);
  g_objects.light_mode[object][part] = mode;
  g_objects.light_cast[object][part] = cast;
}

// Colour r, g, b of vertex v of a part.
inline std::vector<float> vertex_rgb(int object, int part, int v) {
  const float* c = &g_objects.vertex_colors[object][part][0].c[0].r + 4 * v;
  return {c[0], c[1], c[2]};
}

class LightingTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    reset_lighting();
  }
  void TearDown() override {
    reset_lighting();
    RenderTest::TearDown();
  }
  static void reset_lighting() {
    free_lights();
    reset_light_grid();
    light_set_global_color(1.0f, 1.0f, 1.0f);
    for (int32_t& v : g_scene_box) v = 0;
    g_scene_changed = 0;
    g_render_frame_number = 0;
    frame_timing = FrameTiming{};
    collide_grid_free_cells();
    g_collision_grid.rebuilt = 0;
    g_collision_upkeep = 0;
  }
};

}  // namespace render_test
