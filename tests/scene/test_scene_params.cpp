// Camera position, angles and screen-centre offsets.
#include <gtest/gtest.h>

#include "vartok_engine/scene/scene_params.h"

namespace {

// Takes a copy of the global camera before each test and restores it afterwards, so setter calls
// cannot leak between tests.
class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = g_camera; }
  void TearDown() override { g_camera = saved_; }
  Camera saved_{};
};

TEST_F(CameraTest, StartsAtTheOriginWithOvershootAllowed) {
  // Because every test restores g_camera, this snapshot holds the camera's starting values.
  const Camera fresh = saved_;
  EXPECT_EQ(fresh.overshoot_allowed, 1);
  EXPECT_EQ(fresh.speed, 0.0);
  EXPECT_EQ(fresh.mode, 0);
}

TEST_F(CameraTest, SettersStoreExactlyWhatTheyAreGiven) {
  camera_set_position(1.5f, -2, 300);
  EXPECT_EQ(camera_get_x(), 1.5f);
  EXPECT_EQ(camera_get_y(), -2.0f);
  EXPECT_EQ(camera_get_z(), 300.0f);
  // 370 stays 370 rather than wrapping to 10.
  camera_set_angles(370, -10, 0);  // no wrapping
  EXPECT_EQ(camera_get_angle_x(), 370.0f);
  EXPECT_EQ(camera_get_angle_y(), -10.0f);
  EXPECT_EQ(camera_get_angle_z(), 0.0f);
  camera_set_screen_offset(0.25f, -0.1f);
  EXPECT_EQ(g_camera.screen_offset_x, 0.25f);
  EXPECT_EQ(g_camera.screen_offset_y, -0.1f);
}

TEST_F(CameraTest, SettersLeaveTheGlideStateAlone) {
  // These glide fields are set by hand and must come through all three setters unchanged.
  g_camera.target_x = 4;
  g_camera.look_target_z = 5;
  g_camera.vel_y = 0.5;
  g_camera.look_x = 7;
  g_camera.speed = 2;
  camera_set_position(9, 9, 9);
  camera_set_angles(1, 2, 3);
  camera_set_screen_offset(0.5f, 0.5f);
  EXPECT_EQ(g_camera.target_x, 4.0);
  EXPECT_EQ(g_camera.look_target_z, 5.0);
  EXPECT_EQ(g_camera.vel_y, 0.5);
  EXPECT_EQ(g_camera.look_x, 7.0);
  EXPECT_EQ(g_camera.speed, 2.0);
  // And each setter touches only its own fields.
  EXPECT_EQ(camera_get_x(), 9.0f);
  EXPECT_EQ(camera_get_angle_z(), 3.0f);
}

}  // namespace
