// The shared steps of the show's scenes.
#include "demo/scene_skeleton.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "demo/engine_services.h"

// The clock holds the clock_now() reading at the scene's start; scene_time and scene_over measure
// from it, so a scene starts its clock once and passes the same SceneClock to every step that
// needs its time.
SceneClock scene_clock_start() { return SceneClock{clock_now()}; }

double scene_time(const SceneClock& clock) {
  return static_cast<double>(clock_now() - clock.t0);
}

// Returns 1 only once the elapsed time is strictly greater than duration, so at exactly duration
// the scene is not yet over.
int scene_over(const SceneClock& clock, double duration) {
  return scene_time(clock) > duration ? 1 : 0;
}

// Hotkeys are read and the window size followed before the frame is rendered, so both already
// apply to this frame.
void scene_frame_present() {
  hotkeys_poll();
  window_follow_size();
  render_and_present();
}

// render_frame writes the image's size into width and height, which the present call then needs to
// read the image.
void scene_render_and_show() {
  int width = 0, height = 0;
  const uint8_t* image = render_frame(&width, &height);
  present_rendered_image(image, width, height);
}

// places[k] goes to figure k in id order; count is not checked against kObjFigureCount.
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

void scene_figures_plain() {
  for (int k = 0; k < kObjFigureCount; ++k) {
    obj_set_span_limit(kObjFigureFirst + k, 0);
    obj_set_color(kObjFigureFirst + k, 1, 1, 1, 1);
  }
}

// Only the first three figures get staggered start times, so they do not move in step.
void scene_figures_stagger() {
  obj_set_anim_time(kObjFigureFirst, 0.0f);
  obj_set_anim_time(kObjFigureFirst + 1, 2.2f);
  obj_set_anim_time(kObjFigureFirst + 2, 3.0f);
}

// Figure ids rise with k, so the first id past the object table's capacity ends the loop.
void scene_figures_walk(const float* rates, int count, float x, float y, float z, float speed,
                        float turn_rate) {
  for (int k = 0; k < count; ++k) {
    const int id = kObjFigureFirst + k;
    if (id >= g_objects.capacity) break;
    path_move_to(id, 0, 0, x, y, z, speed, rates[k], turn_rate, -1.0f);
  }
}

// order gives the sequence in which figures get their paths; walks is indexed by figure, not by
// position in order, and figures past capacity are skipped.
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

// playing is turned into 0 or 1 before it is stored.
void scene_figures_anim(int first, int count, int clip, float speed, float time, int playing) {
  for (int id = first; id < first + count; ++id) {
    obj_set_anim_clip(id, clip);
    obj_set_anim_speed(id, speed);
    obj_set_anim_time(id, time);
    obj_set_anim_playing(id, static_cast<uint8_t>(playing != 0));
  }
}

// Moves relative to the current position by reading it back first.
void scene_object_move_by(int id, float dx, float dy, float dz) {
  obj_set_position(id, obj_get_position_x(id) + dx, obj_get_position_y(id) + dy,
                   obj_get_position_z(id) + dz);
}

void scene_lamp_cones_visible(int visible) {
  for (int k = 0; k < kObjLampConeCount; ++k) obj_set_visible(kObjLampConeFirst + k, visible);
}

// fmod keeps the sign of its input, hence the correction: -30 becomes 330 and 725 becomes 5.
float scene_fold_degrees(float degrees) {
  float a = std::fmod(degrees, 360.0f);
  if (a < 0) a += 360.0f;
  return a;
}

float scene_sin_degrees(double degrees) {
  return static_cast<float>(std::sin(degrees * MATH_DEG_TO_RAD));
}

float scene_cos_degrees(double degrees) {
  return static_cast<float>(std::cos(degrees * MATH_DEG_TO_RAD));
}

// Ring places are 60 degrees apart; for k = 1 the place is (0.5 r, 0.866 r), the second value
// serving as z.
RingPoint scene_ring_place(int k) {
  const double a = 60.0 * k * MATH_DEG_TO_RAD;
  return RingPoint{static_cast<float>(kRingRadius * std::cos(a)),
                   static_cast<float>(kRingRadius * std::sin(a))};
}

// For k = 5, 270 - 300 = -30 folds to 330.
float scene_ring_heading(int k) { return scene_fold_degrees(static_cast<float>(270 - 60 * k)); }

// The ring holds the figures after the first; without a heading function every figure faces 0.
void scene_ring_place_figures(float (*heading)(int k)) {
  for (int k = 0; k < kRingPlaces; ++k) {
    const int id = kObjFigureFirst + 1 + k;
    const RingPoint p = scene_ring_place(k);
    obj_set_position(id, p.x, 0, p.z);
    obj_set_rotation(id, 0, heading ? heading(k) : 0.0f, 0);
  }
}

// Figure i sets off once scene time exceeds i, so one more figure starts walking per time unit;
// started figures get their path target again on each call.
void scene_ring_walk(const SceneClock& clock, float turn_rate, float (*heading)(int k)) {
  for (int i = 0; i < kRingPlaces; ++i) {
    if (!(scene_time(clock) > i)) continue;
    const int id = kObjFigureFirst + 1 + i;
    if (id >= g_objects.capacity) continue;
    const RingPoint p = scene_ring_place(i);
    path_move_to(id, 0, 0, p.x, 0, p.z, 1.5f, 3.2f, turn_rate, heading(i));
  }
}

// The bar is a thin box as long as the distance between the two places, turned to point from p to
// q and centred halfway between them at height y.
void scene_ring_bar(int id, int from, int to, float y) {
  const RingPoint p = scene_ring_place(from), q = scene_ring_place(to);
  float pitch = 0, yaw = 0, roll = 0;
  math_look_at_angles(&pitch, &yaw, &roll, p.x, 0, p.z, q.x, 0, q.z);
  const float dx = q.x - p.x, dz = q.z - p.z;
  mesh_build_box_untextured(id, 0.04f, 0.04f, std::sqrt(dx * dx + dz * dz));
  obj_set_rotation(id, pitch, yaw, roll);
  obj_set_position(id, (p.x + q.x) / 2, y, (p.z + q.z) / 2);
}

// Each ordered pair m, o with m != o gets its own bar, so every pair of places has two; ids run
// from first over kRingPlaces * (kRingPlaces - 1) objects, and look only sees m.
void scene_ring_web(int first, const SceneClock& clock,
                    WebBarLook (*look)(const SceneClock& clock, int m)) {
  int id = first;
  for (int m = 0; m < kRingPlaces; ++m) {
    for (int o = 0; o < kRingPlaces; ++o) {
      if (o == m) continue;
      const WebBarLook bar = look(clock, m);
      scene_ring_bar(id, m, o, bar.y);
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

// The shadow takes the figure's geometry only when the figure is inside the table, but is coloured
// black either way.
void scene_figure_shadows(int plane) {
  for (int k = 0; k < kObjFigureCount; ++k) {
    const int figure = kObjFigureFirst + k, shadow = kObjShadowFirst + k;
    if (figure < g_objects.capacity) obj_copy_geometry(shadow, figure, 1, plane);
    obj_set_color(shadow, 0, 0, 0, 1);
  }
}

// Every spark cloud uses the szikra1.png texture, loaded on first use.
void scene_sparks(int id, int count, float x, float y, float z, float spread_x, float rise,
                  float spread_z, float r, float g, float b, float lifetime, float size) {
  particles_create(id, tex_get_or_load("szikra1.png"), count, x, y, z, spread_x, rise, spread_z, r,
                   g, b, lifetime, size);
}

// Returns 0 and leaves the outputs unchanged when the wand has no built part or no world triangles
// yet.
int scene_wand_spark_point(float* x, float* y, float* z) {
  const ObjectTable& t = g_objects;
  const int w = kObjWand;
  if (w >= t.capacity || t.part_count[w] < 1 || t.part_capacity[w] < 1) return 0;
  const int64_t n = t.tri_count[w][0];
  const Triangle* world = t.world_tris[w][0];
  if (!world || n < 1) return 0;
  // The sparks fly from the wand's tip: the second vertex of its triangle
  // n - 32. A model of fewer than 32 triangles falls back to its first
  // triangle.
  const Vector3& v = world[n >= 32 ? n - 32 : 0].p[1];
  *x = v.x;
  *y = v.y;
  *z = v.z;
  return 1;
}

void scene_sky_picture(const char* name) {
  obj_set_part_texture_checked(kObjSky, 0, tex_get_or_load(name));
}

// Hides everything, then shows only the sky and the wand, enlarged twice and rolled by roll.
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

// Undoes scene_wand_alone and the effects such a scene turns on, putting back the default sky
// picture and rotation and resetting the sparks object.
void scene_wand_alone_clean_up() {
  obj_set_visible(kObjWand, 0);
  scene_focus_blur_off();
  scene_glow_off();
  scene_motion_blur_off();
  scene_projection_default();
  scene_sky_picture("egbolt1.jpg");
  obj_set_rotation(kObjSky, 0, 0, 0);
  scene_reset_objects(kObjSparks, kObjSparks);
}

// The black veil's alpha falls from 1 at t = 0 to 0.5 at t = 1 and reaches 0 at t = 2; the fade is
// cleared just before the end and again on every call after it.
void scene_fade_in_step(double t) {
  if (t > 2) {
    layer_set_color(kLayerFade, 0, 0, 0, 0);
    layer_clear_fade(1, 1);
    return;
  }
  layer_set_color(kLayerFade, 0, 0, 0, static_cast<float>((2 - t) * 0.5));
  if (t > 1.99) layer_clear_fade(1, 1);
}

// The text fades in over one time unit from t_in and out over the last unit before t_out: with
// t_in = 2 and t_out = 8, t = 2.5 gives 0.5, t = 5 gives 1, t = 7.5 gives 0.5 and t = 9 gives 0.
float scene_text_alpha(double t, double t_in, double t_out) {
  const double a = t <= t_out - 1 ? std::min(1.0, t - t_in) : std::max(0.0, t_out - t);
  return static_cast<float>(a);
}

// Folds c into a triangle wave rising to 1 and back with period 2: 2.5 gives 0.5, 1.5 gives 0.5,
// 3.2 gives 0.8.
float scene_fold_pulse(float c) {
  while (c > 2) c -= 2;
  if (c > 1) c = 2 - c;
  return c;
}

// Sets the camera at once, without a target for it to move towards.
void scene_camera_direct(float x, float y, float z, float pitch, float yaw, float roll) {
  camera_set_position(x, y, z);
  camera_set_angles(pitch, yaw, roll);
}

// Differs from a glide only in its fixed speed of -1 and damping of 0.9; both update the camera
// right after setting the target.
void scene_camera_jump(float x, float y, float z, float look_x, float look_y, float look_z) {
  camera_set_target(x, y, z, look_x, look_y, look_z, -1.0f, 0.9f);
  camera_update();
}

void scene_camera_glide(float x, float y, float z, float look_x, float look_y, float look_z,
                        float speed, float damping) {
  camera_set_target(x, y, z, look_x, look_y, look_z, speed, damping);
  camera_update();
}

// The standard focus blur uses fixed parameters; the other helpers turn each effect off or put
// back the default projection.
void scene_focus_blur_standard() { compose_set_focus_blur(1, 0.01f, 0, 5, 15); }
void scene_focus_blur_off() { compose_set_focus_blur(0, 0, 0, 0, 0); }
void scene_glow_off() { compose_set_glow(0, 0, 0, 0); }
void scene_motion_blur_off() { compose_set_motion_blur(0); }
void scene_projection_default() { render_set_projection(0.5f, 0.25f, 2.0f); }

// The range is inclusive at both ends and clipped to the object table's capacity.
void scene_reset_objects(int first, int last) {
  for (int id = first; id <= last && id < g_objects.capacity; ++id) obj_reset(id);
}

void scene_hide_figures() {
  for (int id = kObjFigureFirst; id <= kObjFigureHideLast; ++id) obj_set_visible(id, 0);
}

// Clears every layer index below the capacity, layer 0 included.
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

// Each corridor frame takes ten ids from kObjCorridorFirst, four of them used, and frames follow
// one another by kCorridorFrameDepth in z; the last frame's fourth box is 3 by 3 instead of flat.
void scene_build_corridor(int texture, float z0) {
  for (int i = 0; i < kCorridorFrameCount; ++i) {
    const int base = kObjCorridorFirst + 10 * i;
    const float z = z0 + kCorridorFrameDepth * i;
    mesh_build_box(base, texture, 0.1f, 3, kCorridorFrameDepth);
    obj_set_position(base, -1, 1.5f, z);
    mesh_build_box(base + 1, texture, 2, 0, kCorridorFrameDepth);
    obj_set_position(base + 1, 0, 0, z);
    mesh_build_box(base + 2, texture, 0.1f, 3, kCorridorFrameDepth);
    obj_set_position(base + 2, 1, 1.5f, z);
    if (i == kCorridorFrameCount - 1)
      mesh_build_box(base + 3, texture, 3, 3, kCorridorFrameDepth);
    else
      mesh_build_box(base + 3, texture, 2, 0, kCorridorFrameDepth);
    obj_set_position(base + 3, 0, 1.5f, z);
  }
}

// Neighbouring frames are 0.05 apart in the pulse, so the brightness runs along the corridor as a
// wave moved by phase; all four boxes of a frame share it.
void scene_corridor_pulse(const SceneClock& clock, float (*phase)(const SceneClock& clock)) {
  for (int i = 0; i < kCorridorFrameCount; ++i) {
    const float c = scene_fold_pulse(static_cast<float>(i) / 20.0f + phase(clock));
    for (int k = 0; k < 4; ++k) obj_set_color(kObjCorridorFirst + 10 * i + k, c, c, c, 1);
  }
}

// Holds the main character still on clip 11 at time 1.
void scene_main_character_rest() {
  obj_set_anim_clip(kObjMainCharacter, 11);
  obj_set_anim_time(kObjMainCharacter, 1);
  obj_set_anim_playing(kObjMainCharacter, 0);
  obj_set_anim_speed(kObjMainCharacter, 1);
}

void scene_wand_rest() {
  obj_set_visible(kObjWand, 0);
  obj_set_anim_playing(kObjWand, 0);
  obj_set_color(kObjWand, 1, 1, 1, 1);
  obj_set_scale(kObjWand, 1, 1, 1);
  obj_set_span_limit(kObjWand, 0);
}

// Sparks start 40 above the origin over a 48-wide cube; the falling velocity is set only when
// particles were created. The animals wait at height 35, ten times their size, the first one
// greenish.
void scene_sky_sparks_setup(int count, float r, float g, float b) {
  obj_hide_all();
  obj_set_visible(kObjSky, 1);
  for (int k = 0; k < kObjFigureCount; ++k) obj_set_visible(kObjFigureFirst + k, 0);
  scene_figures_unit_scale();
  obj_set_position(kObjFigureFirst, 0, 0, 0);

  compose_set_motion_blur(0.17f);
  compose_set_glow(1, 2, 0.1f, 0.8f);

  scene_sparks(kObjFallingSparks, count, 0, 40, 0, 48, 48, 48, r, g, b, 2, 1.5f);
  if (g_objects.particle_count[kObjFallingSparks] > 0)
    particles_set_velocity(kObjFallingSparks, 0, -24, 0);

  for (int k = 0; k < kObjAnimalCount; ++k) {
    const int id = kObjAnimalFirst + k;
    obj_set_position(id, 0, 35, 0);
    obj_set_anim_clip(id, 0);
    obj_set_anim_speed(id, 3);
    obj_set_scale(id, 10, 10, 10);
    obj_set_rotation(id, 0, 90, 0);
    obj_set_anim_playing(id, 1);
    obj_set_color(id, 1, 1, 1, 1);
  }
  obj_set_color(kObjAnimalFirst, 0.3f, 1, 0.3f, 1);
}

// Undoes scene_sky_sparks_setup's effects and hides the animals again.
void scene_sky_sparks_clean_up() {
  scene_motion_blur_off();
  scene_glow_off();
  obj_set_color(kObjTerrain, 1, 1, 1, 1);
  obj_set_color(kObjFloor, 1, 1, 1, 1);
  scene_reset_objects(kObjPropFirst, kObjPropLast);
  for (int k = 0; k < kObjAnimalCount; ++k) {
    const int id = kObjAnimalFirst + k;
    obj_set_visible(id, 0);
    obj_set_anim_playing(id, 0);
    obj_set_color(id, 1, 1, 1, 1);
  }
}

void scene_animal_rule(AnimalRule& rule, const SceneClock& clock, float wobble_rate, int outline) {
  if (scene_time(clock) > 6) {
    rule.phase = 3;
    particles_set_color(kObjFallingSparks, 0.5f, 1, 1, 1);
    obj_set_color(kObjAnimalFirst + 3, 0.5f, 1, 1, 1);
  } else if (scene_time(clock) > 4) {
    rule.phase = 2;
    particles_set_color(kObjFallingSparks, 1, 0.5f, 1, 1);
    obj_set_color(kObjAnimalFirst + 2, 1, 0.5f, 1, 1);
  } else if (scene_time(clock) > 2) {
    rule.phase = 1;
    particles_set_color_2028(0.5f, 0.5f);
    obj_set_color(kObjAnimalFirst + 1, 0.5f, 0.5f, 1, 1);
  }

  // Each phase's animal is kObjAnimalFirst plus the phase, so the phase must stay below
  // kObjAnimalCount.
  const int current = kObjAnimalFirst + rule.phase;
  if (rule.phase != rule.shown) {
    obj_set_visible(current, 1);
    if (outline) {
      obj_set_span_limit(current, 1);
      obj_set_color(current, 0, 0, 0, 1);
    }
  }
  rule.shown = rule.phase;

  // The one before grows away and fades out.
  const int before = current - 1;
  // The previous animal grows by 10 and loses 1 of alpha per unit of capped step and is hidden
  // once alpha falls below 0.05.
  if (before < g_objects.capacity) {
    const float grow = 10 * frame_timing.capped_step;
    obj_set_scale(before, g_objects.scale_x[before] + grow, g_objects.scale_y[before] + grow,
                  g_objects.scale_z[before] + grow);
    const Rgba c = *g_objects.color[before];
    const float alpha = c.a - frame_timing.capped_step;
    obj_set_color(before, c.r, c.g, c.b, alpha);
    if (alpha < 0.05f) obj_set_visible(before, 0);
  }
  obj_set_visible(current - 2, 0);

  // The current animal keeps turning and rolls up to 15 degrees either way at wobble_rate.
  const float w = scene_fold_degrees(static_cast<float>(wobble_rate * scene_time(clock)));
  obj_set_rotation(current, 0, obj_get_rotation_y_checked(current) + 20 * frame_timing.capped_step,
                   15 * scene_sin_degrees(w));
}

// With rates 0.08, 0.16 and 0.07 at t = 5: r = 0.6, g = 0.8 reflects to 0.2, b = 0.35; nine steps
// of 1.05 lift r past 0.9, giving about 0.93, 0.31 and 0.54.
SceneRgb scene_color_cycle(const SceneClock& clock, float rate_r, float rate_g, float rate_b) {
  float r = std::max(0.0f, static_cast<float>(1 - rate_r * scene_time(clock)));
  float g = static_cast<float>(rate_g * scene_time(clock));
  if (g > 0.5f) g = 1 - g;
  float b = static_cast<float>(rate_b * scene_time(clock));
  if (b > 0.5f) {
    g -= b - 0.5f;
    b = 0.5f;
  }
  g = std::max(0.0f, g);
  // Brightening stops once any channel reaches 0.9 or after 19 steps, about 2.5 times.
  for (int n = 0; n < 19 && r < 0.9 && g < 0.9 && b < 0.9; ++n) {
    r *= 1.05f;
    g *= 1.05f;
    b *= 1.05f;
  }
  return SceneRgb{r, g, b};
}

// An 8 high box placed at the position object at has now.
void scene_light_column(int id, int texture, float width, int at) {
  mesh_build_box(id, texture, width, 8, width);
  obj_set_position(id, obj_get_position_x(at), obj_get_position_y(at), obj_get_position_z(at));
}

// Saves each character's place and first-part texture (-1 when it has no part) for
// scene_characters_put_back, then lines them up four to a row: with spacing 2, character 5 goes to
// x = -2 and z = 2 + z0.
void scene_characters_to_grid(CharacterPlaces* saved, float spacing, float y, float z0) {
  for (int k = 0; k < kObjCharacterCount; ++k) {
    const int id = kObjCharacterFirst + k;
    saved->place[k] = FigurePlace{obj_get_position_x(id), obj_get_position_y(id),
                                  obj_get_position_z(id)};
    saved->texture[k] = id < g_objects.capacity && g_objects.part_capacity[id] > 0
                            ? static_cast<long long>(g_objects.texture[id][0])
                            : -1;
    obj_set_position(id, spacing * static_cast<float>(k % 4) - 4, y,
                     spacing * static_cast<float>(k / 4) + z0);
    obj_set_anim_clip(id, 8);
    obj_set_anim_time(id, 0);
    obj_set_anim_playing(id, 0);
    obj_set_anim_speed(id, 0.1f);
    obj_set_span_limit(id, 1);
    obj_set_visible(id, 1);
  }
}

// Places and textures come back from saved, but every character gets clip 1, not the clip it had
// before.
void scene_characters_put_back(const CharacterPlaces& saved) {
  for (int k = 0; k < kObjCharacterCount; ++k) {
    const int id = kObjCharacterFirst + k;
    const FigurePlace& p = saved.place[k];
    obj_set_position(id, p.x, p.y, p.z);
    obj_set_anim_clip(id, 1);
    obj_set_anim_time(id, 0);
    obj_set_anim_playing(id, 0);
    obj_set_anim_speed(id, 0.1f);
    if (saved.texture[k] >= 0) obj_set_part_texture(id, 0, static_cast<uint32_t>(saved.texture[k]));
    obj_set_span_limit(id, 0);
  }
}

// The first figure stands at the centre, the others every 60 degrees around it starting at angle
// 0, all facing 0 at unit scale.
void scene_figures_on_ring(float radius, float y) {
  obj_set_position(kObjFigureFirst, 0, 0, 0);
  for (int k = 1; k < kObjFigureCount; ++k) {
    const double a = 60.0 * (k - 1) * MATH_DEG_TO_RAD;
    const int id = kObjFigureFirst + k;
    obj_set_position(id, static_cast<float>(radius * std::cos(a)), y,
                     static_cast<float>(radius * std::sin(a)));
    obj_set_rotation(id, 0, 0, 0);
  }
  scene_figures_unit_scale();
}

// centre decides whether the first figure, at the ring's middle, is shown; the others are dark
// with span limit 1 on the second sky.
void scene_dark_ring(float radius, int centre) {
  obj_hide_all();
  obj_set_visible(kObjSky, 1);
  scene_sky_picture("egbolt2.jpg");
  scene_lamp_cones_visible(0);
  for (int k = 0; k < kObjFigureCount; ++k) obj_set_visible(kObjFigureFirst + k, k > 0 || centre);
  scene_figures_on_ring(radius, 0);
  scene_figures_anim(kObjFigureFirst, kObjFigureCount, 1, 1, 1, 1);
  for (int k = 0; k < kObjFigureCount; ++k) {
    obj_set_span_limit(kObjFigureFirst + k, 1);
    obj_set_color(kObjFigureFirst + k, 0.1f, 0.1f, 0.1f, 1);
  }
  obj_set_color(kObjFloor, 0.6f, 0.6f, 0.6f, 1);
  compose_set_glow(1, 2, 0.1f, 0.7f);
  compose_set_motion_blur(0.15f);
}

// The resets shared by the ring scenes' clean-up.
void scene_ring_effects_reset() {
  scene_focus_blur_off();
  scene_glow_off();
  scene_motion_blur_off();
  scene_clear_figure_paths();
  scene_projection_default();
  scene_main_character_rest();
}

// Also puts back scale, props, floor colour, the default sky and the plain figure look that
// scene_dark_ring changed.
void scene_dark_ring_clean_up() {
  scene_ring_effects_reset();
  scene_figures_unit_scale();
  scene_reset_objects(kObjPropFirst, kObjPropLast);
  obj_set_color(kObjFloor, 1, 1, 1, 1);
  scene_sky_picture("egbolt1.jpg");
  scene_figures_plain();
}

// Two wavy copies of the same text, a dark one with alpha a and a bright one, share the phase -200
// times scene time so they wave together.
void scene_title_text(const SceneClock& clock, const char* text, float a, float x1, float y1,
                      float size1, float x2, float y2, float size2) {
  text_wavy_2000(text, x1, y1, 0.1f, 0.1f, 0.1f, a, size1, 0.4f, 0.024f,
                 static_cast<float>(-200 * scene_time(clock)));
  text_wavy_1500(text, x2, y2, 1, 1, 0.1f * a, size2, 0.4f, 0.024f,
                 static_cast<float>(-200 * scene_time(clock)));
}
