// One whole pass of the show: all 31 scenes back to back, each run start to
// end from the state the one before left, on one core and on eight: each
// takes its duration, starts where the one before ended, shows a picture
// with something in it halfway through, and leaves the camera and the
// figures at finite places; the pass takes the table's 218.5 s. Also the
// show loop itself crossing from scene 31 into its next pass.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "demo/scene_skeleton.h"
#include "demo/show.h"
#include "tests/demo/show_test_support.h"
#include "tests/platform/testplat_audio.h"
#include "tests/platform_linux/x_server.h"

namespace {

// Seconds of scenes in one pass of the show.
constexpr double kPassSeconds = 218.5;

constexpr long double kStep = 0.5L;  // coarse: the pass is about order and hand-over
constexpr int kWindowWidth = 128, kWindowHeight = 64;

// Distinct colours in the frame, up to a small limit: a frame of one or two
// colours shows nothing of the scene.
int colours_in(const TestFrame& frame) {
  std::vector<uint32_t> seen;
  for (size_t i = 0; i + 2 < frame.pixels.size() && seen.size() < 16; i += 3) {
    const uint32_t c = frame.pixels[i] << 16 | frame.pixels[i + 1] << 8 | frame.pixels[i + 2];
    bool known = false;
    for (uint32_t s : seen) known = known || s == c;
    if (!known) seen.push_back(c);
  }
  return static_cast<int>(seen.size());
}

bool finite_camera() {
  for (float v : {g_camera.x, g_camera.y, g_camera.z, g_camera.angle_x, g_camera.angle_y,
                  g_camera.angle_z})
    if (!std::isfinite(v)) return false;
  return true;
}

class ShowPass : public ::testing::TestWithParam<int> {};

TEST_P(ShowPass, AllScenesPlayBackToBackStartToEnd) {
  const int cores = GetParam();
  run_isolated([&] {
    show_test::WorkDir dir;
    ASSERT_TRUE(dir.ok());
    testplat_set_cpu_count(cores);
    ASSERT_EQ(show_test::start_show_at_time_zero(), 0);
    testplat_set_window(1, kWindowWidth, kWindowHeight);
    show_test::start_recording(kStep);

    TestFrame middle;
    const long double pass_start = clock_now();
    for (int i = 0; i < kShowSceneCount; ++i) {
      const ShowScene& scene = kShowScenes[i];
      SCOPED_TRACE(scene.name);
      ASSERT_NE(scene.run, nullptr) << "scene " << i + 1 << " is not built";
      const long double start = clock_now();
      middle = TestFrame{};
      const std::vector<show_test::SceneProbe> probes = {
          {scene.duration / 2.0, [&] { middle = testplat_last_frame(); }}};
      const size_t frames = show_test::run_scene_with_probes(scene.run, probes);

      EXPECT_EQ(frames, show_test::scene_frames_for(scene.duration, kStep));
      EXPECT_EQ(show_test::scene_probe_run().next, 1u);
      // The scene ended with its first frame past its duration, and the
      // next one starts right there.
      const long double played = clock_now() - start;
      EXPECT_GT(played, scene.duration);
      EXPECT_LE(played, scene.duration + kStep + 1e-9L);

      EXPECT_EQ(middle.width, kWindowWidth);
      EXPECT_EQ(middle.height, kWindowHeight);
      // The strobe dance is a black figure on a flat grey background, with a
      // few small rising sparks that may all be out of the view in a frame.
      const int least = std::string(scene.name) == "scene_09_strobe_dance" ? 2 : 8;
      EXPECT_GE(colours_in(middle), least) << "the middle frame shows almost nothing";
      EXPECT_TRUE(finite_camera());
      for (int id = kObjFigureFirst; id < kObjFigureFirst + kObjFigureCount; ++id)
        EXPECT_TRUE(std::isfinite(g_objects.pos_x[id]) && std::isfinite(g_objects.pos_z[id])) << id;
    }
    // Each scene may end up to one step past its duration.
    const long double pass = clock_now() - pass_start;
    EXPECT_GT(pass, kPassSeconds);
    EXPECT_LE(pass, kPassSeconds + kShowSceneCount * kStep + 1e-9L);
  });
}

INSTANTIATE_TEST_SUITE_P(Show, ShowPass, ::testing::Values(1, 8),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + (info.param == 1 ? "Core" : "Cores");
                         });

}  // namespace

namespace {

// --- From the last scene into the next pass ---------------------------------------

constexpr long double kCrossStep = 0.5L;

// Where the clock stands in the passes: the pass (0, 1, ...), the scene
// (1-based) and its time, from the scene table's frame counts at this step.
struct ShowPlace {
  int pass = 0, scene = 0;
  double t = 0;
};
long double g_cross_start = 0;

ShowPlace place_at(long double clock) {
  long double pass_length = 0;
  for (const ShowScene& s : kShowScenes)
    pass_length += show_test::scene_frames_for(s.duration, kCrossStep) * kCrossStep;
  long double e = clock - g_cross_start;
  ShowPlace p;
  while (e >= pass_length) e -= pass_length, ++p.pass;
  for (int i = 0; i < kShowSceneCount; ++i) {
    const long double length = show_test::scene_frames_for(kShowScenes[i].duration, kCrossStep) * kCrossStep;
    if (e < length) {
      p.scene = i + 1;
      p.t = static_cast<double>(e);
      return p;
    }
    e -= length;
  }
  return p;
}

int g_crossing_checks = 0;

// Scene 31 of the first pass, then scenes 1 to 3 of the second as they
// start from what the pass end left; the child ends after scene 3.
void crossing_frame() {
  const ShowPlace p = place_at(clock_now());
  auto when = [&](int pass, int scene, double t) {
    return p.pass == pass && p.scene == scene && show_test::at_time(p.t, t);
  };
  if (when(0, 31, 6.5)) {
    ++g_crossing_checks;
    show_test::expect_corridor(0, 0.5 * 6.5);
    EXPECT_NEAR(layer_get_alpha(kLayerFade), 0.5f, 1e-6);
    EXPECT_EQ(g_effects.glow_enabled, 1);
    EXPECT_EQ(testplat_audio_channel(1).starts, 1);
  }
  if (when(1, 1, 0)) {
    ++g_crossing_checks;
    SCOPED_TRACE("the next pass, scene 1 at 0 s");
    // The pass restarted the theme and took a new start time before scene 1.
    EXPECT_EQ(testplat_audio_channel(1).starts, 2);
    EXPECT_FLOAT_EQ(g_show_start_time, static_cast<float>(clock_now()));
    // The pass end hid the world; scene 31's sparks, glow and blur are gone.
    for (int id : {kObjFloor, kObjRoad, kObjTerrain, kObjSky, kObjMainCharacter, 140, 154, kObjWand,
                   kObjAnimalFirst, kObjLampConeFirst})
      EXPECT_EQ(g_objects.visible[id], 0) << id;
    for (int id = kObjSystemFirst; id <= kObjSystemLast; ++id)
      EXPECT_EQ(g_objects.particle_count[id], 0) << id;
    EXPECT_EQ(g_effects.glow_enabled, 0);
    EXPECT_LE(g_effects.motion_blur, 0);
    // Scene 1 from its own start: the black veil, the walks to z = 20 of
    // white figures, its camera and corridor, no text yet.
    EXPECT_TRUE(layer_get_visible(kLayerFade) > 0);
    EXPECT_NEAR(layer_get_alpha(kLayerFade), 1, 1e-6);
    EXPECT_FALSE(show_test::any_layer_visible(2, static_cast<uint32_t>(layer_capacity())));
    for (int k = 0; k < 7; ++k) {
      const int id = 200 + k;
      EXPECT_EQ(g_objects.visible[id], 1) << id;
      EXPECT_FLOAT_EQ(g_objects.motion_target_z[id], 20) << id;
      EXPECT_EQ(g_objects.span_limit[id], 0) << id;
      EXPECT_EQ(g_objects.color[id]->r, 1) << id;
    }
    EXPECT_NEAR(g_objects.pos_z[206], -2.9f, 0.3f);  // back at its start place
    show_test::check_camera_row({1, 0, show_test::CameraDrive::kDirect, 0, 0.2, 0, 360, 0, 0});
    show_test::expect_corridor(0, 0);
  }
  if (when(1, 1, 4)) {
    ++g_crossing_checks;
    EXPECT_EQ(show_test::wavy_text_in_layers(2000), "Farhold");
  }
  if (when(1, 2, 1)) {
    ++g_crossing_checks;
    SCOPED_TRACE("the next pass, scene 2 at 1 s");
    show_test::expect_corridor(-0.8, 0.2 + 1.0 / 6);
    EXPECT_FLOAT_EQ(g_effects.motion_blur, 0.1f);
    show_test::check_camera_row({2, 1, show_test::CameraDrive::kDirect, 0, 0.4, 0, 359, 63, 0});
  }
  if (when(1, 3, 2)) {
    ++g_crossing_checks;
    SCOPED_TRACE("the next pass, scene 3 at 2 s");
    for (int id = 200; id <= 202; ++id) EXPECT_EQ(g_objects.visible[id], 1) << id;
    for (int id = 203; id <= 206; ++id) EXPECT_EQ(g_objects.visible[id], 0) << id;
    for (int i = 0; i < 40; ++i) {
      EXPECT_TRUE(obj_has_geometry(301 + 10 * i)) << i;
      EXPECT_FALSE(obj_has_geometry(300 + 10 * i)) << i;
      EXPECT_FALSE(obj_has_geometry(303 + 10 * i)) << i;
    }
    EXPECT_LE(g_effects.motion_blur, 0);
    show_test::check_camera_row({3, 2, show_test::CameraDrive::kDirect, 0.1, 0.4, 0.5, 57, 0, 0});
  }
  if (p.pass == 1 && p.scene == 4) {
    // Scenes 1 to 3 of the second pass are done: end the child here.
    EXPECT_EQ(g_crossing_checks, 5);
    fflush(stdout);
    fflush(stderr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
}

// The show loop as it runs: a whole pass, then the next one from what scene
// 31 and the pass end left, up to scene 4.
TEST(ShowPassCrossing, SceneThirtyOneHandsTheNextPassAFreshStart) {
  run_isolated([&] {
    show_test::WorkDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(show_test::start_show_at_time_zero(), 0);
    testplat_set_window(1, kWindowWidth, kWindowHeight);
    testplat_audio_reset();
    show_test::start_recording(kCrossStep);
    show_test::recorder().on_frame = crossing_frame;
    g_cross_start = clock_now();
    show_pass();
    show_pass();
    ADD_FAILURE() << "the second pass did not reach scene 4";
  });
}

}  // namespace
