// Object table: growth, initial values, geometry, collision, clearing,
// shadow copies, reset and merging.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "object_table_fixture.h"
#include "vartok_engine/scene/object_table.h"

namespace {

// Read-only alias used for every check, so a test can only change the table through g_objects,
// which makes each deliberate write easy to spot.
const ObjectTable& T = g_objects;

// Capacity grows by a step that widens once slot plus step passes a bound. For example, slot 9481
// plus the step of 520 gives 10001, which is above 10000, so the step becomes 2568 and the
// capacity becomes 9481 + 2568 = 12049.
TEST_F(ObjectTableTest, TableGrowsInWideningSteps) {
  struct Step {
    int slot;
    int32_t capacity;
  };
  // Each step runs on the table the previous one left.
  const Step steps[] = {
      {0, 8},          // 0 + 8
      {7, 8},          // already there
      {8, 16},         // 8 + 8
      {1000, 1520},    // 1008 exceeds 1000: + 520
      {9481, 12049},   // 10001 exceeds 10000: + 2568
      {49000, 57568},  // 51568 exceeds 50000: + 8568
  };
  // The rows share one table, so every expected capacity depends on the rows before it and the
  // order must stay as written.
  for (const Step& s : steps) {
    // A return of 1 means the slot and part are now addressable.
    EXPECT_EQ(obj_ensure_capacity(s.slot, 0), 1) << s.slot;
    EXPECT_EQ(T.capacity, s.capacity) << "after slot " << s.slot;
    // Ensuring a slot with part 0 gives that slot at least one part entry.
    EXPECT_GE(T.part_capacity[s.slot], 1) << s.slot;
  }
  // Every slot the growth created holds its initial values.
  EXPECT_EQ(T.part_capacity[5], 0);
  // Slots 50000 and 57567 were only created by the last step and never addressed, yet they already
  // carry the default scale and visibility.
  EXPECT_EQ(T.scale_x[50000], 1.0f);
  EXPECT_EQ(T.visible[57567], 1);
}

// Part arrays grow by 1 below 19 entries, by 2 at 19, and by a quarter from 20 up. For example,
// requesting part 20 in an array of 20 gives 20 + 20 / 4 = 25 entries.
TEST_F(ObjectTableTest, PartArraysGrowByOneTwoOrAQuarter) {
  struct Case {
    int64_t first_part;   // brings a fresh slot to first_part + 1 entries
    int64_t second_part;  // the growth under test
    int64_t capacity;
  };
  const Case cases[] = {
      {3, 4, 5},     // from 4: part + 1
      {18, 19, 21},  // from 19: part + 2
      {19, 20, 25},  // from 20: part + 20 / 4
      {0, 1, 2},
      {39, 40, 50},  // from 40: part + 10
  };
  // Each case takes a fresh slot, so its first request starts from an empty part array.
  int slot = 1;
  for (const Case& c : cases) {
    // Requesting part 3 on an empty slot makes exactly 4 entries, so the second request measures
    // one growth step from a known size.
    obj_ensure_capacity(slot, c.first_part);
    EXPECT_EQ(T.part_capacity[slot], c.first_part + 1);
    obj_ensure_capacity(slot, c.second_part);
    EXPECT_EQ(T.part_capacity[slot], c.capacity) << "part " << c.second_part;
    // Every entry the growth adds starts enabled and without triangles, including the spare ones
    // beyond the requested part.
    for (int64_t p = 0; p < c.capacity; p++) {
      EXPECT_EQ(T.enabled[slot][p], 1);
      EXPECT_EQ(T.local_tris[slot][p], nullptr);
    }
    EXPECT_EQ(T.part_count[slot], 0);  // growth alone gives no geometry
    slot++;
  }
}

// Lists the default of each per-slot and per-part field, so it is the place to extend when a field
// is added to the table.
TEST_F(ObjectTableTest, NewSlotHoldsInitialValues) {
  // Part 0 is ensured too, so the per-part defaults checked at the end exist.
  obj_ensure_capacity(3, 0);
  const int s = 3;
  EXPECT_EQ(T.model_name[s], nullptr);
  EXPECT_EQ(T.has_geometry[s], 0);
  EXPECT_EQ(T.part_count[s], 0);
  EXPECT_EQ(T.visible[s], 1);
  EXPECT_EQ(T.scale_x[s], 1.0f);
  EXPECT_EQ(T.scale_y[s], 1.0f);
  EXPECT_EQ(T.scale_z[s], 1.0f);
  EXPECT_EQ(T.pos_x[s], 0.0f);
  EXPECT_EQ(T.rot_y[s], 0.0f);
  // The colour and velocity are records reached through pointers, so a new slot must already own
  // them; the asserts stop the test before it dereferences null.
  ASSERT_NE(T.color[s], nullptr);
  EXPECT_EQ(T.color[s]->r, 1.0f);
  EXPECT_EQ(T.color[s]->a, 1.0f);
  EXPECT_EQ(T.span_limit[s], 0);
  EXPECT_EQ(T.speed_factor[s], 1.0f);
  EXPECT_EQ(T.rig_kind[s], 0);
  EXPECT_EQ(T.clip_time[s], 0.0);
  EXPECT_EQ(T.pose_offset_scale[s], nullptr);
  EXPECT_EQ(T.rest_pose[s], nullptr);
  ASSERT_NE(T.velocity[s], nullptr);
  EXPECT_EQ(T.velocity[s]->y, 0.0);
  EXPECT_EQ(T.ground_object[s], 0);
  // The ground part defaults to -1, while the ground object defaults to 0.
  EXPECT_EQ(T.ground_part[s], -1);
  EXPECT_EQ(T.motion_speed[s], 0.0f);
  EXPECT_EQ(T.waypoints[s], nullptr);
  EXPECT_EQ(T.grid_columns[s], 0);
  EXPECT_EQ(T.grid_heights[s], nullptr);
  EXPECT_EQ(T.particle_count[s], 0);
  EXPECT_EQ(T.particles[s], nullptr);
  EXPECT_EQ(T.particle_vel_y[s], 0.0f);
  // Only part 0 exists here, because the slot was ensured with part 0.
  const int64_t p = 0;
  EXPECT_EQ(T.tri_count[s][p], 0);
  EXPECT_EQ(T.dirty[s][p], PART_CLEAN);
  EXPECT_EQ(T.part_color[s][p].g, 1.0f);
  EXPECT_EQ(T.texture[s][p], 0);
  EXPECT_EQ(T.collide_mode[s][p], 0);
  EXPECT_EQ(T.skin_cache[s][p], nullptr);
  EXPECT_EQ(T.world_bounds[s][p].hi[0], 0.0f);
}

// Out-of-range ids are refused by both forms of ensure, and refusal leaves the capacities as they
// were.
TEST_F(ObjectTableTest, IdsBeyondTheLimitsAreRefused) {
  obj_ensure_capacity(1, 0);
  const int32_t cap = T.capacity;
  struct Case {
    int slot;
    int64_t part;
  };
  // Covers negative ids, the exact limits OBJ_MAX_SLOTS and OBJ_MAX_PARTS, and values far past
  // them. 1 << 40 does not fit in 32 bits.
  const Case refused[] = {{-1, 0}, {1, -1}, {OBJ_MAX_SLOTS, 0}, {1 << 30, 0},
                          {2147483647, 0}, {1, OBJ_MAX_PARTS}, {1, int64_t{1} << 40}};
  for (const Case& c : refused) {
    EXPECT_EQ(obj_ensure_capacity(c.slot, c.part), 0) << c.slot << "/" << c.part;
    EXPECT_EQ(obj_ensure_capacity_checked(c.slot, c.part), 0);
  }
  // A refused request must not grow the table partway.
  EXPECT_EQ(T.capacity, cap);
  EXPECT_EQ(T.part_capacity[1], 1);

  // Setters with such ids change nothing and do not grow.
  obj_set_position_checked(1 << 30, 1, 2, 3);
  obj_set_part_geometry_checked(1 << 30, 0, nullptr, nullptr, nullptr, 0, 4);
  obj_set_part_geometry_checked(1, 1 << 20, nullptr, nullptr, nullptr, 0, 4);
  obj_set_part_color(1, 1 << 20, 1, 1, 1, 1);
  obj_set_visible(OBJ_MAX_SLOTS + 5, 0);
  EXPECT_EQ(T.capacity, cap);
  EXPECT_EQ(T.part_capacity[1], 1);
  EXPECT_EQ(T.part_count[1], 0);

  // The largest allowed ids work.
  EXPECT_EQ(obj_ensure_capacity(1, OBJ_MAX_PARTS - 1), 1);
  EXPECT_EQ(T.part_capacity[1], OBJ_MAX_PARTS);
}

// Geometry is copied into both a local and a world triangle array. Only the part written is marked
// changed, and the part count becomes the highest part written plus one, so 6 here.
TEST_F(ObjectTableTest, SetGeometryCopiesAndMarks) {
  // Three triangles take 27 floats, and the matching uv and colour arrays take 18 and 36 floats.
  const std::vector<float> pos = make_tris(3);
  const std::vector<float> uv = make_floats(18, 0.0f);
  const std::vector<float> col = make_floats(36, 0.25f);
  // Only part 5 of slot 7 is written. Parts 0 to 4 are created empty, so they stay clean and
  // enabled.
  obj_set_part_geometry(7, 5, pos.data(), uv.data(), col.data(), 42, 3);
  const int s = 7;
  EXPECT_EQ(T.part_count[s], 6);
  EXPECT_EQ(T.has_geometry[s], 1);
  for (int p = 0; p < 5; p++) {
    EXPECT_EQ(T.tri_count[s][p], 0) << p;
    EXPECT_EQ(T.enabled[s][p], 1) << p;
    EXPECT_EQ(T.dirty[s][p], PART_CLEAN) << p;
  }
  EXPECT_EQ(T.tri_count[s][5], 3);
  EXPECT_EQ(T.tri_capacity[s][5], 3);
  EXPECT_EQ(T.texture[s][5], 42);
  EXPECT_EQ(T.dirty[s][5], PART_CHANGED);
  // The world copy starts equal to the local copy; a later transform may rewrite it, which
  // CompareGeometry relies on.
  EXPECT_EQ(std::memcmp(T.local_tris[s][5], pos.data(), 3 * sizeof(Triangle)), 0);
  EXPECT_EQ(std::memcmp(T.world_tris[s][5], pos.data(), 3 * sizeof(Triangle)), 0);
  EXPECT_EQ(std::memcmp(T.uvs[s][5], uv.data(), 3 * sizeof(TriangleUv)), 0);
  EXPECT_EQ(std::memcmp(T.vertex_colors[s][5], col.data(), 3 * sizeof(TriangleColors)), 0);

  // Null positions give zero triangles; arrays given before stay.
  obj_set_part_geometry(s, 5, nullptr, nullptr, nullptr, 0, 2);
  EXPECT_EQ(T.tri_count[s][5], 2);
  EXPECT_EQ(T.tri_capacity[s][5], 3);
  EXPECT_EQ(T.world_tris[s][5][1].p[2].z, 0.0f);
  EXPECT_NE(T.uvs[s][5], nullptr);
  EXPECT_EQ(T.uvs[s][5][0].uv[1], uv[1]);

  // Growing past the capacity keeps the optional arrays in step.
  const std::vector<float> big = make_tris(10);
  obj_set_part_geometry(s, 5, big.data(), nullptr, nullptr, 1, 10);
  EXPECT_EQ(T.tri_capacity[s][5], 10);
  // big[89] is the z of vertex 2 of triangle 9, the last float of 10 triangles.
  EXPECT_EQ(T.world_tris[s][5][9].p[2].z, big[89]);
}

// Replacing the geometry of a part that has collision raises its collision-changed flag and clears
// a pending compaction. It also marks the first byte of the skin cache stale, so pose data bound
// to the old triangles is not reused.
TEST_F(ObjectTableTest, SetGeometryFlagsCollisionAndStalesPoseBinding) {
  const std::vector<float> pos = make_tris(2);
  obj_set_part_geometry(2, 0, pos.data(), nullptr, nullptr, 0, 2);
  // These flags are set by hand so that the test can tell that the new geometry call changed them.
  g_objects.compact_pending[2][0] = 1;
  obj_set_part_collision(2, 0, 1, 1, 0, 0);
  g_objects.collide_changed[2][0] = 0;
  // Byte 0 of the cache is set to 1 so that the stale mark can be told apart from a zeroed buffer.
  g_objects.skin_cache[2][0] = static_cast<SkinCache*>(std::calloc(skin_cache_bytes(2), 1));
  g_objects.skin_cache[2][0][0] = 1;

  const std::vector<float> more = make_tris(4);
  obj_set_part_geometry(2, 0, more.data(), nullptr, nullptr, 0, 4);
  EXPECT_EQ(T.collide_changed[2][0], 1);
  EXPECT_EQ(T.compact_pending[2][0], 0);
  EXPECT_EQ(T.skin_cache[2][0][0], SKIN_CACHE_STALE);
  // The cache was resized with the triangles: its last byte is writable.
  g_objects.skin_cache[2][0][skin_cache_bytes(4) - 1] = 7;
}

// The checked setter refuses slot 0, a negative part and a zero count. With capacity still 0, none
// of these three calls grew the table.
TEST_F(ObjectTableTest, CheckedSetGeometryNeedsPositiveIdsAndCount) {
  const std::vector<float> pos = make_tris(1);
  obj_set_part_geometry_checked(0, 0, pos.data(), nullptr, nullptr, 0, 1);
  obj_set_part_geometry_checked(1, -1, pos.data(), nullptr, nullptr, 0, 1);
  obj_set_part_geometry_checked(1, 0, pos.data(), nullptr, nullptr, 0, 0);
  EXPECT_EQ(T.capacity, 0);
  obj_set_part_geometry_checked(1, 0, pos.data(), nullptr, nullptr, 0, 1);
  EXPECT_EQ(obj_has_geometry_checked(1), 1);
  // Slot 0 and the index equal to the capacity both answer 0 without faulting, while slot 2 lies
  // inside the table but holds no geometry.
  EXPECT_EQ(obj_has_geometry_checked(0), 0);
  EXPECT_EQ(obj_has_geometry_checked(T.capacity), 0);
  EXPECT_EQ(obj_has_geometry(2), 0);
}

// A comparison matches only when positions, uvs, colours, texture and count all equal what the
// part holds. Having or lacking uvs or colours counts as a difference.
TEST_F(ObjectTableTest, CompareGeometry) {
  const std::vector<float> pos = make_tris(4);
  const std::vector<float> uv = make_floats(24, 0.0f);
  obj_set_part_geometry(4, 1, pos.data(), uv.data(), nullptr, 9, 4);

  std::vector<float> changed = pos;
  // Index 17 is the z of vertex 2 of triangle 1, so the change hides in the middle of the data.
  changed[17] += 0.5f;
  const std::vector<float> uv_changed = make_floats(24, 1.0f);
  const std::vector<float> colours = make_floats(48, 0.0f);
  struct Case {
    const char* what;
    int slot, part;
    const float* positions;
    const float* uvs;
    const float* colors;
    int texture;
    int64_t n;
    int expected;
  };
  // The last case compares part 0, which exists only because part 1 was written. A zero-count
  // comparison never matches.
  const Case cases[] = {
      {"identical", 4, 1, pos.data(), uv.data(), nullptr, 9, 4, 1},
      {"one float differs", 4, 1, changed.data(), uv.data(), nullptr, 9, 4, 0},
      {"uvs differ", 4, 1, pos.data(), uv_changed.data(), nullptr, 9, 4, 0},
      {"no uvs given for a part with uvs", 4, 1, pos.data(), nullptr, nullptr, 9, 4, 0},
      {"colours given to a part without", 4, 1, pos.data(), uv.data(), colours.data(), 9, 4, 0},
      {"texture differs", 4, 1, pos.data(), uv.data(), nullptr, 8, 4, 0},
      {"count differs", 4, 1, pos.data(), uv.data(), nullptr, 9, 3, 0},
      {"no positions", 4, 1, nullptr, uv.data(), nullptr, 9, 4, 0},
      {"part beyond part count", 4, 2, pos.data(), uv.data(), nullptr, 9, 4, 0},
      {"negative part", 4, -1, pos.data(), uv.data(), nullptr, 9, 4, 0},
      {"slot beyond capacity", 99, 0, pos.data(), uv.data(), nullptr, 9, 4, 0},
      {"empty part 0", 4, 0, pos.data(), uv.data(), nullptr, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(obj_compare_part_geometry_checked(c.slot, c.part, c.positions, c.uvs, c.colors,
                                                c.texture, c.n),
              c.expected)
        << c.what;
  }

  // The local copy still matches after the transform rewrote the world copy.
  g_objects.world_tris[4][1][0].p[0].x += 100;
  // The comparison reads the local copy, so changes the transform makes to the world copy do not
  // break a match.
  EXPECT_EQ(obj_compare_part_geometry(4, 1, pos.data(), uv.data(), nullptr, 9, 4), 1);
  // With both copies differing it no longer does.
  g_objects.local_tris[4][1][0].p[0].x += 100;
  EXPECT_EQ(obj_compare_part_geometry(4, 1, pos.data(), uv.data(), nullptr, 9, 4), 0);
  // Not after a reset either.
  obj_reset(4);
  EXPECT_EQ(obj_compare_part_geometry(4, 1, pos.data(), uv.data(), nullptr, 9, 4), 0);
}

// An identity offset and scale, (0,0,0) with (1,1,1), is kept as a null record. Any other value
// allocates a record, and setting identity again sets it back to null.
TEST_F(ObjectTableTest, PoseOffsetScaleRecord) {
  obj_ensure_capacity(6, 0);
  obj_set_pose_offset_scale(6, 0, 0, 0, 1, 1, 1);
  EXPECT_EQ(T.pose_offset_scale[6], nullptr);
  // The arguments after the slot are the x, y and z offsets followed by the x, y and z scales, so
  // 0.5 lands in offset_y and 2 in scale_y.
  obj_set_pose_offset_scale_checked(6, 0, 0.5f, 0, 1, 2, 1);
  ASSERT_NE(T.pose_offset_scale[6], nullptr);
  EXPECT_EQ(T.pose_offset_scale[6]->offset_y, 0.5f);
  EXPECT_EQ(T.pose_offset_scale[6]->scale_y, 2.0f);
  obj_set_pose_offset_scale(6, 0, 0, 0, 1, 1, 1);
  EXPECT_EQ(T.pose_offset_scale[6], nullptr);
  // Checked form outside the table does nothing.
  obj_set_pose_offset_scale_checked(0, 1, 1, 1, 1, 1, 1);
  obj_set_pose_offset_scale_checked(T.capacity, 1, 1, 1, 1, 1, 1);
  EXPECT_EQ(T.pose_offset_scale[0], nullptr);
}

// The mode is clamped to 0..2, so 7 becomes 2 and -3 becomes 0. The response is stored as a byte,
// so 300 becomes 44. A real mode change marks the part PART_MOVED and raises collide_changed.
TEST_F(ObjectTableTest, CollisionModeClampsAndMarksChanges) {
  const std::vector<float> pos = make_tris(1);
  struct Case {
    int mode;
    int8_t stored;
  };
  const Case cases[] = {{7, 2}, {-3, 0}, {1, 1}, {2, 2}, {0, 0}};
  for (const Case& c : cases) {
    // Rewriting the geometry and committing before each case gives a clean part, so any mark
    // afterwards comes from the collision call alone.
    obj_set_part_geometry(1, 0, pos.data(), nullptr, nullptr, 0, 1);
    commit_object(1);
    const int8_t before = T.collide_mode[1][0];
    obj_set_part_collision(1, 0, c.mode, 300, 0, 0);
    EXPECT_EQ(T.collide_mode[1][0], c.stored) << c.mode;
    EXPECT_EQ(T.collide_response[1][0], static_cast<uint8_t>(300));
    // The stored mode alternates between cases, so each of these five settings differs from the
    // mode before it.
    const bool change = before != c.stored;
    EXPECT_EQ(T.collide_changed[1][0], change ? 1 : 0) << c.mode;
    EXPECT_EQ(T.dirty[1][0], change ? PART_MOVED : PART_CLEAN) << c.mode;
  }
  // Setting the same mode again changes nothing.
  commit_object(1);
  obj_set_part_collision(1, 0, 0, 0, 0, 0);
  EXPECT_EQ(T.collide_changed[1][0], 0);
  EXPECT_EQ(T.dirty[1][0], PART_CLEAN);
  // A changed part (1) is not lowered to 2.
  obj_set_part_geometry(1, 0, pos.data(), nullptr, nullptr, 0, 1);
  obj_set_part_collision(1, 0, 2, 0, 0, 0);
  EXPECT_EQ(T.dirty[1][0], PART_CHANGED);
}

// A stored mode of -8 is treated as different from mode 2, so asking again for mode 2 restores it
// and marks the part moved.
TEST_F(ObjectTableTest, CollisionWorkMarkCountsAsChange) {
  const std::vector<float> pos = make_tris(1);
  obj_set_part_geometry(1, 0, pos.data(), nullptr, nullptr, 0, 1);
  obj_set_part_geometry(1, 1, pos.data(), nullptr, nullptr, 0, 1);
  obj_set_part_collision(1, 0, 2, 1, 0, 0);
  obj_set_part_collision(1, 1, 1, 1, 0, 0);
  // The renderer's transform and gathering turn mode 2 into -8; mode 1 stays.
  g_objects.collide_mode[1][0] = -8;
  commit_object(1);
  obj_set_part_collision(1, 0, 2, 1, 0, 0);
  EXPECT_EQ(T.collide_mode[1][0], 2);
  EXPECT_EQ(T.collide_changed[1][0], 1);
  EXPECT_EQ(T.dirty[1][0], PART_MOVED);
  // Mode 1 was stored unchanged, so asking for it again is not a change.
  obj_set_part_collision(1, 1, 1, 1, 0, 0);
  EXPECT_EQ(T.collide_changed[1][1], 0);
  EXPECT_EQ(T.dirty[1][1], PART_CLEAN);
}

// Part -1 applies the collision settings to every part below the part count. The last argument
// feeds the slot's physics flag even when the mode is 0.
TEST_F(ObjectTableTest, CollisionForEveryPartAndPhysicsFlag) {
  const std::vector<float> pos = make_tris(1);
  for (int p = 0; p < 3; p++) obj_set_part_geometry(5, p, pos.data(), nullptr, nullptr, 0, 1);
  commit_object(5);
  obj_set_part_collision(5, -1, 0, 0, 0, 0);
  EXPECT_EQ(T.physics[5], 0);
  obj_set_part_collision(5, -1, 0, 0, 0, 1);  // extra alone raises the flag
  EXPECT_EQ(T.physics[5], 1);
  obj_set_part_collision(5, -1, 1, 2, 0, 0);
  for (int p = 0; p < 3; p++) {
    EXPECT_EQ(T.collide_mode[5][p], 1);
    EXPECT_EQ(T.collide_response[5][p], 2);
    EXPECT_EQ(T.dirty[5][p], PART_MOVED);
  }
  // The checked form refuses slot 0.
  obj_set_part_collision_checked(0, 0, 1, 1, 0, 0);
  EXPECT_EQ(T.physics[0], 0);
}

// Clearing frees the triangle, uv and skin arrays and restores the per-part defaults, including
// enabled = 1. It does not lower the part count.
TEST_F(ObjectTableTest, ClearPart) {
  const std::vector<float> pos = make_tris(2);
  const std::vector<float> uv = make_floats(12, 0.0f);
  obj_set_part_geometry(3, 1, pos.data(), uv.data(), nullptr, 5, 2);
  obj_set_part_color(3, 1, 0.5f, 0.5f, 0.5f, 0.5f);
  obj_set_part_lighting(3, 1, 1, 1, 1);
  obj_set_part_collision(3, 1, 2, 1, 0, 0);
  g_objects.skin_cache[3][1] = static_cast<SkinCache*>(std::calloc(skin_cache_bytes(2), 1));
  // The part is disabled before the clear, so the clear finds it disabled and sets no dirty mark.
  obj_set_part_enabled(3, 1, 0);
  commit_object(3);

  obj_clear_part_checked(3, 1);
  EXPECT_EQ(T.local_tris[3][1], nullptr);
  EXPECT_EQ(T.world_tris[3][1], nullptr);
  EXPECT_EQ(T.uvs[3][1], nullptr);
  EXPECT_EQ(T.skin_cache[3][1], nullptr);
  EXPECT_EQ(T.tri_count[3][1], 0);
  EXPECT_EQ(T.tri_capacity[3][1], 0);
  EXPECT_EQ(T.enabled[3][1], 1);
  EXPECT_EQ(T.texture[3][1], 0);
  EXPECT_EQ(T.part_color[3][1].r, 1.0f);
  EXPECT_EQ(T.light_mode[3][1], 0);
  EXPECT_EQ(T.collide_mode[3][1], 0);
  EXPECT_EQ(T.dirty[3][1], PART_CLEAN);  // the part was disabled
  EXPECT_EQ(T.part_count[3], 2);         // the count is a high-water mark

  // An enabled part with triangles of a visible object is marked.
  obj_set_part_geometry(3, 0, pos.data(), nullptr, nullptr, 0, 2);
  commit_object(3);
  obj_clear_part(3, 0);
  EXPECT_EQ(T.dirty[3][0], PART_CHANGED);
  // Parts beyond the part count are left alone.
  obj_ensure_capacity(3, 6);
  obj_clear_part(3, 5);
  obj_clear_part_checked(3, -1);
  obj_clear_part_checked(0, 0);
  EXPECT_EQ(T.part_count[3], 2);
}

// The integer low bound truncates toward zero, and the high bound is that truncation plus one,
// even for whole numbers. Infinite and huge values clamp to ±2^62, and NaN becomes 0.
TEST_F(ObjectTableTest, BoxIntegersTruncateTowardZero) {
  struct Case {
    float v;
    int64_t as_min;
    int64_t as_max;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const int64_t kLimit = int64_t{1} << 62;
  // For example, -0.5 truncates to 0 for the low bound and gives 1 for the high bound, and -3.0
  // gives -3 and -2.
  const Case cases[] = {
      {-0.5f, 0, 1},  {2.5f, 2, 3},  {-1.2f, -1, 0}, {0.7f, 0, 1}, {-3.0f, -3, -2},
      {1e30f, kLimit, kLimit + 1},
      {-inf, -kLimit, -kLimit + 1},
      {inf, kLimit, kLimit + 1},
      {nan, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(obj_bounds_int_min(c.v), c.as_min) << c.v;
    EXPECT_EQ(obj_bounds_int_max(c.v), c.as_max) << c.v;
  }
  PartBounds b{};
  // set_box fills the integer corners with the same rules, so -0.5 gives 0 and 2.5 gives 3.
  set_box(&b, -0.5f, -0.5f, -0.5f, 2.5f, 2.5f, 2.5f);
  EXPECT_EQ(b.ilo[0], 0);
  EXPECT_EQ(b.ihi[2], 3);
}

// Source slot 1 with one part of n triangles whose world copy is set.
void make_source(int n) {
  // Positions are built with a second argument of 1.0f, so the source data is not the same as the
  // default make_tris output.
  const std::vector<float> pos = make_tris(n, 1.0f);
  obj_set_part_geometry(1, 0, pos.data(), nullptr, nullptr, 0, n);
  // The world box is set by hand; copies are expected to take it over along with its integer
  // corners.
  set_box(&g_objects.world_bounds[1][0], -1, -2, -3, 4, 5, 6);
}

// The first copy rebuilds the destination part in full and zeroes y in the local copy when the
// last argument is 0. Later copies of the same size reuse the buffers.
TEST_F(ObjectTableTest, CopyGeometryFlattensThenUpdatesInPlace) {
  make_source(20);
  const Triangle* src = g_objects.world_tris[1][0];

  // First call: sizes differ, the part is made anew and flattened.
  obj_copy_geometry_checked(11, 1, 2, 0);
  ASSERT_EQ(T.tri_count[11][0], 20);
  EXPECT_EQ(T.tri_capacity[11][0], 20);
  EXPECT_EQ(T.uvs[11][0], nullptr);
  EXPECT_EQ(T.texture[11][0], 0);
  for (int k = 0; k < 20; k++)
    for (int v = 0; v < 3; v++) {
      EXPECT_EQ(T.local_tris[11][0][k].p[v].y, 0.0f);
      EXPECT_EQ(T.local_tris[11][0][k].p[v].x, src[k].p[v].x);
    }
  EXPECT_EQ(T.world_bounds[11][0].lo[1], -2.0f);
  // The source high z of 6 truncates to 6, and adding one gives 7.
  EXPECT_EQ(T.world_bounds[11][0].ihi[2], 7);

  // Second call: same sizes; every third triangle is packed into the local
  // copy, since the part is still marked changed.
  Triangle* local = T.local_tris[11][0];
  Triangle* world = T.world_tris[11][0];
  // With a skip of 2 the stride is 3, so triangles 0, 3, …, 18 are packed, which is 7.
  obj_copy_geometry_checked(11, 1, 2, 0);
  EXPECT_EQ(T.local_tris[11][0], local);  // no reallocation
  EXPECT_EQ(T.world_tris[11][0], world);
  ASSERT_EQ(T.tri_count[11][0], 7);
  for (int k = 0; k < 7; k++) {
    EXPECT_EQ(local[k].p[0].x, src[3 * k].p[0].x) << k;
    EXPECT_EQ(local[k].p[2].z, src[3 * k].p[2].z) << k;
    EXPECT_EQ(local[k].p[1].y, 0.0f) << k;
  }

  // A clean destination gets its world copy written directly.
  commit_object(11);
  g_objects.world_tris[1][0][0].p[0].x = 77;
  g_objects.world_tris[1][0][0].p[0].y = 55;
  obj_copy_geometry(11, 1, 0, 0);
  EXPECT_EQ(T.tri_count[11][0], 20);
  EXPECT_EQ(world[0].p[0].x, 77.0f);
  EXPECT_NE(world[0].p[0].y, 55.0f);  // y is not copied
  EXPECT_NE(local[0].p[0].x, 77.0f);
  EXPECT_EQ(T.dirty[11][0], PART_CLEAN);
}

// Thinning keeps one triangle in every skip + 1. It needs a second copy of the same size, and
// among these cases 14 triangles stay whole while 15 are thinned.
TEST_F(ObjectTableTest, CopyGeometrySkipsOnlyLargeParts) {
  struct Case {
    int triangles;
    int skip;
    int64_t copied;
  };
  // For example, 15 triangles with skip 1 keep indices 0, 2, …, 14, which is 8, and 16 with skip 3
  // keep 0, 4, 8 and 12, which is 4.
  const Case cases[] = {{14, 1, 14}, {15, 1, 8}, {20, 2, 7}, {20, 0, 20}, {16, 3, 4}};
  for (const Case& c : cases) {
    wipe_object_table();
    make_source(c.triangles);
    // The copy is called twice on purpose, because only the second, same-size call thins.
    obj_copy_geometry(11, 1, c.skip, 0);
    obj_copy_geometry(11, 1, c.skip, 0);
    EXPECT_EQ(T.tri_count[11][0], c.copied) << c.triangles << " skip " << c.skip;
  }
}

// With 1 as the last argument, x is zeroed and y is kept. Destination parts whose source part is
// empty, or that lie past the source's part count, are cleared, and the destination position is
// reset.
TEST_F(ObjectTableTest, CopyGeometryAlongXAndPartBookkeeping) {
  make_source(3);
  const std::vector<float> pos = make_tris(2);
  // Destination with three earlier parts, an odd position and a source part 1
  // without world triangles.
  for (int p = 0; p < 3; p++) obj_set_part_geometry(12, p, pos.data(), nullptr, nullptr, 0, 2);
  obj_set_position(12, 4, 5, 6);
  obj_ensure_capacity(1, 1);
  // Raising the source part count to 2 by hand gives the source a part 1 with no triangles.
  g_objects.part_count[1] = 2;

  obj_copy_geometry(12, 1, 0, 1);
  for (int k = 0; k < 3; k++)
    for (int v = 0; v < 3; v++) {
      EXPECT_EQ(T.local_tris[12][0][k].p[v].x, 0.0f);
      EXPECT_EQ(T.local_tris[12][0][k].p[v].y, T.world_tris[1][0][k].p[v].y);
    }
  EXPECT_EQ(T.world_tris[12][1], nullptr);  // cleared: source part 1 is empty
  EXPECT_EQ(T.world_tris[12][2], nullptr);  // cleared: beyond the source's parts
  EXPECT_EQ(T.pos_x[12], 0.0f);
  EXPECT_EQ(T.pos_y[12], 0.0f);
  EXPECT_EQ(T.pos_z[12], 0.0f);

  // In-place update along x keeps y and z.
  commit_object(12);
  g_objects.world_tris[1][0][2].p[1].y = -9;
  obj_copy_geometry(12, 1, 0, 1);
  EXPECT_EQ(T.world_tris[12][0][2].p[1].y, -9.0f);

  // Checked form: same ids, source outside the table, destination 0.
  const int32_t cap = T.capacity;
  obj_copy_geometry_checked(1, 1, 0, 0);
  obj_copy_geometry_checked(0, 1, 0, 0);
  obj_copy_geometry_checked(13, cap + 100, 0, 0);
  EXPECT_EQ(T.part_count[13], 0);
  // A destination beyond the capacity is grown.
  obj_copy_geometry_checked(cap + 50, 1, 0, 0);
  EXPECT_GT(T.capacity, cap + 50);
  EXPECT_EQ(T.tri_count[cap + 50][0], 3);
}

// For an object without geometry, reset drops particles, waypoints, motion and the dynamic and
// physics flags, and it makes the object visible again. Position and model name stay.
TEST_F(ObjectTableTest, ResetWithoutGeometryKeepsTransformAndName) {
  obj_set_position(8, 1, 2, 3);
  obj_set_visible(8, 0);
  obj_set_dynamic(8, 1);
  // "house" plus its terminator fits in the 8 bytes allocated.
  g_objects.model_name[8] = static_cast<char*>(std::calloc(8, 1));
  std::strcpy(g_objects.model_name[8], "house");
  g_objects.particle_count[8] = 4;
  g_objects.particles[8] = static_cast<Particle*>(std::calloc(4, sizeof(Particle)));
  g_objects.particle_vel_x[8] = 2;
  g_objects.waypoints[8] = static_cast<Waypoint*>(std::calloc(2, sizeof(Waypoint)));
  g_objects.waypoint_count[8] = 2;
  g_objects.motion_speed[8] = 3;

  obj_reset_checked(8);
  EXPECT_EQ(T.visible[8], 1);
  EXPECT_EQ(T.particle_count[8], 0);
  EXPECT_EQ(T.particles[8], nullptr);
  EXPECT_EQ(T.particle_vel_x[8], 0.0f);
  EXPECT_EQ(T.waypoints[8], nullptr);
  EXPECT_EQ(T.waypoint_count[8], 0);
  EXPECT_EQ(T.motion_speed[8], 0.0f);
  EXPECT_EQ(T.dynamic[8], 0);
  EXPECT_EQ(T.physics[8], 0);
  EXPECT_EQ(T.pos_y[8], 2.0f);
  ASSERT_NE(T.model_name[8], nullptr);
  EXPECT_STREQ(T.model_name[8], "house");
}

// For an object with geometry, reset frees the triangles and marks every part changed while
// keeping the part count. It also restores the transforms, colour, animation and ground link, and
// frees the grid, the poses, the pose record and the name.
TEST_F(ObjectTableTest, ResetEmptiesAnObjectWithGeometry) {
  const std::vector<float> pos = make_tris(2);
  obj_set_part_geometry(9, 0, pos.data(), nullptr, nullptr, 3, 2);
  obj_set_part_geometry(9, 1, pos.data(), nullptr, nullptr, 3, 2);
  obj_set_position(9, 1, 2, 3);
  obj_set_rotation(9, 10, 20, 30);
  obj_set_scale(9, 2, 2, 2);
  obj_set_color(9, 0.1f, 0.2f, 0.3f, 0.4f);
  obj_set_anim_clip(9, 4);
  obj_set_anim_time(9, 2.5f);
  obj_set_anim_speed(9, 3);
  obj_set_anim_half_rate(9, 2);
  obj_set_anim_playing(9, 1);
  obj_set_span_limit(9, 3);
  g_objects.rig_kind[9] = 1;
  g_objects.velocity[9]->x = 5;
  g_objects.ground_object[9] = 4;
  g_objects.ground_part[9] = 2;
  g_objects.grid_columns[9] = 3;
  g_objects.grid_heights[9] = static_cast<float*>(std::calloc(16, sizeof(float)));
  g_objects.grid_holes[9] = static_cast<uint8_t*>(std::calloc(16, 1));
  g_objects.rest_pose[9] = static_cast<PoseTable*>(std::calloc(1, sizeof(PoseTable)));
  g_objects.current_pose[9] = static_cast<PoseTable*>(std::calloc(1, sizeof(PoseTable)));
  // The x offset of 1 makes the record non-identity, so a record exists for reset to release.
  obj_set_pose_offset_scale(9, 1, 0, 0, 1, 1, 1);
  g_objects.model_name[9] = static_cast<char*>(std::calloc(4, 1));
  commit_object(9);

  obj_reset(9);
  EXPECT_EQ(T.has_geometry[9], 0);
  EXPECT_EQ(obj_has_geometry(9), 0);
  EXPECT_EQ(T.part_count[9], 2);  // kept until the renderer's commit
  EXPECT_EQ(T.world_tris[9][0], nullptr);
  EXPECT_EQ(T.dirty[9][0], PART_CHANGED);
  EXPECT_EQ(T.dirty[9][1], PART_CHANGED);
  EXPECT_EQ(T.pos_x[9], 0.0f);
  EXPECT_EQ(T.rot_z[9], 0.0f);
  EXPECT_EQ(T.scale_y[9], 1.0f);
  EXPECT_EQ(T.color[9]->g, 1.0f);
  EXPECT_EQ(T.clip[9], 0);
  EXPECT_EQ(T.clip_time[9], 0.0);
  EXPECT_EQ(T.speed_factor[9], 1.0f);
  EXPECT_EQ(T.half_rate[9], 0);
  EXPECT_EQ(T.rig_kind[9], 0);
  EXPECT_EQ(T.velocity[9]->x, 0.0);
  EXPECT_EQ(T.ground_object[9], 0);
  EXPECT_EQ(T.ground_part[9], -1);
  EXPECT_EQ(T.grid_columns[9], 0);
  EXPECT_EQ(T.grid_heights[9], nullptr);
  EXPECT_EQ(T.grid_holes[9], nullptr);
  EXPECT_EQ(T.rest_pose[9], nullptr);
  EXPECT_EQ(T.current_pose[9], nullptr);
  EXPECT_EQ(T.pose_offset_scale[9], nullptr);
  EXPECT_EQ(T.model_name[9], nullptr);
  // Not reset: the playing flag and the span limit.
  EXPECT_EQ(T.playing[9], 1);
  EXPECT_EQ(T.span_limit[9], 3);
  // The checked form refuses ids outside the table.
  obj_reset_checked(0);
  obj_reset_checked(T.capacity);
}

// Slot 20 with parts 0..3 of 1, 2, 3 and 4 triangles; part 2 has uvs.
void make_merge_object() {
  for (int p = 0; p < 4; p++) {
    const std::vector<float> pos = make_tris(p + 1, 100.0f * static_cast<float>(p));
    const std::vector<float> uv = make_floats(static_cast<size_t>(6 * (p + 1)), 1.0f);
    obj_set_part_geometry(20, p, pos.data(), p == 2 ? uv.data() : nullptr, nullptr, 0, p + 1);
  }
  commit_object(20);
}

// A b of 0 or -1, or a b equal to a, appends every other part in part order; any other b appends
// only part b. The merged part holds part a's triangles first, and the emptied donor parts are
// marked changed.
TEST_F(ObjectTableTest, MergeParts) {
  struct Case {
    int a, b;
    std::vector<int> order;  // parts appended to a, in order
  };
  // For example, a = 2 and b = 0 append parts 0, 1 and 3, which gives 3 + 1 + 2 + 4 = 10
  // triangles.
  const Case cases[] = {
      {0, 0, {1, 2, 3}},
      {2, 0, {0, 1, 3}},
      {0, -1, {1, 2, 3}},
      {0, 2, {2}},
      {3, 1, {1}},
  };
  for (const Case& c : cases) {
    wipe_object_table();
    make_merge_object();
    // The expected array is built before the merge because the merge empties the donor parts.
    std::vector<Triangle> expected(g_objects.local_tris[20][c.a],
                                   g_objects.local_tris[20][c.a] + (c.a + 1));
    for (int p : c.order)
      expected.insert(expected.end(), g_objects.local_tris[20][p],
                      g_objects.local_tris[20][p] + (p + 1));

    obj_merge_parts_checked(20, c.a, c.b);
    const int64_t n = static_cast<int64_t>(expected.size());
    ASSERT_EQ(T.tri_count[20][c.a], n) << c.a << "," << c.b;
    // The merged buffer is sized exactly, with no growth slack.
    EXPECT_EQ(T.tri_capacity[20][c.a], n);
    EXPECT_EQ(std::memcmp(T.local_tris[20][c.a], expected.data(), expected.size() * sizeof(Triangle)), 0);
    EXPECT_EQ(std::memcmp(T.world_tris[20][c.a], expected.data(), expected.size() * sizeof(Triangle)), 0);
    for (int p : c.order) {
      EXPECT_EQ(T.tri_count[20][p], 0);
      EXPECT_EQ(T.dirty[20][p], PART_CHANGED);
    }
    // The merged part's box and pose binding are recomputed.
    EXPECT_EQ(T.dirty[20][c.a], PART_CHANGED);
    // A uv array exists exactly when part 2 took part; entries of parts
    // without uvs are zero.
    const bool with_uvs = c.a == 2 || std::find(c.order.begin(), c.order.end(), 2) != c.order.end();
    EXPECT_EQ(T.uvs[20][c.a] != nullptr, with_uvs);
    if (with_uvs && c.a != 2) {
      EXPECT_EQ(T.uvs[20][c.a][0].uv[0], 0.0f);
    }
    EXPECT_EQ(T.part_count[20], 4);
  }
}

// None of these calls changes a part, so all four keep their triangle counts and their PART_CLEAN
// marks from the commit.
TEST_F(ObjectTableTest, MergeRefusals) {
  make_merge_object();
  // The checked form refuses a = b = 2, while the unchecked form below also refuses part ids at or
  // beyond the part count.
  obj_merge_parts_checked(20, 2, 2);
  obj_merge_parts_checked(20, -1, 0);
  obj_merge_parts_checked(0, 0, 1);
  obj_merge_parts(20, 4, 0);  // a beyond the part count
  obj_merge_parts(20, 0, 4);  // b beyond the part count
  obj_merge_parts(20, 2, 2);  // a part into itself
  for (int p = 0; p < 4; p++) {
    EXPECT_EQ(T.tri_count[20][p], p + 1);
    EXPECT_EQ(T.dirty[20][p], PART_CLEAN);
  }
  obj_reset(20);
  // This call must not fault on an object without geometry. The PART_CHANGED mark checked next was
  // set by the reset.
  obj_merge_parts_checked(20, 0, 0);  // no geometry any more
  EXPECT_EQ(T.dirty[20][0], PART_CHANGED);
}

// Merging every part into part 0 gives 1 + 2 + 3 + 4 = 10 triangles, so the skin cache must grow
// from one triangle's worth to ten.
TEST_F(ObjectTableTest, MergeResizesAndStalesThePoseBinding) {
  make_merge_object();
  g_objects.skin_cache[20][0] = static_cast<SkinCache*>(std::calloc(skin_cache_bytes(1), 1));
  g_objects.skin_cache[20][0][0] = 1;
  obj_merge_parts(20, 0, 0);
  ASSERT_NE(T.skin_cache[20][0], nullptr);
  EXPECT_EQ(T.skin_cache[20][0][0], SKIN_CACHE_STALE);
  // Sized for all 10 triangles: the transform stage may write its last byte.
  g_objects.skin_cache[20][0][skin_cache_bytes(10) - 1] = 3;
}

// Reinitialising a slot drops its part arrays entirely, so the part capacity is 0 and not 1, and
// restores the slot defaults. The checked form refuses -1 and the capacity index.
TEST_F(ObjectTableTest, InitSlotCheckedGivesBackWhatTheSlotHeld) {
  const std::vector<float> pos = make_tris(2);
  obj_set_part_geometry(2, 3, pos.data(), nullptr, nullptr, 0, 2);
  obj_set_position(2, 5, 5, 5);
  obj_init_slot_checked(2);
  EXPECT_EQ(T.part_capacity[2], 0);
  EXPECT_EQ(T.part_count[2], 0);
  EXPECT_EQ(T.pos_x[2], 0.0f);
  EXPECT_EQ(T.color[2]->b, 1.0f);
  obj_init_slot_checked(-1);
  obj_init_slot_checked(T.capacity);
}

}  // namespace
