#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/job_threads.h"
#include "tests/platform/test_platform.h"
#include "tests/render/layer_fixture.h"
#include "tests/render/wide_loops.h"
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
  const bool wide = layer_set_wide_blends(true);
  two_frames();
  const std::vector<uint8_t> one = buffer();
  EXPECT_EQ(buffer_hash(), 0xc6f5374271170592ull) << std::hex << buffer_hash();
  for (const CoreRun& run : kCoreRuns) {
    testplat_set_cpu_count(run.cores);
    g_effects.layer_thread_mode = run.mode;
    two_frames();
    EXPECT_TRUE(buffer() == one) << run.cores << " cores, mode " << run.mode;
  }
  // Without the eight-pixel blends the frames above were drawn four pixels
  // at a time again.
  WIDE_LOOPS_OR_SKIP(wide, "blends");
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
    if (wide)
      WIDE_LOOPS_OR_SKIP(layer_set_wide_blends(true), "blends");
    else
      layer_set_wide_blends(false);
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

// --- Enlarged and one-to-one pictures against a per-pixel reference ------------------

// The sampling paths of an axis-aligned picture: bilinear or nearest, each
// with or without doubled pixels, and the direct copy.
enum class Path { kBilinear, kBilinearDoubled, kNearest, kNearestDoubled, kDirect };

const char* path_name(Path p) {
  switch (p) {
    case Path::kBilinear: return "bilinear";
    case Path::kBilinearDoubled: return "bilinear, doubled";
    case Path::kNearest: return "nearest";
    case Path::kNearestDoubled: return "nearest, doubled";
    case Path::kDirect: return "direct copy";
  }
  return "?";
}

// One unclipped axis-aligned textured entry drawn the plain way, pixel by
// pixel and tile by tile, into a W x H RGBA buffer: the rows and columns of
// each tile, the sampling chosen by the quad's size against the texels it
// covers, nearest or bilinear samples (each written twice when the picture
// is strongly enlarged), the colour bytes and the blend; or the direct copy
// of a picture shown one texel per pixel. Returns the path it took.
Path reference_draw(const DrawEntry& e, const TextureSlot& t, std::vector<uint8_t>& buf, int W, int H) {
  const int w = t.width, h = t.height, bpp = t.bpp == 4 ? 4 : 3;
  const float X0 = e.x0 * static_cast<float>(W), X1 = e.x1 * static_cast<float>(W);
  const float Y0 = e.y0 * static_cast<float>(H), Y1 = e.y1 * static_cast<float>(H);
  const float ub2 = e.ub - 0.9f / static_cast<float>(w), vb2 = e.vb - 0.9f / static_cast<float>(h);

  // The sampling path.
  const int qw = static_cast<int>(X1 - X0), qh = static_cast<int>(Y1 - Y0);
  const int tu = static_cast<int>((ub2 - e.ua + 0.000001f) * static_cast<float>(w));
  const int tv = static_cast<int>((vb2 - e.va + 0.000001f) * static_cast<float>(h));
  bool doubled = false, nearest = false, direct = false;
  if (tu >= 22 && qw >= 22) {
    doubled = qw > ((tu > 100 || tv > 100) ? 2 * tu : 3 * tu);
    if (qh < 34 || tv < 34) {
    } else if (std::abs(tu - qw) <= 1 && std::abs(tv - qh) <= 1) {
      direct = e.red >= 254 && e.green >= 254 && e.blue >= 254 && e.alpha >= 254 && e.ua == 0 && e.ub == 1 &&
               e.va == 0 && e.vb == 1 && bpp == 3;
      nearest = !direct;
    } else if (static_cast<float>(qh) / static_cast<float>(tv) <= 0.33f &&
               static_cast<float>(qw) / static_cast<float>(tu) <= 0.33f) {
      nearest = true;
    }
  }
  if (!nearest && !direct && (w > 24 || h > 24)) nearest = true;
  const Path path = direct    ? Path::kDirect
                    : nearest ? (doubled ? Path::kNearestDoubled : Path::kNearest)
                              : (doubled ? Path::kBilinearDoubled : Path::kBilinear);

  const size_t last = (static_cast<size_t>(w) * h - 1) * bpp;
  auto texel = [&](size_t off, int ch) {
    off = std::min(off, last);
    return ch == 3 && bpp == 3 ? 255 : static_cast<int>(t.pixels[off + static_cast<size_t>(ch)]);
  };
  auto sample = [&](float u, float v, int (&s)[4]) {
    if (nearest) {
      const int64_t col = std::clamp<int64_t>((static_cast<int64_t>(u * 65536.0f) * w) >> 16, 0, w - 1);
      const int64_t row = std::clamp<int64_t>(static_cast<int64_t>(v * static_cast<float>(h)), 0, h - 1);
      for (int ch = 0; ch < 4; ++ch) s[ch] = texel(static_cast<size_t>((row * w + col) * bpp), ch);
      return;
    }
    const float fx = u * static_cast<float>(w), fy = v * static_cast<float>(h);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const float wx = fx - static_cast<float>(ix), wy = fy - static_cast<float>(iy);
    const size_t base = (static_cast<size_t>(iy) * w + ix) * bpp, below = static_cast<size_t>(w) * bpp;
    for (int ch = 0; ch < 4; ++ch) {
      const int c00 = texel(base, ch), c10 = texel(base + bpp, ch);
      const int c01 = texel(base + below, ch), c11 = texel(base + below + bpp, ch);
      const float top = static_cast<float>(c00) + static_cast<float>(c10 - c00) * wx;
      const float bottom = static_cast<float>(c01) + static_cast<float>(c11 - c01) * wx;
      s[ch] = static_cast<int>(top + (bottom - top) * wy);
    }
  };
  const int colour[4] = {e.red, e.green, e.blue, e.alpha};
  const bool tinted = std::any_of(std::begin(colour), std::end(colour), [](int c) { return c < 254; });
  auto put = [&](int x, int y, const int (&sample_px)[4]) {
    int s[4] = {sample_px[0], sample_px[1], sample_px[2], sample_px[3]};
    if (tinted)
      for (int ch = 0; ch < 4; ++ch)
        if (colour[ch] < 254) s[ch] = (s[ch] * colour[ch]) >> 8;
    if (s[3] < 3) return;
    uint8_t* d = &buf[(static_cast<size_t>(y) * W + x) * 4];
    if (s[3] >= 253 || d[3] == 0) {
      for (int ch = 0; ch < 4; ++ch) d[ch] = static_cast<uint8_t>(s[ch]);
      return;
    }
    for (int ch = 0; ch < 3; ++ch) d[ch] = static_cast<uint8_t>((s[ch] * s[3] + d[ch] * (255 - s[3])) >> 8);
    d[3] = static_cast<uint8_t>(std::min(255, d[3] + s[3]));
  };

  const bool unit_u = e.ua == 0 && e.ub == 1;
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      const int tx0 = c * W / 8, tx1 = (c + 1) * W / 8, ty0 = r * H / 8, ty1 = (r + 1) * H / 8;
      const int y_first = Y0 > static_cast<float>(ty0) ? static_cast<int>(Y0) : ty0;
      const int y_end = std::min({ty1, static_cast<int>(Y1 + 1), H});
      const int x_first = X0 > static_cast<float>(tx0) ? static_cast<int>(X0) : tx0;
      const int x_end = std::min({tx1, static_cast<int>(X1 + 1), W});
      // The drawn columns a..b of this tile.
      int a = x_first, b = x_end - 1;
      while (a <= b && static_cast<float>(a) < X0) ++a;
      while (b >= a && static_cast<float>(b) > X1) --b;
      if (a > b) continue;
      for (int y = y_first; y < y_end; ++y) {
        const float fy = static_cast<float>(y);
        if (fy < Y0 || fy > Y1) continue;
        if (direct) {
          const int row = y - static_cast<int>(Y0);
          if (row > h) break;
          const uint8_t* src = t.pixels + static_cast<size_t>(std::min(row, h - 1)) * w * 3;
          for (int x = a; x <= b; ++x) {
            const int col = x - static_cast<int>(X0);
            if (col < 0 || col >= w) continue;
            uint8_t* d = &buf[(static_cast<size_t>(y) * W + x) * 4];
            d[0] = src[col * 3], d[1] = src[col * 3 + 1], d[2] = src[col * 3 + 2], d[3] = 255;
          }
          continue;
        }
        const float v = Y1 == Y0 ? e.va : e.va + (vb2 - e.va) * (fy - Y0) / (Y1 - Y0);
        // u at the first drawn column, then stepped along the row.
        float u, du;
        if (unit_u) {
          u = X1 == X0 ? 0 : (static_cast<float>(a) - X0) / (X1 - X0 + 1);
          du = X1 == X0 ? 0 : 1.0f / (X1 - X0 + 1);
        } else {
          u = X1 == X0 ? e.ua : e.ua + (ub2 - e.ua) * (static_cast<float>(a) - X0) / (X1 - X0);
          du = X1 == X0 ? 0 : (ub2 - e.ua) / (X1 - X0);
        }
        for (int x = a; x <= b; x += doubled ? 2 : 1, u += doubled ? 2 * du : du) {
          int s[4];
          sample(u, v, s);
          put(x, y, s);
          if (doubled && x + 1 <= b) put(x + 1, y, s);
        }
      }
    }
  }
  return path;
}

// Small pictures enlarged past three times their texels (bilinear, each
// sample on two pixels), and pictures shown one texel per pixel (the direct
// copy), with their neighbours across each threshold, drawn over a cleared
// buffer or an opaque backdrop: every pixel of the buffer is what the
// per-pixel reference draws, with the eight-pixel blends and without them.
TEST_F(TileRenderTest, EnlargedAndOneToOnePicturesMatchAPerPixelReference) {
  WideBlendsOn restore;
  auto texture = [](int w, int h, int bpp, uint32_t seed) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * bpp);
    uint32_t s = seed;
    for (uint8_t& b : px) b = static_cast<uint8_t>((s = s * 1664525u + 1013904223u) >> 24);
    if (bpp == 4)  // some texels fully or nearly transparent
      for (size_t i = 3; i < px.size(); i += 4 * 5) px[i] = static_cast<uint8_t>(i % 3);
    return make_texture_from(px, w, h, bpp);
  };
  struct Case {
    const char* what;
    int tw, th, bpp;
    float x0, y0, x1, y1;  // in pixels of the 1024 x 512 buffer
    float ua, va, ub, vb;
    int r, g, b, a;  // colour bytes
    bool backdrop;
    Path path;
  };
  const Case cases[] = {
      {"24 x 24 over 200 columns", 24, 24, 3, 100, 70, 300, 150, 0, 0, 1, 1, 255, 255, 255, 255, false,
       Path::kBilinearDoubled},
      {"RGBA, tinted, over a backdrop", 23, 20, 4, 90.5f, 60.25f, 377.75f, 131.5f, 0, 0, 1, 1, 200, 255, 90, 180, true,
       Path::kBilinearDoubled},
      {"u from 0.02, odd column count", 24, 16, 3, 130.3f, 10, 251.6f, 100.7f, 0.02f, 0.1f, 1, 0.9f, 255, 255, 255,
       255, false, Path::kBilinearDoubled},
      {"70 columns for 23 texels", 24, 24, 4, 200, 200, 270, 260, 0, 0, 1, 1, 255, 255, 255, 255, true,
       Path::kBilinearDoubled},
      {"69 columns for 23 texels", 24, 24, 4, 200, 200, 269, 260, 0, 0, 1, 1, 255, 255, 255, 255, true,
       Path::kBilinear},
      {"22 texels over 67 columns", 23, 12, 3, 500, 300, 567, 320, 0, 0, 1, 1, 255, 255, 255, 255, false,
       Path::kBilinearDoubled},
      {"40 x 36, one texel per pixel", 40, 36, 3, 360, 100, 399, 135, 0, 0, 1, 1, 255, 255, 255, 255, false,
       Path::kDirect},
      {"one pixel more each way, over a backdrop", 40, 36, 3, 360.6f, 100.4f, 400.6f, 136.4f, 0, 0, 1, 1, 255, 255,
       255, 255, true, Path::kDirect},
      {"64 x 64 across four tiles", 64, 64, 3, 480, 100, 543, 163, 0, 0, 1, 1, 254, 255, 254, 255, true,
       Path::kDirect},
      {"tinted one to one", 40, 36, 3, 360, 100, 399, 135, 0, 0, 1, 1, 253, 255, 255, 255, false, Path::kNearest},
      {"RGBA one to one", 40, 36, 4, 360, 100, 399, 135, 0, 0, 1, 1, 255, 255, 255, 255, true, Path::kNearest},
      {"40 x 40 over 300 columns", 40, 40, 3, 600, 250, 900, 450, 0, 0, 1, 1, 255, 255, 255, 255, false,
       Path::kNearestDoubled},
  };
  const uint8_t backdrop[4] = {40, 90, 160, 255};
  for (bool wide : {false, true}) {
    if (wide)
      WIDE_LOOPS_OR_SKIP(layer_set_wide_blends(true), "blends");
    else
      layer_set_wide_blends(false);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (wide ? ", eight-pixel blends" : ""));
      layer_test::wipe_2d();
      const int tex = texture(c.tw, c.th, c.bpp, static_cast<uint32_t>(c.tw * 31 + c.x0));
      auto byte = [](int v) { return (static_cast<float>(v) + 0.5f) / 255; };
      frame([&] {
        if (c.backdrop) solid(0, 0, 1, 1, byte(backdrop[0]), byte(backdrop[1]), byte(backdrop[2]), 1);
        layer_draw_quad(tex, 0, 0, 0, c.x0 / 1024, c.y0 / 512, c.x1 / 1024, c.y1 / 512, c.ua, c.va, c.ub, c.vb,
                        byte(c.r), byte(c.g), byte(c.b), byte(c.a), 0, 0, 0, 0, no_clip());
      });
      const DrawEntry& e = g_draw_list.entries[c.backdrop ? 1 : 0];
      ASSERT_EQ(e.texture, tex);
      ASSERT_EQ((std::array<int, 4>{e.red, e.green, e.blue, e.alpha}), (std::array<int, 4>{c.r, c.g, c.b, c.a}));
      std::vector<uint8_t> want(static_cast<size_t>(1024) * 512 * 4, 0);
      if (c.backdrop)
        for (size_t i = 0; i < want.size(); i += 4) std::memcpy(&want[i], backdrop, 4);
      const Path path = reference_draw(e, *tex_slot(tex), want, 1024, 512);
      EXPECT_EQ(path_name(path), std::string(path_name(c.path)));
      const std::vector<uint8_t> got = buffer();
      int wrong = 0;
      for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) {
          const size_t i = (static_cast<size_t>(y) * 1024 + x) * 4;
          if (std::memcmp(&got[i], &want[i], 4) == 0) continue;
          if (++wrong <= 5)
            ADD_FAILURE() << "pixel " << x << "," << y << ": got " << int(got[i]) << " " << int(got[i + 1]) << " "
                          << int(got[i + 2]) << " " << int(got[i + 3]) << ", want " << int(want[i]) << " "
                          << int(want[i + 1]) << " " << int(want[i + 2]) << " " << int(want[i + 3]);
        }
      EXPECT_EQ(wrong, 0);
    }
  }
}

}  // namespace
