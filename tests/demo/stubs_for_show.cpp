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

// ---- stand in until the lighting lands (branch lighting) --------------------
LightTable g_light_table{};
LightGrid g_light_grid{};
int32_t g_scene_box[6] = {0, 0, 0, 0, 0, 0};
int32_t g_scene_changed = 0;
void render_scene_bounds(int) {}
int light_grid_build() { return 0; }
void light_grid_move_lights(int, int) {}
int light_relight_due(int) { return 0; }
void light_shadow_stage(int, int) {}
void light_shade_stage(int, int) {}

// ---- stands in until the raster lands (branch raster) -----------------------
void raster_draw_parts(int, int) {}

// ---- stands in until the compositor lands (branch compositor) --------------
void compose_image(uint8_t*, int, int, uint8_t*, int, int, int, int) {}
void render_and_present() {
  int w = 0, h = 0;
  const uint8_t* image = render_frame(&w, &h);
  if (image) present_frame_async(image, w, h);
}
void render_and_present_overlay() {
  clock_frame_tick();
  if (g_framebuffers.colour)
    present_frame_async(g_framebuffers.colour, g_framebuffers.width, g_framebuffers.height);
}
void hotkeys_poll() { input_pump_events(); }
void layer_show_loading_bar(int percent) {
  for (uint32_t layer = 1; layer <= 4; ++layer) {
    layer_set_visible(layer, percent == 100 ? 0 : 1);
    layer_set_size(layer, layer == 4 ? static_cast<float>(percent / 100.0) : 1.0f, 0.1f);
  }
}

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

// ---- stands in until picture meshes and model loading land ------------------
// A picture that exists gives the object one triangle; a missing one leaves
// it empty, as the real builder does.
void picmesh_build(int object, const char* picture) {
  if (object < 1) return;
  g_stub_picture_of[object] = picture ? picture : "";
  obj_reset(object);
  const int t = tex_get_or_load(picture);
  if (tex_has_pixels_checked(t)) stub_part(object, 0, t);
}
void model_load_file(int object, const char* name) { picmesh_build(object, name); }
