/*
 * Turns the text of a layer or of one of its items into draw-list quads, one per inked character,
 * building each glyph's picture and texture the first time it is shown. text_layout_glyphs works
 * out the glyph cell and the pen step from size, scale, zoom and angle. For each character it
 * calls text_glyph_lookup, which fills the per-set cache from glyph_pattern and packs a width
 * class and descender shift into one byte. When text_option is 0 the pen loses part of each step
 * as a spacing correction, and fillers pad the list to a block of 128 entries.
 */
#include "vartok_engine/render/text_layout.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "vartok_engine/render/framebuffer.h"
#include "vartok_engine/render/layer_build.h"
#include "vartok_engine/render/layer_table.h"
#include "vartok_engine/render/layer_text.h"
#include "vartok_engine/render/sprite_tiles.h"
#include "vartok_engine/scene/texture_table.h"

// Generated at build time by tools/glyphgen from the font packages.
#include "glyphs_bmp.inc"
#include "glyphs_builtin.inc"

namespace {

// 32 bytes for each of the 65536 codes plus one byte, so glyph_table_entry can index any uint16_t
// code.
static_assert(sizeof(kGlyphTableBytes) == 65536 * 32 + 1, "glyph table of the whole plane");

constexpr double kDegreesToRadians = 0.017453292519943295;

// Picture of a glyph with ink: n x n pixels of R, G, B, A.
using GlyphImage = uint8_t;

// Marks a glyph that was built and has no ink.
GlyphImage g_empty_marker;
// A null image means the code is not built yet, so a built glyph without ink needs this distinct
// non-null address.
GlyphImage* const kEmptyGlyph = &g_empty_marker;

// Per set: picture, class byte and texture id of each code; created
// zero-filled on first use and kept for the whole process.
struct GlyphCache {
  // Null until built, then kEmptyGlyph or the n x n RGBA picture.
  GlyphImage** image;
  // Width class in the low four bits, descender shift times 16 above them.
  uint8_t* class_byte;
  // Texture slot of the picture, 0 when none was taken.
  int* texture;
};

GlyphCache g_glyph_caches[3];

int codes_of_set(int set) { return set == GLYPH_SET_UNICODE ? 65536 : 256; }
int cell_of_set(int set) { return set == GLYPH_SET_UNICODE ? 16 : 10; }

// Allocates a set's three arrays zero-filled on first use; if any allocation fails, all three are
// freed, null is returned, and the next call tries again.
GlyphCache* glyph_cache(int set) {
  GlyphCache& c = g_glyph_caches[set];
  if (!c.image) {
    const size_t n = size_t(codes_of_set(set));
    auto* image = static_cast<GlyphImage**>(std::calloc(n, sizeof(GlyphImage*)));
    auto* class_byte = static_cast<uint8_t*>(std::calloc(n, 1));
    auto* texture = static_cast<int*>(std::calloc(n, sizeof(int)));
    if (!image || !class_byte || !texture) {
      std::free(image);
      std::free(class_byte);
      std::free(texture);
      return nullptr;
    }
    c = GlyphCache{image, class_byte, texture};
  }
  return &c;
}

// Texture lookup name of a glyph: "*", the set, the low and the high byte of
// the code, ending at the first zero byte among them.
void name_glyph_slot(int slot, int set, uint16_t code) {
  TextureSlot* t = tex_slot(slot);
  if (!t) return;
  // Example: set 1 with code 0x0041 gives '*', 1, 'A' and stops at the zero high byte, a
  // three-character name.
  const char bytes[4] = {'*', char(set), char(code & 0xFF), char(code >> 8)};
  size_t length = 1;
  while (length < 4 && bytes[length] != 0) ++length;
  auto* name = static_cast<char*>(std::malloc(length + 1));
  if (!name) return;
  std::memcpy(name, bytes, length);
  name[length] = 0;
  // The old name is freed only after the new one exists, so a failed allocation keeps the old
  // name.
  std::free(t->name);
  t->name = name;
}

// The masks cover the columns beyond m = n/2 and beyond q = 3n/4: columns 6-9 and 8-9 for n = 10,
// columns 9-15 and 13-15 for n = 16. No ink beyond the half is narrow, none beyond q is medium,
// and anything else is wide.
int width_class_of(const uint16_t* rows, int n) {
  const int m = n / 2;
  const int q = 3 * n / 4;
  const uint16_t beyond_half = uint16_t(((1u << n) - 1) & ~((2u << m) - 1));
  const uint16_t beyond_q = uint16_t(((1u << n) - 1) & ~((2u << q) - 1));
  bool ink_beyond_half = false, ink_beyond_q = false;
  for (int r = 0; r < n; ++r) {
    ink_beyond_half |= (rows[r] & beyond_half) != 0;
    ink_beyond_q |= (rows[r] & beyond_q) != 0;
  }
  if (!ink_beyond_half) return GLYPH_NARROW;
  if (!ink_beyond_q) return GLYPH_MEDIUM;
  return GLYPH_WIDE;
}

// Character groups of 8-bit texts that adjust the spacing.
enum class Group { kNone, kNarrow, kLower };

Group group_of(uint8_t c) {
  switch (c) {
    case 'f': case 'i': case 'j': case 'l': case 't': case '!': case '.': case ':': case 'I':
    case 205: case 237:
      return Group::kNarrow;
    case 'a': case 'b': case 'c': case 'd': case 'e': case 'g': case 'h': case 'k': case 'n':
    case 'o': case 'p': case 'q': case 'r': case 's': case 'u': case 'v': case 'x': case 'y':
    case 'z': case 225: case 243: case 245: case 246: case 250: case 251:
      return Group::kLower;
    default:
      return Group::kNone;
  }
}

}  // namespace

const uint8_t* glyph_table_entry(uint16_t code) {
  return reinterpret_cast<const uint8_t*>(kGlyphTableBytes) + size_t(code) * 32;
}

int glyph_pattern(int set, uint16_t code, uint16_t rows[16]) {
  // Rows are cleared first, so built-in codes of 256 and above come back empty with n = 10.
  std::memset(rows, 0, 16 * sizeof(uint16_t));
  if (set == GLYPH_SET_UNICODE) {
    const uint8_t* e = glyph_table_entry(code);
    // Each row is its two bytes read little-endian, so column k is bit k.
    for (int r = 0; r < 16; ++r) rows[r] = uint16_t(e[2 * r] | e[2 * r + 1] << 8);
    return 16;
  }
  if (code < 256) {
    const int style = set == GLYPH_SET_BOLD ? 1 : 0;
    for (int r = 0; r < 10; ++r) rows[r] = kBuiltinGlyphRows[style][code][r];
  }
  return 10;
}

int glyph_descender_shift(int set, uint16_t code) {
  if (set == GLYPH_SET_UNICODE) return 0;
  switch (code) {
    case ',': case ';': case 'g': case 'p': case 'q': case 'y':
      return 1;
    case 'j':
      return 2;
    default:
      return 0;
  }
}

GlyphInfo text_glyph_lookup(int set, uint16_t code, int option, bool sixteen_bit) {
  GlyphInfo info{false, 0, GLYPH_NARROW, 0};
  GlyphCache* cache = glyph_cache(set);
  // A failed cache or a code past the set's size returns the inkless default and caches nothing.
  if (!cache || code >= codes_of_set(set)) return info;  // nothing can be drawn
  if (!cache->image[code]) {
    // First request: build the picture, its texture and the class byte.
    uint16_t rows[16];
    const int n = glyph_pattern(set, code, rows);
    GlyphImage* image = nullptr;
    for (int r = 0; r < n; ++r) {
      for (int col = 0; col < n; ++col) {
        if (!(rows[r] >> col & 1)) continue;
        if (!image) {  // requested at the first ink pixel; a failed request skips it
          image = static_cast<GlyphImage*>(std::malloc(size_t(n) * n * 4));
          if (!image) continue;
          for (int k = 0; k < n * n; ++k) {
            // Every pixel starts white and transparent, and ink only sets alpha 255, so the draw
            // entry's colour factors give the ink its colour.
            image[4 * k] = image[4 * k + 1] = image[4 * k + 2] = 255;
            image[4 * k + 3] = 0;
          }
        }
        image[4 * (r * n + col) + 3] = 255;
      }
    }
    int width_class = GLYPH_NARROW;
    // The width class is measured only for option 0, or for 16-bit text with a positive option;
    // otherwise it stays narrow. It is cached with the first call's option, so later calls read
    // that class whatever their option.
    if (image && (option == 0 || (option > 0 && sixteen_bit))) width_class = width_class_of(rows, n);
    cache->class_byte[code] =
        uint8_t(width_class + 16 * glyph_descender_shift(set, code));
    if (!image) {
      cache->image[code] = kEmptyGlyph;
    } else {
      cache->image[code] = image;
      const int slot = tex_first_free_slot();
      // Without a usable free slot, the picture lives only in the cache and the texture stays 0.
      if (slot > 0 && slot < tex_capacity()) {
        tex_set_pixels(slot, 0, image, n, n, 4, 0, TEX_OWN_ADOPTED);
        name_glyph_slot(slot, set, code);
        cache->texture[code] = slot;
      }
    }
  }
  info.ink = cache->image[code] != kEmptyGlyph;
  info.texture = cache->texture[code];
  info.width_class = cache->class_byte[code] % 16;
  info.descender = cache->class_byte[code] / 16;
  return info;
}

void text_layout_glyphs(int layer, int item) {
  if (layer < 0) return;
  const LayerRecord* lrec = layer_record(uint32_t(layer));
  if (!lrec) return;
  const LayerFields* f = lrec;
  // The transform always comes from the layer record; an item supplies its own text, position,
  // colour, clip, angle and zoom.
  if (item >= 0) {
    f = layer_item_record(uint32_t(layer), item);
    if (!f) return;
  }
  const uint8_t* text = f->text;
  const bool sixteen = f->text_kind == TEXT_KIND_UTF16;
  // An 8-bit text is empty when its first byte is zero, a 16-bit text when its first two bytes
  // are.
  if (!text || (text[0] == 0 && (!sixteen || text[1] == 0))) return;
  const int W = g_framebuffers.width, H = g_framebuffers.height;
  if (W <= 0 || H <= 0) return;  // no render area to place glyphs in
  const float aspect = float(W) / float(H);

  // 1. Values of the call.
  const int set = sixteen ? GLYPH_SET_UNICODE : f->text_kind == TEXT_KIND_BOLD ? GLYPH_SET_BOLD
                                                                               : GLYPH_SET_NORMAL;
  const int n = cell_of_set(set);
  const float s = f->text_scale > 0.0001f ? f->text_scale : 1.0f;
  float z = f->text_size > 0.0001f ? f->text_size : 0.005f;
  float x, y, theta, Z, rho = 1;
  bool rotation_path = lrec->angle != 0 || lrec->zoom != 0;
  if (item < 0) {
    x = f->state.x;
    y = f->state.y;
    theta = f->angle;
    // A zoom of -1 or less leaves the factor at 1.
    Z = f->zoom > -1 ? 1 + f->zoom : 1;
  } else {
    const float lx = lrec->state.x, ly = lrec->state.y;
    const float lw = lrec->state.width, lh = lrec->state.height;
    if (lh == 0) return;  // an item of a layer without height has no room
    theta = lrec->angle + f->angle;
    // The item's zoom takes precedence over the layer's, and the result is scaled by the layer
    // height; rho = lw / lh stretches widths back to the layer's width.
    Z = f->zoom > -1 ? 1 + f->zoom : lrec->zoom > -1 ? 1 + lrec->zoom : 1;
    Z *= lh;
    if (lrec->zoom > -1) z *= 1 + lrec->zoom;
    rho = lw / lh;
    x = lx + f->state.x * lw;
    y = ly + f->state.y * lh;
    const float cx = lx + lw / 2, cy = ly + lh / 2;
    if (lrec->angle != 0 || lrec->zoom != 0) {
      float x1 = x, y1 = y, x2 = x, y2 = y, x3 = x, y3 = y;
      // All corners sit on one point, so only (x, y) is used: the item's start is turned and
      // zoomed about the layer's centre.
      layer_rotate_quad(&x, &y, &x1, &y1, &x2, &y2, lrec->angle, aspect, 1 + lrec->zoom, cx, cy,
                        &x3, &y3);
    }
    rotation_path = rotation_path || f->angle != 0 || f->zoom != 0;
  }
  const float r = f->state.r, g = f->state.g, b = f->state.b;
  // Alphas of 2 and above fold back, so 2.5 gives 0.5.
  const float alpha = f->state.a < 2 ? f->state.a : 3 - f->state.a;
  float clip[8];
  for (float& c : clip) c = -100;
  if (item < 0) {
    if (f->clip[0] > -1) std::memcpy(clip, f->clip, sizeof clip);
  } else if (f->clip[0] > -1) {
    const float lx = lrec->state.x, ly = lrec->state.y;
    const float lw = lrec->state.width, lh = lrec->state.height;
    for (int k = 0; k < 8; k += 2) {
      // Item clip corners are fractions of the layer; they are placed in the layer box and then
      // turned with the layer, as the text is.
      clip[k] = lx + f->clip[k] * lw;
      clip[k + 1] = ly + f->clip[k + 1] * lh;
    }
    layer_rotate_quad(&clip[0], &clip[1], &clip[2], &clip[3], &clip[4], &clip[5], lrec->angle,
                      aspect, 1 + lrec->zoom, lx + lw / 2, ly + lh / 2, &clip[6], &clip[7]);
  }
  // p is one glyph pixel, size / 16 for the table and size / 10 for the built-in set, so the cell
  // height n p equals z. For example, z = 0.005 with 10 x 10 glyphs gives p = 0.0005.
  const float p = set == GLYPH_SET_UNICODE ? z * 0.0625f : float(double(z) * 0.1);
  const float w = float(n) * rho * p * s;
  const float h = float(n) * p;
  const double rad = double(theta) * kDegreesToRadians;
  // The pen step is one cell width zoomed by Z along the angle, with its vertical part scaled by
  // the aspect ratio.
  const float ax = Z * rho * s * z * float(std::cos(rad));
  const float ay = Z * rho * aspect * s * z * float(std::sin(rad));
  const int option = f->text_option;

  // 2. The characters.
  float cx = x, cy = y;
  // Moves two bytes at a time for 16-bit text and ends at the first zero code.
  for (size_t i = 0;; i += sixteen ? 2 : 1) {
    const uint16_t c = sixteen ? uint16_t(text[i] | text[i + 1] << 8) : text[i];
    if (c == 0) break;
    const Group group = sixteen ? Group::kNone : group_of(uint8_t(c));
    if (!sixteen && option == 0) {
      // Option 0 on 8-bit text pulls narrow and lower-case groups back before drawing, by 0.18 and
      // 0.06 glyph pixels of the step.
      if (group == Group::kNarrow) {
        cx -= 0.18f * p * ax;
        cy -= 0.18f * p * ay;
      } else if (group == Group::kLower) {
        cx -= 0.06f * p * ax;
        cy -= 0.06f * p * ay;
      }
    }
    const GlyphInfo glyph = text_glyph_lookup(set, c, option, sixteen);
    float x0 = cx, x1 = cx + w, y0 = cy, y1 = cy + h;
    // A descender shift of 1 lowers the quad by 0.2 z, a shift of 2 by 0.1 z.
    const float drop = glyph.descender == 1 ? 0.2f * z : glyph.descender == 2 ? 0.1f * z : 0.0f;
    y0 += drop;
    y1 += drop;
    if (glyph.ink) {
      // Narrow 16-bit glyphs with a positive option sample only the left 70% of their picture.
      const float u1 = option > 0 && sixteen && glyph.width_class == GLYPH_NARROW ? 0.7f : 1.0f;
      if (!rotation_path) {
        // On this path the only change is zoom, which scales the quad about the pen point (cx,
        // cy).
        if (Z != 1) {
          float a = x0, b2 = y0, c2 = x1, d = y1;
          layer_rotate_quad(&x0, &y0, &x1, &y1, &a, &b2, theta, aspect, Z, cx, cy, &c2, &d);
        }
        layer_draw_quad(glyph.texture, 0, 0, 0, x0, y0, x1, y1, 0, 0, u1, 1, r, g, b, alpha, 0, 0,
                        0, 0, clip);
      } else {
        float tlx = x0, tly = y0, blx = x0, bly = y1, brx = x1, bry = y1, trx = x1, try_ = y0;
        layer_rotate_quad(&tlx, &tly, &blx, &bly, &brx, &bry, theta, aspect, Z, cx, cy, &trx,
                          &try_);
        // With an angle of 0 the quad stays axis-aligned, built from the turned top-left and
        // bottom-right corners.
        if (theta != 0)
          layer_draw_quad(glyph.texture, 1, 1, 0, tlx, tly, blx, bly, 0, 0, u1, 1, r, g, b, alpha,
                          brx, bry, trx, try_, clip);
        else
          layer_draw_quad(glyph.texture, 0, 1, 0, tlx, tly, brx, bry, 0, 0, u1, 1, r, g, b, alpha,
                          0, 0, 0, 0, clip);
      }
    }
    cx += ax;
    cy += ay;
    // Option 0 takes back part of the step after drawing: 0.2 or 0.06 for the 8-bit groups, and
    // 0.455 for inkless or narrow and 0.215 for medium 16-bit glyphs.
    if (option == 0) {
      float back = 0;
      if (!sixteen)
        back = group == Group::kNarrow ? 0.2f : group == Group::kLower ? 0.06f : 0.0f;
      else if (!glyph.ink || glyph.width_class == GLYPH_NARROW)
        back = 0.455f;
      else if (glyph.width_class == GLYPH_MEDIUM)
        back = 0.215f;
      cx -= back * ax;
      cy -= back * ay;
    }
  }

  // 5. Filler entries up to the next multiple of 128.
  const int count = g_draw_list.count;
  // Rounds up to a multiple of 128: 300 gives 256 and then 384, 400 gives 512, and 256 adds no
  // fillers. The tile renderer jumps from a filler to the next block of 128.
  int target = count / 256 * 256;
  if (target < count) target += count <= target + 128 ? 128 : 256;
  layer_draw_fillers(target);
}
