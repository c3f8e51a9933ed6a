// The title scenes: the first half of the title high above the town with the
// animals and the falling sparks, the second half over the dark figures
// spinning on a wide ring, and the town characters on a grid under pulsing
// spheres.
#include <algorithm>

#include "demo/engine_services.h"
#include "demo/scene_skeleton.h"
#include "demo/show.h"

namespace {

// The two halves of the title, each handed to scene_title_text by one scene: scene 22 shows
// kTitleStart and scene 23 shows kTitleEnd.
constexpr const char kTitleStart[] = "クエンヴァリ";
constexpr const char kTitleEnd[] = "ヴァリエ";

}  // namespace

// The camera circles the point (0, 40, 0) from a height of 34 at radius 30 while the projection
// narrows, and the first title half fades in from 1 s on; the sky sparks and the animal rule run
// for all 8 seconds.
void scene_22_title_start() {
  const SceneClock clock = scene_clock_start();
  scene_sky_sparks_setup(1000, 0.3f, 1, 0.3f);

  AnimalRule animals;
  do {
    hotkeys_poll();
    camera_update();
    window_follow_size();

    scene_animal_rule(animals, clock, 500, 0);

    // c grows 3 degrees per second, so by the end at 8 s the camera has swept only 24 degrees of
    // its circle.
    const float c = scene_fold_degrees(static_cast<float>(3 * scene_time(clock)));
    scene_camera_jump(30 * scene_sin_degrees(c), 34, 30 * scene_cos_degrees(c), 0, 40, 0);
    // The projection's third value falls from 2 at the start to 1.2 at 8 s.
    render_set_projection(0.5f, 0.25f, static_cast<float>(2 - 0.1 * scene_time(clock)));

    const double t = scene_time(clock);
    // No title before 1 s; after that, u grows by 0.025 per second, so at 8 s it is 0.2 and the
    // first placement value has moved from 0.22 to 0.42.
    if (t > 1) {
      const float a = scene_text_alpha(t, 1, 7);
      const float u = static_cast<float>(0.025 * t);
      scene_title_text(clock, kTitleStart, a, 0.22f + u, 0.7f + 0.4f * u, 0.2f, 0.2f + 1.5f * u,
                       0.65f + 0.3f * u, 0.3f);
    }
    render_and_present();
  } while (!scene_over(clock, 8));

  // Cleanup order: sky sparks first, then the layers, then the wand back to rest.
  scene_sky_sparks_clean_up();
  scene_clear_layers();
  scene_wand_rest();
}

void scene_23_title_end() {
  const SceneClock clock = scene_clock_start();
  scene_dark_ring(3.5f, 0);

  do {
    hotkeys_poll();
    // Blur climbs as 0.1 + 0.1 t, which reaches 0.3 at 2 s; the check below then holds it at 0.3.
    compose_set_motion_blur(static_cast<float>(0.1 * scene_time(clock) + 0.1));
    for (int k = 0; k < kObjFigureCount; ++k) {
      const int id = kObjFigureFirst + k;
      // The current y angle is read back each frame and lowered by 300 times the capped step, so
      // the spin accumulates at 300 degrees per second of capped time.
      obj_set_rotation(id, 0, obj_get_rotation_y_checked(id) - 300 * frame_timing.capped_step, 0);
    }
    if (scene_time(clock) > 2) compose_set_motion_blur(0.3f);

    // h turns 15 degrees per second and m grows from 2 to 2.6 over 6 s, so the ellipse's x radius
    // widens from 9 to 11.7 and its z radius from 8 to 10.4.
    const double h = 15 * scene_time(clock);
    const double m = 0.1 * scene_time(clock) + 2;
    scene_camera_jump(static_cast<float>(4.5 * m * scene_cos_degrees(h)),
                      static_cast<float>(2 - 0.15 * scene_time(clock)),
                      static_cast<float>(4 * m * scene_sin_degrees(h)), 0,
                      static_cast<float>(0.4 + 0.3 * scene_time(clock)), 0);
    render_set_projection(0.5f, 0.25f, static_cast<float>(2 - 0.2 * scene_time(clock)));
    window_follow_size();

    const double t = scene_time(clock);
    if (t > 0) {
      const float a = scene_text_alpha(t, 0, 6);
      const float u = static_cast<float>(0.025 * t);
      scene_title_text(clock, kTitleEnd, a, 0.35f - u, 0.7f - 4.4f * u, 0.2f + u, 0.3f - 1.5f * u,
                       0.65f - 3.3f * u, 0.3f + u);
    }
    render_and_present();
  } while (!scene_over(clock, 6));

  scene_dark_ring_clean_up();
  scene_clear_layers();
}

void scene_24_sphere_grid() {
  const SceneClock clock = scene_clock_start();
  obj_hide_all();
  // No clearing for this scene; the setting goes back to 1 after the loop.
  render_set_no_clear(0);
  for (int k = 0; k < kObjFigureCount; ++k) obj_set_visible(kObjFigureFirst + k, 0);
  scene_figures_unit_scale();
  scene_lamp_cones_visible(0);
  obj_set_position(kObjFigureFirst, 0, 0, 0);

  obj_set_visible(kObjSky, 1);
  obj_set_part_texture(kObjSky, 0, 0);
  obj_set_span_limit(kObjSky, 2);

  // saved keeps the characters' places until scene_characters_put_back restores them at the end.
  CharacterPlaces saved;
  scene_characters_to_grid(&saved, 2, 0, -4);
  for (int k = 0; k < kObjCharacterCount; ++k) {
    const int character = kObjCharacterFirst + k, sphere = kObjPropFirst + k;
    // One small sphere per character in prop slot k, placed above it at height 1.15;
    // scene_reset_objects clears the prop range afterwards.
    mesh_build_sphere(sphere, 3, 0, 0.06f, 0.06f, 0.06f);
    obj_set_position(sphere, obj_get_position_x(character), 1.15f, obj_get_position_z(character));
  }
  compose_set_motion_blur(0.1f);
  compose_set_glow(1, 2, 0.1f, 0.9f);
  scene_camera_jump(4, 0.4f, 6.9f, 2, 0.5f, 0);

  do {
    hotkeys_poll();

    double t = scene_time(clock);
    const float g = static_cast<float>(0.05 * t + 0.8);
    // Sphere brightness m rises from 0.6 and is capped at 1 from 4 s on.
    const float m = static_cast<float>(std::min(1.0, 0.1 * t + 0.6));
    for (int k = 0; k < kObjCharacterCount; ++k) {
      const int sphere = kObjPropFirst + k;
      obj_set_color(kObjCharacterFirst + k, g, g, g, 1);
      obj_set_color(sphere, m, 0.4f * m, 0, 1);
      // Scale swings between 0.5 and 1.5 once per second, each sphere 100 degrees later in phase
      // than the one before.
      const float s = 1 + 0.5f * scene_sin_degrees(100.0 * k + 360 * t);
      obj_set_scale(sphere, s, s, s);
    }

    t = scene_time(clock);
    if (t < 4) {
      camera_set_target(static_cast<float>(4 - 2.5 * t), static_cast<float>(0.4 + 0.4 * t),
                        static_cast<float>(6.9 - 1.1 * t), static_cast<float>(2 - t), 0.5f, 0, 2,
                        0.8f);
    } else {
      // From 4 s on the characters turn translucent while the camera jumps
      // to a low view that slides along the grid.
      const float alpha = static_cast<float>(0.23 * (t - 3));
      for (int k = 0; k < kObjCharacterCount; ++k) {
        const int id = kObjCharacterFirst + k;
        obj_set_color(id, g, g, g, alpha);
        obj_set_part_texture(id, 0, 0);
        obj_set_span_limit(id, 1);
      }
      compose_set_motion_blur(0.2f);
      const float o = static_cast<float>(t - 4);
      // o counts seconds since 4 s: the camera moves along x from -2 while rising slowly.
      scene_camera_jump(o - 2, 0.9f + 0.2f * o, -1, 0, 0.9f + 0.15f * o, 0);
    }

    camera_update();
    window_follow_size();
    render_set_projection(0.5f, 0.25f, static_cast<float>(2 + 0.2 * scene_time(clock)));
    render_and_present();
  } while (!scene_over(clock, 8));

  scene_motion_blur_off();
  scene_glow_off();
  scene_reset_objects(kObjPropFirst, kObjPropLast);
  render_set_no_clear(1);
  scene_characters_put_back(saved);
  scene_sky_picture("egbolt1.jpg");
  obj_set_span_limit(kObjSky, 0);
}
