// The start-up of the show: render size, window title, the loading screen's
// bar steps and frames, the media check, and one pass of the show loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo/scene_skeleton.h"
#include "demo/show.h"
#include "tests/demo/show_test_support.h"
#include "tests/platform_linux/x_server.h"
#include "tests/platform/testplat_audio.h"
#include "vartok_engine/scene/asset_files.h"

namespace {

using show_test::FrameRecord;
using show_test::recorder;

struct Expected {
  bool full;
  int bar;
};

// The loading screen: overlay frames at 1 and 20, full frames at 30, 50,
// 60 (the last two from the world builder), 70, 80, 83, 84 and 85; no frame
// of its own at 82 and 100.
const Expected kLoadingFrames[] = {
    {false, 1}, {false, 20}, {true, 30}, {true, 50}, {true, 60},
    {true, 70}, {true, 80},  {true, 83}, {true, 84}, {true, 85},
};

// The start size with four cores: 1024 x 512; the x86 build starts at
// 512 x 256 with half-height rendering whatever the core count.
struct StartSize {
  int width, height, half_height;
};
#if defined(__i386__)
constexpr StartSize kFourCoreStart{512, 256, 1};
#else
constexpr StartSize kFourCoreStart{1024, 512, 0};
#endif

// What the loading screen showed of the figures in its frame at 30: the
// figures are loaded before it and hidden only after it.
int g_figures_seen_at_30 = -1;
void note_loading_frame() {
  if (show_test::loading_bar_percent() != 30) return;
  g_figures_seen_at_30 = 0;
  for (int id = kObjFigureFirst; id < kObjFigureFirst + kObjFigureCount; ++id)
    g_figures_seen_at_30 += g_objects.visible[id] != 0 && obj_has_geometry(id);
}

// One pass restarts the theme, takes the start time before the first scene
// and plays the built scenes in order, each for its duration.
long double g_first_scene_frame_time = -1;
void note_first_frame() {
  if (g_first_scene_frame_time < 0) g_first_scene_frame_time = clock_now();
}

// One start-up (a start-up is most of a show test's time) for the loading
// screen, what it leaves loaded, and one pass of the show after it.
TEST(ShowStartup, LoadingScreenLoadedObjectsAndAPass) {
  run_isolated([&] {
    show_test::WorkDir dir;
    ASSERT_TRUE(dir.ok());
    testplat_set_cpu_count(4);
    show_test::start_recording(0.05L);
    recorder().on_frame = note_loading_frame;
    ASSERT_EQ(show_startup(), 0);

    // The loading screen: each step with its kind of frame.
    const std::vector<FrameRecord>& frames = recorder().frames;
    ASSERT_EQ(frames.size(), std::size(kLoadingFrames));
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].full, kLoadingFrames[i].full) << "frame " << i;
      EXPECT_EQ(frames[i].bar, kLoadingFrames[i].bar) << "frame " << i;
    }
    EXPECT_EQ(g_figures_seen_at_30, kObjFigureCount) << "figures shown in the full frame at 30";
    // 100 removes the bar without a frame.
    EXPECT_EQ(show_test::loading_bar_percent(), -1);

    EXPECT_EQ(g_framebuffers.width, kFourCoreStart.width);
    EXPECT_EQ(g_framebuffers.height, kFourCoreStart.height);
    EXPECT_EQ(g_effects.half_height, kFourCoreStart.half_height);
    EXPECT_STREQ(g_window.title, "Quenvari!");
    EXPECT_EQ(g_effects.no_clear, 1);
    EXPECT_EQ(g_effects.raster_split, 0);

    // Loaded objects wait hidden for the scenes.
    for (int id = kObjFigureFirst; id < kObjFigureFirst + kObjFigureCount; ++id) {
      EXPECT_TRUE(obj_has_geometry(id)) << id;
      EXPECT_EQ(g_objects.visible[id], 0) << id;
      EXPECT_EQ(g_objects.half_rate[id], 2) << id;
    }
    for (int id = kObjWand; id <= kObjAnimalFirst + 4; ++id) {
      EXPECT_TRUE(obj_has_geometry(id)) << id;
      EXPECT_EQ(g_objects.visible[id], 0) << id;
    }
    // The world is hidden after the builder ran.
    EXPECT_TRUE(obj_has_geometry(kObjFloor));
    EXPECT_EQ(g_objects.visible[kObjFloor], 0);
    for (const char* name : {"egbolt2.jpg", "fal1.png", "gomb.png", "szikra1.png", "egbolt3.jpg"})
      EXPECT_TRUE(tex_has_pixels_checked(tex_find_by_name(name))) << name;

    // One pass of the show.
    testplat_set_window(1, 128, 64);
    testplat_audio_reset();
    const long double pass_start = clock_now();
    show_test::start_recording(0.25L);
    recorder().on_frame = note_first_frame;
    show_pass();

    const TestAudioChannel& music = testplat_audio_channel(kAudioMusicChannel);
    EXPECT_EQ(music.name, kAudioThemeName);
    EXPECT_FLOAT_EQ(g_show_start_time, static_cast<float>(pass_start));
    EXPECT_GE(g_first_scene_frame_time, pass_start);

    double built = 0;
    int built_count = 0;
    for (const ShowScene& s : kShowScenes)
      if (s.run) {
        built += s.duration;
        ++built_count;
      }
    const double played = static_cast<double>(clock_now() - pass_start);
    EXPECT_GT(played, built);
    // Each scene overshoots its duration by less than one frame step.
    EXPECT_LE(played, built + built_count * 0.25 + 1e-6);
    // The pass ends with the world hidden; the render size followed the window.
    EXPECT_EQ(g_objects.visible[kObjFloor], 0);
    EXPECT_EQ(g_framebuffers.width, 128);
    EXPECT_EQ(g_framebuffers.height, 64);
  });
}

TEST(ShowStartup, OneCoreStartsSmallWithHalfHeight) {
  run_isolated([&] {
    show_test::WorkDir dir;
    ASSERT_TRUE(dir.ok());
    testplat_set_cpu_count(1);
    ASSERT_EQ(show_startup(), 0);
    EXPECT_EQ(g_framebuffers.width, 512);
    EXPECT_EQ(g_framebuffers.height, 256);
    EXPECT_EQ(g_effects.half_height, 1);
  });
}

// The window's first steps alone, on machines of several core counts: the
// 64-bit program starts small on one core only, the 32-bit one always.
TEST(ShowStartSize, FollowsTheCoreCountOnlyIn64BitPrograms) {
  for (const int cores : {1, 2, 4, 16}) {
    SCOPED_TRACE(testing::Message() << cores << " cores");
    run_isolated([&] {
      testplat_set_cpu_count(cores);
      show_open_window("Quenvari!");
      const bool small = sizeof(void*) == 4 || cores == 1;
      EXPECT_EQ(g_framebuffers.width, small ? 512 : 1024);
      EXPECT_EQ(g_framebuffers.height, small ? 256 : 512);
      EXPECT_EQ(g_effects.half_height, small ? 1 : 0);
      EXPECT_STREQ(g_window.title, "Quenvari!");
    });
  }
}

TEST(ShowStartup, MissingWitnessPictureStopsAfterBar84WithTheMessage) {
  run_isolated([&] {
    show_test::WorkDir dir({"egbolt3.jpg"});
    ASSERT_TRUE(dir.ok());
    show_test::start_recording(0.05L);
    testing::internal::CaptureStdout();
    const int status = show_startup();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "media files missing: egbolt3.jpg: not found\n");
    ASSERT_FALSE(recorder().frames.empty());
    EXPECT_EQ(recorder().frames.back().bar, 84);
    EXPECT_EQ(recorder().frames.size(), std::size(kLoadingFrames) - 1);
  });
}

TEST(ShowStartupDeathTest, MissingMediaEndsTheProgramWithFailureStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  show_test::WorkDir dir({"egbolt3.jpg"});
  ASSERT_TRUE(dir.ok());
  EXPECT_EXIT(show_main(), testing::ExitedWithCode(1), "");
}

TEST(ShowLoop, SceneTableListsAllScenesInShowOrder) {
  static const char* const kNames[kShowSceneCount] = {
      "scene_01_tunnel",         "scene_02_corridor_credits", "scene_03_mirror_floor",
      "scene_04_crane_shot",     "scene_05_walk_in",          "scene_06_lamps_on",
      "scene_07_line_up",        "scene_08_town_walk",        "scene_09_strobe_dance",
      "scene_10_ring_gather",    "scene_11_ring_dream",       "scene_12_ring_leader",
      "scene_13_ring_links",     "scene_14_light_boxes",      "scene_15_link_web",
      "scene_16_wand_sparks",    "scene_17_rising_figures",   "scene_18_town_players",
      "scene_19_wand_pulse",     "scene_20_spark_ring",       "scene_21_spark_fountains",
      "scene_22_title_start",    "scene_23_title_end",        "scene_24_sphere_grid",
      "scene_25_light_columns",  "scene_26_orb_crosses",      "scene_27_warm_fountains",
      "scene_28_dust_burst",     "scene_29_falling_beams",    "scene_30_walk_off",
      "scene_31_closing_corridor"};
  double total = 0;
  for (int i = 0; i < kShowSceneCount; ++i) {
    EXPECT_STREQ(kShowScenes[i].name, kNames[i]);
    total += kShowScenes[i].duration;
  }
  EXPECT_DOUBLE_EQ(total, 218.5);
  EXPECT_EQ(kShowScenes[0].run, &scene_01_tunnel);
  EXPECT_EQ(kShowScenes[1].run, &scene_02_corridor_credits);
  EXPECT_EQ(kShowScenes[2].run, &scene_03_mirror_floor);
}

}  // namespace

namespace {

// Scenes name some pictures with a Windows folder part; they must resolve
// on Linux to the same file and slot as the bare name.
TEST(ShowMedia, BackslashFolderNamesResolve) {
  show_test::WorkDir dir;
  ASSERT_TRUE(dir.ok());
  char path[ASSET_PATH_MAX] = {};
  ASSERT_EQ(asset_resolve_path("data\\effect_dust.png", path), 1);
  const int slot = tex_get_or_load("data\\effect_dust.png");
  EXPECT_TRUE(tex_has_pixels_checked(slot));
  EXPECT_EQ(tex_get_or_load("effect_dust.png"), slot);
  EXPECT_EQ(tex_find_by_name("data\\effect_dust.png"), slot);
}

}  // namespace
