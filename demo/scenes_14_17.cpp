// The light, spark and web scenes: a figure among lit boxes under circling
// spark fountains, the web of bars over the ring while the figures reverse
// their clip, the wand tilting down and throwing sparks, and the ring
// figures rising one by one under the web.
#include <algorithm>

#include "demo/engine_services.h"
#include "demo/scene_skeleton.h"
#include "demo/show.h"

namespace {

constexpr const char kWordLight[] = "光と";
constexpr const char kWordColour[] = "色や";
constexpr const char kWordFalse[] = "にせ";

// The two wavy words of the sky scenes, from 1 s to 7 s, drifting apart from
// the upper corners: `first` on the left, `second` on the right, each as a
// grey text with a faint white echo.
void sky_scene_texts(const SceneClock& clock, const char* first, const char* second) {
  const double d = scene_time(clock);
  if (!(d > 1)) return;
  const float a = scene_text_alpha(d, 1, 7);
  const float f = static_cast<float>(0.015 * d);
  text_wavy_2000(first, f, 0.2f - 0.2f * f, 0.2f, 0.2f, 0.2f, a, 0.26f, 0.4f, 0.014f,
                 static_cast<float>(-100 * scene_time(clock)));
  text_wavy_1500(first, 0.05f + 1.5f * f, 0.255f - 0.3f * f, 1, 1, 0.1f * a, 0.3f, 0.4f, 0.014f,
                 static_cast<float>(-100 * scene_time(clock)));
  text_wavy_at(kLayerWavyAt2500, second, 0.85f - f, 0.2f - 0.2f * f, 0.2f, 0.2f, 0.2f, a, 0.26f,
               0.4f, static_cast<float>(-100 * scene_time(clock)));
  text_wavy_1000(second, 0.9f - 1.5f * f, 0.255f - 0.3f * f, 1, 1, 0.1f * a, 0.3f, 0.4f,
                 static_cast<float>(-100 * scene_time(clock)));
}

// 1 when the light table holds light 1, the light these scenes set: its ids
// run 0..highest_plus_one - 1, so light_set_first makes the count 2.
bool light_table_holds_lights() { return g_light_table.highest_plus_one > 1; }

// The boxes of scene 14, lit per vertex and casting shadows.
void build_lit_boxes() {
  const int box = tex_get_or_load("box1.jpg");
  mesh_build_box_row_strips(kObjLitBoxLeft, 10, 10, 1, 0.8f, 0.8f, 0.8f);
  obj_set_part_texture_checked(kObjLitBoxLeft, 0, box);
  obj_set_position(kObjLitBoxLeft, -0.8f, 0.4f, 0);
  mesh_build_box_row_strips(kObjLitBoxRight, 10, 10, 1, 0.8f, 0.8f, 0.8f);
  obj_set_part_texture_checked(kObjLitBoxRight, 0, box);
  obj_set_position(kObjLitBoxRight, 0.8f, 0.4f, 0);
  mesh_build_box_grids_unit(kObjLitBoxBack, 10, 10, 10, 1);
  obj_set_part_texture_checked(kObjLitBoxBack, 0, box);
  obj_set_position(kObjLitBoxBack, 0, 0.5f, -1);
  mesh_build_box_column_strips(kObjLitPlate, 25, 25, 1, 6, 0, 6);
  obj_set_part_texture_checked(kObjLitPlate, 0, tex_get_or_load("box5.jpg"));
  obj_set_position(kObjLitPlate, 0, 0, 0);
  for (int id = kObjLitBoxLeft; id <= kObjLitPlate; ++id) obj_set_part_lighting(id, -1, 1, 1, 1);
}

// The ring scenes' set-up: the centre figure and the six on their ring
// places, the grey floor, the glow and the shadows started afresh.
void web_scene_setup(float time, int playing, float speed, float motion_blur) {
  obj_show_all();
  scene_lamp_cones_visible(0);
  const FigurePlace centre{0, 0, 0};
  scene_figures_place(&centre, 1);
  for (int k = 1; k < kObjFigureCount; ++k) obj_set_visible(kObjFigureFirst + k, 1);
  scene_ring_place_figures(nullptr);
  scene_figures_unit_scale();
  scene_figures_anim(kObjFigureFirst, kObjFigureCount, 2, speed, time, playing);
  obj_set_color(kObjFloor, 0.6f, 0.6f, 0.6f, 1);
  compose_set_glow(1, 2, 0.1f, 0.8f);
  compose_set_motion_blur(motion_blur);
  scene_reset_objects(kObjShadowFirst, kObjShadowResetLast);
  hotkeys_poll();
}

// Order 3 tail of the ring scenes: present, end test, then the poll and the
// shadows for the next frame. 1 when the scene is over.
int web_scene_frame_end(const SceneClock& clock, double duration) {
  window_follow_size();
  render_and_present();
  if (scene_over(clock, duration)) return 1;
  hotkeys_poll();
  scene_figure_shadows(0);
  return 0;
}

// The clean-up the ring scenes share with the light boxes: effects off,
// paths cleared, projection default, the main character at rest, the props
// gone and the floor white again.
void web_scene_cleanup() {
  scene_ring_effects_reset();
  scene_reset_objects(kObjPropFirst, kObjPropLast);
  obj_set_color(kObjFloor, 1, 1, 1, 1);
}

}  // namespace

void scene_14_light_boxes() {
  const SceneClock clock = scene_clock_start();
  obj_hide_all();
  obj_set_visible(kObjSky, 1);
  scene_sky_picture("egbolt2.jpg");
  scene_lamp_cones_visible(0);
  const FigurePlace figure{0, 0.1f, 0};
  scene_figures_place(&figure, 1);
  for (int k = 1; k < kObjFigureCount; ++k) obj_set_visible(kObjFigureFirst + k, 0);
  scene_figures_unit_scale();
  scene_figures_anim(kObjFigureFirst, 1, 2, -0.05f, 1, 1);
  obj_set_rotation(kObjFigureFirst, 5, 0, 0);
  build_lit_boxes();
  obj_set_part_lighting(kObjFigureFirst, -1, 1, 1, 1);
  compose_set_motion_blur(0.4f);

  do {
    hotkeys_poll();
    // One reading of the clock picks the camera's path and places it there.
    const double branch_t = scene_time(clock);
    const float t = static_cast<float>(branch_t);
    if (branch_t < 2) {
      const float e = scene_fold_degrees(-5 * t);
      scene_camera_jump(1.2f * scene_sin_degrees(e), 1.5f + 0.1f * t, 1.2f * scene_cos_degrees(e), 0, 0.5f, 0);
    } else {
      const float e = scene_fold_degrees(-3 * t);
      scene_camera_jump(-1.8f * scene_sin_degrees(e), 1 - 0.05f * t, 1.8f * scene_cos_degrees(e), 0, 0.5f, 0);
    }

    // Two fountains circle the figure on opposite sides, sinking slowly; a
    // light rides just under the first one.
    const float e = scene_fold_degrees(static_cast<float>(-100 * scene_time(clock)));
    const float h = static_cast<float>(0.07 * scene_time(clock));
    scene_sparks(kObjSparks, 200, 0.3f * scene_sin_degrees(e), 1.1f - h, 0.3f * scene_cos_degrees(e), 0.3f, 0.1f, 0.3f,
                 1, 1, 0, 2, 0.02f);
    light_set_first(1, 1, 1, 0.5f, 1.5f, 0.3f * scene_sin_degrees(e), 0.8f - h, 0.3f * scene_cos_degrees(e));
    light_set_global_color(0.4f, 0.4f, 0.4f);
    if (light_table_holds_lights()) light_set_shadow_volume(1, 16);
    particles_set_velocity(kObjSparks, 0, -0.3f, 0);
    scene_sparks(kObjSparksSecond, 200, 0.3f * scene_sin_degrees(e + 180), 0.9f - h, 0.3f * scene_cos_degrees(e + 180),
                 0.3f, 0.1f, 0.3f, 1, 0.5f, 0, 2, 0.02f);
    particles_set_velocity(kObjSparksSecond, 0, -0.3f, 0);

    sky_scene_texts(clock, kWordFalse, kWordLight);
    window_follow_size();
    render_and_present();
  } while (!scene_over(clock, 7));

  web_scene_cleanup();
  obj_set_part_lighting(kObjFigureFirst, -1, 0, 0, 0);
  if (light_table_holds_lights()) light_set_shadow_volume(1, 0);
  light_set_first(0, 0, 0, 0, 0, 0, 0, 0);
  scene_sky_picture("egbolt1.jpg");
  scene_clear_layers();
}

void scene_15_link_web() {
  const SceneClock clock = scene_clock_start();
  web_scene_setup(1, 1, 0.8f, 0.2f);

  for (;;) {
    // The figures reverse their clip one per second, 200 first.
    for (int k = 0; k < kObjFigureCount; ++k) {
      if (!(scene_time(clock) > k)) continue;
      obj_set_anim_playing(kObjFigureFirst + k, 1);
      obj_set_anim_speed(kObjFigureFirst + k, -0.8f);
    }
    scene_ring_web(kObjWebBarFirst, clock, scene_web_shift_look);
    compose_set_motion_blur(static_cast<float>(0.1 * scene_time(clock) + 0.2));
    const float t = static_cast<float>(scene_time(clock));
    const float a = scene_fold_degrees(-15 * t);
    scene_camera_jump(4.5f * scene_cos_degrees(a), 3 + 0.5f * t, 4 * scene_sin_degrees(a), 0, 0.5f, 0);
    if (web_scene_frame_end(clock, 8)) break;
  }

  web_scene_cleanup();
}

void scene_16_wand_sparks() {
  const SceneClock clock = scene_clock_start();
  scene_wand_alone(90);
  scene_sky_picture("egbolt3.jpg");
  obj_set_rotation(kObjSky, 45, 0, 0);

  do {
    hotkeys_poll();
    window_follow_size();
    const float d = static_cast<float>(scene_time(clock));
    if (d < 2) {
      render_set_projection(0.5f, 0.25f, 4 - 0.5f * d);
      compose_set_motion_blur(0.1f * d + 0.05f);
      scene_camera_jump(0, 0.5f, 0.08f * d - 0.7f, -0.05f * d, 0, 0);
    } else {
      // The wand tilts from 90 to 45 degrees in 2.25 s and stays there.
      render_set_projection(0.5f, 0.25f, 3 - 0.1f * d);
      compose_set_motion_blur(0.1f);
      obj_set_rotation(kObjWand, std::max(45.0f, 90 - 20 * (d - 2)), 0, 0);
      obj_set_position(kObjWand, 0, 0, 0);
      scene_camera_jump(0.5f - 0.1f * d, 0.5f, -0.2f - 0.05f * d, 0, 0.5f + 0.04f * (d - 2), 0);
      if (d > 4) {
        compose_set_glow(1, d > 4.5f ? 2 : 1, 0.1f, 0.8f);
        compose_set_motion_blur(0.2f);
        float x = 0, y = 0, z = 0;
        if (scene_wand_spark_point(&x, &y, &z))
          scene_sparks(kObjSparks, 150, x, y, z, 0.3f, 24, 0.3f, 1, 1, 0, 2, 0.2f);
      }
    }
    sky_scene_texts(clock, kWordFalse, kWordColour);
    render_and_present();
  } while (!scene_over(clock, 7));

  scene_wand_alone_clean_up();
  scene_clear_layers();
}

void scene_17_rising_figures() {
  const SceneClock clock = scene_clock_start();
  web_scene_setup(0, 0, 0.001f, 0.15f);

  for (;;) {
    compose_set_motion_blur(static_cast<float>(0.1 * scene_time(clock) + 0.1));
    // One figure per second leaves the ground and rises at 1 unit per
    // second, tumbling.
    for (int k = 0; k < kObjFigureCount; ++k) {
      if (!(scene_time(clock) > k)) continue;
      const int id = kObjFigureFirst + k;
      obj_set_anim_playing(id, 1);
      obj_set_anim_speed(id, 1.2f);
      const float c = static_cast<float>(scene_time(clock) - k);
      obj_set_position(id, obj_get_position_x(id), c, obj_get_position_z(id));
      obj_set_rotation(id, 10 * c, 0, -5 * c);
    }
    scene_ring_web(kObjWebBarFirst, clock, scene_web_shift_look);
    if (scene_time(clock) > 2) compose_set_motion_blur(0.3f);
    // The camera sinks while its view rises with the figures.
    const float t = static_cast<float>(scene_time(clock));
    const float a = scene_fold_degrees(15 * t);
    const float u = 0.3f * t;
    scene_camera_jump(4.5f * scene_cos_degrees(a), 3 - u, 4 * scene_sin_degrees(a), 0, 0.5f + u, 0);
    if (web_scene_frame_end(clock, 8)) break;
  }

  web_scene_cleanup();
}
