// One whole pass of the show: all 31 scenes back to back, each run start to
// end from the state the one before left, on one core and on eight: each
// takes its duration, starts where the one before ended, shows a picture
// with something in it halfway through, and leaves the camera and the
// figures at finite places; the pass takes the table's 218.5 s.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "demo/scene_skeleton.h"
#include "demo/show.h"
#include "tests/demo/show_test_support.h"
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
