// The opening scenes, each run from the state the start-up leaves with the
// clock moving a fixed step per presented frame: how long each runs, what it
// shows at a chosen moment and what it leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// --- Camera, texts and viewer facts, worked out from the scenes' formulas ---------

using namespace show_test::rows;

CameraRow tunnel(double t) {  // 1: tilts slowly upward along the corridor
  return {1, t, kDirect, 0, 0.2, 0, 360 - t, 0, 0};
}
CameraRow credits(double t) {  // 2: higher, turning toward the right wall
  return {2, t, kDirect, 0, 0.4, 0, 360 - t, 60 + 3 * t, 0};
}
CameraRow mirror(double t) {  // 3: rises and moves forward, looking steeply down
  return {3, t, kDirect, 0.2 - 0.05 * t, 0.2 + 0.1 * t, 0.25 * t, 55 + t, 0, 0};
}

const std::vector<CameraRow> kCameraRows = {tunnel(2),  tunnel(6),  credits(1),
                                            credits(4), mirror(2),  mirror(6)};

// Scene 1: the group name from 3 s (a ramp 3..7, u = (t - 3) x 0.07), the
// web address from 5 s (ramp 5..10).
void add_group_name(std::vector<TextRow>& r, double t, double a) {
  const double u = (t - 3) * 0.07;
  r.push_back({1, t, 2000, "Farhold", 0.3 - u, 0.4 - 0.2 * u, a, 0.13, 0.014, -100});
  r.push_back({1, t, 1500, "Farhold", 0.305 - 1.5 * u, 0.405 - 0.3 * u, 0.1 * a, 0.15, 0.014, -100});
  r.push_back({1, t, 1000, "Farhold", 0.31 - 2 * u, 0.41 - 0.4 * u, 0.05 * a, 0.25, 0.014, -100});
}
// Scene 2: the two credit lines from 1 s (ramp 1..5, u = (t - 3) x 0.07).
void add_credits(std::vector<TextRow>& r, double t, double a) {
  const double u = (t - 3) * 0.07;
  r.push_back({2, t, 2000, "デ モ :Pelko", 0.3 - u, 0.2 - 0.2 * u, a, 0.16, 0.014, -100});
  r.push_back({2, t, 1500, "デ モ :Pelko", 0.305 - 1.5 * u, 0.205 - 0.3 * u, 0.1 * a, 0.18, 0.014, -100});
  r.push_back({2, t, 2500, "音 楽 :Tamberlin", 0.1 + u, 0.6 - 0.2 * u, a, 0.13, 0.014, -100});
  r.push_back({2, t, 1000, "音 楽 :Tamberlin", 0.105 + 1.5 * u, 0.605 - 0.3 * u, 0.1 * a, 0.15, 0.014, -100});
}
const std::vector<TextRow>& text_rows() {
  static const std::vector<TextRow> rows = [] {
    std::vector<TextRow> r;
    add_group_name(r, 3.5, 0.5);
    add_group_name(r, 5.5, 1);
    const double u = (5.5 - 3) * 0.07;
    r.push_back({1, 5.5, 2500, nullptr, 0.7 - u, 0.9 - 0.2 * u, 0.5, 0.06, 0.014, -200});
    add_credits(r, 1.5, 0.5);
    add_credits(r, 4.5, 0.5);
    return r;
  }();
  return rows;
}

// The walks toward (0, 0, 20) at 0.5 with each figure's animation rate.
void expect_walks(const float* rates, int count) {
  for (int k = 0; k < count; ++k) {
    EXPECT_FLOAT_EQ(g_objects.motion_target_x[200 + k], 0) << k;
    EXPECT_FLOAT_EQ(g_objects.motion_target_z[200 + k], 20) << k;
    EXPECT_FLOAT_EQ(g_objects.motion_anim_rate[200 + k], rates[k]) << k;
    EXPECT_FLOAT_EQ(g_objects.motion_turn_rate[200 + k], 100) << k;
  }
}

const std::vector<FactRow> kFactRows = {
    {1, 0, "the veil is black at the start", [] {
       EXPECT_TRUE(any_visible(kLayerFade, kLayerFade));
       EXPECT_NEAR(layer_get_alpha(kLayerFade), 1, 1e-6);
     }},
    {1, 1, "half faded in after a second", [] { EXPECT_NEAR(layer_get_alpha(kLayerFade), 0.5, 1e-6); }},
    {1, 2, "the corridor of forty frames in the pulse's grey, the walks of scene 1", [] {
       show_test::expect_corridor(0, 0.5 * 2);
       const float rates[7] = {2.4f, 2.5f, 2.6f, 2.54f, 2.51f, 2.52f, 2.53f};
       expect_walks(rates, 7);
     }},
    {2, 1, "the corridor two frames nearer, the walks of scene 2", [] {
       show_test::expect_corridor(-0.8, 0.2 + 1.0 / 6);
       const float rates[7] = {2.5f, 2.6f, 2.4f, 2.44f, 2.51f, 2.62f, 2.43f};
       expect_walks(rates, 7);
     }},
    {3, 2, "three figures over the half-transparent floor, mirrored", [] {
       const float rates[3] = {2.4f, 2.5f, 2.6f};
       expect_walks(rates, 3);
       for (int i = 0; i < 40; ++i) {
         const int id = 301 + 10 * i;
         ASSERT_TRUE(obj_has_geometry(id)) << id;
         EXPECT_NEAR(g_objects.pos_z[id], 0.4 * i, 1e-4) << id;
         EXPECT_FLOAT_EQ(g_objects.pos_y[id], 0) << id;
         const Rgba& c = *g_objects.color[id];
         EXPECT_TRUE(c.r == 1 && c.g == 1 && c.b == 1 && c.a == 0.5f) << id;
         EXPECT_FALSE(obj_has_geometry(300 + 10 * i)) << "no walls, frame " << i;
         EXPECT_FALSE(obj_has_geometry(302 + 10 * i)) << "no walls, frame " << i;
       }
       for (int k = 0; k < 3; ++k) {
         EXPECT_FLOAT_EQ(g_objects.scale_y[210 + k], -1) << k;
         // The copy is taken before the frame's walk step (0.5 x 0.25 s).
         EXPECT_NEAR(g_objects.pos_x[210 + k], g_objects.pos_x[200 + k], 0.15) << k;
         EXPECT_NEAR(g_objects.pos_z[210 + k], g_objects.pos_z[200 + k], 0.15) << k;
       }
       EXPECT_FALSE(any_visible(kLayerFade, kLayerFade)) << "no fade before 4.02 s";
     }},
    {3, 7, "fading to black", [] {
       EXPECT_TRUE(any_visible(kLayerFade, kLayerFade));
       EXPECT_NEAR(layer_get_alpha(kLayerFade), (2 - (4 - 7 / 2.0)) * 0.5, 1e-6);
     }},
};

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
  show_test::check_scene_tables(show_test::scene_number(g_current->run),
                                static_cast<double>(clock_now() - g_scene_start));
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
    show_test::use_scene_tables(&kCameraRows, &text_rows(), &kFactRows);
    for (const SceneFacts& facts : kScenes) {
      SCOPED_TRACE(facts.name);
      const size_t checked = show_test::scene_tables().checked;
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
      EXPECT_EQ(show_test::scene_tables().checked - checked,
                show_test::scene_table_rows(show_test::scene_number(facts.run)));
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
