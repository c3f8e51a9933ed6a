/*
 * Tests the built-in glyph data and the layout that turns a layer's text into draw-list quads.
 * Glyph tests read patterns through glyph_pattern, where bit c of each row word is column c of the
 * cell, and raw 32-byte entries through glyph_table_entry. Layout tests set text on a layer or
 * layer item, call text_layout_glyphs, and inspect the non-filler entries it appended. Position
 * and size there follow the zoom value, the width class, the rotation and the layer box, and
 * fillers pad the list up to a multiple of 128. The last test renders the quads with the tile
 * renderer and samples the sprite buffer pixel by pixel.
 */
#include "vartok_engine/render/text_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/render/layer_fixture.h"
#include "vartok_engine/render/layer_table.h"
#include "vartok_engine/render/layer_text.h"
#include "vartok_engine/render/sprite_tiles.h"
#include "vartok_engine/render/tile_render.h"
#include "vartok_engine/scene/texture_table.h"

namespace {

using TextLayout = layer_test::Layer2dTest;

constexpr float kTol = 1e-6f;

const DrawEntry& entry(int i) { return g_draw_list.entries[i]; }

// Non-filler entries of the list, in order.
std::vector<DrawEntry> glyph_quads() {
  std::vector<DrawEntry> out;
  for (int i = 0; i < g_draw_list.count; ++i)
    if (entry(i).texture != kDrawFiller) out.push_back(entry(i));
  return out;
}

// Builds a row word from column numbers: columns({1, 8}) sets bits 1 and 8, giving 0x102.
uint16_t columns(std::initializer_list<int> cols) {
  uint16_t bits = 0;
  for (int c : cols) bits |= uint16_t(1u << c);
  return bits;
}

TEST(GlyphData, LetterAOfBothBuiltinStyles) {
  // The crossbar of the normal 'A' is inked in columns 1..8; the bold one spans 1..9 and is two
  // rows thick.
  const uint16_t full8 = columns({1, 2, 3, 4, 5, 6, 7, 8});
  const uint16_t full9 = columns({1, 2, 3, 4, 5, 6, 7, 8, 9});
  const uint16_t normal[10] = {columns({5}),    columns({4, 6}), columns({3, 7}), columns({2, 8}),
                               columns({1, 8}), full8,           columns({1, 8}), columns({1, 8}),
                               columns({1, 8}), columns({1, 8})};
  const uint16_t bold[10] = {columns({5}),          columns({4, 5, 6}),    columns({3, 4, 6, 7}),
                             columns({2, 3, 7, 8}), columns({1, 2, 8, 9}), full9,
                             full9,                 columns({1, 2, 8, 9}), columns({1, 2, 8, 9}),
                             columns({1, 2, 8, 9})};
  uint16_t rows[16];
  // glyph_pattern returns the number of rows it filled, which is 10 for 'A' in both built-in
  // styles.
  ASSERT_EQ(glyph_pattern(GLYPH_SET_NORMAL, 'A', rows), 10);
  for (int r = 0; r < 10; ++r) EXPECT_EQ(rows[r], normal[r]) << "normal row " << r;
  ASSERT_EQ(glyph_pattern(GLYPH_SET_BOLD, 'A', rows), 10);
  for (int r = 0; r < 10; ++r) EXPECT_EQ(rows[r], bold[r]) << "bold row " << r;
}

TEST(GlyphData, BuiltinSetCoversItsCodesOnly) {
  std::vector<int> inked;
  for (int c = 0; c < 256; ++c) {
    uint16_t rows[16];
    glyph_pattern(GLYPH_SET_NORMAL, uint16_t(c), rows);
    bool ink = false;
    for (int r = 0; r < 10; ++r) ink |= rows[r] != 0;
    uint16_t bold[16];
    glyph_pattern(GLYPH_SET_BOLD, uint16_t(c), bold);
    bool bold_ink = false;
    for (int r = 0; r < 10; ++r) bold_ink |= bold[r] != 0;
    // Normal and bold must ink exactly the same codes.
    EXPECT_EQ(ink, bold_ink) << c;
    if (ink) inked.push_back(c);
    for (int r = 0; r < 10; ++r) EXPECT_EQ(rows[r] >> 10, 0) << c;  // inside the 10 x 10 cell
  }
  std::vector<int> expected;
  // Printable ASCII except code 96, then a fixed set of higher byte codes, in ascending order to
  // match inked, which is filled by ascending c.
  for (int c = 33; c <= 126; ++c)
    if (c != 96) expected.push_back(c);
  for (int c : {128, 163, 164, 179, 193, 201, 205, 211, 213, 214, 215, 218, 219, 220, 223, 225,
                233, 237, 243, 245, 246, 247, 250, 251, 252})
    expected.push_back(c);
  EXPECT_EQ(inked, expected);
}

TEST(GlyphData, GlyphTableLayoutAndEmptyCodes) {
  // Latin letters fit in the left 9 columns; codes 1-32 are empty; the kana
  // and kanji of the show have glyphs.
  for (uint16_t c : {uint16_t('A'), uint16_t('g'), uint16_t(0xE9), uint16_t(0x0150)}) {
    // Row r is bytes 2r and 2r+1. Ink must appear somewhere, and the second byte of each row may
    // have only its lowest bit set.
    const uint8_t* e = glyph_table_entry(c);
    bool ink = false;
    for (int r = 0; r < 16; ++r) {
      ink |= e[2 * r] != 0;
      EXPECT_EQ(e[2 * r + 1] & 0xFE, 0) << c;
    }
    EXPECT_TRUE(ink) << c;
  }
  for (int c = 1; c <= 32; ++c)
    for (int k = 0; k < 32; ++k) ASSERT_EQ(glyph_table_entry(uint16_t(c))[k], 0) << c;
  for (uint16_t c : {uint16_t(0x5922), uint16_t(0x3042), uint16_t(0x30AB)}) {
    int bits = 0;
    // Counts the set bits over all 32 bytes, and each of these codes must have more than 10.
    for (int k = 0; k < 32; ++k) bits += __builtin_popcount(glyph_table_entry(c)[k]);
    EXPECT_GT(bits, 10) << c;
  }
}

TEST_F(TextLayout, HiLayoutNumbers) {
  // With zoom 0.05 at (0.1, 0.2), the first 'H' spans 0.1..0.15 in both directions, one zoom unit.
  // The next glyph starts 0.000045 before 0.15.
  layer_set_text(1, "Hii", 0, 0, 0.1f, 0.2f, 1, 1, 1, 1, 0.05f, 1);
  text_layout_glyphs(1, -1);
  const auto q = glyph_quads();
  ASSERT_EQ(q.size(), 3u);
  EXPECT_NEAR(q[0].x0, 0.1f, kTol);
  EXPECT_NEAR(q[0].x1, 0.15f, kTol);
  EXPECT_NEAR(q[0].y0, 0.2f, kTol);
  EXPECT_NEAR(q[0].y1, 0.25f, kTol);
  EXPECT_NEAR(q[1].x0, 0.149955f, kTol);
  EXPECT_NEAR(q[1].x1, 0.199955f, kTol);
  // The cursor stood at 0.189955; the next 'i' is pulled back again.
  EXPECT_NEAR(q[2].x0, 0.189955f - 0.000045f, kTol);
  EXPECT_EQ(q[0].rotated, 0);
  EXPECT_GT(q[0].texture, 0);
  EXPECT_EQ(q[0].ua, 0);
  EXPECT_EQ(q[0].ub, 1);
  EXPECT_EQ(q[0].red, 255);
  // The three glyph quads are followed by fillers up to 128 entries.
  EXPECT_EQ(g_draw_list.count, 128);
}

// A code of the glyph table whose ink reaches exactly the given class.
uint16_t code_of_class(int width_class) {
  // Scans codes from 0x21 upward and classifies each inked glyph by its highest set column: up to
  // 8 is narrow, up to 12 medium, otherwise wide, so a highest column of 10 is medium. Returns the
  // first code of the requested class, or 0 if there is none, which the caller rejects through
  // ASSERT_NE.
  for (uint32_t c = 0x21; c < 0x10000; ++c) {
    uint16_t rows[16];
    glyph_pattern(GLYPH_SET_UNICODE, uint16_t(c), rows);
    uint16_t all = 0;
    for (uint16_t r : rows) all |= r;
    if (!all) continue;
    const int highest = 31 - __builtin_clz(all);
    const int cls = highest <= 8 ? GLYPH_NARROW : highest <= 12 ? GLYPH_MEDIUM : GLYPH_WIDE;
    if (cls == width_class) return uint16_t(c);
  }
  return 0;
}

TEST_F(TextLayout, SixteenBitAdvanceByWidthClass) {
  const float z = 0.1f;  // scale 1, zoom 1, angle 0: A = (z, 0)
  struct Case {
    const char* name;
    uint16_t code;
    float advance;
  } cases[] = {
      {"space", 0x20, 0.545f},
      {"latin letter", 'W', 0.545f},
      {"medium", code_of_class(GLYPH_MEDIUM), 0.785f},
      {"wide", 0x5922, 1.0f},
  };
  for (const auto& c : cases) {
    ASSERT_NE(c.code, 0) << c.name;
    layer_reset_draw_list();
    // UTF-16 text, low byte first: the code under test, then 'A', then a zero unit. The 'A' quad's
    // offset from 0.2 is the first code's advance, e.g. 0.0545 for a space and 0.1 for a wide
    // glyph at z = 0.1.
    const uint8_t text[] = {uint8_t(c.code & 0xFF), uint8_t(c.code >> 8), 'A', 0, 0, 0};
    layer_set_text(3, text, TEXT_KIND_UTF16, 0, 0.2f, 0.3f, 1, 1, 1, 1, z, 1);
    text_layout_glyphs(3, -1);
    const auto q = glyph_quads();
    ASSERT_FALSE(q.empty()) << c.name;
    EXPECT_NEAR(q.back().x0 - 0.2f, c.advance * z, kTol) << c.name;
    EXPECT_NEAR(q.back().x1 - q.back().x0, z, kTol) << c.name;  // 16 pixels of z / 16
  }
}

TEST_F(TextLayout, FixedWidthTextShowsNarrowGlyphsInPart) {
  const uint8_t text[] = {'A', 0, 0x22, 0x59, 0, 0};
  // The argument after the kind turns on fixed width: each glyph advances by z. The narrow 'A'
  // shows only the left 0.7 of its picture, while the wide 0x5922 shows all of it.
  layer_set_text(3, text, TEXT_KIND_UTF16, 1, 0.2f, 0.3f, 1, 1, 1, 1, 0.1f, 1);
  text_layout_glyphs(3, -1);
  const auto q = glyph_quads();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_FLOAT_EQ(q[0].ub, 0.7f);
  EXPECT_FLOAT_EQ(q[1].ub, 1.0f);
  EXPECT_NEAR(q[1].x0, 0.3f, kTol);  // plain advance
}

TEST_F(TextLayout, FillerCounts) {
  struct Case {
    int before;  // entries already in the list
    int end;     // count after the text and its fillers
  } cases[] = {{129, 256}, {127, 128}, {256, 384}, {0, 128}};
  for (const auto& c : cases) {
    layer_reset_draw_list();
    for (int i = 0; i < c.before; ++i) layer_test::solid(0, 0, 0.01f, 0.01f, 1, 1, 1, 1);
    layer_set_text(2, "H", 0, 0, 0.5f, 0.5f, 1, 1, 1, 1, 0.05f, 1);
    text_layout_glyphs(2, -1);
    EXPECT_EQ(g_draw_list.count, c.end) << c.before;
    // Entry 'before' holds the 'H' quad, and every later entry up to the end is a filler.
    for (int i = c.before + 1; i < c.end; ++i) ASSERT_EQ(entry(i).texture, kDrawFiller);
  }
  // An empty text adds nothing at all.
  layer_reset_draw_list();
  layer_test::solid(0, 0, 0.01f, 0.01f, 1, 1, 1, 1);
  const uint8_t empty[] = {0, 0};
  layer_set_text(4, "x", 0, 0, 0, 0, 1, 1, 1, 1, 0.05f, 1);
  // Clearing the first byte empties a single-byte text; the UTF-16 text below needs both bytes of
  // its first unit cleared.
  layer_record(4)->text[0] = 0;
  text_layout_glyphs(4, -1);
  const uint8_t xy[] = {'x', 0, 'y', 0, 0, 0};
  layer_set_text(5, xy, TEXT_KIND_UTF16, 0, 0, 0, 1, 1, 1, 1, 0.05f, 1);
  layer_record(5)->text[0] = empty[0];
  layer_record(5)->text[1] = empty[1];
  text_layout_glyphs(5, -1);
  // Only the solid drawn first remains, because empty texts append neither glyphs nor fillers.
  EXPECT_EQ(g_draw_list.count, 1);
}

TEST_F(TextLayout, DescendersAlphaAndStyles) {
  layer_set_text(1, "Hjg", 0, 0, 0.1f, 0.2f, 1, 1, 1, 2.5f, 0.05f, 1);
  text_layout_glyphs(1, -1);
  auto q = glyph_quads();
  ASSERT_EQ(q.size(), 3u);
  // 'j' sits 0.1 zoom units lower than 'H' and 'g' sits 0.2 units lower, which is 0.005 and 0.01
  // at zoom 0.05.
  EXPECT_NEAR(q[1].y0, 0.2f + 0.1f * 0.05f, kTol);
  EXPECT_NEAR(q[2].y0, 0.2f + 0.2f * 0.05f, kTol);
  EXPECT_EQ(q[0].alpha, 127);  // alpha 2.5 draws as 0.5

  layer_reset_draw_list();
  layer_set_text(1, "A", 0, 0, 0.1f, 0.2f, 1, 1, 1, 1.5f, 0.05f, 1);
  layer_set_text(2, "A", 7, 0, 0.3f, 0.2f, 1, 1, 1, 1, 0.05f, 1);
  layer_set_text(3, "A", TEXT_KIND_BOLD, 0, 0.5f, 0.2f, 1, 1, 1, 1, 0.05f, 1);
  for (int l = 1; l <= 3; ++l) text_layout_glyphs(l, -1);
  q = glyph_quads();
  ASSERT_EQ(q.size(), 3u);
  // Alpha 1.5 stores 255, unlike the 2.5 case above.
  EXPECT_EQ(q[0].alpha, 255);
  EXPECT_EQ(q[0].texture, q[1].texture);  // kind 7 is the normal style
  EXPECT_NE(q[0].texture, q[2].texture);  // bold has its own pictures

  // The glyph picture: white, alpha = ink, adopted by the texture table.
  const TextureSlot* slot = tex_slot(q[2].texture);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->width, 10);
  EXPECT_EQ(slot->height, 10);
  EXPECT_EQ(slot->bpp, 4);
  EXPECT_EQ(slot->ownership, TEX_OWN_ADOPTED);
  ASSERT_NE(slot->name, nullptr);
  EXPECT_STREQ(slot->name, "*\x02" "A");
  uint16_t rows[16];
  glyph_pattern(GLYPH_SET_BOLD, 'A', rows);
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 10; ++c) {
      // These are the RGBA pixels of the 10 x 10 picture. Red must be 255 at every pixel, and
      // alpha must be 255 exactly where the bold pattern has ink.
      const uint8_t* px = slot->pixels + 4 * (r * 10 + c);
      EXPECT_EQ(px[0], 255);
      EXPECT_EQ(px[3], (rows[r] >> c & 1) ? 255 : 0) << r << "," << c;
    }
}

TEST_F(TextLayout, RotatedAndZoomedLayers) {
  const float z = 0.05f;
  layer_set_text(6, "HH", 0, 0, 0.3f, 0.2f, 1, 1, 1, 1, z, 1);
  // A turn of 90 keeps the first glyph's corner at the layer position and lays the line downward
  // instead of rightward.
  layer_set_rotation(6, 90, 0);
  text_layout_glyphs(6, -1);
  auto q = glyph_quads();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_NE(q[0].rotated, 0);
  EXPECT_NEAR(q[0].x0, 0.3f, kTol);  // turned about its top-left corner
  EXPECT_NEAR(q[0].y0, 0.2f, kTol);
  EXPECT_NEAR(q[1].x0 - q[0].x0, 0.0f, kTol);
  EXPECT_NEAR(q[1].y0 - q[0].y0, 2 * z, kTol);  // straight down on a 2:1 render
  // The glyph's right edge now points down the screen.
  EXPECT_NEAR(q[0].x3, 0.3f, kTol);
  EXPECT_NEAR(q[0].y3, 0.2f + 2 * z, kTol);

  layer_reset_draw_list();
  layer_set_rotation(6, 0, 0);
  layer_set_zoom(6, 2, -1);  // zoom 2: stored value 1
  text_layout_glyphs(6, -1);
  q = glyph_quads();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].rotated, 0);
  EXPECT_NEAR(q[0].x0, 0.3f, kTol);
  // Zoom 2 doubles both the glyph size and the advance, so the second 'H' starts at 0.3 + 2z.
  EXPECT_NEAR(q[0].x1, 0.3f + 2 * z, kTol);
  EXPECT_NEAR(q[0].y1, 0.2f + 2 * z, kTol);
  EXPECT_NEAR(q[1].x0, 0.3f + 2 * z, kTol);
}

TEST_F(TextLayout, ItemTextInsideItsLayer) {
  layer_set_position(8, 0.2f, 0.2f);
  layer_set_size(8, 0.4f, 0.4f);
  layer_set_visible(8, 1);
  layer_item_set_text(8, 0, "H", 0, 0, 0, 0.5f, 0.5f, 1, 1, 1, 1, 0.1f, 1);
  // The item's position is relative to the layer box: 0.2 + 0.5 * 0.4 = 0.4 on each axis.
  text_layout_glyphs(8, 0);
  const auto q = glyph_quads();
  ASSERT_EQ(q.size(), 1u);
  // Position (0.4, 0.4); width = ratio 1 x 0.1, scaled by the layer height.
  EXPECT_NEAR(q[0].x0, 0.4f, kTol);
  EXPECT_NEAR(q[0].y0, 0.4f, kTol);
  EXPECT_NEAR(q[0].x1, 0.4f + 0.1f * 0.4f, kTol);
  EXPECT_NEAR(q[0].y1, 0.4f + 0.1f * 0.4f, kTol);

  // A layer without height gives its items no room.
  layer_reset_draw_list();
  layer_set_size(8, 0.4f, 0.0f);
  text_layout_glyphs(8, 0);
  // Nothing at all is appended, not even fillers.
  EXPECT_EQ(g_draw_list.count, 0);
}

// The text drawn by the tile renderer: ink pixels of 'A' are covered, the
// holes of the letter stay transparent.
TEST_F(TextLayout, RenderedLineShowsInkedGlyphs) {
  layer_test::set_render_size(200, 100);
  layer_set_text(1, "AA", 0, 0, 0.1f, 0.2f, 1, 1, 1, 1, 0.5f, 1);  // 10 pixels per texel
  text_layout_glyphs(1, -1);
  // The buffer is allocated at the 200 x 100 size after layout, and rendering draws the list built
  // above into it.
  layer_alloc_sprite_buffer();
  layer_render_tiles(0, 1);
  uint16_t rows[16];
  glyph_pattern(GLYPH_SET_NORMAL, 'A', rows);
  const auto q = glyph_quads();
  ASSERT_EQ(q.size(), 2u);
  for (const auto& quad : q) {
    // One texel's size in pixels: the quad's width in screen units times 200, split over 10
    // columns, and likewise the height times 100.
    const float texel_w = (quad.x1 - quad.x0) * 200 / 10;
    const float texel_h = (quad.y1 - quad.y0) * 100 / 10;
    int inked = 0, empty = 0;
    for (int r = 0; r < 10; ++r) {
      for (int c = 0; c < 10; ++c) {
        const bool ink = rows[r] >> c & 1;
        // Sample only texels whose neighbours agree, away from filtered edges.
        bool uniform = true;
        for (int dr = -1; dr <= 1; ++dr)
          for (int dc = -1; dc <= 1; ++dc) {
            const int rr = r + dr, cc = c + dc;
            const bool n = rr >= 0 && rr < 10 && cc >= 0 && cc < 10 && (rows[rr] >> cc & 1);
            uniform &= n == ink;
          }
        // Ink texels are always checked. A hole is checked only when all eight of its neighbours
        // are holes too, since a hole next to ink can pick up filtered colour.
        if (!uniform && !ink) continue;
        // Samplers place texel centres slightly differently; look at the
        // brightest pixel within about half a texel of the centre.
        const float cx = quad.x0 * 200 + (c + 0.5f) * texel_w;
        const float cy = quad.y0 * 100 + (r + 0.5f) * texel_h;
        int most = 0;
        // The window is plus or minus 0.6 texel around the centre, clipped to the 200 x 100 area,
        // with rows addressed through allocated_width.
        for (int py = int(cy - 0.6f * texel_h); py <= int(cy + 0.6f * texel_h); ++py)
          for (int px = int(cx - 0.6f * texel_w); px <= int(cx + 0.6f * texel_w); ++px) {
            if (px < 0 || py < 0 || px >= 200 || py >= 100) continue;
            const uint8_t* p =
                g_sprite_buffer.pixels + 4 * (py * g_sprite_buffer.allocated_width + px);
            most = std::max(most, int(p[3]));
            if (p[3] > 0) {
              EXPECT_GT(p[0], 200);  // white glyph, white text colour
            }
          }
        if (ink) {
          // Ink must reach alpha above 200 and holes must stay below 64. Each glyph must show more
          // than 20 checked ink texels and more than 10 checked holes.
          EXPECT_GT(most, 200) << "ink at " << r << "," << c;
          ++inked;
        } else {
          EXPECT_LT(most, 64) << "hole at " << r << "," << c;
          ++empty;
        }
      }
    }
    EXPECT_GT(inked, 20);
    EXPECT_GT(empty, 10);
  }
}

}  // namespace
