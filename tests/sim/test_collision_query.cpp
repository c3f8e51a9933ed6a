// Collision queries: terrain height, the vertical sweep test, part touch
// and overlap, object overlap and nearness, and the contact test.
#include <cmath>

#include "tests/sim/sim_fixture.h"

namespace {

// The 2 x 2 grid of cell size 1 at (10, 5, 20), vertex (1, 1) at 2.
class Terrain : public SimTest {
 protected:
  // Heights are offsets above the grid's y of 5, so the raised vertex reads 5 + 2 = 7 and every
  // miss reports 5.
  void SetUp() override {
    SimTest::SetUp();
    add_height_grid(1, 2, 2, 1.0f, 10, 5, 20);
    grid_height(1, 1, 1) = 2;
  }
};

TEST_F(Terrain, HeightUnderPointsOfTheGrid) {
  // With vertex (2, 1) at 3 the far-edge point (12, 21) reads 5 + 3 = 8, so the last column is
  // sampled, not rejected.
  grid_height(1, 2, 1) = 3;
  struct Case {
    float x, z;
    int found;
    float h;
  };
  // At (10.5, 20.25) the cell is (0, 0) with fx 0.5 and fz 0.25, and only its corner h11 = 2 is
  // raised, so the lower triangle gives 5 + 0.25 * 2 = 5.5; the upper-triangle point mirrors it.
  const Case cases[] = {
      {11, 21, 1, 7},        // on the raised vertex
      {10.5f, 20.25f, 1, 5.5f},  // lower triangle h00, h10, h11
      {10.25f, 20.5f, 1, 5.5f},  // upper triangle h00, h01, h11
      {9.9f, 21, 0, 5},      // before the grid: out = position y
      {11, 19.9f, 0, 5},
      {12, 21, 1, 8},        // far edge: last column, fx = 1
      {12.01f, 21, 0, 5},    // beyond it
      {11, 22.01f, 0, 5},
      {NAN, 21, 0, 5},
      {1e30f, 21, 0, 5},
  };
  for (const Case& c : cases) {
    // -99 is never an expected value, so each case proves h was written, the misses included.
    float h = -99;
    EXPECT_EQ(collide_terrain_height(1, &h, c.x, c.z), c.found) << c.x << " " << c.z;
    EXPECT_FLOAT_EQ(h, c.h) << c.x << " " << c.z;
  }
  EXPECT_FLOAT_EQ(collide_terrain_height_at(1, 11, 21), 7);
}

TEST_F(Terrain, HolesWriteTheHeightButFail) {
  // One hole byte per cell, four for the 2 x 2 grid. At (11.5, 21.5), halfway between the raised
  // corner 2 and zero corners, the call still writes 5 + 1 = 6 but returns 0; the unholed cell (0,
  // 0) still succeeds.
  g_objects.grid_holes[1] = static_cast<uint8_t*>(std::calloc(4, 1));
  g_objects.grid_holes[1][3] = 1;  // cell (1, 1)
  float h = 0;
  EXPECT_EQ(collide_terrain_height(1, &h, 11.5f, 21.5f), 0);
  EXPECT_FLOAT_EQ(h, 5 + 0.5f * 2);
  EXPECT_EQ(collide_terrain_height(1, &h, 10.5f, 20.5f), 1);
}

TEST_F(Terrain, InvalidObjectsGiveZero) {
  const float b[6] = {0, 0, 0, 1, 1, 1};
  add_box_object(2, b, 1, 1);
  for (int o : {0, 2, -1, 5000}) EXPECT_EQ(collide_terrain_height_at(o, 11, 21), 0.0f) << o;
  float h = 1;
  EXPECT_EQ(collide_terrain_height(-3, &h, 0, 0), 0);
  EXPECT_EQ(collide_terrain_height(2, &h, 0.5f, 0.5f), 0);  // not a grid
  g_objects.grid_columns[2] = 3;                           // grid without heights
  EXPECT_EQ(collide_terrain_height(2, &h, 0.5f, 0.5f), 0);
}

// Only these cases are fixed: 2.5 lies inside the older span 2..3 yet gives 0, so the spans are
// not simply joined, and when either span contains the other even h = 9 gives 1; the top edge
// counts, 1 in and 1.01 out.
TEST_F(SimTest, HeightInSweep) {
  struct Case {
    float h, lo, hi, olo, ohi;
    int r;
  };
  const Case cases[] = {
      {0.5f, 0, 1, 0, 0, 1},     {1.5f, 0, 1, 0, 0, 0},       // no older box
      {1.5f, 0, 1, 2, 3, 1},     {2.5f, 0, 1, 2, 3, 0},       // moved down
      {-0.5f, 0, 1, -1, 0.5f, 0}, {0.25f, 0, 1, -1, 0.5f, 1},  // moved up
      {9, 0, 1, -1, 2, 1},       {9, 0, 3, 1, 2, 1},          // containment either way
      {1, 0, 1, 0, 1, 1},        {1.01f, 0, 1, 0, 1, 0},      // unchanged
  };
  for (const Case& c : cases)
    EXPECT_EQ(collide_height_in_sweep(c.h, c.lo, c.hi, c.olo, c.ohi), c.r) << c.h << " " << c.olo;
}

// Boxes are min x, y, z then max x, y, z. Touch includes shared faces and identical boxes, while
// overlap needs interior in common, so both of those give overlap 0.
TEST_F(SimTest, PartsTouchAndOverlap) {
  const float a[6] = {0, 0, 0, 1, 1, 1};
  add_box_object(1, a, 1, 1);
  struct Case {
    float b[6];
    int touch, overlap;
  };
  const Case cases[] = {
      {{1, 0, 0, 2, 1, 1}, 1, 0},           // shared face
      {{0.5f, 0.5f, 0.5f, 2, 2, 2}, 1, 1},  // overlapping
      {{0, 0, 0, 1, 1, 1}, 1, 0},           // identical: not strictly inside
      {{1.5f, 0, 0, 2, 1, 1}, 0, 0},        // apart (same integer cell)
      {{3, 3, 3, 4, 4, 4}, 0, 0},           // apart
  };
  for (const Case& c : cases) {
    add_box_object(2, c.b, 1, 1);
    EXPECT_EQ(collide_parts_touch(1, 0, 2, 0, 0.0), c.touch) << c.b[0];
    EXPECT_EQ(collide_parts_overlap(1, 0, 2, 0, 0.0), c.overlap) << c.b[0];
  }
  // Part 1 of a one-part object, object -1, object 900 and part -1 each give 0, tried in both
  // argument positions.
  for (const auto& [o, p] : {std::pair{1, 1}, std::pair{-1, 0}, std::pair{900, 0}, std::pair{1, -1}}) {
    EXPECT_EQ(collide_parts_touch(o, p, 2, 0, 0.0), 0);
    EXPECT_EQ(collide_parts_overlap(2, 0, o, p, 0.0), 0);
  }
}

// The terrain at the box corner (10.5, 20.25) is 5.5, between bottom 5.2 and top 6, so overlap
// holds in either order and at object level; raising the bottom to 5.6 clears it.
TEST_F(Terrain, OverlapWithTerrainUsesHeightAndSweep) {
  // Box at x 10.5, z 20.25 (terrain 5.5), bottom below it, top above.
  const float b[6] = {10.5f, 5.2f, 20.25f, 10.9f, 6, 20.5f};
  add_box_object(2, b, 1, 1);
  EXPECT_EQ(collide_parts_overlap(2, 0, 1, 0, 0.0), 1);
  EXPECT_EQ(collide_parts_overlap(1, 0, 2, 0, 0.0), 1);
  EXPECT_EQ(collide_objects_overlap(2, 1), 1);
  EXPECT_EQ(collide_objects_overlap(1, 2), 1);
  // Entirely above the terrain.
  const float above[6] = {10.5f, 5.6f, 20.25f, 10.9f, 6, 20.5f};
  add_box_object(2, above, 1, 1);
  EXPECT_EQ(collide_parts_overlap(2, 0, 1, 0, 0.0), 0);
  EXPECT_EQ(collide_objects_overlap(2, 1), 0);
}

// The x gap between the boxes is 1.2 - 1 = 0.2: a margin of 0.1 misses and 0.2 reaches, so a
// margin equal to the gap counts.
TEST_F(SimTest, ObjectsNearAndOverlap) {
  const float a[6] = {0, 0, 0, 1, 1, 1}, b[6] = {1.2f, 0, 0, 2, 1, 1};
  add_box_object(1, a, 1, 1);
  add_box_object(2, b, 1, 1);
  EXPECT_EQ(collide_objects_near(1, 2, 0.1f, 0, 0), 0);
  EXPECT_EQ(collide_objects_near(1, 2, 0.2f, 0, 0), 1);
  EXPECT_EQ(collide_objects_near(1, 2, 0, 0.5f, 0.5f), 0);
  EXPECT_EQ(collide_objects_overlap(1, 2), 0);
  const float c[6] = {1, 0, 0, 2, 1, 1};
  add_box_object(2, c, 1, 1);
  EXPECT_EQ(collide_objects_overlap(1, 2), 1);  // touching counts
  EXPECT_EQ(collide_objects_overlap_checked(1, 2), 1);
  EXPECT_EQ(collide_objects_overlap_checked(-1, 2), 0);
  EXPECT_EQ(collide_objects_overlap_checked(1, 4000), 0);
  EXPECT_EQ(collide_objects_near(1, 4000, 1, 1, 1), 0);
}

TEST_F(SimTest, ContactWithinTheGravityTolerance) {
  const float ground[6] = {-5, -1, -5, 5, 0, 5};
  add_box_object(1, ground, 1, 0);
  struct Case {
    float gap;
    int ground_part;
    int contact;
  };
  const Case cases[] = {{0.05f, 0, 1}, {0.05f, -1, 1}, {0.05f, 7, 1}, {0.2f, 0, 0}, {0.2f, -1, 0}, {0, 0, 1}};
  for (const Case& c : cases) {
    const float b[6] = {0, c.gap, 0, 1, c.gap + 1, 1};
    add_box_object(2, b, 1, 1);
    EXPECT_EQ(collide_object_contact(2, 1, c.ground_part, 0, 0.0981f, 0), c.contact) << c.gap << " " << c.ground_part;
  }
  EXPECT_EQ(collide_object_contact(2, -1, 0, 0, 0.0981f, 0), 0);
  EXPECT_EQ(collide_object_contact(4000, 1, 0, 0, 0.0981f, 0), 0);
}

// Same 0.05 gap over the 5.5 terrain: within a tolerance of 0.0981, outside one of 0.01; part -1
// is passed for the terrain object.
TEST_F(Terrain, ContactWithTerrainGround) {
  // Bottom 0.05 above the terrain height 5.5 at (10.5, 20.25).
  const float b[6] = {10.5f, 5.55f, 20.25f, 10.9f, 6.5f, 20.5f};
  add_box_object(2, b, 1, 1);
  EXPECT_EQ(collide_object_contact(2, 1, -1, 0, 0.0981f, 0), 1);
  EXPECT_EQ(collide_object_contact(2, 1, -1, 0, 0.01f, 0), 0);
}

}  // namespace
