// Shared set-up of the renderer tests: fresh frame buffers and settings, an
// empty object table and change lists, and small scene builders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "vartok_engine/render/change_lists.h"
#include "vartok_engine/render/frame_driver.h"
#include "vartok_engine/render/framebuffer.h"
#include "vartok_engine/render/world_transform.h"
#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/sim/physics.h"

namespace render_test {

// Frame buffers as before the first framebuffer_set_size.
inline void reset_framebuffers() {
  std::free(g_framebuffers.colour);
  std::free(g_framebuffers.depth);
  g_framebuffers = FrameBuffers{nullptr, nullptr, 0, 0, 0.0f, 0.0f, 0, 0, 1};
}

// Settings at their start values.
inline void reset_settings() {
  std::free(g_effects.motion_history);
  g_effects = EffectSettings{};
  g_effects.glow_radius = 0.03f;
  g_effects.glow_threshold = 0.9f;
  g_effects.raster_boost = 1;
  g_phys_passes = 3;
  g_projection = Projection{0.5f, 0.25f, 2.0f};
}

// Empties every slot of the object table (the arrays stay) and leaves no
// part marked, as after the commit of a frame.
inline void reset_objects() {
  for (int o = 1; o < g_objects.capacity; ++o) {
    obj_reset(o);
    for (int64_t p = 0; p < g_objects.part_capacity[o]; ++p) g_objects.dirty[o][p] = 0;
    g_objects.part_count[o] = 0;
  }
}

inline void reset_change_lists() {
  render_free_change_lists();
  g_collision_upkeep = 1;
}

// One triangle per entry of `tris` (9 floats each) into part `part` of `object`.
inline void set_triangles(int object, int part, const float* tris, int64_t count) {
  obj_set_part_geometry(object, part, tris, nullptr, nullptr, 0, count);
}

// The (object, part) entries of the frame's changed-part list.
inline std::vector<std::pair<int, int>> listed_parts() {
  std::vector<std::pair<int, int>> v;
  const ChangeWalk& w = g_change_lists.main;
  for (int i = 0; i < w.part_count; ++i) v.emplace_back(w.part_objects[i], w.part_parts[i]);
  return v;
}

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_framebuffers();
    reset_settings();
    reset_objects();
    reset_change_lists();
  }
  void TearDown() override {
    reset_objects();
    reset_change_lists();
  }
};

}  // namespace render_test
