// Compositor: sprite alpha-over, motion blur weights, edge smoothing, glow,
// focus blur, band runs and the size check.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/render/compose_fixture.h"

namespace {

using compose_test::ComposeTest;
using compose_test::Frame;
using compose_test::kClearDepth;

// --- Sprite alpha-over -------------------------------------------------------

struct AlphaCase {
  uint8_t alpha;
  uint8_t image;   // grey level of the image pixel
  uint8_t sprite;  // grey level of the sprite pixel
  uint8_t expect;
};

TEST_F(ComposeTest, SpriteAlphaDecidesBetweenImageBlendAndCopy) {
  const AlphaCase cases[] = {
      {0, 40, 255, 40},     // nothing drawn: image stays
      {128, 0, 255, 128},   // (255 * 128) / 255
      {128, 255, 0, 127},   // (255 * 127) / 255
      {1, 200, 100, 199},   // (100 + 200 * 254) / 255
      {253, 0, 255, 253},
      {254, 0, 255, 255},   // 254 and 255 copy the sprite colour
      {254, 90, 17, 17},
      {255, 90, 17, 17},
  };
  for (const AlphaCase& c : cases) {
    Frame f;
    f.resize(8, 2);
    f.install();
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 8; ++x) {
        f.set(x, y, c.image, c.image, c.image);
        uint8_t* s = f.sp(x, y);
        s[0] = s[1] = s[2] = c.sprite;
        s[3] = c.alpha;
      }
    f.compose();
    for (int i = 0; i < 8 * 2 * 3; ++i)
      ASSERT_EQ(f.image[i], c.expect) << "alpha " << int(c.alpha) << " byte " << i;
  }
}

TEST_F(ComposeTest, SpriteCopyWithoutEffectsKeepsChannelsApart) {
  Frame f;
  f.resize(4, 1);
  f.install();
  f.set(0, 0, 10, 20, 30);
  uint8_t* s = f.sp(0, 0);
  s[0] = 200, s[1] = 100, s[2] = 50, s[3] = 255;
  f.compose();
  EXPECT_EQ(f.px(0, 0)[0], 200);
  EXPECT_EQ(f.px(0, 0)[1], 100);
  EXPECT_EQ(f.px(0, 0)[2], 50);
}

// --- Motion blur ---------------------------------------------------------------

TEST_F(ComposeTest, MotionBlurAtSixtyHertzUsesTruncatedWeights) {
  Frame f;
  f.resize(16, 4);
  f.install();
  make_history(16, 4);
  g_effects.motion_blur = 0.1f;
  frame_timing.fps = 60.0f;

  // The first blurred frame copies itself into the history unchanged.
  f.compose_filled(200);
  EXPECT_EQ(f.image[0], 200);
  EXPECT_EQ(g_effects.motion_history[0], 200);
  EXPECT_EQ(g_effects.motion_history[16 * 4 * 3 - 1], 200);
  EXPECT_EQ(g_effects.motion_history_valid, 1);

  // Then w = 1/6: cw = 10922, hw = 54613.
  f.compose_filled(20);
  const int expect = (200 * 54613 + 20 * 10922) >> 16;
  EXPECT_EQ(expect, 169);
  EXPECT_EQ(f.image[5], expect);
  EXPECT_EQ(g_effects.motion_history[5], expect);
}

TEST_F(ComposeTest, MotionBlurSkipsSlowFramesAndRestartsFromTheImage) {
  Frame f;
  f.resize(16, 4);
  f.install();
  make_history(16, 4);
  g_effects.motion_blur = 0.1f;
  f.compose_filled(200);
  ASSERT_EQ(g_effects.motion_history_valid, 1);

  // 5 Hz: a frame takes 0.2 s > 0.1, so the blur is skipped.
  frame_timing.fps = 5.0f;
  f.compose_filled(20);
  EXPECT_EQ(f.image[7], 20);
  EXPECT_EQ(g_effects.motion_history[7], 200);
  EXPECT_EQ(g_effects.motion_history_valid, 0);

  // Back at 60 Hz the first frame copies itself again.
  frame_timing.fps = 60.0f;
  f.compose_filled(90);
  EXPECT_EQ(f.image[7], 90);
  EXPECT_EQ(g_effects.motion_history[7], 90);
  EXPECT_EQ(g_effects.motion_history_valid, 1);
}

TEST_F(ComposeTest, MotionBlurRestsWithoutHistoryOrRate) {
  Frame f;
  f.resize(8, 2);
  f.install();
  g_effects.motion_blur = 0.1f;
  f.compose_filled(33);  // no history allocated
  EXPECT_EQ(f.image[0], 33);
  EXPECT_EQ(g_effects.motion_history_valid, 0);

  make_history(8, 2);
  frame_timing.fps = 0.0f;  // no measured rate yet
  f.compose();
  EXPECT_EQ(g_effects.motion_history_valid, 0);
  EXPECT_EQ(g_effects.motion_history[0], 0);
}

// Rows wide enough for the sixteen-at-a-time paths and ending in a part
// they leave to the one-at-a-time loop: every byte follows the formulas.
TEST_F(ComposeTest, WideRowsFollowTheSpriteAndMotionFormulas) {
  const struct {
    float fps;           // with motion blur 0.1: w = 1 / (0.1 fps)
    uint32_t cw, hw;     // the weights that gives
  } rates[] = {{60.0f, 10922, 54613}, {11.0f, 59578, 5957}, {1e6f, 6, 65529}};
  for (const auto& rate : rates) {
    Frame f;
    f.resize(83, 3);  // 249 bytes a row: fifteen blocks of sixteen and nine more
    f.install();
    compose_test::fill_pattern(f, 7);
    // Runs of empty sprite pixels, some a whole block of sixteen long.
    for (int y = 0; y < f.h; ++y)
      for (int x = 0; x < f.w; ++x)
        if ((x / 16 + y) % 2 == 0 || x % 5 == 0) f.sp(x, y)[3] = 0;
    make_history(f.w, f.h);
    for (size_t i = 0; i < f.image.size(); ++i) g_effects.motion_history[i] = static_cast<uint8_t>(i * 37 + 11);
    g_effects.motion_history_valid = 1;
    g_effects.motion_blur = 0.1f;
    frame_timing.fps = rate.fps;
    std::vector<uint8_t> expect = f.image;
    for (size_t i = 0; i < expect.size(); ++i) {
      const uint8_t* s = &f.sprite[i / 3 * 4];
      const unsigned a = s[3];
      uint32_t v = expect[i];
      if (a >= 254) v = s[i % 3];
      else if (a != 0) v = (s[i % 3] * a + v * (255 - a)) / 255;
      expect[i] = static_cast<uint8_t>((g_effects.motion_history[i] * rate.hw + v * rate.cw) >> 16);
    }
    f.compose();
    for (size_t i = 0; i < expect.size(); ++i) {
      ASSERT_EQ(f.image[i], expect[i]) << rate.fps << " Hz, byte " << i;
      ASSERT_EQ(g_effects.motion_history[i], expect[i]) << rate.fps << " Hz, byte " << i;
    }
  }
}

// Every alpha over every kind of image byte, in rows wide enough for the
// four-pixel steps and their scalar ends: copy at 254 and 255, image at 0,
// the truncated blend between.
TEST_F(ComposeTest, SpriteOverFollowsTheFormulaForEveryAlpha) {
  Frame f;
  f.resize(300, 6);
  f.install();
  const uint8_t levels[] = {0, 1, 127, 128, 254, 255};
  for (int y = 0; y < f.h; ++y) {
    for (int x = 0; x < f.w; ++x) {
      uint8_t* s = f.sp(x, y);
      s[0] = levels[(x + y) % 6];
      s[1] = static_cast<uint8_t>(x * 7 + y);
      s[2] = levels[(x / 6 + 2 * y) % 6];
      s[3] = static_cast<uint8_t>(x + 45 * y);
      f.set(x, y, levels[(x / 3 + y) % 6], static_cast<uint8_t>(255 - x), static_cast<uint8_t>(x * 13 + y));
    }
  }
  std::vector<uint8_t> expect = f.image;
  for (size_t i = 0; i < expect.size(); ++i) {
    const uint8_t* s = &f.sprite[i / 3 * 4];
    const unsigned a = s[3];
    if (a >= 254) expect[i] = s[i % 3];
    else if (a != 0) expect[i] = static_cast<uint8_t>((s[i % 3] * a + expect[i] * (255 - a)) / 255);
  }
  f.compose();
  for (size_t i = 0; i < expect.size(); ++i)
    ASSERT_EQ(f.image[i], expect[i]) << "pixel " << i / 3 % 300 << " of row " << i / 900 << ", channel " << i % 3;
}

// --- Edge smoothing --------------------------------------------------------------

// Smoothing runs in the final pass when on alone, in the effects pass with glow.
TEST_F(ComposeTest, EdgeSmoothingStartsAtADepthGapOfSixteen) {
  struct Case {
    uint32_t left, right;
    bool smoothed;
  };
  const Case cases[] = {
      {1000, 1015, false}, {1015, 1000, false}, {1000, 1016, true},
      {1016, 1000, true},  {0, kClearDepth, true}, {5000, 5000, false},
  };
  for (int with_glow = 0; with_glow < 2; ++with_glow) {
    for (const Case& c : cases) {
      Frame f;
      f.resize(4, 2);
      f.install();
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) f.z(x, y) = c.right;
      f.z(0, 0) = c.left;
      f.set(0, 0, 100, 50, 10);
      f.set(1, 0, 201, 151, 111);
      render_test::reset_settings();
      g_effects.edge_smoothing = 1;
      g_effects.glow_enabled = with_glow;
      g_effects.glow_threshold = 1.0f;  // glow off, but it moves smoothing to the effects pass
      f.compose();
      const uint8_t* p = f.px(0, 0);
      if (c.smoothed) {
        EXPECT_EQ(p[0], 150) << c.left << " " << c.right;
        EXPECT_EQ(p[1], 100);
        EXPECT_EQ(p[2], 60);
      } else {
        EXPECT_EQ(p[0], 100) << c.left << " " << c.right;
      }
      EXPECT_EQ(f.px(1, 0)[0], 201);  // only the left pixel of the pair changes
    }
  }
}

// --- Glow ------------------------------------------------------------------------

// 1024 x 512 with the default radius and projection: N = 15, L = 9, Q = 229.
class GlowTest : public ComposeTest {
 protected:
  Frame f;
  void SetUp() override {
    ComposeTest::SetUp();
    f.resize(1024, 512);
    f.install();
    for (auto& z : f.depth) z = 8000;  // flat: no smoothing
    g_effects.glow_enabled = 1;
    g_effects.glow_passes = 2;
  }
};

TEST_F(GlowTest, FinalPassVariantAddsFullChannels) {
  f.set(20, 0, 255, 0, 0);
  f.compose();
  // The sample 20 = x + 1 + L enters at x = 10: 255 * 65536 / 30 = 557056, >> 14 = 34,
  // added to pixels 11 and 12 of rows 0 and 1.
  for (int x = 0; x <= 10; ++x) EXPECT_EQ(f.px(x, 0)[0], 0) << x;
  EXPECT_EQ(f.px(11, 0)[0], 34);
  EXPECT_EQ(f.px(12, 0)[0], 34);
  EXPECT_EQ(f.px(11, 1)[0], 34);
  // Next step x = 12: 557056 * 27 / 30 = 501350, >> 14 = 30.
  EXPECT_EQ(f.px(13, 0)[0], 30);
  EXPECT_EQ(f.px(14, 1)[0], 30);
  EXPECT_EQ(f.px(11, 0)[1], 0);
  EXPECT_EQ(f.px(11, 2)[0], 0);  // row 2 has no bright pixel
}

TEST_F(GlowTest, StartingSumsUseEveryThirdPixelBelowTheWindow) {
  // Pixel 0 starts the sums: 230 * 65536 / 15 = 1004885; the first step
  // (x = 2) gives 1004885 * 27 / 30 = 904396, >> 14 = 55 on pixels 3 and 4.
  f.set(0, 0, 230, 0, 0);
  f.compose();
  EXPECT_EQ(f.px(1, 0)[0], 0);
  EXPECT_EQ(f.px(2, 0)[0], 0);
  EXPECT_EQ(f.px(3, 0)[0], 55);
  EXPECT_EQ(f.px(4, 1)[0], 55);
  EXPECT_EQ(f.px(5, 0)[0], 49);  // 904396 * 27 / 30 = 813956
}

TEST_F(GlowTest, ThresholdIsExclusive) {
  f.set(0, 0, 229, 229, 229);
  f.set(20, 0, 229, 0, 0);
  const std::vector<uint8_t> before = f.image;
  f.compose();
  EXPECT_EQ(f.image, before);
}

TEST_F(GlowTest, EffectsPassVariantCountsExcessAndNeverGoesNegative) {
  g_effects.edge_smoothing = 1;  // glow + smoothing: the effects-pass glow
  f.set(20, 0, 255, 0, 0);
  f.compose();
  // The sample 20 = x + L enters at x = 11: (255 - 229) * 65536 / 30 = 56797, >> 14 = 3.
  for (int x = 0; x <= 10; ++x) EXPECT_EQ(f.px(x, 0)[0], 0) << x;
  EXPECT_EQ(f.px(11, 0)[0], 3);
  EXPECT_EQ(f.px(12, 0)[0], 3);
  EXPECT_EQ(f.px(11, 1)[0], 3);
  // Green and blue took 0 - 229 per sample: their sums stop at 0.
  for (int x = 0; x < 60; ++x) {
    EXPECT_EQ(f.px(x, 0)[1], 0) << x;
    EXPECT_EQ(f.px(x, 0)[2], 0) << x;
  }
}

TEST_F(GlowTest, PassTableChoosesTheVariant) {
  struct Case {
    const char* name;
    int edge, focus;
    float scale;
    int expect;  // red at pixel 11 of row 0
  };
  const Case cases[] = {
      {"glow alone", 0, 0, 0.0f, 34},
      {"glow and smoothing", 1, 0, 0.0f, 3},
      {"glow and focus blur", 0, 1, 0.0f, 34},
      {"glow and effect scale", 0, 0, 0.5f, 3},
  };
  for (const Case& c : cases) {
    f.image.assign(f.image.size(), 0);
    f.set(20, 0, 255, 0, 0);
    g_effects.edge_smoothing = c.edge;
    // The blur stays away: every pixel is nearer than the near limit.
    g_effects.focus_enabled = c.focus;
    g_effects.focus_size = 0.01f;
    g_effects.focus_near = 100.0f;
    g_effects.focus_far = 200.0f;
    g_effects.effect_scale = c.scale;
    g_effects.effect_scale_on = c.scale > 0;
    f.compose();
    EXPECT_EQ(f.px(11, 0)[0], c.expect) << c.name;
  }
}

TEST_F(GlowTest, FullThresholdSwitchesGlowOff) {
  g_effects.glow_threshold = 1.0f;
  f.set(20, 0, 255, 255, 255);
  const std::vector<uint8_t> before = f.image;
  f.compose();
  EXPECT_EQ(f.image, before);
}

TEST_F(ComposeTest, GlowWindowStaysInsideTheRowWhateverTheScales) {
  const Projection scales[] = {{0.001f, 0.25f, 2}, {0, 0.25f, 2}, {0.5f, 0, 2}, {1e-30f, 1e30f, 2}};
  for (const Projection& pr : scales) {
    for (int edge = 0; edge < 2; ++edge) {
      Frame f;
      f.resize(64, 6);
      f.install();
      for (auto& b : f.image) b = 250;
      render_test::reset_settings();
      g_projection = pr;
      g_effects.glow_enabled = 1;
      g_effects.glow_passes = 2;
      g_effects.glow_radius = 0.1f;
      g_effects.edge_smoothing = edge;
      f.compose();  // the image vector is exact: any read past it is caught
      EXPECT_EQ(f.px(63, 5)[0], 250);
    }
  }
}

// The final-pass glow worked out step by step from its rule, for rows with
// long dark stretches, bright pixels near both ends and channels close to
// 255: windows of one pixel (whose keep is negative) up to most of the row,
// thresholds from "every sample is bright" to 254, odd and even widths.
TEST_F(ComposeTest, FinalGlowFollowsItsRuleStepByStep) {
  struct Case {
    int w;
    float radius;  // the window n = trunc(w radius) at equal projection scales
    float threshold;
    int passes;
  };
  const Case cases[] = {
      {64, 0.02f, 0.5f, 2},    // n = 1
      {65, 0.04f, 0.5f, 2},    // n = 2
      {97, 0.1f, 0.0f, 0},     // n = 9, threshold 0
      {96, 0.21f, 0.999f, 16}, // n = 20, threshold 254
      {61, 0.7f, -0.1f, 3},    // n = 42: every sample bright, few steps sample
      {200, 0.05f, 0.7f, 1},   // n = 10, long dark stretches
  };
  for (const Case& c : cases) {
    const int w = c.w, h = 51;  // radius x height reaches 1: the glow is on
    SCOPED_TRACE(testing::Message() << "width " << w << ", radius " << c.radius << ", threshold " << c.threshold);
    Frame f;
    f.resize(w, h);
    f.install();
    for (auto& z : f.depth) z = 8000;
    uint32_t seed = static_cast<uint32_t>(w) * 7919u;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return seed >> 8;
    };
    // Mostly dark rows; now and then a bright pixel, and the last pixels of
    // the row bright in row 2.
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint32_t r = next();
        uint8_t* px = f.px(x, y);
        if (r % 23 == 0 || (y == 2 && x >= w - 3)) {
          px[0] = static_cast<uint8_t>(200 + r % 56);
          px[1] = static_cast<uint8_t>(r >> 8);
          px[2] = static_cast<uint8_t>(250 + (r >> 16) % 6);
        } else {
          px[0] = static_cast<uint8_t>(r % 40);
          px[1] = static_cast<uint8_t>((r >> 8) % 40);
          px[2] = static_cast<uint8_t>(240 + (r >> 16) % 16);  // saturates when added to
        }
      }
    }
    render_test::reset_settings();
    g_projection = Projection{1.0f, 1.0f, 2.0f};
    g_effects.glow_enabled = 1;
    g_effects.glow_radius = c.radius;
    g_effects.glow_threshold = c.threshold;
    g_effects.glow_passes = c.passes;

    // The rule: sums of 65536ths start from every third pixel below the
    // window; each step x = 2, 4, ... first takes the sample at x + 1 + 3n/5
    // (while x < w - n), then adds what the sums give to pixels x + 1 and
    // x + 2 of the even row and the row below.
    std::vector<uint8_t> want = f.image;
    const int n = static_cast<int>(static_cast<float>(w) * c.radius);
    ASSERT_GT(n, 0);
    const int64_t q = static_cast<int64_t>(255.0 * static_cast<double>(c.threshold));
    const int64_t s = 65535 >> (c.passes + 1);
    const int shift = 16 - c.passes;
    for (int y = 0; y < h; y += 2) {
      const uint8_t* row = &f.image[static_cast<size_t>(y) * w * 3];
      auto bright = [&](const uint8_t* px) { return px[0] > q || px[1] > q || px[2] > q; };
      int64_t sum[3] = {0, 0, 0};
      for (int i = 0; i < n && i < w; i += 3)
        if (bright(row + 3 * i))
          for (int k = 0; k < 3; ++k) sum[k] += int64_t{row[3 * i + k]} * 65536 / n;
      for (int x = 2; x < w; x += 2) {
        if (x < w - n) {
          const uint8_t* sample = row + 3 * (x + 1 + 3 * n / 5);
          const bool b = bright(sample);
          for (int k = 0; k < 3; ++k)
            sum[k] = std::max<int64_t>((sum[k] * (2 * n - 3) + (b ? sample[k] : 0) * int64_t{65536}) / (2 * n), 0);
        }
        for (int k = 0; k < 3; ++k) {
          const int64_t add = sum[k] > s ? sum[k] >> shift : 0;
          for (int yy = y; yy <= y + 1 && yy < h; ++yy)
            for (int j = x + 1; j <= x + 2 && j < w; ++j) {
              uint8_t& v = want[(static_cast<size_t>(yy) * w + j) * 3 + k];
              v = static_cast<uint8_t>(std::min<int64_t>(v + add, 255));
            }
        }
      }
    }
    const std::vector<uint8_t> before = f.image;
    f.compose();
    EXPECT_TRUE(f.image == want);
    EXPECT_FALSE(want == before) << "the case should glow";
  }
}

// --- Focus blur --------------------------------------------------------------------

// 1024 x 512, size 0.01: reach 2 between near and far, 5 beyond far.
class FocusTest : public ComposeTest {
 protected:
  Frame f;
  static constexpr int kRow = 100;
  void SetUp() override {
    ComposeTest::SetUp();
    f.resize(1024, 512);
    f.install();
    g_effects.focus_enabled = 1;
    g_effects.focus_size = 0.01f;
    g_effects.focus_near = 5.0f;   // Zn = 5120
    g_effects.focus_far = 15.0f;   // Zf = 15360
  }
  void set_depth(uint32_t z) {
    for (auto& d : f.depth) d = z;
  }
};

// One lit pixel near pixel 31 of a row; the blur at x = 30 changes pixel 31
// with its four neighbours at the reach (255 / 5 = 51 when the lit pixel is
// one of them). Rows are blurred top-down in place, so a lit pixel above was
// blurred already: the row above it took 51 from it, its own row then made
// it (255 + 51) / 5 = 61, and the checked pixel gets 61 / 5 = 12. The
// frame's composition on several bands reads across a band boundary as one
// band does. The expected values are worked out by hand, not taken from one
// band.
TEST_F(FocusTest, ReachFollowsTheDepth) {
  struct Case {
    const char* name;
    uint32_t depth;
    int white_x, white_y;  // the only lit pixel
    int row;               // the row whose pixel 31 is checked
    int bands;             // 0: one call for the whole image
    int expect;            // red of pixel 31
  };
  const Case cases[] = {
      {"between near and far: right at 31 + 2", 10000, 33, kRow, kRow, 0, 51},
      {"between: 31 + 5 is out of reach", 10000, 36, kRow, kRow, 0, 0},
      {"beyond far: right at 31 + 5", 20000, 36, kRow, kRow, 0, 51},
      {"beyond far: 31 + 2 is not a neighbour", 20000, 33, kRow, kRow, 0, 0},
      {"nothing drawn counts as beyond far", kClearDepth, 36, kRow, kRow, 0, 51},
      {"nearer than the near limit: sharp", 4000, 33, kRow, kRow, 0, 0},
      {"between: below at reach 2", 10000, 31, kRow + 2, kRow, 0, 51},
      {"between: above at reach 2, blurred before", 10000, 31, kRow - 2, kRow, 0, 12},
      {"between: below, but in column 30", 10000, 30, kRow + 2, kRow, 0, 0},
      {"between: below at reach 5 is out of reach", 10000, 31, kRow + 5, kRow, 0, 0},
      {"beyond far: below at reach 5", 20000, 31, kRow + 5, kRow, 0, 51},
      {"beyond far: above at reach 5, blurred before", 20000, 31, kRow - 5, kRow, 0, 12},
      {"beyond far: below, but in column 30", 20000, 30, kRow + 5, kRow, 0, 0},
      {"two bands: above across the boundary, blurred before", 10000, 31, 255, 257, 2, 12},
      {"two bands: below across the boundary", 20000, 31, 258, 253, 2, 51},
      {"two bands: above within the band, blurred before", 10000, 31, 253, 255, 2, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.image.assign(f.image.size(), 0);
    set_depth(c.depth);
    f.set(c.white_x, c.white_y, 255, 255, 255);
    if (c.bands > 0) {
      f.compose_bands(c.bands);
    } else {
      f.compose();
    }
    EXPECT_EQ(f.px(31, c.row)[0], c.expect);
  }
}

// The focus blur on its own takes a path of its own; with edge smoothing
// that never fires (no two neighbours in a row more than 15 apart) it takes
// the general one. Depths wander along each row across both limits, so
// both reaches, pixels nearer than the near limit inside runs, and every
// skip pattern occur; both paths must give the same image.
TEST_F(FocusTest, BlurAloneMatchesTheGeneralPath) {
  uint32_t s = 12345;
  auto next = [&s] {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  };
  for (auto& b : f.image) b = static_cast<uint8_t>(next());
  for (int y = 0; y < f.h; ++y) {
    int64_t z = (y % 3 == 0) ? 5120 : (y % 3 == 1) ? 15360 : 9000;
    for (int x = 0; x < f.w; ++x) {
      z += static_cast<int64_t>(next() % 31) - 15;
      z = std::clamp<int64_t>(z, 3000, 20000);
      f.z(x, y) = static_cast<uint32_t>(z);
    }
  }
  const Frame start = f;
  for (int bands : {0, 3}) {
    SCOPED_TRACE(bands);
    Frame alone = start, general = start;
    alone.install();
    alone.compose_bands(bands);
    g_effects.edge_smoothing = 1;
    general.install();
    general.compose_bands(bands);
    g_effects.edge_smoothing = 0;
    EXPECT_FALSE(alone.image == start.image);
    EXPECT_TRUE(alone.image == general.image);
  }
}

TEST_F(FocusTest, OneNeighbourSumServesThreePixels) {
  set_depth(10000);
  f.set(33, kRow, 255, 255, 255);
  f.compose();
  // x = 30 blurs 31 and, sharing the sums, 32 and 33.
  EXPECT_EQ(f.px(31, kRow)[0], 51);
  EXPECT_EQ(f.px(32, kRow)[0], 51);
  EXPECT_EQ(f.px(33, kRow)[0], 102);
}

TEST_F(FocusTest, RightNeighbourNeverComesFromTheNextRow) {
  set_depth(10000);
  // Break the skip pattern so that x = 1021 blurs pixel 1022, whose right
  // neighbour at distance 2 would be past the row's end.
  f.z(1020, kRow) = 1000;
  f.set(0, kRow + 1, 255, 255, 255);
  f.compose();
  EXPECT_EQ(f.px(1022, kRow)[0], 0);
  EXPECT_EQ(f.px(1023, kRow)[0], 0);
}

TEST_F(FocusTest, SmallBlurUsesTheRowAboveAndStaysInTheRow) {
  g_effects.focus_size = 0;
  g_effects.focus_near = 1.0f;
  // Near variant (depth below far): pixel x + 1 = (x, x + 1, x + 2, above x + 1) / 4.
  g_effects.focus_far = 100.0f;
  set_depth(10000);
  // The row above is nearer than the near limit, so it stays as it is.
  for (int x = 0; x < 1024; ++x) f.z(x, kRow - 1) = 500;
  f.set(12, kRow, 200, 0, 0);
  f.set(11, kRow - 1, 200, 0, 0);
  f.compose();
  EXPECT_EQ(f.px(11, kRow)[0], (0 + 0 + 200 + 200) >> 2);
  // At x = 1022 the pixel x + 2 would be pixel 0 of the next row.
  f.image.assign(f.image.size(), 0);
  f.set(0, kRow + 1, 255, 255, 255);
  f.compose();
  EXPECT_EQ(f.px(1023, kRow)[0], 0);
}

// --- Bands --------------------------------------------------------------------------

// Effects that stay inside a row pair give the same image on 1 and n bands
// when the band boundaries fall on even rows (96 rows: 2, 3, 4, 8, 12 bands).
TEST_F(ComposeTest, RowLocalEffectsMatchOneBand) {
  struct Case {
    const char* name;
    int edge, glow;
    float motion;
  };
  const Case cases[] = {
      {"sprite only", 0, 0, 0},     {"edge smoothing", 1, 0, 0},  {"glow", 0, 1, 0},
      {"glow and smoothing", 1, 1, 0}, {"motion blur", 0, 0, 0.1f},
  };
  for (const Case& c : cases) {
    Frame one;
    one.resize(1024, 96);
    compose_test::fill_pattern(one, 7);
    std::vector<uint8_t> expect_hist;
    auto settings = [&] {
      render_test::reset_settings();
      g_effects.edge_smoothing = c.edge;
      g_effects.glow_enabled = c.glow;
      g_effects.glow_passes = 2;
      g_effects.glow_threshold = 0.7f;
      g_effects.motion_blur = c.motion;
      if (c.motion > 0) {
        make_history(1024, 96);
        for (size_t i = 0; i < 1024 * 96 * 3; ++i) g_effects.motion_history[i] = static_cast<uint8_t>(i * 7);
        g_effects.motion_history_valid = 1;
      }
    };
    Frame reference = one;
    reference.install();
    settings();
    reference.compose();
    if (c.motion > 0)
      expect_hist.assign(g_effects.motion_history, g_effects.motion_history + 1024 * 96 * 3);
    for (int bands : {2, 3, 4, 8, 12}) {
      Frame banded = one;
      banded.install();
      settings();
      banded.compose_bands(bands);
      EXPECT_TRUE(banded.image == reference.image) << c.name << " on " << bands << " bands";
      if (c.motion > 0) {
        EXPECT_EQ(0, std::memcmp(expect_hist.data(), g_effects.motion_history, expect_hist.size()))
            << c.name << " history on " << bands << " bands";
        EXPECT_EQ(g_effects.motion_history_valid, 1);
      }
    }
  }
}

// The focus blur with reaches 2 and 5 and edge smoothing reads rows across
// every band boundary, above as the blur left them and below as they were:
// the frame's composition on several bands gives the image of one band.
TEST_F(ComposeTest, FocusBlurAcrossBandBoundariesMatchesOneBand) {
  Frame one;
  one.resize(1024, 512);
  compose_test::fill_pattern(one, 3);
  auto settings = [] {
    render_test::reset_settings();
    g_effects.focus_enabled = 1;
    g_effects.focus_size = 0.01f;  // row reach 5
    g_effects.focus_near = 5.0f;
    g_effects.focus_far = 15.0f;
    g_effects.edge_smoothing = 1;
  };
  Frame reference = one;
  reference.install();
  settings();
  reference.compose();
  EXPECT_FALSE(reference.image == one.image);
  for (int bands : {2, 4, 7}) {
    Frame threaded = one;
    threaded.install();
    settings();
    threaded.compose_bands(bands);
    EXPECT_TRUE(threaded.image == reference.image) << bands << " bands";
  }
}

// compose_run_shared shares the rows of all bands among its threads; the
// image and the motion history must be those of one band, for every mix of
// effects, with band counts that do not divide the rows into even counts,
// with more bands than rows and with more threads than bands.
TEST_F(ComposeTest, SharedBandsMatchOneBand) {
  struct Case {
    const char* name;
    int focus;
    float focus_size;  // 0: the small blur; 0.04 on 300 x 150: reaches 3 and 6
    int glow, edge, scale;
    float motion;
  };
  const Case cases[] = {
      {"focus blur with smoothing", 1, 0.04f, 0, 1, 0, 0},
      // Reaches 2 and 5 on 300 x 150: rows wait for rows of another chain.
      {"focus blur, reaches 2 and 5", 1, 0.034f, 0, 0, 0, 0},
      {"small focus blur", 1, 0.0f, 0, 0, 0, 0},
      {"focus blur, final glow, motion blur", 1, 0.04f, 1, 0, 0, 0.1f},
      {"effects-pass glow with smoothing", 0, 0, 1, 1, 0, 0},
      {"effect scale with smoothing", 0, 0, 0, 1, 1, 0},
      {"final glow and motion blur", 0, 0, 1, 0, 0, 0.1f},
  };
  const int sizes[][2] = {{300, 150}, {64, 5}};
  for (const Case& c : cases) {
    for (const auto& size : sizes) {
      const int w = size[0], h = size[1];
      auto settings = [&] {
        render_test::reset_settings();
        g_effects.focus_enabled = c.focus;
        g_effects.focus_size = c.focus_size;
        g_effects.focus_near = 5.0f;
        g_effects.focus_far = 15.0f;
        g_effects.glow_enabled = c.glow;
        g_effects.glow_passes = 2;
        g_effects.glow_threshold = 0.6f;
        g_effects.edge_smoothing = c.edge;
        g_effects.effect_scale_on = c.scale;
        g_effects.effect_scale = 0.5f;
        g_effects.motion_blur = c.motion;
        if (c.motion > 0) {
          make_history(w, h);
          for (size_t i = 0; i < static_cast<size_t>(w) * h * 3; ++i)
            g_effects.motion_history[i] = static_cast<uint8_t>(i * 13);
          g_effects.motion_history_valid = 1;
        }
      };
      Frame start;
      start.resize(w, h);
      compose_test::fill_pattern(start, 5);
      // Bands and the threads that share them; one band on several threads too.
      const int runs[][2] = {{2, 2}, {3, 3}, {7, 7}, {12, 12}, {1, 4}, {2, 8}, {3, 5}};
      for (const auto& run : runs) {
        const int bands = run[0], workers = run[1];
        SCOPED_TRACE(testing::Message() << c.name << ", " << w << " x " << h << ", " << bands << " bands on "
                                        << workers << " threads");
        Frame one_band = start, shared = start;
        one_band.install();
        settings();
        one_band.compose();
        std::vector<uint8_t> history;
        if (c.motion > 0) history.assign(g_effects.motion_history, g_effects.motion_history + w * h * 3);
        shared.install();
        settings();
        compose_run_shared(shared.image.data(), w, h, shared.sprite.data(), w, h, bands, workers);
        EXPECT_TRUE(shared.image == one_band.image);
        EXPECT_FALSE(shared.image == start.image);
        if (c.motion > 0) {
          EXPECT_EQ(0, std::memcmp(history.data(), g_effects.motion_history, history.size()));
          EXPECT_EQ(g_effects.motion_history_valid, 1);
        }
      }
    }
  }
}

TEST_F(ComposeTest, SpriteCopyOfTwoBandsMatchesOne) {
  Frame f;
  f.resize(33, 7);
  compose_test::fill_pattern(f, 11);
  std::vector<uint8_t> one(f.image.size(), 1), two(f.image.size(), 1);
  compose_copy_sprite_rows(f.sprite.data(), 33, 7, one.data(), 0, 0);
  compose_copy_sprite_rows(f.sprite.data(), 33, 7, two.data(), 0, 2);
  EXPECT_EQ(two[(3 * 33) * 3], 1);  // row 3 belongs to the lower band
  compose_copy_sprite_rows(f.sprite.data(), 33, 7, two.data(), 1, 2);
  EXPECT_EQ(one, two);
  EXPECT_EQ(one[0], f.sprite[0]);
  EXPECT_EQ(one[(6 * 33 + 32) * 3 + 2], f.sprite[(6 * 33 + 32) * 4 + 2]);
}

// --- Size check -------------------------------------------------------------------

TEST_F(ComposeTest, NarrowerSpriteBufferEndsTheProcessWithTheMessage) {
  EXPECT_EQ(std::strlen(kComposeSizeMessage), 364u);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::fflush(stdout);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    Frame f;
    f.resize(16, 8);
    compose_image(f.image.data(), 16, 8, f.sprite.data(), 15, 8);
    _exit(77);  // not reached
  }
  close(fds[1]);
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_NE(WEXITSTATUS(status), 77);
  EXPECT_EQ(out, std::string(kComposeSizeMessage) + "\n");
}


// --- Scratch memory of the compose threads -------------------------------------

// Compose threads keep scratch memory between frames. A child forked after a
// composition on job threads (as the show's tests fork the show) must end
// cleanly: under a leak checker, memory that only the parent's parked threads
// held would be reported as lost in the child, where those threads do not
// exist, and the child's exit status would say so.
// Waits (up to a few seconds) until every thread of this process but the
// calling one has been seen asleep twice in a row. A child forked while a
// job thread is still winding down (inside the allocator, say) would inherit
// that thread's locks without the thread and could hang at its exit.
void wait_until_other_threads_sleep() {
  const std::string self = std::to_string(gettid());
  int quiet_rounds = 0;
  for (int round = 0; round < 500 && quiet_rounds < 2; ++round) {
    bool all_asleep = true;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      if (task.path().filename() == self) continue;
      std::ifstream stat(task.path() / "stat");
      std::string line;
      std::getline(stat, line);
      // The state follows the name, which is in parentheses and may hold spaces.
      const size_t close = line.rfind(')');
      if (close == std::string::npos || close + 2 >= line.size()) continue;  // the thread just ended
      const char state = line[close + 2];
      if (state != 'S' && state != 'D') all_asleep = false;
    }
    quiet_rounds = all_asleep ? quiet_rounds + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST_F(ComposeTest, ChildForkedAfterAThreadedGlowEndsCleanly) {
  Frame f;
  f.resize(96, 51);
  f.install();
  fill_pattern(f, 5);
  for (auto& z : f.depth) z = 8000;
  render_test::reset_settings();
  g_projection = Projection{1.0f, 1.0f, 2.0f};
  g_effects.glow_enabled = 1;
  g_effects.glow_radius = 0.1f;
  g_effects.glow_threshold = 0.5f;
  g_effects.glow_passes = 2;
  f.compose_bands(4);
  wait_until_other_threads_sleep();
  std::fflush(stdout);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) std::exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
