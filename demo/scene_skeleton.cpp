// The shared steps of the show's scenes.
#include "demo/scene_skeleton.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "demo/engine_services.h"

SceneClock scene_clock_start() { return SceneClock{clock_now()}; }

double scene_time(const SceneClock& clock) {
  return static_cast<double>(clock_now() - clock.t0);
}

int scene_over(const SceneClock& clock, double duration) {
  return scene_time(clock) > duration ? 1 : 0;
}

void scene_frame_present() {
  hotkeys_poll();
  window_follow_size();
  render_and_present();
}

void scene_render_and_show() {
  static const int cores = sysinfo_cpu_count();
  int width = 0, height = 0;
  const uint8_t* image = render_frame(&width, &height);
  if (cores <= 1)
    present_frame_sized(image, width, height);
  else
    present_frame_async(image, width, height);
}

void scene_figures_place(const FigurePlace* places, int count) {
  for (int k = 0; k < count; ++k) {
    const int id = kObjFigureFirst + k;
    obj_set_visible(id, 1);
    obj_set_position(id, places[k].x, places[k].y, places[k].z);
  }
}

void scene_figures_unit_scale() {
  for (int k = 0; k < kObjFigureCount; ++k) obj_set_scale(kObjFigureFirst + k, 1, 1, 1);
}

void scene_figures_stagger() {
  obj_set_anim_time(kObjFigureFirst, 0.0f);
  obj_set_anim_time(kObjFigureFirst + 1, 2.2f);
  obj_set_anim_time(kObjFigureFirst + 2, 3.0f);
}

void scene_figures_walk(const float* rates, int count, float x, float y, float z, float speed,
                        float turn_rate) {
  for (int k = 0; k < count; ++k) {
    const int id = kObjFigureFirst + k;
    if (id >= g_objects.capacity) break;
    path_move_to(id, 0, 0, x, y, z, speed, rates[k], turn_rate, -1.0f);
  }
}

void scene_figures_walk_table(const FigureWalk* walks, const int* order, int count, float turn_rate,
                              float heading) {
  for (int i = 0; i < count; ++i) {
    const int k = order[i];
    const int id = kObjFigureFirst + k;
    if (id >= g_objects.capacity) continue;
    const FigureWalk& w = walks[k];
    path_move_to(id, 0, 0, w.x, w.y, w.z, w.speed, w.rate, turn_rate, heading);
  }
}

void scene_figures_anim(int first, int count, int clip, float speed, float time, int playing) {
  for (int id = first; id < first + count; ++id) {
    obj_set_anim_clip(id, clip);
    obj_set_anim_speed(id, speed);
    obj_set_anim_time(id, time);
    obj_set_anim_playing(id, static_cast<uint8_t>(playing != 0));
  }
}

void scene_object_move_by(int id, float dx, float dy, float dz) {
  obj_set_position(id, obj_get_position_x(id) + dx, obj_get_position_y(id) + dy,
                   obj_get_position_z(id) + dz);
}

void scene_lamp_cones_visible(int visible) {
  for (int k = 0; k < kObjLampConeCount; ++k) obj_set_visible(kObjLampConeFirst + k, visible);
}

float scene_fold_degrees(float degrees) {
  float a = std::fmod(degrees, 360.0f);
  if (a < 0) a += 360.0f;
  return a;
}

RingPoint scene_ring_place(int k) {
  const double a = 60.0 * k * MATH_DEG_TO_RAD;
  return RingPoint{static_cast<float>(kRingRadius * std::cos(a)),
                   static_cast<float>(kRingRadius * std::sin(a))};
}

float scene_ring_heading(int k) { return scene_fold_degrees(static_cast<float>(270 - 60 * k)); }

void scene_ring_place_figures(float (*heading)(int k)) {
  for (int k = 0; k < kRingPlaces; ++k) {
    const int id = kObjFigureFirst + 1 + k;
    const RingPoint p = scene_ring_place(k);
    obj_set_position(id, p.x, 0, p.z);
    obj_set_rotation(id, 0, heading ? heading(k) : 0.0f, 0);
  }
}

void scene_ring_walk(const SceneClock& clock, float turn_rate, float (*heading)(int k)) {
  for (int i = 0; i < kRingPlaces; ++i) {
    if (!(scene_time(clock) > i)) continue;
    const int id = kObjFigureFirst + 1 + i;
    if (id >= g_objects.capacity) continue;
    const RingPoint p = scene_ring_place(i);
    path_move_to(id, 0, 0, p.x, 0, p.z, 1.5f, 3.2f, turn_rate, heading(i));
  }
}

void scene_ring_web(int first, const SceneClock& clock,
                    WebBarLook (*look)(const SceneClock& clock, int m)) {
  int id = first;
  for (int m = 0; m < kRingPlaces; ++m) {
    const RingPoint p = scene_ring_place(m);
    for (int o = 0; o < kRingPlaces; ++o) {
      if (o == m) continue;
      const RingPoint q = scene_ring_place(o);
      float pitch = 0, yaw = 0, roll = 0;
      math_look_at_angles(&pitch, &yaw, &roll, p.x, 0, p.z, q.x, 0, q.z);
      const float dx = q.x - p.x, dz = q.z - p.z;
      mesh_build_box_untextured(id, 0.04f, 0.04f, std::sqrt(dx * dx + dz * dz));
      obj_set_rotation(id, pitch, yaw, roll);
      const WebBarLook bar = look(clock, m);
      obj_set_position(id, (p.x + q.x) / 2, bar.y, (p.z + q.z) / 2);
      obj_set_color(id, bar.r, bar.g, bar.b, bar.a);
      ++id;
    }
  }
}

WebBarLook scene_web_shift_look(const SceneClock& clock, int) {
  const float r = static_cast<float>(std::max(0.0, 1 - 0.08 * scene_time(clock)));
  double s = 0.16 * scene_time(clock);
  if (s > 0.5) s = 1 - s;
  double q = 0.07 * scene_time(clock);
  double g = q > 0.5 ? 0.5 + s - (q - 0.5) : 0.5 + s;
  if (g < 0.5) g = 0.5;
  const double b = q > 0.5 ? 1.0 : q + 0.5;
  return WebBarLook{0.08f, r, static_cast<float>(g), static_cast<float>(b), 1.0f};
}

void scene_figure_shadows(int plane) {
  for (int k = 0; k < kObjFigureCount; ++k) {
    const int figure = kObjFigureFirst + k, shadow = kObjShadowFirst + k;
    if (figure < g_objects.capacity) obj_copy_geometry(shadow, figure, 1, plane);
    obj_set_color(shadow, 0, 0, 0, 1);
  }
}

void scene_sparks(int id, int count, float x, float y, float z, float spread_x, float rise,
                  float spread_z, float r, float g, float b, float lifetime, float size) {
  particles_create(id, tex_get_or_load("szikra1.png"), count, x, y, z, spread_x, rise, spread_z, r,
                   g, b, lifetime, size);
}

int scene_wand_spark_point(float* x, float* y, float* z) {
  const ObjectTable& t = g_objects;
  const int w = kObjWand;
  if (w >= t.capacity || t.part_count[w] < 1 || t.part_capacity[w] < 1) return 0;
  const int64_t n = t.tri_count[w][0];
  const Triangle* world = t.world_tris[w][0];
  if (!world || n < 1) return 0;
  // The stand-in wand holds some 1400 triangles; a smaller model falls back
  // to its first triangle.
  const Vector3& v = world[n >= 32 ? n - 32 : 0].p[1];
  *x = v.x;
  *y = v.y;
  *z = v.z;
  return 1;
}

void scene_sky_picture(const char* name) {
  obj_set_part_texture_checked(kObjSky, 0, tex_get_or_load(name));
}

void scene_wand_alone(float roll) {
  obj_hide_all();
  obj_set_visible(kObjSky, 1);
  scene_lamp_cones_visible(0);
  for (int k = 0; k < kObjFigureCount; ++k) obj_set_visible(kObjFigureFirst + k, 0);
  obj_set_visible(kObjWand, 1);
  obj_set_rotation(kObjWand, 0, 0, roll);
  obj_set_scale(kObjWand, 2, 2, 2);
  obj_set_position(kObjWand, 1, 0, 0);
}

void scene_fade_in_step(double t) {
  if (t > 2) {
    layer_set_color(kLayerFade, 0, 0, 0, 0);
    layer_clear_fade(1, 1);
    return;
  }
  layer_set_color(kLayerFade, 0, 0, 0, static_cast<float>((2 - t) * 0.5));
  if (t > 1.99) layer_clear_fade(1, 1);
}

float scene_text_alpha(double t, double t_in, double t_out) {
  const double a = t <= t_out - 1 ? std::min(1.0, t - t_in) : std::max(0.0, t_out - t);
  return static_cast<float>(a);
}

float scene_fold_pulse(float c) {
  while (c > 2) c -= 2;
  if (c > 1) c = 2 - c;
  return c;
}

void scene_camera_direct(float x, float y, float z, float pitch, float yaw, float roll) {
  camera_set_position(x, y, z);
  camera_set_angles(pitch, yaw, roll);
}

void scene_camera_jump(float x, float y, float z, float look_x, float look_y, float look_z) {
  camera_set_target(x, y, z, look_x, look_y, look_z, -1.0f, 0.9f);
  camera_update();
}

void scene_camera_glide(float x, float y, float z, float look_x, float look_y, float look_z,
                        float speed, float damping) {
  camera_set_target(x, y, z, look_x, look_y, look_z, speed, damping);
  camera_update();
}

void scene_focus_blur_standard() { compose_set_focus_blur(1, 0.01f, 0, 5, 15); }
void scene_focus_blur_off() { compose_set_focus_blur(0, 0, 0, 0, 0); }
void scene_glow_off() { compose_set_glow(0, 0, 0, 0); }
void scene_motion_blur_off() { compose_set_motion_blur(0); }
void scene_projection_default() { render_set_projection(0.5f, 0.25f, 2.0f); }

void scene_reset_objects(int first, int last) {
  for (int id = first; id <= last && id < g_objects.capacity; ++id) obj_reset(id);
}

void scene_hide_figures() {
  for (int id = kObjFigureFirst; id <= kObjFigureHideLast; ++id) obj_set_visible(id, 0);
}

void scene_clear_layers() {
  const uint64_t count = layer_capacity();
  for (uint64_t layer = 0; layer < count; ++layer) layer_clear(static_cast<uint32_t>(layer));
}

void scene_clear_figure_paths() {
  for (int k = 0; k < kObjFigureCount; ++k) {
    const int id = kObjFigureFirst + k;
    if (id < g_objects.capacity) path_clear(id);
  }
}
