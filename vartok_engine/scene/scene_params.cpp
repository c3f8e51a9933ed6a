// The camera record and its plain accessors.
#include "vartok_engine/scene/scene_params.h"

// Camera c{} zero-initialises every field, the double smoothing state included, so only
// overshoot_allowed needs setting; the lambda runs once, when g_camera is initialised.
Camera g_camera = [] {
  Camera c{};
  c.overshoot_allowed = 1;
  return c;
}();

// The getters return the float fields as stored, with no reading of the double look or target
// state.
float camera_get_x() { return g_camera.x; }
float camera_get_y() { return g_camera.y; }
float camera_get_z() { return g_camera.z; }

void camera_set_position(float x, float y, float z) {
  g_camera.x = x;
  g_camera.y = y;
  g_camera.z = z;
}

float camera_get_angle_x() { return g_camera.angle_x; }
float camera_get_angle_y() { return g_camera.angle_y; }
float camera_get_angle_z() { return g_camera.angle_z; }

void camera_set_angles(float x, float y, float z) {
  g_camera.angle_x = x;
  g_camera.angle_y = y;
  g_camera.angle_z = z;
}

void camera_set_screen_offset(float x, float y) {
  g_camera.screen_offset_x = x;
  g_camera.screen_offset_y = y;
}
