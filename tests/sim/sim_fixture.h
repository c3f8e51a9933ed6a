// Shared fixture of the simulation tests: an empty object table, box-shaped
// objects whose three part boxes are set directly, a collision grid over a
// chosen scene box, and one simulated frame of the stages the renderer runs
// around the physics passes (transform of the boxes, grid upkeep, commit).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/job_threads.h"
#include "tests/scene/object_table_fixture.h"
#include "vartok_engine/scene/frame_state.h"
#include "vartok_engine/sim/collision.h"
#include "vartok_engine/sim/physics.h"

// Empties the grid: no cells, rebuilt flag set.
inline void wipe_collision_grid() {
  collide_grid_free_cells();
  g_collision_grid.rebuilt = 1;
}

// Empties the active lists; their arrays stay for the next build.
inline void wipe_active_lists() {
  ActiveLists& a = g_active_lists;
  a.physics_count = a.animated_count = a.worker_physics_count = a.worker_animated_count = 0;
  a.particle_total = 0;
}

// Frame timing of a steady frame rate: step and capped step 1 / fps.
inline void set_fps(float fps) {
  frame_timing.fps = fps;
  frame_timing.step = 1.0f / fps;
  frame_timing.capped_step = 1.0f / fps;
}

// Sets the three boxes of a part (older box left at zero unless given).
inline void set_part_boxes(int slot, int part, const float b[6], bool older_too) {
  set_box(&g_objects.live_bounds[slot][part], b[0], b[1], b[2], b[3], b[4], b[5]);
  set_box(&g_objects.world_bounds[slot][part], b[0], b[1], b[2], b[3], b[4], b[5]);
  if (older_too) set_box(&g_objects.previous_bounds[slot][part], b[0], b[1], b[2], b[3], b[4], b[5]);
  else g_objects.previous_bounds[slot][part] = PartBounds{};
}

// Adds a part with one triangle whose three boxes are the given box; the
// object is placed at the box's minimum corner. Collision mode and response
// as given; everything clean afterwards.
inline void add_box_part(int slot, int part, const float b[6], int mode, int response, bool older_too = true) {
  const float tri[9] = {b[0], b[1], b[2], b[3], b[4], b[5], b[0], b[4], b[5]};
  obj_set_part_geometry(slot, part, tri, nullptr, nullptr, 0, 1);
  if (part == 0) {
    g_objects.pos_x[slot] = b[0];
    g_objects.pos_y[slot] = b[1];
    g_objects.pos_z[slot] = b[2];
  }
  obj_set_part_collision(slot, part, mode, response, 0, 0);
  set_part_boxes(slot, part, b, older_too);
  commit_object(slot);
}

inline void add_box_object(int slot, const float b[6], int mode, int response, bool dynamic = false,
                           bool older_too = true) {
  add_box_part(slot, 0, b, mode, response, older_too);
  if (dynamic) obj_set_dynamic(slot, 1);
}

// A height grid of columns x rows cells of the given size at (x, y, z) with
// all heights 0; heights are then set through the table.
inline void add_height_grid(int slot, int columns, int rows, float cell, float x, float y, float z) {
  const float b[6] = {x, y - 1, z, x + columns * cell, y + 1, z + rows * cell};
  add_box_object(slot, b, 1, 0);
  ObjectTable& t = g_objects;
  t.pos_x[slot] = x;
  t.pos_y[slot] = y;
  t.pos_z[slot] = z;
  t.grid_columns[slot] = columns;
  t.grid_rows[slot] = rows;
  t.grid_cell_size[slot] = cell;
  t.grid_inv_cell_size[slot] = 1.0f / cell;
  t.grid_heights[slot] =
      static_cast<float*>(std::calloc(static_cast<size_t>(columns + 1) * (rows + 1), sizeof(float)));
}

inline float& grid_height(int slot, int column, int row) {
  return g_objects.grid_heights[slot][row * (g_objects.grid_columns[slot] + 1) + column];
}

// Builds the grid of n cells per side over the box and enters every
// colliding part of the physics objects.
inline void build_grid(int64_t parts, int x0, int y0, int z0, int x1, int y1, int z1) {
  const int32_t box[6] = {x0, y0, z0, x1, y1, z1};
  std::memcpy(g_scene_box, box, sizeof(box));
  g_collision_grid.rebuilt = 1;
  collide_grid_resize(parts);
  phys_build_active_lists(1);
  collide_grid_insert_part(-1, -1, 0, 0);
  g_collision_grid.rebuilt = 0;
}

// Runs the physics passes on `bands` bands: one band is what the frame
// driver runs; several are phys_step's banded form (each object under its
// own lock), which an engine caller may still use.
inline void run_passes(int bands) {
  for (int pass = 0; pass < 3; pass++) {
    if (pass == 1 && g_phys_passes != 3) continue;
    g_phys_pass_index = pass;
    if (bands <= 1) {
      phys_step(0, 0, 0, -1, -1, 0);
    } else {
      job_run_bands(0, bands, [](int band, int count) { phys_step(band, count, 0, -1, -1, 0); });
    }
  }
  g_phys_pass_index = 0;
}

// One frame around the passes (on `bands` bands, see run_passes): gate
// counter, list build, passes, then what
// the renderer does with the boxes (older := transformed := current for
// every changed part), the grid upkeep and the commit of the dirty bytes.
inline void sim_frame(int bands) {
  ObjectTable& t = g_objects;
  ++g_phys_gate_counter;
  phys_build_active_lists(1);
  run_passes(bands);
  for (int32_t i = 0; i < g_active_lists.physics_count; i++) {
    const int o = g_active_lists.physics[i];
    for (int64_t p = 0; p < t.part_count[o]; p++) {
      if (t.dirty[o][p] == 0) continue;
      t.previous_bounds[o][p] = t.world_bounds[o][p];
      t.world_bounds[o][p] = t.live_bounds[o][p];
    }
  }
  for (int32_t i = 0; i < g_active_lists.physics_count; i++) {
    const int o = g_active_lists.physics[i];
    for (int p = 0; p < t.part_count[o]; p++) {
      if (t.dirty[o][p] == 0 || t.collide_mode[o][p] == 0) continue;
      if (t.collide_changed[o][p] != 0 || collide_grid_part_changed(o, p) == 1) {
        collide_grid_remove_part(o, p, 0, 0);
        collide_grid_insert_part(o, p, 0, 0);
      }
    }
  }
  for (int32_t i = 0; i < g_active_lists.physics_count; i++) commit_object(g_active_lists.physics[i]);
  g_collision_grid.rebuilt = 0;
}

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    wipe_object_table();
    wipe_collision_grid();
    wipe_active_lists();
    phys_set_gravity(0.0f, -9.81f, 0.0f);
    phys_set_pass_mode(0);
    g_phys_pass_index = 0;
    g_phys_gate_counter = 0;
    g_render_frame_number = 0;
    std::memset(g_scene_box, 0, sizeof(g_scene_box));
    set_fps(60.0f);
  }
};
