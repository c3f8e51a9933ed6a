// The smoothed camera, free look and orbit.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/sim/anim_fixture.h"
#include "vartok_engine/sim/camera.h"

namespace {

using CameraTest = AnimSimTest;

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
    anim_reset_world();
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

// The probe meets whatever shares a grid cell with the box it swept in its
// step (the physics step tests every such pair), so these cases place the
// target and walls by cells: the grid has 20 cells of size 1 per side over
// -10..10. The target stands at z = 0.7 so that no probe box edge (0.2 from
// its centre, steps of 0.2) falls on a cell boundary.
constexpr float kTargetZ = 0.7f;

class OrbitTest : public AnimSimTest {
 protected:
  void SetUp() override {
    AnimSimTest::SetUp();
    add_block(1, 0, 0, kTargetZ);    // the target
    obj_ensure_capacity(20, 0);      // the probe takes the last slot
    // Raised by 2 the probe sweeps cells above the target's: it meets
    // nothing unless a test adds something.
    camera_set_orbit(1, 1, 4, 2, 2, 0.5f, -1, 0.5f, 0.2f);
  }

  // A colliding unit box around (x, y, z), reaching `back` behind its centre
  // along z, with all three boxes set so that the grid sees it where it stands.
  static void add_block(int slot, float x, float y, float z, float back = 0.5f) {
    const float b[6] = {x - 0.5f, y - 0.5f, z - back, x + 0.5f, y + 0.5f, z + 0.5f};
    add_box_object(slot, b, 1, 0);
    g_objects.pos_x[slot] = x;
    g_objects.pos_y[slot] = y;
    g_objects.pos_z[slot] = z;
  }

  // Builds the grid (169 parts give 20 cells per side) and enters the blocks.
  static void enter_blocks() { build_grid(169, -10, -10, -10, 10, 10, 10); }
};

TEST_F(OrbitTest, BacksOffTheFullDistanceWhenFree) {
  enter_blocks();
  control_camera_step();
  EXPECT_NEAR(g_camera.target_z, kTargetZ - 4, 1e-5);
  EXPECT_NEAR(g_camera.target_y, 2, 1e-5);
  // The probe stood free after its first step: full look-ahead.
  EXPECT_NEAR(g_camera.look_target_z, kTargetZ + 2, 1e-5);
  EXPECT_NEAR(g_camera.look_target_y, 0.5, 1e-5);
  EXPECT_NEAR(g_camera.z, kTargetZ - 4, 1e-5);  // speed -1 jumps
  // Nothing of the probe is left behind.
  const int last = g_objects.capacity - 1;
  EXPECT_EQ(g_objects.has_geometry[last], 0);
  EXPECT_EQ(g_objects.tri_count[last][0], 0);
  EXPECT_EQ(g_objects.physics[last], 0);
}

TEST_F(OrbitTest, WithoutAGridNothingIsMet) {
  // Before the first frame builds the grid the step meets nothing, not even
  // a wall right behind the target.
  add_block(2, 0, 2, kTargetZ - 0.8f);
  control_camera_step();
  EXPECT_NEAR(g_camera.target_z, kTargetZ - 4, 1e-5);
  EXPECT_NEAR(g_camera.look_target_z, kTargetZ + 2, 1e-5);
}

TEST_F(OrbitTest, LookAheadShrinksWhileTheProbeMeetsTheTarget) {
  g_camera.orbit_height = 1;  // the probe sweeps cells the target also fills
  struct Case {
    float target_back;  // how far the target reaches behind its centre
    float fraction;     // expected look-ahead as a fraction
  } cases[] = {
      {1.2f, 0.6f},   // its last cell is left at step 10
      {8.7f, 0.2f},   // met at every step
  };
  for (const Case& c : cases) {
    add_block(1, 0, 0, kTargetZ, c.target_back);
    enter_blocks();
    control_camera_step();
    EXPECT_NEAR(g_camera.look_target_z, kTargetZ + 2 * c.fraction, 1e-4) << c.target_back;
    EXPECT_NEAR(g_camera.target_z, kTargetZ - 4, 1e-5) << c.target_back;  // the target never stops it
  }
}

TEST_F(OrbitTest, AWallBehindStopsTheProbe) {
  struct Case {
    const char* what;
    float wall_z;      // centre of a unit wall at the probe's height
    float target_z;    // where the probe ends
    float look_ahead;  // expected look-ahead as a fraction
  } cases[] = {
      // Met by the first step, which is never undone; the probe is pushed
      // out of the wall onto its face (0.4 + the probe size 0.2). It never
      // stood free: k stays 20.
      {"overlapped at once", kTargetZ - 0.8f, 0.6f, 0.2f},
      // First met at step 7 (its cells), which is undone: seven steps back.
      // Free from the first step on.
      {"met later", kTargetZ - 2.7f, kTargetZ - 1.4f, 1.0f},
  };
  for (const Case& c : cases) {
    add_block(2, 0, 2, c.wall_z);
    enter_blocks();
    control_camera_step();
    EXPECT_NEAR(g_camera.target_z, c.target_z, 1e-5) << c.what;
    EXPECT_NEAR(g_camera.target_y, 2, 1e-5) << c.what;
    EXPECT_NEAR(g_camera.look_target_z, kTargetZ + 2 * c.look_ahead, 1e-5) << c.what;
  }
}

TEST_F(OrbitTest, ProbeSizeAndSlotChoice) {
  g_camera.orbit_probe_size = 0;
  // The last slot holds a live object: the probe must go elsewhere.
  const int last = g_objects.capacity - 1;
  sim_make_object(last, 2, 50, 50, 50);
  // A wall whose face the first step crosses by 0.05 with a probe of size
  // 0.1: the push out of it shows the size the probe's boxes had.
  add_block(2, 0, 2, kTargetZ - 0.75f);
  enter_blocks();
  control_camera_step();
  EXPECT_EQ(g_camera.orbit_probe_size, 0.1);
  EXPECT_NEAR(g_camera.target_z, kTargetZ - 0.15f, 1e-5);
  EXPECT_EQ(g_objects.has_geometry[last], 1);
  EXPECT_EQ(g_objects.tri_count[last][0], 2);
  EXPECT_FLOAT_EQ(g_objects.pos_x[last], 50);
  // The probe's slot is empty again.
  for (int s = 3; s < last; s++) EXPECT_EQ(g_objects.has_geometry[s], 0) << s;
}

TEST_F(OrbitTest, SmoothedModeOnlyUpdates) {
  // An unused last slot would be the probe; smoothed mode leaves it alone.
  const int last = g_objects.capacity - 1;
  obj_set_position(last, 5, 5, 5);
  camera_set_smooth(1);
  camera_set_target(3, 0, 0, 0, 0, 1, -1, 0);
  control_camera_step();
  EXPECT_EQ(g_camera.x, 3);
  EXPECT_EQ(g_objects.pos_x[last], 5);
  EXPECT_EQ(g_objects.has_geometry[last], 0);
}

}  // namespace
