// The ring scenes: the figures gather on the ring of radius 1.7, the ring
// forms again under the dream words, the leader walks into its centre, and
// bars link every ring place to the others.
#include <algorithm>
#include <cmath>

#include "demo/scene_skeleton.h"
#include "demo/show.h"

#include "demo/engine_services.h"

namespace {

// The figures in a row at z = 2.4, from where six of them walk onto the
// ring.
constexpr FigurePlace kRowPlaces[kObjFigureCount] = {
    {0, kFigureHeight, 2.4f},  {3, kFigureHeight, 2.4f},  {2, kFigureHeight, 2.4f},
    {1, kFigureHeight, 2.4f},  {-1, kFigureHeight, 2.4f}, {-2, kFigureHeight, 2.4f},
    {-3, kFigureHeight, 2.4f},
};

// The main character in the distance plays its resting clip slowly while
// the ring scenes run, and stops on keyframe 1 after them.
constexpr int kMainRestClip = 11;
void main_character_slow() { scene_figures_anim(kObjMainCharacter, 1, kMainRestClip, 0.4f, 0, 1); }
void main_character_stop() { scene_figures_anim(kObjMainCharacter, 1, kMainRestClip, 1, 1, 0); }

constexpr const char kDreamWord[] = "夢";
constexpr const char kDreamParticle[] = "は";
constexpr double kDreamCut = 3.5;

// The leader walks into the centre and speeds up for the last stretch.
constexpr double kLeaderStart = 2.9, kLeaderFast = 5.8;

// The links: bars from each ring place to the five others, in the order
// the figures start; glow and the darkening floor from 3 s on.
constexpr int kLinkClip = 2;
constexpr float kBarHeight = 0.08f;

float heading_zero(int) { return 0; }

// The world shown without the lamp cones and the seven figures visible:
// the start of every ring scene.
void ring_scene_setup() {
  obj_show_all();
  scene_lamp_cones_visible(0);
  for (int k = 0; k < kObjFigureCount; ++k) obj_set_visible(kObjFigureFirst + k, 1);
}

// The bars of the figure on ring place k toward every other place, from
// bar id `bar` on; returns the next free id.
int ring_links_of(const SceneClock& clock, int k, int bar) {
  for (int l = 0; l < kRingPlaces; ++l) {
    if (l == k) continue;
    scene_ring_bar(bar, k, l, kBarHeight);
    // Each bar fades in over two seconds, those toward later places later.
    const double c = (scene_time(clock) - k - 0.4 * l) * 0.5;
    obj_set_color(bar, 1, 0.5f, 0.5f, static_cast<float>(std::clamp(c, 0.0, 1.0)));
    ++bar;
  }
  return bar;
}

}  // namespace

void scene_10_ring_gather() {
  const SceneClock clock = scene_clock_start();
  ring_scene_setup();
  scene_figures_place(kRowPlaces, kObjFigureCount);
  scene_figures_unit_scale();
  scene_focus_blur_standard();
  scene_reset_objects(kObjShadowFirst, kObjShadowResetLast);
  hotkeys_poll();

  for (;;) {
    scene_ring_walk(clock, 360, scene_ring_heading);
    const float x = static_cast<float>(-2 - 0.2 * scene_time(clock));
    const float z = static_cast<float>(-1 - 0.3 * scene_time(clock));
    const float yaw = static_cast<float>(60 - 2 * scene_time(clock));
    const float pitch = static_cast<float>(15 - 1.7 * scene_time(clock));
    scene_camera_direct(x, 0.8f, z, pitch, yaw, 0);
    render_set_projection(0.5f, 0.25f, static_cast<float>(3 - 0.1 * scene_time(clock)));
    window_follow_size();
    render_and_present();
    if (scene_over(clock, 8)) break;
    hotkeys_poll();
    scene_figure_shadows(0);
  }

  scene_focus_blur_off();
  scene_clear_figure_paths();
  scene_projection_default();
}

void scene_11_ring_dream() {
  const SceneClock clock = scene_clock_start();
  ring_scene_setup();
  scene_figures_place(kRowPlaces, kObjFigureCount);
  scene_figures_unit_scale();
  scene_focus_blur_standard();
  main_character_slow();

  do {
    hotkeys_poll();
    scene_figure_shadows(0);
    scene_ring_walk(clock, 360, scene_ring_heading);

    // Close circles around the main character, then a hard cut back to the
    // ring with the focus plane sweeping outward.
    const double t = scene_time(clock);
    if (t < kDreamCut) {
      const double a = scene_fold_degrees(static_cast<float>(295 - 17 * t)) * MATH_DEG_TO_RAD;
      scene_camera_jump(static_cast<float>(6 + 1.3 * std::cos(a)), static_cast<float>(0.25 * t - 0.1),
                        static_cast<float>(13 + 1.3 * std::sin(a)), 6, 0.5f, 13);
    } else {
      const float s = static_cast<float>(t - kDreamCut);
      compose_set_focus_blur(1, 0.01f, 1.5f, 30 * s, 30 * s + 15);
      render_set_projection(0.5f, 0.25f, 2 + 0.1f * s);
      scene_camera_jump(6, 0.5f + 0.03f * s, 14, 0.1f * s, 0, 0);
    }

    const double d = scene_time(clock);
    if (d > 0) {
      const float a = scene_text_alpha(d, 0, 4);
      const float f = static_cast<float>(d * 0.03);
      text_wavy_2000(kDreamWord, 0.1f + f, 0.2f - 0.2f * f, 0.2f, 0.2f, 0.2f, a, 0.26f, 0.3f, 0.014f,
                     static_cast<float>(-100 * scene_time(clock)));
      text_wavy_1500(kDreamWord, 0.05f + 1.5f * f, 0.255f - 0.3f * f, 1, 1, 0.1f * a, 0.3f, 0.3f,
                     0.014f, static_cast<float>(-100 * scene_time(clock)));
      text_wavy_at(kLayerWavyAt2500, kDreamParticle, 0.85f - f, 0.2f - 0.2f * f, 0.2f, 0.2f, 0.2f, a,
                   0.26f, 0.3f, static_cast<float>(-100 * scene_time(clock)));
      text_wavy_1000(kDreamParticle, 0.9f - 1.5f * f, 0.255f - 0.3f * f, 1, 1, 0.1f * a, 0.3f, 0.3f,
                     static_cast<float>(-100 * scene_time(clock)));
    }
    window_follow_size();
    render_and_present();
  } while (!scene_over(clock, 7));

  scene_focus_blur_off();
  scene_clear_figure_paths();
  scene_projection_default();
  main_character_stop();
  scene_clear_layers();
}

void scene_12_ring_leader() {
  const SceneClock clock = scene_clock_start();
  ring_scene_setup();
  obj_set_position(kObjFigureFirst, 0.5f, kFigureHeight, 2.4f);
  scene_ring_place_figures(scene_ring_heading);
  scene_figures_unit_scale();
  scene_focus_blur_standard();
  main_character_slow();
  scene_reset_objects(kObjShadowFirst, kObjShadowResetLast);
  hotkeys_poll();

  for (;;) {
    // The ring figures turn to heading 0, one per second.
    scene_ring_walk(clock, 180, heading_zero);
    if (scene_time(clock) > kLeaderStart && kObjFigureFirst < g_objects.capacity) {
      const bool fast = scene_time(clock) > kLeaderFast;
      path_move_to(kObjFigureFirst, 0, 0, 0, 0, 0, fast ? 2 : 1.1f, fast ? 2.5f : 3.2f, 270,
                   fast ? 0.001f : -1);
    }
    // An ellipse around the ring, 30 degrees per second.
    const double a = scene_fold_degrees(static_cast<float>(30 * scene_time(clock))) * MATH_DEG_TO_RAD;
    scene_camera_jump(static_cast<float>(4.5 * std::cos(a)), 1, static_cast<float>(4 * std::sin(a)), 0,
                      0.5f, 0);
    window_follow_size();
    render_and_present();
    if (scene_over(clock, 7)) break;
    hotkeys_poll();
    scene_figure_shadows(0);
  }

  scene_focus_blur_off();
  scene_clear_figure_paths();
  scene_projection_default();
  main_character_stop();
}

void scene_13_ring_links() {
  const SceneClock clock = scene_clock_start();
  ring_scene_setup();
  obj_set_position(kObjFigureFirst, 0, 0, 0);
  scene_ring_place_figures(nullptr);
  scene_figures_unit_scale();
  scene_figures_anim(kObjFigureFirst, kObjFigureCount, kLinkClip, 0.8f, 0, 0);
  scene_reset_objects(kObjShadowFirst, kObjShadowResetLast);
  hotkeys_poll();

  for (;;) {
    // Each ring figure starts in turn and links its place to the others;
    // the bars are rebuilt every frame and keep their ids, since the
    // figures start in order.
    int bar = kObjWebBarFirst;
    for (int k = 0; k < kRingPlaces; ++k) {
      if (!(scene_time(clock) > k)) continue;
      obj_set_anim_playing(kObjFigureFirst + 1 + k, 1);
      bar = ring_links_of(clock, k, bar);
    }
    const double t = scene_time(clock);
    if (t > 3) {
      compose_set_glow(1, 1, 0.1f, 0.8f);
      const float g = static_cast<float>(1 - 0.1 * (t - 3));
      obj_set_color(kObjFloor, g, g, g, 1);
    }
    if (t > 5) compose_set_glow(1, 2, 0.1f, 0.8f);

    // Low across the ring for two seconds, then circling above it.
    const float w = static_cast<float>(0.5 * t);
    const double a = scene_fold_degrees(static_cast<float>(-10 * t)) * MATH_DEG_TO_RAD;
    if (scene_time(clock) > 2)
      scene_camera_jump(static_cast<float>(4.5 * std::cos(a)), 3 + w,
                        static_cast<float>(4 * std::sin(a)), 0, 0.5f, 0);
    else
      scene_camera_jump(-0.5f, 0.5f + 0.2f * w, -0.5f, 2.1f, 0, 1);
    window_follow_size();
    render_and_present();
    if (scene_over(clock, 7)) break;
    hotkeys_poll();
    scene_figure_shadows(0);
  }

  scene_focus_blur_off();
  scene_glow_off();
  scene_clear_figure_paths();
  scene_projection_default();
  main_character_stop();
  scene_reset_objects(kObjPropFirst, kObjPropLast);
  obj_set_color(kObjFloor, 1, 1, 1, 1);
}
