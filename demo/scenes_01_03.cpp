// The opening scenes: the corridor walk with the group name, the corridor
// with the wall shadows and the credits, and the mirror floor.
#include "demo/scene_skeleton.h"
#include "demo/show.h"

#include "demo/engine_services.h"

namespace {

constexpr const char kGroupName[] = "Farhold";
constexpr const char kWebAddress[] = "www.farhold.example";
constexpr const char kCreditDemo[] = "デ モ :Pelko";
constexpr const char kCreditMusic[] = "音 楽 :Tamberlin";

// Start positions of the seven figures.
constexpr FigurePlace kFigureStarts[kObjFigureCount] = {
    {0.0f, kFigureHeight, 0.0f},    {-0.4f, kFigureHeight, -0.5f},  {0.4f, kFigureHeight, -0.7f},
    {-0.5f, kFigureHeight, -1.9f},  {-0.42f, kFigureHeight, -2.5f}, {0.45f, kFigureHeight, -2.85f},
    {-0.5f, kFigureHeight, -2.9f},
};

// Animation rates of the walks.
constexpr float kWalkRates1[kObjFigureCount] = {2.4f, 2.5f, 2.6f, 2.54f, 2.51f, 2.52f, 2.53f};
constexpr float kWalkRates2[kObjFigureCount] = {2.5f, 2.6f, 2.4f, 2.44f, 2.51f, 2.62f, 2.43f};
constexpr float kWalkRates3[3] = {2.4f, 2.5f, 2.6f};

// Every corridor scene walks its figures with the same fixed arguments; only the rate table and
// the figure count change, and count must not exceed the table's length.
void walk_down_corridor(const float* rates, int count) {
  scene_figures_walk(rates, count, 0, 0, 20, 0.5f, 100);
}

// Places the first count figures at the first count entries of kFigureStarts, so scene 3 with
// count 3 uses only the three front positions.
void figures_setup(int count) {
  scene_figures_place(kFigureStarts, count);
}

}  // namespace

void scene_01_tunnel() {
  const SceneClock clock = scene_clock_start();
  // Figures are placed before their walk is set; the fade layer is raised to 1 here and cleared
  // after the loop.
  figures_setup(kObjFigureCount);
  walk_down_corridor(kWalkRates1, kObjFigureCount);
  scene_figures_stagger();
  layer_set_fade(1);
  scene_figures_unit_scale();
  scene_build_corridor(tex_get_or_load("fal1.png"), 0);

  do {
    scene_fade_in_step(scene_time(clock));
    // Pitch falls one degree per second: 360 at the start, 350 when the scene ends at 10 s.
    const float pitch = static_cast<float>(360 - scene_time(clock));
    scene_camera_direct(0, 0.2f, 0, pitch, 0, 0);
    scene_figure_shadows(0);
    // The pulse value is half the elapsed time, e.g. 2 at 4 s.
    scene_corridor_pulse(clock, [](const SceneClock& c) {
      return static_cast<float>(scene_time(c) * 0.5);
    });

    const double t = scene_time(clock);
    if (t > 3) {
      const float a = scene_text_alpha(t, 3, 7);
      // u grows by 0.07 per second from 3 s, so at 7 s u = 0.28 and the first copy's x is 0.3 −
      // 0.28 = 0.02.
      const float u = static_cast<float>((t - 3) * 0.07);
      // Three copies of the name: grey at alpha a, then white echoes at 0.1a and 0.05a shifted by
      // u, 1.5u and 2u, so the echoes drift faster than the main text.
      text_wavy_2000(kGroupName, 0.3f - u, 0.4f - 0.2f * u, 0.5f, 0.5f, 0.5f, a, 0.13f, 0.3f, 0.014f,
                     static_cast<float>(-100 * scene_time(clock)));
      text_wavy_1500(kGroupName, 0.305f - 1.5f * u, 0.405f - 0.3f * u, 1, 1, 0.1f * a, 0.15f, 0.3f,
                     0.014f, static_cast<float>(-100 * scene_time(clock)));
      text_wavy_1000(kGroupName, 0.31f - 2 * u, 0.41f - 0.4f * u, 1, 1, 0.05f * a, 0.25f, 0.3f,
                     static_cast<float>(-100 * scene_time(clock)));
      // The address joins at 5 s with its own alpha ramp over 5 to 10 s, and its wave phase runs
      // twice as fast.
      if (t > 5) {
        const float b = scene_text_alpha(t, 5, 10);
        text_wavy_at(kLayerWavyAt2500, kWebAddress, 0.7f - u, 0.9f - 0.2f * u, 0.5f, 0.5f, 0.5f, b,
                     0.06f, 0.3f, static_cast<float>(-200 * scene_time(clock)));
      }
    }
    // The exit test comes after the present, so a frame is drawn even when the clock is already
    // past the end.
    scene_frame_present();
  } while (!scene_over(clock, 10));

  layer_clear_fade(1, 1);
  scene_reset_objects(kObjShadowFirst, kObjOpeningLast);
  scene_hide_figures();
  scene_clear_layers();
}

void scene_02_corridor_credits() {
  const SceneClock clock = scene_clock_start();
  figures_setup(kObjFigureCount);
  walk_down_corridor(kWalkRates2, kObjFigureCount);
  scene_figures_stagger();
  scene_figures_unit_scale();
  // Built two frame depths further back than scene 1's corridor, which starts at 0.
  scene_build_corridor(tex_get_or_load("fal1.png"), -2 * kCorridorFrameDepth);
  compose_set_motion_blur(0.1f);

  do {
    // The veil's alpha follows the fade-in step; the layer itself stays as
    // the previous scene left it (hidden), so no fade is seen.
    scene_fade_in_step(scene_time(clock));
    const float pitch = static_cast<float>(360 - scene_time(clock));
    // Yaw turns 3 degrees per second from 60, reaching 75 at the 5 s end.
    const float yaw = static_cast<float>(60 + 3 * scene_time(clock));
    scene_camera_direct(0, 0.4f, 0, pitch, yaw, 0);

    // Wall shadows, rebuilt from scratch every frame.
    for (int k = 0; k < kObjFigureCount; ++k) {
      const int figure = kObjFigureFirst + k, shadow = kObjShadowFirst + k;
      if (shadow < g_objects.capacity) obj_reset(shadow);
      if (figure < g_objects.capacity) obj_copy_geometry(shadow, figure, 1, 1);
      obj_set_color(shadow, 0, 0, 0, 1);
      // The shadow keeps its copied y and z but is pinned to x = 0.88.
      obj_set_position(shadow, 0.88f, obj_get_position_y(shadow), obj_get_position_z(shadow));
      obj_set_color(figure, 1, 1, 1, 1);
    }

    scene_corridor_pulse(clock, [](const SceneClock& c) {
      return static_cast<float>(0.2 + scene_time(c) / 6);
    });

    const double t = scene_time(clock);
    if (t > 1) {
      const float a = scene_text_alpha(t, 1, 5);
      // u is measured from 3 s while the credits start at 1 s, so it is −0.14 at 1 s, 0 at 3 s and
      // 0.14 at 5 s.
      const float u = static_cast<float>((t - 3) * 0.07);
      text_wavy_2000(kCreditDemo, 0.3f - u, 0.2f - 0.2f * u, 0.5f, 0.5f, 0.5f, a, 0.16f, 0.3f, 0.014f,
                     static_cast<float>(-100 * scene_time(clock)));
      text_wavy_1500(kCreditDemo, 0.305f - 1.5f * u, 0.205f - 0.3f * u, 1, 1, 0.1f * a, 0.18f, 0.3f,
                     0.014f, static_cast<float>(-100 * scene_time(clock)));
      // The music credit moves by +u and the demo credit by −u, so they drift apart.
      text_wavy_at(kLayerWavyAt2500, kCreditMusic, 0.1f + u, 0.6f - 0.2f * u, 0.5f, 0.5f, 0.5f, a,
                   0.13f, 0.3f, static_cast<float>(-100 * scene_time(clock)));
      text_wavy_1000(kCreditMusic, 0.105f + 1.5f * u, 0.605f - 0.3f * u, 1, 1, 0.1f * a, 0.15f, 0.3f,
                     static_cast<float>(-100 * scene_time(clock)));
    }
    scene_frame_present();
  } while (!scene_over(clock, 5));

  layer_clear_fade(1, 1);
  scene_reset_objects(kObjShadowFirst, kObjOpeningLast);
  scene_hide_figures();
  // The loop coloured the figures every frame, so they are set white again.
  for (int k = 0; k < kObjFigureCount; ++k) obj_set_color(kObjFigureFirst + k, 1, 1, 1, 1);
  scene_motion_blur_off();
  scene_clear_layers();
}

void scene_03_mirror_floor() {
  const SceneClock clock = scene_clock_start();
  figures_setup(3);
  walk_down_corridor(kWalkRates3, 3);
  scene_figures_stagger();
  scene_figures_unit_scale();
  const int texture = tex_get_or_load("fal1.png");
  for (int i = 0; i < kCorridorFrameCount; ++i) {
    // Floor tiles take every tenth id after kObjCorridorFirst, e.g. i = 2 uses kObjCorridorFirst +
    // 21, laid one frame depth apart along z.
    const int tile = kObjCorridorFirst + 1 + 10 * i;
    mesh_build_box(tile, texture, 2, 0, kCorridorFrameDepth);
    obj_set_position(tile, 0, 0, kCorridorFrameDepth * i);
    // Alpha 0.5 lets the mirrored copies below the floor show through.
    obj_set_color(tile, 1, 1, 1, 0.5f);
  }

  do {
    // Fade to black over the second half.
    const float c = static_cast<float>(4 - scene_time(clock) / 2);
    if (c <= 2 && c < 1.99f) {
      layer_set_fade(1);
      layer_set_color(kLayerFade, 0, 0, 0, (2 - c) * 0.5f);
    }
    // At 8 s the camera stands at (−0.2, 1.0, 2.0) with pitch 63.
    const float x = static_cast<float>(0.2 - 0.05 * scene_time(clock));
    const float y = static_cast<float>(0.2 + 0.1 * scene_time(clock));
    const float z = static_cast<float>(0.25 * scene_time(clock));
    const float pitch = static_cast<float>(55 + scene_time(clock));
    scene_camera_direct(x, y, z, pitch, 0, 0);

    // Grey upside-down copies under the half-transparent floor and flat
    // black shadows on it.
    for (int k = 0; k < 3; ++k) {
      const int figure = kObjFigureFirst + k, mirror = kObjShadowFirst + k;
      // Cloned anew each frame so the mirror matches the figure as it is now, then flipped by a y
      // scale of −1.
      obj_clone(figure, mirror);
      obj_set_color(mirror, 0.2f, 0.2f, 0.2f, 1);
      obj_set_scale(mirror, 1, -1, 1);
      if (figure < g_objects.capacity) obj_copy_geometry(kObjFloorShadowFirst + k, figure, 1, 0);
      obj_set_color(kObjFloorShadowFirst + k, 0, 0, 0, 1);
    }
    scene_frame_present();
  } while (!scene_over(clock, 8));

  layer_clear_fade(1, 1);
  scene_reset_objects(kObjShadowFirst, 709);
  scene_hide_figures();
}
