// The closing scenes: a star of dust on white around a tumbling black
// figure, the figures falling onto the floor under rising beams, the
// walk-off, and the corridor again with the last line fading to black.
#include <algorithm>
#include <cstdint>

#include "demo/engine_services.h"
#include "demo/scene_skeleton.h"
#include "demo/show.h"

namespace {

constexpr const char kLastLine[] = "でもすべてが騙しだった";

// The dust colour for the tenth of a second n (mod 8) of the show pass.
SceneRgb dust_color(int n) {
  static const uint8_t kColors[8][3] = {
      {197, 250, 214}, {197, 250, 214}, {212, 237, 175}, {122, 243, 225},
      {125, 255, 195}, {219, 214, 119}, {227, 73, 111},  {232, 111, 240},
  };
  const uint8_t* c = kColors[n >= 0 && n < 8 ? n : 0];
  return SceneRgb{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f};
}

// Tenths of a second since the show pass started, modulo 8 (-1 when the
// clock reads before the recorded start).
int show_tenth() {
  const long double tenths = 10 * (clock_now() - static_cast<long double>(g_show_start_time));
  if (!(tenths >= 0) || tenths >= 1e18L) return -1;
  return static_cast<int>(static_cast<long long>(tenths) % 8);
}

// The beams of ring place m rise and fade from 0.7 (m + 4) s on, in the
// web's shifting colour.
WebBarLook rising_beam(const SceneClock& clock, int m) {
  WebBarLook look = scene_web_shift_look(clock, m);
  const double rise = 0.7 * (m + 4);
  const double t = scene_time(clock);
  if (t > rise) {
    const double e = t - rise;
    look.a = static_cast<float>(std::max(0.0, 1 - 0.5 * e));
    look.y = static_cast<float>(e + 0.08);
  } else {
    look.a = 1;
    look.y = 0.08f;
  }
  return look;
}

// Start places of the walk-off row, and where each figure walks to.
constexpr FigurePlace kRow[kObjFigureCount] = {
    {-1, kFigureHeight, 1},     {-2, kFigureHeight, 1}, {1, kFigureHeight, 0.6f},
    {3, kFigureHeight, -0.4f},  {0, kFigureHeight, 0.8f}, {2, kFigureHeight, 0},
    {4, kFigureHeight, -1},
};
constexpr FigureWalk kWalkOff[kObjFigureCount] = {
    {-5, 0, 0.5f, 0.9f, 2.4f}, {-5, 0, -1, 0.9f, 2.4f},   {-5, 0, 1, 1, 2.3f},  {-5, 0, 0, 1, 2.3f},
    {-5, 0, -0.5f, 0.9f, 2.34f}, {-5, 0, 0.3f, 1, 2.5f}, {-5, 0, -0.3f, 1.1f, 2.6f},
};
constexpr int kWalkOffOrder[kObjFigureCount] = {1, 2, 3, 4, 0, 5, 6};

constexpr int kWatcher = 146;  // the town character that watches the walk-off

// Corridor pulse phase of the closing scene.
float closing_pulse(const SceneClock& clock) { return static_cast<float>(scene_time(clock) * 0.5); }

}  // namespace

void scene_28_dust_burst() {
  const SceneClock clock = scene_clock_start();
  obj_hide_all();
  render_set_background_color(1, 1, 1);
  render_set_no_clear(0);
  compose_set_motion_blur(0.5f);
  scene_lamp_cones_visible(0);
  for (int k = 0; k < kObjFigureCount; ++k) obj_set_visible(kObjFigureFirst + k, 0);
  obj_set_position(kObjFigureFirst, 0, 0, 0);

  // Mode 3: the dust grows with its age.
  const int dust = tex_get_or_load("data\\effect_dust.png");
  for (int s = kObjSystemFirst; s <= kObjSystemLast; ++s)
    particles_create_ex(s, 3, dust, 100, 1, 0, 0, 10, 3, 3, 0.2f, 1, 0, 0, 2, 0.0017f);
  for (int k = 0; k <= kObjSystemLast - kObjSystemFirst; ++k) {
    const int s = kObjSystemFirst + k;
    if (g_objects.particle_count[s] > 0)
      particles_set_velocity(s, 12 * scene_sin_degrees(22.5 * k), 12 * scene_cos_degrees(22.5 * k), 0);
  }

  obj_set_position(kObjFigureFirst, 0, -0.5f, 1);
  obj_set_rotation(kObjFigureFirst, 0, 0, 0);
  obj_set_visible(kObjFigureFirst, 1);
  scene_figures_anim(kObjFigureFirst, 1, 9, 0.05f, 0, 1);
  obj_set_span_limit(kObjFigureFirst, 2);
  obj_set_color(kObjFigureFirst, 0, 0, 0, 1);
  camera_set_position(0, 0, 0);
  scene_reset_objects(kObjShadowFirst, kObjShadowResetLast);

  do {
    // A reborn particle takes the colour of the moment of its rebirth.
    const SceneRgb c = dust_color(show_tenth());
    for (int s = kObjSystemFirst; s <= kObjSystemLast; ++s) particles_set_color(s, c.r, c.g, c.b, 2);
    obj_set_rotation(kObjFigureFirst, static_cast<float>(-0.2 * scene_time(clock)),
                     static_cast<float>(15 * scene_time(clock) + 120),
                     static_cast<float>(0.2 * scene_time(clock)));
    scene_camera_direct(0, 0, static_cast<float>(0.05 * scene_time(clock)), 0, 0,
                        static_cast<float>(scene_time(clock)));
    // The render size stays as it is during this scene.
    hotkeys_poll();
    render_and_present();
  } while (!scene_over(clock, 5));

  // The white background and the motion blur stay for the next scenes.
  render_set_no_clear(1);
  obj_set_span_limit(kObjFigureFirst, 0);
  obj_set_color(kObjFigureFirst, 1, 1, 1, 1);
  obj_set_position(kObjFigureFirst, 0, 0, 0);
  scene_reset_objects(kObjSystemFirst, kObjSystemLast);
}

void scene_29_falling_beams() {
  const SceneClock clock = scene_clock_start();
  obj_show_all();
  scene_lamp_cones_visible(0);
  for (int k = 0; k < kObjFigureCount; ++k) obj_set_visible(kObjFigureFirst + k, 1);
  scene_figures_on_ring(kRingRadius, 2.6f);
  scene_figures_anim(kObjFigureFirst, kObjFigureCount, 2, 0.3f, 1, 1);
  obj_set_color(kObjFloor, 0.6f, 0.6f, 0.6f, 1);
  compose_set_glow(1, 2, 0.1f, 0.8f);
  compose_set_motion_blur(0.15f);

  do {
    hotkeys_poll();
    compose_set_motion_blur(static_cast<float>(0.1 * scene_time(clock) + 0.1));
    scene_figure_shadows(0);

    // One figure after another falls to the floor, 0.7 s apart, and plays
    // its clip backwards once it lands.
    for (int l = 0; l < kObjFigureCount; ++l) {
      if (!(scene_time(clock) > 0.7 * l)) continue;
      const int id = kObjFigureFirst + l;
      float y = obj_get_position_y(id) - 1.4f * frame_timing.capped_step;
      if (y <= 0) {
        y = 0;
        obj_set_anim_speed(id, -0.8f);
      }
      obj_set_position(id, obj_get_position_x(id), y, obj_get_position_z(id));
      obj_set_rotation(id, 0, 0, 0);
    }

    scene_ring_web(kObjWebBarFirst, clock, rising_beam);
    if (scene_time(clock) > 2) compose_set_motion_blur(0.3f);

    const double h = 15 * scene_time(clock);
    scene_camera_jump(4.5f * scene_cos_degrees(h), static_cast<float>(3 + 0.3 * scene_time(clock)),
                      4 * scene_sin_degrees(h), 0,
                      static_cast<float>(0.5 - 0.1 * scene_time(clock)), 0);
    window_follow_size();
    render_and_present();
  } while (!scene_over(clock, 7));

  // The shadows stay until the next scene resets them.
  scene_ring_effects_reset();
  scene_reset_objects(kObjPropFirst, kObjPropLast);
  obj_set_color(kObjFloor, 1, 1, 1, 1);
}

void scene_30_walk_off() {
  const SceneClock clock = scene_clock_start();
  obj_show_all();
  scene_lamp_cones_visible(0);
  scene_figures_place(kRow, kObjFigureCount);

  scene_figures_anim(kWatcher, 1, 10, -0.0001f, 1, 1);
  scene_object_move_by(kWatcher, 0, 0.25f, -0.4f);
  for (int id = kObjCharacterFirst; id <= kObjCharacterSlotLast; ++id) {
    if (id == kWatcher) continue;
    scene_figures_anim(id, 1, 7, 1, 0, 1);
    scene_object_move_by(id, 0, 0.25f, -0.4f);
  }
  scene_figures_anim(kObjMainCharacter, 1, 10, -0.0001f, 1, 1);
  scene_object_move_by(kObjMainCharacter, 0, 0.25f, -0.9f);

  for (int k = 0; k < kObjFigureCount; ++k) {
    const int id = kObjFigureFirst + k;
    obj_set_anim_time(id, 0);
    obj_set_scale(id, 1, 1, 1);
    obj_set_rotation(id, 0, 0, 0);
  }
  scene_reset_objects(kObjShadowFirst, kObjShadowResetLast);
  hotkeys_poll();

  for (;;) {
    // The figures play their clip forward from 0.6 s, backward from 1 s.
    for (int k = 0; k < kObjFigureCount; ++k) {
      if (!(scene_time(clock) < 2)) break;
      float speed = 0;
      if (scene_time(clock) < 1) {
        if (!(scene_time(clock) > 0.6)) continue;
        speed = 1;
      } else {
        speed = -0.5f;
      }
      obj_set_anim_clip(kObjFigureFirst + k, 2);
      obj_set_anim_speed(kObjFigureFirst + k, speed);
      obj_set_anim_playing(kObjFigureFirst + k, 1);
    }
    if (scene_time(clock) > 2) {
      for (int k = 0; k < kObjFigureCount; ++k) obj_set_anim_speed(kObjFigureFirst + k, 1);
      scene_figures_walk_table(kWalkOff, kWalkOffOrder, kObjFigureCount, 160, 1);
    }

    const double t = scene_time(clock);
    scene_camera_direct(-2, 0.8f, static_cast<float>(-1 - 0.3 * t), static_cast<float>(20 - 2.5 * t),
                        static_cast<float>(90 - 12 * t), 0);
    window_follow_size();
    const double tf = scene_time(clock);
    if (tf > 5.5) {
      const float pull = static_cast<float>(10 * (tf - 5.5));
      compose_set_focus_blur(1, 0.01f, 0, 6 + pull, 16 + pull);
    } else {
      scene_focus_blur_standard();
    }
    render_and_present();
    if (scene_over(clock, 6)) break;
    hotkeys_poll();
    scene_figure_shadows(0);
  }

  scene_focus_blur_off();
  scene_clear_figure_paths();
  for (int id = kObjCharacterFirst; id <= kObjCharacterSlotLast; ++id) {
    if (id == kWatcher) continue;
    scene_figures_anim(id, 1, 11, 1, 0, 0);
    scene_object_move_by(id, 0, -0.25f, 0.4f);
  }
  // The watcher and the main character keep their slow backward speed.
  for (const int id : {kWatcher, kObjMainCharacter}) {
    obj_set_anim_clip(id, 11);
    obj_set_anim_time(id, 0);
    obj_set_anim_playing(id, 0);
  }
  scene_object_move_by(kWatcher, 0, -0.25f, 0.4f);
  scene_object_move_by(kObjMainCharacter, 0, -0.25f, 0.9f);
  obj_set_color(kObjTerrain, 1, 1, 1, 1);
}

void scene_31_closing_corridor() {
  obj_hide_all();
  compose_set_glow(1, 3, 0.1f, 0.7f);
  compose_set_motion_blur(0.1f);
  for (int k = 0; k < kObjFigureCount; ++k) obj_set_visible(kObjFigureFirst + k, 1);

  static constexpr FigurePlace kStarts[kObjFigureCount] = {
      {0, kFigureHeight, 5},        {-0.4f, kFigureHeight, 4.5f}, {0.4f, kFigureHeight, 4.3f},
      {-0.5f, kFigureHeight, 3.1f}, {-0.42f, kFigureHeight, 2.5f}, {0.45f, kFigureHeight, 2.15f},
      {-0.5f, kFigureHeight, 2.1f},
  };
  static constexpr float kRates[kObjFigureCount] = {2.4f, 2.5f, 2.6f, 2.54f, 2.51f, 2.52f, 2.53f};
  static constexpr int kOrder[kObjFigureCount] = {0, 1, 2, 3, 4, 5, 6};
  scene_figures_place(kStarts, kObjFigureCount);
  // Each walks straight toward the camera.
  FigureWalk walks[kObjFigureCount];
  for (int k = 0; k < kObjFigureCount; ++k) walks[k] = FigureWalk{kStarts[k].x, 0, 0, 0.5f, kRates[k]};
  scene_figures_walk_table(walks, kOrder, kObjFigureCount, 100, -1);

  for (int k = 0; k < kObjFigureCount; ++k) obj_set_rotation(kObjFigureFirst + k, 0, 180, 0);
  scene_figures_stagger();
  layer_set_fade(0);
  scene_figures_unit_scale();
  for (int k = 0; k < kObjFigureCount; ++k) {
    obj_set_color(kObjFigureFirst + k, 0, 0, 0, 1);
    obj_set_span_limit(kObjFigureFirst + k, 2);
  }
  scene_build_corridor(tex_get_or_load("fal1.png"), 0);
  const SceneClock clock = scene_clock_start();

  do {
    // The veil darkens in the last second; a last frame that comes late
    // keeps it black instead of letting it grow past opaque.
    const double t_fade = scene_time(clock);
    const float veil = t_fade > 6 ? static_cast<float>(std::min(1.0, t_fade - 6)) : 0.0f;
    layer_set_color(kLayerFade, 0, 0, 0, veil);

    scene_camera_direct(0, static_cast<float>(0.2 + 0.01 * scene_time(clock)), 0,
                        static_cast<float>(360 - scene_time(clock)), 0, 0);
    scene_figure_shadows(0);
    scene_corridor_pulse(clock, closing_pulse);

    // Sparks circling each figure once every two seconds.
    for (int k = 0; k < kObjFigureCount; ++k) {
      const int figure = kObjFigureFirst + k, system = kObjSystemFirst + k;
      const float x = obj_get_position_x(figure), z = obj_get_position_z(figure);
      const double r = 180 * scene_time(clock);
      scene_sparks(system, 400, x + 0.15f * scene_sin_degrees(r), 0.6f,
                   z + 0.15f * scene_cos_degrees(r), 0.3f, 0.1f, 0.3f, 0.9f, 0.9f, 0.3f, 4, 0.02f);
      if (g_objects.particle_count[system] > 0) particles_set_velocity(system, 0, -0.05f, 0);
    }

    const double t = scene_time(clock);
    if (t > 0) {
      const float a = scene_text_alpha(t, 0, 7);
      const float u = static_cast<float>(0.025 * t);
      scene_title_text(clock, kLastLine, a, 0.15f - u, 0.1f + 3.4f * u, 0.1f + 0.8f * u,
                       0.1f - 1.5f * u, 0.15f + 3.1f * u, 0.15f + 0.8f * u);
    }
    scene_frame_present();
  } while (!scene_over(clock, 7));

  layer_clear_fade(1, 1);
  scene_reset_objects(kObjShadowFirst, kObjOpeningLast);
  scene_hide_figures();
  scene_figures_plain();
  scene_glow_off();
  scene_motion_blur_off();
  scene_reset_objects(kObjSystemFirst, kObjSystemLast);
  // Every layer but layer 0, which is never drawn.
  const uint64_t layers = layer_capacity();
  for (uint64_t layer = 1; layer < layers; ++layer) layer_clear(static_cast<uint32_t>(layer));
}
