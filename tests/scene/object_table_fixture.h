// Gives every object-table test an empty table and leaves no buffers behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "vartok_engine/scene/object_table.h"

// Frees everything the slots own and empties the table. The per-slot arrays
// stay allocated and are reused by the next growth.
inline void wipe_object_table() {
  for (int s = 0; s < g_objects.capacity; s++) {
    obj_init_slot_checked(s);  // gives back what the slot owned
    std::free(g_objects.color[s]);
    std::free(g_objects.velocity[s]);
  }
  g_objects.capacity = 0;
}

class ObjectTableTest : public ::testing::Test {
 protected:
  void SetUp() override { wipe_object_table(); }
  void TearDown() override { wipe_object_table(); }
};

// n triangles with distinct coordinates: triangle k, float f holds base + 9k + f.
inline std::vector<float> make_tris(int n, float base = 1.0f) {
  std::vector<float> v(static_cast<size_t>(n) * 9);
  for (size_t i = 0; i < v.size(); i++) v[i] = base + static_cast<float>(i);
  return v;
}

inline std::vector<float> make_floats(size_t count, float base) {
  std::vector<float> v(count);
  for (size_t i = 0; i < count; i++) v[i] = base + static_cast<float>(i) * 0.5f;
  return v;
}

// A part with geometry whose live, world and previous boxes are set.
inline void set_box(PartBounds* b, float x0, float y0, float z0, float x1, float y1, float z1) {
  b->lo[0] = x0; b->lo[1] = y0; b->lo[2] = z0;
  b->hi[0] = x1; b->hi[1] = y1; b->hi[2] = z1;
  obj_bounds_update_ints(b);
}

// Clears every dirty byte of an object, as the renderer's commit does.
inline void commit_object(int slot) {
  for (int64_t p = 0; p < g_objects.part_count[slot]; p++) {
    g_objects.dirty[slot][p] = 0;
    g_objects.collide_changed[slot][p] = 0;
  }
}
