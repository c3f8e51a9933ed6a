// Stand-ins for engine services that are being built on other branches, so
// that the show's tests link and run today. Each block says what it stands
// in for; the block goes when that service lands.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "demo/engine_services.h"
#include "platform/input.h"
#include "vartok_engine/sim/sim_stages.h"

std::map<int, std::string> g_stub_picture_of;  // picmesh_build / model_load_file names by object

namespace {

// One triangle with texture coordinates in the given part: enough geometry
// for visibility, colour and texture checks.
void stub_part(int slot, int part, int texture) {
  if (slot < 1) return;
  static const float kTri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  static const float kUv[6] = {0, 0, 1, 0, 0, 1};
  obj_set_part_geometry(slot, part, kTri, kUv, nullptr, texture, 1);
}

void stub_parts(int slot, int count, int texture) {
  if (slot < 1) return;
  obj_reset(slot);
  for (int p = 0; p < count; ++p) stub_part(slot, p, texture);
}

}  // namespace

// ---- stands in until the animation stage lands (branch animation) ---------
void anim_run_stage(int, int) {}

// ---- stands in until the animation lands (branch animation) -----------------
void path_move_to(int object, int, int, float x, float y, float z, float speed, float, float, float) {
  if (object < 0 || object >= g_objects.capacity) return;
  g_objects.motion_target_x[object] = x;
  g_objects.motion_target_y[object] = y;
  g_objects.motion_target_z[object] = z;
  g_objects.motion_speed[object] = speed;
}
void path_clear(int object) {
  if (object >= 0 && object < g_objects.capacity) g_objects.motion_speed[object] = 0;
}
int particles_create_ex(int object, int, int texture, int count, int, float x, float y, float z, float,
                        float, float, float, float, float, float, float) {
  if (object < 1) return 0;
  stub_parts(object, 1, texture);
  g_objects.particle_count[object] = count;
  obj_set_position(object, x, y, z);
  return 1;
}
void particles_set_velocity(int object, float x, float y, float z) {
  if (object < 0 || object >= g_objects.capacity) return;
  g_objects.particle_vel_x[object] = x;
  g_objects.particle_vel_y[object] = y;
  g_objects.particle_vel_z[object] = z;
}
void anim_run_stage_ex(int, int, int, int) {}
void camera_set_target(float x, float y, float z, float, float, float, float, float) {
  camera_set_position(x, y, z);
}
void camera_update() {}
void camera_set_mode(int mode, float value) {
  g_camera.mode = mode;
  g_camera.mode_value = value;
}
void control_camera_step() {}
