// Scenes 4 to 13 run in show order from one start-up, with the clock moving
// a fixed step per presented frame: how long each runs, what a viewer would
// notice at chosen moments, and what it leaves for the next scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "demo/scene_skeleton.h"
#include "demo/show.h"
#include "demo/world.h"
#include "tests/demo/show_test_support.h"
#include "tests/platform_linux/x_server.h"
#include "vartok_engine/render/text_layout.h"

namespace {

using show_test::any_geometry;
using show_test::any_layer_visible;
using show_test::SceneProbe;

constexpr long double kStep = 0.25L;
constexpr int kSitter = 146, kWalker = 153;

struct Point {
  float x, y, z;
};
Point position_of(int id) { return {g_objects.pos_x[id], g_objects.pos_y[id], g_objects.pos_z[id]}; }
float distance_xz(int id, float x, float z) {
  return std::hypot(g_objects.pos_x[id] - x, g_objects.pos_z[id] - z);
}

void expect_figures_visible(bool visible) {
  for (int id = kObjFigureFirst; id < kObjFigureFirst + kObjFigureCount; ++id)
    EXPECT_EQ(g_objects.visible[id] != 0, visible) << id;
}
void expect_lamp_cones(bool visible) {
  for (int k = 0; k < kObjLampConeCount; ++k)
    EXPECT_EQ(g_objects.visible[kObjLampConeFirst + k] != 0, visible) << kObjLampConeFirst + k;
}
void expect_black_shadows() {
  for (int id = kObjShadowFirst; id < kObjShadowFirst + kObjFigureCount; ++id) {
    EXPECT_TRUE(obj_has_geometry(id)) << id;
    EXPECT_EQ(g_objects.color[id]->r, 0.0f) << id;
  }
}
void expect_camera(float x, float y, float z, float tolerance) {
  EXPECT_NEAR(g_camera.x, x, tolerance);
  EXPECT_NEAR(g_camera.y, y, tolerance);
  EXPECT_NEAR(g_camera.z, z, tolerance);
}
void expect_camera_finite() {
  for (float v : {g_camera.x, g_camera.y, g_camera.z, g_camera.angle_x, g_camera.angle_y,
                  g_camera.angle_z})
    EXPECT_TRUE(std::isfinite(v));
}
// Figure 201 + k has been sent to ring place k.
void expect_walking_to_ring_place(int k) {
  const RingPoint p = scene_ring_place(k);
  EXPECT_FLOAT_EQ(g_objects.motion_target_x[201 + k], p.x) << k;
  EXPECT_FLOAT_EQ(g_objects.motion_target_z[201 + k], p.z) << k;
}
void expect_main_character_stopped() {
  EXPECT_EQ(g_objects.clip[kObjMainCharacter], 11);
  EXPECT_DOUBLE_EQ(g_objects.clip_time[kObjMainCharacter], 1.0);
  EXPECT_EQ(g_objects.playing[kObjMainCharacter], 0);
  EXPECT_FLOAT_EQ(g_objects.speed_factor[kObjMainCharacter], 1.0f);
}
void expect_projection_default() { EXPECT_FLOAT_EQ(g_projection.perspective, 2.0f); }

// Where the town characters stood before scene 8.
Point g_town_before[3];
constexpr int kTownCharacters[3] = {kWalker, kSitter, kObjMainCharacter};
float g_walker_heading = 0;
float g_strobe_flash_level = 0;

struct SceneRow {
  int number;  // in the show, 1-based
  void (*before)();
  std::vector<SceneProbe> probes;
  void (*after)();
};

const std::vector<SceneRow>& scene_rows() {
  static const std::vector<SceneRow> rows = {
      // 4: the crane rises over the group walking to the origin, the lamp
      // cones hidden, the veil half lifted after one second.
      {4, nullptr,
       {{1.0,
         [] {
           expect_camera(-6, 1.5f, 0.1f, 1e-4f);
           EXPECT_FLOAT_EQ(g_camera.angle_x, 40);
           EXPECT_FLOAT_EQ(g_camera.angle_y, 90);
           expect_lamp_cones(false);
           expect_figures_visible(true);
           for (int id = 200; id <= 206; ++id) {
             EXPECT_GT(g_objects.motion_speed[id], 0.0f) << id;
             EXPECT_FLOAT_EQ(g_objects.motion_target_x[id], 0) << id;
           }
           expect_black_shadows();
           EXPECT_TRUE(any_layer_visible(kLayerFade, kLayerFade));
           EXPECT_NEAR(layer_get_alpha(kLayerFade), 0.5f, 1e-6f);
           EXPECT_EQ(g_objects.visible[kObjFloor], 1);
         }}},
       [] {
         EXPECT_FALSE(any_layer_visible(kLayerFade, kLayerFade));
         EXPECT_GT(g_objects.motion_speed[200], 0.0f);  // still walking into scene 5
       }},
      // 5: the camera backs away and turns; the focus plane moves off after
      // 5.5 s; the figures end at their places facing 1 degree.
      {5, nullptr,
       {{3.0,
         [] {
           expect_camera(-2, 0.8f, -1.9f, 1e-4f);
           EXPECT_NEAR(g_camera.angle_y, 54, 1e-4);
           EXPECT_NEAR(g_camera.angle_x, 12.5, 1e-4);
           EXPECT_EQ(g_effects.focus_enabled, 1);
           EXPECT_FLOAT_EQ(g_effects.focus_near, 5);
           EXPECT_FLOAT_EQ(g_objects.motion_target_x[201], 2);
         }},
        {6.0,
         [] {
           EXPECT_NEAR(g_effects.focus_near, 11, 1e-4);
           EXPECT_NEAR(g_effects.focus_far, 21, 1e-4);
         }}},
       [] {
         EXPECT_EQ(g_effects.focus_enabled, 0);
         const float targets[7] = {-1, 2, 1, 3, 0, -2, -3};
         for (int k = 0; k < 7; ++k) {
           EXPECT_LT(distance_xz(200 + k, targets[k], 0), 0.2f) << k;
           EXPECT_FLOAT_EQ(g_objects.motion_heading[200 + k], 1) << k;
         }
         // Figure 200 started on its target and has long turned to face 1 degree.
         EXPECT_NEAR(g_objects.rot_y[200], 1, 1);
         expect_black_shadows();
       }},
      // 6: the cones come on at 1, 1.2, 2.1 and 2.6 s while the veil steps
      // down from 0.4; the glow comes up after 2.1 s.
      {6, nullptr,
       {{0.5,
         [] {
           expect_lamp_cones(false);
           EXPECT_NEAR(layer_get_alpha(kLayerFade), 0.4f, 1e-6f);
         }},
        {1.5,
         [] {
           EXPECT_EQ(g_objects.visible[2000], 1);
           EXPECT_EQ(g_objects.visible[2001], 1);
           EXPECT_EQ(g_objects.visible[2002], 0);
           EXPECT_EQ(g_objects.visible[2003], 0);
           EXPECT_NEAR(layer_get_alpha(kLayerFade), 0.2f, 1e-6f);
           EXPECT_EQ(g_effects.glow_enabled, 0);
         }},
        {3.5,  // the timeline after the frame at 3.25 s reads 3.5 s
         [] {
           expect_lamp_cones(true);
           EXPECT_TRUE(any_layer_visible(kLayerFade, kLayerFade));
           EXPECT_EQ(layer_get_alpha(kLayerFade), 0.0f);
           EXPECT_EQ(g_effects.glow_enabled, 1);
           EXPECT_NEAR(g_effects.glow_threshold, 0.5f + 0.4f * 1.4f, 1e-4f);
           // The camera backs away toward (0, 5.75, 11.25) and rises.
           EXPECT_GT(g_camera.z, 6.5f);
           EXPECT_GT(g_camera.y, 4.2f);
           for (int id = 200; id <= 206; ++id) EXPECT_FLOAT_EQ(g_objects.motion_target_z[id], 3);
         }}},
       [] {
         EXPECT_EQ(g_effects.glow_enabled, 0);
         for (int id = 200; id <= 206; ++id) EXPECT_EQ(g_objects.motion_speed[id], 0.0f) << id;
         EXPECT_FALSE(any_geometry(kObjShadowFirst, kObjShadowFirst + 6));
         EXPECT_TRUE(any_layer_visible(kLayerFade, kLayerFade));
         expect_lamp_cones(true);
       }},
      // 7: the row at z = 2 starts playing clip 2 backwards one figure per
      // second in the order 206, 205, 204, 200, 201, 202, 203, while the
      // camera tracks sideways.
      {7, nullptr,
       {{4.5,
         [] {
           for (int id : {206, 205, 204, 200}) EXPECT_EQ(g_objects.playing[id], 1) << id;
           // Keyframe 3 lies past the end of clip 2 (one keyframe long), so
           // the waiting figures hold the clip's end pose.
           for (int id : {201, 202, 203}) {
             EXPECT_EQ(g_objects.playing[id], 0) << id;
             EXPECT_NEAR(g_objects.clip_time[id], 1.0, 1e-3) << id;
           }
           for (int id = 200; id <= 206; ++id) {
             EXPECT_EQ(g_objects.clip[id], 2) << id;
             EXPECT_FLOAT_EQ(g_objects.pos_z[id], 2) << id;
           }
           // Played backwards, the first starter has settled on keyframe 0.
           EXPECT_DOUBLE_EQ(g_objects.clip_time[206], 0.0);
           EXPECT_GT(g_camera.x, -5.0f);
         }}},
       [] {
         // Clip 2 does not loop: each figure settles on its first keyframe
         // within a second of its start and stands still there.
         for (int id = 200; id <= 206; ++id) {
           EXPECT_EQ(g_objects.playing[id], 1) << id;
           EXPECT_DOUBLE_EQ(g_objects.clip_time[id], 0.0) << id;
         }
         EXPECT_GT(g_camera.x, 0.0f);
       }},
      // 8: the town without the figures; the walker crosses, the sitter and
      // the main character start their clip, the poem line waves in, the
      // perspective sinks and the motion blur grows after 5.4 s.
      {8,
       [] {
         for (int i = 0; i < 3; ++i) g_town_before[i] = position_of(kTownCharacters[i]);
         g_walker_heading = g_objects.rot_y[kWalker];
       },
       {{4.0,
         [] {
           expect_figures_visible(false);
           EXPECT_FLOAT_EQ(g_objects.motion_target_x[kWalker], 4);
           EXPECT_FLOAT_EQ(g_objects.motion_target_z[kWalker], 5.7f);
           EXPECT_EQ(g_objects.playing[kSitter], 1);
           EXPECT_EQ(g_objects.playing[kObjMainCharacter], 0);
           EXPECT_EQ(g_objects.clip[kObjMainCharacter], 10);
           EXPECT_NEAR(g_objects.pos_y[kSitter], g_town_before[1].y + 0.25f, 1e-5);
           EXPECT_NEAR(g_objects.pos_z[kObjMainCharacter], g_town_before[2].z - 0.9f, 1e-5);
           EXPECT_NEAR(g_projection.perspective, 1.6f, 1e-5);
           EXPECT_FLOAT_EQ(g_effects.motion_blur, 0.1f);
           for (uint32_t first : {2500u, 1000u, 500u})
             EXPECT_TRUE(any_layer_visible(first, first + 89)) << first;
         }},
        {6.0,
         [] {
           EXPECT_FLOAT_EQ(g_effects.motion_blur, 0.15f);
           EXPECT_EQ(g_objects.playing[kObjMainCharacter], 1);
         }}},
       [] {
         for (int i = 0; i < 3; ++i) {
           const int id = kTownCharacters[i];
           EXPECT_NEAR(g_objects.pos_x[id], g_town_before[i].x, 1e-5) << id;
           EXPECT_NEAR(g_objects.pos_y[id], g_town_before[i].y, 1e-5) << id;
           EXPECT_NEAR(g_objects.pos_z[id], g_town_before[i].z, 1e-5) << id;
         }
         EXPECT_FLOAT_EQ(g_objects.rot_y[kWalker], g_walker_heading);
         EXPECT_EQ(g_objects.motion_speed[kWalker], 0.0f);
         for (int id : {kSitter, kObjMainCharacter}) {
           EXPECT_EQ(g_objects.clip[id], 11) << id;
           EXPECT_EQ(g_objects.playing[id], 0) << id;
         }
         EXPECT_FALSE(any_layer_visible(0, static_cast<uint32_t>(layer_capacity())));
         EXPECT_FLOAT_EQ(g_effects.motion_blur, 0.15f);
         EXPECT_NEAR(g_projection.perspective, 1.2f, 0.03f);
       }},
      // 9: one black figure before a grey background that flashes once a
      // second, with white particles, on a widening orbit. The frame rate
      // is unmeasured when it starts: the orbit must not become NaN.
      {9,
       [] {
         frame_timing.fps = 0;
         frame_timing.long_fps = 0;
       },
       {{1.25,  // 5t = 6.25: inside a flash
         [] {
           EXPECT_EQ(g_objects.visible[200], 1);
           for (int id = 201; id <= 206; ++id) EXPECT_EQ(g_objects.visible[id], 0) << id;
           EXPECT_EQ(g_objects.visible[kObjFloor], 0);
           EXPECT_EQ(g_objects.color[200]->r, 0.0f);
           EXPECT_GT(g_objects.particle_count[kObjStrobeParticles], 0);
           EXPECT_EQ(g_effects.no_clear, 0);
           EXPECT_LE(g_effects.motion_blur, 0.0f);
           g_strobe_flash_level = g_effects.background[0];
           EXPECT_GT(g_strobe_flash_level, 0.65f);
           EXPECT_LT(g_strobe_flash_level, 0.85f);
           expect_camera_finite();
           EXPECT_NEAR(std::hypot(g_camera.x, g_camera.z), 0.3f * 1.25f + 0.5f, 1e-4f);
         }},
        {1.75,
         [] {
           EXPECT_FLOAT_EQ(g_effects.motion_blur, 0.18f);
           EXPECT_LT(g_effects.background[0], g_strobe_flash_level);
           EXPECT_GE(g_effects.background[0], 0.65f);
           expect_camera_finite();
         }},
        {7.0,
         [] {
           expect_camera_finite();
           EXPECT_NEAR(std::hypot(g_camera.x, g_camera.z), 0.3f * 7 + 0.5f, 1e-4f);
           EXPECT_FLOAT_EQ(g_camera.y, 0.5f);
         }}},
       [] {
         EXPECT_EQ(g_objects.color[200]->r, 1.0f);
         EXPECT_LE(g_effects.motion_blur, 0.0f);
         EXPECT_EQ(g_effects.background[0], 0.0f);
         EXPECT_EQ(g_effects.no_clear, 1);
         EXPECT_EQ(g_objects.particle_count[kObjStrobeParticles], 0);
         expect_camera_finite();
       }},
      // 10: the figures walk onto the ring one per second while the camera
      // drifts back and the perspective sinks from 3.
      {10, nullptr,
       {{3.0,
         [] {
           expect_lamp_cones(false);
           for (int k = 0; k < 3; ++k) expect_walking_to_ring_place(k);
           for (int id = 204; id <= 206; ++id) EXPECT_EQ(g_objects.motion_speed[id], 0.0f) << id;
           EXPECT_FLOAT_EQ(g_objects.pos_z[200], 2.4f);
           EXPECT_NEAR(g_projection.perspective, 2.7f, 1e-5);
           expect_camera(-2.6f, 0.8f, -1.9f, 1e-4f);
           EXPECT_EQ(g_effects.focus_enabled, 1);
         }}},
       [] {
         for (int k = 0; k < 3; ++k) {
           const RingPoint p = scene_ring_place(k);
           EXPECT_LT(distance_xz(201 + k, p.x, p.z), 0.2f) << k;
         }
         for (int id = 200; id <= 206; ++id) EXPECT_EQ(g_objects.motion_speed[id], 0.0f) << id;
         expect_projection_default();
         EXPECT_EQ(g_effects.focus_enabled, 0);
         expect_black_shadows();
       }},
      // 11: close circles around the main character, then a cut back to the
      // ring with the focus plane sweeping out; the dream words wave.
      {11, nullptr,
       {{2.0,
         [] {
           EXPECT_NEAR(std::hypot(g_camera.x - 6, g_camera.z - 13), 1.3f, 1e-3f);
           EXPECT_NEAR(g_camera.y, 0.4f, 1e-4f);
           // The point it circles lies within the main character's height,
           // so the character fills the view; character and camera are
           // above the ground.
           const PartBounds& seen = g_objects.world_bounds[kObjMainCharacter][0];
           EXPECT_LT(seen.lo[1], 0.5f);
           EXPECT_GT(seen.hi[1], 0.5f);
           EXPECT_GT(seen.hi[1], world_ground_height(6, 13) + 0.5f);
           EXPECT_GT(g_camera.y, world_ground_height(g_camera.x, g_camera.z) + 0.2f);
           EXPECT_TRUE(any_layer_visible(2000, 2009));
           EXPECT_TRUE(any_layer_visible(2500, 2509));
           EXPECT_EQ(g_objects.playing[kObjMainCharacter], 1);
           EXPECT_FLOAT_EQ(g_objects.speed_factor[kObjMainCharacter], 0.4f);
           expect_walking_to_ring_place(1);
         }},
        {5.0,
         [] {
           expect_camera(6, 0.545f, 14, 1e-4f);
           EXPECT_NEAR(g_effects.focus_near, 45, 1e-3);
           EXPECT_NEAR(g_effects.focus_far, 60, 1e-3);
           EXPECT_NEAR(g_projection.perspective, 2.15f, 1e-5);
         }}},
       [] {
         EXPECT_FALSE(any_layer_visible(0, static_cast<uint32_t>(layer_capacity())));
         expect_projection_default();
         EXPECT_EQ(g_effects.focus_enabled, 0);
         expect_main_character_stopped();
       }},
      // 12: the camera on an ellipse around the ring; figure 200 walks into
      // the centre and speeds up after 5.8 s.
      {12, nullptr,
       {{3.5,
         [] {
           const float e = std::pow(g_camera.x / 4.5f, 2) + std::pow(g_camera.z / 4.0f, 2);
           EXPECT_NEAR(e, 1, 1e-4);
           EXPECT_FLOAT_EQ(g_camera.y, 1);
           EXPECT_FLOAT_EQ(g_objects.motion_speed[200], 1.1f);
           EXPECT_FLOAT_EQ(g_objects.motion_target_x[200], 0);
         }},
        {6.5, [] { EXPECT_FLOAT_EQ(g_objects.motion_speed[200], 2); }}},
       [] {
         EXPECT_LT(distance_xz(200, 0, 0), 0.3f);
         for (int id = 200; id <= 206; ++id) EXPECT_EQ(g_objects.motion_speed[id], 0.0f) << id;
         expect_main_character_stopped();
         EXPECT_EQ(g_effects.focus_enabled, 0);
       }},
      // 13: bars grow from each ring figure to the other places as it
      // starts; glow and a darkening floor from 3 s on.
      {13, nullptr,
       {{2.5,
         [] {
           EXPECT_FALSE(any_geometry(kObjWebBarFirst + 15, kObjPropLast));
           for (int id = kObjWebBarFirst; id < kObjWebBarFirst + 15; ++id)
             EXPECT_TRUE(obj_has_geometry(id)) << id;
           for (int k = 0; k < 6; ++k) EXPECT_EQ(g_objects.playing[201 + k], k < 3 ? 1 : 0) << k;
           EXPECT_EQ(g_objects.color[kObjWebBarFirst]->a, 1.0f);  // place 0 toward 1
           EXPECT_EQ(g_objects.color[kObjWebBarFirst + 14]->a, 0.0f);  // place 2 toward 5
           EXPECT_NEAR(g_objects.pos_y[kObjWebBarFirst], 0.08f, 1e-6);
           EXPECT_NEAR(g_camera.y, 4.25f, 1e-4);
           EXPECT_EQ(g_effects.glow_enabled, 0);
         }},
        {5.5,
         [] {
           for (int id = kObjWebBarFirst; id < kObjWebBarFirst + 30; ++id)
             EXPECT_TRUE(obj_has_geometry(id)) << id;
           EXPECT_FALSE(any_geometry(kObjWebBarFirst + 30, kObjPropLast));
           EXPECT_EQ(g_effects.glow_passes, 2);
           EXPECT_NEAR(g_objects.color[kObjFloor]->r, 0.75f, 1e-5);
         }}},
       [] {
         EXPECT_FALSE(any_geometry(kObjPropFirst, kObjPropLast));
         EXPECT_EQ(g_effects.glow_enabled, 0);
         EXPECT_EQ(g_objects.color[kObjFloor]->r, 1.0f);
         for (int id = 201; id <= 206; ++id) {
           EXPECT_EQ(g_objects.clip[id], 2) << id;
           EXPECT_EQ(g_objects.playing[id], 1) << id;
         }
         expect_main_character_stopped();
       }},
  };
  return rows;
}

// --- Camera, texts and viewer facts, worked out from the scenes' formulas ---------

using namespace show_test::rows;

CameraRow crane(double t) {  // 4: rises 1 unit per second, 40 degrees down along +x
  return {4, t, kDirect, -6, t + 0.5, 0.1 * t, 40, 90, 0};
}
CameraRow walk_in(double t) {  // 5: backs away along -z, turning and levelling
  return {5, t, kDirect, -2, 0.8, -1 - 0.3 * t, 20 - 2.5 * t, 90 - 12 * t, 0};
}
CameraRow lamps_on(double t) {  // 6: glides back and up
  return {6, t, kGlide, 0, 4 + 0.5 * t, 6 + 1.5 * t, 0, 2, 0, kNoCheck, 0, 1, 0.9};
}
CameraRow line_up(double t) {  // 7: tracks sideways along the row
  return {7, t, kGlide, 1.5 * t - 6, 0.05 * t - 0.5, 7.7, 0, 0, 0, kNoCheck, 0, 2, 0.8};
}
CameraRow town_walk(double t) {  // 8: glides along the street, faster forward after 5.4 s
  const double z = 0.1 * t + 5.7 + (t < 5.4 ? 0 : 0.5 * (t - 5.4));
  return {8, t, kGlide, 1.5 * t - 6, 0.2 * t - 0.5, z, 6, 1, 13, 2 - 0.1 * t, 0, 2, 0.8};
}
CameraRow ring_gather(double t) {  // 10: drifts back, the perspective sinking from 3
  return {10, t, kDirect, -2 - 0.2 * t, 0.8, -1 - 0.3 * t, 15 - 1.7 * t, 60 - 2 * t, 0, 3 - 0.1 * t};
}
CameraRow ring_dream(double t) {  // 11: circles the main character, then cuts back to the ring
  if (t < 3.5) {
    const double a = fold_deg(295 - 17 * t);
    return {11, t, kJump, 6 + 1.3 * cos_deg(a), 0.25 * t - 0.1, 13 + 1.3 * sin_deg(a), 6, 0.5, 13, 2};
  }
  const double s = t - 3.5;
  return {11, t, kJump, 6, 0.5 + 0.03 * s, 14, 0.1 * s, 0, 0, 2 + 0.1 * s};
}
CameraRow ring_leader(double t) {  // 12: an ellipse around the ring
  const double a = fold_deg(30 * t);
  return {12, t, kJump, 4.5 * cos_deg(a), 1, 4 * sin_deg(a), 0, 0.5, 0, 2};
}
CameraRow ring_links(double t) {  // 13: low across the ring, then circling above it
  const double w = 0.5 * t, a = fold_deg(-10 * t);
  if (t > 2) return {13, t, kJump, 4.5 * cos_deg(a), 3 + w, 4 * sin_deg(a), 0, 0.5, 0, 2};
  return {13, t, kJump, -0.5, 0.5 + 0.2 * w, -0.5, 2.1, 0, 1, 2};
}

const std::vector<CameraRow> kCameraRows = {
    crane(0.5),       crane(1.75),      walk_in(1),        walk_in(6.5),     lamps_on(1),
    lamps_on(5),      line_up(2),       line_up(6.5),      town_walk(2),     town_walk(7),
    ring_gather(1),   ring_gather(6.5), ring_dream(2),     ring_dream(5),    ring_leader(1.5),
    ring_leader(5),   ring_links(1),    ring_links(4.5),
};

// Scene 8's poem line at 3.5 s: a = 0.5 (fading in), u = (d - 3) x 0.07.
constexpr double kPoemT = 3.5, kPoemA = 0.5, kPoemU = (kPoemT - 3) * 0.07;
// Scene 11's words at 0.5 s (fading in) and 3.5 s (fading out): f = 0.03 d.
TextRow dream(uint32_t first, const char* word, double t, double x, double y, double alpha,
              double size) {
  return {11, t, first, word, x, y, alpha, size, 0.014, -100};
}
std::vector<TextRow> dream_rows(double t, double a) {
  const double f = 0.03 * t;
  return {dream(2000, "夢", t, 0.1 + f, 0.2 - 0.2 * f, a, 0.26),
          dream(1500, "夢", t, 0.05 + 1.5 * f, 0.255 - 0.3 * f, 0.1 * a, 0.3),
          dream(2500, "は", t, 0.85 - f, 0.2 - 0.2 * f, a, 0.26),
          dream(1000, "は", t, 0.9 - 1.5 * f, 0.255 - 0.3 * f, 0.1 * a, 0.3)};
}
const std::vector<TextRow>& text_rows() {
  static const std::vector<TextRow> rows = [] {
    std::vector<TextRow> r = {
        {8, kPoemT, 2500, "小さいのころからの", 0.1 + kPoemU, 0.2 + 0.2 * kPoemU, kPoemA, 0.1, 0.014, -100},
        {8, kPoemT, 1000, "小さいのころからの", 0.15 + 1.5 * kPoemU, 0.195 + 0.3 * kPoemU,
         0.1 * kPoemA, 0.11, 0.014, -100},
        {8, kPoemT, 500, "小さいのころからの", 0.405 + 1.3 * kPoemU, 0.305 + 0.3 * kPoemU,
         0.1 * kPoemA, 0.12, 0.014, -100},
    };
    for (const TextRow& row : dream_rows(0.5, 0.5)) r.push_back(row);
    for (const TextRow& row : dream_rows(3.5, 0.5)) r.push_back(row);
    return r;
  }();
  return rows;
}

// Ring figure 201 + k standing on its place, turned to 270 - 60k, not walking.
void expect_unturned_on_ring(int k) {
  const double a = 60.0 * k;
  EXPECT_NEAR(g_objects.pos_x[201 + k], 1.7 * cos_deg(a), 1e-4) << k;
  EXPECT_NEAR(g_objects.pos_z[201 + k], 1.7 * sin_deg(a), 1e-4) << k;
  EXPECT_NEAR(fold_deg(g_objects.rot_y[201 + k]), fold_deg(270 - 60.0 * k), 1e-3) << k;
  EXPECT_EQ(g_objects.motion_speed[201 + k], 0.0f) << k;
}
// Ring figure 201 + k told to turn to heading 0 on its place at 180 degrees per second.
void expect_turning_on_ring(int k) {
  const double a = 60.0 * k;
  EXPECT_NEAR(g_objects.motion_target_x[201 + k], 1.7 * cos_deg(a), 1e-4) << k;
  EXPECT_NEAR(g_objects.motion_target_z[201 + k], 1.7 * sin_deg(a), 1e-4) << k;
  EXPECT_FLOAT_EQ(g_objects.motion_heading[201 + k], 0) << k;
  EXPECT_FLOAT_EQ(g_objects.motion_turn_rate[201 + k], 180) << k;
}

const std::vector<FactRow> kFactRows = {
    // 4: the group walks to the origin in its scene-4 order of start places.
    {4, 0.5, "the figures walk to the origin from their scene-4 places",
     [] {
       const float rates[7] = {2.4f, 2.5f, 2.6f, 2.64f, 2.51f, 2.42f, 2.43f};
       for (int k = 0; k < 7; ++k) {
         EXPECT_FLOAT_EQ(g_objects.motion_target_x[200 + k], 0) << k;
         EXPECT_FLOAT_EQ(g_objects.motion_target_z[200 + k], 0) << k;
         EXPECT_FLOAT_EQ(g_objects.motion_anim_rate[200 + k], rates[k]) << k;
       }
     }},
    // 5: the walks of scene 5 and their common end heading.
    {5, 0.5, "the figures walk to their scene-5 places",
     [] {
       const float target_x[7] = {-1, 2, 1, 3, 0, -2, -3};
       const float speed[7] = {0.9f, 0.9f, 1, 1, 0.9f, 1, 1.1f};
       for (int k = 0; k < 7; ++k) {
         EXPECT_FLOAT_EQ(g_objects.motion_target_x[200 + k], target_x[k]) << k;
         EXPECT_FLOAT_EQ(g_objects.motion_heading[200 + k], 1) << k;
         EXPECT_FLOAT_EQ(g_objects.motion_turn_rate[200 + k], 160) << k;
         if (k != 0) {
           EXPECT_FLOAT_EQ(g_objects.motion_speed[200 + k], speed[k]) << k;
         }
       }
     }},
    // 7: the row at z = 2, x = 0, 1, 2, 3, -1, -2, -3.
    {7, 0.5, "the row of scene 7",
     [] {
       const float x[7] = {0, 1, 2, 3, -1, -2, -3};
       for (int k = 0; k < 7; ++k) {
         EXPECT_FLOAT_EQ(g_objects.pos_x[200 + k], x[k]) << k;
         EXPECT_FLOAT_EQ(g_objects.pos_z[200 + k], 2) << k;
         EXPECT_FLOAT_EQ(g_objects.speed_factor[200 + k], -1) << k;
       }
     }},
    // 12: the figures on the ring turn to heading 0 one per second.
    {12, 0, "before the turns: all six stand turned along the ring (the first turns once t > 0)",
     [] {
       for (int k = 0; k < 6; ++k) expect_unturned_on_ring(k);
     }},
    {12, 2.5, "three ring figures turning, three still",
     [] {
       for (int k = 0; k < 3; ++k) expect_turning_on_ring(k);
       for (int k = 3; k < 6; ++k) expect_unturned_on_ring(k);
       EXPECT_NEAR(g_objects.pos_x[200], 0.5f, 1e-4);  // the leader waits until 2.9 s
       EXPECT_NEAR(g_objects.pos_z[200], 2.4f, 1e-4);
     }},
    {12, 5.25, "all six turning, the leader walking to the centre",
     [] {
       for (int k = 0; k < 6; ++k) expect_turning_on_ring(k);
       EXPECT_FLOAT_EQ(g_objects.motion_target_x[200], 0);
       EXPECT_FLOAT_EQ(g_objects.motion_target_z[200], 0);
       EXPECT_FLOAT_EQ(g_objects.motion_turn_rate[200], 270);
     }},
    // 13: the bars of figure 201 + k fade in toward place l from k + 0.4 l on.
    {13, 1.5, "the first figure's bars fade in one after another",
     [] {
       // Bars 2010..2014 of place 0 toward 1..5, then 2015.. of place 1 toward 0, 2..5.
       const int toward0[5] = {1, 2, 3, 4, 5};
       for (int i = 0; i < 5; ++i) {
         const double c = std::clamp((1.5 - 0 - 0.4 * toward0[i]) * 0.5, 0.0, 1.0);
         EXPECT_NEAR(g_objects.color[2010 + i]->a, c, 1e-4) << i;
         EXPECT_FLOAT_EQ(g_objects.color[2010 + i]->r, 1);
         EXPECT_FLOAT_EQ(g_objects.color[2010 + i]->g, 0.5f);
       }
       const int toward1[5] = {0, 2, 3, 4, 5};
       for (int i = 0; i < 5; ++i) {
         const double c = std::clamp((1.5 - 1 - 0.4 * toward1[i]) * 0.5, 0.0, 1.0);
         EXPECT_NEAR(g_objects.color[2015 + i]->a, c, 1e-4) << i;
       }
       // The bar from place 0 toward place 3 crosses the ring's centre.
       EXPECT_NEAR(g_objects.pos_x[2012], 0, 1e-4);
       EXPECT_NEAR(g_objects.pos_z[2012], 0, 1e-4);
       EXPECT_FALSE(obj_has_geometry(2020));
     }},
    {13, 4, "the floor darkens after 3 s",
     [] { EXPECT_NEAR(g_objects.color[kObjFloor]->r, 0.9f, 1e-5); }},
};

// What each clean-up leaves (-1 / NaN: not said).
const std::vector<CleanUpRow> kCleanUpRows = {
    {5, -1, 0, kNoCheck, kNoCheck, -1, false},
    {6, 0, -1, kNoCheck, kNoCheck, -1, false},
    {8, -1, -1, 0.15, 2 - 0.1 * 8, -1, false},  // the last frame at 8 s
    {9, -1, -1, 0, kNoCheck, 1, false},
    {10, -1, 0, kNoCheck, 2, -1, false},
    {11, -1, 0, kNoCheck, 2, -1, false},
    {12, -1, 0, kNoCheck, 2, -1, false},
    {13, 0, 0, kNoCheck, 2, -1, false},
};

TEST(MiddleScenes, RunInShowOrderShowTheirFactsAndLeaveTheNextSceneItsState) {
  run_isolated([&] {
    show_test::WorkDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(show_test::start_show_at_time_zero(), 0);
    testplat_set_window(1, 128, 64);
    show_test::start_recording(kStep);
    show_test::use_scene_tables(&kCameraRows, &text_rows(), &kFactRows);
    for (const SceneRow& row : scene_rows()) {
      const ShowScene& scene = kShowScenes[row.number - 1];
      SCOPED_TRACE(scene.name);
      ASSERT_NE(scene.run, nullptr);
      if (row.before) row.before();
      const size_t frames = show_test::run_scene_with_probes(scene.run, row.probes);
      EXPECT_EQ(frames, show_test::scene_frames_for(scene.duration, kStep));
      EXPECT_EQ(show_test::scene_probe_run().next, row.probes.size());
      row.after();
      show_test::check_clean_up(kCleanUpRows, row.number);
    }
  });
}

// The poem and dream texts are drawn from the glyph table: every character
// of them has ink there.
TEST(MiddleScenes, PoemAndDreamCharactersHaveGlyphs) {
  for (const char16_t* text : {u"小さいのころからの", u"夢", u"は"})
    for (const char16_t* c = text; *c; ++c) {
      uint16_t rows[16];
      glyph_pattern(GLYPH_SET_UNICODE, *c, rows);
      int ink = 0;
      for (uint16_t r : rows) ink += r != 0;
      EXPECT_GT(ink, 3) << "U+" << std::hex << static_cast<int>(*c);
    }
}

}  // namespace
