// The smoothed camera, free look and orbit.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/sim/sim_fixture.h"
#include "vartok_engine/sim/camera.h"

namespace {

using CameraTest = SimTest;

TEST_F(CameraTest, FirstUpdateJumpsToTheZeroTargets) {
  camera_update();
  EXPECT_EQ(g_camera.x, 0);
  EXPECT_EQ(g_camera.angle_x, 0);
  EXPECT_EQ(g_camera.angle_y, 0);
  EXPECT_EQ(g_camera.speed, 0.01);
  EXPECT_EQ(g_camera.damping, 0);
}

TEST_F(CameraTest, DampedSpringStep) {
  camera_set_target(10, 0, 0, 10, 0, 5, 2, 0.5f);
  camera_update();
  EXPECT_NEAR(g_camera.vel_x, (10 * 2.0 / 60) * 0.5, 1e-12);
  EXPECT_NEAR(g_camera.x, 0.16666667f, 1e-6);
  EXPECT_NEAR(g_camera.look_z, 5 * 2.0 / 60 * 0.5, 1e-12);
}

TEST_F(CameraTest, OvershootClampsOnTheTarget) {
  struct Case {
    float from, target;
  } cases[] = {{9.9f, 10}, {10.1f, 10}};
  for (const Case& c : cases) {
    sim_reset_world();
    camera_allow_overshoot(0);
    g_camera.x = c.from;
    g_camera.speed = 60;  // k = 1
    g_camera.damping = 1;
    g_camera.target_x = c.target;
    g_camera.vel_x = (c.target > c.from ? 0.5 : -0.5) - (c.target - c.from);  // new velocity +-0.5
    camera_update();
    EXPECT_EQ(g_camera.x, c.target);
    EXPECT_EQ(g_camera.vel_x, 0);
  }
}

TEST_F(CameraTest, DampingIsClampedAndFpsGuarded) {
  camera_set_target(0, 0, 0, 0, 0, 1, 1, 1.5f);
  EXPECT_EQ(g_camera.damping, 1);
  camera_set_target(0, 0, 0, 0, 0, 1, 1, -0.2f);
  EXPECT_EQ(g_camera.damping, 0);
  frame_timing.fps = 0;
  camera_set_target(5, 0, 0, 0, 0, 1, 1, 1);
  camera_update();
  EXPECT_TRUE(std::isfinite(g_camera.x));
  EXPECT_EQ(camera_measured_fps(), 1.0);
  frame_timing.fps = NAN;
  EXPECT_EQ(camera_measured_fps(), 60.0);
}

TEST_F(CameraTest, JumpKeepingMotion) {
  camera_set_target(10, 0, 0, 10, 0, 10, 2, 0.9f);
  camera_update();
  const double vx = g_camera.vel_x, look_z = g_camera.look_z;
  camera_jump_keep_motion(0, 5, 0, 0, 5, 1);
  EXPECT_EQ(g_camera.y, 5);
  EXPECT_EQ(g_camera.vel_x, vx);
  EXPECT_EQ(g_camera.look_z, look_z);
  EXPECT_EQ(g_camera.speed, 2);
  EXPECT_NEAR(g_camera.damping, 0.9, 1e-7);
  EXPECT_EQ(g_camera.target_x, 10);
  camera_jump_to(1, 2, 3, 1, 2, 10);
  EXPECT_EQ(g_camera.z, 3);
  EXPECT_EQ(g_camera.speed, 0.01);
  camera_stop();
  EXPECT_EQ(g_camera.vel_x, 0);
}

TEST_F(CameraTest, ModeSetters) {
  camera_set_orbit(0, 4, 5, 1, 2, 0.5f, 3, 0.7f, 0.2f);
  EXPECT_EQ(g_camera.mode, 0);
  EXPECT_EQ(g_camera.orbit_object, 4);
  EXPECT_EQ(g_camera.orbit_look_ahead, 2);
  camera_set_orbit(1, 4, 5, 1, 2, 0.5f, 3, 0.7f, 0.2f);
  EXPECT_EQ(g_camera.mode, 2);
  camera_set_smooth(1);
  EXPECT_EQ(g_camera.mode, 3);
  camera_set_mode(1, 6);
  EXPECT_EQ(g_camera.mode_value, 6);
}

// --- Free look ---

TEST_F(CameraTest, FreeLookTurnsWithTheMouseAndWrapsAngles) {
  camera_set_mode(1, 0);
  g_mouse.screen_dx = 30;
  control_camera_step();
  EXPECT_FLOAT_EQ(g_camera.angle_y, 10);
  g_mouse.screen_dx = 0;
  const float pitches[][2] = {{200, 270}, {120, 90}, {300, 300}, {180, 90}, {90, 90}, {270, 270}};
  for (auto& p : pitches) {
    g_camera.angle_x = p[0];
    control_camera_step();
    EXPECT_EQ(g_camera.angle_x, p[1]) << p[0];
  }
  const float yaws[][2] = {{370, 10}, {-30, 330}};
  for (auto& y : yaws) {
    g_camera.angle_y = y[0];
    control_camera_step();
    EXPECT_FLOAT_EQ(g_camera.angle_y, y[1]) << y[0];
  }
  g_scene_changed = 1;
  g_mouse.screen_dx = 30;
  control_camera_step();
  EXPECT_FLOAT_EQ(g_camera.angle_y, 330);
}

TEST_F(CameraTest, FreeLookMovesWithKeysAndJoystick) {
  camera_set_mode(1, 6);
  g_input.held['w'] = 1;
  control_camera_step();
  EXPECT_NEAR(g_camera.z, 0.1, 1e-6);
  g_input.held['w'] = 0;
  g_input.held['a'] = g_input.held['d'] = 1;
  control_camera_step();
  EXPECT_NEAR(g_camera.x, 0, 1e-7);
  g_input.held['a'] = 0;
  g_camera.angle_y = 90;
  g_camera.z = 0;
  control_camera_step();  // 'd' facing +x: to the right is -z
  EXPECT_NEAR(g_camera.z, -0.1, 1e-3);
  EXPECT_NEAR(g_camera.x, 0, 1e-3);
  g_input.held['d'] = 0;
  g_camera.angle_y = 0;
  g_camera.z = 0;
  g_joystick.axes[5] = 7000;  // back
  control_camera_step();
  EXPECT_NEAR(g_camera.z, -0.1, 1e-6);
}

// --- Orbit ---

class OrbitTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    sim_make_object(1, 2, 0, 0, 0);  // the target
    g_objects.part_count[1] = 1;
    obj_ensure_capacity(20, 0);      // the probe takes slot 20 or 21
    camera_set_orbit(1, 1, 4, 1, 2, 0.5f, -1, 0.5f, 0.2f);
  }
};

TEST_F(OrbitTest, BacksOffTheFullDistanceWhenFree) {
  obj_set_rotation(1, 0, 0, 0);
  control_camera_step();
  EXPECT_NEAR(g_camera.target_z, -4, 1e-5);
  EXPECT_NEAR(g_camera.target_y, 1, 1e-5);
  // The probe stood free after its first step: full look-ahead.
  EXPECT_NEAR(g_camera.look_target_z, 2, 1e-5);
  EXPECT_NEAR(g_camera.look_target_y, 0.5, 1e-5);
  EXPECT_NEAR(g_camera.z, -4, 1e-5);  // speed -1 jumps
  // Nothing of the probe is left behind.
  const int last = g_objects.capacity - 1;
  EXPECT_EQ(g_objects.has_geometry[last], 0);
  EXPECT_EQ(g_objects.tri_count[last][0], 0);
}

TEST_F(OrbitTest, LookAheadShrinksWhileTheProbeTouchesTheTarget) {
  struct Case {
    float target_depth;  // the target's half depth behind it
    float fraction;      // expected look-ahead as a fraction
  } cases[] = {{1.9f, 0.6f}, {10.0f, 0.2f}};
  for (const Case& c : cases) {
    g_objects.live_bounds[1][0].hi[1] = 2;  // tall enough to reach the raised probe
    g_objects.live_bounds[1][0].lo[2] = -c.target_depth;
    obj_bounds_update_ints(&g_objects.live_bounds[1][0]);
    control_camera_step();
    EXPECT_NEAR(g_camera.look_target_z, 2 * c.fraction, 1e-4) << c.target_depth;
  }
}

TEST_F(OrbitTest, AWallBehindStopsTheProbeButNeverUndoesTheFirstStep) {
  sim_make_object(2, 2, 0, 1, -0.8f);  // a wall met by the probe's first step
  control_camera_step();
  EXPECT_NEAR(g_camera.target_z, -0.2, 1e-5);  // stays one step back
  EXPECT_GT(g_sim_stubs.phys_steps, 0);
}

TEST_F(OrbitTest, ProbeSizeAndSlotChoice) {
  g_camera.orbit_probe_size = 0;
  // The last slot holds a live object: the probe must go elsewhere.
  const int last = g_objects.capacity - 1;
  sim_make_object(last, 2, 50, 50, 50);
  control_camera_step();
  EXPECT_EQ(g_camera.orbit_probe_size, 0.1);
  EXPECT_FLOAT_EQ(g_sim_stubs.last_box_size, 0.1f);
  EXPECT_EQ(g_objects.has_geometry[last], 1);
  EXPECT_EQ(g_objects.tri_count[last][0], 2);
  EXPECT_FLOAT_EQ(g_objects.pos_x[last], 50);
}

TEST_F(OrbitTest, SmoothedModeOnlyUpdates) {
  camera_set_smooth(1);
  camera_set_target(3, 0, 0, 0, 0, 1, -1, 0);
  control_camera_step();
  EXPECT_EQ(g_camera.x, 3);
  EXPECT_EQ(g_sim_stubs.boxes_built, 0);
}

}  // namespace
