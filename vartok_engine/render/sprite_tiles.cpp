#include "vartok_engine/render/sprite_tiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/terminal.h"
#include "vartok_engine/render/framebuffer.h"
#include "vartok_engine/scene/texture_table.h"

SpriteBuffer g_sprite_buffer;
TileDirtyGrid g_tile_grid;
DrawList g_draw_list;

namespace {

// Screen fractions far outside the screen are limited to this before any
// conversion to tiles or pixels, so that the integer conversions stay defined.
constexpr float kCoordLimit = 1e4f;

// trunc toward zero of a value limited to +-1e6 (NaN counts as the low end).
int trunc_limited(double v) {
  if (!(v > -1e6)) v = -1e6;
  if (!(v < 1e6)) v = 1e6;
  return static_cast<int>(v);
}

void set_all_tiles(uint8_t value) {
  std::memset(g_tile_grid.flags, value, sizeof g_tile_grid.flags);
}

void reset_entry(DrawEntry& e) {
  std::memset(&e, 0, sizeof e);
  std::fill(std::begin(e.clip), std::end(e.clip), -100.0f);
}

// Grows the arrays so that index count exists: growth steps widen with the
// list size so that long texts do not reallocate every quad. False when the
// list is at its limit or the memory cannot be had (the old arrays stay).
bool grow_draw_list() {
  DrawList& dl = g_draw_list;
  if (dl.capacity != 0 && dl.capacity > dl.count) return true;
  if (dl.count >= kDrawListLimit) return false;
  int next = dl.count + 2;
  if (next > 256) next = dl.count + 66;
  if (next > 4096) next = dl.count + 1090;
  if (next > 20000) next = dl.count + 5186;
  if (next > 200000) next = dl.count + 15186;
  next = std::min(next, kDrawListLimit);
  auto* grown = static_cast<DrawEntry*>(
      std::realloc(dl.entries, (static_cast<size_t>(next) + 1) * sizeof(DrawEntry)));
  if (grown == nullptr) return false;
  for (int i = dl.capacity; i <= next; ++i) reset_entry(grown[i]);
  dl.entries = grown;
  dl.capacity = next;
  return true;
}

// Colour byte of a 0..1 channel: negative (and NaN) gives 0, above 1 gives 255.
uint8_t colour_byte(float value) {
  float v = value * 255.0f;
  if (!(v >= 0)) return 0;
  return static_cast<uint8_t>(std::min(v, 255.0f));
}

// Exact comparison of everything that decides the drawn pixels.
bool same_entry(const DrawEntry& a, const DrawEntry& b) {
  if (a.texture != b.texture || a.rotated != b.rotated || a.red != b.red || a.green != b.green ||
      a.blue != b.blue || a.alpha != b.alpha)
    return false;
  if (a.x0 != b.x0 || a.y0 != b.y0 || a.x1 != b.x1 || a.y1 != b.y1) return false;
  if (a.ua != b.ua || a.va != b.va || a.ub != b.ub || a.vb != b.vb) return false;
  if (a.x2 != b.x2 || a.y2 != b.y2 || a.x3 != b.x3 || a.y3 != b.y3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.clip[i] != b.clip[i]) return false;
  return true;
}

bool has_corners(const DrawEntry& e) {
  return e.x0 != 0 || e.y0 != 0 || e.x1 != 0 || e.y1 != 0 || e.x2 != 0 || e.y2 != 0 ||
         e.x3 != 0 || e.y3 != 0;
}

// Limits every coordinate of a new entry to +-kCoordLimit; false when one of
// them is not finite.
bool limit_coordinates(DrawEntry& e) {
  float* values[] = {&e.x0, &e.y0, &e.x1, &e.y1, &e.ua, &e.va, &e.ub, &e.vb,
                     &e.x2, &e.y2, &e.x3, &e.y3};
  bool finite = true;
  for (float* v : values) {
    if (!std::isfinite(*v)) finite = false;
    *v = std::clamp(*v, -kCoordLimit, kCoordLimit);
  }
  for (float& c : e.clip) {
    if (!std::isfinite(c)) finite = false;
    c = std::clamp(c, -kCoordLimit, kCoordLimit);
  }
  return finite;
}

}  // namespace

bool layer_texture_view(int texture, LayerTextureView* view) {
  if (texture < 1 || texture >= tex_capacity()) return false;
  const TextureSlot* slot = tex_slot(texture);
  if (slot == nullptr || slot->pixels == nullptr || slot->width <= 0 || slot->height <= 0 ||
      slot->width > 65536 || slot->height > 65536)
    return false;
  view->pixels = slot->pixels;
  view->width = static_cast<int>(slot->width);
  view->height = static_cast<int>(slot->height);
  view->bytes_per_pixel = slot->bpp;
  return true;
}

void layer_alloc_sprite_buffer() {
  SpriteBuffer& sb = g_sprite_buffer;
  const int w = std::max(g_framebuffers.width, 0);
  const int h = std::max(g_framebuffers.height, 0);
  if (sb.pixels != nullptr && sb.allocated_width == w && sb.allocated_height == h) return;
  std::free(sb.pixels);
  sb.pixels = nullptr;
  const size_t bytes = (static_cast<size_t>(w) + 2) * (static_cast<size_t>(h) + 2) * 4;
  // A failing request is repeated a few times, then the process ends with a
  // message instead of spinning for ever.
  for (int attempt = 0; attempt < 100 && sb.pixels == nullptr; ++attempt)
    sb.pixels = static_cast<uint8_t*>(std::malloc(bytes));
  if (sb.pixels == nullptr) {
    terminal_restore();
    std::fprintf(stderr, "sprite buffer: cannot allocate %zu bytes\n", bytes);
    std::_Exit(EXIT_FAILURE);  // at once: other threads may still run
  }
  sb.allocated_width = w;
  sb.allocated_height = h;
  std::memset(sb.pixels, 0, static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  set_all_tiles(1);
}

void layer_clear_dirty_tiles() {
  set_all_tiles(0);
}

int layer_any_dirty_tile() {
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      if (g_tile_grid.flags[r][c] != 0) return 1;
  return 0;
}

void layer_mark_rect_dirty(float x0, float y0, float x1, float y1) {
  int c0 = trunc_limited(static_cast<double>(x0) * 8);
  int c1 = trunc_limited((static_cast<double>(x1) + g_framebuffers.inv_width) * 8 + 0.01);
  if ((c0 < 0 && c1 < 0) || (c0 > 8 && c1 > 8)) return;
  int r0 = trunc_limited(static_cast<double>(y0) * 8);
  int r1 = trunc_limited((static_cast<double>(y1) + g_framebuffers.inv_height) * 8 + 0.01);
  if ((r0 < 0 && r1 < 0) || (r0 > 8 && r1 > 8)) return;
  c0 = std::max(c0, 0);
  r0 = std::max(r0, 0);
  c1 = std::min(c1, 8);
  r1 = std::min(r1, 8);
  if (r1 < r0 || c1 < c0) return;
  for (int r = r0; r <= r1; ++r)
    std::memset(&g_tile_grid.flags[r][c0], 1, static_cast<size_t>(c1 - c0 + 1));
}

void layer_mark_quad_dirty(float ax, float ay, float bx, float by, float cx, float cy, float dx,
                           float dy) {
  layer_mark_rect_dirty(std::min({ax, bx, cx, dx}), std::min({ay, by, cy, dy}),
                        std::max({ax, bx, cx, dx}), std::max({ay, by, cy, dy}));
}

void layer_mark_entry_dirty(const DrawEntry& e) {
  if (e.rotated != 0)
    layer_mark_quad_dirty(e.x0, e.y0, e.x1, e.y1, e.x2, e.y2, e.x3, e.y3);
  else
    layer_mark_rect_dirty(e.x0, e.y0, e.x1, e.y1);
}

void layer_reset_draw_entry(int entry) {
  if (entry >= 0 && entry < g_draw_list.capacity) reset_entry(g_draw_list.entries[entry]);
}

void layer_reset_draw_list() {
  g_draw_list.count = 0;
  g_draw_list.quad_after_filler = false;
}

namespace {

static_assert(sizeof(DrawEntry) == 2 * 4 + 20 * 4 + 4, "draw entries hold no padding bytes");

// The entry that layer_draw_quad stores for its arguments; *finite is false
// when a coordinate was not a number (the entry is then empty).
DrawEntry make_draw_entry(int texture, int rotated, int inset, float x0, float y0, float x1,
                          float y1, float ua, float va, float ub, float vb, float red, float green,
                          float blue, float alpha, float x2, float y2, float x3, float y3,
                          const float clip[8], bool* finite) {
  if (rotated == 0) {
    if (x0 > x1) {
      std::swap(x0, x1);
      std::swap(ua, ub);
    }
    if (y0 > y1) {
      std::swap(y0, y1);
      std::swap(va, vb);
    }
  }
  if (inset != 0 && texture > 0) {
    LayerTextureView tex;
    if (layer_texture_view(texture, &tex)) {
      ub -= 1.0f / static_cast<float>(tex.width);
      vb -= 1.0f / static_cast<float>(tex.height);
    }
  }
  DrawEntry e;
  e.texture = texture;
  e.rotated = rotated;
  e.x0 = x0, e.y0 = y0, e.x1 = x1, e.y1 = y1;
  e.ua = ua, e.va = va, e.ub = ub, e.vb = vb;
  e.x2 = x2, e.y2 = y2, e.x3 = x3, e.y3 = y3;
  for (int i = 0; i < 8; ++i) e.clip[i] = clip[i];
  e.red = colour_byte(red);
  e.green = colour_byte(green);
  e.blue = colour_byte(blue);
  e.alpha = colour_byte(alpha);
  // A quad with a coordinate that is not a number becomes an empty entry: no
  // corners, alpha 0, nothing drawn and nothing of its own marked.
  *finite = limit_coordinates(e);
  if (!*finite) {
    reset_entry(e);
    e.texture = 0;
  }
  return e;
}

// The filler entry as layer_draw_quad stores it.
DrawEntry filler_entry() {
  const float none[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  bool finite = true;
  return make_draw_entry(kDrawFiller, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, -1, -1, -1,
                         -1, none, &finite);
}

// Appends an entry made by make_draw_entry; false when the list is full.
bool store_draw_entry(const DrawEntry& e, bool finite, int force) {
  if (!grow_draw_list()) return false;
  DrawList& dl = g_draw_list;
  if (e.texture != kDrawFiller && dl.count % 128 != 0 && dl.entries[dl.count - 1].texture == kDrawFiller)
    dl.quad_after_filler = true;
  DrawEntry& stored = dl.entries[dl.count];
  if (force == 0 && same_entry(stored, e)) {
    ++dl.count;
    return true;
  }
  if (has_corners(stored) && stored.texture != kDrawFiller) layer_mark_entry_dirty(stored);
  if (e.texture != kDrawFiller && finite) layer_mark_entry_dirty(e);
  stored = e;
  ++dl.count;
  return true;
}

}  // namespace

void layer_draw_quad(int texture, int rotated, int inset, int force, float x0, float y0, float x1,
                     float y1, float ua, float va, float ub, float vb, float red, float green,
                     float blue, float alpha, float x2, float y2, float x3, float y3,
                     const float clip[8]) {
  bool finite = true;
  const DrawEntry e = make_draw_entry(texture, rotated, inset, x0, y0, x1, y1, ua, va, ub, vb, red,
                                      green, blue, alpha, x2, y2, x3, y3, clip, &finite);
  store_draw_entry(e, finite, force);
}

void layer_draw_fillers(int target) {
  static const DrawEntry filler = filler_entry();
  DrawList& dl = g_draw_list;
  while (dl.count < target) {
    // A stored filler compares equal and marks nothing: only count moves.
    if (dl.count < dl.capacity && std::memcmp(&dl.entries[dl.count], &filler, sizeof filler) == 0) {
      ++dl.count;
      continue;
    }
    if (!store_draw_entry(filler, true, 0)) return;  // the list is full
  }
}
