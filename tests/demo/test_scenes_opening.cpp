// The opening scenes, each run from the state the start-up leaves with the
// clock moving a fixed step per presented frame: how long each runs, what it
// shows at a chosen moment and what it leaves behind.
#include <gtest/gtest.h>

#include <string>

#include "demo/scene_skeleton.h"
#include "demo/show.h"
#include "tests/demo/show_test_support.h"
#include "tests/platform_linux/x_server.h"

namespace {

using show_test::recorder;

constexpr long double kStep = 0.25L;

bool any_visible(uint32_t first, uint32_t last) {
  for (uint32_t l = first; l <= last && l < layer_capacity(); ++l)
    if (layer_get_visible(l) > 0) return true;
  return false;
}

bool any_geometry(int first, int last) {
  for (int id = first; id <= last && id < g_objects.capacity; ++id)
    if (obj_has_geometry(id)) return true;
  return false;
}

bool figures_visible(int first, int last) {
  for (int id = first; id <= last; ++id)
    if (!g_objects.visible[id]) return false;
  return true;
}

// Facts while scene 1 runs, at about 6 s: all seven figures walking, the
// corridor with its end wall, black ground shadows, the group name and the
// web address on screen.
void during_scene_1() {
  EXPECT_TRUE(figures_visible(200, 206));
  EXPECT_GT(g_objects.motion_speed[206], 0.0f);
  EXPECT_FLOAT_EQ(g_objects.motion_target_z[200], 20);
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(obj_has_geometry(300 + 10 * i + 3)) << i;
  EXPECT_FLOAT_EQ(g_objects.pos_z[693], 15.6f);
  EXPECT_EQ(g_objects.color[216]->r, 0.0f);
  EXPECT_TRUE(any_visible(2000, 2069));
  EXPECT_TRUE(any_visible(2500, 2599));
  EXPECT_FALSE(any_visible(kLayerFade, kLayerFade));
  EXPECT_NEAR(g_camera.angle_x, 360 - 6, 0.5);
}

void after_opening_scene() {
  EXPECT_FALSE(any_geometry(210, 699));
  for (int id = 200; id <= 209; ++id) EXPECT_EQ(g_objects.visible[id], 0) << id;
  EXPECT_FALSE(any_visible(0, static_cast<uint32_t>(layer_capacity())));
  // The figures keep walking toward the end of the corridor.
  EXPECT_GT(g_objects.motion_speed[200], 0.0f);
}

// Scene 2 at about 3 s: motion blur on, wall shadows at x = 0.88, credits.
void during_scene_2() {
  EXPECT_TRUE(figures_visible(200, 206));
  EXPECT_FLOAT_EQ(g_effects.motion_blur, 0.1f);
  for (int k = 0; k < 7; ++k) EXPECT_FLOAT_EQ(g_objects.pos_x[210 + k], 0.88f) << k;
  EXPECT_FLOAT_EQ(g_objects.pos_z[693], 14.8f);
  EXPECT_TRUE(any_visible(2000, 2199));
  EXPECT_TRUE(any_visible(2500, 2699));
  EXPECT_NEAR(g_camera.angle_y, 60 + 9, 1.0);
}

void after_scene_2() {
  after_opening_scene();
  EXPECT_LE(g_effects.motion_blur, 0.0f);
  for (int id = 200; id <= 206; ++id) EXPECT_EQ(g_objects.color[id]->r, 1.0f);
}

// Scene 3 at about 6 s: three figures over the half-transparent floor with
// their upside-down grey copies; the fade to black is half way.
void during_scene_3() {
  EXPECT_TRUE(figures_visible(200, 202));
  for (int id = 203; id <= 206; ++id) EXPECT_EQ(g_objects.visible[id], 0) << id;
  for (int i = 0; i < 40; ++i) EXPECT_FLOAT_EQ(g_objects.color[301 + 10 * i]->a, 0.5f) << i;
  EXPECT_FALSE(obj_has_geometry(300));
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(g_objects.scale_y[210 + k], -1.0f);
    EXPECT_FLOAT_EQ(g_objects.color[210 + k]->r, 0.2f);
    EXPECT_EQ(g_objects.color[704 + k]->r, 0.0f);
  }
  EXPECT_TRUE(any_visible(kLayerFade, kLayerFade));
  EXPECT_NEAR(layer_get_alpha(kLayerFade), 0.5f, 0.07f);
}

void after_scene_3() {
  EXPECT_FALSE(any_geometry(210, 709));
  for (int id = 200; id <= 209; ++id) EXPECT_EQ(g_objects.visible[id], 0) << id;
  EXPECT_FALSE(any_visible(kLayerFade, kLayerFade));
}

struct SceneFacts {
  const char* name;
  void (*run)();
  double duration;
  double probe_time;  // scene time at which `during` is checked
  void (*during)();
  void (*after)();
};

const SceneFacts kScenes[] = {
    {"scene_01_tunnel", scene_01_tunnel, 10, 6.0, during_scene_1, after_opening_scene},
    {"scene_02_corridor_credits", scene_02_corridor_credits, 5, 3.0, during_scene_2, after_scene_2},
    {"scene_03_mirror_floor", scene_03_mirror_floor, 8, 6.0, during_scene_3, after_scene_3},
};

const SceneFacts* g_current = nullptr;
long double g_scene_start = 0;
bool g_probed = false;

void probe() {
  if (g_probed || clock_now() - g_scene_start < g_current->probe_time) return;
  g_probed = true;
  g_current->during();
}

// The three scenes in show order after one start-up (a start-up is most of
// a show test's time), as a pass of the show runs them.
TEST(OpeningScenes, RunTheirDurationsShowTheirObjectsAndCleanUp) {
  run_isolated([&] {
    show_test::WorkDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(show_test::start_show_at_time_zero(), 0);
    testplat_set_window(1, 128, 64);
    for (const SceneFacts& facts : kScenes) {
      SCOPED_TRACE(facts.name);
      g_current = &facts;
      g_probed = false;
      g_scene_start = clock_now();
      show_test::start_recording(kStep);
      recorder().on_frame = probe;
      facts.run();
      // The end test is strict: the scene stops at the first frame whose end
      // test finds t > duration.
      const size_t frames = recorder().frames.size();
      const size_t expected = static_cast<size_t>(facts.duration / static_cast<double>(kStep)) + 1;
      EXPECT_EQ(frames, expected);
      EXPECT_TRUE(g_probed);
      facts.after();
    }
  });
}

}  // namespace

namespace {

// Missing figure pictures leave the figures empty; the scenes that copy,
// clone and mirror them still run through and leave empty copies.
TEST(OpeningScenesWithoutFigures, RunThroughWithEmptyFigures) {
  run_isolated([&] {
    show_test::WorkDir dir({"a1.png", "qvr1.png", "qvr2.png", "qvr3.png", "qvr4.png", "qvr5.png"});
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(show_test::start_show_at_time_zero(), 0);
    for (int id = 200; id <= 206; ++id) EXPECT_FALSE(obj_has_geometry(id)) << id;
    testplat_set_window(1, 128, 64);
    show_test::start_recording(0.5L);
    scene_01_tunnel();
    scene_02_corridor_credits();
    scene_03_mirror_floor();
    EXPECT_EQ(recorder().frames.size(), 21u + 11u + 17u);
    for (int id = 210; id <= 216; ++id) EXPECT_FALSE(obj_has_geometry(id)) << id;
  });
}

}  // namespace
