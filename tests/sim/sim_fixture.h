// Shared set-up of the simulation tests: an empty object table, a camera,
// player control, input and frame timing at their start values, and helpers
// that build small objects.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/clock.h"
#include "platform/input.h"
#include "platform/joystick.h"
#include "tests/sim/sim_stubs.h"
#include "vartok_engine/render/renderer.h"
#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/scene/scene_params.h"
#include "vartok_engine/sim/control.h"

inline void sim_wipe_table() {
  for (int s = 0; s < g_objects.capacity; s++) {
    obj_init_slot_checked(s);
    std::free(g_objects.color[s]);
    std::free(g_objects.velocity[s]);
  }
  g_objects.capacity = 0;
}

inline void sim_reset_world() {
  sim_wipe_table();
  g_camera = Camera{};
  g_camera.overshoot_allowed = 1;
  g_control = ControlState{};
  std::fill(std::begin(g_input.held), std::end(g_input.held), 0);
  g_mouse.screen_dx = g_mouse.screen_dy = 0;
  g_mouse.motion_sum_x = g_mouse.motion_sum_y = 0;
  for (int& a : g_joystick.axes) a = 0;
  frame_timing = FrameTiming{};
  g_render_frame_number = 0;
  g_scene_changed = 0;
  g_sim_stubs = SimStubs{};
  sim_stubs_set_animated(nullptr, 0);
}

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override { sim_reset_world(); }
  void TearDown() override { sim_reset_world(); }
};

// An object with one part of `tris` triangles spanning -0.5..0.5 around its position.
inline void sim_make_object(int slot, int tris = 2, float x = 0, float y = 0, float z = 0) {
  std::vector<float> v(static_cast<size_t>(tris) * 9);
  for (size_t i = 0; i < v.size(); i++) v[i] = (i % 2) ? 0.5f : -0.5f;
  obj_set_part_geometry(slot, 0, v.data(), nullptr, nullptr, 0, tris);
  PartBounds b{};
  for (int i = 0; i < 3; i++) {
    b.lo[i] = -0.5f;
    b.hi[i] = 0.5f;
  }
  obj_bounds_update_ints(&b);
  g_objects.live_bounds[slot][0] = b;
  g_objects.world_bounds[slot][0] = b;
  obj_set_position(slot, x, y, z);
}

inline void sim_clear_dirty(int slot) {
  for (int64_t p = 0; p < g_objects.part_count[slot]; p++) g_objects.dirty[slot][p] = 0;
}
