// The spark scenes that open the second half: the town's players starting
// one by one, the pulsing wand with its red sparks, the ring of red outlined
// figures with a coloured fountain each, and the growing yellow fountains
// under three large bursts.
#include "demo/engine_services.h"
#include "demo/scene_skeleton.h"
#include "demo/show.h"

namespace {

// The town's characters 140..159 and the main character 179; 146 and 179
// lead with clip 10 played backwards.
constexpr int kTownFirst = kObjCharacterFirst;
constexpr int kTownLast = kObjCharacterSlotLast;
constexpr int kTownLead = 146;

// Raised a little and moved toward the camera while they play.
constexpr float kLift = 0.25f;
constexpr float kStepIn = -0.4f;
constexpr float kMainStepIn = -0.9f;

void character_anim(int id, int clip, float time, int playing, float speed) {
  obj_set_anim_clip(id, clip);
  obj_set_anim_time(id, time);
  obj_set_anim_playing(id, static_cast<uint8_t>(playing));
  obj_set_anim_speed(id, speed);
}

void character_stop(int id) {
  obj_set_anim_clip(id, 11);
  obj_set_anim_time(id, 0);
  obj_set_anim_playing(id, 0);
}

// Character start step: the two leads hold clip 10 almost still, the others
// wait in clip 7 until their turn; all are lifted and moved forward.
void characters_start() {
  character_anim(kTownLead, 10, 1, 1, -0.0001f);
  scene_object_move_by(kTownLead, 0, kLift, kStepIn);
  for (int id = kTownFirst; id <= kTownLast; ++id) {
    if (id == kTownLead) continue;
    character_anim(id, 7, 0, 0, 1);
    scene_object_move_by(id, 0, kLift, kStepIn);
  }
  character_anim(kObjMainCharacter, 10, 1, 1, -0.0001f);
  scene_object_move_by(kObjMainCharacter, 0, kLift, kMainStepIn);
}

// Character stop step, first part: every character but the leads back in
// clip 11 at its place.
void characters_stop_others() {
  for (int id = kTownFirst; id <= kTownLast; ++id) {
    if (id == kTownLead) continue;
    character_stop(id);
    obj_set_anim_speed(id, 1);
    scene_object_move_by(id, 0, -kLift, -kStepIn);
  }
}

// Character stop step, second part: the leads in clip 11 at their places;
// their speed stays as the scene left it.
void characters_stop_leads() {
  character_stop(kTownLead);
  scene_object_move_by(kTownLead, 0, -kLift, -kStepIn);
  character_stop(kObjMainCharacter);
  scene_object_move_by(kObjMainCharacter, 0, -kLift, -kMainStepIn);
}

// Each frame: the leads run clip 10 backwards at double speed from 0.7 s
// (179) and 1.4 s (146); the others start one per second from `first_start`.
void characters_play(const SceneClock& clock, double first_start) {
  if (scene_time(clock) > 0.7) obj_set_anim_speed(kObjMainCharacter, -2);
  if (scene_time(clock) > 1.4) obj_set_anim_speed(kTownLead, -2);
  for (int k = 0; k <= kTownLast - kTownFirst; ++k)
    if (scene_time(clock) > k + first_start) obj_set_anim_playing(kTownFirst + k, 1);
}

// The seven figures shown on the ring in a frozen pose: 200 in the middle,
// 201 + k on ring place k.
void ring_of_still_figures() {
  for (int k = 0; k < kObjFigureCount; ++k) obj_set_visible(kObjFigureFirst + k, 1);
  scene_figures_on_ring(kRingRadius, 0);
  scene_figures_anim(kObjFigureFirst, kObjFigureCount, 2, 0.001f, 1, 1);
}

// A fountain of figure 200 + k, half a unit above its feet.
void figure_fountain(int k, int count, float rise, float r, float g, float b, float size) {
  const int figure = kObjFigureFirst + k;
  scene_sparks(kObjSparks + k, count, obj_get_position_x(figure), obj_get_position_y(figure) + 0.5f,
               obj_get_position_z(figure), 0.1f, rise, 0.1f, r, g, b, 2, size);
}

}  // namespace

void scene_18_town_players() {
  const SceneClock clock = scene_clock_start();
  obj_show_all();
  for (int k = 0; k < kObjFigureCount; ++k) obj_set_visible(kObjFigureFirst + k, 0);
  scene_figures_unit_scale();
  scene_camera_jump(6, -0.5f, 5.9f, 5, 0, 10);
  characters_start();
  obj_set_color(kObjTerrain, 0.8f, 0.8f, 0.8f, 1);
  compose_set_motion_blur(0.1f);

  do {
    hotkeys_poll();
    characters_play(clock, 1.7);
    const float t = static_cast<float>(scene_time(clock));
    scene_camera_glide(6 - 1.5f * t, 0.4f * t - 0.5f, 5.9f - 0.5f * t, 5 - 1.7f * t, 0, 10, 2, 0.8f);
    window_follow_size();
    render_set_projection(0.5f, 0.25f, static_cast<float>(2 + 0.2 * scene_time(clock)));
    render_and_present();
  } while (!scene_over(clock, 8));

  characters_stop_others();
  characters_stop_leads();
  obj_set_color(kObjTerrain, 1, 1, 1, 1);
}

void scene_19_wand_pulse() {
  const SceneClock clock = scene_clock_start();
  scene_wand_alone(0);
  obj_set_part_texture(kObjSky, 0, 0);
  // The wand is drawn as sparse outlines without its picture.
  const bool wand_has_part = kObjWand < g_objects.capacity && g_objects.part_capacity[kObjWand] > 0;
  const uint32_t wand_texture =
      wand_has_part ? static_cast<uint32_t>(g_objects.texture[kObjWand][0]) : 0;
  obj_set_part_texture(kObjWand, 0, 0);
  obj_set_span_limit(kObjWand, 2);
  render_set_no_clear(0);
  compose_set_motion_blur(0.05f);
  obj_set_span_limit(kObjSky, 5);

  do {
    hotkeys_poll();
    window_follow_size();
    const float t = static_cast<float>(scene_time(clock));
    render_set_projection(0.5f, 0.25f, 3 + 0.1f * t);
    obj_set_position(kObjWand, 0, 0, 0);
    scene_camera_jump(0.35f - 0.12f * t, 0.3f, 0.12f * t - 0.35f, 0.1f, 0.5f + 0.06f * t, 0.1f);
    g_camera.angle_z = 3 * t;  // the horizon turns slowly

    if (scene_time(clock) > 2.5) {
      compose_set_motion_blur(0.1f);
      float x = 0, y = 0, z = 0;
      if (scene_wand_spark_point(&x, &y, &z)) {
        particles_create(kObjSparks, 0, 150, x, y, z, 0.3f, 24, 0.3f, 1, 0, 0, 2, 0.2f);
        obj_set_span_limit(kObjSparks, 4);
      }
    }
    obj_set_rotation(kObjSky, static_cast<float>(15 * scene_time(clock)),
                     static_cast<float>(10 * scene_time(clock)),
                     static_cast<float>(20 * scene_time(clock)));

    // Wand and sky pulse red: a triangle wave of period 0.8 s.
    const float q = scene_fold_pulse(static_cast<float>(2.5 * scene_time(clock)));
    obj_set_color(kObjWand, q, q / 3, q / 3, 1);
    obj_set_color(kObjSky, q, q / 3, q / 3, 1);
    render_and_present();
  } while (!scene_over(clock, 7.5));

  obj_set_color(kObjWand, 1, 1, 1, 1);
  obj_set_color(kObjSky, 1, 1, 1, 1);
  obj_set_part_texture(kObjWand, 0, wand_texture);
  obj_set_span_limit(kObjWand, 0);
  obj_set_span_limit(kObjSky, 0);
  scene_wand_alone_clean_up();
  render_set_no_clear(1);
}

void scene_20_spark_ring() {
  // Fountain colours of the seven figures.
  static constexpr float kColours[kObjFigureCount][3] = {
      {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 1}, {1, 0, 1},
  };
  const SceneClock clock = scene_clock_start();
  obj_hide_all();
  scene_lamp_cones_visible(0);
  for (int k = 0; k < kObjFigureCount; ++k) {
    const int id = kObjFigureFirst + k;
    obj_set_visible(id, 1);
    obj_set_span_limit(id, 1);  // dotted outlines
    obj_set_color(id, 1, 0, 0, 1);
  }
  ring_of_still_figures();
  obj_set_color(kObjFloor, 0.6f, 0.6f, 0.6f, 1);
  compose_set_glow(1, 3, 0.1f, 0.5f);
  compose_set_motion_blur(0.2f);
  obj_set_visible(kObjSky, 1);
  scene_sky_picture("egbolt2.jpg");

  do {
    hotkeys_poll();
    // One more fountain every second.
    for (int k = 0; k < kObjFigureCount; ++k)
      if (scene_time(clock) > k)
        figure_fountain(k, 512, 36, kColours[k][0], kColours[k][1], kColours[k][2], 0.1f);
    const float e = scene_fold_degrees(static_cast<float>(15 * scene_time(clock)));
    const float m = static_cast<float>(0.5 * scene_time(clock));
    obj_set_color(kObjSky, 0.3f * m, 0.3f * m, 0.3f * m, 1);  // the sky brightens from black
    if (m > 1.5f) compose_set_motion_blur(0.3f);
    render_set_projection(0.5f, 0.25f, 2 + 0.5f * m);
    // The camera circles the ring, widens, sinks and looks up.
    scene_camera_jump((m + 3) * scene_cos_degrees(e), 0.3f - 1.6f * m, (m + 3) * scene_sin_degrees(e), 0,
                      0.3f + 1.9f * m, 0);
    window_follow_size();
    render_and_present();
  } while (!scene_over(clock, 8));

  scene_dark_ring_clean_up();
  render_set_no_clear(1);
  obj_set_color(kObjSky, 1, 1, 1, 1);
}

void scene_21_spark_fountains() {
  // The three large systems high above the ring, each from its time on.
  struct BigSparks {
    double from;
    int count;
    float y, spread_x, rise, spread_z, r, g, b, lifetime, size;
  };
  static constexpr BigSparks kBig[3] = {
      {6.0, 256, 40, 3, 3, 3, 1, 1, 0, 4, 1},
      {6.5, 256, 45, 6, 3, 6, 1, 1, 0, 3, 1.5f},
      {7.2, 8000, 46, 48, 3, 48, 1, 1, 0.3f, 2, 1.5f},
  };
  const SceneClock clock = scene_clock_start();
  obj_show_all();
  for (int k = 0; k < kObjFigureCount; ++k) obj_set_visible(kObjFigureFirst + k, 0);
  scene_lamp_cones_visible(0);
  ring_of_still_figures();
  characters_start();
  obj_set_color(kObjTerrain, 0.8f, 0.8f, 0.8f, 1);
  obj_set_color(kObjFloor, 0.6f, 0.6f, 0.6f, 1);
  compose_set_glow(1, 2, 0.1f, 0.8f);
  compose_set_motion_blur(0.1f);
  scene_camera_jump(6, -0.5f, 8.9f, 5, 0, 0);

  do {
    hotkeys_poll();
    characters_play(clock, 0.7);
    // Yellow fountains on every figure, growing faster after 3 s.
    for (int k = 0; k < kObjFigureCount; ++k) {
      const double t = scene_time(clock);
      const double s = t <= 3 ? 0.02 * t + 0.05 : 0.02 * t + 0.1 + 0.1 * (t - 3);
      figure_fountain(k, 1024, 64, 1, 1, 0, static_cast<float>(s));
    }
    const float t = static_cast<float>(scene_time(clock));
    if (t < 4) {
      camera_set_target(6 - 2.5f * t, 0.4f * t - 0.5f, 8.9f + 1.5f * t, 5 - 1.3f * t, 0, 0, 2, 0.8f);
    } else {
      camera_set_target(6 - 2.5f * t, 0.4f * t - 0.5f, 8.9f + 1.5f * t, 0, 8 * (t - 4), 0, 2, 0.8f);
      compose_set_motion_blur(0.2f);
    }
    for (int i = 0; i < 3; ++i) {
      const BigSparks& b = kBig[i];
      if (scene_time(clock) > b.from)
        scene_sparks(kObjBigSparksFirst + i, b.count, 0, b.y, 0, b.spread_x, b.rise, b.spread_z, b.r,
                     b.g, b.b, b.lifetime, b.size);
    }
    camera_update();
    window_follow_size();
    render_set_projection(0.5f, 0.25f, static_cast<float>(2 + 0.2 * scene_time(clock)));
    render_and_present();
  } while (!scene_over(clock, 8));

  characters_stop_others();
  scene_motion_blur_off();
  scene_glow_off();
  characters_stop_leads();
  obj_set_color(kObjTerrain, 1, 1, 1, 1);
  obj_set_color(kObjFloor, 1, 1, 1, 1);
  scene_reset_objects(kObjPropFirst, kObjPropLast);
}
