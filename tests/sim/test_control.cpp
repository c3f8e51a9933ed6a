// Player control with injected keys and joystick axes, companions and rings.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/sim/anim_fixture.h"
#include "vartok_engine/scene/vec_math.h"
#include "vartok_engine/sim/anim_keyframes.h"
#include "vartok_engine/sim/paths.h"

namespace {

class ControlTest : public AnimSimTest {
 protected:
  // Object 1 is the player at 60 frames per second with a 1/60 step, so the tests read speeds as
  // per-frame amounts: a walk of 2 per second moves 2/60.
  void SetUp() override {
    AnimSimTest::SetUp();
    sim_make_object(1);
    g_objects.rig_kind[1] = 1;
    control_set_player(1);
    frame_timing.capped_step = 1.0f / 60;
    frame_timing.fps = 60;
  }
  // Rate at which clip_time advances per second: the current clip's speed times the object's speed
  // factor.
  float g() { return anim_clip_speed(1, g_objects.clip[1]) * g_objects.speed_factor[1]; }
};

// Holding w changes nothing in mode 0 while clip 1 plays, nor with no player set; z and clip_time
// must both stay put.
TEST_F(ControlTest, NothingWithoutPlayerOrInModeZeroOutsideTheWalk) {
  g_objects.clip[1] = 1;
  g_objects.clip_time[1] = 1.5;
  g_input.held['w'] = 1;
  control_set_mode(0);
  control_player_step();
  control_set_mode(1);
  control_set_player(0);
  control_player_step();
  EXPECT_EQ(g_objects.pos_z[1], 0);
  EXPECT_EQ(g_objects.clip_time[1], 1.5);
}

TEST_F(ControlTest, TurnAndWalkForward) {
  control_set_mode(1);
  obj_set_position(1, 0, 3, 0);
  obj_set_rotation(1, 30, 0, 0);  // pitched: walking still stays level
  g_input.held['w'] = 1;
  // Sampled before the step, because g() reads the current clip and the step leaves clip 0.
  const float gg = g();
  control_player_step();
  EXPECT_NEAR(g_objects.pos_z[1], 2.0 / 60 * std::cos(30 * MATH_DEG_TO_RAD), 1e-6);
  EXPECT_EQ(g_objects.pos_y[1], 3);
  EXPECT_NEAR(g_objects.clip_time[1], 1.0 / 60 * gg, 1e-7);
  EXPECT_EQ(g_objects.clip[1], 0);
}

TEST_F(ControlTest, BackWithoutReverseOnlySettles) {
  control_set_mode(1);
  g_objects.clip_time[1] = 1.0;
  g_input.held['s'] = 1;
  control_player_step();
  // Without reverse, s only eases the walk back: z moves back 0.3 of a full step scaled by g(),
  // and clip_time runs backward at 1.5 times the frame.
  EXPECT_NEAR(g_objects.pos_z[1], -0.3 * 2 / 60.0 * g(), 1e-6);  // the settling step back
  EXPECT_NEAR(g_objects.clip_time[1], 1.0 - 1.5 / 60 * g(), 1e-6);
  control_set_reverse(1);
  const float z = g_objects.pos_z[1];
  control_player_step();
  EXPECT_LT(g_objects.pos_z[1], z - 2.0f / 60 * 0.99f);
}

TEST_F(ControlTest, LeftAndRightTogetherCancelTurningAndStrafeSteps) {
  control_set_mode(1);
  // Opposite turn keys cancel, so yaw stays 0; afterwards a alone with strafe on steps left by
  // 2/60 instead of turning.
  g_input.held['a'] = g_input.held['d'] = 1;
  control_player_step();
  EXPECT_NEAR(g_objects.rot_y[1], 0, 1e-5);
  g_input.held['d'] = 0;
  control_set_strafe(1);
  control_player_step();
  EXPECT_NEAR(g_objects.pos_x[1], -2.0 / 60, 1e-6);
  EXPECT_NEAR(g_objects.rot_y[1], 0, 1e-5);
}

TEST_F(ControlTest, JoystickAxes) {
  control_set_mode(1);
  g_joystick.axes[3] = -7000;  // digital forward
  control_player_step();
  EXPECT_NEAR(g_objects.pos_z[1], 2.0 / 60, 1e-6);
  g_joystick.axes[3] = 0;
  g_joystick.axes[5] = -7000;  // analog forward: s = 7000 * 2 / 65534
  control_player_step();
  // Worked: 7000 * 2 / 65534 ≈ 0.2136, so this frame adds about 0.0071; for -32000 the same ratio
  // is about 0.977, which is why it is then taken as full.
  EXPECT_NEAR(g_objects.pos_z[1] - 2.0 / 60, 7000 * 2 / 65534.0 * 2 / 60, 1e-6);
  g_joystick.axes[5] = -32000;  // above 0.85 counts as 1
  const float z = g_objects.pos_z[1];
  control_player_step();
  EXPECT_NEAR(g_objects.pos_z[1] - z, 2.0 / 60, 1e-6);
}

// In mode 2, d turns the player 2 degrees per frame toward yaw 90 without moving at first.
TEST_F(ControlTest, CameraRelativeTurnsBeforeWalking) {
  control_set_mode(2);
  g_input.held['d'] = 1;
  control_player_step();
  EXPECT_NEAR(g_objects.rot_y[1], 2, 1e-5);
  EXPECT_NEAR(g_objects.pos_x[1], 0, 1e-6);
  int frames = 1;
  while (g_objects.pos_x[1] == 0 && frames < 100) {
    control_player_step();
    frames++;
  }
  // Walking starts in the frame that begins within 48 degrees of yaw 90
  // (at 44), which also turns it on to 46.
  EXPECT_NEAR(g_objects.rot_y[1], 46, 1e-3);
  // Frames 1 to 22 turn from 0 to 44 without moving; frame 22 starts at 42, 48 short of 90, which
  // is not within the limit, so frame 23 is the first to walk.
  EXPECT_EQ(frames, 23);
}

TEST_F(ControlTest, OtherModesReadNoInput) {
  control_set_mode(7);
  g_input.held['w'] = 1;
  control_player_step();
  EXPECT_EQ(g_objects.pos_z[1], 0);
}

// With no keys a walk paused at clip_time 2.5 keeps stepping forward until it switches to clip 1,
// played from time 0; the 1000-frame cap only stops a runaway loop.
TEST_F(ControlTest, StoppingHalfWayStepsOnToTheEndOfTheCycle) {
  control_set_mode(1);
  g_objects.clip_time[1] = 2.5;
  int frames = 0;
  while (g_objects.clip[1] == 0 && frames < 1000) {
    control_player_step();
    frames++;
  }
  EXPECT_GT(g_objects.pos_z[1], 0);
  EXPECT_EQ(g_objects.clip[1], 1);
  EXPECT_EQ(g_objects.playing[1], 1);
  EXPECT_EQ(g_objects.clip_time[1], 0);
}

// Mode 0 also settles the walk: clip_time runs back by 1.5/60 * g(), and the next step ends it on
// clip 1 at time 0.
TEST_F(ControlTest, ModeZeroSettlesTheWalk) {
  control_set_mode(0);
  g_objects.clip_time[1] = 0.05;
  control_player_step();
  EXPECT_NEAR(g_objects.clip_time[1], 0.05 - 1.5 / 60 * g(), 1e-6);
  EXPECT_EQ(g_objects.clip[1], 0);
  control_player_step();
  EXPECT_EQ(g_objects.clip[1], 1);
  EXPECT_EQ(g_objects.clip_time[1], 0);
}

// Gaps of 3 and 5 leave the follower where it is and send a speed; a gap of 9 places it at z -2
// and sends none.
TEST_F(ControlTest, FollowChain) {
  struct Case {
    float gap;
    float speed;     // 0 = not sent
    float placed_z;  // where the follower ends (before walking)
  } cases[] = {{3, 1.444f * 2 / 1.45f, -3}, {5, 1.6f * 2 / 1.45f, -5}, {9, 0, -2}};
  for (const Case& c : cases) {
    sim_make_object(2);
    path_clear(2);
    obj_set_position(2, 0, 0, -c.gap);
    control_follow_chain(1, 2, -1, 5, 2);
    EXPECT_FLOAT_EQ(g_objects.pos_z[2], c.placed_z) << c.gap;
    EXPECT_FLOAT_EQ(g_objects.motion_speed[2], c.speed) << c.gap;
  }
  // A walking follower 1.5 away is stopped where it stands.
  obj_set_position(2, 0, 0, -1.5f);
  path_move_to(2, 0, 0, 0, 0, 10, 1, 1, 100, -1);
  path_move_to(2, 0, 1, 0, 0, 20, 1, 1, 100, -1);
  // With -1 in place of 5, the walker's target becomes its own z and its queued waypoints are
  // dropped.
  control_follow_chain(1, 2, -1, -1, 2);
  EXPECT_FLOAT_EQ(g_objects.motion_target_z[2], -1.5f);
  EXPECT_EQ(g_objects.waypoint_count[2], 0);
}

TEST_F(ControlTest, AttachWheels) {
  sim_make_object(2);
  sim_make_object(3);
  obj_set_rotation(1, 0, 90, 0);
  control_attach_wheels(1, 2, 99, 3, 2.6f);  // wheel b invalid: a straight behind
  EXPECT_NEAR(g_objects.pos_x[2], -2, 1e-5);
  EXPECT_NEAR(g_objects.pos_z[2], 0, 1e-5);
  EXPECT_NEAR(g_objects.pos_x[3], -2, 1e-5);
  sim_make_object(4);
  control_attach_wheels(1, 2, 4, 0, 1);
  // With both wheels valid and distance 1, a and b sit on the unit circle at yaw 90 ± 130, and b
  // takes the leader's yaw 90.
  const double a = (90 + 130) * MATH_DEG_TO_RAD, b = (90 - 130) * MATH_DEG_TO_RAD;
  EXPECT_NEAR(g_objects.pos_x[2], std::sin(a), 1e-5);
  EXPECT_NEAR(g_objects.pos_z[2], std::cos(a), 1e-5);
  EXPECT_NEAR(g_objects.pos_x[4], std::sin(b), 1e-5);
  EXPECT_NEAR(g_objects.pos_z[4], std::cos(b), 1e-5);
  EXPECT_FLOAT_EQ(g_objects.rot_y[4], 90);
}

// --- Rings ---

class RingTest : public AnimSimTest {
 protected:
  void SetUp() override {
    AnimSimTest::SetUp();
    frame_timing.fps = 60;
    for (int o = 10; o < 14; o++) sim_make_object(o, 2, 0, -100, 0);
  }
};

TEST_F(RingTest, AnglesAdvanceAndObjectsSpread) {
  float theta = 0, phi = 0;
  // Speed 90 at 60 fps advances theta by 1.5; object k sits at theta + 90 (k + 1) on radius 5,
  // since four objects split 360 into 90.
  control_ring_step_a(10, 14, &theta, &phi, 90, 0, 5, 1, 0, 0, 0);
  EXPECT_FLOAT_EQ(theta, 1.5f);
  const float angles[] = {91.5f, 181.5f, 271.5f, 361.5f};
  for (int k = 0; k < 4; k++) {
    const double a = angles[k] * MATH_DEG_TO_RAD;
    EXPECT_NEAR(g_objects.pos_x[10 + k], 5 * std::sin(a), 1e-4) << k;
    EXPECT_NEAR(g_objects.pos_z[10 + k], 5 * std::cos(a), 1e-4) << k;
    EXPECT_NEAR(g_objects.pos_y[10 + k], 2, 1e-6);  // bob h (1 + cos 0)
  }
  phi = 180;
  control_ring_step_a(10, 14, &theta, &phi, 0, 0, 5, 1, 0, 0, 0);
  EXPECT_NEAR(g_objects.pos_y[10], 0, 1e-6);
}

TEST_F(RingTest, IntegerStepVariantsAndEmptyRings) {
  for (int o = 10; o < 17; o++) sim_make_object(o, 2, 0, -100, 0);
  float theta = 0, phi = 0;
  // Integer steps: 360 / 7 truncates to 51, so object 10 is at 51 and object 16 at 7 * 51 = 357
  // degrees.
  control_ring_step_b(10, 17, &theta, &phi, 0, 0, 1, 0, 0, 0, 0);  // n = 7: steps of 51
  EXPECT_NEAR(g_objects.pos_x[10], std::sin(51 * MATH_DEG_TO_RAD), 1e-5);
  EXPECT_NEAR(g_objects.pos_y[16], std::cos(357 * MATH_DEG_TO_RAD), 1e-5);
  control_ring_step_c(10, 14, &theta, &phi, 0, 0, 1, 0.5f, 0, 0, 0);
  EXPECT_NEAR(g_objects.pos_x[10], 1, 1e-6);
  EXPECT_NEAR(g_objects.pos_z[10], std::sin(90 * MATH_DEG_TO_RAD), 1e-5);
  const float x = g_objects.pos_x[10];
  // The reversed range 14..10 holds no object: theta and phi still advance by 60/60 and 120/60,
  // but object 10 keeps its x.
  control_ring_step_a(14, 10, &theta, &phi, 60, 120, 1, 1, 0, 0, 0);
  EXPECT_FLOAT_EQ(theta, 1);
  EXPECT_FLOAT_EQ(phi, 2);
  EXPECT_EQ(g_objects.pos_x[10], x);
}

TEST_F(RingTest, APlayerOnAPlatformIsCarried) {
  float theta = 0, phi = 0;
  control_ring_step_a(10, 14, &theta, &phi, 0, 0, 5, 0, 0, 0, 0);  // place the ring
  // The player stands on platform 10 (touching after the 0.1 drop).
  sim_make_object(1, 2, g_objects.pos_x[10], 1.05f, g_objects.pos_z[10]);
  sim_make_object(2, 2, 50, 50, 50);  // a second player candidate that touches nothing
  control_set_player(1);
  const float x0 = g_objects.pos_x[10], z0 = g_objects.pos_z[10];
  // Speed 600 at 60 fps turns the ring 10 degrees; the player on platform 10 moves by the same x
  // and z while keeping y 1.05.
  control_ring_step_a(10, 14, &theta, &phi, 600, 0, 5, 0, 0, 0, 0);
  EXPECT_NEAR(g_objects.pos_x[1] - (x0), g_objects.pos_x[10] - x0, 1e-4);
  EXPECT_NEAR(g_objects.pos_z[1] - (z0), g_objects.pos_z[10] - z0, 1e-4);
  EXPECT_FLOAT_EQ(g_objects.pos_y[1], 1.05f);
  control_set_player(2);
  control_ring_step_a(10, 14, &theta, &phi, 600, 0, 5, 0, 0, 0, 0);
  EXPECT_FLOAT_EQ(g_objects.pos_x[2], 50);
  EXPECT_FLOAT_EQ(g_objects.pos_y[2], 50);
}

}  // namespace
