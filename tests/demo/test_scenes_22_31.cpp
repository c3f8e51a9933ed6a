// The title, light and closing scenes, run one after the other from the
// state the start-up leaves, with the clock moving a fixed step per
// presented frame: how long each runs, what it shows while it runs and what
// it leaves behind. Also the colour cycle these scenes share.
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

using show_test::recorder;

constexpr long double kStep = 0.25L;

// Scene time of the frame being checked.
double g_t = 0;
bool at(double time) { return std::fabs(g_t - time) < 1e-6; }

float distance_xz(int id, float x, float z) {
  return std::hypot(g_objects.pos_x[id] - x, g_objects.pos_z[id] - z);
}

int texture_of(int id) { return static_cast<int>(g_objects.texture[id][0]); }

// --- 22: the first title half, the animals in turn --------------------------

void title_start_frame() {
  EXPECT_EQ(g_objects.visible[2056], 0) << "animal 2056 is never shown, t " << g_t;
  const auto shown = [](int first_visible) {
    for (int id = 2052; id <= 2056; ++id)
      EXPECT_EQ(g_objects.visible[id] != 0, id == first_visible) << id << " at t " << g_t;
  };
  if (at(1)) {
    shown(2052);
    EXPECT_EQ(g_objects.particle_count[2028], 1000);
    EXPECT_FLOAT_EQ(g_objects.particle_vel_y[2028], -24);
    EXPECT_NEAR(g_camera.y, 34, 1e-4);
  }
  if (at(2.5)) {
    // The green animal grows away and fades while the blue one turns.
    EXPECT_TRUE(g_objects.visible[2052]);
    EXPECT_TRUE(g_objects.visible[2053]);
    EXPECT_GT(g_objects.scale_x[2052], 10.5f);
    EXPECT_LT(g_objects.color[2052]->a, 0.9f);
    EXPECT_FLOAT_EQ(g_objects.color[2053]->b, 1);
  }
  if (at(3.5)) shown(2053);
  if (at(5.5)) shown(2054);
  if (at(7.5)) {
    shown(2055);
    // Sparks older than a second took the colour of the last phase.
    int recoloured = 0;
    const Particle* p = g_objects.particles[2028];
    for (int i = 0; i < g_objects.particle_count[2028]; ++i)
      if (p[i].age >= 1.5f && p[i].r == 0.5f && p[i].g == 1 && p[i].b == 1) ++recoloured;
    EXPECT_GT(recoloured, 0);
  }
  if (at(4)) {
    EXPECT_TRUE(show_test::any_layer_visible(2000, 2059));
    EXPECT_NEAR(g_projection.perspective, 1.6f, 1e-5);
  }
  // The title fades in from 1 s, is opaque from 2 s to 6 s, fades out by
  // 7 s and is still drawn, with alpha 0, after that; the light copy from
  // layer 1500 at a tenth of the dark one's alpha.
  const struct {
    double t;
    float alpha;
  } kTitleAlpha[] = {{1.5, 0.5f}, {4, 1}, {6.5, 0.5f}, {7.5, 0}};
  for (const auto& row : kTitleAlpha)
    if (at(row.t)) {
      EXPECT_TRUE(layer_get_visible(2009)) << "t " << row.t;
      EXPECT_NEAR(layer_get_alpha(2009), row.alpha, 1e-5) << "t " << row.t;
      EXPECT_NEAR(layer_get_alpha(1509), 0.1f * row.alpha, 1e-5) << "t " << row.t;
    }
}

void title_start_after() {
  for (int id = 2052; id <= 2056; ++id) {
    EXPECT_EQ(g_objects.visible[id], 0) << id;
    EXPECT_EQ(g_objects.playing[id], 0) << id;
    EXPECT_FLOAT_EQ(g_objects.color[id]->a, 1) << id;
  }
  EXPECT_EQ(g_objects.visible[kObjWand], 0);
  EXPECT_FLOAT_EQ(g_objects.scale_x[kObjWand], 1);
  EXPECT_EQ(g_objects.particle_count[2028], 0);
  EXPECT_FALSE(show_test::any_layer_visible(0, static_cast<uint32_t>(layer_capacity())));
  EXPECT_LE(g_effects.motion_blur, 0);
  EXPECT_EQ(g_effects.glow_enabled, 0);
  EXPECT_NEAR(g_projection.perspective, 1.2f, 0.03f);
}

// --- 23: the second title half over the dark spinning ring ------------------

float g_spin_start = 0;

void title_end_frame() {
  if (at(1)) {
    EXPECT_NEAR(g_effects.motion_blur, 0.2f, 1e-5);
    g_spin_start = g_objects.rot_y[201];
  }
  if (at(3)) {
    EXPECT_EQ(g_objects.visible[200], 0);
    for (int id = 201; id <= 206; ++id) {
      EXPECT_TRUE(g_objects.visible[id]) << id;
      EXPECT_NEAR(distance_xz(id, 0, 0), 3.5f, 1e-4) << id;
      EXPECT_EQ(g_objects.span_limit[id], 1) << id;
      EXPECT_FLOAT_EQ(g_objects.color[id]->r, 0.1f) << id;
    }
    // 300 degrees a second, turning clockwise.
    EXPECT_NEAR(g_objects.rot_y[201] - g_spin_start, -600, 1);
    EXPECT_FLOAT_EQ(g_effects.motion_blur, 0.3f);
    EXPECT_EQ(texture_of(kObjSky), tex_find_by_name("egbolt2.jpg"));
    EXPECT_FLOAT_EQ(g_objects.color[kObjFloor]->r, 0.6f);
    EXPECT_TRUE(show_test::any_layer_visible(2000, 2039));
  }
}

void title_end_after() {
  for (int id = 200; id <= 206; ++id) {
    EXPECT_EQ(g_objects.span_limit[id], 0) << id;
    EXPECT_FLOAT_EQ(g_objects.color[id]->r, 1) << id;
  }
  EXPECT_NEAR(distance_xz(203, 0, 0), 3.5f, 1e-4);  // they stay on the ring
  EXPECT_EQ(texture_of(kObjSky), tex_find_by_name("egbolt1.jpg"));
  EXPECT_FLOAT_EQ(g_objects.color[kObjFloor]->r, 1);
  EXPECT_FLOAT_EQ(g_projection.perspective, 2);
  EXPECT_LE(g_effects.motion_blur, 0);
  EXPECT_FALSE(show_test::any_layer_visible(0, static_cast<uint32_t>(layer_capacity())));
}

// --- 24: the characters on their grid under pulsing spheres ------------------

struct CharacterState {
  float x, y, z;
  int texture;
};
std::vector<CharacterState> g_characters;

void remember_characters() {
  g_characters.clear();
  for (int id = 140; id <= 154; ++id)
    g_characters.push_back({g_objects.pos_x[id], g_objects.pos_y[id], g_objects.pos_z[id],
                            texture_of(id)});
}

void expect_characters_back() {
  for (int k = 0; k < 15; ++k) {
    const int id = 140 + k;
    EXPECT_FLOAT_EQ(g_objects.pos_x[id], g_characters[k].x) << id;
    EXPECT_FLOAT_EQ(g_objects.pos_z[id], g_characters[k].z) << id;
    EXPECT_EQ(texture_of(id), g_characters[k].texture) << id;
    EXPECT_EQ(g_objects.span_limit[id], 0) << id;
  }
}

void sphere_grid_frame() {
  if (at(2)) {
    EXPECT_EQ(g_effects.no_clear, 0);
    for (int k = 0; k < 15; ++k) {
      const int id = 140 + k, sphere = 2010 + k;
      const float x = 2.0f * (k % 4) - 4, z = 2.0f * (k / 4) - 4;
      EXPECT_NEAR(distance_xz(id, x, z), 0, 1e-5) << id;
      EXPECT_TRUE(g_objects.visible[id]) << id;
      EXPECT_FLOAT_EQ(g_objects.color[id]->a, 1) << id;
      EXPECT_TRUE(obj_has_geometry(sphere)) << sphere;
      EXPECT_NEAR(distance_xz(sphere, x, z), 0, 1e-5) << sphere;
      EXPECT_FLOAT_EQ(g_objects.pos_y[sphere], 1.15f) << sphere;
    }
    EXPECT_EQ(g_objects.span_limit[kObjSky], 2);
  }
  if (at(6)) {
    // Translucent and untextured from 4 s on.
    for (int id = 140; id <= 154; ++id) {
      EXPECT_NEAR(g_objects.color[id]->a, 0.69f, 1e-5) << id;
      EXPECT_EQ(texture_of(id), 0) << id;
    }
  }
  if (at(7.5)) {
    // The alpha is not held at 1: it passes it near 7.35 s.
    EXPECT_NEAR(g_objects.color[147]->a, 1.035f, 1e-5);
  }
}

void sphere_grid_after() {
  expect_characters_back();
  EXPECT_EQ(g_effects.no_clear, 1);
  EXPECT_FALSE(obj_has_geometry(2010));
  EXPECT_EQ(texture_of(kObjSky), tex_find_by_name("egbolt1.jpg"));
  EXPECT_EQ(g_objects.span_limit[kObjSky], 0);
}

// --- 25: the sphere between two light columns --------------------------------

float g_main_x = 0, g_main_z = 0;

void remember_main_character() {
  g_main_x = g_objects.pos_x[kObjMainCharacter];
  g_main_z = g_objects.pos_z[kObjMainCharacter];
}

void light_columns_frame() {
  if (at(1)) {
    EXPECT_NEAR(g_objects.color[2011]->a, 0.5f, 1e-5);
  }
  if (at(3)) {
    for (int id = 2010; id <= 2012; ++id) EXPECT_TRUE(obj_has_geometry(id)) << id;
    EXPECT_FLOAT_EQ(g_objects.rot_x[2012], 90);
    EXPECT_FLOAT_EQ(g_objects.color[2012]->a, 1);
    // The sphere drifts up and away from the character it rose out of.
    EXPECT_LT(g_objects.pos_z[2010], g_main_z - 0.9f - 0.1f - 0.5f);
    EXPECT_NEAR(g_objects.pos_x[2011], g_objects.pos_x[2010], 1e-5);
    EXPECT_FLOAT_EQ(g_objects.color[kObjMainCharacter]->r, 0.8f);
    EXPECT_EQ(g_effects.focus_enabled, 1);
  }
}

void light_columns_after() {
  EXPECT_NEAR(g_objects.pos_x[kObjMainCharacter], g_main_x, 1e-5);
  EXPECT_NEAR(g_objects.pos_z[kObjMainCharacter], g_main_z, 1e-5);
  EXPECT_EQ(g_objects.clip[kObjMainCharacter], 11);
  EXPECT_FLOAT_EQ(g_objects.color[kObjMainCharacter]->r, 1);
  EXPECT_FLOAT_EQ(g_objects.color[kObjTerrain]->r, 1);
  EXPECT_EQ(g_effects.focus_enabled, 0);
  EXPECT_TRUE(obj_has_geometry(2010));  // left for the next scene to clear
}

// --- 26: the orbs with their crosses, flying off ------------------------------

void orb_crosses_frame() {
  if (at(1)) {
    EXPECT_TRUE(g_objects.visible[2052]);
    EXPECT_FLOAT_EQ(g_objects.color[2052]->r, 0);
    EXPECT_EQ(g_objects.span_limit[2052], 1);
  }
  if (at(3)) {
    EXPECT_EQ(g_objects.particle_count[2028], 2000);
    // Drawn black only in the frame it appears, then in its phase colour.
    EXPECT_TRUE(g_objects.visible[2053]);
    EXPECT_EQ(g_objects.span_limit[2053], 1);
    EXPECT_FLOAT_EQ(g_objects.color[2053]->r, 0.5f);
    EXPECT_FLOAT_EQ(g_objects.color[2053]->b, 1);
    for (int k = 0; k < 15; ++k) {
      const int orb = 2090 + 5 * k, character = 140 + k;
      EXPECT_TRUE(obj_has_geometry(orb) && obj_has_geometry(orb + 1) && obj_has_geometry(orb + 2))
          << k;
      EXPECT_NEAR(g_objects.pos_x[orb], 3.0f * (k % 4) - 4, 1e-4) << k;
      EXPECT_NEAR(g_objects.pos_z[orb + 2], g_objects.pos_z[orb], 1e-5) << k;
      EXPECT_NEAR(g_objects.rot_x[orb + 2], 20 * (k + 3), 1e-3) << k;
      EXPECT_NEAR(g_objects.rot_x[orb + 1], 20 * (k + 3) + 90, 1e-3) << k;
      EXPECT_FLOAT_EQ(g_objects.pos_y[character], 34) << k;
      EXPECT_FLOAT_EQ(g_objects.color[character]->r, 0.1f) << k;
    }
  }
  if (at(7.5)) {
    // After 6 s the orbs fly off toward -z.
    for (int k = 0; k < 15; ++k)
      EXPECT_LT(g_objects.pos_z[2090 + 5 * k], 3.0f * (k / 4) + 25 - 4) << k;
  }
}

void orb_crosses_after() {
  for (int id = 2090; id <= 2164; ++id) EXPECT_FALSE(obj_has_geometry(id)) << id;
  expect_characters_back();
  for (int id = 2052; id <= 2056; ++id) {
    EXPECT_EQ(g_objects.visible[id], 0) << id;
    EXPECT_EQ(g_objects.span_limit[id], 0) << id;
  }
  EXPECT_FLOAT_EQ(g_objects.color[140]->a, 1);
  EXPECT_NEAR(g_projection.perspective, 3.2f, 0.1f);
}

// --- 27: the warm fountains over the small dark ring --------------------------

void fountain_heights(int id, float* low, float* high) {
  *low = 1e30f;
  *high = -1e30f;
  for (int i = 0; i < g_objects.particle_count[id]; ++i) {
    *low = std::min(*low, g_objects.particles[id][i].y);
    *high = std::max(*high, g_objects.particles[id][i].y);
  }
}

void warm_fountains_frame() {
  float low = 0, high = 0;
  if (at(0)) {
    // Already in full flow: the sparks fill their fall from the start.
    for (int id = 2015; id <= 2021; ++id) {
      ASSERT_EQ(g_objects.particle_count[id], 128) << id;
      fountain_heights(id, &low, &high);
      EXPECT_GT(low, -100) << "parked sparks in " << id;
      EXPECT_GT(high - low, 2) << id;
    }
  }
  if (at(4.5)) {
    // Sparks stop just above the floor and start again at the top.
    for (int id = 2015; id <= 2021; ++id) {
      fountain_heights(id, &low, &high);
      EXPECT_GT(low, 0.3f) << id;
    }
    for (int id = 201; id <= 206; ++id) EXPECT_NEAR(distance_xz(id, 0, 0), 1.5f, 1e-4) << id;
    EXPECT_EQ(g_objects.span_limit[200], 1);
    EXPECT_NEAR(g_projection.perspective, 1.1f, 1e-5);
  }
  if (at(1)) {
    EXPECT_NEAR(g_effects.motion_blur, 0.2f, 1e-5);
  }
}

void warm_fountains_after() {
  for (int id = 2015; id <= 2021; ++id) EXPECT_EQ(g_objects.particle_count[id], 0) << id;
  EXPECT_FLOAT_EQ(g_objects.color[204]->r, 1);
  EXPECT_EQ(g_objects.span_limit[204], 0);
  EXPECT_EQ(texture_of(kObjSky), tex_find_by_name("egbolt1.jpg"));
  EXPECT_FLOAT_EQ(g_projection.perspective, 2);
  EXPECT_LE(g_effects.motion_blur, 0);
}

// --- 28: the dust star on white -----------------------------------------------

// The dust colours by tenth of a second of the show pass (mod 8), as bytes.
const uint8_t kDust[8][3] = {
    {197, 250, 214}, {197, 250, 214}, {212, 237, 175}, {122, 243, 225},
    {125, 255, 195}, {219, 214, 119}, {227, 73, 111},  {232, 111, 240},
};
// Per dust system, the particles due for rebirth at the next frame.
std::vector<std::vector<int>> g_due;
int g_reborn_checked = 0;

void dust_burst_begin() {
  g_show_start_time = static_cast<float>(clock_now() - 0.13L);
  g_due.assign(16, {});
  g_reborn_checked = 0;
}

void dust_burst_frame() {
  // Particles due at this frame took the colour of this frame's tenth.
  const int n = static_cast<int>(10 * (clock_now() - static_cast<long double>(g_show_start_time))) % 8;
  int wrong = 0;
  for (int s = 0; s < 16; ++s) {
    const Particle* p = g_objects.particles[2200 + s];
    for (const int i : g_due[s]) {
      for (int c = 0; c < 3; ++c)
        if (std::fabs((&p[i].r)[c] * 255 - kDust[n][c]) > 0.01f) ++wrong;
      ++g_reborn_checked;
    }
    g_due[s].clear();
    for (int i = 0; i < g_objects.particle_count[2200 + s]; ++i)
      if (p[i].age >= 2) g_due[s].push_back(i);
  }
  EXPECT_EQ(wrong, 0) << "reborn dust not in the colour of tenth " << n << " at t " << g_t;
  if (at(1)) {
    // The window grows, but the render size stays during this scene.
    testplat_set_window(1, 256, 128);
  }
  if (at(2)) {
    EXPECT_EQ(g_framebuffers.width, 128);
    for (int k = 0; k < 16; ++k) {
      const int s = 2200 + k;
      EXPECT_EQ(g_objects.particle_count[s], 100) << s;
      EXPECT_EQ(g_objects.particle_mode[s], 3) << s;
      const double a = 22.5 * k * MATH_DEG_TO_RAD;
      EXPECT_NEAR(g_objects.particle_vel_x[s], 12 * std::sin(a), 1e-4) << s;
      EXPECT_NEAR(g_objects.particle_vel_y[s], 12 * std::cos(a), 1e-4) << s;
    }
    // The dust picture is named with a backslash folder part.
    const int dust = texture_of(2200);
    EXPECT_TRUE(dust > 0 && tex_has_pixels(dust)) << dust;
    EXPECT_FLOAT_EQ(g_effects.background[0], 1);
    EXPECT_EQ(g_effects.no_clear, 0);
    EXPECT_FLOAT_EQ(g_objects.color[200]->r, 0);
    EXPECT_EQ(g_objects.span_limit[200], 2);
    EXPECT_NEAR(g_camera.angle_z, 2, 1e-5);
  }
}

void dust_burst_after() {
  EXPECT_GT(g_reborn_checked, 100);
  EXPECT_EQ(g_framebuffers.width, 128);
  testplat_set_window(1, 128, 64);
  for (int s = 2200; s <= 2215; ++s) EXPECT_EQ(g_objects.particle_count[s], 0) << s;
  EXPECT_EQ(g_effects.no_clear, 1);
  // The white background and the strong motion blur stay.
  EXPECT_FLOAT_EQ(g_effects.background[1], 1);
  EXPECT_FLOAT_EQ(g_effects.motion_blur, 0.5f);
  EXPECT_FLOAT_EQ(g_objects.color[200]->r, 1);
  EXPECT_FLOAT_EQ(g_objects.pos_y[200], 0);
}

// --- 29: the figures falling one by one under rising beams ---------------------

double g_landed[7];

void falling_beams_begin() {
  for (double& t : g_landed) t = -1;
}

void falling_beams_frame() {
  for (int l = 0; l < 7; ++l) {
    const int id = 200 + l;
    if (g_landed[l] < 0 && g_objects.pos_y[id] == 0) g_landed[l] = g_t;
    // Each plays its clip backwards once it lands (figure 200, standing
    // there from the start, in the first frame after 0 s).
    if (g_t > 0) {
      EXPECT_FLOAT_EQ(g_objects.speed_factor[id], g_landed[l] < 0 ? 0.3f : -0.8f)
          << id << " t " << g_t;
    }
  }
  if (at(1)) {
    EXPECT_GT(g_objects.pos_y[201], 0);
    EXPECT_LT(g_objects.pos_y[201], 2.6f);
    EXPECT_FLOAT_EQ(g_objects.pos_y[206], 2.6f);
    EXPECT_NEAR(g_effects.motion_blur, 0.2f, 1e-5);
  }
  if (at(2)) {
    for (int j = 2010; j <= 2039; ++j) {
      EXPECT_TRUE(obj_has_geometry(j)) << j;
      EXPECT_FLOAT_EQ(g_objects.pos_y[j], 0.08f) << j;
      EXPECT_FLOAT_EQ(g_objects.color[j]->a, 1) << j;
    }
    for (int id = 210; id <= 216; ++id) EXPECT_TRUE(obj_has_geometry(id)) << id;
    EXPECT_FLOAT_EQ(g_objects.color[kObjFloor]->r, 0.6f);
  }
  if (at(4)) {
    // The five beams of ring place 0 rise from 2.8 s on, those of place 1
    // from 3.5 s on; place 2's wait.
    const float rise[3] = {1.2f, 0.5f, 0};
    for (int m = 0; m < 3; ++m)
      for (int j = 2010 + 5 * m; j < 2015 + 5 * m; ++j) {
        EXPECT_NEAR(g_objects.pos_y[j], 0.08f + rise[m], 1e-4) << j;
        EXPECT_NEAR(g_objects.color[j]->a, 1 - 0.5f * rise[m], 1e-4) << j;
      }
    EXPECT_FLOAT_EQ(g_effects.motion_blur, 0.3f);
  }
}

void falling_beams_after() {
  // One after another, 0.7 s apart, each about 2.6 / 1.4 s after it starts
  // to fall (a frame falls by the step of the frame before it).
  EXPECT_LE(g_landed[0], 0.25);
  for (int l = 1; l < 7; ++l) {
    EXPECT_GE(g_landed[l], 0.7 * l + 2.6 / 1.4 - 0.25) << l;
    EXPECT_LE(g_landed[l], 0.7 * l + 2.6 / 1.4 + 0.5) << l;
  }
  for (int id = 2010; id <= 2049; ++id) EXPECT_FALSE(obj_has_geometry(id)) << id;
  for (int id = 210; id <= 216; ++id) EXPECT_TRUE(obj_has_geometry(id)) << id;
  EXPECT_FLOAT_EQ(g_objects.color[kObjFloor]->r, 1);
  EXPECT_EQ(g_effects.glow_enabled, 0);
  EXPECT_LE(g_effects.motion_blur, 0);
  EXPECT_FLOAT_EQ(g_projection.perspective, 2);
}

// --- 30: the walk-off ------------------------------------------------------------

std::vector<float> g_town_y;
float g_speed_before = 0;

void walk_off_begin() {
  g_speed_before = g_objects.speed_factor[203];
  g_town_y.clear();
  for (int id = 140; id <= 159; ++id) g_town_y.push_back(obj_get_position_y(id));
  g_town_y.push_back(obj_get_position_y(kObjMainCharacter));
  remember_main_character();
}

void walk_off_frame() {
  if (at(0.5)) {
    EXPECT_FLOAT_EQ(g_objects.speed_factor[203], g_speed_before) << "untouched before 0.6 s";
  }
  if (at(0.75)) {
    EXPECT_EQ(g_objects.clip[203], 2);
    EXPECT_FLOAT_EQ(g_objects.speed_factor[203], 1);
  }
  if (at(1.5)) {
    EXPECT_FLOAT_EQ(g_objects.speed_factor[203], -0.5f);
  }
  if (at(3)) {
    const float z[7] = {0.5f, -1, 1, 0, -0.5f, 0.3f, -0.3f};
    const float speed[7] = {0.9f, 0.9f, 1, 1, 0.9f, 1, 1.1f};
    for (int k = 0; k < 7; ++k) {
      EXPECT_FLOAT_EQ(g_objects.motion_target_x[200 + k], -5) << k;
      EXPECT_FLOAT_EQ(g_objects.motion_target_z[200 + k], z[k]) << k;
      EXPECT_FLOAT_EQ(g_objects.motion_speed[200 + k], speed[k]) << k;
      EXPECT_TRUE(obj_has_geometry(210 + k)) << "shadow " << k;
    }
    EXPECT_EQ(g_objects.clip[146], 10);
    EXPECT_EQ(g_objects.clip[141], 7);
    EXPECT_FLOAT_EQ(g_objects.pos_y[141], g_town_y[1] + 0.25f);
    EXPECT_NEAR(g_objects.pos_z[kObjMainCharacter], g_main_z - 0.9f, 1e-5);
    EXPECT_FLOAT_EQ(g_effects.focus_near, 5);
    EXPECT_NEAR(g_camera.angle_y, 90 - 36, 1e-4);
  }
  if (at(5.75)) {
    // The sharp zone moves away at the end.
    EXPECT_NEAR(g_effects.focus_near, 8.5f, 1e-4);
    EXPECT_NEAR(g_effects.focus_far, 18.5f, 1e-4);
  }
}

void walk_off_after() {
  // The clean-up stops the walks; the closing scene sets its own.
  for (int id = 200; id <= 206; ++id) EXPECT_FLOAT_EQ(g_objects.motion_speed[id], 0) << id;
  EXPECT_EQ(g_effects.focus_enabled, 0);
  for (int id = 140; id <= 159; ++id) {
    EXPECT_FLOAT_EQ(obj_get_position_y(id), g_town_y[id - 140]) << id;
    EXPECT_EQ(g_objects.clip[id], 11) << id;
  }
  EXPECT_NEAR(g_objects.pos_z[kObjMainCharacter], g_main_z, 1e-5);
  EXPECT_FLOAT_EQ(g_objects.speed_factor[146], -0.0001f);
  EXPECT_FLOAT_EQ(g_objects.speed_factor[kObjMainCharacter], -0.0001f);
}

// --- 31: the closing corridor and the veil ---------------------------------------

void closing_frame() {
  const float veil = layer_get_alpha(kLayerFade);
  EXPECT_LE(veil, 1) << "t " << g_t;
  if (at(3)) {
    EXPECT_TRUE(layer_get_visible(kLayerFade));
    EXPECT_FLOAT_EQ(veil, 0);
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(obj_has_geometry(303 + 10 * i)) << i;
    EXPECT_FLOAT_EQ(g_objects.pos_z[693], 15.6f);
    for (int k = 0; k < 7; ++k) {
      const int figure = 200 + k, system = 2200 + k;
      EXPECT_FLOAT_EQ(g_objects.color[figure]->r, 0) << k;
      EXPECT_EQ(g_objects.span_limit[figure], 2) << k;
      EXPECT_FLOAT_EQ(g_objects.motion_target_z[figure], 0) << k;
      EXPECT_EQ(g_objects.particle_count[system], 400) << k;
      EXPECT_FLOAT_EQ(g_objects.pos_y[system], 0.6f) << k;
      EXPECT_LT(distance_xz(system, g_objects.pos_x[figure], g_objects.pos_z[figure]), 0.3f) << k;
    }
    EXPECT_TRUE(show_test::any_layer_visible(2000, 2109));
  }
  if (at(6.5)) {
    EXPECT_NEAR(veil, 0.5f, 1e-5);
  }
  // Black in the last frame, never past it.
  if (at(7)) {
    EXPECT_FLOAT_EQ(veil, 1);
  }
}

void closing_after() {
  EXPECT_FALSE(show_test::any_layer_visible(1, static_cast<uint32_t>(layer_capacity())));
  for (int id = 210; id <= 699; ++id) EXPECT_FALSE(obj_has_geometry(id)) << id;
  for (int id = 200; id <= 206; ++id) {
    EXPECT_EQ(g_objects.visible[id], 0) << id;
    EXPECT_FLOAT_EQ(g_objects.color[id]->r, 1) << id;
    EXPECT_EQ(g_objects.span_limit[id], 0) << id;
  }
  // Hidden, the figures that started farthest keep walking toward z = 0.
  for (int id = 200; id <= 202; ++id) EXPECT_GT(g_objects.motion_speed[id], 0) << id;
  for (int s = 2200; s <= 2215; ++s) EXPECT_EQ(g_objects.particle_count[s], 0) << s;
  EXPECT_EQ(g_effects.glow_enabled, 0);
  EXPECT_LE(g_effects.motion_blur, 0);
}

// --- Camera, texts and viewer facts, worked out from the scenes' formulas ---------

using namespace show_test::rows;

CameraRow title_start(double t) {  // 22: circles high above the town, looking up
  const double c = fold_deg(3 * t);
  return {22, t, kJump, 30 * sin_deg(c), 34, 30 * cos_deg(c), 0, 40, 0, 2 - 0.1 * t};
}
CameraRow title_end(double t) {  // 23: a widening ellipse around the ring
  const double h = 15 * t, m = 0.1 * t + 2;
  return {23, t, kJump, 4.5 * m * cos_deg(h), 2 - 0.15 * t, 4 * m * sin_deg(h), 0, 0.4 + 0.3 * t, 0,
          2 - 0.2 * t};
}
CameraRow sphere_grid(double t) {  // 24: glides in, then a low view from 4 s on
  if (t < 4)
    return {24, t, kGlide, 4 - 2.5 * t, 0.4 + 0.4 * t, 6.9 - 1.1 * t, 2 - t, 0.5, 0, 2 + 0.2 * t};
  const double o = t - 4;
  return {24, t, kJump, o - 2, 0.9 + 0.2 * o, -1, 0, 0.9 + 0.15 * o, 0, 2 + 0.2 * t};
}
CameraRow orb_crosses(double t) {  // 26: one degree a second on a circle of about 30
  const double c = fold_deg(t), r = t + 30;
  const double k = t <= 6 ? 2 + 0.1 * t : 2 + 0.1 * t + 0.2 * (t - 6);
  return {26, t, kJump, r * sin_deg(c - 5), 35, r * cos_deg(c - 5), 0, 40, 0, k};
}
CameraRow warm_fountains(double t) {  // 27: a widening ellipse, the view sinking
  const double b = 15 * t + 90, d = 0.1 * t + 2;
  return {27, t, kJump, 3.5 * d * cos_deg(b), 0.025 * t, 3 * d * sin_deg(b), 0, 2.4 - 0.25 * t, 0,
          2 - 0.2 * t};
}
CameraRow dust_burst(double t) {  // 28: forward along +z, rolling a degree a second
  return {28, t, kDirect, 0, 0, 0.05 * t, 0, 0, t, 2};
}
CameraRow falling_beams(double t) {  // 29: an ellipse, rising, the view sinking
  const double h = 15 * t;
  return {29, t, kJump, 4.5 * cos_deg(h), 3 + 0.3 * t, 4 * sin_deg(h), 0, 0.5 - 0.1 * t, 0, 2};
}
CameraRow walk_off(double t) {  // 30: backs away along -z, turning and levelling
  return {30, t, kDirect, -2, 0.8, -1 - 0.3 * t, 20 - 2.5 * t, 90 - 12 * t, 0};
}
CameraRow closing(double t) {  // 31: down the corridor, tilting slowly upward
  return {31, t, kDirect, 0, 0.2 + 0.01 * t, 0, 360 - t, 0, 0};
}

const std::vector<CameraRow> kCameraRows = {
    title_start(1.5),    title_start(6),    title_end(1),      title_end(5),
    sphere_grid(2),      sphere_grid(6),    orb_crosses(2),    orb_crosses(7),
    warm_fountains(1),   warm_fountains(4), dust_burst(1),     dust_burst(4),
    falling_beams(1),    falling_beams(5),  walk_off(1),       walk_off(5),
    closing(1),          closing(6),
};

// The two-layer titles at time t with alpha a and drift u = 0.025 t.
const std::vector<TextRow>& text_rows() {
  static const std::vector<TextRow> rows = [] {
    std::vector<TextRow> r;
    for (const double t : {1.5, 6.5}) {  // 22: fading in, fading out
      const double a = 0.5, u = 0.025 * t;
      r.push_back({22, t, 2000, "クエンヴァリ", 0.22 + u, 0.7 + 0.4 * u, a, 0.2, 0.024, -200});
      r.push_back({22, t, 1500, "クエンヴァリ", 0.2 + 1.5 * u, 0.65 + 0.3 * u, 0.1 * a, 0.3, 0.024, -200});
    }
    for (const double t : {0.5, 5.5}) {  // 23
      const double a = 0.5, u = 0.025 * t;
      r.push_back({23, t, 2000, "ヴァリエ", 0.35 - u, 0.7 - 4.4 * u, a, 0.2 + u, 0.024, -200});
      r.push_back({23, t, 1500, "ヴァリエ", 0.3 - 1.5 * u, 0.65 - 3.3 * u, 0.1 * a, 0.3 + u, 0.024, -200});
    }
    for (const double t : {0.5, 6.5}) {  // 31: the last poem line
      const double a = 0.5, u = 0.025 * t;
      r.push_back({31, t, 2000, "でもすべてが騙しだった", 0.15 - u, 0.1 + 3.4 * u, a, 0.1 + 0.8 * u, 0.024, -200});
      r.push_back({31, t, 1500, "でもすべてが騙しだった", 0.1 - 1.5 * u, 0.15 + 3.1 * u, 0.1 * a,
                   0.15 + 0.8 * u, 0.024, -200});
    }
    return r;
  }();
  return rows;
}

// The colour cycle written out: red fades, green rises and falls, blue rises
// and takes green down; brightened by 1.05 while all three are below 0.9,
// 19 times at most.
SceneRgb cycle(double t, double rate_r, double rate_g, double rate_b) {
  float r = static_cast<float>(std::max(0.0, 1 - rate_r * t));
  float g = static_cast<float>(rate_g * t);
  if (g > 0.5f) g = 1 - g;
  float b = static_cast<float>(rate_b * t);
  if (b > 0.5f) {
    g -= b - 0.5f;
    b = 0.5f;
  }
  g = std::max(0.0f, g);
  for (int i = 0; i < 19 && r < 0.9 && g < 0.9 && b < 0.9; ++i) {
    r *= 1.05f;
    g *= 1.05f;
    b *= 1.05f;
  }
  return {r, g, b};
}

void expect_rgba(int id, double r, double g, double b, double a) {
  const Rgba& c = *g_objects.color[id];
  EXPECT_NEAR(c.r, r, 2e-4) << id;
  EXPECT_NEAR(c.g, g, 2e-4) << id;
  EXPECT_NEAR(c.b, b, 2e-4) << id;
  EXPECT_NEAR(c.a, a, 2e-4) << id;
}

// Scene 25 at t: the sphere pulses in the colour of the cycle, its two
// columns cross through it, and the camera circles looking at it.
void expect_light_columns(double t) {
  const SceneRgb c = cycle(t, 0.08, 0.16, 0.07);
  expect_rgba(2010, c.r, c.g, c.b, 1);
  for (int id : {2011, 2012}) {
    expect_rgba(id, c.r, c.g, c.b, std::min(1.0, 0.5 * t));
    EXPECT_NEAR(g_objects.pos_x[id], g_objects.pos_x[2010], 1e-5) << id;
    EXPECT_NEAR(g_objects.pos_y[id], g_objects.pos_y[2010], 1e-5) << id;
    EXPECT_NEAR(g_objects.pos_z[id], g_objects.pos_z[2010], 1e-5) << id;
  }
  EXPECT_NEAR(g_objects.rot_x[2012], 90, 1e-4);
  const double p = (1 + t) * 0.5 * sin_deg(550 * t);
  EXPECT_NEAR(g_objects.scale_x[2010], 1 + p, 1e-4);
  const double a = fold_deg(295 - 17 * t);
  show_test::check_camera_row({25, t, kJump, 3.1 * cos_deg(a) + 6, 0.25 * t - 0.1,
                               3.1 * sin_deg(a) + 13, g_objects.pos_x[2010], g_objects.pos_y[2010],
                               g_objects.pos_z[2010], 2 + 0.2 * 8});  // scene 24's last projection
}

// Scene 26 at t: orb k pulses in the slower cycle's colour under its
// turning cross.
void expect_orb_crosses(double t) {
  const SceneRgb c = cycle(t, 0.04, 0.08, 0.034);
  for (int k : {0, 7, 14}) {
    const int j = 2090 + 5 * k;
    const double pulse = 0.5 * sin_deg(550 * t + 100 * k) * (t + 1);
    EXPECT_NEAR(g_objects.scale_y[j], 1 + pulse, 1e-4) << k;
    expect_rgba(j, c.r, c.g, c.b, 1);
    EXPECT_NEAR(g_objects.rot_x[j + 2], 20 * (k + t), 1e-3) << k;
    EXPECT_NEAR(g_objects.rot_x[j + 1], 20 * (k + t) + 90, 1e-3) << k;
    for (int column : {j + 1, j + 2}) {
      expect_rgba(column, c.r, c.g, c.b, std::min(1.0, 0.5 * t));
      EXPECT_NEAR(g_objects.pos_z[column], g_objects.pos_z[j], 1e-5) << column;
    }
  }
}

// Scene 28: figure 200 tumbles slowly, black and outlined.
void expect_tumble(double t) {
  EXPECT_NEAR(g_objects.rot_x[200], -0.2 * t, 1e-4);
  EXPECT_NEAR(g_objects.rot_y[200], 15 * t + 120, 1e-3);
  EXPECT_NEAR(g_objects.rot_z[200], 0.2 * t, 1e-4);
  EXPECT_NEAR(g_objects.pos_y[200], -0.5, 1e-5);
  EXPECT_NEAR(g_objects.pos_z[200], 1, 1e-5);
  EXPECT_EQ(g_objects.span_limit[200], 2);
  expect_rgba(200, 0, 0, 0, 1);
  EXPECT_EQ(g_objects.visible[200], 1);
  for (int id = 201; id <= 206; ++id) EXPECT_EQ(g_objects.visible[id], 0) << id;
}

// Scene 30's row at its start, left to right: 201, 200, 204, 202, 205, 203, 206.
void expect_row() {
  const struct {
    int id;
    float x, z;
  } kRow[7] = {{201, -2, 1}, {200, -1, 1}, {204, 0, 0.8f}, {202, 1, 0.6f},
               {205, 2, 0},  {203, 3, -0.4f}, {206, 4, -1}};
  for (const auto& f : kRow) {
    EXPECT_FLOAT_EQ(g_objects.pos_x[f.id], f.x) << f.id;
    EXPECT_FLOAT_EQ(g_objects.pos_y[f.id], -0.05f) << f.id;
    EXPECT_FLOAT_EQ(g_objects.pos_z[f.id], f.z) << f.id;
  }
}

const std::vector<FactRow> kFactRows = {
    {23, 1, "six dark outlined figures on the wide ring, the centre one hidden", [] {
       EXPECT_EQ(g_objects.visible[200], 0);
       for (int k = 1; k <= 6; ++k) {
         const double a = 60.0 * (k - 1);
         EXPECT_NEAR(g_objects.pos_x[200 + k], 3.5 * cos_deg(a), 1e-4) << k;
         EXPECT_NEAR(g_objects.pos_z[200 + k], 3.5 * sin_deg(a), 1e-4) << k;
         EXPECT_EQ(g_objects.visible[200 + k], 1) << k;
         EXPECT_EQ(g_objects.span_limit[200 + k], 1) << k;
         expect_rgba(200 + k, 0.1, 0.1, 0.1, 1);
       }
       expect_rgba(kObjFloor, 0.6, 0.6, 0.6, 1);
     }},
    {24, 2, "fifteen characters on the grid under pulsing orange spheres", [] {
       const double g = 0.05 * 2 + 0.8, m = std::min(1.0, 0.1 * 2 + 0.6);
       for (int k = 0; k < 15; ++k) {
         const double x = 2 * (k % 4) - 4, z = 2 * (k / 4) - 4;
         EXPECT_NEAR(g_objects.pos_x[140 + k], x, 1e-5) << k;
         EXPECT_NEAR(g_objects.pos_z[140 + k], z, 1e-5) << k;
         EXPECT_NEAR(g_objects.pos_x[2010 + k], x, 1e-5) << k;
         EXPECT_NEAR(g_objects.pos_y[2010 + k], 1.15, 1e-5) << k;
         EXPECT_NEAR(g_objects.pos_z[2010 + k], z, 1e-5) << k;
         expect_rgba(140 + k, g, g, g, 1);
         expect_rgba(2010 + k, m, 0.4 * m, 0, 1);
         EXPECT_NEAR(g_objects.scale_x[2010 + k], 1 + 0.5 * sin_deg(100 * k + 360 * 2), 1e-4) << k;
       }
     }},
    {25, 2, "the sphere in the colour cycle, its columns, the camera on it", [] { expect_light_columns(2); }},
    {25, 5, "the sphere later in the cycle", [] { expect_light_columns(5); }},
    {26, 1, "orbs pulse under turning crosses", [] { expect_orb_crosses(1); }},
    {26, 5, "orbs later in the slower cycle", [] { expect_orb_crosses(5); }},
    {27, 1, "seven dark figures on the small ring under warm fountains", [] {
       for (int k = 0; k < 7; ++k) {
         const int f = 200 + k, s = 2015 + k;
         if (k > 0) {
           const double a = 60.0 * (k - 1);
           EXPECT_NEAR(g_objects.pos_x[f], 1.5 * cos_deg(a), 1e-4) << k;
           EXPECT_NEAR(g_objects.pos_z[f], 1.5 * sin_deg(a), 1e-4) << k;
         }
         expect_rgba(f, 0.1, 0.1, 0.1, 1);
         EXPECT_EQ(g_objects.span_limit[f], 1) << k;
         EXPECT_EQ(g_objects.particle_count[s], 128) << k;
         EXPECT_NEAR(g_objects.pos_y[s], g_objects.pos_y[f] + 5.5f, 1e-5) << k;
         int off = 0;
         for (int i = 0; i < 128; ++i) {
           const Particle& p = g_objects.particles[s][i];
           off += p.r != 1 || p.g != 1 || p.b != 0.3f;
         }
         EXPECT_EQ(off, 0) << "sparks of " << s << " not warm yellow";
       }
     }},
    {28, 1, "figure 200 tumbles", [] { expect_tumble(1); }},
    {28, 4, "figure 200 tumbles on", [] { expect_tumble(4); }},
    {29, 3, "the beams of the first ring point rise and fade", [] {
       const double r = 1 - 0.08 * 3;
       for (int n = 2010; n < 2015; ++n) {  // m = 0: G = 2.8, e = 0.2
         EXPECT_NEAR(g_objects.pos_y[n], 0.2 + 0.08, 1e-4) << n;
         EXPECT_NEAR(g_objects.color[n]->a, 0.9, 1e-4) << n;
         EXPECT_NEAR(g_objects.color[n]->r, r, 1e-4) << n;
       }
       for (int n = 2015; n < 2040; ++n) {  // later points still on the floor
         EXPECT_NEAR(g_objects.pos_y[n], 0.08, 1e-5) << n;
         EXPECT_NEAR(g_objects.color[n]->a, 1, 1e-5) << n;
       }
       EXPECT_FALSE(obj_has_geometry(2040));
       EXPECT_FLOAT_EQ(g_objects.pos_y[200], 0);
       EXPECT_FLOAT_EQ(g_objects.pos_y[206], 2.6f);  // 206 falls from 4.2 s on
       EXPECT_LT(g_objects.pos_y[201], 2.6f);
     }},
    {30, 0, "the row at the start", expect_row},
    {30, 1.5, "the row while the clips play", expect_row},
    {31, 1, "the corridor of forty frames in the pulse's grey", [] { show_test::expect_corridor(0, 0.5 * 1); }},
    {31, 6.5, "the corridor later in the pulse", [] { show_test::expect_corridor(0, 0.5 * 6.5); }},
};

// What each clean-up leaves (-1 / NaN: not said).
const std::vector<CleanUpRow> kCleanUpRows = {
    {22, 0, -1, 0, 2 - 0.1 * 8, -1, false},  // the last frame at 8 s
    {23, 0, 0, 0, 2, -1, true},
    {24, 0, -1, 0, 2 + 0.2 * 8, 1, false},
    {25, 0, 0, 0, 2, -1, false},
    {26, 0, -1, 0, 2 + 0.1 * 8 + 0.2 * 2, -1, true},
    {27, 0, 0, 0, 2, -1, true},
    {28, -1, -1, 0.5, kNoCheck, 1, true},
    {29, 0, 0, 0, 2, -1, false},
    {30, -1, 0, kNoCheck, kNoCheck, -1, false},
    {31, 0, -1, 0, kNoCheck, -1, true},
};

struct SceneFacts {
  const char* name;
  void (*run)();
  double duration;
  void (*before)();      // may be null
  void (*frame)();       // every frame, with g_t set
  void (*after)();
};

const SceneFacts kScenes[] = {
    {"scene_22_title_start", scene_22_title_start, 8, nullptr, title_start_frame, title_start_after},
    {"scene_23_title_end", scene_23_title_end, 6, nullptr, title_end_frame, title_end_after},
    {"scene_24_sphere_grid", scene_24_sphere_grid, 8, remember_characters, sphere_grid_frame,
     sphere_grid_after},
    {"scene_25_light_columns", scene_25_light_columns, 6, remember_main_character,
     light_columns_frame, light_columns_after},
    {"scene_26_orb_crosses", scene_26_orb_crosses, 8, remember_characters, orb_crosses_frame,
     orb_crosses_after},
    {"scene_27_warm_fountains", scene_27_warm_fountains, 5, nullptr, warm_fountains_frame,
     warm_fountains_after},
    {"scene_28_dust_burst", scene_28_dust_burst, 5, dust_burst_begin, dust_burst_frame,
     dust_burst_after},
    {"scene_29_falling_beams", scene_29_falling_beams, 7, falling_beams_begin, falling_beams_frame,
     falling_beams_after},
    {"scene_30_walk_off", scene_30_walk_off, 6, walk_off_begin, walk_off_frame, walk_off_after},
    {"scene_31_closing_corridor", scene_31_closing_corridor, 7, nullptr, closing_frame,
     closing_after},
};

const SceneFacts* g_current = nullptr;
long double g_scene_start = 0;

void check_frame() {
  g_t = static_cast<double>(clock_now() - g_scene_start);
  show_test::check_scene_tables(show_test::scene_number(g_current->run), g_t);
  g_current->frame();
}

// The scenes in show order from one start-up: each runs its duration to the
// first frame past it, shows its facts while it runs and tidies up after.
TEST(ClosingScenes, RunTheirDurationsShowTheirFactsAndCleanUp) {
  run_isolated([&] {
    show_test::WorkDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(show_test::start_show_at_time_zero(), 0);
    testplat_set_window(1, 128, 64);
    show_test::use_scene_tables(&kCameraRows, &text_rows(), &kFactRows);
    for (const SceneFacts& facts : kScenes) {
      SCOPED_TRACE(facts.name);
      if (facts.before) facts.before();
      g_current = &facts;
      g_scene_start = clock_now();
      const int number = show_test::scene_number(facts.run);
      const size_t checked = show_test::scene_tables().checked;
      EXPECT_EQ(show_test::run_scene_stepped(facts.run, kStep, check_frame),
                show_test::scene_frames_for(facts.duration, kStep));
      EXPECT_EQ(show_test::scene_tables().checked - checked, show_test::scene_table_rows(number));
      facts.after();
      show_test::check_clean_up(kCleanUpRows, number);
    }
  });
}

// Without the figure, animal, spark, dust and light pictures the scenes
// still play their full lengths over empty objects and untextured sparks.
TEST(ClosingScenes, PlayThroughWithoutTheirPictures) {
  run_isolated([&] {
    show_test::WorkDir dir({"a1.png", "qvr1.png", "qvr2.png", "qvr3.png", "qvr4.png", "qvr5.png",
                            "animal_allat1.png", "animal_allat2.png", "animal_allat3.png",
                            "animal_allat4.png", "animal_allat5.png", "szikra1.png",
                            "effect_dust.png", "feny1.png"});
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(show_test::start_show_at_time_zero(), 0);
    EXPECT_FALSE(obj_has_geometry(200));
    EXPECT_FALSE(obj_has_geometry(2052));
    testplat_set_window(1, 128, 64);
    show_test::start_recording(1.0L);
    size_t expected = 0;
    for (const SceneFacts& facts : kScenes) {
      facts.run();
      expected += static_cast<size_t>(facts.duration) + 1;
      EXPECT_EQ(recorder().frames.size(), expected) << facts.name;
    }
  });
}

struct CycleCase {
  double t;
  float rate_r, rate_g, rate_b;
  SceneRgb expected;
};

// Red fades, green rises and falls, blue rises and takes green down; then
// the colour is brightened by 1.05 while all three are below 0.9, 19 times
// at most.
TEST(ClosingScenes, ColorCycleFadesRedAndBrightensDarkColours) {
  const CycleCase kCases[] = {
      {0, 0.08f, 0.16f, 0.07f, {1, 0, 0}},                    // red is not below 0.9
      {2, 0.08f, 0.16f, 0.07f, {0.9261f, 0.3528f, 0.15435f}}, // two steps
      {5, 0.08f, 0.16f, 0.07f, {0.9308f, 0.31027f, 0.54296f}},  // nine steps, green falling
      {10, 0.08f, 0.16f, 0.07f, {0.37713f, 0, 0.94282f}},     // blue past 0.5 takes green to 0
      {1, 1, 0, 0.1f, {0, 0, 0.25270f}},                      // nineteen steps at most
      {0.2, 0.5f, 0, 0, {0.945f, 0, 0}},  // red rounded to the float 0.9f is still below 0.9
      {4, 0.04f, 0.08f, 0.034f, {0.9261f, 0.3528f, 0.14994f}},  // the slower cycle
  };
  run_isolated([&] {
    for (const CycleCase& c : kCases) {
      testplat_set_time(100);
      const SceneClock clock = scene_clock_start();
      testplat_advance(static_cast<long double>(c.t));
      const SceneRgb rgb = scene_color_cycle(clock, c.rate_r, c.rate_g, c.rate_b);
      EXPECT_NEAR(rgb.r, c.expected.r, 2e-4) << "t " << c.t;
      EXPECT_NEAR(rgb.g, c.expected.g, 2e-4) << "t " << c.t;
      EXPECT_NEAR(rgb.b, c.expected.b, 2e-4) << "t " << c.t;
    }
  });
}

}  // namespace
