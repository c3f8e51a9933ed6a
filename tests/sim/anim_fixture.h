// Shared set-up of the animation, path, particle, camera and control tests:
// an empty object table and collision grid, a camera, player control, input
// and frame timing at their start values, and helpers that build small
// objects and fill the animated list.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "platform/clock.h"
#include "platform/input.h"
#include "platform/joystick.h"
#include "tests/sim/sim_fixture.h"
#include "vartok_engine/scene/frame_state.h"
#include "vartok_engine/scene/object_ids.h"
#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/scene/scene_params.h"
#include "vartok_engine/sim/control.h"
#include "vartok_engine/sim/sim_stages.h"

inline void anim_reset_world() {
  wipe_object_table();
  wipe_collision_grid();
  wipe_active_lists();
  g_obj_alloc = ObjAllocState{1, 1, 0};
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
  g_phys_pass_index = 0;
  g_phys_gate_counter = 0;
  phys_set_gravity(0.0f, -9.81f, 0.0f);
}

class AnimSimTest : public ::testing::Test {
 protected:
  void SetUp() override { anim_reset_world(); }
  void TearDown() override { anim_reset_world(); }
};

// Writes the animated list the stage walks, in the given order, into the
// list's own array (grown as the list build grows it).
inline void set_animated_list(const int32_t* slots, int count) {
  ActiveLists& a = g_active_lists;
  if (a.animated == nullptr || count > a.animated_capacity) {
    void* p = std::realloc(a.animated, static_cast<size_t>(count + 1) * sizeof(int32_t));
    ASSERT_NE(p, nullptr);
    a.animated = static_cast<int32_t*>(p);
    a.animated_capacity = count;
  }
  for (int i = 0; i < count; i++) a.animated[i] = slots[i];
  a.animated_count = count;
}

inline void set_animated_list(std::initializer_list<int32_t> slots) {
  set_animated_list(slots.begin(), static_cast<int>(slots.size()));
}

// An object with one part of `tris` triangles spanning -0.5..0.5 around its
// position (all triangles alike, so a duplicate clean-up leaves one).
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
