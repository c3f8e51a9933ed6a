// Part-versus-part collision: face tests and the push choice, stop and
// bounce responses, pushing both objects, terrain lift, and the follow-up
// that keeps a push from driving a part into a third part.
#include <cmath>

#include "tests/sim/sim_fixture.h"

namespace {

constexpr double kOverPush = 1.0000009536743164;

TEST(CollideBoxes, OverlapRuleCountsIdenticalIntervalsButNotTouching) {
  struct Case {
    float a[6], b[6];
    int r;
  };
  const Case cases[] = {
      {{0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, 1},           // identical
      {{0, 0, 0, 1, 1, 1}, {1, 0, 0, 2, 1, 1}, 0},           // touching on x
      {{0, 0, 0, 1, 1, 1}, {0.5f, 0.2f, -1, 2, 0.8f, 2}, 1},  // ends strictly inside
      {{0, 0, 0, 1, 1, 1}, {0.5f, 0, 0, 0.5f, 1, 1}, 1},      // a face inside on x
      {{0, 0, 0, 1, 1, 1}, {0, 0, 0, 0, 1, 1}, 0},           // a face on the border
      {{0, 0, 0, 1, 1, 1}, {2, 0, 0, 3, 1, 1}, 0},
  };
  for (const Case& c : cases) {
    const float* a = c.a;
    const float* b = c.b;
    EXPECT_EQ(collide_boxes_overlap(a[0], a[1], a[2], a[3], a[4], a[5], b[0], b[1], b[2], b[3], b[4], b[5]), c.r)
        << b[0] << " " << b[3];
  }
}

// Object 1 part [0,1]^3 against object 2 part [0.5,2] x [0.75,2] x [0,1].
class PushExample : public SimTest {
 protected:
  void make(int response, int other_response, bool grid = true) {
    const float a[6] = {0, 0, 0, 1, 1, 1}, b[6] = {0.5f, 0.75f, 0, 2, 2, 1};
    add_box_object(1, a, 1, response);
    add_box_object(2, b, 1, other_response);
    if (grid) build_grid(-1, -4, -4, -4, 4, 4, 4);
    phys_set_velocity(1, 1, 1, 1);
    phys_set_velocity(2, 1, 1, 1);
  }
};

TEST_F(PushExample, PushAlongTheSmallerSignificantAxisStopsBothFaceAxes) {
  for (bool grid : {false, true}) {
    SetUp();
    make(1, 0, grid);
    EXPECT_EQ(collide_part_pair(1, 0, 2, 0, 1, 1), 1);
    EXPECT_FLOAT_EQ(g_objects.pos_y[1], static_cast<float>(-0.25 * kOverPush));
    EXPECT_FLOAT_EQ(g_objects.pos_y[1], -0.2500002384f);
    EXPECT_EQ(g_objects.pos_x[1], 0.0f);
    EXPECT_EQ(g_objects.pos_z[1], 0.0f);
    EXPECT_FLOAT_EQ(g_objects.live_bounds[1][0].hi[1], static_cast<float>(1 - 0.25 * kOverPush));
    EXPECT_EQ(g_objects.live_bounds[1][0].ilo[1], 0);  // -0.25 truncates to 0
    EXPECT_EQ(phys_get_velocity_x(1), 0.0);
    EXPECT_EQ(phys_get_velocity_y(1), 0.0);
    EXPECT_EQ(phys_get_velocity_z(1), 1.0);
    EXPECT_EQ(g_objects.dirty[1][0], PART_MOVED);
    // The other part's response 0 leaves it alone.
    EXPECT_EQ(g_objects.pos_y[2], 0.75f);
    EXPECT_EQ(phys_get_velocity_x(2), 1.0);
    EXPECT_EQ(g_objects.dirty[2][0], PART_CLEAN);
  }
}

TEST_F(PushExample, BothResponsesOneMoveHalfEachAndBothStop) {
  make(1, 1);
  EXPECT_EQ(collide_part_pair(1, 0, 2, 0, 1, 1), 1);
  EXPECT_FLOAT_EQ(g_objects.pos_y[1], static_cast<float>(-0.125 * kOverPush));
  EXPECT_FLOAT_EQ(g_objects.pos_y[2], static_cast<float>(0.75 + 0.125 * kOverPush));
  for (int o : {1, 2}) {
    EXPECT_EQ(phys_get_velocity_x(o), 0.0) << o;
    EXPECT_EQ(phys_get_velocity_y(o), 0.0) << o;
    EXPECT_EQ(phys_get_velocity_z(o), 1.0) << o;
  }
}

TEST_F(PushExample, ResponseTwoBouncesOnlyThePushAxis) {
  make(2, 0);
  EXPECT_EQ(collide_part_pair(1, 0, 2, 0, 1, 0), 1);
  EXPECT_EQ(phys_get_velocity_x(1), 1.0);
  EXPECT_EQ(phys_get_velocity_y(1), static_cast<double>(-0.7f));
  EXPECT_EQ(phys_get_velocity_z(1), 1.0);
}

TEST_F(PushExample, FlagsAndHeightGridObjects) {
  make(1, 1);
  EXPECT_EQ(collide_part_pair(1, 0, 2, 0, 0, 0), 1);  // query only
  EXPECT_EQ(g_objects.pos_y[1], 0.0f);
  EXPECT_EQ(collide_part_pair(1, 0, 2, 5, 1, 1), 0);  // no such part
  EXPECT_EQ(collide_part_pair(1, 0, 4000, 0, 1, 1), 0);
  g_objects.grid_columns[1] = 2;
  EXPECT_EQ(collide_part_pair(1, 0, 2, 0, 1, 1), 0);
}

TEST_F(SimTest, RestingExactlyOnTopGetsNoPushButIsMarked) {
  const float floor_box[6] = {-2, -1, -2, 2, 0, 2}, b[6] = {0, 0, 0, 1, 1, 1};
  add_box_object(1, floor_box, 1, 0);
  add_box_object(2, b, 1, 1);
  phys_set_velocity(2, 0, -1, 0);
  EXPECT_EQ(collide_part_pair(2, 0, 1, 0, 1, 1), 1);
  EXPECT_EQ(g_objects.pos_y[2], 0.0f);
  EXPECT_EQ(phys_get_velocity_y(2), -1.0);
  EXPECT_EQ(g_objects.dirty[2][0], PART_MOVED);
}

TEST_F(SimTest, ApartBoxesGetAZeroPush) {
  const float a[6] = {0, 0, 0, 1, 1, 1}, b[6] = {3, 3, 3, 4, 4, 4};
  add_box_object(1, a, 1, 1);
  add_box_object(2, b, 1, 1);
  phys_set_velocity(1, 1, 1, 1);
  EXPECT_EQ(collide_part_pair(1, 0, 2, 0, 1, 1), 1);
  EXPECT_EQ(g_objects.pos_x[1], 0.0f);
  EXPECT_EQ(g_objects.pos_x[2], 3.0f);
  EXPECT_EQ(phys_get_velocity_x(1), 1.0);
}

TEST_F(SimTest, WiderPartFallingOntoANarrowOneIsPushedUp) {
  const float wide[6] = {0, 0.5f, 0, 3, 1.5f, 1}, narrow[6] = {1, 0, 0, 2, 1, 1};
  add_box_object(1, wide, 1, 1);
  set_box(&g_objects.previous_bounds[1][0], 0, 1.5f, 0, 3, 2.5f, 1);  // moved down by 1
  add_box_object(2, narrow, 1, 0);
  EXPECT_EQ(collide_part_pair(1, 0, 2, 0, 1, 1), 1);
  EXPECT_EQ(g_objects.pos_x[1], 0.0f);
  EXPECT_FLOAT_EQ(g_objects.pos_y[1], static_cast<float>(0.5 + 0.5 * kOverPush));
  EXPECT_FLOAT_EQ(g_objects.live_bounds[1][0].lo[1], static_cast<float>(0.5 + 0.5 * kOverPush));
}

// A part at (10.5, z 20.25) on the 2 x 2 grid at (10, 5, 20), terrain 5.5.
class TerrainLift : public SimTest {
 protected:
  void make(float bottom, float top, int response, bool moved = false) {
    add_height_grid(1, 2, 2, 1.0f, 10, 5, 20);
    grid_height(1, 1, 1) = 2;
    const float b[6] = {10.5f, bottom, 20.25f, 10.9f, top, 20.5f};
    add_box_object(2, b, 1, response);
    if (!moved) set_box(&g_objects.previous_bounds[2][0], b[0], b[1], b[2], b[3], b[4], b[5]);
    phys_set_velocity(2, 1, -3, 1);
  }
};

TEST_F(TerrainLift, ResponseOneLiftsOntoTheTerrain) {
  make(5.2f, 6, 1);
  EXPECT_EQ(collide_part_pair(2, 0, 1, 0, 1, 1), 1);
  EXPECT_FLOAT_EQ(g_objects.live_bounds[2][0].lo[1], 5.5f);
  EXPECT_FLOAT_EQ(g_objects.live_bounds[2][0].hi[1], 6.3f);
  EXPECT_FLOAT_EQ(g_objects.pos_y[2], 5.2f + 0.3f);
  EXPECT_EQ(phys_get_velocity_y(2), 0.0);
  EXPECT_EQ(phys_get_velocity_x(2), 1.0);
  EXPECT_EQ(g_objects.dirty[2][0], PART_MOVED);
  EXPECT_EQ(g_objects.pos_y[1], 5.0f);
}

TEST_F(TerrainLift, ResponseTwoIsNotLifted) {
  make(5.2f, 6, 2);
  EXPECT_EQ(collide_part_pair(2, 0, 1, 0, 1, 1), 1);
  EXPECT_EQ(g_objects.pos_y[2], 5.2f);
  EXPECT_EQ(phys_get_velocity_y(2), -3.0);
}

TEST_F(TerrainLift, PartBelowOrAboveTheTerrainIsNotHit) {
  make(4, 5, 1);  // wholly below, not moved
  EXPECT_EQ(collide_part_pair(2, 0, 1, 0, 1, 1), 0);
  EXPECT_EQ(g_objects.pos_y[2], 4.0f);
  SetUp();
  make(5.6f, 6, 1);  // wholly above
  EXPECT_EQ(collide_part_pair(2, 0, 1, 0, 1, 1), 0);
}

// The push drives the part into a third part below it, so the follow-up
// tries single-axis pushes and keeps the smallest that is clear. In the
// first case only the x push is clear (the z overlap spans the part, so its
// push is 0 and leaves the part where it was); in the others the x and the
// z push are both clear and the smaller one wins, whichever came first. (The follow-up does not
// count identical intervals as overlapping, so the boxes here differ on
// every axis.)
TEST_F(SimTest, FollowUpReplacesAPushIntoAThirdPart) {
  struct Case {
    const char* name;
    float other[6];
    double expect[3];  // the part's position, in units of kOverPush
  };
  const Case cases[] = {
      {"only x is clear", {0.5f, 0.75f, -0.5f, 2, 2, 1.5f}, {-0.5, 0, 0}},
      {"x and z are clear, z is smaller", {0.4f, 0.8f, 0.7f, 2, 2, 2}, {0, 0, -0.3}},
      {"x and z are clear, x is smaller", {0.7f, 0.8f, 0.4f, 2, 2, 2}, {-0.3, 0, 0}},
  };
  const float a[6] = {0, 0, 0, 1, 1, 1}, c[6] = {0.1f, -1, 0.1f, 0.9f, -0.1f, 0.9f};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SetUp();
    add_box_object(1, a, 1, 1);
    add_box_object(2, k.other, 1, 0);
    add_box_object(3, c, 1, 0);
    build_grid(-1, -4, -4, -4, 4, 4, 4);
    EXPECT_EQ(collide_part_pair(1, 0, 2, 0, 1, 1), 1);
    EXPECT_NEAR(g_objects.pos_x[1], k.expect[0] * kOverPush, 1e-6);
    EXPECT_NEAR(g_objects.pos_y[1], k.expect[1] * kOverPush, 1e-6);
    EXPECT_NEAR(g_objects.pos_z[1], k.expect[2] * kOverPush, 1e-6);
    EXPECT_NEAR(g_objects.live_bounds[1][0].hi[0], 1 + k.expect[0] * kOverPush, 1e-6);
    EXPECT_NEAR(g_objects.live_bounds[1][0].lo[1], k.expect[1] * kOverPush, 1e-6);
    EXPECT_EQ(collide_parts_overlap(1, 0, 2, 0, 0.0), 0);
    EXPECT_EQ(collide_parts_overlap(1, 0, 3, 0, 0.0), 0);
  }
}

}  // namespace
