// The show draws the same frames on every core count: scenes with particle
// systems and focus blur, played after a start-up on 1, 3 and 8 cores (so
// with one, two, three and four animation bands, the split particle stage
// and compositions of several bands), give the same hash of their
// presented frames; and those frames show the scenes (many colours, a
// picture of each scene's own), so blank frames on every core count fail.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

#include "demo/show.h"
#include "tests/demo/show_test_support.h"

namespace {

// A coarse clock step keeps the run short; particles are still reborn
// every frame in the large systems.
constexpr long double kStep = 0.5L;
constexpr int kWidth = 192, kHeight = 96;
constexpr int kCoreCounts[] = {1, 3, 8};
// Scenes with particle systems (from a few hundred to 8000 particles, with
// runs ahead, recolouring, stopping and growth), with focus blur, or both;
// in show order, each from the state the one before left.
constexpr const char* kScenes[] = {"scene_05_walk_in",         "scene_10_ring_gather", "scene_16_wand_sparks",
                                   "scene_20_spark_ring",      "scene_21_spark_fountains", "scene_22_title_start",
                                   "scene_27_warm_fountains", "scene_28_dust_burst"};
constexpr int kSceneCount = sizeof kScenes / sizeof kScenes[0];

// A frame of these scenes has thousands of colours (at least 1800 at this
// size); a blank or one-coloured frame has one or two.
constexpr int kFewestColours = 256;

struct Hashes {
  uint64_t scene[kSceneCount];
  int frames[kSceneCount];
  int colours[kSceneCount];  // the most colours of any frame of the scene
  bool done;
};

uint64_t g_hash = 0;
int g_colours = 0;

void hash_frame() {
  const TestFrame& f = testplat_last_frame();
  uint64_t h = g_hash ^ (static_cast<uint64_t>(f.width) << 32 | static_cast<uint64_t>(f.height));
  for (uint8_t b : f.pixels) h = (h ^ b) * 0x100000001b3ull;
  g_hash = h;
  std::unordered_set<uint32_t> colours;
  for (size_t i = 0; i + 2 < f.pixels.size(); i += 3)
    colours.insert(static_cast<uint32_t>(f.pixels[i]) << 16 | static_cast<uint32_t>(f.pixels[i + 1]) << 8 |
                   f.pixels[i + 2]);
  if (static_cast<int>(colours.size()) > g_colours) g_colours = static_cast<int>(colours.size());
}

const ShowScene* find_scene(const char* name) {
  for (const ShowScene& s : kShowScenes)
    if (std::strcmp(s.name, name) == 0) return &s;
  return nullptr;
}

// Plays the scenes on `cores` cores; its hashes go to `out`.
void play_scenes(int cores, Hashes* out) {
  testplat_set_cpu_count(cores);
  testplat_set_window(1, kWidth, kHeight);
  show_test::start_recording(kStep);
  for (int i = 0; i < kSceneCount; ++i) {
    const ShowScene* scene = find_scene(kScenes[i]);
    ASSERT_NE(scene, nullptr) << kScenes[i];
    g_hash = 1469598103934665603ull;
    g_colours = 0;
    out->frames[i] = static_cast<int>(show_test::run_scene_stepped(scene->run, kStep, hash_frame));
    out->scene[i] = g_hash;
    out->colours[i] = g_colours;
  }
  out->done = true;
}

TEST(ShowCores, ScenesDrawTheSameFramesOnOneThreeAndEightCores) {
  constexpr int kRuns = sizeof kCoreCounts / sizeof kCoreCounts[0];
  // Written by the processes that play the scenes.
  void* shared = mmap(nullptr, sizeof(Hashes) * kRuns, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* runs = static_cast<Hashes*>(shared);
  std::memset(runs, 0, sizeof(Hashes) * kRuns);
  // Each core count in a process of its own, side by side, each from a
  // start-up as on a machine of several cores (on one core the show starts
  // at half height, a picture of its own). The processes are started before
  // any thread exists: the 32-bit emulator cannot start threads in the child
  // of a process that has them.
  pid_t child[kRuns];
  fflush(stdout);
  fflush(stderr);
  for (int r = 0; r < kRuns; ++r) {
    child[r] = fork();
    ASSERT_GE(child[r], 0);
    if (child[r] == 0) {
      {
        show_test::WorkDir dir;
        EXPECT_TRUE(dir.ok());
        testplat_set_cpu_count(2);
        const int started = dir.ok() ? show_test::start_show_at_time_zero() : -1;
        EXPECT_EQ(started, 0) << kCoreCounts[r] << " cores: the show did not start";
        if (started == 0) play_scenes(kCoreCounts[r], &runs[r]);
      }
      fflush(stdout);
      fflush(stderr);
      _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
  }
  for (int r = 0; r < kRuns; ++r) {
    int status = 0;
    ASSERT_EQ(waitpid(child[r], &status, 0), child[r]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << kCoreCounts[r] << " cores: the run failed";
  }
  for (int r = 0; r < kRuns; ++r) ASSERT_TRUE(runs[r].done) << kCoreCounts[r] << " cores: the scenes did not all play";
  for (int i = 0; i < kSceneCount; ++i) {
    EXPECT_GT(runs[0].frames[i], 4) << kScenes[i];
    // The frames show something, and each scene something of its own.
    EXPECT_GE(runs[0].colours[i], kFewestColours) << kScenes[i] << ": its frames are (nearly) blank";
    for (int j = 0; j < i; ++j) EXPECT_NE(runs[0].scene[i], runs[0].scene[j]) << kScenes[i] << " and " << kScenes[j];
    for (int r = 1; r < kRuns; ++r) {
      EXPECT_EQ(runs[r].frames[i], runs[0].frames[i]) << kScenes[i] << " on " << kCoreCounts[r] << " cores";
      EXPECT_EQ(runs[r].scene[i], runs[0].scene[i])
          << kScenes[i] << ": the frames on " << kCoreCounts[r] << " cores differ from those on 1 core";
    }
  }
  munmap(shared, sizeof(Hashes) * kRuns);
}

}  // namespace
