// The light scenes: a sphere rising out of the main character between two
// crossed light columns, a grid of orbs with turning crosses of light high
// above the town, and warm spark fountains over dark figures on a small ring.
#include <algorithm>

#include "demo/engine_services.h"
#include "demo/scene_skeleton.h"
#include "demo/show.h"

namespace {

// The next two slots, kSphere + 1 and kSphere + 2, hold the sphere's light columns.
constexpr int kSphere = kObjPropFirst;  // the drifting sphere of scene 25, columns 2011 and 2012

// Moves an object by a velocity over one capped time step.
void drift(int id, float vx, float vy, float vz) {
  // The velocity is in units per second; scaling it by the capped step keeps long frames from
  // making large jumps.
  const float dt = frame_timing.capped_step;
  scene_object_move_by(id, vx * dt, vy * dt, vz * dt);
}

// Every particle of a fountain that fell below `floor` is made due for
// re-emission at the top by the next animation stage.
void recycle_low_particles(int id, double floor) {
  // Ids beyond capacity, a missing particle array or a count of zero or less leave everything
  // unchanged.
  if (id >= g_objects.capacity) return;
  Particle* particles = g_objects.particles[id];
  const int count = g_objects.particle_count[id];
  if (!particles || count <= 0) return;
  for (int i = 0; i < count; ++i)
    if (particles[i].y < floor) particles[i].age += 1000;
}

}  // namespace

// The main character plays clip 10 backwards and is raised 0.25 and moved by -0.9 in z; the move
// is undone after the loop. The clock starts only after setup, so loading the texture is not
// counted as scene time.
void scene_25_light_columns() {
  obj_show_all();
  scene_lamp_cones_visible(0);
  scene_focus_blur_standard();

  obj_set_anim_clip(kObjMainCharacter, 10);
  obj_set_anim_time(kObjMainCharacter, 1);
  obj_set_anim_speed(kObjMainCharacter, -1);
  obj_set_anim_playing(kObjMainCharacter, 1);
  scene_object_move_by(kObjMainCharacter, 0, 0.25f, -0.9f);

  mesh_build_sphere(kSphere, 3, 0, 0.06f, 0.06f, 0.06f);
  obj_set_position(kSphere, obj_get_position_x(kObjMainCharacter),
                   obj_get_position_y(kObjMainCharacter) + 0.5f,
                   obj_get_position_z(kObjMainCharacter) - 0.1f);

  compose_set_motion_blur(0.3f);
  compose_set_glow(1, 2, 0.1f, 0.85f);
  obj_set_color(kObjMainCharacter, 0.8f, 0.8f, 0.8f, 1);
  obj_set_color(kObjTerrain, 0.7f, 0.7f, 0.7f, 1);
  const int light = tex_get_or_load("feny1.png");
  const SceneClock clock = scene_clock_start();

  do {
    hotkeys_poll();

    // The pulse may take the scale below zero: the sphere is then mirrored.
    const double t_pulse = scene_time(clock);
    // The amplitude grows as 0.5 (1 + t): ±0.5 at the start and ±3.5 at 6 s. At 550 degrees per
    // second one period lasts about 0.65 s.
    const float pulse = static_cast<float>((1 + t_pulse) * 0.5 * scene_sin_degrees(550 * t_pulse));
    obj_set_scale(kSphere, 1 + pulse, 1 + pulse, 1 + pulse);
    const SceneRgb c = scene_color_cycle(clock, 0.08f, 0.16f, 0.07f);
    obj_set_color(kSphere, c.r, c.g, c.b, 1);
    drift(kSphere, 0, 0.3f, -0.3f);

    // The width follows the sphere's scale: 0.06 times (1 + pulse).
    const float width = 0.06f * pulse + 0.06f;
    // Both columns follow the sphere; turning the second one 90 degrees about x makes the two
    // cross.
    scene_light_column(kSphere + 1, light, width, kSphere);
    scene_light_column(kSphere + 2, light, width, kSphere);
    obj_set_rotation(kSphere + 2, 90, 0, 0);
    // The columns fade in over the first 2 s.
    const float alpha = static_cast<float>(std::min(1.0, 0.5 * scene_time(clock)));
    obj_set_color(kSphere + 1, c.r, c.g, c.b, alpha);
    obj_set_color(kSphere + 2, c.r, c.g, c.b, alpha);

    // The camera circles the point (6, 13) in the floor plane at radius 3.1, starting at 295
    // degrees and turning back 17 degrees per second, rising 0.25 per second and always looking at
    // the sphere.
    const float a = scene_fold_degrees(static_cast<float>(295 - 17 * scene_time(clock)));
    scene_camera_jump(3.1f * scene_cos_degrees(a) + 6,
                      static_cast<float>(0.25 * scene_time(clock) - 0.1),
                      3.1f * scene_sin_degrees(a) + 13, obj_get_position_x(kSphere),
                      obj_get_position_y(kSphere), obj_get_position_z(kSphere));
    window_follow_size();
    render_and_present();
  } while (!scene_over(clock, 6));

  scene_ring_effects_reset();
  scene_object_move_by(kObjMainCharacter, 0, -0.25f, 0.9f);
  obj_set_color(kObjMainCharacter, 1, 1, 1, 1);
  obj_set_color(kObjTerrain, 1, 1, 1, 1);
}

void scene_26_orb_crosses() {
  const SceneClock clock = scene_clock_start();
  scene_sky_sparks_setup(2000, 0.9f, 0.7f, 0.3f);
  // Only the first animal gets a span limit here, but the cleanup clears the limit on every
  // animal.
  obj_set_span_limit(kObjAnimalFirst, 1);

  CharacterPlaces saved;
  scene_characters_to_grid(&saved, 3, 34, 25);
  for (int k = 0; k < kObjCharacterCount; ++k) {
    // Orb k is at kObjOrbFirst + kObjOrbStride k; its columns use the next two slots, and the
    // cleanup resets the orb's whole stride.
    const int character = kObjCharacterFirst + k, orb = kObjOrbFirst + kObjOrbStride * k;
    obj_set_part_texture(character, 0, 0);
    obj_set_color(character, 0.1f, 0.1f, 0.1f, 1);
    mesh_build_sphere(orb, 3, 0, 0.06f, 0.06f, 0.06f);
    obj_set_position(orb, obj_get_position_x(character), 35.15f, obj_get_position_z(character));
  }
  const int light = tex_get_or_load("feny1.png");

  AnimalRule animals;
  do {
    hotkeys_poll();
    camera_update();
    window_follow_size();

    for (int k = 0; k < kObjOrbCount; ++k) {
      const int orb = kObjOrbFirst + kObjOrbStride * k;
      const double t = scene_time(clock);
      // Same growing pulse as scene 25, with each orb 100 degrees later in phase.
      const float pulse = static_cast<float>(0.5 * scene_sin_degrees(550 * t + 100.0 * k) * (t + 1));
      obj_set_scale(orb, 1 + pulse, 1 + pulse, 1 + pulse);
      const SceneRgb c = scene_color_cycle(clock, 0.04f, 0.08f, 0.034f);
      obj_set_color(orb, c.r, c.g, c.b, 1);
      // The orbs drift slowly, then fly off from 6 s on.
      if (scene_time(clock) < 6)
        drift(orb, 0, 0.01f, -0.07f);
      else
        drift(orb, 0, 0.3f, -3.7f);

      const float width = 0.06f * pulse + 0.06f;
      scene_light_column(orb + 1, light, width, orb);
      scene_light_column(orb + 2, light, width, orb);
      // Each cross turns 20 degrees per second, and each orb starts 20 degrees ahead of the one
      // before; column orb + 1 stays perpendicular to orb + 2.
      const float turn = static_cast<float>(20 * (k + scene_time(clock)));
      obj_set_rotation(orb + 2, turn, 0, 0);
      obj_set_rotation(orb + 1, turn + 90, 0, 0);
      const float alpha = static_cast<float>(std::min(1.0, 0.5 * scene_time(clock)));
      obj_set_color(orb + 1, c.r, c.g, c.b, alpha);
      obj_set_color(orb + 2, c.r, c.g, c.b, alpha);
    }

    scene_animal_rule(animals, clock, 450, 1);

    const double t = scene_time(clock);
    // The camera angle grows 1 degree per second and its radius widens from 30, at height 35,
    // looking at (0, 40, 0).
    const float c = scene_fold_degrees(static_cast<float>(t));
    const float radius = static_cast<float>(t + 30);
    scene_camera_jump(radius * scene_sin_degrees(c - 5.0), 35, radius * scene_cos_degrees(c - 5.0), 0,
                      40, 0);

    const double tp = scene_time(clock);
    // The third value grows 0.1 per second and, from 6 s on, another 0.2 per second: at 8 s it is
    // 2.8 + 0.4 = 3.2.
    const double perspective = tp <= 6 ? 2 + 0.1 * tp : 2 + 0.1 * tp + 0.2 * (tp - 6);
    render_set_projection(0.5f, 0.25f, static_cast<float>(perspective));
    render_and_present();
  } while (!scene_over(clock, 8));

  scene_sky_sparks_clean_up();
  scene_figures_plain();
  for (int k = 0; k < kObjAnimalCount; ++k) obj_set_span_limit(kObjAnimalFirst + k, 0);
  scene_characters_put_back(saved);
  for (int k = 0; k < kObjCharacterCount; ++k) {
    obj_set_color(kObjCharacterFirst + k, 1, 1, 1, 1);
    const int orb = kObjOrbFirst + kObjOrbStride * k;
    scene_reset_objects(orb, orb + kObjOrbStride - 1);
  }
  scene_wand_rest();
}

void scene_27_warm_fountains() {
  const SceneClock clock = scene_clock_start();
  // The figures stand on the dark ring; each gets a warm fountain that starts 5.5 above it with
  // almost no sideways spread.
  scene_dark_ring(1.5f, 1);

  for (int k = 0; k < kObjFigureCount; ++k) {
    const int figure = kObjFigureFirst + k, fountain = kObjSparks + k;
    scene_sparks(fountain, 128, obj_get_position_x(figure), obj_get_position_y(figure) + 5.5f,
                 obj_get_position_z(figure), 0.01f, 0.6f, 0.01f, 1, 1, 0.3f, 8, 0.1f);
    // The downward velocity is set only if the fountain has particles.
    if (g_objects.particle_count[fountain] > 0) particles_set_velocity(fountain, 0, -1.2f, 0);
    // Run the fountain for a while so that its sparks fill the whole fall
    // when the scene starts.
    anim_run_ahead(fountain, 200);
  }

  do {
    hotkeys_poll();
    compose_set_motion_blur(static_cast<float>(0.1 * scene_time(clock) + 0.1));
    // The sparks vanish just above the floor and start again at the top.
    for (int k = 0; k < kObjFigureCount; ++k) recycle_low_particles(kObjSparks + k, 0.7);
    if (scene_time(clock) > 2) compose_set_motion_blur(0.3f);

    // The camera moves on an ellipse starting at 90 degrees, with radii 3.5 d and 3 d as d grows
    // from 2 to 2.5 over the 5 s.
    const double b = 15 * scene_time(clock) + 90;
    const double d = 0.1 * scene_time(clock) + 2;
    scene_camera_jump(static_cast<float>(3.5 * d * scene_cos_degrees(b)),
                      static_cast<float>(0.025 * scene_time(clock)),
                      static_cast<float>(3 * d * scene_sin_degrees(b)), 0,
                      static_cast<float>(2.4 - 0.25 * scene_time(clock)), 0);
    render_set_projection(0.5f, 0.25f, static_cast<float>(2 - 0.2 * scene_time(clock)));
    window_follow_size();
    render_and_present();
  } while (!scene_over(clock, 5));

  scene_dark_ring_clean_up();
  scene_wand_rest();
}
