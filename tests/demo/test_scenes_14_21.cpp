// Scenes 14 to 21 run one after the other from the state the start-up
// leaves, with the clock moving a fixed step per presented frame: how long
// each runs, what a viewer sees at chosen moments and what it leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "demo/scene_skeleton.h"
#include "demo/show.h"
#include "tests/demo/show_test_support.h"
#include "tests/platform_linux/x_server.h"

namespace {

using show_test::any_geometry;

// Each presented frame moves the clock by this many seconds. Probes therefore see g_t in steps of
// this size, not at their nominal times, so the checks compute what they expect from g_t rather
// than from the probe's listed time.
constexpr long double kStep = 0.25L;

// The scene time of the frame being checked (the clock stands still
// between a frame's updates and its present).
double g_t = 0;

// Ids at or beyond the object capacity count as holding no particles, so checks on a system id
// past the table read 0 instead of indexing out of range. Negative ids are not guarded.
int sparks(int id) { return id < g_objects.capacity ? g_objects.particle_count[id] : 0; }

// Reads only the texture of part 0. The scene checks compare it with tex_find_by_name results, or
// with 0 in scene 19, where the texture is taken away.
int64_t part0_texture(int id) { return g_objects.texture[id][0]; }

// The particle records of a system, guarded: null while the system holds no
// particles or its records are missing (creation can fail).
const Particle* particle_records(int id) {
  // The count is checked before the pointer, so a system with zero particles yields null even if
  // it still holds a records pointer.
  if (sparks(id) <= 0) return nullptr;
  return g_objects.particles[id];
}

void expect_colour(int id, float r, float g, float b) {
  // Dereferences the object's colour record unchecked, so each id passed here must have one.
  const Rgba& c = *g_objects.color[id];
  EXPECT_NEAR(c.r, r, 1e-4) << id;
  EXPECT_NEAR(c.g, g, 1e-4) << id;
  EXPECT_NEAR(c.b, b, 1e-4) << id;
}

// Figure 200 stands at the origin and figure 201 + k on ring place k, for every place up to
// kRingPlaces.
void expect_ring_figures_on_their_places() {
  EXPECT_FLOAT_EQ(g_objects.pos_x[200], 0);
  EXPECT_FLOAT_EQ(g_objects.pos_z[200], 0);
  for (int k = 0; k < kRingPlaces; ++k) {
    const RingPoint p = scene_ring_place(k);
    EXPECT_NEAR(g_objects.pos_x[201 + k], p.x, 1e-5) << k;
    EXPECT_NEAR(g_objects.pos_z[201 + k], p.z, 1e-5) << k;
  }
}

// The web: 30 bars, the first from place 0 toward place 1, all in the
// colour of the moment.
void expect_web() {
  // Every bar id in the range has geometry and the id just past it has none, which pins the bar
  // count exactly rather than giving only a lower bound.
  for (int id = kObjWebBarFirst; id < kObjWebBarFirst + kWebBarCount; ++id)
    EXPECT_TRUE(obj_has_geometry(id)) << id;
  EXPECT_FALSE(obj_has_geometry(kObjWebBarFirst + kWebBarCount));
  const RingPoint p0 = scene_ring_place(0), p1 = scene_ring_place(1);
  // The first bar sits at the midpoint of places 0 and 1, which is how it runs from one place
  // toward the next.
  EXPECT_NEAR(g_objects.pos_x[kObjWebBarFirst], (p0.x + p1.x) / 2, 1e-5);
  EXPECT_NEAR(g_objects.pos_z[kObjWebBarFirst], (p0.z + p1.z) / 2, 1e-5);
  // Bar kObjWebBarFirst + 29 is the last of the 30 bars, and it is the only one whose height is
  // checked.
  EXPECT_FLOAT_EQ(g_objects.pos_y[kObjWebBarFirst + 29], 0.08f);
  // Worked example at g_t = 3.25: q = 0.2275 and s = 0.52, which folds to 0.48. That gives r =
  // 0.74, g = max(0.5, 0.98) = 0.98 and b = 0.7275. Only bar kObjWebBarFirst + 17 is sampled.
  const double q = 0.07 * g_t;
  double s = 0.16 * g_t;
  // The fold is applied once, so s stays within 0..0.5 only while 0.16 g_t < 1, that is for g_t
  // below 6.25 s.
  if (s > 0.5) s = 1 - s;
  expect_colour(kObjWebBarFirst + 17, static_cast<float>(1 - 0.08 * g_t),
                static_cast<float>(std::max(0.5, q > 0.5 ? 0.5 + s - (q - 0.5) : 0.5 + s)),
                static_cast<float>(q > 0.5 ? 1 : q + 0.5));
}

// Shadow objects 210 + k, one per figure, must have geometry and be pure black.
void expect_figure_shadows() {
  for (int k = 0; k < kObjFigureCount; ++k) {
    EXPECT_TRUE(obj_has_geometry(210 + k)) << k;
    expect_colour(210 + k, 0, 0, 0);
  }
}

// What the ring scenes 15 and 17 leave: no props, the floor white, the
// effects off, the shadows still there.
void after_web_scene() {
  // These are the ring scene's leftovers checked before the next scene starts: the prop range is
  // empty, the floor is back to white, glow and motion blur are off, and the perspective is at 2.
  EXPECT_FALSE(any_geometry(kObjPropFirst, kObjPropLast));
  expect_colour(kObjFloor, 1, 1, 1);
  EXPECT_EQ(g_effects.glow_enabled, 0);
  EXPECT_LE(g_effects.motion_blur, 0.0f);
  EXPECT_FLOAT_EQ(g_projection.perspective, 2);
  EXPECT_EQ(g_objects.clip[kObjMainCharacter], 11);
  EXPECT_TRUE(obj_has_geometry(210));
}

// --- Scene 14: one lit figure among boxes, a light riding a fountain ------

void scene_14_at_3() {
  // In scene 14 only figure 200 of the ring is shown.
  EXPECT_TRUE(g_objects.visible[200]);
  for (int id = 201; id <= 206; ++id) EXPECT_FALSE(g_objects.visible[id]) << id;
  EXPECT_TRUE(g_objects.visible[kObjSky]);
  // The sky uses egbolt2.jpg during the scene, and after_scene_14 expects egbolt1.jpg back.
  EXPECT_EQ(part0_texture(kObjSky), tex_find_by_name("egbolt2.jpg"));
  // The ids from kObjLitBoxLeft to kObjLitPlate form one contiguous run. Each must be drawn, lit
  // in part 0 and textured, with the plate using box5.jpg and the rest box1.jpg.
  for (int id = kObjLitBoxLeft; id <= kObjLitPlate; ++id) {
    EXPECT_TRUE(obj_has_geometry(id) && g_objects.visible[id]) << id;
    EXPECT_NE(g_objects.light_mode[id][0], 0) << id;
    EXPECT_EQ(part0_texture(id), tex_find_by_name(id == kObjLitPlate ? "box5.jpg" : "box1.jpg")) << id;
  }
  EXPECT_NE(g_objects.light_mode[200][0], 0);
  EXPECT_FLOAT_EQ(g_objects.pos_x[kObjLitBoxLeft], -0.8f);
  EXPECT_FLOAT_EQ(g_objects.pos_z[kObjLitBoxBack], -1);

  // Two fountains on opposite sides of the figure; the light rides 0.3
  // below the first one.
  EXPECT_EQ(sparks(kObjSparks), 200);
  EXPECT_EQ(sparks(kObjSparksSecond), 200);
  // The two fountains mirror each other through the vertical axis: equal radius 0.3, with opposite
  // x.
  EXPECT_NEAR(g_objects.pos_x[kObjSparksSecond], -g_objects.pos_x[kObjSparks], 1e-4);
  EXPECT_NEAR(std::hypot(g_objects.pos_x[kObjSparks], g_objects.pos_z[kObjSparks]), 0.3, 1e-4);
  EXPECT_FLOAT_EQ(g_objects.particle_vel_y[kObjSparks], -0.3f);
  // Light 1 is read below, so the table must hold at least two lights before on[1] and
  // position[3..5] are touched. The ASSERT stops this check before any out-of-range read.
  ASSERT_GT(g_light_table.highest_plus_one, 1);
  EXPECT_NE(g_light_table.on[1], 0);
  // Positions are stored three floats per light, so indexes 3..5 are light 1's x, y and z.
  EXPECT_NEAR(g_light_table.position[3], g_objects.pos_x[kObjSparks], 1e-4);
  EXPECT_NEAR(g_light_table.position[4], g_objects.pos_y[kObjSparks] - 0.3f, 1e-4);
  EXPECT_NEAR(g_light_table.position[5], g_objects.pos_z[kObjSparks], 1e-4);

  // Shadows on: the light has its volume and the figure and boxes mark it.
  ASSERT_EQ(g_light_table.shadow_side[1], 16u);
  ASSERT_NE(g_light_table.shadow_volume[1], nullptr);
  int shadowed = 0;
  for (int i = 0; i < 16 * 16 * 16; ++i) shadowed += g_light_table.shadow_volume[1][i] == LIGHT_SHADOW_MARK;
  EXPECT_GT(shadowed, 0);

  EXPECT_FLOAT_EQ(g_effects.motion_blur, 0.4f);
  // After 2 s the camera circles wider and lower.
  EXPECT_NEAR(g_camera.y, 1 - 0.05 * g_t, 1e-3);
  EXPECT_NEAR(std::hypot(g_camera.x, g_camera.z), 1.8, 1e-3);
  EXPECT_TRUE(show_test::any_layer_visible(2000, 2099));
  EXPECT_TRUE(show_test::any_layer_visible(2500, 2599));
}

// Before 1 s: close above the figure, rising slowly; no words yet.
void scene_14_early() {
  // These match the first branch of light_boxes, which applies before 2 s: radius 1.2 and height
  // 1.5 + 0.1 t. At 0.75 s the height is 1.575.
  EXPECT_NEAR(g_camera.y, 1.5 + 0.1 * g_t, 1e-3);
  EXPECT_NEAR(std::hypot(g_camera.x, g_camera.z), 1.2, 1e-3);
  // The words are checked through layer range 2000..2099, which holds add_words' first main row.
  EXPECT_FALSE(show_test::any_layer_visible(2000, 2099));
}

void after_scene_14() {
  // Light 1 must be fully released after the scene: switched off, shadow side 0 and no volume.
  // Figure 200's lighting must be off too.
  EXPECT_EQ(g_light_table.on[1], 0);
  EXPECT_EQ(g_light_table.shadow_side[1], 0u);
  EXPECT_EQ(g_light_table.shadow_volume[1], nullptr);
  EXPECT_EQ(g_objects.light_mode[200][0], 0);
  EXPECT_FALSE(any_geometry(kObjPropFirst, kObjPropLast));
  EXPECT_EQ(part0_texture(kObjSky), tex_find_by_name("egbolt1.jpg"));
  EXPECT_TRUE(g_objects.visible[kObjSky]);
  EXPECT_LE(g_effects.motion_blur, 0.0f);
  // No layer anywhere in 0 up to layer_capacity() may stay visible, so every text row of the scene
  // has been hidden.
  EXPECT_FALSE(show_test::any_layer_visible(0, static_cast<uint32_t>(layer_capacity())));
}

// --- Scene 15: the web while the figures reverse one per second ------------

void scene_15_at_3() {
  for (int id = 200; id <= 206; ++id) EXPECT_TRUE(g_objects.visible[id]) << id;
  expect_ring_figures_on_their_places();
  for (int k = 0; k < kObjFigureCount; ++k) {
    // Figure k switches from speed 0.8 to -0.8 once g_t passes k seconds. At g_t = 3.25, figures
    // 200 to 203 run backwards and 204 to 206 still run forwards, all on clip 2.
    EXPECT_EQ(g_objects.clip[200 + k], 2) << k;
    EXPECT_FLOAT_EQ(g_objects.speed_factor[200 + k], g_t > k ? -0.8f : 0.8f) << k;
  }
  expect_web();
  expect_figure_shadows();
  expect_colour(kObjFloor, 0.6f, 0.6f, 0.6f);
  EXPECT_EQ(g_effects.glow_enabled, 1);
  // Motion blur ramps as 0.1 t + 0.2, about 0.525 at g_t = 3.25.
  EXPECT_NEAR(g_effects.motion_blur, 0.1 * g_t + 0.2, 1e-5);
  EXPECT_NEAR(g_camera.y, 3 + 0.5 * g_t, 1e-3);
}

// --- Scene 16: the wand tilts, sparks from 4 s on ----------------------------

// The spark emitter stands on the wand, at its spark point, and that point
// is the wand's tip: the end far from the grip at the wand's origin.
void expect_sparks_from_the_wand_tip() {
  // scene_wand_spark_point must succeed, and the spark emitter must stand exactly at the point it
  // reports.
  float x = 0, y = 0, z = 0;
  ASSERT_TRUE(scene_wand_spark_point(&x, &y, &z));
  EXPECT_FLOAT_EQ(g_objects.pos_x[kObjSparks], x);
  EXPECT_FLOAT_EQ(g_objects.pos_y[kObjSparks], y);
  EXPECT_FLOAT_EQ(g_objects.pos_z[kObjSparks], z);
  const PartBounds& wand = g_objects.world_bounds[kObjWand][0];
  const float point[3] = {x, y, z};
  for (int a = 0; a < 3; ++a) {
    // The point must lie inside the wand's world bounds of part 0, widened by 1e-4 on each axis
    // for float error.
    EXPECT_GE(point[a], wand.lo[a] - 1e-4f) << a;
    EXPECT_LE(point[a], wand.hi[a] + 1e-4f) << a;
  }
  const float ox = g_objects.pos_x[kObjWand], oy = g_objects.pos_y[kObjWand], oz = g_objects.pos_z[kObjWand];
  const Triangle* tris = g_objects.world_tris[kObjWand][0];
  ASSERT_NE(tris, nullptr);
  // length is the distance from the wand's origin to its farthest world-space triangle vertex,
  // which makes it the wand's reach from the grip.
  float length = 0;
  for (int64_t i = 0; i < g_objects.tri_count[kObjWand][0]; ++i)
    for (const Vector3& v : tris[i].p) length = std::max(length, std::hypot(v.x - ox, v.y - oy, v.z - oz));
  // Requiring more than 85% of that reach puts the point at the far end of the wand, not near the
  // grip.
  EXPECT_GT(std::hypot(x - ox, y - oy, z - oz), 0.85f * length) << "length " << length;
}

void scene_16_at_3() {
  EXPECT_TRUE(g_objects.visible[kObjWand]);
  EXPECT_FALSE(g_objects.visible[200]);
  EXPECT_EQ(part0_texture(kObjSky), tex_find_by_name("egbolt3.jpg"));
  EXPECT_FLOAT_EQ(g_objects.rot_x[kObjSky], 45);
  // The wand tilts at 20 degrees a second from 90 after 2 s, giving 70 at t = 3. scene_16_at_5
  // expects it to rest at 45, so the tilt stops there.
  EXPECT_NEAR(g_objects.rot_x[kObjWand], 90 - 20 * (g_t - 2), 1e-4);
  EXPECT_FLOAT_EQ(g_objects.scale_x[kObjWand], 2);
  EXPECT_EQ(sparks(kObjSparks), 0) << "no sparks before 4 s";
}

void scene_16_at_5() {
  EXPECT_FLOAT_EQ(g_objects.rot_x[kObjWand], 45);
  // There are 150 sparks by 5 s. This is an ASSERT because the tip check below assumes a live
  // emitter.
  ASSERT_EQ(sparks(kObjSparks), 150);
  expect_sparks_from_the_wand_tip();
  EXPECT_EQ(part0_texture(kObjSparks), tex_find_by_name("szikra1.png"));
  // Two glow passes are expected while the sparks fly.
  EXPECT_EQ(g_effects.glow_passes, 2);
}

void after_scene_16() {
  // The wand is hidden, the emitter is emptied and its geometry is removed. The sky's texture and
  // tilt are restored, glow is off and every text layer is hidden.
  EXPECT_FALSE(g_objects.visible[kObjWand]);
  EXPECT_EQ(sparks(kObjSparks), 0);
  EXPECT_FALSE(obj_has_geometry(kObjSparks));
  EXPECT_EQ(part0_texture(kObjSky), tex_find_by_name("egbolt1.jpg"));
  EXPECT_FLOAT_EQ(g_objects.rot_x[kObjSky], 0);
  EXPECT_EQ(g_effects.glow_enabled, 0);
  EXPECT_FLOAT_EQ(g_projection.perspective, 2);
  EXPECT_FALSE(show_test::any_layer_visible(0, static_cast<uint32_t>(layer_capacity())));
}

// --- Scene 17: the figures rise one per second, tumbling -----------------------

void scene_17_at_3() {
  expect_web();
  for (int k = 0; k < kObjFigureCount; ++k) {
    const int id = 200 + k;
    // Figure k starts at k seconds. From then, c = g_t - k drives its height at 1 unit a second,
    // its x tumble at 10 degrees a second and its z tumble at -5 degrees a second. At g_t = 3.25,
    // figure 200 is at height 3.25, rot_x 32.5 and rot_z -16.25.
    if (g_t > k) {
      const double c = g_t - k;
      EXPECT_NEAR(g_objects.pos_y[id], c, 1e-4) << k;
      EXPECT_NEAR(g_objects.rot_x[id], 10 * c, 1e-3) << k;
      EXPECT_NEAR(g_objects.rot_z[id], -5 * c, 1e-3) << k;
      EXPECT_EQ(g_objects.playing[id], 1) << k;
    } else {
      // Figures not yet started stay on the floor and are not playing.
      EXPECT_FLOAT_EQ(g_objects.pos_y[id], 0) << k;
      EXPECT_EQ(g_objects.playing[id], 0) << k;
    }
  }
  EXPECT_FLOAT_EQ(g_effects.motion_blur, 0.3f);
  // The camera sinks by 0.3 a second, matching the 3 - u of rising_figures.
  EXPECT_NEAR(g_camera.y, 3 - 0.3 * g_t, 1e-3);
}

void after_scene_17() {
  after_web_scene();
  // The figures stay where they rose to.
  EXPECT_GT(g_objects.pos_y[200], 7.9f);
  EXPECT_GT(g_objects.pos_y[206], 1.9f);
}

// --- Scenes 18 and 21: the town's characters ------------------------------------

struct CharacterSpot {
  // A world position captured before a scene starts.
  float x, y, z;
};
// This holds 21 entries: slots 0..19 for objects 140..159 and slot 20 for object 179.
std::vector<CharacterSpot> g_spots;  // 140..159 and 179 before the scene

// kObjMainCharacter maps to slot 20, the slot remember_characters fills from object 179. Other ids
// map to id - 140, so only 140..159 and the main character are valid here.
int spot_index(int id) { return id == kObjMainCharacter ? 20 : id - 140; }

// This runs as the before hook of scenes 18 and 21. Clearing first lets scene 21's capture replace
// scene 18's instead of appending to it.
void remember_characters() {
  g_spots.clear();
  for (int id = 140; id <= 159; ++id)
    g_spots.push_back({obj_get_position_x(id), obj_get_position_y(id), obj_get_position_z(id)});
  g_spots.push_back({obj_get_position_x(179), obj_get_position_y(179), obj_get_position_z(179)});
}

// Lifted by 0.25 and moved toward the camera (179 further) while playing.
void expect_characters_moved(float lift, float step, float main_step) {
  // A sample of characters is checked. x must stay put, y rises by lift, and z moves by step, or
  // by main_step for the main character.
  for (int id : {140, 146, 150, 154, kObjMainCharacter}) {
    const CharacterSpot& s = g_spots[spot_index(id)];
    const float dz = id == kObjMainCharacter ? main_step : step;
    EXPECT_NEAR(g_objects.pos_x[id], s.x, 1e-4) << id;
    EXPECT_NEAR(g_objects.pos_y[id], s.y + lift, 1e-4) << id;
    EXPECT_NEAR(g_objects.pos_z[id], s.z + dz, 1e-4) << id;
  }
}

// Characters start one per second from `first` on; the leads run clip 10
// backwards at double speed.
void expect_characters_playing(double first) {
  // Character id starts once g_t > (id - 140) + first. With first = 1.7 at g_t = 3.25, 140 (from
  // 1.7 s) and 141 (from 2.7 s) play, while 142 (from 3.7 s) does not. Character 146 is skipped
  // because it is one of the leads.
  for (int id = 140; id <= 154; ++id) {
    if (id == 146) continue;
    EXPECT_EQ(g_objects.playing[id], g_t > id - 140 + first ? 1 : 0) << id;
    EXPECT_EQ(g_objects.clip[id], 7) << id;
  }
  // The two leads run clip 10 at speed -2.
  for (int id : {146, kObjMainCharacter}) {
    EXPECT_EQ(g_objects.clip[id], 10) << id;
    EXPECT_FLOAT_EQ(g_objects.speed_factor[id], -2) << id;
  }
}

void expect_characters_back() {
  // All offsets are zero, so the sampled characters are back on the spots captured before the
  // scene.
  expect_characters_moved(0, 0, 0);
  for (int id = 140; id <= 159; ++id) {
    EXPECT_EQ(g_objects.clip[id], 11) << id;
    EXPECT_EQ(g_objects.playing[id], 0) << id;
    // Character 146 keeps its speed of -2 after clean-up, while every other character in 140..159
    // returns to 1.
    EXPECT_FLOAT_EQ(g_objects.speed_factor[id], id == 146 ? -2.0f : 1.0f) << id;
  }
  EXPECT_EQ(g_objects.clip[kObjMainCharacter], 11);
  EXPECT_FLOAT_EQ(g_objects.speed_factor[kObjMainCharacter], -2);
  expect_colour(kObjTerrain, 1, 1, 1);
}

void scene_18_at_3() {
  for (int id = 200; id <= 206; ++id) EXPECT_FALSE(g_objects.visible[id]) << id;
  EXPECT_TRUE(g_objects.visible[kObjTerrain]);
  // During the scene the characters are lifted 0.25, the sampled ones are moved -0.4 in z, and the
  // main character is moved -0.9.
  expect_characters_moved(0.25f, -0.4f, -0.9f);
  expect_characters_playing(1.7);
  expect_colour(kObjTerrain, 0.8f, 0.8f, 0.8f);
  EXPECT_FLOAT_EQ(g_effects.motion_blur, 0.1f);
  // The perspective widens at 0.2 a second, matching the last value of town_players.
  EXPECT_NEAR(g_projection.perspective, 2 + 0.2 * g_t, 1e-4);
}

void after_scene_18() {
  expect_characters_back();
  EXPECT_FLOAT_EQ(g_effects.motion_blur, 0.1f);
  // 3.6 is 2 + 0.2 × 8 at the scene's end. The 0.06 tolerance covers one 0.25 s clock step, which
  // is 0.05 of perspective.
  EXPECT_NEAR(g_projection.perspective, 3.6f, 0.06f);
}

// --- Scene 19: the wand and the sky pulse red, sparks from 2.5 s -------------

uint32_t g_wand_texture = 0;

// The wand's texture is captured before scene 19 clears it, so after_scene_19 can check that
// exactly that texture came back.
void before_scene_19() { g_wand_texture = static_cast<uint32_t>(part0_texture(kObjWand)); }

void scene_19_at_3() {
  EXPECT_TRUE(g_objects.visible[kObjWand]);
  EXPECT_TRUE(g_objects.visible[kObjSky]);
  EXPECT_EQ(part0_texture(kObjSky), 0);
  EXPECT_EQ(part0_texture(kObjWand), 0);
  EXPECT_EQ(g_objects.span_limit[kObjWand], 2);
  EXPECT_EQ(g_objects.span_limit[kObjSky], 5);
  EXPECT_EQ(g_effects.no_clear, 0);
  // A triangle wave of period 0.8 s: 2.5 t folded into 0..1.
  double q = 2.5 * g_t;
  while (q > 2) q -= 2;
  // Values in 1..2 mirror back down. At t = 1.5, q = 3.75 becomes 1.75 and folds to 0.25, the
  // value the "pulse falls back" fact row expects.
  if (q > 1) q = 2 - q;
  for (int id : {kObjWand, kObjSky})
    expect_colour(id, static_cast<float>(q), static_cast<float>(q / 3), static_cast<float>(q / 3));
  // The horizon turns 3 degrees a second, which is the extra eleventh value of wand_pulse.
  EXPECT_NEAR(g_camera.angle_z, 3 * g_t, 1e-3);
  EXPECT_NEAR(g_objects.rot_y[kObjSky], 10 * g_t, 1e-3);
  ASSERT_EQ(sparks(kObjSparks), 150);
  EXPECT_EQ(g_objects.span_limit[kObjSparks], 4);
  expect_sparks_from_the_wand_tip();
  const Particle* p = particle_records(kObjSparks);
  ASSERT_NE(p, nullptr);
  // Only the first particle's colour is sampled. It must be exact red in its red and green
  // channels.
  EXPECT_EQ(p[0].r, 1.0f);
  EXPECT_EQ(p[0].g, 0.0f);
}

// Checked at 2.25 s, just before the sparks start at 2.5 s.
void scene_19_at_2() { EXPECT_EQ(sparks(kObjSparks), 0) << "no sparks before 2.5 s"; }

void after_scene_19() {
  EXPECT_FALSE(g_objects.visible[kObjWand]);
  expect_colour(kObjWand, 1, 1, 1);
  expect_colour(kObjSky, 1, 1, 1);
  // The wand must carry the same texture it had before the scene, as captured by before_scene_19.
  EXPECT_EQ(part0_texture(kObjWand), g_wand_texture);
  EXPECT_EQ(part0_texture(kObjSky), tex_find_by_name("egbolt1.jpg"));
  EXPECT_EQ(g_objects.span_limit[kObjWand], 0);
  EXPECT_EQ(g_objects.span_limit[kObjSky], 0);
  EXPECT_FLOAT_EQ(g_objects.rot_z[kObjSky], 0);
  EXPECT_FALSE(obj_has_geometry(kObjSparks));
  // Scene 19 leaves no_clear at 1, while during the scene it is 0.
  EXPECT_EQ(g_effects.no_clear, 1);
  EXPECT_LE(g_effects.motion_blur, 0.0f);
  EXPECT_FLOAT_EQ(g_projection.perspective, 2);
}

// --- Scene 20: red dotted figures, one more fountain each second -----------

constexpr float kFountainColours[7][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0},
                                          {0, 1, 1}, {0, 1, 1}, {1, 0, 1}};

void scene_20_at_3() {
  expect_ring_figures_on_their_places();
  for (int k = 0; k < kObjFigureCount; ++k) {
    const int figure = 200 + k, fountain = kObjSparks + k;
    EXPECT_TRUE(g_objects.visible[figure]) << k;
    EXPECT_EQ(g_objects.span_limit[figure], 1) << k;
    expect_colour(figure, 1, 0, 0);
    // Fountain k appears once g_t passes k. Until then it must hold no particles.
    if (!(g_t > k)) {
      EXPECT_EQ(sparks(fountain), 0) << k;
      continue;
    }
    // Each live fountain holds 512 particles, half a unit above its figure. Its particle 7 carries
    // the colour in row k of kFountainColours.
    ASSERT_EQ(sparks(fountain), 512) << k;
    EXPECT_NEAR(g_objects.pos_x[fountain], g_objects.pos_x[figure], 1e-5) << k;
    EXPECT_NEAR(g_objects.pos_y[fountain], g_objects.pos_y[figure] + 0.5f, 1e-5) << k;
    const Particle* p = particle_records(fountain);
    ASSERT_NE(p, nullptr) << k;
    EXPECT_EQ(p[7].r, kFountainColours[k][0]) << k;
    EXPECT_EQ(p[7].g, kFountainColours[k][1]) << k;
    EXPECT_EQ(p[7].b, kFountainColours[k][2]) << k;
  }
  // With m = 0.5 t, the sky greys in as 0.3 m and the camera sinks as 0.3 - 1.6 m. At g_t = 3.25,
  // m = 1.625, the sky is 0.4875 and the camera y is -2.3.
  const float m = static_cast<float>(0.5 * g_t);
  expect_colour(kObjSky, 0.3f * m, 0.3f * m, 0.3f * m);
  EXPECT_EQ(part0_texture(kObjSky), tex_find_by_name("egbolt2.jpg"));
  EXPECT_EQ(g_effects.glow_passes, 3);
  EXPECT_FLOAT_EQ(g_effects.motion_blur, 0.3f);
  EXPECT_NEAR(g_camera.y, 0.3 - 1.6 * m, 1e-3);
}

void after_scene_20() {
  // Every ring figure returns to white with span limit 0, still on clip 2.
  for (int id = 200; id <= 206; ++id) {
    expect_colour(id, 1, 1, 1);
    EXPECT_EQ(g_objects.span_limit[id], 0) << id;
    EXPECT_EQ(g_objects.clip[id], 2) << id;
  }
  EXPECT_FALSE(any_geometry(kObjPropFirst, kObjPropLast));
  EXPECT_EQ(part0_texture(kObjSky), tex_find_by_name("egbolt1.jpg"));
  expect_colour(kObjSky, 1, 1, 1);
  EXPECT_EQ(g_effects.glow_enabled, 0);
  EXPECT_EQ(g_effects.no_clear, 1);
}

// --- Scene 21: growing yellow fountains, three large bursts from 6 s -----------

void scene_21_fountains_and_characters() {
  expect_ring_figures_on_their_places();
  // This is the after-3 s branch of expect_yellow_fountains' size. At g_t = 6.25 it gives 0.125 +
  // 0.1 + 0.325 = 0.55.
  const double s = 0.02 * g_t + 0.1 + 0.1 * (g_t - 3);
  for (int k = 0; k < kObjFigureCount; ++k) {
    EXPECT_EQ(sparks(kObjSparks + k), 1024) << k;
    EXPECT_NEAR(g_objects.particle_size[kObjSparks + k], s, 1e-4) << k;
  }
  expect_characters_moved(0.25f, -0.4f, -0.9f);
  // In scene 21 the characters start one per second from 0.7 s, one second earlier than in scene
  // 18.
  expect_characters_playing(0.7);
  expect_colour(kObjFloor, 0.6f, 0.6f, 0.6f);
  EXPECT_FLOAT_EQ(g_effects.motion_blur, 0.2f);
}

void scene_21_at_6() {
  scene_21_fountains_and_characters();
  // By 6 s only the first of the three bursts is alive: 256 sparks at height 40.
  EXPECT_EQ(sparks(kObjBigSparksFirst), 256);
  EXPECT_FLOAT_EQ(g_objects.pos_y[kObjBigSparksFirst], 40);
  EXPECT_EQ(sparks(kObjBigSparksFirst + 1), 0);
  EXPECT_EQ(sparks(kObjBigSparksFirst + 2), 0);
}

void scene_21_at_7() {
  scene_21_fountains_and_characters();
  EXPECT_EQ(sparks(kObjBigSparksFirst), 256);
  EXPECT_EQ(sparks(kObjBigSparksFirst + 1), 256);
  // By 7.5 s all three bursts are alive. The third is the large one, with 8000 sparks spread 48
  // wide in x.
  EXPECT_EQ(sparks(kObjBigSparksFirst + 2), 8000);
  EXPECT_FLOAT_EQ(g_objects.particle_spread_x[kObjBigSparksFirst + 2], 48);
}

void after_scene_21() {
  // Scene 21 must put the characters back just as scene 18 does, then restore the floor, glow,
  // blur and props.
  expect_characters_back();
  for (int id = 200; id <= 206; ++id) EXPECT_TRUE(g_objects.visible[id]) << id;
  EXPECT_FALSE(any_geometry(kObjPropFirst, kObjPropLast));
  expect_colour(kObjFloor, 1, 1, 1);
  EXPECT_EQ(g_effects.glow_enabled, 0);
  EXPECT_LE(g_effects.motion_blur, 0.0f);
  // The perspective ends near 2 + 0.2 × 8, the same as scene 18.
  EXPECT_NEAR(g_projection.perspective, 3.6f, 0.06f);
}

// A check at a scene time, with the frame's scene time in g_t.
struct Probe {
  // The probe's scene time in seconds. The check runs on the first frame at or past this time.
  double time;
  void (*check)();
};

struct SceneFacts {
  // run is the scene itself. before is optional and runs first, while after is required and always
  // called. duration fixes the expected frame count.
  void (*run)();
  const char* name;
  double duration;
  void (*before)();
  std::vector<Probe> probes;
  void (*after)();
};

// The order matters: each scene starts from whatever the previous one left. The after hooks check
// those leftovers, and remember_characters captures positions right before scenes 18 and 21.
const SceneFacts kScenes[] = {
    {scene_14_light_boxes, "scene_14", 7, nullptr, {{0.75, scene_14_early}, {3, scene_14_at_3}},
     after_scene_14},
    {scene_15_link_web, "scene_15", 8, nullptr, {{3.1, scene_15_at_3}}, after_web_scene},
    {scene_16_wand_sparks, "scene_16", 7, nullptr, {{3, scene_16_at_3}, {5, scene_16_at_5}},
     after_scene_16},
    {scene_17_rising_figures, "scene_17", 8, nullptr, {{3.1, scene_17_at_3}}, after_scene_17},
    {scene_18_town_players, "scene_18", 8, remember_characters, {{3.1, scene_18_at_3}},
     after_scene_18},
    {scene_19_wand_pulse, "scene_19", 7.5, before_scene_19,
     {{2.25, scene_19_at_2}, {3.1, scene_19_at_3}}, after_scene_19},
    {scene_20_spark_ring, "scene_20", 8, nullptr, {{3.1, scene_20_at_3}}, after_scene_20},
    {scene_21_spark_fountains, "scene_21", 8, remember_characters,
     {{6.1, scene_21_at_6}, {7.5, scene_21_at_7}}, after_scene_21},
};

// --- Camera, texts and viewer facts, worked out from the scenes' formulas ---------

using namespace show_test::rows;

CameraRow light_boxes(double t) {  // 14: a close circle, then a wider one the other way
  // Before 2 s the camera circles at radius 1.2 and -5 degrees a second while rising. After that
  // it circles at radius 1.8 and -3 degrees a second while sinking, with x flipped in sign.
  if (t < 2) {
    const double e = fold_deg(-5 * t);
    return {14, t, kJump, 1.2 * sin_deg(e), 1.5 + 0.1 * t, 1.2 * cos_deg(e), 0, 0.5, 0, 2};
  }
  const double e = -3 * t;
  return {14, t, kJump, -1.8 * sin_deg(e), 1 - 0.05 * t, 1.8 * cos_deg(e), 0, 0.5, 0, 2};
}
CameraRow link_web(double t) {  // 15: an ellipse, rising
  const double a = fold_deg(-15 * t);
  return {15, t, kJump, 4.5 * cos_deg(a), 3 + 0.5 * t, 4 * sin_deg(a), 0, 0.5, 0, 2};
}
CameraRow wand_sparks(double d) {  // 16: toward the wand, then past its tip
  // Before 2 s the camera moves toward the wand with its perspective shrinking from 4. After 2 s
  // it slides past the tip and looks higher.
  if (d < 2) return {16, d, kJump, 0, 0.5, 0.08 * d - 0.7, -0.05 * d, 0, 0, 4 - 0.5 * d};
  return {16, d, kJump, 0.5 - 0.1 * d, 0.5, -0.2 - 0.05 * d, 0, 0.5 + 0.04 * (d - 2), 0, 3 - 0.1 * d};
}
CameraRow rising_figures(double t) {  // 17: sinks while the view rises with the figures
  const double a = fold_deg(15 * t), u = 0.3 * t;
  return {17, t, kJump, 4.5 * cos_deg(a), 3 - u, 4 * sin_deg(a), 0, 0.5 + u, 0, 2};
}
CameraRow town_players(double t) {  // 18: glides past the town
  // The camera uses kGlide rather than kJump, and the perspective value matches the 2 + 0.2 t
  // checked in scene_18_at_3.
  return {18, t, kGlide, 6 - 1.5 * t, 0.4 * t - 0.5, 5.9 - 0.5 * t, 5 - 1.7 * t, 0, 10, 2 + 0.2 * t};
}
CameraRow wand_pulse(double t) {  // 19: close to the wand, the horizon turning 3 degrees a second
  // This is the only row given an eleventh value, 3 t, the horizon turn checked as
  // g_camera.angle_z.
  return {19, t, kJump, 0.35 - 0.12 * t, 0.3, 0.12 * t - 0.35, 0.1, 0.5 + 0.06 * t, 0.1, 3 + 0.1 * t, 3 * t};
}
CameraRow spark_ring(double t) {  // 20: circles the ring, widening, sinking, looking up
  // m = 0.5 t both widens the circle radius as m + 3 and sinks the camera as 0.3 - 1.6 m, matching
  // scene_20_at_3.
  const double e = fold_deg(15 * t), m = 0.5 * t;
  return {20, t, kJump, (m + 3) * cos_deg(e), 0.3 - 1.6 * m, (m + 3) * sin_deg(e), 0, 0.3 + 1.9 * m, 0,
          2 + 0.5 * m};
}
CameraRow spark_fountains(double t) {  // 21: glides back; looks up at the bursts from 4 s on
  // Before 4 s the camera looks toward x = 5 - 1.3 t on the ground. From 4 s it looks at x = 0 and
  // up at 8 (t - 4), toward the bursts.
  if (t < 4)
    return {21, t, kGlide, 6 - 2.5 * t, 0.4 * t - 0.5, 8.9 + 1.5 * t, 5 - 1.3 * t, 0, 0, 2 + 0.2 * t};
  return {21, t, kGlide, 6 - 2.5 * t, 0.4 * t - 0.5, 8.9 + 1.5 * t, 0, 8 * (t - 4), 0, 2 + 0.2 * t};
}

// Each scene is sampled twice. Where a row function branches, the two times fall on either side of
// the branch point: 1 and 5 around 2 s for scenes 14 and 16, and 2 and 6 around 4 s for scene 21.
const std::vector<CameraRow> kCameraRows = {
    light_boxes(1),    light_boxes(5),     link_web(1),       link_web(6),
    wand_sparks(1),    wand_sparks(5),     rising_figures(1), rising_figures(6),
    town_players(1),   town_players(6),    wand_pulse(1),     wand_pulse(5),
    spark_ring(1),     spark_ring(6),      spark_fountains(2), spark_fountains(6),
};

// The two words of scenes 14 and 16 at time d: a = alpha ramp 1..7, f = 0.015 d.
void add_words(std::vector<TextRow>& rows, int scene, const char* first_word,
               const char* second_word, double d, double a) {
  // Each word gets a main row at alpha a and a faint row at 0.1 a, all drifting with f. At d =
  // 1.5, f = 0.0225, so the first word sits at x 0.0225, y 0.1955. Its main layers 2000 and 2500
  // are the ranges scene_14_at_3 expects visible.
  const double f = 0.015 * d;
  rows.push_back({scene, d, 2000, first_word, f, 0.2 - 0.2 * f, a, 0.26, 0.014, -100});
  rows.push_back({scene, d, 1500, first_word, 0.05 + 1.5 * f, 0.255 - 0.3 * f, 0.1 * a, 0.3, 0.014, -100});
  rows.push_back({scene, d, 2500, second_word, 0.85 - f, 0.2 - 0.2 * f, a, 0.26, 0.014, -100});
  rows.push_back({scene, d, 1000, second_word, 0.9 - 1.5 * f, 0.255 - 0.3 * f, 0.1 * a, 0.3, 0.014, -100});
}
const std::vector<TextRow>& text_rows() {
  // The rows are built once into a static, so the pointer handed to use_scene_tables stays valid
  // for the whole test.
  static const std::vector<TextRow> rows = [] {
    std::vector<TextRow> r;
    add_words(r, 14, "にせ", "光と", 1.5, 0.5);
    add_words(r, 14, "にせ", "光と", 6.5, 0.5);
    add_words(r, 16, "にせ", "色や", 1.5, 0.5);
    add_words(r, 16, "にせ", "色や", 6.5, 0.5);
    return r;
  }();
  return rows;
}

// Every particle of a system in one colour.
void expect_particles_coloured(int id, float r, float g, float b) {
  const Particle* p = particle_records(id);
  ASSERT_NE(p, nullptr) << id;
  int off = 0;
  // Exact float comparison counts every particle off the given colour, so the failure message
  // reports whether any particle differs, not just the first one.
  for (int i = 0; i < g_objects.particle_count[id]; ++i)
    off += p[i].r != r || p[i].g != g || p[i].b != b;
  EXPECT_EQ(off, 0) << "particles of " << id << " in another colour than " << r << ", " << g << ", " << b;
}

// Scene 21's fountains at t: 1024 yellow sparks half a unit above each
// figure, growing faster after 3 s.
void expect_yellow_fountains(double t) {
  // At t = 2 the size is 0.09. At t = 5 it is 0.1 + 0.1 + 0.2 = 0.4.
  const double size = t <= 3 ? 0.02 * t + 0.05 : 0.02 * t + 0.1 + 0.1 * (t - 3);
  for (int k = 0; k < 7; ++k) {
    // Fountain 2015 + k belongs to figure 200 + k. It must sit half a unit above that figure, be
    // sized by the formula and be all yellow.
    const int s = 2015 + k, f = 200 + k;
    EXPECT_EQ(sparks(s), 1024) << s;
    EXPECT_NEAR(g_objects.pos_x[s], g_objects.pos_x[f], 1e-5) << s;
    EXPECT_NEAR(g_objects.pos_y[s], g_objects.pos_y[f] + 0.5f, 1e-5) << s;
    EXPECT_NEAR(g_objects.pos_z[s], g_objects.pos_z[f], 1e-5) << s;
    EXPECT_NEAR(g_objects.particle_size[s], size, 1e-5) << s;
    expect_particles_coloured(s, 1, 1, 0);
  }
}

// Scene 20's fountain colours, figure 200 + k.
constexpr float kRingFountain[7][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0},
                                       {0, 1, 1}, {0, 1, 1}, {1, 0, 1}};

// Scene 14's fountains and light at t: e = -100 t folded, h = 0.07 t.
void expect_circling_fountains(double t) {
  // The yellow fountain circles at radius 0.3 at height 1.1 - h. The orange one sits opposite at
  // 0.9 - h. The light follows the yellow one 0.3 lower, at 0.8 - h, with radius 1.5 and colour 1,
  // 1, 0.5.
  const double e = fold_deg(-100 * t), h = 0.07 * t;
  EXPECT_NEAR(g_objects.pos_x[2015], 0.3 * sin_deg(e), 1e-4);
  EXPECT_NEAR(g_objects.pos_y[2015], 1.1 - h, 1e-4);
  EXPECT_NEAR(g_objects.pos_z[2015], 0.3 * cos_deg(e), 1e-4);
  EXPECT_NEAR(g_objects.pos_x[2016], 0.3 * sin_deg(e + 180), 1e-4);
  EXPECT_NEAR(g_objects.pos_y[2016], 0.9 - h, 1e-4);
  EXPECT_NEAR(g_objects.pos_z[2016], 0.3 * cos_deg(e + 180), 1e-4);
  expect_particles_coloured(2015, 1, 1, 0);
  expect_particles_coloured(2016, 1, 0.5f, 0);
  const LightTable& lights = g_light_table;
  // Light 1 is read below, so the table must have room for at least two lights.
  ASSERT_GE(lights.capacity, 2);
  EXPECT_EQ(lights.on[1], 1);
  EXPECT_NEAR(lights.position[3], 0.3 * sin_deg(e), 1e-4);
  EXPECT_NEAR(lights.position[4], 0.8 - h, 1e-4);
  EXPECT_NEAR(lights.position[5], 0.3 * cos_deg(e), 1e-4);
  EXPECT_FLOAT_EQ(lights.radius[1], 1.5f);
  EXPECT_FLOAT_EQ(lights.color[3], 1);
  EXPECT_FLOAT_EQ(lights.color[4], 1);
  EXPECT_FLOAT_EQ(lights.color[5], 0.5f);
}

// Each row is a scene, a scene time, what a viewer should see and the check that proves it.
const std::vector<FactRow> kFactRows = {
    {14, 1, "two fountains circle the figure on opposite sides, the light rides the yellow one",
     [] { expect_circling_fountains(1); }},
    {14, 4.5, "the fountains keep circling and sink", [] { expect_circling_fountains(4.5); }},
    {15, 2.5, "the figures reverse their clip one per second, 200 first",
     [] {
       // At 2.5 s, figures 0..2 have passed their switch time and run backwards, while the rest
       // still run forwards. The blur is 0.45.
       for (int k = 0; k < 7; ++k) {
         EXPECT_EQ(g_objects.playing[200 + k], 1) << k;
         EXPECT_FLOAT_EQ(g_objects.speed_factor[200 + k], k < 3 ? -0.8f : 0.8f) << k;
       }
       EXPECT_NEAR(g_effects.motion_blur, 0.1 * 2.5 + 0.2, 1e-5);
     }},
    {16, 3, "the wand tilts from 90 toward 45 degrees", [] {
       // 70 = 90 - 20 × (3 - 2).
       EXPECT_NEAR(g_objects.rot_x[kObjWand], 70, 1e-4);
       EXPECT_NEAR(g_objects.rot_x[kObjSky], 45, 1e-4);
       EXPECT_EQ(sparks(kObjSparks), 0);
     }},
    {16, 5, "the wand rests at 45 degrees and sparks fly from it", [] {
       EXPECT_NEAR(g_objects.rot_x[kObjWand], 45, 1e-4);
       EXPECT_EQ(sparks(kObjSparks), 150);
       expect_particles_coloured(kObjSparks, 1, 1, 0);
     }},
    {17, 3.5, "the started figures rise one unit a second, tumbling", [] {
       // At 3.5 s figures 0..3 have started, so figure k is at height 3.5 - k. Figures 4..6 wait.
       for (int k = 0; k < 4; ++k) {
         const double c = 3.5 - k;
         EXPECT_NEAR(g_objects.pos_y[200 + k], c, 1e-4) << k;
         EXPECT_NEAR(g_objects.rot_x[200 + k], 10 * c, 1e-3) << k;
         EXPECT_NEAR(g_objects.rot_z[200 + k], -5 * c, 1e-3) << k;
       }
       for (int k = 4; k < 7; ++k) EXPECT_EQ(g_objects.playing[200 + k], 0) << k;
     }},
    {18, 3, "the characters start one per second from 1.7 s, two run backwards", [] {
       // The starts are at 1.7, 2.7 and 3.7 s, so at 3 s only 140 and 141 play.
       EXPECT_EQ(g_objects.playing[140], 1);
       EXPECT_EQ(g_objects.playing[141], 1);
       EXPECT_EQ(g_objects.playing[142], 0);
       EXPECT_FLOAT_EQ(g_objects.speed_factor[179], -2);
       EXPECT_FLOAT_EQ(g_objects.speed_factor[146], -2);
       EXPECT_FLOAT_EQ(g_objects.color[kObjTerrain]->r, 0.8f);
     }},
    {19, 1, "wand and sky pulse red together", [] {
       for (int id : {kObjWand, kObjSky}) {
         // At 1 s the wave is at 0.5, so red is 0.5 and green is 0.5 / 3. The sky is then at rot_x
         // 15, rot_y 10 t and rot_z 20.
         EXPECT_NEAR(g_objects.color[id]->r, 0.5, 1e-4) << id;
         EXPECT_NEAR(g_objects.color[id]->g, 0.5 / 3, 1e-4) << id;
       }
       EXPECT_NEAR(g_objects.rot_x[kObjSky], 15, 1e-4);
       EXPECT_NEAR(g_objects.rot_y[kObjSky], 10, 1e-4);
       EXPECT_NEAR(g_objects.rot_z[kObjSky], 20, 1e-4);
       EXPECT_EQ(g_objects.span_limit[kObjWand], 2);
       EXPECT_EQ(g_objects.span_limit[kObjSky], 5);
     }},
    {19, 1.5, "the pulse falls back", [] {
       // At 1.5 s the wave has folded back to 0.25.
       EXPECT_NEAR(g_objects.color[kObjWand]->r, 0.25, 1e-4);
       EXPECT_NEAR(g_objects.color[kObjSky]->b, 0.25 / 3, 1e-4);
     }},
    {20, 2.5, "one fountain more every second", [] {
       // At 2.5 s, fountains 0..2 have appeared with 512 sparks each. The sky's red is 0.3 × 0.5 ×
       // 2.5 = 0.375.
       for (int k = 0; k < 7; ++k) EXPECT_EQ(sparks(2015 + k), k < 3 ? 512 : 0) << k;
       EXPECT_NEAR(g_objects.color[kObjSky]->r, 0.3 * 0.5 * 2.5, 1e-5);
     }},
    {20, 6.5, "each of the seven fountains in its own colour", [] {
       for (int k = 0; k < 7; ++k) {
         EXPECT_EQ(sparks(2015 + k), 512) << k;
         expect_particles_coloured(2015 + k, kRingFountain[k][0], kRingFountain[k][1], kRingFountain[k][2]);
         EXPECT_NEAR(g_objects.pos_y[2015 + k], g_objects.pos_y[200 + k] + 0.5f, 1e-5) << k;
         EXPECT_EQ(g_objects.span_limit[200 + k], 1) << k;
         EXPECT_FLOAT_EQ(g_objects.color[200 + k]->g, 0) << k;
       }
     }},
    {21, 2, "yellow fountains over the ring", [] { expect_yellow_fountains(2); }},
    {21, 5, "the yellow fountains grow faster after 3 s", [] { expect_yellow_fountains(5); }},
};

// What each clean-up leaves (-1 / NaN: not said).
const std::vector<CleanUpRow> kCleanUpRows = {
    {14, 0, 0, 0, 2, -1, false},
    {15, 0, 0, 0, 2, -1, false},
    {16, 0, 0, 0, 2, -1, false},
    {17, 0, 0, 0, 2, -1, false},
    {18, -1, -1, 0.1, 2 + 0.2 * 8, -1, false},  // the last frame at 8 s
    {19, 0, 0, 0, 2, 1, false},
    {20, 0, 0, 0, 2, 1, true},
    {21, 0, -1, 0, 2 + 0.2 * 8, -1, false},
};

TEST(Scenes14To21, RunTheirDurationsShowTheirObjectsAndCleanUp) {
  // Each scene is fed the tables, runs with its probes, and then its leftovers are checked by the
  // after hook and by check_clean_up for that scene's number.
  run_isolated([&] {
    show_test::WorkDir dir;
    ASSERT_TRUE(show_test::start_scenes(dir, kStep));
    show_test::use_scene_tables(&kCameraRows, &text_rows(), &kFactRows);
    for (const SceneFacts& facts : kScenes) {
      SCOPED_TRACE(facts.name);
      // The before hook runs before the scene starts, so any state it captures is the state the
      // previous scene left.
      if (facts.before) facts.before();
      std::vector<show_test::SceneProbe> probes;
      for (const Probe& p : facts.probes)
        probes.push_back({p.time, [check = p.check] {
                            // g_t is set before each check because the shared helpers read it, and
                            // the clock stands still until the frame is presented.
                            g_t = static_cast<double>(clock_now() - show_test::scene_probe_run().start);
                            check();
                          }});
      const size_t frames = show_test::run_scene_with_probes(facts.run, probes);
      // The scene must present exactly the number of frames scene_frames_for derives from its
      // duration and kStep.
      EXPECT_EQ(frames, show_test::scene_frames_for(facts.duration, kStep));
      // next must equal the probe count, meaning every probe was reached. A probe timed past the
      // scene's end fails here.
      EXPECT_EQ(show_test::scene_probe_run().next, probes.size());
      // The after hook still runs when a probe fails, because EXPECT failures do not abort, and an
      // ASSERT in a check returns only from that check.
      facts.after();
      show_test::check_clean_up(kCleanUpRows, show_test::scene_number(facts.run));
    }
  });
}

}  // namespace
