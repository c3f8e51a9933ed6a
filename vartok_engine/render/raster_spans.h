// The span loops of the scan conversion: the fixed-point values of one
// span and the loops that test and write its pixels. Shared by the edge
// walk (raster_triangles.cpp) and the eight-pixel loops
// (raster_spans_wide.cpp), which must draw exactly what these loops draw.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vartok_engine/render/raster.h"

namespace raster_span {

enum ColourClass { CLASS_PLAIN, CLASS_FLAT, CLASS_GOURAUD };
enum TexFormat { TEX_NONE, TEX_RGB, TEX_RGBA };

// Fixed-point span values and their per-pixel steps. Colour and depth are
// kept unsigned so that stepping wraps instead of overflowing; they are read
// back as signed 32-bit values.
struct SpanState {
  uint32_t z, dz;
  uint32_t u, du, v, dv;
  uint32_t r, dr, g, dg, b, db, a, da;
  // Flat triangles: the colour as 16-bit words R, G, B, 0 where its
  // channels and alpha all lie in 0..255, else FLAT_WIDE (set once per
  // triangle by span_start).
  uint64_t flat_words;
  // 3-byte textures: the byte offset of the last texel (which the
  // eight-pixel loops read from one byte earlier), set by span_start.
  uint32_t last_texel;
};

constexpr uint64_t FLAT_WIDE = ~uint64_t{0};

inline int32_t s32(uint32_t v) { return static_cast<int32_t>(v); }

// The span values a triangle's rows start from: every step 0, the 16.16
// colour (constant along the rows unless Gouraud) and what the loops take
// from the texture.
template <int Cls, int Tex>
[[gnu::always_inline]] inline SpanState span_start(const uint32_t* colour, const RasterTexture& tex) {
  SpanState st{};
  st.r = colour[0];
  st.g = colour[1];
  st.b = colour[2];
  st.a = colour[3];
  if constexpr (Cls == CLASS_FLAT) {
    // A 16.16 value gives 0..255 exactly when it lies in 0 .. 2^24 - 1.
    if (((st.r | st.g | st.b | st.a) >> 24) == 0)
      st.flat_words = uint64_t{st.r >> 16} | uint64_t{st.g >> 16} << 16 | uint64_t{st.b >> 16} << 32;
    else
      st.flat_words = FLAT_WIDE;
  }
  if constexpr (Tex == TEX_RGB)
    st.last_texel = static_cast<uint32_t>((static_cast<int64_t>(tex.width) * tex.height - 1) * 3);
  return st;
}

// Moves a span's values n pixels on (modulo 2^32, as stepping pixel by
// pixel gives them).
[[gnu::always_inline]] inline void span_advance(SpanState& s, uint32_t n) {
  s.z += s.dz * n;
  s.u += s.du * n;
  s.v += s.dv * n;
  s.r += s.dr * n;
  s.g += s.dg * n;
  s.b += s.db * n;
  s.a += s.da * n;
}

// The same for the values a triangle of colour class Cls and texture format
// Tex steps: the others have steps 0 (constant colours; coordinates of an
// untextured triangle, which nothing reads).
template <int Cls, int Tex>
[[gnu::always_inline]] inline void span_advance(SpanState& s, uint32_t n) {
  s.z += s.dz * n;
  if constexpr (Tex != TEX_NONE) {
    s.u += s.du * n;
    s.v += s.dv * n;
  }
  if constexpr (Cls == CLASS_GOURAUD) {
    s.r += s.dr * n;
    s.g += s.dg * n;
    s.b += s.db * n;
    s.a += s.da * n;
  }
}

constexpr uint32_t ALPHA_TEST = 70000;

// How a span's alpha is known: per pixel, or constant along the span and
// then either opaque (at least 240) or blended (11 to 239).
enum AlphaKind { ALPHA_PER_PIXEL, ALPHA_OPAQUE, ALPHA_BLEND };

template <int Cls, int Tex, bool DepthWrite, int Alpha>
[[gnu::always_inline]] inline void span_loop(uint8_t* px, uint32_t* dp, int j0, int j1, int ps, SpanState s,
                                             const RasterTexture& tex) {
  const uint8_t* tpix = tex.pixels;
  const size_t tw = static_cast<size_t>(tex.width);
  const uint32_t ulim = tex.u_limit, vlim = tex.v_limit;
  constexpr size_t tb = Tex == TEX_RGBA ? 4 : 3;
  // Flat colours and alpha are constant along the span.
  const int fr = s32(s.r) >> 16, fg = s32(s.g) >> 16, fb = s32(s.b) >> 16, fa = s32(s.a) >> 16;
  for (int j = j0; j < j1; ++j, px += ps, ++dp) {
    if (s.z < *dp && (Cls != CLASS_GOURAUD || s.a > ALPHA_TEST)) {
      int sr, sg, sb, al;
      int cr = 255, cg = 255, cb = 255;
      if constexpr (Cls == CLASS_FLAT) {
        cr = fr; cg = fg; cb = fb; al = fa;
      } else if constexpr (Cls == CLASS_GOURAUD) {
        cr = s32(s.r) >> 16; cg = s32(s.g) >> 16; cb = s32(s.b) >> 16; al = s32(s.a) >> 16;
      } else {
        al = 255;
      }
      if constexpr (Tex == TEX_NONE) {
        sr = cr; sg = cg; sb = cb;
      } else {
        if (s.u > ulim) s.u = ulim;
        if (s.v > vlim) s.v = vlim;
        const uint8_t* t = tpix + (tw * (s.v >> 16) + (s.u >> 16)) * tb;
        if constexpr (Cls == CLASS_PLAIN) {
          sr = t[0]; sg = t[1]; sb = t[2];
        } else {
          sr = (cr * t[0]) >> 8; sg = (cg * t[1]) >> 8; sb = (cb * t[2]) >> 8;
        }
        if constexpr (Tex == TEX_RGBA) al = (al * t[3]) >> 8;
      }
      if (Alpha != ALPHA_PER_PIXEL || al > 10) {
        if (Alpha == ALPHA_OPAQUE || (Alpha == ALPHA_PER_PIXEL && al >= 240)) {
          px[0] = static_cast<uint8_t>(sr);
          px[1] = static_cast<uint8_t>(sg);
          px[2] = static_cast<uint8_t>(sb);
        } else {
          const int ia = 255 - al;
          px[0] = static_cast<uint8_t>((sr * al + px[0] * ia) >> 8);
          px[1] = static_cast<uint8_t>((sg * al + px[1] * ia) >> 8);
          px[2] = static_cast<uint8_t>((sb * al + px[2] * ia) >> 8);
        }
        if constexpr (DepthWrite) *dp = s.z;
      }
    }
    s.z += s.dz;
    if constexpr (Tex != TEX_NONE) {
      s.u += s.du;
      s.v += s.dv;
    }
    if constexpr (Cls == CLASS_GOURAUD) {
      s.r += s.dr; s.g += s.dg; s.b += s.db; s.a += s.da;
    }
  }
}

// Pixels j0..j1-1 of one row. A flat triangle without texture alpha has one
// alpha for the whole span, so its loop decides opaque or blended once.
// Pixels behind the depth buffer change nothing but the running values, so
// the loop starts at the first pixel in front, and a span wholly behind
// ends after its depth reads.
template <int Cls, int Tex, bool DepthWrite>
[[gnu::always_inline]] inline void span_kernel(uint8_t* row, uint32_t* drow, int j0, int j1, int ps,
                                               const SpanState& s, const RasterTexture& tex) {
  int j = j0;
  for (uint32_t z = s.z; j < j1 && z >= drow[j]; z += s.dz) ++j;
  if (j >= j1) return;
  SpanState from = s;
  if (j > j0) span_advance<Cls, Tex>(from, static_cast<uint32_t>(j - j0));
  uint8_t* px = row + static_cast<size_t>(j) * ps;
  uint32_t* dp = drow + j;
  if constexpr (Cls == CLASS_FLAT && Tex != TEX_RGBA) {
    const int fa = s32(from.a) >> 16;
    if (fa <= 10) return;  // writes nothing
    if (fa >= 240)
      span_loop<Cls, Tex, DepthWrite, ALPHA_OPAQUE>(px, dp, j, j1, ps, from, tex);
    else
      span_loop<Cls, Tex, DepthWrite, ALPHA_BLEND>(px, dp, j, j1, ps, from, tex);
  } else {
    span_loop<Cls, Tex, DepthWrite, ALPHA_PER_PIXEL>(px, dp, j, j1, ps, from, tex);
  }
}

// Eight pixels at a time (AVX2): draws pixels [0, n) of a span of 3-byte
// pixels starting at px and dp, exactly as span_kernel draws them; the row
// goes on for `room` pixels from px (room >= n). The last group of eight may
// reach past the span's end while it stays in the row: the pixels there are
// read and written back unchanged, as pixels failing a test are (a span's
// row belongs to one band or is locked around the span). The pixels of a
// span from the first one whose texture coordinate would be clamped, and
// the end of a span whose last group does not fit in the row, are drawn one
// at a time.
using WideSpanFn = void (*)(uint8_t* px, uint32_t* dp, int n, int room, const SpanState& s,
                            const RasterTexture& tex);

// Spans at least this long take the eight-pixel loops (shorter ones do
// fewer pixels than the set-up of a group of eight costs).
constexpr int WIDE_SPAN_MIN = 4;

// The loop for a colour class, texture format and depth write with this
// texture, or null where the wide loops are not built, the processor lacks
// AVX2, they are switched off, or the texture is too large for 32-bit texel
// offsets or too small to read four bytes from.
WideSpanFn wide_span_for(int cls, int tex_format, bool depth_write, const RasterTexture& tex);

}  // namespace raster_span
