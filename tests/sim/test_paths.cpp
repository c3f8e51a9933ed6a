// Waypoint paths: arrival, turning, settling, queues and forward moves.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/sim/anim_fixture.h"
#include "vartok_engine/sim/paths.h"

namespace {

// Fixture that adds two helpers to AnimSimTest: one builds a figure with a chosen rig kind, the
// other steps its path until the motion ends.
class PathTest : public AnimSimTest {
 protected:
  // Makes slot o with sim_make_object, then sets its rig kind (1 by default).
  // RigZeroStopsOnTheFirstSettleStep passes 0 to get the settle behaviour with no walk cycle to
  // run out.
  void make_figure(int o, int rig = 1) {
    sim_make_object(o);
    g_objects.rig_kind[o] = rig;
  }
  // Steps until the object stops (or the step budget runs out); returns the steps taken.
  int run_until_idle(int o, float dt, int budget = 100000) {
    int n = 0;
    // Motion counts as over only when motion_speed is exactly 0. The budget stops a path that
    // never settles from hanging the test. The returned count lets a test check how long settling
    // took.
    while (g_objects.motion_speed[o] != 0 && n < budget) {
      path_step(o, dt);
      n++;
    }
    return n;
  }
};

// Each row is {input, expected}. In these cases, 360 and 720 wrap to 360, but 0 and -360 give 0;
// 180 and 540 give 180, and -180 and -900 give -180. The 1e9 row takes its expected value from
// fmod instead of a literal.
TEST(AngleWrap, WrapsLikeTheLoops) {
  const float in360[][2] = {{370, 10}, {-30, 330}, {360, 360}, {720, 360}, {0, 0}, {-360, 0}, {725, 5}, {1e9f, std::fmod(1e9f, 360.0f)}};
  for (auto& c : in360) EXPECT_FLOAT_EQ(angle_wrap_360(c[0]), c[1]) << c[0];
  const float in180[][2] = {{190, -170}, {-190, 170}, {180, 180}, {-180, -180}, {540, 180}, {-900, -180}, {10, 10}};
  for (auto& c : in180) EXPECT_FLOAT_EQ(angle_wrap_180(c[0]), c[1]) << c[0];
  // NaN has no wrapped value, so the test only requires that it comes back as NaN.
  EXPECT_TRUE(std::isnan(angle_wrap_180(NAN)));
}

TEST_F(PathTest, CloseTargetsAreReachedAtOnce) {
  // The first target is 0.5 away, exactly speed 1 times dt 0.5. The second is about 0.028 away,
  // below sqrt(0.001), which is about 0.032.
  const float targets[][2] = {{0.5f, 0}, {0.02f, 0.02f}};  // within the step; within sqrt(0.001)
  for (auto& t : targets) {
    // The world is reset for each target so the two cases share no object state.
    anim_reset_world();
    make_figure(1);
    path_move_to(1, 0, 0, t[0], 5, t[1], 1, 1, 100, -1);
    path_step(1, 0.5f);
    EXPECT_FLOAT_EQ(g_objects.pos_x[1], t[0]);
    EXPECT_FLOAT_EQ(g_objects.pos_z[1], t[1]);
    EXPECT_FLOAT_EQ(g_objects.pos_y[1], 0);  // 2D mode leaves y
  }
}

TEST_F(PathTest, WalksTurnsAndStopsInTheStandingClip) {
  make_figure(1);
  // The move is 2D toward (10, 0, 0) at speed 0.5, with clip rate 2.4, turn rate 100 and -1 as the
  // heading, as in every move here that has no final heading.
  path_move_to(1, 0, 0, 10, 0, 0, 0.5f, 2.4f, 100, -1);
  path_step(1, 0.01f);
  EXPECT_FLOAT_EQ(g_objects.rot_y[1], 1.0f);  // turning toward yaw 90 at 100 degrees per second
  EXPECT_EQ(g_objects.clip[1], 0);
  EXPECT_EQ(g_objects.playing[1], 0);
  // The clip time advances by dt times the clip rate: 0.01 × 2.4 = 0.024.
  EXPECT_NEAR(g_objects.clip_time[1], 0.01 * 2.4, 1e-6);
  run_until_idle(1, 0.01f);
  EXPECT_NEAR(g_objects.pos_x[1], 10, 1e-4);
  EXPECT_NEAR(g_objects.pos_z[1], 0, 0.05);
  EXPECT_EQ(g_objects.clip[1], 1);
  EXPECT_EQ(g_objects.playing[1], 1);
  EXPECT_LE(g_objects.clip_time[1], 0.001);
}

TEST_F(PathTest, TurningTakesTheShortWayAcrossZero) {
  make_figure(1);
  obj_set_rotation(1, 0, 350, 0);
  // The start yaw is 350 and the aim is about 5.7, so the short way is about +15.7 across zero.
  // One step of 1 degree therefore gives 351 and not 349.
  path_move_to(1, 0, 0, 1, 0, 10, 0.1f, 1, 100, -1);  // aim yaw about 5.7
  path_step(1, 0.01f);
  EXPECT_FLOAT_EQ(g_objects.rot_y[1], 351.0f);
}

TEST_F(PathTest, SettlingRunsTheWalkCycleOutToTheNearerEnd) {
  struct Case {
    double walk_time;
    bool backward;
  } cases[] = {{1.5, true}, {2.5, false}};
  for (const Case& c : cases) {
    anim_reset_world();
    make_figure(1);
    // The target equals the current position, so the first step goes straight to settling from the
    // clip time set on the next line.
    path_move_to(1, 0, 0, 0, 0, 0, 1, 1, 100, -1);  // already on the target
    g_objects.clip_time[1] = c.walk_time;
    path_step(1, 0.1f);
    if (c.backward)
      EXPECT_NEAR(g_objects.clip_time[1], c.walk_time - 0.1, 1e-6);
    else
      EXPECT_NEAR(g_objects.clip_time[1], c.walk_time + 0.1, 1e-6);
    const int steps = run_until_idle(1, 0.1f);
    // From 1.5 the cycle runs back at 0.1 per step and needs 15 steps to reach 0. One of those
    // steps was taken before run_until_idle, which leaves 14.
    EXPECT_EQ(steps, c.backward ? 14 : 15);
    EXPECT_EQ(g_objects.clip[1], 1);
    EXPECT_EQ(g_objects.clip_time[1], 0.0);
  }
}

// With rig 0 the 0.1 target is reached in the first step (speed 1 × dt 0.5). The same step stops
// the motion and leaves clip 1 at time 0.
TEST_F(PathTest, RigZeroStopsOnTheFirstSettleStep) {
  make_figure(1, 0);
  path_move_to(1, 0, 0, 0.1f, 0, 0, 1, 1, 100, -1);
  path_step(1, 0.5f);
  EXPECT_EQ(g_objects.motion_speed[1], 0);
  EXPECT_EQ(g_objects.clip_time[1], 0);
  EXPECT_EQ(g_objects.clip[1], 1);
}

// After arrival the yaw turns toward the heading by at most turn_rate × dt. At 100 × 0.01 = 1
// degree, 0 moves to 1. When the remaining turn is within that reach, the yaw snaps: 359 to 1 is 2
// degrees with a reach of 5, and 8 to 10 is 2 degrees with a reach of 5. Only a snap lets settling
// begin.
TEST_F(PathTest, FinalHeading) {
  struct Case {
    const char* what;
    float yaw, heading, turn_rate, dt, expected_yaw;
    bool settled;
  } cases[] = {
      {"one degree per step", 0, 10, 100, 0.01f, 1, false},
      {"359 to 1 snaps across zero", 359, 1, 500, 0.01f, 1, true},
      {"wraps once the short way", 350, 10, 100, 0.01f, 351, false},
      {"within reach snaps", 8, 10, 100, 0.05f, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    anim_reset_world();
    make_figure(1);
    obj_set_rotation(1, 0, c.yaw, 0);
    path_move_to(1, 0, 0, 0, 0, 0, 1, 1, c.turn_rate, c.heading);
    // The clip time starts at 0.5 so the direction it moves shows which branch ran.
    g_objects.clip_time[1] = 0.5;
    path_step(1, c.dt);
    EXPECT_FLOAT_EQ(g_objects.rot_y[1], c.expected_yaw);
    // Settling walks the clip back; turning drives it forward.
    EXPECT_EQ(g_objects.clip_time[1] < 0.5, c.settled);
  }
}

// Headings of 450 and NaN both leave motion_heading at 0. A move with speed 0 places the object at
// the target at once, y included. It takes the heading as yaw and keeps the x and z rotation.
TEST_F(PathTest, HeadingsAreNormalisedAndPlacementTurns) {
  make_figure(1);
  path_move_to(1, 0, 0, 1, 2, 3, 1, 1, 100, 450);
  EXPECT_EQ(g_objects.motion_heading[1], 0);
  path_move_to(1, 0, 0, 1, 2, 3, 1, 1, 100, NAN);
  EXPECT_EQ(g_objects.motion_heading[1], 0);
  obj_set_rotation(1, 5, 0, 7);
  path_move_to(1, 0, 0, 4, 5, 6, 0, 1, 100, 33);
  EXPECT_EQ(g_objects.motion_speed[1], 0);
  EXPECT_FLOAT_EQ(g_objects.pos_y[1], 5);
  EXPECT_FLOAT_EQ(g_objects.rot_x[1], 5);
  EXPECT_FLOAT_EQ(g_objects.rot_y[1], 33);
  EXPECT_FLOAT_EQ(g_objects.rot_z[1], 7);
}

TEST_F(PathTest, QueuesTakeWaypointsInOrder) {
  make_figure(1);
  // The third argument asks for queueing. With the object idle, the call starts the move and
  // queues nothing.
  path_move_to(1, 0, 1, 5, 0, 0, 1, 1, 100, -1);  // idle: starts a move instead
  EXPECT_EQ(g_objects.waypoint_count[1], 0);
  EXPECT_FLOAT_EQ(g_objects.motion_target_x[1], 5);
  path_move_to(1, 1, 1, 5, 3, 5, 2, 1.5f, 90, 45);
  path_move_to(1, 0, 1, 0, 0, 5, 0, 1, 100, -1);
  ASSERT_EQ(g_objects.waypoint_count[1], 2);
  // The test pins the value stored in flag3d for the queued waypoint that was made in 3D mode.
  EXPECT_FLOAT_EQ(g_objects.waypoints[1][0].flag3d, 1.0001f);
  // Arrival is faked by moving the object onto the target. The next step pops the first waypoint
  // and copies its mode, speed and target.
  obj_set_position(1, 5, 0, 0);  // arrived at the first target
  path_step(1, 0.1f);
  EXPECT_EQ(g_objects.waypoint_count[1], 1);
  EXPECT_EQ(g_objects.motion_3d[1], 1);
  EXPECT_FLOAT_EQ(g_objects.motion_speed[1], 2);
  EXPECT_FLOAT_EQ(g_objects.motion_target_z[1], 5);
  obj_set_position(1, 5, 3, 5);
  path_step(1, 0.1f);
  EXPECT_EQ(g_objects.waypoint_count[1], 0);
  // Once the last waypoint is taken, the waypoint array is released.
  EXPECT_EQ(g_objects.waypoints[1], nullptr);
  EXPECT_EQ(g_objects.motion_speed[1], 0);  // a waypoint of speed 0 leaves it idle
  EXPECT_EQ(g_objects.clip[1], 0);
}

TEST_F(PathTest, ThreeDimensionalMovesDriveY) {
  make_figure(1);
  // A 3D move toward y = 10 at speed 1 with dt 0.5 rises 0.5. The 0.001 z target keeps the path
  // almost vertical.
  path_move_to(1, 1, 0, 0, 10, 0.001f, 1, 1, 100, -1);
  path_step(1, 0.5f);
  EXPECT_FLOAT_EQ(g_objects.pos_y[1], 0.5f);
  path_move_to(1, 1, 0, 0, -0.2f, 0.001f, 1, 1, 100, -1);
  obj_set_position(1, 0, 0, 5);
  path_step(1, 0.5f);
  // The object sits 5 units away in z, yet the test expects y to land on -0.2 in a single step.
  EXPECT_FLOAT_EQ(g_objects.pos_y[1], -0.2f);
}

TEST_F(PathTest, StopHereSnapAndClear) {
  make_figure(1);
  path_move_to(1, 0, 0, 10, 0, 0, 1, 1, 100, 90);
  path_move_to(1, 0, 1, 20, 0, 0, 1, 1, 100, -1);
  obj_set_position(1, 3, 0, 0);
  // Stopping retargets the current position and empties the queue, but leaves motion_speed at 1,
  // so the figure still settles.
  path_stop_here(1);
  EXPECT_FLOAT_EQ(g_objects.motion_target_x[1], 3);
  EXPECT_EQ(g_objects.waypoint_count[1], 0);
  EXPECT_EQ(g_objects.motion_speed[1], 1);
  path_move_to(1, 0, 0, 10, 1, 2, 1, 1, 100, 90);
  // Snapping puts the object on the target, sets its yaw to the heading and ends the motion.
  path_snap_to_target(1);
  EXPECT_FLOAT_EQ(g_objects.pos_x[1], 10);
  EXPECT_FLOAT_EQ(g_objects.pos_y[1], 1);
  EXPECT_FLOAT_EQ(g_objects.rot_y[1], 90);
  EXPECT_EQ(g_objects.motion_speed[1], 0);
  // The checked calls on slot 0 must not move anything.
  path_clear_checked(0);
  path_move_to_checked(0, 0, 0, 1, 1, 1, 0, 1, 1, -1);
  EXPECT_EQ(g_objects.pos_x[0], 0);
}

TEST_F(PathTest, MoveForwardFollowsYawAndPitch) {
  make_figure(1);
  // Pitch 90 sends a forward move along +y. Yaw 90, a few lines on, sends it along +x.
  obj_set_rotation(1, 90, 0, 0);
  path_move_forward(1, 2);
  EXPECT_NEAR(g_objects.pos_y[1], 2, 1e-6);
  EXPECT_NEAR(g_objects.pos_z[1], 0, 1e-6);
  obj_set_rotation(1, 0, 90, 0);
  path_move_forward(1, 1);
  EXPECT_NEAR(g_objects.pos_x[1], 1, 1e-6);
  path_move_forward(0, 5);
  // Capacity may still be 0 here, so pos_z[0] is read only when the table exists.
  EXPECT_EQ(g_objects.capacity > 0 ? g_objects.pos_z[0] : 0, 0);
  const int beyond = g_objects.capacity + 3;
  // A slot beyond capacity grows the table first, which the ASSERT_LT that follows confirms.
  path_move_forward(beyond, 4);
  ASSERT_LT(beyond, g_objects.capacity);
  EXPECT_FLOAT_EQ(g_objects.pos_z[beyond], 4);
}

}  // namespace
