/*
 * Tests dirty-tile marking and draw-list entries on a grid of 9 tiles per row, where a coordinate
 * becomes a tile by multiplying it by 8. Each test clears state, draws or marks through the layer
 * API, then compares either the tile indices that dirty_tiles() reports or the fields stored in
 * g_draw_list. A draw counts as a change by comparison with the entry that stood at the same list
 * position. For that reason the tests reset the list before redrawing, so they can show an
 * unchanged quad, a changed one, or a filler swap.
 */
#include <cmath>
#include <limits>

#include "tests/render/layer_fixture.h"

namespace {

using layer_test::dirty_tiles;
using layer_test::no_clip;
using layer_test::solid;
using SpriteTilesTest = layer_test::Layer2dTest;

// Flattens a row and column into the index dirty_tiles() reports; with 9 tiles per row, tile(2, 2)
// is 20.
int tile(int r, int c) {
  return r * 9 + c;
}

TEST_F(SpriteTilesTest, RectMarksTilesAsTheExamplesSay) {
  struct Case {
    const char* what;
    float x0, y0, x1, y1;
    std::vector<int> tiles;
  };
  // Each edge becomes its coordinate times 8, truncated and clamped to the grid: 0.3 gives 2.4, so
  // tile 2, and 1.5 on the right is clamped to column 8. Rects wholly off screen give no tiles.
  const Case cases[] = {
      // The end column is trunc((0.125 + 1/1024) * 8 + 0.01) = 1.
      {"eighth square", 0, 0, 0.125f, 0.125f, {tile(0, 0), tile(0, 1), tile(1, 0), tile(1, 1)}},
      {"left of the screen", -0.5f, 0.2f, -0.3f, 0.3f, {}},
      {"below the screen", 0.2f, 1.3f, 0.3f, 1.5f, {}},
      {"beyond the right edge", 0.9f, 0.0f, 1.5f, 0.05f, {tile(0, 7), tile(0, 8)}},
      {"inside one tile", 0.3f, 0.3f, 0.31f, 0.31f, {tile(2, 2)}},
      {"negative start is clamped", -0.2f, 0.0f, 0.01f, 0.01f, {tile(0, 0)}},
  };
  for (const Case& c : cases) {
    layer_clear_dirty_tiles();
    layer_mark_rect_dirty(c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(dirty_tiles(), c.tiles) << c.what;
  }
  // The 0.99 to 1.0 rect reaches the last on-screen tile, so layer_any_dirty_tile reports 1.
  layer_clear_dirty_tiles();
  layer_mark_rect_dirty(0.99f, 0.99f, 1.0f, 1.0f);
  EXPECT_EQ(layer_any_dirty_tile(), 1);
  layer_clear_dirty_tiles();
  g_tile_grid.flags[8][3] = 1;  // guard row only
  EXPECT_EQ(layer_any_dirty_tile(), 0);
}

TEST_F(SpriteTilesTest, QuadMarksItsBoundingBox) {
  // The x corners 0.3, 0.1, 0.2 and 0.35 and the y corners 0.3, 0.35, 0.6 and 0.4 give a box of
  // 0.1..0.35 by 0.3..0.6. That is columns 0 to 2 (0.35 * 8 = 2.8) and rows 2 to 4 (0.6 * 8 =
  // 4.8).
  layer_mark_quad_dirty(0.3f, 0.3f, 0.1f, 0.35f, 0.2f, 0.6f, 0.35f, 0.4f);
  std::vector<int> expect;
  for (int r = 2; r <= 4; ++r)
    for (int c = 0; c <= 2; ++c) expect.push_back(tile(r, c));
  EXPECT_EQ(dirty_tiles(), expect);
}

TEST_F(SpriteTilesTest, UnchangedQuadMarksNothingAndAlphaStepMarks) {
  solid(0.3f, 0.3f, 0.31f, 0.31f, 1, 0, 0, 0.5f);
  EXPECT_EQ(dirty_tiles(), std::vector<int>{tile(2, 2)});
  // After the reset, the next draw lands at index 0 again and is compared with the quad that stood
  // there; being identical, it marks nothing yet is still counted.
  layer_reset_draw_list();
  layer_clear_dirty_tiles();
  solid(0.3f, 0.3f, 0.31f, 0.31f, 1, 0, 0, 0.5f);
  EXPECT_TRUE(dirty_tiles().empty());
  EXPECT_EQ(g_draw_list.count, 1);
  layer_reset_draw_list();
  // Alpha 0.5 stores 127 (127.5 truncated), while adding 1/255 stores 128, so the byte differs and
  // the tile is marked.
  solid(0.3f, 0.3f, 0.31f, 0.31f, 1, 0, 0, 0.5f + 1.0f / 255);
  EXPECT_EQ(dirty_tiles(), std::vector<int>{tile(2, 2)});
  // A forced quad counts as changed even when identical.
  layer_reset_draw_list();
  layer_clear_dirty_tiles();
  layer_draw_quad(0, 0, 0, 1, 0.3f, 0.3f, 0.31f, 0.31f, 0, 0, 1, 1, 1, 0, 0, 0.5f + 1.0f / 255, 0,
                  0, 0, 0, no_clip());
  EXPECT_EQ(dirty_tiles(), std::vector<int>{tile(2, 2)});
}

TEST_F(SpriteTilesTest, ReversedQuadIsStoredNormalised) {
  layer_draw_quad(0, 0, 0, 0, 0.6f, 0.7f, 0.2f, 0.1f, 0.1f, 0.2f, 0.9f, 0.8f, 1, 1, 1, 1, 0, 0, 0,
                  0, no_clip());
  // Corners given right-to-left and bottom-to-top are swapped into x0 < x1 and y0 < y1, and the
  // texture coordinates are swapped with them, so each stays attached to the same screen edge.
  const DrawEntry& e = g_draw_list.entries[0];
  EXPECT_EQ(e.x0, 0.2f);
  EXPECT_EQ(e.x1, 0.6f);
  EXPECT_EQ(e.y0, 0.1f);
  EXPECT_EQ(e.y1, 0.7f);
  EXPECT_EQ(e.ua, 0.9f);
  EXPECT_EQ(e.ub, 0.1f);
  EXPECT_EQ(e.va, 0.8f);
  EXPECT_EQ(e.vb, 0.2f);
  layer_reset_draw_list();
  layer_clear_dirty_tiles();
  // The same quad given in the usual order normalises to the identical entry, so the comparison
  // finds no change.
  layer_draw_quad(0, 0, 0, 0, 0.2f, 0.1f, 0.6f, 0.7f, 0.9f, 0.8f, 0.1f, 0.2f, 1, 1, 1, 1, 0, 0, 0,
                  0, no_clip());
  EXPECT_TRUE(dirty_tiles().empty());
}

TEST_F(SpriteTilesTest, ColourBytesAreTruncatedAndLimited) {
  struct Case {
    float value;
    uint8_t byte;
  };
  // Each byte is value * 255, truncated and limited to 0..255: 0.999 gives 254.7 and stores 254,
  // 2.5 stores 255, and NaN stores 0.
  const Case cases[] = {{0, 0},     {-0.5f, 0},  {1, 255},   {2.5f, 255}, {0.5f, 127},
                        {0.999f, 254}, {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const Case& c : cases) {
    layer_reset_draw_list();
    solid(0.1f, 0.1f, 0.2f, 0.2f, c.value, 0, 0, 1);
    EXPECT_EQ(g_draw_list.entries[0].red, c.byte) << c.value;
  }
}

TEST_F(SpriteTilesTest, InsetPullsInTheFarTexelOnlyForRealTextures) {
  // For this 8 x 4 texture the far coordinates are pulled in by one texel, so ub = 1 - 1/8 and vb
  // = 1 - 1/4.
  const int tex = layer_test::make_texture(8, 4, 4, 1);
  layer_draw_quad(tex, 0, 1, 0, 0.1f, 0.1f, 0.2f, 0.2f, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0,
                  no_clip());
  EXPECT_FLOAT_EQ(g_draw_list.entries[0].ub, 1 - 1.0f / 8);
  EXPECT_FLOAT_EQ(g_draw_list.entries[0].vb, 1 - 1.0f / 4);
  // Unknown and negative ids are not looked up.
  for (int id : {-7, 0, tex_capacity(), 1 << 30}) {
    layer_reset_draw_list();
    layer_draw_quad(id, 0, 1, 0, 0.1f, 0.1f, 0.2f, 0.2f, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0,
                    no_clip());
    EXPECT_EQ(g_draw_list.entries[0].ub, 1.0f) << id;
  }
}

TEST_F(SpriteTilesTest, FillersMarkOnlyTheRealQuad) {
  // A quad replaced by a filler marks the old quad's area.
  solid(0.3f, 0.3f, 0.31f, 0.31f, 1, 1, 1, 1);
  layer_reset_draw_list();
  layer_clear_dirty_tiles();
  layer_draw_quad(kDrawFiller, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, -1, -1, -1, -1,
                  no_clip());
  EXPECT_EQ(dirty_tiles(), std::vector<int>{tile(2, 2)});
  // A filler replaced by a quad marks the new area only.
  layer_reset_draw_list();
  layer_clear_dirty_tiles();
  // 0.8 * 8 = 6.4, so only tile 6,6 is marked; the filler that stood at index 0 contributes no
  // area.
  solid(0.8f, 0.8f, 0.81f, 0.81f, 1, 1, 1, 1);
  EXPECT_EQ(dirty_tiles(), std::vector<int>{tile(6, 6)});
}

TEST_F(SpriteTilesTest, ResetEntryClearsFieldsAndIgnoresOutOfRange) {
  solid(0.3f, 0.3f, 0.31f, 0.31f, 1, 1, 1, 1);
  // Indices -1 and capacity lie outside the list and leave entry 0 untouched. A valid reset zeroes
  // position and alpha and sets the clip values to -100.
  layer_reset_draw_entry(-1);
  layer_reset_draw_entry(g_draw_list.capacity);
  EXPECT_EQ(g_draw_list.entries[0].x0, 0.3f);
  layer_reset_draw_entry(0);
  EXPECT_EQ(g_draw_list.entries[0].x0, 0.0f);
  EXPECT_EQ(g_draw_list.entries[0].alpha, 0);
  EXPECT_EQ(g_draw_list.entries[0].clip[5], -100.0f);
}

TEST_F(SpriteTilesTest, GrowthStepsWidenWithTheList) {
  struct Step {
    int appended;
    int capacity;
  };
  // Each pair is checked once the list holds that many entries, appending only the entries still
  // missing. Growth goes 2, then 4, and beyond 256 by wider steps: 257 entries give 322 slots and
  // 4097 give 5174.
  const Step steps[] = {{1, 2}, {2, 2}, {3, 4}, {256, 256}, {257, 322}, {4097, 5174}};
  for (const Step& s : steps) {
    while (g_draw_list.count < s.appended) solid(0.1f, 0.1f, 0.2f, 0.2f, 1, 1, 1, 1);
    EXPECT_EQ(g_draw_list.capacity, s.capacity) << s.appended;
  }
  // Slots added by growth but not yet used are already in the reset state, with clip -100.
  EXPECT_EQ(g_draw_list.entries[g_draw_list.capacity - 1].clip[0], -100.0f);
}

// A quad with a coordinate that is not a number never reaches a conversion
// to tiles or pixels: it is stored as an empty entry that marks nothing of
// its own, while the real quad it replaces is still marked.
TEST_F(SpriteTilesTest, NonFiniteQuadsBecomeEmptyEntries) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  solid(0.3f, 0.3f, 0.31f, 0.31f, 1, 1, 1, 1);
  for (float bad : {nan, inf, -inf}) {
    layer_reset_draw_list();
    layer_clear_dirty_tiles();
    // Only y0 is bad; the entry is still stored at index 0 but emptied.
    solid(0.3f, bad, 0.31f, 0.31f, 1, 1, 1, 1);
    const DrawEntry& e = g_draw_list.entries[0];
    EXPECT_EQ(e.alpha, 0);
    EXPECT_EQ(e.x0, 0.0f);
    EXPECT_EQ(e.clip[0], -100.0f);
    // bad != bad holds only for NaN, so only the NaN pass checks that the replaced quad's tile is
    // marked.
    if (bad != bad) {
      EXPECT_EQ(dirty_tiles(), std::vector<int>{tile(2, 2)});
    }
    // The real quad is drawn again so the next bad value also replaces a real quad.
    layer_reset_draw_list();
    layer_clear_dirty_tiles();
    solid(0.3f, 0.3f, 0.31f, 0.31f, 1, 1, 1, 1);
  }
  // Huge but finite corners are limited, so marking stays defined.
  layer_reset_draw_list();
  layer_clear_dirty_tiles();
  // Corners of plus or minus 1e30 are limited to the grid, and the box covers all 81 tiles.
  solid(-1e30f, -1e30f, 1e30f, 1e30f, 1, 1, 1, 1);
  EXPECT_EQ(dirty_tiles().size(), 81u);
  layer_clear_dirty_tiles();
  // All-NaN input may mark any tiles, but never more than the grid's 81.
  layer_mark_rect_dirty(nan, nan, nan, nan);
  EXPECT_TRUE(dirty_tiles().size() <= 81u);
}

TEST_F(SpriteTilesTest, ResizeClearsTheBufferAndMarksEveryTile) {
  // The first allocation, at the default size 1024 wide, marks every tile.
  layer_alloc_sprite_buffer();
  EXPECT_EQ(g_sprite_buffer.allocated_width, 1024);
  EXPECT_EQ(dirty_tiles().size(), 81u);
  layer_clear_dirty_tiles();
  g_sprite_buffer.pixels[100] = 77;
  layer_alloc_sprite_buffer();  // same size: nothing happens
  EXPECT_EQ(g_sprite_buffer.pixels[100], 77);
  EXPECT_TRUE(dirty_tiles().empty());
  layer_test::set_render_size(640, 360);
  layer_alloc_sprite_buffer();
  EXPECT_EQ(g_sprite_buffer.allocated_width, 640);
  EXPECT_EQ(g_sprite_buffer.allocated_height, 360);
  // A new size gives an RGBA buffer of width * height * 4 bytes, all zero.
  for (size_t i = 0; i < 640u * 360u * 4u; ++i) ASSERT_EQ(g_sprite_buffer.pixels[i], 0) << i;
  EXPECT_EQ(dirty_tiles().size(), 81u);
}

}  // namespace
