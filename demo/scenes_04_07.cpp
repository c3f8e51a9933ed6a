// The arrival scenes: a crane shot rising over the figures as they walk to
// the origin, a turning camera over the figures walking to new places, the
// street lamps' cones coming on while the veil lifts in steps, and the
// figures in a row starting their animation one after the other.
#include "demo/scene_skeleton.h"
#include "demo/show.h"

#include "demo/engine_services.h"

namespace {

// Figure starts and walks of the crane shot: every figure walks to the
// origin.
constexpr FigurePlace kCraneStarts[kObjFigureCount] = {
    {-3, kFigureHeight, 0},       {-4, kFigureHeight, -0.5f},   {-4.5f, kFigureHeight, -0.7f},
    {5, kFigureHeight, 0.9f},     {3.4f, kFigureHeight, -0.5f}, {4.4f, kFigureHeight, 0.85f},
    {-3.7f, kFigureHeight, -0.9f},
};
constexpr FigureWalk kCraneWalks[kObjFigureCount] = {
    {0, 0, 0, 1, 2.4f},  {0, 0, 0, 1, 2.5f},  {0, 0, 0, 1, 2.6f},  {0, 0, 0, 1, 2.64f},
    {0, 0, 0, 1, 2.51f}, {0, 0, 0, 1, 2.42f}, {0, 0, 0, 1, 2.43f},
};
constexpr int kCraneOrder[kObjFigureCount] = {0, 1, 2, 3, 4, 5, 6};

// The walk-in: the figures spread out on the line z = 0, all ending facing
// 1 degree.
constexpr FigurePlace kWalkInStarts[kObjFigureCount] = {
    {-1, kFigureHeight, 0},          {-2, kFigureHeight, -1.5f},      {-2.5f, kFigureHeight, -1.7f},
    {-3, kFigureHeight, 1.9f},       {-2.4f, kFigureHeight, -1.5f},   {-1.4f, kFigureHeight, 0.85f},
    {-2.7f, kFigureHeight, -2.9f},
};
constexpr FigureWalk kWalkInWalks[kObjFigureCount] = {
    {-1, 0, 0, 0.9f, 2.4f}, {2, 0, 0, 0.9f, 2.4f},  {1, 0, 0, 1, 2.3f},    {3, 0, 0, 1, 2.3f},
    {0, 0, 0, 0.9f, 2.34f}, {-2, 0, 0, 1, 2.5f},    {-3, 0, 0, 1.1f, 2.6f},
};
constexpr int kWalkInOrder[kObjFigureCount] = {1, 2, 3, 4, 0, 5, 6};

// Lamps on: the figures stand on the line z = 0 and walk slowly toward the
// camera.
constexpr FigurePlace kLampsStarts[kObjFigureCount] = {
    {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {-1, 0, 0}, {-2, 0, 0}, {-3, 0, 0},
};
constexpr FigureWalk kLampsWalks[kObjFigureCount] = {
    {0, 0, 3, 0.4f, 1.8f},  {1, 0, 3, 0.4f, 1.9f},  {2, 0, 3, 0.4f, 1.9f}, {3, 0, 3, 0.4f, 1.84f},
    {-1, 0, 3, 0.4f, 1.8f}, {-2, 0, 3, 0.4f, 1.7f}, {-3, 0, 3, 0.4f, 1.8f},
};
constexpr int kLampsOrder[kObjFigureCount] = {0, 3, 2, 1, 4, 5, 6};

// The lamp timeline: cone k comes on after kLampTimes[k] seconds, and the
// veil's alpha steps down at the same moments.
constexpr double kLampTimes[kObjLampConeCount] = {1, 1.2, 2.1, 2.6};
constexpr float kLampVeil[kObjLampConeCount] = {0.3f, 0.2f, 0.1f, 0};
constexpr double kLampGlowStart = 2.1;

// The line-up: the row at z = 2, and when each figure starts playing.
constexpr FigurePlace kLineUpPlaces[kObjFigureCount] = {
    {0, 0, 2}, {1, 0, 2}, {2, 0, 2}, {3, 0, 2}, {-1, 0, 2}, {-2, 0, 2}, {-3, 0, 2},
};
struct FigureCue {
  int figure;
  float time;
};
constexpr FigureCue kLineUpStarts[kObjFigureCount] = {
    {206, 1}, {205, 2}, {204, 3}, {200, 4}, {201, 5}, {202, 6}, {203, 7},
};
constexpr int kLineUpClip = 2;
constexpr float kLineUpKeyframe = 3;

// Every world object shown, the lamp cones hidden where the scene starts
// in the dark, the seven figures shown and placed.
void arrival_setup(const FigurePlace* places, bool hide_lamp_cones) {
  obj_show_all();
  if (hide_lamp_cones) scene_lamp_cones_visible(0);
  scene_figures_place(places, kObjFigureCount);
}

}  // namespace

void scene_04_crane_shot() {
  const SceneClock clock = scene_clock_start();
  layer_set_fade(1);
  arrival_setup(kCraneStarts, true);
  scene_figures_walk_table(kCraneWalks, kCraneOrder, kObjFigureCount, 100, -1);
  scene_figures_stagger();
  scene_figures_unit_scale();

  do {
    hotkeys_poll();
    scene_fade_in_step(scene_time(clock));
    scene_figure_shadows(0);
    const float t = static_cast<float>(scene_time(clock));
    scene_camera_direct(-6, t + 0.5f, static_cast<float>(0.1 * scene_time(clock)), 40, 90, 0);
    window_follow_size();
    render_and_present();
  } while (!scene_over(clock, 2));

  layer_clear_fade(1, 1);
}

void scene_05_walk_in() {
  const SceneClock clock = scene_clock_start();
  arrival_setup(kWalkInStarts, true);
  scene_figures_walk_table(kWalkInWalks, kWalkInOrder, kObjFigureCount, 160, 1);
  scene_figures_stagger();
  scene_figures_unit_scale();
  scene_reset_objects(kObjShadowFirst, kObjShadowResetLast);
  hotkeys_poll();

  for (;;) {
    const float z = static_cast<float>(-1 - 0.3 * scene_time(clock));
    const float yaw = static_cast<float>(90 - 12 * scene_time(clock));
    const float pitch = static_cast<float>(20 - 2.5 * scene_time(clock));
    scene_camera_direct(-2, 0.8f, z, pitch, yaw, 0);
    window_follow_size();
    // The focus plane starts to move away at 10 units per second.
    const double t = scene_time(clock);
    if (t <= 5.5) {
      scene_focus_blur_standard();
    } else {
      const float s = static_cast<float>(10 * (t - 5.5));
      compose_set_focus_blur(1, 0.01f, 0, 6 + s, 16 + s);
    }
    render_and_present();
    if (scene_over(clock, 7)) break;
    hotkeys_poll();
    scene_figure_shadows(0);
  }

  scene_focus_blur_off();
}

void scene_06_lamps_on() {
  const SceneClock clock = scene_clock_start();
  arrival_setup(kLampsStarts, true);
  scene_figures_unit_scale();
  scene_figures_walk_table(kLampsWalks, kLampsOrder, kObjFigureCount, 160, -1);
  scene_camera_jump(0, 4, 6, 0, 2, 0);
  layer_set_fade(0.4f);
  scene_reset_objects(kObjShadowFirst, kObjShadowResetLast);
  hotkeys_poll();

  for (;;) {
    const float y = static_cast<float>(4 + 0.5 * scene_time(clock));
    const float z = static_cast<float>(6 + 1.5 * scene_time(clock));
    scene_camera_glide(0, y, z, 0, 2, 0, 1, 0.9f);
    window_follow_size();
    render_and_present();

    // The timeline: each test reads the clock anew, so one frame can show a
    // cone while its veil step waits for the next frame.
    for (int k = 0; k < kObjLampConeCount; ++k)
      if (scene_time(clock) > kLampTimes[k]) obj_set_visible(kObjLampConeFirst + k, 1);
    for (int k = 0; k < kObjLampConeCount; ++k)
      if (scene_time(clock) > kLampTimes[k]) layer_set_fade(kLampVeil[k]);
    const double t = scene_time(clock);
    if (t > kLampGlowStart)
      compose_set_glow(1, 0, 0.1f, static_cast<float>(0.5 + 0.4 * (t - kLampGlowStart)));

    if (scene_over(clock, 6)) break;
    hotkeys_poll();
    scene_figure_shadows(0);
  }

  scene_glow_off();
  scene_clear_figure_paths();
  scene_reset_objects(kObjShadowFirst, kObjShadowFirst + kObjFigureCount - 1);
}

// Clip 2 does not loop: a figure started at keyframe 3 and played backwards
// walks back through the clip once and then stands on its first keyframe.
void scene_07_line_up() {
  const SceneClock clock = scene_clock_start();
  arrival_setup(kLineUpPlaces, false);
  scene_figures_unit_scale();
  scene_figures_anim(kObjFigureFirst, kObjFigureCount, kLineUpClip, -1, kLineUpKeyframe, 0);
  scene_camera_jump(-6, -0.5f, 7.7f, 0, 0, 0);

  do {
    hotkeys_poll();
    for (const FigureCue& cue : kLineUpStarts)
      if (scene_time(clock) > cue.time) obj_set_anim_playing(cue.figure, 1);
    const float x = static_cast<float>(1.5 * scene_time(clock) - 6);
    const float y = static_cast<float>(0.05 * scene_time(clock) - 0.5);
    scene_camera_glide(x, y, 7.7f, 0, 0, 0, 2, 0.8f);
    window_follow_size();
    scene_render_and_show();
  } while (!scene_over(clock, 8));
}
