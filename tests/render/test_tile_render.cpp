#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>

#include "platform/job_threads.h"
#include "tests/platform/test_platform.h"
#include "tests/render/layer_fixture.h"
#include "vartok_engine/render/layer_build.h"
#include "vartok_engine/render/layer_text.h"
#include "vartok_engine/render/text_layout.h"
#include "vartok_engine/render/tile_render.h"
#include "vartok_engine/render/wavy_text.h"

namespace {

using layer_test::make_texture;
using layer_test::make_texture_from;
using layer_test::no_clip;
using layer_test::solid;

// Turns the eight-pixel blends back on when a test that switched them off ends.
struct WideBlendsOn {
  ~WideBlendsOn() { layer_set_wide_blends(true); }
};

class TileRenderTest : public layer_test::Layer2dTest {
 protected:
  void SetUp() override {
    Layer2dTest::SetUp();
    testplat_set_cpu_count(1);
    g_effects.layer_thread_mode = 0;
  }
  // One frame: the list is built by `build`, then the 2D stage runs.
  static void frame(const std::function<void()>& build) {
    layer_reset_draw_list();
    build();
    layer_render_stage();
  }
  static const uint8_t* px(int x, int y) {
    return g_sprite_buffer.pixels + (static_cast<size_t>(y) * g_sprite_buffer.allocated_width + x) * 4;
  }
  static std::vector<uint8_t> pixel(int x, int y) { return {px(x, y), px(x, y) + 4}; }
  static std::vector<uint8_t> buffer() {
    const size_t n = static_cast<size_t>(g_sprite_buffer.allocated_width) *
                     g_sprite_buffer.allocated_height * 4;
    return {g_sprite_buffer.pixels, g_sprite_buffer.pixels + n};
  }
  static uint64_t buffer_hash() {
    const size_t n = static_cast<size_t>(g_sprite_buffer.allocated_width) *
                     g_sprite_buffer.allocated_height * 4;
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ g_sprite_buffer.pixels[i]) * 0x100000001b3ull;
    return h;
  }
};

// Core counts and thread modes of the 2D stage: 1 to 16 bands.
struct CoreRun {
  int cores, mode;
};
const CoreRun kCoreRuns[] = {{2, 0}, {3, 0}, {4, 1}, {8, 0}, {8, 2}};

// A glyph picture as the text layout makes it: white, the ink in alpha.
int glyph_texture(int set, uint16_t code) {
  uint16_t rows[16];
  const int n = glyph_pattern(set, code, rows);
  std::vector<uint8_t> px(static_cast<size_t>(n) * n * 4, 255);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) px[(r * n + c) * 4 + 3] = (rows[r] >> c & 1) ? 255 : 0;
  return make_texture_from(px, n, n, 4);
}

void fill_to_block() {
  while (g_draw_list.count % 128 != 0)
    layer_draw_quad(kDrawFiller, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, -1, -1, -1,
                    -1, no_clip());
}

// A line of wavy outlined glyphs: each glyph enlarged many times over eight
// tinted copies at a quarter and half of its alpha, one text per glyph.
void glyph_line(const std::vector<int>& glyphs, float x, float y, float size, float alpha,
                float phase, const float* clip) {
  for (size_t j = 0; j < glyphs.size(); ++j) {
    const float w = 0.02f * std::sin((30.0f * j + phase) * 0.0174533f);
    const float s = size + w, gx = x + 0.3f * size * j - 0.25f * w, gy = y - 0.5f * w;
    const float d = 0.01f * size;
    const float copies[9][3] = {{-d, 0, 0.5f},  {d, 0, 0.5f},   {0, d, 0.5f},
                                {0, -d, 0.5f},  {-d, d, 0.25f}, {-d, -d, 0.25f},
                                {d, d, 0.25f},  {d, -d, 0.25f}, {0, 0, 1}};
    for (const auto& c : copies) {
      const bool ink = c[2] == 1;
      layer_draw_quad(glyphs[j], 0, 0, 0, gx + c[0], gy + c[1], gx + c[0] + 0.5f * s, gy + c[1] + s,
                      0, 0, 1, 1, ink ? 1 : 0.5f, ink ? 1 : 0.4f, ink ? 1 : 0.5f, alpha * c[2], 0, 0,
                      0, 0, clip);
      fill_to_block();
    }
  }
}

// A text-heavy frame: a half-transparent veil, an opaque backdrop, a large
// and a clipped line of wavy glyphs, turned glyphs, a coloured RGBA picture
// and an enlarged RGB picture drawn with doubled pixels.
void text_frame(const std::vector<int>& glyphs, int rgba, int rgb, float phase) {
  solid(0, 0, 1, 1, 0, 0, 0, 0.3f);
  solid(0, 0.55f, 0.5f, 1, 0.2f, 0.3f, 0.4f, 1);
  layer_draw_quad(rgb, 0, 1, 0, 0.55f, 0.05f, 0.95f, 0.5f, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0,
                  no_clip());
  layer_draw_quad(rgba, 0, 0, 0, 0.6f, 0.6f, 0.9f, 0.95f, 0, 0, 1, 1, 0.9f, 1, 0.7f, 0.8f, 0, 0, 0,
                  0, no_clip());
  glyph_line(glyphs, 0.02f, 0.1f, 0.26f, 1, phase, no_clip());
  const float clip[8] = {0.15f, 0.62f, 0.7f, 0.62f, 0.15f, 0.8f, 0.7f, 0.8f};
  glyph_line(glyphs, 0.1f, 0.6f, 0.15f, 0.8f, phase + 45, clip);
  for (int k = 0; k < 3; ++k) {
    const float x = 0.2f + 0.25f * k, y = 0.75f;
    layer_draw_quad(glyphs[static_cast<size_t>(k)], 1, 1, 0, x, y, x - 0.05f, y + 0.18f, 0, 0, 1, 1,
                    1, 0.8f, 0.6f, 0.9f, x + 0.04f, y + 0.22f, x + 0.09f, y + 0.04f, no_clip());
  }
  fill_to_block();
}


// A list that exercises every drawing path: an opaque backdrop, solid and
// textured quads (RGB and RGBA, large and glyph-sized), rotated quads, clip
// rectangles and clip quads, fillers and half-transparent entries.
void busy_list(int rgb, int rgba, int glyph) {
  solid(0, 0, 1, 1, 0.1f, 0.2f, 0.3f, 1);
  layer_draw_quad(rgb, 0, 1, 0, 0.05f, 0.1f, 0.45f, 0.6f, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0,
                  no_clip());
  layer_draw_quad(rgba, 0, 1, 0, 0.3f, 0.2f, 0.9f, 0.7f, 0, 0, 1, 1, 0.8f, 0.5f, 1, 0.7f, 0, 0, 0,
                  0, no_clip());
  const float clip_rect[8] = {0.2f, 0.3f, 0.7f, 0.3f, 0.2f, 0.8f, 0.7f, 0.8f};
  solid(0.1f, 0.1f, 0.9f, 0.9f, 1, 0, 0, 0.5f, clip_rect);
  const float clip_quad[8] = {0.5f, 0.1f, 0.9f, 0.2f, 0.4f, 0.9f, 0.95f, 0.8f};
  layer_draw_quad(rgb, 1, 1, 0, 0.45f, 0.15f, 0.35f, 0.65f, 0, 0, 1, 1, 1, 1, 1, 0.9f, 0.85f,
                  0.75f, 0.95f, 0.25f, clip_quad);
  for (int i = 0; i < 40; ++i) {
    const float x = 0.02f + 0.024f * i;
    layer_draw_quad(glyph, 0, 0, 0, x, 0.85f, x + 0.03f, 0.92f, 0, 0, 1, 1, 1, 1, 0.5f, 1, 0, 0,
                    0, 0, no_clip());
  }
  while (g_draw_list.count % 128 != 0)
    layer_draw_quad(kDrawFiller, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, -1, -1, -1,
                    -1, no_clip());
  layer_draw_quad(glyph, 1, 1, 0, 0.6f, 0.3f, 0.62f, 0.4f, 0, 0, 1, 1, 0.2f, 1, 0.2f, 0.8f, 0.7f,
                  0.38f, 0.68f, 0.28f, no_clip());
  solid(0.7f, 0.05f, 0.98f, 0.3f, 0, 1, 0, 0.3f);
}

TEST_F(TileRenderTest, UnchangedListRedrawsNothing) {
  frame([] { solid(0.1f, 0.1f, 0.4f, 0.4f, 1, 1, 1, 1); });
  EXPECT_EQ(pixel(200, 100), (std::vector<uint8_t>{255, 255, 255, 255}));
  uint8_t* p = g_sprite_buffer.pixels + (100 * 1024 + 200) * 4;
  p[0] = 9;  // a mark that only a redraw would remove
  layer_reset_draw_list();
  solid(0.1f, 0.1f, 0.4f, 0.4f, 1, 1, 1, 1);
  EXPECT_EQ(layer_any_dirty_tile(), 0);
  layer_render_stage();
  EXPECT_EQ(p[0], 9);
  EXPECT_EQ(g_draw_list.count, 0);
  EXPECT_EQ(g_draw_list.previous_count, 1);
}

TEST_F(TileRenderTest, ResizeRedrawsEveryTile) {
  const int rgb = make_texture(64, 48, 3, 2), rgba = make_texture(40, 40, 4, 3);
  const int glyph = make_texture(10, 10, 4, 4);
  frame([&] { busy_list(rgb, rgba, glyph); });
  layer_test::set_render_size(640, 400);
  frame([&] { busy_list(rgb, rgba, glyph); });
  const std::vector<uint8_t> resized = buffer();
  // The same list drawn from scratch at that size gives the same image.
  layer_test::wipe_2d();
  frame([&] { busy_list(rgb, rgba, glyph); });
  EXPECT_EQ(buffer(), resized);
}

TEST_F(TileRenderTest, AnyBandCountGivesTheSameImage) {
  const int rgb = make_texture(64, 48, 3, 5), rgba = make_texture(40, 40, 4, 6);
  const int glyph = make_texture(10, 10, 4, 7);
  layer_reset_draw_list();
  busy_list(rgb, rgba, glyph);
  layer_alloc_sprite_buffer();
  layer_render_tiles(0, 0);
  const std::vector<uint8_t> one = buffer();
  for (int bands : {2, 3, 7, 16}) {
    std::memset(g_sprite_buffer.pixels, 0xAB, one.size());
    for (int k = 0; k < bands; ++k) layer_render_tiles(k, bands);
    EXPECT_EQ(buffer(), one) << bands << " bands";
  }
  // The stage itself on 16 job threads.
  testplat_set_cpu_count(8);
  g_effects.layer_thread_mode = 2;
  std::memset(g_sprite_buffer.pixels, 0xCD, one.size());
  std::memset(g_tile_grid.flags, 1, sizeof g_tile_grid.flags);
  layer_render_stage();
  EXPECT_EQ(buffer(), one);
  EXPECT_EQ(job_band[kLayerBandEntry + 15].count, 16);
}

// The pixels of a text-heavy frame, and of the frame after it in which only
// the text moved, are pinned, and are the same on every core count (the busy
// tiles are shared between bands).
TEST_F(TileRenderTest, TextFrameIsPinnedAndTheSameOnEveryCoreCount) {
  std::vector<int> glyphs;
  for (uint16_t code : {u'Q', u'u', u'e', u'n', u'v', u'\u00e1', u'r', u'i', u'\u5922', u'!'})
    glyphs.push_back(glyph_texture(GLYPH_SET_UNICODE, code));
  for (uint16_t code : {'g', 'W'}) glyphs.push_back(glyph_texture(GLYPH_SET_BOLD, code));
  std::vector<uint8_t> coloured(20 * 20 * 4);
  for (size_t i = 0; i < coloured.size(); ++i)
    coloured[i] = static_cast<uint8_t>(i % 4 == 3 ? (i / 4 % 7) * 42 : i * 53 % 251);
  const int rgba = make_texture_from(coloured, 20, 20, 4);
  const int rgb = make_texture(30, 30, 3, 9);
  auto two_frames = [&] {
    layer_test::wipe_2d();
    frame([&] { text_frame(glyphs, rgba, rgb, 0); });
    frame([&] { text_frame(glyphs, rgba, rgb, 40); });
  };
  testplat_set_cpu_count(1);
  WideBlendsOn restore;
  layer_set_wide_blends(false);
  two_frames();
  EXPECT_EQ(buffer_hash(), 0xc6f5374271170592ull) << "four-pixel blends: " << std::hex << buffer_hash();
  layer_set_wide_blends(true);
  two_frames();
  const std::vector<uint8_t> one = buffer();
  EXPECT_EQ(buffer_hash(), 0xc6f5374271170592ull) << std::hex << buffer_hash();
  for (const CoreRun& run : kCoreRuns) {
    testplat_set_cpu_count(run.cores);
    g_effects.layer_thread_mode = run.mode;
    two_frames();
    EXPECT_TRUE(buffer() == one) << run.cores << " cores, mode " << run.mode;
  }
}

// Wavy texts built by the layer build over frames in which they move, one
// text shrinks and one layer disappears: on every core count the kept sprite
// buffer equals the same frame drawn from scratch.
TEST_F(TileRenderTest, WavyTextFramesEqualAFullRedrawOnEveryCoreCount) {
  auto frame_at = [](float phase, const char* title, bool second_line) {
    text_wavy_1000("Quenvari!", 0.05f, 0.1f, 0.5f, 1, 1, 0.25f, 0.3f, phase);
    text_wavy_2000("\xE5\xA4\xA2 \xC3\xA1rny\xC3\xA9k", 0.1f, 0.5f, 0.5f, 0.5f, 0.4f, 0.9f, 0.13f,
                   0.3f, 0.014f, phase * 2);
    layer_set_text(3000, title, 3, 0, 0.6f, 0.85f, 1, 1, 0, 1, 0.06f, 1);
    layer_set_visible(3001, second_line ? 1 : 0);
  };
  std::vector<uint8_t> reference;
  for (const CoreRun& run : {CoreRun{1, 0}, kCoreRuns[0], kCoreRuns[1], kCoreRuns[2], kCoreRuns[3],
                             kCoreRuns[4]}) {
    layer_test::wipe_2d();
    testplat_set_cpu_count(run.cores);
    g_effects.layer_thread_mode = run.mode;
    layer_set_text(3001, "Esc", 0, 0, 0.1f, 0.9f, 0.3f, 1, 0.3f, 0.7f, 0.05f, 1);
    const struct {
      float phase;
      const char* title;
      bool second_line;
    } frames[] = {{0, "Credits 2024", true}, {40, "Credits 2024", true}, {80, "Credits", false}};
    for (const auto& f : frames) {
      frame_at(f.phase, f.title, f.second_line);
      layer_reset_draw_list();
      ASSERT_EQ(layer_build_all(0), 1);
      layer_render_stage();
    }
    const std::vector<uint8_t> kept = buffer();
    std::memset(g_sprite_buffer.pixels, 0x5A, kept.size());
    std::memset(g_tile_grid.flags, 1, sizeof g_tile_grid.flags);
    layer_reset_draw_list();
    layer_build_all(0);
    layer_render_stage();
    EXPECT_TRUE(buffer() == kept) << run.cores << " cores, mode " << run.mode;
    if (reference.empty()) reference = kept;
    EXPECT_TRUE(kept == reference) << run.cores << " cores, mode " << run.mode;
  }
}

TEST_F(TileRenderTest, OpaqueBackdropFillsTilesAndOtherwiseTilesAreCleared) {
  std::vector<uint8_t> ink(10 * 10 * 4, 255);
  for (size_t i = 3; i < ink.size(); i += 8) ink[i] = 0;  // every other texel transparent
  const int glyph = make_texture_from(ink, 10, 10, 4);
  auto text = [&] {
    layer_draw_quad(glyph, 0, 0, 0, 0.5f, 0.5f, 0.55f, 0.6f, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0,
                    no_clip());
  };
  frame([&] {
    solid(0, 0, 1, 1, 0.2f, 0.4f, 0.6f, 1);
    text();
  });
  EXPECT_EQ(pixel(10, 10), (std::vector<uint8_t>{51, 102, 153, 255}));
  EXPECT_EQ(pixel(600, 300), (std::vector<uint8_t>{51, 102, 153, 255}));  // same tile as the glyph
  layer_test::wipe_2d();
  frame(text);
  EXPECT_EQ(pixel(600, 300), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(10, 10), (std::vector<uint8_t>{0, 0, 0, 0}));
  int inked = 0;
  for (int x = 512; x < 563; ++x) inked += px(x, 270)[3] != 0;
  EXPECT_GT(inked, 10);
}

TEST_F(TileRenderTest, OnlyOpaqueUntexturedOrRgbQuadsHideWhatLiesBelow) {
  // Alpha byte 254 is no occluder, yet it overwrites the pixels it covers.
  frame([] {
    solid(0, 0, 1, 1, 0, 1, 0, 1);
    solid(0, 0, 1, 1, 1, 0, 0, 254.5f / 255);
  });
  EXPECT_EQ(pixel(100, 100), (std::vector<uint8_t>{255, 0, 0, 254}));
  // An RGBA picture with alpha 255 is no occluder: its transparent texels
  // show the blue below.
  std::vector<uint8_t> half(32 * 32 * 4, 255);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 16; ++x) half[(y * 32 + x) * 4 + 3] = 0;
  const int rgba = make_texture_from(half, 32, 32, 4);
  layer_test::wipe_2d();
  frame([&] {
    solid(0, 0, 1, 1, 0, 0, 1, 1);
    layer_draw_quad(rgba, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, no_clip());
  });
  EXPECT_EQ(pixel(100, 100), (std::vector<uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(900, 100), (std::vector<uint8_t>{255, 255, 255, 255}));
}

// Runs of 1 to 13 pixels of a solid quad, of a tinted opaque picture and of
// a picture with one alpha over pixels of every kind (cleared, faint, half,
// nearly and fully opaque) give what the per-pixel rule gives, and the pixels
// between the runs keep theirs, with the eight-pixel blends and without them.
TEST_F(TileRenderTest, BlendedRunsFollowThePixelRuleToTheirLastPixel) {
  WideBlendsOn restore;
  using Px = std::array<int, 4>;
  auto byte = [](int c) { return (static_cast<float>(c) + 0.5f) / 255; };
  auto column = [](int x) { return static_cast<float>(x) / 1024; };
  const int under_alpha[] = {0, 2, 100, 200, 254, 255};
  auto underlay = [&](int x) {
    const int a = under_alpha[x % 6];
    return a == 0 ? Px{0, 0, 0, 0} : Px{(x * 37) % 256, (x * 91) % 256, (x * 13 + 50) % 256, a};
  };
  // The runs: widths 1..13 from column 100 on, one free column after each.
  struct Run {
    int x, width;
  };
  std::vector<Run> runs;
  for (int w = 1, x = 100; w <= 13; x += w + 1, ++w) runs.push_back({x, w});
  const int end = runs.back().x + runs.back().width + 2;
  // A solid quad or a tinted white picture with the alpha byte, or a white
  // picture of that alpha drawn with alpha 1.
  enum Source { kSolid, kTinted, kPicture };
  const struct {
    int alpha;
    Source source;
  } cases[] = {{2, kSolid},    {3, kSolid},    {128, kSolid},   {253, kSolid},   {254, kSolid},
               {255, kSolid},  {3, kTinted},   {4, kTinted},    {128, kTinted},  {252, kTinted},
               {255, kTinted}, {2, kPicture},  {3, kPicture},   {252, kPicture}, {253, kPicture},
               {254, kPicture}};
  const size_t n = std::size(cases);
  for (size_t k = 0; k < 2 * n; ++k) {
    const bool wide = k >= n;
    const auto& c = cases[k % n];
    layer_set_wide_blends(wide);
    layer_test::wipe_2d();
    std::vector<uint8_t> texels(16 * 16 * 4, 255);
    for (size_t i = 3; i < texels.size(); i += 4) texels[i] = static_cast<uint8_t>(c.source == kPicture ? c.alpha : 255);
    const int picture = c.source == kSolid ? 0 : make_texture_from(texels, 16, 16, 4);
    const int r = 200, g = 30, b = 120, entry_alpha = c.source == kPicture ? 255 : c.alpha;
    frame([&] {
      for (int x = 98; x < end; ++x) {
        const Px u = underlay(x);
        if (u[3] != 0)
          solid(column(x), 0.5f, column(x), 0.5f, byte(u[0]), byte(u[1]), byte(u[2]), byte(u[3]));
      }
      for (const Run& run : runs)
        layer_draw_quad(picture, 0, 0, 0, column(run.x), 0.5f, column(run.x + run.width - 1), 0.5f, 0, 0, 1, 1,
                        byte(r), byte(g), byte(b), byte(entry_alpha), 0, 0, 0, 0, no_clip());
    });
    // The source pixel: a picture's texels are multiplied by the colour
    // bytes below 254, and its alphas below 3 are left out; the threshold of
    // replacing is 253 for pictures and 254 for solid quads.
    auto factor = [](int v) { return v < 254 ? v : 256; };
    const int texel_alpha = texels[3];
    const Px src = c.source == kSolid ? Px{r, g, b, c.alpha}
                                      : Px{(255 * factor(r)) >> 8, (255 * factor(g)) >> 8, (255 * factor(b)) >> 8,
                                           (texel_alpha * factor(entry_alpha)) >> 8};
    const int threshold = c.source == kSolid ? 254 : 253;
    for (int x = 98; x < end; ++x) {
      const bool inside = std::any_of(runs.begin(), runs.end(),
                                      [x](const Run& run) { return x >= run.x && x < run.x + run.width; });
      Px want = underlay(x);
      if (inside && !(c.source != kSolid && src[3] < 3)) {
        if (src[3] >= threshold || want[3] == 0) {
          want = src;
        } else {
          for (int ch = 0; ch < 3; ++ch) want[ch] = (src[ch] * src[3] + want[ch] * (255 - src[3])) >> 8;
          want[3] = std::min(255, want[3] + src[3]);
        }
      }
      const uint8_t* got = px(x, 256);
      EXPECT_EQ((Px{got[0], got[1], got[2], got[3]}), want)
          << "column " << x << ", alpha " << c.alpha << ", source " << c.source << (wide ? ", eight-pixel blends" : "");
    }
  }
}

TEST_F(TileRenderTest, AxisQuadCoversBothEndColumns) {
  frame([] { solid(0.25f, 0.25f, 0.5f, 0.5f, 1, 1, 1, 1); });
  struct Case {
    int x, y;
    bool drawn;
  };
  const Case cases[] = {{255, 200, false}, {256, 200, true}, {512, 200, true}, {513, 200, false},
                        {300, 127, false}, {300, 128, true}, {300, 256, true}, {300, 257, false}};
  for (const Case& c : cases) EXPECT_EQ(px(c.x, c.y)[3] != 0, c.drawn) << c.x << "," << c.y;
}

TEST_F(TileRenderTest, LowAlphaDrawsNothing) {
  const int opaque = make_texture_from(std::vector<uint8_t>(16 * 16 * 4, 255), 16, 16, 4);
  frame([&] {
    solid(0.1f, 0.1f, 0.2f, 0.2f, 1, 1, 1, 1.5f / 255);  // alpha byte 1
    // Modulated source alpha (255 * 3) >> 8 = 2 leaves the pixels alone.
    layer_draw_quad(opaque, 0, 0, 0, 0.3f, 0.3f, 0.4f, 0.4f, 0, 0, 1, 1, 1, 1, 1, 3.5f / 255, 0, 0,
                    0, 0, no_clip());
  });
  EXPECT_EQ(pixel(150, 75), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(360, 180), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(TileRenderTest, HalfTransparentRedBlendsByTheDestinationAlpha) {
  frame([] {
    solid(0.5f, 0, 1, 1, 1, 1, 1, 1);
    solid(0, 0, 1, 1, 1, 0, 0, 0.5f);
  });
  EXPECT_EQ(pixel(100, 100), (std::vector<uint8_t>{255, 0, 0, 127}));
  EXPECT_EQ(pixel(900, 100), (std::vector<uint8_t>{254, 127, 127, 255}));
}

TEST_F(TileRenderTest, BandCountFollowsCoresModeAndDirtyTiles) {
  testplat_set_cpu_count(4);
  auto three = [](float r) {
    return [r] {
      solid(0.01f, 0.01f, 0.02f, 0.02f, r, 0, 1, 1);
      solid(0.51f, 0.01f, 0.52f, 0.02f, 1, 0, 1, 1);
      solid(0.01f, 0.51f, 0.02f, 0.52f, 1, 0, 1, 1);
    };
  };
  frame([] {
    solid(0.01f, 0.01f, 0.02f, 0.02f, 1, 1, 1, 1);
    solid(0.51f, 0.01f, 0.52f, 0.02f, 1, 1, 1, 1);
    solid(0.01f, 0.51f, 0.02f, 0.52f, 1, 1, 1, 1);
  });
  // Three dirty tiles on four cores in mode 0: three bands.
  for (int k = 33; k < 49; ++k) job_band[k] = {-5, -5};
  frame(three(1));
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(job_band[33 + k].band, k);
    EXPECT_EQ(job_band[33 + k].count, 3);
  }
  EXPECT_EQ(job_band[36].band, -5);
  EXPECT_EQ(pixel(530, 8), (std::vector<uint8_t>{255, 0, 255, 255}));
  // One dirty tile draws on the calling thread.
  for (int k = 33; k < 49; ++k) job_band[k] = {-5, -5};
  frame(three(0));
  EXPECT_EQ(job_band[33].band, -5);
  EXPECT_EQ(pixel(12, 8), (std::vector<uint8_t>{0, 0, 255, 255}));
}

TEST_F(TileRenderTest, ShrinkingListErasesTheRemovedQuads) {
  auto quads = [](int n) {
    return [n] {
      for (int i = 0; i < n; ++i) solid(0.1f * i, 0.05f, 0.1f * i + 0.05f, 0.1f, 1, 1, 1, 1);
    };
  };
  frame(quads(10));
  EXPECT_EQ(px(820, 40)[3], 255);
  layer_reset_draw_list();
  quads(7)();
  EXPECT_EQ(layer_any_dirty_tile(), 0);
  layer_render_stage();
  for (int i = 7; i < 10; ++i) {
    EXPECT_EQ(px(static_cast<int>(102.4f * i) + 20, 40)[3], 0) << i;
    EXPECT_EQ(g_draw_list.entries[i].x0, 0.0f);
    EXPECT_EQ(g_draw_list.entries[i].clip[0], -100.0f);
  }
  EXPECT_EQ(px(620, 40)[3], 255);
  EXPECT_EQ(g_draw_list.previous_count, 7);
}

TEST_F(TileRenderTest, RotatedQuadAndClipsLimitThePixels) {
  // A diamond (square turned by 45 degrees) around (512, 256).
  frame([] {
    layer_draw_quad(0, 1, 0, 0, 0.5f, 0.3f, 0.4f, 0.5f, 0, 0, 1, 1, 1, 1, 1, 1, 0.5f, 0.7f, 0.6f,
                    0.5f, no_clip());
  });
  EXPECT_EQ(px(512, 256)[3], 255);
  EXPECT_EQ(px(420, 170)[3], 0);  // inside the bounding box, outside the diamond
  EXPECT_EQ(px(600, 340)[3], 0);
  EXPECT_EQ(px(450, 256)[3], 255);
  // A clip rectangle keeps the part of a quad inside it.
  layer_test::wipe_2d();
  const float clip[8] = {0.3f, 0.3f, 0.4f, 0.3f, 0.3f, 0.4f, 0.4f, 0.4f};
  frame([&] { solid(0.1f, 0.1f, 0.9f, 0.9f, 1, 1, 1, 1, clip); });
  EXPECT_EQ(px(350, 180)[3], 255);
  EXPECT_EQ(px(300, 180)[3], 0);
  EXPECT_EQ(px(350, 220)[3], 0);
}

// A quad whose u runs past 1 reads on into the texels of the next rows (the
// sampler's offsets are not clamped per row): the transparent rest of the
// sampled texel row does not end the pixel row.
TEST_F(TileRenderTest, UPastOneReadsOnIntoTheNextTexelRow) {
  // 8 x 8 red, transparent but in row 2, columns 2 to 7: row 1 shows from
  // column 1 on (through its neighbours below), row 0 nowhere.
  std::vector<uint8_t> texels(8 * 8 * 4, 0);
  for (int k = 0; k < 64; ++k) {
    texels[k * 4] = 255;
    texels[k * 4 + 3] = k / 8 == 2 && k % 8 >= 2 ? 255 : 0;
  }
  const int rgba = make_texture_from(texels, 8, 8, 4);
  // u from 0 to 2 - 0.9 / 8 over pixels 0..512, v inside texel row 0.
  frame([&] {
    layer_draw_quad(rgba, 0, 0, 0, 0, 0.2f, 0.5f, 0.4f, 0, 0.01f, 2, 0.2325f, 1, 1, 1, 1, 0, 0, 0, 0,
                    no_clip());
  });
  const int y = 150;
  EXPECT_EQ(px(135, y)[3], 0);  // u about 0.5: row 0
  EXPECT_EQ(px(250, y)[3], 0);  // u about 0.92: still row 0
  // Within one tile (columns 256 to 383): u about 1.07 reads row 1, column
  // 0, which shows nothing, and u about 1.25 row 1, column 2.
  EXPECT_EQ(px(290, y)[3], 0);
  for (int x : {340, 474}) {
    const uint8_t* p = px(x, y);
    EXPECT_GT(p[3], 50) << x;
    EXPECT_EQ(p[0], 255) << x;
    EXPECT_EQ(p[1], 0) << x;
  }
}

TEST_F(TileRenderTest, FillersSkipToTheNextBlockOf128) {
  frame([] {
    solid(0.1f, 0.1f, 0.2f, 0.2f, 1, 1, 1, 1);
    while (g_draw_list.count < 128)
      layer_draw_quad(kDrawFiller, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, -1, -1, -1,
                      -1, no_clip());
    solid(0.15f, 0.15f, 0.3f, 0.3f, 0, 1, 0, 1);
  });
  EXPECT_EQ(pixel(120, 60), (std::vector<uint8_t>{255, 255, 255, 255}));
  EXPECT_EQ(pixel(250, 120), (std::vector<uint8_t>{0, 255, 0, 255}));
  // Quads after a filler inside its block are jumped over when drawing, yet
  // the topmost one that covers a tile still decides how the tile starts.
  layer_test::wipe_2d();
  frame([] {
    solid(0.1f, 0.1f, 0.2f, 0.2f, 1, 1, 1, 1);
    layer_draw_quad(kDrawFiller, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, -1, -1, -1,
                    -1, no_clip());
    solid(0.3f, 0.6f, 0.35f, 0.65f, 1, 0, 0, 1);
    solid(0.5f, 0.5f, 0.75f, 0.75f, 0, 0, 1, 1);
  });
  EXPECT_EQ(pixel(120, 60), (std::vector<uint8_t>{255, 255, 255, 255}));
  EXPECT_EQ(pixel(320, 310), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(600, 300), (std::vector<uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(700, 384), (std::vector<uint8_t>{0, 0, 0, 0}));  // its last row, in a tile it does not cover
}

}  // namespace
