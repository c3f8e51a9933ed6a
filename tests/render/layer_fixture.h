// Shared set-up of the 2D layer tests: a render size, an empty layer table,
// draw list, tile grid and sprite buffer, and small texture helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/clock.h"
#include "vartok_engine/render/framebuffer.h"
#include "vartok_engine/render/layer_table.h"
#include "vartok_engine/render/sprite_tiles.h"
#include "vartok_engine/scene/texture_table.h"

namespace layer_test {

inline void set_render_size(int w, int h) {
  g_framebuffers.width = w;
  g_framebuffers.height = h;
  g_framebuffers.inv_width = 1.0f / static_cast<float>(w);
  g_framebuffers.inv_height = 1.0f / static_cast<float>(h);
}

inline void wipe_2d() {
  for (auto& rec : g_layer_table.layers) {
    layer_free_text(rec);
    for (auto& item : rec.items) layer_free_text(item);
  }
  g_layer_table = LayerTable{};
  std::free(g_draw_list.entries);
  g_draw_list = DrawList{};
  std::free(g_sprite_buffer.pixels);
  g_sprite_buffer = SpriteBuffer{};
  layer_clear_dirty_tiles();
}

inline const float* no_clip() {
  static const float clip[8] = {-100, -100, -100, -100, -100, -100, -100, -100};
  return clip;
}

// Appends an axis-aligned solid quad.
inline void solid(float x0, float y0, float x1, float y1, float r, float g, float b, float a,
                  const float* clip = no_clip()) {
  layer_draw_quad(0, 0, 0, 0, x0, y0, x1, y1, 0, 0, 1, 1, r, g, b, a, 0, 0, 0, 0, clip);
}

// Stores a picture in a fresh texture slot and returns the slot.
inline int make_texture_from(const std::vector<uint8_t>& px, int w, int h, int bpp) {
  const int slot = tex_first_free_slot();
  tex_set_pixels(slot, 0, px.data(), w, h, bpp, 0, 0);
  tex_set_name(slot, ("layer-test-" + std::to_string(slot)).c_str());
  return slot;
}

// A picture of the given size filled with a fixed pattern.
inline int make_texture(int w, int h, int bpp, uint32_t seed) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * bpp);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((i * 37 + seed * 101) >> 1);
  return make_texture_from(px, w, h, bpp);
}

// Which of the 81 tile flags are set, as a list of row * 9 + column.
inline std::vector<int> dirty_tiles() {
  std::vector<int> out;
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 9; ++c)
      if (g_tile_grid.flags[r][c] != 0) out.push_back(r * 9 + c);
  return out;
}

class Layer2dTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_render_size(1024, 512);
    wipe_2d();
    frame_timing.fps = 60;
    frame_timing.step = 1.0f / 60;
  }
  void TearDown() override { wipe_2d(); }
};

}  // namespace layer_test
