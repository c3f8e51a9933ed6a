// The town walk with the first poem line and the strobe dance of one black
// figure.
#include <cmath>

#include "demo/scene_skeleton.h"
#include "demo/show.h"
#include "demo/world.h"

#include "demo/engine_services.h"

namespace {

// The town walk: two seated characters play their clip and are lifted a
// little and moved back while they do; a standing one walks across.
constexpr int kTownSitter = kObjSeatedFirst + 6;    // 146
constexpr int kTownWalker = kObjStandingFirst + 4;  // 153
constexpr int kTownPlayClip = 10;
constexpr int kTownRestClip = 11;
constexpr float kTownLift = 0.25f;
constexpr float kSitterBack = 0.4f;
constexpr float kMainBack = 0.9f;
constexpr double kSitterStart = 2.5, kMainStart = 4.5;
// From 5.4 s z gains an extra 0.5 per second and blur rises to 0.15; at 8 s z = 0.8 + 5.7 + 0.5 ×
// 2.6 = 7.8.
constexpr double kTownFastFrom = 5.4;

constexpr const char kPoemLine[] = "小さいのころからの";

// The strobe dance.
constexpr int kDanceClip = 8;
constexpr float kDanceBlur = 0.18f;
constexpr float kFlashLevel = 0.85f, kLowLevel = 0.65f, kLevelFall = 0.5f;
constexpr float kOrbitRate = 45;  // degrees per second

// Rewinds and pauses clip 10 at speed 1 and moves the character up by kTownLift and back by back
// along −z; playback is started later by the scene loop.
void town_character_ready(int id, float back) {
  obj_set_anim_clip(id, kTownPlayClip);
  obj_set_anim_time(id, 0);
  obj_set_anim_playing(id, 0);
  obj_set_anim_speed(id, 1);
  scene_object_move_by(id, 0, kTownLift, -back);
}

// Undoes town_character_ready: rest clip rewound and paused, the move reversed, so both calls must
// get the same back.
void town_character_back(int id, float back) {
  obj_set_anim_clip(id, kTownRestClip);
  obj_set_anim_time(id, 0);
  obj_set_anim_playing(id, 0);
  scene_object_move_by(id, 0, -kTownLift, back);
}

// The measured frame rate for per-second steps: the frame timing's current
// rate, or 0 when it is not a positive number (the caller then skips its
// step rather than dividing by it).
float usable_fps() {
  const float fps = frame_timing.fps;
  // A NaN rate also fails fps > 0 and yields 0.
  return fps > 0 ? fps : 0;
}

}  // namespace

void scene_08_town_walk() {
  const SceneClock clock = scene_clock_start();
  obj_show_all();
  for (int k = 0; k < kObjFigureCount; ++k) obj_set_visible(kObjFigureFirst + k, 0);
  scene_figures_unit_scale();
  scene_camera_jump(-6, -0.5f, 5.7f, 6, 1, 13);

  // The walker crosses the street; where it stood is kept for the end.
  const float saved_x = obj_get_position_x(kTownWalker);
  const float saved_y = obj_get_position_y(kTownWalker);
  const float saved_z = obj_get_position_z(kTownWalker);
  const float saved_heading = obj_get_rotation_y_checked(kTownWalker);
  obj_set_position(kTownWalker, -4, saved_y, 5.7f);
  obj_set_rotation(kTownWalker, 0, 90, 0);
  if (kTownWalker < g_objects.capacity)
    path_move_to(kTownWalker, 0, 0, 4, saved_y, 5.7f, 1.5f, 2.5f, 100, -1);

  town_character_ready(kTownSitter, kSitterBack);
  town_character_ready(kObjMainCharacter, kMainBack);
  compose_set_motion_blur(0.1f);

  do {
    hotkeys_poll();
    // Flags are set every frame once their time has passed: the sitter plays from 2.5 s, the main
    // character from 4.5 s.
    if (scene_time(clock) > kSitterStart) obj_set_anim_playing(kTownSitter, 1);
    if (scene_time(clock) > kMainStart) obj_set_anim_playing(kObjMainCharacter, 1);

    const double t = scene_time(clock);
    float z = static_cast<float>(0.1 * t + 5.7);
    if (t >= kTownFastFrom) {
      compose_set_motion_blur(0.15f);
      z += static_cast<float>(0.5 * (t - kTownFastFrom));
    }
    scene_camera_glide(static_cast<float>(1.5 * t - 6), static_cast<float>(0.2 * t - 0.5), z, 6, 1,
                       13, 2, 0.8f);
    window_follow_size();

    // The clock is read again, so d can be a little later than the t the camera used.
    const double d = scene_time(clock);
    if (d > 3) {
      const float a = scene_text_alpha(d, 3, 8);
      const float u = static_cast<float>((d - 3) * 0.07);
      text_wavy_at(kLayerWavyAt2500, kPoemLine, 0.1f + u, 0.2f + 0.2f * u, 0.5f, 0.5f, 0.4f, a, 0.1f,
                   0.35f, static_cast<float>(-100 * scene_time(clock)));
      text_wavy_1000(kPoemLine, 0.15f + 1.5f * u, 0.195f + 0.3f * u, 1, 1, 0.1f * a, 0.11f, 0.35f,
                     static_cast<float>(-100 * scene_time(clock)));
      text_wavy_at(kLayerWavyAt500, kPoemLine, 0.405f + 1.3f * u, 0.305f + 0.3f * u, 1, 1, 1,
                   0.1f * a, 0.12f, 0.35f, static_cast<float>(-100 * scene_time(clock)));
    }
    // The perspective sinks from 2 toward 1.2.
    render_set_projection(0.5f, 0.25f, static_cast<float>(2 - 0.1 * d));
    render_and_present();
  } while (!scene_over(clock, 8));

  // The path is cleared under the same capacity check that guarded setting it.
  if (kTownWalker < g_objects.capacity) path_clear(kTownWalker);
  obj_set_position(kTownWalker, saved_x, saved_y, saved_z);
  obj_set_rotation(kTownWalker, 0, saved_heading, 0);
  town_character_back(kTownSitter, kSitterBack);
  town_character_back(kObjMainCharacter, kMainBack);
  scene_clear_layers();
}

void scene_09_strobe_dance() {
  const SceneClock clock = scene_clock_start();
  compose_set_motion_blur(kDanceBlur);
  obj_hide_all();
  obj_set_visible(kObjFigureFirst, 1);
  for (int k = 1; k < kObjFigureCount; ++k) obj_set_visible(kObjFigureFirst + k, 0);
  scene_figures_anim(kObjFigureFirst, 1, kDanceClip, 0.74f, 0, 1);
  obj_set_scale(kObjFigureFirst, 1, 1, 1);
  obj_set_position(kObjFigureFirst, 0, 0, 0);
  scene_camera_jump(1, 0.5f, 0, 0, 0.5f, 0);
  obj_set_color(kObjFigureFirst, 0, 0, 0, 1);
  render_set_no_clear(0);
  scene_reset_objects(kObjStrobeParticles, kObjStrobeParticles);
  particles_create(kObjStrobeParticles, tex_get_or_load("gomb.png"), 150, 0, -5, 0, 1, 5, 1, 1, 1, 1,
                   5, 0.1f);

  float level = 0.8f;
  float angle = 0;
  do {
    // The background flashes for 0.2 s of every second and sinks back.
    const double t = scene_time(clock);
    // n is 5t truncated; n % 5 == 1 holds from 0.2 to 0.4 s of each second, e.g. t = 1.25 gives n
    // = 6.
    const long long n = static_cast<long long>(5 * t);
    if (n % 5 == 1) {
      compose_set_motion_blur(0);
      level = kFlashLevel;
    } else {
      compose_set_motion_blur(kDanceBlur);
    }
    const float fps = usable_fps();
    // At 60 fps each frame subtracts 0.5 / 60 ≈ 0.0083, so from 0.85 the level reaches the 0.65
    // floor after 0.4 s; flash frames subtract it too.
    if (fps > 0) level -= kLevelFall / fps;
    if (level < kLowLevel) level = kLowLevel;
    render_set_background_color(level, level, level);

    // The orbit gains 45 degrees per second regardless of frame rate and holds on frames with no
    // usable rate.
    if (fps > 0) angle += kOrbitRate / fps;
    // The radius widens from 0.5 to 2.9 over the 8 s scene.
    const float r = static_cast<float>(0.3 * scene_time(clock) + 0.5);
    hotkeys_poll();
    const double a = angle * MATH_DEG_TO_RAD;
    scene_camera_jump(static_cast<float>(r * std::cos(a)), 0.5f, static_cast<float>(r * std::sin(a)),
                      0, 0.5f, 0);
    window_follow_size();
    scene_render_and_show();
  } while (!scene_over(clock, 8));

  // Restores what the scene changed: figure colour, blur, black background, the no-clear setting
  // and the particle object.
  obj_set_color(kObjFigureFirst, 1, 1, 1, 1);
  scene_motion_blur_off();
  render_set_background_color(0, 0, 0);
  render_set_no_clear(1);
  scene_reset_objects(kObjStrobeParticles, kObjStrobeParticles);
}
