#include "vartok_engine/render/tile_render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "platform/job_threads.h"
#include "platform/sysinfo.h"
#include "vartok_engine/render/framebuffer.h"
#include "vartok_engine/render/sprite_tiles.h"

// SSE2 is part of every x86-64 processor; the 32-bit builds enable it.
#if defined(__SSE2__) && !defined(VARTOK_SCALAR_SPANS)
#include <emmintrin.h>
#define TILE_SSE2 1
// Eight-pixel blends where the processor has AVX2 (checked when running);
// the same whole-number steps as the four-pixel ones.
#if defined(__x86_64__) && !defined(_WIN32) && defined(__GNUC__)
#include <immintrin.h>
#define TILE_AVX2 1
#endif
#endif

namespace {

constexpr float kInsideEps = 0.00002f;

// A triangle prepared for the point test of the tile renderer: barycentric
// s along (b - a) and t along (c - a), inside when s >= -0.00002,
// t >= -0.00002 and s + t <= 1.00002.
struct Tri {
  float ax, ay;
  float e0x, e0y, e1x, e1y;
  float d00, d01, d11, inv;
  bool valid;
};

Tri make_tri(float ax, float ay, float bx, float by, float cx, float cy) {
  Tri t;
  t.ax = ax, t.ay = ay;
  t.e0x = bx - ax, t.e0y = by - ay;
  t.e1x = cx - ax, t.e1y = cy - ay;
  t.d00 = t.e0x * t.e0x + t.e0y * t.e0y;
  t.d01 = t.e0x * t.e1x + t.e0y * t.e1y;
  t.d11 = t.e1x * t.e1x + t.e1y * t.e1y;
  const float denom = t.d00 * t.d11 - t.d01 * t.d01;
  t.valid = denom != 0 && std::isfinite(denom);
  t.inv = t.valid ? 1.0f / denom : 0.0f;
  return t;
}

// Barycentric coordinates of p; false when p lies outside (or the triangle
// is degenerate).
inline bool tri_coords(const Tri& t, float px, float py, float* s, float* u) {
  if (!t.valid) return false;
  const float vx = px - t.ax, vy = py - t.ay;
  const float d20 = vx * t.e0x + vy * t.e0y;
  const float d21 = vx * t.e1x + vy * t.e1y;
  *s = (t.d11 * d20 - t.d01 * d21) * t.inv;
  *u = (t.d00 * d21 - t.d01 * d20) * t.inv;
  return *s >= -kInsideEps && *u >= -kInsideEps && *s + *u <= 1.0f + kInsideEps;
}

inline bool tri_inside(const Tri& t, float px, float py) {
  float s, u;
  return tri_coords(t, px, py, &s, &u);
}

// A convex shape made of two triangles (a rotated quad or a clip quad).
struct TwoTri {
  Tri a, b;
  bool inside(float x, float y) const { return tri_inside(a, x, y) || tri_inside(b, x, y); }
};

// The quad test of the covering search: triangles (p0, p1, p2) and (p0, p2, p3).
TwoTri quad_shape(const float (&px)[4], const float (&py)[4]) {
  return {make_tri(px[0], py[0], px[1], py[1], px[2], py[2]),
          make_tri(px[0], py[0], px[2], py[2], px[3], py[3])};
}

// Narrows [*x0, *x1] (inclusive) to the pixels of row y inside a convex
// shape; the run is contiguous, so once a pixel is inside, the test jumps 6
// columns ahead while the pixel there is inside too. False when none is.
bool convex_span(const TwoTri& shape, float y, int* x0, int* x1) {
  int a = *x0;
  while (a <= *x1 && !shape.inside(static_cast<float>(a), y)) ++a;
  if (a > *x1) return false;
  int b = a;
  while (b + 6 <= *x1 && shape.inside(static_cast<float>(b + 6), y)) b += 6;
  while (b + 1 <= *x1 && shape.inside(static_cast<float>(b + 1), y)) ++b;
  *x0 = a;
  *x1 = b;
  return true;
}

// Float to int toward zero for values already limited to a sane range.
inline int itrunc(float v) {
  return static_cast<int>(v);
}

// Smallest integer >= v, for limited values.
inline int iceil(float v) {
  return static_cast<int>(std::ceil(v));
}

inline int ifloor(float v) {
  return static_cast<int>(std::floor(v));
}

struct TileBox {
  int x0, y0, x1, y1;  // columns x0..x1-1, rows y0..y1-1
};

struct Texel {
  int r, g, b, a;
};

// The sprite buffer's size while a stage draws.
struct Canvas {
  uint8_t* pixels;
  int w, h;
  float fw, fh;
};

// Blends a source pixel into the sprite buffer. Sources at or above the
// threshold replace the pixel; onto a transparent pixel the source is stored
// with its own alpha; otherwise the colours mix and the alphas add.
inline void blend(uint8_t* d, int r, int g, int b, int a, int threshold) {
  if (a >= threshold || d[3] == 0) {
    const uint8_t px[4] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
                           static_cast<uint8_t>(a)};
    std::memcpy(d, px, 4);
    return;
  }
  const int ia = 255 - a;
  d[0] = static_cast<uint8_t>((r * a + d[0] * ia) >> 8);
  d[1] = static_cast<uint8_t>((g * a + d[1] * ia) >> 8);
  d[2] = static_cast<uint8_t>((b * a + d[2] * ia) >> 8);
  d[3] = static_cast<uint8_t>(std::min(255, d[3] + a));
}

// A source pixel as one word: bytes R, G, B, A in memory order.
inline uint32_t pixel_word(int r, int g, int b, int a) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
         static_cast<uint32_t>(a) << 24;
}

#ifdef TILE_SSE2
// blend() on four pixels at once: sources below `floor` leave their pixel,
// the others replace it at or above `threshold` or onto alpha 0, else mix.
// Every colour sum r a + d (255 - a) is at most 255 * 255, so the sixteen-bit
// lanes hold it exactly.
inline __m128i blend4(__m128i dst, __m128i src, __m128i threshold_less1, __m128i floor) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i alpha_byte = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i alpha = _mm_srli_epi32(src, 24);
  const __m128i keep = _mm_cmpgt_epi32(floor, alpha);
  const __m128i replace = _mm_andnot_si128(keep, _mm_or_si128(_mm_cmpgt_epi32(alpha, threshold_less1),
                                                                _mm_cmpeq_epi32(_mm_and_si128(dst, alpha_byte), zero)));
  if (_mm_movemask_epi8(replace) == 0xFFFF) return src;  // opaque sources, or onto cleared pixels
  const __m128i a16 = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
  const __m128i a_lo = _mm_unpacklo_epi32(a16, a16), a_hi = _mm_unpackhi_epi32(a16, a16);
  const __m128i c255 = _mm_set1_epi16(255);
  auto mix = [&](__m128i s, __m128i d, __m128i a) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(d, _mm_sub_epi16(c255, a))), 8);
  };
  const __m128i mixed_lo = mix(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(dst, zero), a_lo);
  const __m128i mixed_hi = mix(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(dst, zero), a_hi);
  const __m128i summed = _mm_adds_epu8(dst, _mm_and_si128(src, alpha_byte));  // min(255, d3 + a)
  const __m128i mixed = _mm_or_si128(_mm_andnot_si128(alpha_byte, _mm_packus_epi16(mixed_lo, mixed_hi)),
                                     _mm_and_si128(summed, alpha_byte));
  // Kept lanes take the pixel itself, replaced ones the source.
  const __m128i other = _mm_or_si128(_mm_and_si128(keep, dst), _mm_andnot_si128(keep, mixed));
  return _mm_or_si128(_mm_and_si128(replace, src), _mm_andnot_si128(replace, other));
}
#endif

#ifdef TILE_AVX2
std::atomic<bool> g_wide_blend_off{false};

const bool g_wide_blend_possible = sysinfo_cpu_has_avx2() != 0;

bool wide_blend_possible() { return g_wide_blend_possible; }

// blend4() on eight pixels. The byte and word unpacks and the pack work in
// each 128-bit half, so each half holds four pixels as blend4() does.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i blend8(__m256i dst, __m256i src, __m256i threshold_less1,
                                                                  __m256i floor) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i alpha_byte = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i alpha = _mm256_srli_epi32(src, 24);
  const __m256i keep = _mm256_cmpgt_epi32(floor, alpha);
  const __m256i replace = _mm256_andnot_si256(
      keep, _mm256_or_si256(_mm256_cmpgt_epi32(alpha, threshold_less1),
                            _mm256_cmpeq_epi32(_mm256_and_si256(dst, alpha_byte), zero)));
  if (_mm256_movemask_epi8(replace) == -1) return src;
  const __m256i a16 = _mm256_or_si256(alpha, _mm256_slli_epi32(alpha, 16));
  const __m256i a_lo = _mm256_unpacklo_epi32(a16, a16), a_hi = _mm256_unpackhi_epi32(a16, a16);
  const __m256i c255 = _mm256_set1_epi16(255);
  const auto mix = [&](__m256i s, __m256i d, __m256i a) __attribute__((target("avx2"), always_inline)) {
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(s, a), _mm256_mullo_epi16(d, _mm256_sub_epi16(c255, a))), 8);
  };
  const __m256i mixed_lo = mix(_mm256_unpacklo_epi8(src, zero), _mm256_unpacklo_epi8(dst, zero), a_lo);
  const __m256i mixed_hi = mix(_mm256_unpackhi_epi8(src, zero), _mm256_unpackhi_epi8(dst, zero), a_hi);
  const __m256i summed = _mm256_adds_epu8(dst, _mm256_and_si256(src, alpha_byte));
  const __m256i mixed = _mm256_or_si256(_mm256_andnot_si256(alpha_byte, _mm256_packus_epi16(mixed_lo, mixed_hi)),
                                        _mm256_and_si256(summed, alpha_byte));
  const __m256i other = _mm256_or_si256(_mm256_and_si256(keep, dst), _mm256_andnot_si256(keep, mixed));
  return _mm256_or_si256(_mm256_and_si256(replace, src), _mm256_andnot_si256(replace, other));
}

// The whole groups of eight of blend_run(); returns the pixels done.
template <bool kSame>
[[gnu::target("avx2"), gnu::noinline]] int blend_run_wide(uint8_t* d, const uint32_t* src, int n, int threshold,
                                                          int floor) {
  const __m256i threshold_less1 = _mm256_set1_epi32(threshold - 1), floor8 = _mm256_set1_epi32(floor);
  const __m256i same = _mm256_set1_epi32(static_cast<int>(*src));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i* p = reinterpret_cast<__m256i*>(d + 4 * i);
    const __m256i s = kSame ? same : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    _mm256_storeu_si256(p, blend8(_mm256_loadu_si256(p), s, threshold_less1, floor8));
  }
  return i;
}
#endif

// Blends n sources into the pixels from d on, each as blend() with the
// threshold; sources whose alpha is below `floor` leave their pixel alone.
// With kSame all n take the word *src, else pixel i takes src[i]. Only the n
// pixels are read and written (the pixels after them may belong to another
// band).
template <bool kSame>
void blend_run(uint8_t* d, const uint32_t* src, int n, int threshold, int floor) {
  if (kSame) {
    const int alpha = static_cast<int>(*src >> 24);
    if (alpha < floor) return;
    if (alpha >= threshold) {  // replaces every pixel
      for (int i = 0; i < n; ++i) std::memcpy(d + 4 * i, src, 4);
      return;
    }
  }
#ifdef TILE_SSE2
  const __m128i threshold_less1 = _mm_set1_epi32(threshold - 1), floor4 = _mm_set1_epi32(floor);
  const __m128i same = _mm_set1_epi32(static_cast<int>(*src));
  auto source = [&](int i) {
    return kSame ? same : _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
  };
  int i = 0;
#ifdef TILE_AVX2
  if (n >= 8 && !g_wide_blend_off.load(std::memory_order_relaxed) && wide_blend_possible())
    i = blend_run_wide<kSame>(d, src, n, threshold, floor);
#endif
  for (; i + 4 <= n; i += 4) {
    __m128i* p = reinterpret_cast<__m128i*>(d + 4 * i);
    _mm_storeu_si128(p, blend4(_mm_loadu_si128(p), source(i), threshold_less1, floor4));
  }
  if (i < n) {
    // The last one to three pixels: loaded and stored as one word, two
    // words, or two words and one.
    const int rest = n - i;
    auto load = [rest](const void* p) {
      const uint8_t* b = static_cast<const uint8_t*>(p);
      uint32_t last;
      std::memcpy(&last, b + 4 * (rest - 1), 4);
      if (rest == 1) return _mm_cvtsi32_si128(static_cast<int>(last));
      const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b));
      return rest == 2 ? two : _mm_unpacklo_epi64(two, _mm_cvtsi32_si128(static_cast<int>(last)));
    };
    uint8_t* p = d + 4 * i;
    const __m128i out = blend4(load(p), kSame ? same : load(src + i), threshold_less1, floor4);
    if (rest >= 2) _mm_storel_epi64(reinterpret_cast<__m128i*>(p), out);
    if (rest != 2) {
      const uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(rest == 1 ? out : _mm_srli_si128(out, 8)));
      std::memcpy(p + 4 * (rest - 1), &last, 4);
    }
  }
#else
  for (int i = 0; i < n; ++i, d += 4) {
    const uint32_t s = src[kSame ? 0 : i];
    const int a = static_cast<int>(s >> 24);
    if (a >= floor)
      blend(d, static_cast<int>(s & 0xFF), static_cast<int>(s >> 8 & 0xFF), static_cast<int>(s >> 16 & 0xFF), a,
            threshold);
  }
#endif
}

// What the bilinear mix of a texel with its three neighbours (right, below,
// below right; the same clamped offsets as the mix) can give, per texel of a
// small RGBA picture: the low byte is the largest alpha of the four, the high
// byte tells whether all four texels are equal or at least share a colour.
// Equal texels mix to exactly that texel, shared colours to that colour with
// a mixed alpha, and the mixed alpha is never above the largest one.
enum : uint16_t { kMixedTexels = 0, kSameColour = 1 << 8, kSameTexels = 2 << 8 };

// Reads textures for one entry.
struct Sampler {
  const uint8_t* px;
  int w, h, bpp;
  size_t last;  // byte offset of the last texel
  const uint16_t* mix_info = nullptr;  // per texel, see above; null when not made
  // Per texel row (with mix_info): the last column whose neighbourhood has
  // an alpha of 3 or more, -1 for none; later columns can show nothing.
  const int16_t* last_shown = nullptr;
  // Per texel (with mix_info): the alphas of the texel and its right, lower
  // and lower right neighbours (the clamped offsets of the mix), a byte each.
  const uint32_t* mix_alphas = nullptr;
  int64_t texels = 0;  // w * h

  inline Texel at(size_t off) const {
    const uint8_t* p = px + std::min(off, last);
    return {p[0], p[1], p[2], bpp == 4 ? p[3] : 255};
  }
  inline Texel nearest(float u, float v) const {
    int64_t col = (static_cast<int64_t>(u * 65536.0f) * w) >> 16;
    int64_t row = static_cast<int64_t>(v * static_cast<float>(h));
    col = std::clamp<int64_t>(col, 0, w - 1);
    row = std::clamp<int64_t>(row, 0, h - 1);
    return at(static_cast<size_t>((row * w + col) * bpp));
  }
  inline Texel bilinear(float u, float v) const {
    const float fx = u * static_cast<float>(w), fy = v * static_cast<float>(h);
    const int ix = itrunc(fx), iy = itrunc(fy);
    const float wx = std::clamp(fx - static_cast<float>(ix), 0.0f, 1.0f);
    const float wy = std::clamp(fy - static_cast<float>(iy), 0.0f, 1.0f);
    const int64_t base = (static_cast<int64_t>(iy) * w + ix) * bpp;
    auto off = [&](int64_t o) { return static_cast<size_t>(std::max<int64_t>(o, 0)); };
#ifdef TILE_SSE2
    // The four channels side by side: each lane takes the same float steps
    // as the channel-by-channel mix below.
    const __m128 top = mix_row(at4(off(base)), at4(off(base + bpp)), wx);
    const __m128 bottom = mix_row(at4(off(base + static_cast<int64_t>(w) * bpp)),
                                  at4(off(base + static_cast<int64_t>(w) * bpp + bpp)), wx);
    const __m128i c = _mm_cvttps_epi32(_mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), _mm_set1_ps(wy))));
    alignas(16) int32_t ch[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(ch), c);
    return {ch[0], ch[1], ch[2], ch[3]};
#else
    const Texel p00 = at(off(base)), p10 = at(off(base + bpp));
    const Texel p01 = at(off(base + static_cast<int64_t>(w) * bpp));
    const Texel p11 = at(off(base + static_cast<int64_t>(w) * bpp + bpp));
    auto mix = [&](int c00, int c10, int c01, int c11) {
      const float top = c00 + (c10 - c00) * wx;
      const float bottom = c01 + (c11 - c01) * wx;
      return itrunc(top + (bottom - top) * wy);
    };
    return {mix(p00.r, p10.r, p01.r, p11.r), mix(p00.g, p10.g, p01.g, p11.g),
            mix(p00.b, p10.b, p01.b, p11.b), mix(p00.a, p10.a, p01.a, p11.a)};
#endif
  }
  // The bilinear sample of texel k of a four-byte picture with the weights
  // wx, wy, for a neighbourhood that shares one colour: only the alpha is
  // mixed, in the same float steps as the four-channel mix.
  inline Texel alpha_mix(int64_t k, float wx, float wy) const {
    const uint32_t alphas = mix_alphas[k];
    const uint8_t* p = px + k * 4;
#ifdef TILE_SSE2
    // The top and bottom mixes side by side, each lane in the same float
    // steps: the alphas as floats a00 a10 a01 a11, the differences of the
    // whole numbers exact in floats too.
    const __m128i zero = _mm_setzero_si128();
    const __m128 a = _mm_cvtepi32_ps(
        _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(alphas)), zero), zero));
    const __m128 left = _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 0, 2, 0));   // a00 a01
    const __m128 right = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 3, 1));  // a10 a11
    const __m128 mixed = _mm_add_ps(left, _mm_mul_ps(_mm_sub_ps(right, left), _mm_set1_ps(wx)));
    const float top = _mm_cvtss_f32(mixed);
    const float bottom = _mm_cvtss_f32(_mm_shuffle_ps(mixed, mixed, _MM_SHUFFLE(1, 1, 1, 1)));
    return {p[0], p[1], p[2], itrunc(top + (bottom - top) * wy)};
#else
    const int a00 = static_cast<int>(alphas & 0xFF), a10 = static_cast<int>(alphas >> 8 & 0xFF);
    const int a01 = static_cast<int>(alphas >> 16 & 0xFF), a11 = static_cast<int>(alphas >> 24);
    const float top = static_cast<float>(a00) + static_cast<float>(a10 - a00) * wx;
    const float bottom = static_cast<float>(a01) + static_cast<float>(a11 - a01) * wx;
    return {p[0], p[1], p[2], itrunc(top + (bottom - top) * wy)};
#endif
  }
#ifdef TILE_SSE2
  // The texel at a byte offset as four 32-bit channels (alpha 255 for
  // three-byte pictures).
  inline __m128i at4(size_t off) const {
    const uint8_t* p = px + std::min(off, last);
    const uint32_t bytes = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(bpp == 4 ? p[3] : 255) << 24;
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(bytes)), zero), zero);
  }
  // c0 + (c1 - c0) * t per channel: the difference in integers, then floats.
  static inline __m128 mix_row(__m128i c0, __m128i c1, float t) {
    return _mm_add_ps(_mm_cvtepi32_ps(c0), _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(c1, c0)), _mm_set1_ps(t)));
  }
#endif
};

enum class Sampling { kBilinear, kNearest, kDirect };

// Draws one textured or solid pixel of an entry.
struct Shader {
  const DrawEntry* e;
  bool textured;
  Sampler tex;
  // Sampled alphas below this leave the pixel unchanged (after modulation
  // by the entry's alpha they stay below 3).
  int alpha_floor = 3;

  // What bilinear sampling at v keeps for a whole row of samples.
  struct SampleRow {
    int64_t first_texel;  // texel index of column 0 in the sampled texel row
    float wy;
  };
  inline SampleRow sample_row(float v) const {
    const float fy = v * static_cast<float>(tex.h);
    const int iy = itrunc(fy);
    return {static_cast<int64_t>(iy) * tex.w, std::clamp(fy - static_cast<float>(iy), 0.0f, 1.0f)};
  }

  // The bilinear sample at (u, v) (row from sample_row(v)); false when it
  // cannot change the pixel. Neighbourhoods that are transparent, uniform or
  // of one colour skip the four-channel mix; the result is the same.
  inline bool bilinear(float u, float v, const SampleRow& row, Texel* s) const {
    if (tex.mix_info != nullptr) {
      const float fx = u * static_cast<float>(tex.w);
      const int ix = itrunc(fx);
      const int64_t k = row.first_texel + ix;
      if (k >= 0 && k < tex.texels) {
        const uint16_t info = tex.mix_info[k];
        if ((info & 0xFF) < alpha_floor) return false;
        *s = shown_sample(k, info, fx, ix, u, v, row);
        return true;
      }
    }
    *s = tex.bilinear(u, v);
    return true;
  }
  // The bilinear sample at (u, v) of texel k, whose mix_info entry `info`
  // says it can show (fx = u w, ix its column): the texel itself where its
  // neighbourhood is uniform, the alpha alone mixed where it shares one
  // colour, else the four-channel mix.
  inline Texel shown_sample(int64_t k, uint16_t info, float fx, int ix, float u, float v,
                            const SampleRow& row) const {
    if (info >= kSameTexels) {
      const uint8_t* p = tex.px + k * 4;
      return {p[0], p[1], p[2], p[3]};
    }
    if (info >= kSameColour) return tex.alpha_mix(k, std::clamp(fx - static_cast<float>(ix), 0.0f, 1.0f), row.wy);
    return tex.bilinear(u, v);
  }
  inline bool bilinear(float u, float v, Texel* s) const { return bilinear(u, v, sample_row(v), s); }
  // Colour factors of a textured quad: a colour byte below 254 multiplies
  // its channel by byte / 256; the others leave it (256 / 256).
  int mul_r = 256, mul_g = 256, mul_b = 256, mul_a = 256;

  // A sample with the colour factors applied, as a source word.
  inline uint32_t word(Texel s) const {
    return pixel_word((s.r * mul_r) >> 8, (s.g * mul_g) >> 8, (s.b * mul_b) >> 8, (s.a * mul_a) >> 8);
  }
  // The source words of m pixels that sample texel k (a neighbourhood of
  // one colour), wx[i] the weight of pixel i across (u w less its column,
  // limited to 0..1): the alpha mixed with each pixel's own weight, as
  // shown_sample() and word() give it. Writes up to three words after the m
  // (wx holds three more values).
  void alpha_words(int64_t k, const float* wx, int m, float wy, uint32_t* out) const {
    const uint8_t* p = tex.px + k * 4;
    const uint32_t colour = pixel_word((p[0] * mul_r) >> 8, (p[1] * mul_g) >> 8, (p[2] * mul_b) >> 8, 0);
#ifdef TILE_SSE2
    const uint32_t alphas = tex.mix_alphas[k];
    const int a00 = static_cast<int>(alphas & 0xFF), a10 = static_cast<int>(alphas >> 8 & 0xFF);
    const int a01 = static_cast<int>(alphas >> 16 & 0xFF), a11 = static_cast<int>(alphas >> 24);
    const __m128 top0 = _mm_set1_ps(static_cast<float>(a00)), top_step = _mm_set1_ps(static_cast<float>(a10 - a00));
    const __m128 bottom0 = _mm_set1_ps(static_cast<float>(a01));
    const __m128 bottom_step = _mm_set1_ps(static_cast<float>(a11 - a01));
    const __m128 weight_y = _mm_set1_ps(wy);
    const __m128i factor = _mm_set1_epi32(mul_a), colour4 = _mm_set1_epi32(static_cast<int>(colour));
    for (int i = 0; i < m; i += 4) {
      const __m128 across = _mm_loadu_ps(wx + i);
      const __m128 top = _mm_add_ps(top0, _mm_mul_ps(top_step, across));
      const __m128 bottom = _mm_add_ps(bottom0, _mm_mul_ps(bottom_step, across));
      const __m128i mixed = _mm_cvttps_epi32(_mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), weight_y)));
      // mixed * mul_a fits the low sixteen bits (255 * 256).
      const __m128i alpha = _mm_srli_epi32(_mm_mullo_epi16(mixed, factor), 8);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(colour4, _mm_slli_epi32(alpha, 24)));
    }
#else
    for (int i = 0; i < m; ++i) {
      const Texel s = tex.alpha_mix(k, wx[i], wy);
      out[i] = colour | static_cast<uint32_t>((s.a * mul_a) >> 8) << 24;
    }
#endif
  }

  inline void put(uint8_t* d, Texel s) const {
    s.r = (s.r * mul_r) >> 8;
    s.g = (s.g * mul_g) >> 8;
    s.b = (s.b * mul_b) >> 8;
    s.a = (s.a * mul_a) >> 8;
    if (s.a < 3) return;
    blend(d, s.r, s.g, s.b, s.a, 253);
  }
  // The n pixels from d on under an untextured entry.
  inline void solid_row(uint8_t* d, int n) const {
    const uint32_t word = pixel_word(e->red, e->green, e->blue, e->alpha);
    blend_run<true>(d, &word, n, 254, 0);
  }
};

bool clip_is_rect(const float (&cx)[4], const float (&cy)[4]) {
  // Points: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
  return cx[0] == cx[2] && cx[1] == cx[3] && cy[0] == cy[1] && cy[2] == cy[3];
}

void clip_points(const DrawEntry& e, const Canvas& cv, float (&cx)[4], float (&cy)[4]) {
  for (int i = 0; i < 4; ++i) {
    cx[i] = e.clip[2 * i] * cv.fw;
    cy[i] = e.clip[2 * i + 1] * cv.fh;
  }
}

// The clip quad as two triangles: (bottom-left, top-right, bottom-right) and
// (top-left, top-right, bottom-left).
TwoTri clip_shape(const float (&cx)[4], const float (&cy)[4]) {
  return {make_tri(cx[2], cy[2], cx[1], cy[1], cx[3], cy[3]),
          make_tri(cx[0], cy[0], cx[1], cy[1], cx[2], cy[2])};
}

// Whether the entry is drawn without its texture (id 0, or a slot without
// pixels or out of the table).
bool entry_texture(const DrawEntry& e, LayerTextureView* view) {
  return e.texture >= 1 && layer_texture_view(e.texture, view);
}

// Does entry e hide the whole tile? (covering search, one candidate)
bool covers_tile(const DrawEntry& e, const Canvas& cv, const TileBox& t) {
  if (e.alpha != 255) return false;
  if (e.texture != 0) {
    LayerTextureView view;
    if (entry_texture(e, &view) && view.bytes_per_pixel == 4) return false;
  }
  const float tx0 = static_cast<float>(t.x0), tx1 = static_cast<float>(t.x1);
  const float ty0 = static_cast<float>(t.y0), ty1 = static_cast<float>(t.y1);
  if (e.clip[0] >= -1) {
    float cx[4], cy[4];
    clip_points(e, cv, cx, cy);
    if (clip_is_rect(cx, cy)) {
      if (!(std::min(cx[0], cx[1]) <= tx0 && std::max(cx[0], cx[1]) >= tx1 &&
            std::min(cy[0], cy[2]) <= ty0 && std::max(cy[0], cy[2]) >= ty1))
        return false;
    } else {
      // Corners bottom-left, bottom-right, top-right, top-left for the quad test.
      const float qx[4] = {cx[2], cx[3], cx[1], cx[0]};
      const float qy[4] = {cy[2], cy[3], cy[1], cy[0]};
      const TwoTri q = quad_shape(qx, qy);
      if (!(q.inside(tx0, ty0) && q.inside(tx0, ty1) && q.inside(tx1, ty0) && q.inside(tx1, ty1)))
        return false;
    }
  }
  if (e.rotated == 0) {
    return itrunc(e.x0 * cv.fw + 0.4f) <= t.x0 && t.x1 <= itrunc(e.x1 * cv.fw) &&
           itrunc(e.y0 * cv.fh + 0.4f) <= t.y0 && t.y1 <= itrunc(e.y1 * cv.fh);
  }
  const float px[4] = {e.x0 * cv.fw, e.x1 * cv.fw, e.x2 * cv.fw, e.x3 * cv.fw};
  const float py[4] = {e.y0 * cv.fh, e.y1 * cv.fh, e.y2 * cv.fh, e.y3 * cv.fh};
  const float minx = std::min({px[0], px[1], px[2], px[3]});
  const float maxx = std::max({px[0], px[1], px[2], px[3]});
  const float miny = std::min({py[0], py[1], py[2], py[3]});
  const float maxy = std::max({py[0], py[1], py[2], py[3]});
  if (maxx < tx0 || minx > tx1 + 0.001f || maxy < ty0 || miny > ty1 + 0.001f) return false;
  const TwoTri q = quad_shape(px, py);
  return q.inside(tx1 + 0.001f, ty0) && q.inside(tx0, ty1 + 0.001f) && q.inside(tx0, ty0) &&
         q.inside(tx1 + 0.001f, ty1 + 0.001f);
}

// Index of the topmost entry that covers the tile, or -1.
int find_occluder(const DrawList& dl, const Canvas& cv, const TileBox& t) {
  for (int i = dl.count - 1; i >= 0; --i) {
    const DrawEntry& e = dl.entries[i];
    if (e.texture == kDrawFiller) {
      if (i > 8) {
        bool run = true;
        for (int k = 1; k <= 7 && run; ++k) run = dl.entries[i - k].texture == kDrawFiller;
        if (run) i -= 7;  // with the loop's own step, all eight are skipped
      }
      continue;
    }
    if (covers_tile(e, cv, t)) return i;
  }
  return -1;
}

void fill_tile(const Canvas& cv, const TileBox& t, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  const int x1 = std::min(t.x1, cv.w), y1 = std::min(t.y1, cv.h);
  if (x1 <= t.x0) return;
  const size_t bytes = static_cast<size_t>(x1 - t.x0) * 4;
  const uint32_t word = pixel_word(r, g, b, a);
  // The first row is filled a pixel at a time, the others copy it.
  uint8_t* first = nullptr;
  for (int y = t.y0; y < y1; ++y) {
    uint8_t* p = cv.pixels + (static_cast<size_t>(y) * cv.w + t.x0) * 4;
    if (word == 0) {
      std::memset(p, 0, bytes);
    } else if (first != nullptr) {
      std::memcpy(p, first, bytes);
    } else {
      for (size_t i = 0; i < bytes; i += 4) std::memcpy(p + i, &word, 4);
      first = p;
    }
  }
}

// Limits a pixel run [*a, *b] of row y by the entry's clip. False when the
// run is empty; *stop is set when the clip quad lies wholly above the row.
struct Clip {
  enum Mode { kNone, kRect, kQuad } mode = kNone;
  float left = 0, right = 0, top = 0, bottom = 0;
  float min_y = 0, max_y = 0;
  TwoTri quad{};

  bool row_visible(int y, bool* stop) const {
    const float fy = static_cast<float>(y);
    if (mode == kRect) return fy >= top && fy <= bottom;
    if (mode == kQuad) {
      if (fy > max_y) {
        *stop = true;
        return false;
      }
      return fy >= min_y;
    }
    return true;
  }
  // Limits the rows ya..yend-1 and columns xa..xb of an entry to a clip
  // rectangle and to the buffer's first row and column.
  void limit_box(int* xa, int* xb, int* ya, int* yend) const {
    if (mode == kRect) {
      *ya = std::max(*ya, itrunc(top));
      *yend = std::min(*yend, itrunc(bottom + 1));
      *xa = std::max(*xa, itrunc(left));
      *xb = std::min(*xb, itrunc(right + 1));
    }
    *xa = std::max(*xa, 0);
    *ya = std::max(*ya, 0);
  }
  bool limit(int y, int* a, int* b) const {
    if (mode == kRect) {
      *a = std::max(*a, iceil(left));
      *b = std::min(*b, ifloor(right));
      return *a <= *b;
    }
    if (mode == kQuad) return convex_span(quad, static_cast<float>(y) + 0.000001f, a, b);
    return true;
  }
};

Clip make_clip(const DrawEntry& e, const Canvas& cv) {
  Clip c;
  if (e.clip[0] < -1) return c;
  float cx[4], cy[4];
  clip_points(e, cv, cx, cy);
  if (clip_is_rect(cx, cy)) {
    c.mode = Clip::kRect;
    c.left = std::min(cx[0], cx[1]);
    c.right = std::max(cx[0], cx[1]);
    c.top = std::min(cy[0], cy[2]);
    c.bottom = std::max(cy[0], cy[2]);
  } else {
    c.mode = Clip::kQuad;
    c.min_y = std::min({cy[0], cy[1], cy[2], cy[3]});
    c.max_y = std::max({cy[0], cy[1], cy[2], cy[3]});
    c.quad = clip_shape(cx, cy);
  }
  return c;
}

// Sampling choice for an axis-aligned textured quad; *twice is set when each
// sample is written to two neighbouring pixels.
Sampling choose_sampling(const DrawEntry& e, const Shader& sh, float X0, float X1, float Y0,
                         float Y1, float ub2, float vb2, bool clipped, bool* twice) {
  *twice = false;
  const int qw = itrunc(X1 - X0), qh = itrunc(Y1 - Y0);
  const int tu = itrunc((ub2 - e.ua + 0.000001f) * static_cast<float>(sh.tex.w));
  const int tv = itrunc((vb2 - e.va + 0.000001f) * static_cast<float>(sh.tex.h));
  Sampling mode = Sampling::kBilinear;
  if (tu >= 22 && qw >= 22) {
    *twice = qw > ((tu > 100 || tv > 100) ? 2 * tu : 3 * tu);
    if (qh < 34 || tv < 34) {
      mode = Sampling::kBilinear;
    } else if (std::abs(tu - qw) <= 1 && std::abs(tv - qh) <= 1) {
      const bool direct = !clipped && e.red >= 254 && e.green >= 254 && e.blue >= 254 &&
                          e.alpha >= 254 && e.ua == 0 && e.ub == 1 && e.va == 0 && e.vb == 1 &&
                          sh.tex.bpp != 4;
      mode = direct ? Sampling::kDirect : Sampling::kNearest;
    } else if (static_cast<float>(qh) / tv <= 0.33f && static_cast<float>(qw) / tu <= 0.33f) {
      mode = Sampling::kNearest;
    }
  }
  if (mode == Sampling::kBilinear && (sh.tex.w > 24 || sh.tex.h > 24)) mode = Sampling::kNearest;
  return mode;
}

void draw_direct(const DrawEntry& e, const Canvas& cv, const Shader& sh, float X0, float Y0,
                 float Y1, int ya, int yend, int xa, int xb) {
  const int ox = itrunc(X0), oy = itrunc(Y0);
  for (int y = ya; y < yend; ++y) {
    const float fy = static_cast<float>(y);
    if (fy < Y0 || fy > Y1) continue;
    int row = y - oy;
    if (row > sh.tex.h) break;  // the row after the repeated last row ends the quad
    row = std::min(row, sh.tex.h - 1);
    const int c0 = std::max(xa, ox), c1 = std::min(xb, ox + sh.tex.w - 1);
    uint8_t* d = cv.pixels + (static_cast<size_t>(y) * cv.w + c0) * 4;
    const uint8_t* s = sh.tex.px + (static_cast<size_t>(row) * sh.tex.w + (c0 - ox)) * 3;
    for (int x = c0; x <= c1; ++x, d += 4, s += 3) {
      d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
    }
  }
}

// Source words of consecutive pixels of one textured row, blended in
// batches; a gap in the row flushes the batch first.
struct PendingPixels {
  static constexpr int kMax = 64;
  alignas(16) uint32_t src[kMax + 4];
  uint8_t* d = nullptr;  // the pixel of src[0]
  int n = 0;

  void flush() {
    if (n > 0) blend_run<false>(d, src, n, 253, 3);
    n = 0;
  }
  // Room for the words of m pixels (m <= kMax) from `at` on, which follows
  // the batch's last pixel; up to three words after them may be written too.
  uint32_t* reserve(uint8_t* at, int m) {
    if (n + m > kMax) flush();
    if (n == 0) d = at;
    uint32_t* w = src + n;
    n += m;
    return w;
  }
};

// Where the pixels a..b of a row of an axis-aligned quad sample the
// texture across: u from u0 stepping by du, the same on every row that starts
// at a (the rows of an entry in a tile mostly do), so it is worked out once
// for them. Per pixel its u and its weight across its texel column (u w less
// the column, limited to 0..1), and the runs of pixels that fall in one
// texel column.
struct RowMap {
  struct Run {
    int start, count, ix;  // pixels start..start + count - 1, texel column ix
  };
  int a = 0, b = -1;
  float u0 = 0, du = 0, fw = 0;
  // u from 0 up and still below 1 at the row's end even with the rounding
  // of every step (under 2^-24 of a value below 1 each), so that u w stays
  // below w: every pixel samples inside one texel row.
  bool in_one_row = false;
  std::vector<float> u, wx;  // wx has three zeros after the last pixel
  std::vector<Run> runs;

  // Makes the map for these values unless it holds them already.
  void make(int first, int last, float start_u, float step, float width) {
    if (!runs.empty() && first == a && last == b && start_u == u0 && step == du && width == fw) return;
    a = first, b = last, u0 = start_u, du = step, fw = width;
    const double steps = last - first;
    in_one_row = start_u >= 0 && step >= 0 &&
                 static_cast<double>(start_u) + steps * static_cast<double>(step) * (1 + 0x1p-23) +
                         (steps + 1) * 0x1p-23 <=
                     1 - 0x1p-20;
    const size_t n = static_cast<size_t>(last - first + 1);
    u.resize(n);
    wx.assign(n + 3, 0.0f);
    runs.clear();
    float v = start_u;
    for (size_t i = 0; i < n; ++i, v += step) {
      u[i] = v;
      const float fx = v * width;
      const int ix = itrunc(fx);
      wx[i] = std::clamp(fx - static_cast<float>(ix), 0.0f, 1.0f);
      if (!runs.empty() && runs.back().ix == ix)
        ++runs.back().count;
      else
        runs.push_back({static_cast<int>(i), 1, ix});
    }
  }
};

// One row of an axis-aligned quad sampled bilinearly at v: the pixels of
// `map` from d on (d is pixel map.a). With a mix table, the runs of pixels
// that fall on texel columns that show nothing are passed over, and the row
// ends where no column after can show anything. The pixels that sample one
// texel column of one colour are sampled together, and the samples blended
// in batches.
void bilinear_row(const Shader& sh, uint8_t* d, const RowMap& map, float v) {
  const Shader::SampleRow row = sh.sample_row(v);
  const Sampler& tex = sh.tex;
  // Columns after `last` show nothing. When every pixel of the row samples
  // inside one texel row (of the picture) it is that row's last shown column.
  int last = std::numeric_limits<int>::max();
  if (tex.mix_info != nullptr && map.in_one_row && row.first_texel >= 0 && row.first_texel + tex.w <= tex.texels)
    last = tex.last_shown[row.first_texel / tex.w];
  PendingPixels out;
  auto each_pixel = [&](const RowMap::Run& r) {
    for (int i = r.start; i < r.start + r.count; ++i)
      *out.reserve(d + 4 * i, 1) = sh.word(tex.bilinear(map.u[static_cast<size_t>(i)], v));
  };
  for (const RowMap::Run& r : map.runs) {
    const int64_t k = row.first_texel + r.ix;
    if (tex.mix_info == nullptr || k < 0 || k >= tex.texels) {
      each_pixel(r);
      continue;
    }
    const uint16_t info = tex.mix_info[k];
    if ((info & 0xFF) < sh.alpha_floor) {
      out.flush();
      if (r.ix >= last) return;  // nothing more to show in this row
      continue;
    }
    if (info < kSameColour) {
      each_pixel(r);
      continue;
    }
    const uint8_t* p = tex.px + k * 4;
    const uint32_t same = info >= kSameTexels ? sh.word({p[0], p[1], p[2], p[3]}) : 0;
    for (int i = r.start, end = r.start + r.count; i < end;) {
      const int m = std::min(end - i, PendingPixels::kMax);
      uint32_t* w = out.reserve(d + 4 * i, m);
      if (info >= kSameTexels)
        std::fill_n(w, m, same);
      else
        sh.alpha_words(k, map.wx.data() + i, m, row.wy, w);
      i += m;
    }
  }
  out.flush();
}

void draw_axis_entry(const DrawEntry& e, const Canvas& cv, const TileBox& t, const Shader& sh,
                     const Clip& clip, float ub2, float vb2, RowMap* row_map) {
  const float X0 = e.x0 * cv.fw, X1 = e.x1 * cv.fw, Y0 = e.y0 * cv.fh, Y1 = e.y1 * cv.fh;
  int ya = Y0 > static_cast<float>(t.y0) ? itrunc(Y0) : t.y0;
  int yend = std::min({t.y1, itrunc(Y1 + 1), cv.h});
  int xa = X0 > static_cast<float>(t.x0) ? itrunc(X0) : t.x0;
  int xb = std::min({t.x1, itrunc(X1 + 1), cv.w}) - 1;
  while (xa <= xb && static_cast<float>(xa) < X0) ++xa;
  while (xb >= xa && static_cast<float>(xb) > X1) --xb;
  clip.limit_box(&xa, &xb, &ya, &yend);
  if (xa > xb || ya >= yend) return;

  bool twice = false;
  Sampling mode = Sampling::kBilinear;
  if (sh.textured) {
    mode = choose_sampling(e, sh, X0, X1, Y0, Y1, ub2, vb2, clip.mode != Clip::kNone, &twice);
    if (mode == Sampling::kDirect) {
      draw_direct(e, cv, sh, X0, Y0, Y1, ya, yend, xa, xb);
      return;
    }
  }
  const bool unit_u = e.ua == 0 && e.ub == 1;
  float du = 0;
  if (unit_u)
    du = X1 == X0 ? 0 : 1.0f / (X1 - X0 + 1);
  else
    du = X1 == X0 ? 0 : (ub2 - e.ua) / (X1 - X0);
  for (int y = ya; y < yend; ++y) {
    const float fy = static_cast<float>(y);
    if (fy < Y0 || fy > Y1) continue;
    bool stop = false;
    if (!clip.row_visible(y, &stop)) {
      if (stop) break;
      continue;
    }
    int a = xa, b = xb;
    if (!clip.limit(y, &a, &b)) continue;
    uint8_t* d = cv.pixels + (static_cast<size_t>(y) * cv.w + a) * 4;
    if (!sh.textured) {
      sh.solid_row(d, b - a + 1);
      continue;
    }
    const float v = Y1 == Y0 ? e.va : e.va + (vb2 - e.va) * (fy - Y0) / (Y1 - Y0);
    float u = unit_u ? (X1 == X0 ? 0 : (static_cast<float>(a) - X0) / (X1 - X0 + 1))
                     : (X1 == X0 ? e.ua : e.ua + (ub2 - e.ua) * (static_cast<float>(a) - X0) / (X1 - X0));
    const int step = twice ? 2 : 1;
    if (mode == Sampling::kNearest) {
      for (int x = a; x <= b; x += step, d += 4 * step, u += du * step) {
        const Texel s = sh.tex.nearest(u, v);
        sh.put(d, s);
        if (twice && x + 1 <= b) sh.put(d + 4, s);
      }
    } else if (twice) {
      const Shader::SampleRow row = sh.sample_row(v);
      for (int x = a; x <= b; x += step, d += 4 * step, u += du * step) {
        Texel s;
        if (!sh.bilinear(u, v, row, &s)) continue;
        sh.put(d, s);
        if (x + 1 <= b) sh.put(d + 4, s);
      }
    } else {
      row_map->make(a, b, u, du, static_cast<float>(sh.tex.w));
      bilinear_row(sh, d, *row_map, v);
    }
  }
}

// Texture coordinates of a pixel of a rotated quad, from the triangle that
// holds it (s, t limited to 0..1).
struct RotatedMap {
  Tri first, second;  // (c0, c2, c1) and (c3, c2, c0)
  float ua, va, ub, vb;

  void uv(float x, float y, float* u, float* v) const {
    float s, t;
    const bool in_first = tri_coords(first, x, y, &s, &t);
    if (!in_first && second.valid) {
      tri_coords(second, x, y, &s, &t);
      s = std::clamp(s, 0.0f, 1.0f), t = std::clamp(t, 0.0f, 1.0f);
      const float w = 1 - s - t;
      *u = ub * (w + s) + ua * t;
      *v = va * (w + t) + vb * s;
      return;
    }
    if (!first.valid) s = t = 0;
    s = std::clamp(s, 0.0f, 1.0f), t = std::clamp(t, 0.0f, 1.0f);
    const float w = 1 - s - t;
    *u = ua * (w + t) + ub * s;
    *v = va * w + vb * (s + t);
  }
};

void draw_rotated_entry(const DrawEntry& e, const Canvas& cv, const TileBox& t, const Shader& sh,
                        const Clip& clip, float ub2, float vb2) {
  const float px[4] = {e.x0 * cv.fw, e.x1 * cv.fw, e.x2 * cv.fw, e.x3 * cv.fw};
  const float py[4] = {e.y0 * cv.fh, e.y1 * cv.fh, e.y2 * cv.fh, e.y3 * cv.fh};
  const TwoTri shape{make_tri(px[0], py[0], px[2], py[2], px[1], py[1]),
                     make_tri(px[3], py[3], px[2], py[2], px[0], py[0])};
  const RotatedMap map{shape.a, shape.b, e.ua, e.va, ub2, vb2};
  int ya = t.y0, yend = std::min(t.y1, cv.h);
  int xa = t.x0, xb = std::min(t.x1, cv.w) - 1;
  clip.limit_box(&xa, &xb, &ya, &yend);
  for (int y = ya; y < yend; ++y) {
    bool stop = false;
    if (!clip.row_visible(y, &stop)) {
      if (stop) break;
      continue;
    }
    const float fy = static_cast<float>(y) + 0.000001f;
    int a = xa, b = xb;
    if (a > b || !convex_span(shape, fy, &a, &b)) continue;
    if (!clip.limit(y, &a, &b)) continue;
    uint8_t* d = cv.pixels + (static_cast<size_t>(y) * cv.w + a) * 4;
    if (!sh.textured) {
      sh.solid_row(d, b - a + 1);
      continue;
    }
    float u, v, du = 0, dv = 0;
    map.uv(static_cast<float>(a), fy, &u, &v);
    if (b > a) {
      float u1, v1;
      map.uv(static_cast<float>(a + 1), fy, &u1, &v1);
      du = u1 - u, dv = v1 - v;
    }
    for (int x = a; x <= b; ++x, d += 4, u += du, v += dv) {
      Texel s;
      if (sh.bilinear(u, v, &s)) sh.put(d, s);
    }
  }
}

// The mix tables of the small RGBA pictures one band draws, made on first
// use; the texture table does not change while the 2D stage runs.
class MixTables {
 public:
  // The tables of a picture, or null pointers for pictures too large to be
  // worth them. The pointers stay valid until the object is destroyed.
  struct Found {
    const uint16_t* info = nullptr;      // Sampler::mix_info
    const int16_t* last_shown = nullptr;  // Sampler::last_shown
    const uint32_t* alphas = nullptr;     // Sampler::mix_alphas
  };
  Found find(int texture, const LayerTextureView& view) {
    const int64_t texels = static_cast<int64_t>(view.width) * view.height;
    if (view.bytes_per_pixel != 4 || texels > kMaxTexels) return {};
    for (const Table& t : tables_)
      if (t.texture == texture && t.pixels == view.pixels && t.width == view.width &&
          t.height == view.height)
        return {t.info.data(), t.last_shown.data(), t.alphas.data()};
    if (tables_.size() >= kMaxTables) return {};
    Table t{texture, view.pixels, view.width, view.height, {}, {}, {}};
    t.info.resize(static_cast<size_t>(texels));
    t.last_shown.assign(static_cast<size_t>(view.height), -1);
    t.alphas.resize(static_cast<size_t>(texels));
    const uint8_t* px = view.pixels;
    auto colour = [px](int64_t k) {
      const uint8_t* p = px + k * 4;
      return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
    };
    const int64_t end = texels - 1;
    for (int64_t k = 0; k < texels; ++k) {
      const int64_t n[4] = {k, std::min(k + 1, end), std::min(k + view.width, end),
                            std::min(k + view.width + 1, end)};
      int max_alpha = 0;
      bool same_colour = true, same_alpha = true;
      for (int64_t i : n) {
        max_alpha = std::max<int>(max_alpha, px[i * 4 + 3]);
        same_colour = same_colour && colour(i) == colour(k);
        same_alpha = same_alpha && px[i * 4 + 3] == px[k * 4 + 3];
      }
      const uint16_t kind = !same_colour ? kMixedTexels : same_alpha ? kSameTexels : kSameColour;
      t.info[static_cast<size_t>(k)] = static_cast<uint16_t>(kind | max_alpha);
      t.alphas[static_cast<size_t>(k)] = static_cast<uint32_t>(px[n[0] * 4 + 3]) |
                                         static_cast<uint32_t>(px[n[1] * 4 + 3]) << 8 |
                                         static_cast<uint32_t>(px[n[2] * 4 + 3]) << 16 |
                                         static_cast<uint32_t>(px[n[3] * 4 + 3]) << 24;
      if (max_alpha >= 3) t.last_shown[static_cast<size_t>(k / view.width)] = static_cast<int16_t>(k % view.width);
    }
    tables_.push_back(std::move(t));
    return {tables_.back().info.data(), tables_.back().last_shown.data(), tables_.back().alphas.data()};
  }

 private:
  static constexpr int64_t kMaxTexels = 64 * 64;
  static constexpr size_t kMaxTables = 256;
  struct Table {
    int texture;
    const uint8_t* pixels;
    int width, height;
    std::vector<uint16_t> info;
    std::vector<int16_t> last_shown;
    std::vector<uint32_t> alphas;
  };
  std::vector<Table> tables_;
};

// What one band keeps while it draws: the mix tables of its pictures and
// the row map of the entry it draws.
struct BandScratch {
  MixTables tables;
  RowMap row_map;
};

// Extent of an entry in pixels: truncated low corners, high corners + 0.4
// truncated (the bounding box of the four corners of a rotated quad).
struct Extent {
  float left, top, right, bottom;

  Extent(const DrawEntry& e, const Canvas& cv) {
    float minx = e.x0, maxx = e.x1, miny = e.y0, maxy = e.y1;
    if (e.rotated != 0) {
      minx = std::min({e.x0, e.x1, e.x2, e.x3}), maxx = std::max({e.x0, e.x1, e.x2, e.x3});
      miny = std::min({e.y0, e.y1, e.y2, e.y3}), maxy = std::max({e.y0, e.y1, e.y2, e.y3});
    }
    left = std::trunc(minx * cv.fw), top = std::trunc(miny * cv.fh);
    right = std::trunc(maxx * cv.fw + 0.4f), bottom = std::trunc(maxy * cv.fh + 0.4f);
  }
  // Whether the entry is drawn into tile columns x0..x1 (rows y0..y1).
  bool reaches_columns(float x0, float x1) const { return !(left > x1 || right < x0); }
  bool reaches_rows(float y0, float y1) const { return !(bottom < y0 || top > y1); }
};

// Draws one entry into the rows `part` of the tile `tile` (the same columns).
// Each row comes out the same whichever part of its tile it is drawn with.
void draw_entry(const DrawEntry& e, const Canvas& cv, const TileBox& tile, const TileBox& part,
                BandScratch* scratch) {
  const Extent ext(e, cv);
  if (!ext.reaches_rows(static_cast<float>(tile.y0), static_cast<float>(tile.y1)) ||
      !ext.reaches_columns(static_cast<float>(tile.x0), static_cast<float>(tile.x1)))
    return;
  if (e.rotated == 0) {
    // The rows the axis-aligned quad reaches inside the part (as the row
    // loop below would find them).
    const float Y0 = e.y0 * cv.fh, Y1 = e.y1 * cv.fh;
    const int ya = Y0 > static_cast<float>(part.y0) ? itrunc(Y0) : part.y0;
    if (ya >= std::min({part.y1, itrunc(Y1 + 1), cv.h})) return;
  }

  Shader sh{&e, false, {}};
  LayerTextureView view;
  float ub2 = e.ub, vb2 = e.vb;
  if (entry_texture(e, &view)) {
    sh.textured = true;
    const int bpp = view.bytes_per_pixel == 4 ? 4 : 3;
    sh.tex = {view.pixels, view.width, view.height, bpp,
              (static_cast<size_t>(view.width) * view.height - 1) * bpp};
    // Each channel whose colour byte is below 254 is modulated.
    if (e.red < 254) sh.mul_r = e.red;
    if (e.green < 254) sh.mul_g = e.green;
    if (e.blue < 254) sh.mul_b = e.blue;
    if (e.alpha < 254) sh.mul_a = e.alpha;
    sh.alpha_floor = sh.mul_a == 0 ? 256 : (3 * 256 + sh.mul_a - 1) / sh.mul_a;
    if (bpp == 4) {
      const MixTables::Found found = scratch->tables.find(e.texture, view);
      sh.tex.mix_info = found.info;
      sh.tex.last_shown = found.last_shown;
      sh.tex.mix_alphas = found.alphas;
      sh.tex.texels = static_cast<int64_t>(view.width) * view.height;
    }
    ub2 = e.ub - 0.9f / static_cast<float>(view.width);
    vb2 = e.vb - 0.9f / static_cast<float>(view.height);
  }
  const Clip clip = make_clip(e, cv);
  if (e.rotated != 0)
    draw_rotated_entry(e, cv, part, sh, clip, ub2, vb2);
  else
    draw_axis_entry(e, cv, part, sh, clip, ub2, vb2, &scratch->row_map);
}

// Index of the entry after i in drawing order: a filler jumps to the next
// block of 128 entries (to the next entry when it starts a block itself).
inline int next_entry(const DrawList& dl, int i) {
  if (dl.entries[i].texture != kDrawFiller) return i + 1;
  return i % 128 == 0 ? i + 1 : (i / 128 + 1) * 128;
}

// Draws entries start..count-1 into one tile.
void draw_entries(const DrawList& dl, const Canvas& cv, const TileBox& t, int start,
                  BandScratch* scratch) {
  for (int i = start; i < dl.count; i = next_entry(dl, i)) {
    const DrawEntry& e = dl.entries[i];
    if (e.texture != kDrawFiller && e.alpha > 1) draw_entry(e, cv, t, t, scratch);
  }
}

// How a tile starts before its entries are drawn.
enum class TileStart { kClear, kFill, kAsIs };

// The start of a tile whose topmost covering entry is occ (-1 for none):
// the first entry to draw, and how to prepare the pixels.
int tile_start(const DrawList& dl, int occ, TileStart* how) {
  if (occ < 0) {
    *how = TileStart::kClear;
    return 0;
  }
  const DrawEntry& e = dl.entries[occ];
  LayerTextureView view;
  if (e.rotated == 0 && e.clip[0] < -1 && !entry_texture(e, &view)) {
    *how = TileStart::kFill;
    return occ + 1;
  }
  *how = TileStart::kAsIs;
  return occ;
}

void prepare_rows(const DrawList& dl, const Canvas& cv, const TileBox& rows, TileStart how, int occ) {
  if (how == TileStart::kClear) {
    fill_tile(cv, rows, 0, 0, 0, 0);
  } else if (how == TileStart::kFill) {
    const DrawEntry& e = dl.entries[occ];
    fill_tile(cv, rows, e.red, e.green, e.blue, 255);
  }
}

// A whole tile, searching the whole list: for lists whose fillers do not
// end their blocks (see DrawList::quad_after_filler).
void render_tile(const DrawList& dl, const Canvas& cv, const TileBox& t, BandScratch* scratch) {
  const int occ = find_occluder(dl, cv, t);
  TileStart how;
  const int start = tile_start(dl, occ, &how);
  prepare_rows(dl, cv, t, how, occ);
  draw_entries(dl, cv, t, start, scratch);
}

TileBox tile_box(const Canvas& cv, int r, int c) {
  return {c * cv.w / 8, r * cv.h / 8, (c + 1) * cv.w / 8, (r + 1) * cv.h / 8};
}

// The work of one 2D stage, made once before the bands start: for every
// dirty tile its covering entry and the entries drawn over it, and the dirty
// tiles cut into parts of a few rows. The bands of the stage take the parts
// one after the other from a shared counter, so that a few busy tiles are
// shared by all bands; a row is drawn by one band exactly as a whole tile
// would draw it, so the image does not depend on who draws which part.
struct TilePlan {
  struct Tile {
    TileBox box;
    TileStart how;
    int occluder;
    int first, end;  // its entries in `entries`
  };
  struct Part {
    int tile;
    int y0, y1;  // rows y0..y1-1
  };
  bool ready = false;  // made by the running stage for `bands` bands
  int bands = 0;
  std::vector<Tile> tiles;
  std::vector<int> entries;
  std::vector<Part> parts;
  std::atomic<int> next_part{0};  // the next part a band of the stage takes
  std::vector<int> overlap[64];   // scratch: the entries reaching each tile
};

TilePlan g_plan;

// About this many parts per band, for an even share at the end of a stage.
constexpr int kPartsPerBand = 16;

// Makes the plan of the dirty tiles for `bands` bands (at least 1); false
// for lists that only the whole-list search draws right.
bool make_plan(TilePlan& plan, int bands, const DrawList& dl, const Canvas& cv) {
  if (dl.quad_after_filler) return false;
  bands = std::clamp(bands, 1, kLayerMaxBands);
  plan.bands = bands;
  plan.tiles.clear();
  plan.entries.clear();
  plan.parts.clear();
  plan.next_part.store(0, std::memory_order_relaxed);
  int tile_of[8][8];
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      tile_of[r][c] = -1;
      if (g_tile_grid.flags[r][c] == 0) continue;
      tile_of[r][c] = static_cast<int>(plan.tiles.size());
      plan.overlap[plan.tiles.size()].clear();
      plan.tiles.push_back({tile_box(cv, r, c), TileStart::kClear, -1, 0, 0});
    }
  }
  // Every entry that is drawn at all, filed under the dirty tiles its extent
  // reaches (the same extent test as draw_entry), in drawing order.
  float col_lo[8], col_hi[8], row_lo[8], row_hi[8];
  for (int k = 0; k < 8; ++k) {
    const TileBox b = tile_box(cv, k, k);
    col_lo[k] = static_cast<float>(b.x0), col_hi[k] = static_cast<float>(b.x1);
    row_lo[k] = static_cast<float>(b.y0), row_hi[k] = static_cast<float>(b.y1);
  }
  for (int i = 0; i < dl.count; i = next_entry(dl, i)) {
    const DrawEntry& e = dl.entries[i];
    if (e.texture == kDrawFiller || e.alpha <= 1) continue;
    const Extent ext(e, cv);
    for (int r = 0; r < 8; ++r) {
      if (!ext.reaches_rows(row_lo[r], row_hi[r])) continue;
      for (int c = 0; c < 8; ++c) {
        if (tile_of[r][c] < 0 || !ext.reaches_columns(col_lo[c], col_hi[c])) continue;
        plan.overlap[tile_of[r][c]].push_back(i);
      }
    }
  }
  // The covering entry of each tile: an entry that covers a tile also
  // reaches it, so searching the tile's own entries finds the topmost one.
  int rows = 0;
  for (size_t t = 0; t < plan.tiles.size(); ++t) {
    TilePlan::Tile& tile = plan.tiles[t];
    const std::vector<int>& list = plan.overlap[t];
    for (size_t j = list.size(); j-- > 0;) {
      if (covers_tile(dl.entries[list[j]], cv, tile.box)) {
        tile.occluder = list[j];
        break;
      }
    }
    const int start = tile_start(dl, tile.occluder, &tile.how);
    tile.first = static_cast<int>(plan.entries.size());
    for (int i : list)
      if (i >= start) plan.entries.push_back(i);
    tile.end = static_cast<int>(plan.entries.size());
    if (tile.box.x1 > tile.box.x0) rows += std::max(0, std::min(tile.box.y1, cv.h) - tile.box.y0);
  }
  // Parts of equal height, about kPartsPerBand per band (whole tiles for
  // one band).
  const int part_rows = bands < 2 ? cv.h : std::max(4, rows / (kPartsPerBand * bands));
  for (size_t t = 0; t < plan.tiles.size(); ++t) {
    const TileBox& box = plan.tiles[t].box;
    if (box.x1 <= box.x0) continue;
    const int y1 = std::min(box.y1, cv.h);
    for (int y = box.y0; y < y1; y += part_rows)
      plan.parts.push_back({static_cast<int>(t), y, std::min(y + part_rows, y1)});
  }
  return true;
}

void draw_part(const TilePlan& plan, const TilePlan::Part& part, const DrawList& dl, const Canvas& cv,
               BandScratch* scratch) {
  const TilePlan::Tile& tile = plan.tiles[static_cast<size_t>(part.tile)];
  const TileBox rows{tile.box.x0, part.y0, tile.box.x1, part.y1};
  prepare_rows(dl, cv, rows, tile.how, tile.occluder);
  for (int j = tile.first; j < tile.end; ++j)
    draw_entry(dl.entries[plan.entries[static_cast<size_t>(j)]], cv, tile.box, rows, scratch);
}

int layer_thread_count() {
  const int c = sysinfo_cpu_count();
  const int m = g_effects.layer_thread_mode;
  if (m == 0) return std::min(c, 8);
  if (c <= 2) return c;
  const int n = m == 1 ? c + 2 : m == 2 ? 2 * c : c;
  return std::min(n, kLayerMaxBands);
}

Canvas sprite_canvas() {
  const SpriteBuffer& sb = g_sprite_buffer;
  return {sb.pixels, sb.allocated_width, sb.allocated_height, static_cast<float>(sb.allocated_width),
          static_cast<float>(sb.allocated_height)};
}

}  // namespace

void layer_render_tiles(int band, int bands) {
  const DrawList& dl = g_draw_list;
  if (dl.capacity == 0 || g_sprite_buffer.pixels == nullptr) return;
  const Canvas cv = sprite_canvas();
  const int n = bands < 2 ? 1 : bands;
  if (n > 1 && (band < 0 || band >= n)) return;
  const int b = n > 1 ? band : 0;
  if (g_plan.ready && g_plan.bands == n) {
    // A band of the running stage: takes parts until none is left.
    BandScratch scratch;
    const int parts = static_cast<int>(g_plan.parts.size());
    for (int p = g_plan.next_part.fetch_add(1, std::memory_order_relaxed); p < parts;
         p = g_plan.next_part.fetch_add(1, std::memory_order_relaxed))
      draw_part(g_plan, g_plan.parts[static_cast<size_t>(p)], dl, cv, &scratch);
    return;
  }
  // Called on its own (not by the stage): part k belongs to band k mod n.
  if (n <= kLayerMaxBands && !dl.quad_after_filler) {
    TilePlan plan;
    make_plan(plan, n, dl, cv);
    BandScratch scratch;
    for (size_t p = static_cast<size_t>(b); p < plan.parts.size(); p += static_cast<size_t>(n))
      draw_part(plan, plan.parts[p], dl, cv, &scratch);
    return;
  }
  // Whole tiles dealt in turn: dirty tile k belongs to band k mod n.
  BandScratch scratch;
  int k = 0;
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      if (g_tile_grid.flags[r][c] == 0) continue;
      const bool mine = k % n == b;
      ++k;
      if (mine) render_tile(dl, cv, tile_box(cv, r, c), &scratch);
    }
  }
}

bool layer_set_wide_blends(bool on) {
#ifdef TILE_AVX2
  g_wide_blend_off.store(!on, std::memory_order_relaxed);
  return on && wide_blend_possible();
#else
  (void)on;
  return false;
#endif
}

void layer_render_stage() {
  layer_alloc_sprite_buffer();
  DrawList& dl = g_draw_list;
  if (dl.count < dl.previous_count && dl.count < dl.capacity) {
    const int end = std::min(dl.previous_count, dl.capacity);
    for (int i = dl.count; i < end; ++i) {
      layer_mark_entry_dirty(dl.entries[i]);
      layer_reset_draw_entry(i);
    }
  }
  dl.previous_count = dl.count;

  const int threads = layer_thread_count();
  int dirty = 0;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) dirty += g_tile_grid.flags[r][c] != 0;
  if (dirty > 0 && dl.capacity > 0) {
    const int n = threads > 1 && dirty > 1 ? std::min({threads, dirty, kLayerMaxBands}) : 1;
    g_plan.ready = make_plan(g_plan, n, dl, sprite_canvas());
    // Bands whose threads have not begun by the time this thread runs out
    // of parts are taken back and find the parts all drawn.
    job_run_bands(kLayerBandEntry, n, layer_render_tiles);
    g_plan.ready = false;
  }
  layer_reset_draw_list();
  layer_clear_dirty_tiles();
}
