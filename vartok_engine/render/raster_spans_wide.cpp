// Span loops eight pixels at a time with AVX2, chosen at run time where the
// processor has it (64-bit x86 outside Windows, where GCC does not align
// the stack for 32-byte spills). Every lane does in 32-bit integers what the
// one-pixel loop does in int, or, where a span's colour channels and alpha
// all lie in 0..255, in 16-bit words, in which every product and blend sum
// then fits; so the pixels and depth words are the same:
//   - depth, texture coordinates and colours step modulo 2^32 as there;
//   - a texture coordinate is clamped, and the clamped value kept, only in
//     pixels that pass the tests, so the running value then depends on the
//     pixels before it. A coordinate that does not fall along the span and
//     does not wrap past 2^32 stays above its limit once it is there,
//     clamped or not, so every pixel reads it as min(value, limit), which
//     the lanes do. A span starts at its first pixel in front of the depth
//     buffer; where that pixel passes the tests, a coordinate above its
//     limit is clamped there first, as the one-pixel loop does. For the
//     others the eight-pixel loop draws only the pixels before the first one
//     whose coordinate could reach a clamp, the rest one at a time;
//   - pixels that fail a test keep their bytes: the loop reads the span's
//     pixels and writes back the old bytes there. A span's row belongs to one
//     band (row bands) or is locked around the span (the other modes), so
//     the write-back of unchanged bytes meets no other writer;
//   - a span's last group of eight may reach past its end as long as it
//     stays in the row: the lanes past the end count as failing the depth
//     test, so those pixels and depth words are read and written back as
//     they were.
// Only image bytes and depth words of the span's row are read, and texels
// for the pixels that pass the depth test (the other lanes read the
// texture's first four bytes), each lane with a load of its own (faster
// than a gather on the machine the loops were measured on); a 3-byte texel
// is read as four bytes, the last texel of a texture from one byte earlier. Where a
// span's texels lie in one texture row and each group's within 32 bytes (a
// magnified texture), a group reads those 32 bytes and takes its texels from
// them by lane permutes instead of a gather; the texel bytes are the same.
#include "vartok_engine/render/raster_spans.h"

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "platform/sysinfo.h"

#if defined(__x86_64__) && !defined(_WIN32) && defined(__GNUC__)
#define RASTER_WIDE_SPANS 1
#include <immintrin.h>
#endif

namespace raster_span {
namespace {

std::atomic<bool> g_wide_off{false};

#ifdef RASTER_WIDE_SPANS

bool wide_possible() { return sysinfo_cpu_has_avx2() != 0; }

// Pixels from the span start, at most n, before the running coordinate
// c + j d (d a signed step, modulo 2^32) would first leave [0, limit].
int unclamped_run(uint32_t c, uint32_t d, uint32_t limit, int n) {
  if (c > limit) return 0;
  const int64_t step = static_cast<int32_t>(d);
  const int64_t end = static_cast<int64_t>(c) + step * (n - 1);
  if (end >= 0 && end <= static_cast<int64_t>(limit)) return n;
  if (step > 0) return static_cast<int>((static_cast<int64_t>(limit) - c) / step + 1);
  return static_cast<int>(static_cast<int64_t>(c) / -step + 1);
}

// Pixels from the span start before the running coordinate needs a clamp
// whose result depends on the pixels before it: all n where it does not
// fall along the span and does not wrap (each pixel reads min(c + j d,
// limit) then), else as unclamped_run.
[[gnu::always_inline]] inline int clamp_free_run(uint32_t c, uint32_t d, uint32_t limit, int n) {
  const int64_t step = static_cast<int32_t>(d);
  if (step >= 0 && static_cast<int64_t>(c) + step * (n - 1) <= static_cast<int64_t>(UINT32_MAX)) return n;
  return unclamped_run(c, d, limit, n);
}

#define WIDE_INLINE [[gnu::target("avx2"), gnu::always_inline]] inline

// Lanes c, c + d, ..., c + 7d (modulo 2^32).
WIDE_INLINE __m256i lanes_from(uint32_t c, uint32_t d) {
  const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  return _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(c)),
                          _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int>(d)), index));
}

// Eight steps d (modulo 2^32), from the same broadcast as lanes_from's.
WIDE_INLINE __m256i step8(uint32_t d) { return _mm256_slli_epi32(_mm256_set1_epi32(static_cast<int>(d)), 3); }

// Eight 3-byte pixels as lanes R | G << 8 | B << 16, reading exactly 24 bytes.
WIDE_INLINE __m256i load_pixels(const uint8_t* p) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i hi = _mm_alignr_epi8(b, a, 12);  // bytes 12 .. 23
  const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(a), hi, 1);
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                          0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  return _mm256_shuffle_epi8(both, spread);
}

// Writes the low three bytes of each lane as eight 3-byte pixels (24 bytes).
WIDE_INLINE void store_pixels(uint8_t* p, __m256i v) {
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i packed = _mm256_shuffle_epi8(v, pack);
  const __m128i lo = _mm256_castsi256_si128(packed);
  const __m128i hi = _mm256_extracti128_si256(packed, 1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(lo, _mm_slli_si128(hi, 12)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm_srli_si128(hi, 4));
}

WIDE_INLINE __m256i low_byte(__m256i v) { return _mm256_and_si256(v, _mm256_set1_epi32(255)); }

// Lanes R | G << 8 | B << 16 from the low 8 bits of three channels.
WIDE_INLINE __m256i pack_rgb(__m256i r, __m256i g, __m256i b) {
  return _mm256_or_si256(low_byte(r), _mm256_or_si256(_mm256_slli_epi32(low_byte(g), 8),
                                                      _mm256_slli_epi32(low_byte(b), 16)));
}

// (s a + d (255 - a)) >> 8 per lane, as the one-pixel loop blends.
WIDE_INLINE __m256i blend_channel(__m256i s, __m256i d, __m256i a, __m256i ia) {
  return _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(s, a), _mm256_mullo_epi32(d, ia)), 8);
}

WIDE_INLINE __m256i select(__m256i mask, __m256i yes, __m256i no) { return _mm256_blendv_epi8(no, yes, mask); }

// Four bytes from each byte offset of `off` (non-negative), as a gather of
// 32-bit elements does, with one load per lane: the lanes outside `mask`
// read from offset 0 instead (their values are not used).
WIDE_INLINE __m256i load_lanes(const uint8_t* base, __m256i off, __m256i mask) {
  off = _mm256_and_si256(off, mask);
  const __m128i lo = _mm256_castsi256_si128(off), hi = _mm256_extracti128_si256(off, 1);
  const uint64_t a = static_cast<uint64_t>(_mm_cvtsi128_si64(lo)), b = static_cast<uint64_t>(_mm_extract_epi64(lo, 1));
  const uint64_t c = static_cast<uint64_t>(_mm_cvtsi128_si64(hi)), d = static_cast<uint64_t>(_mm_extract_epi64(hi, 1));
  const auto at = [base](uint64_t o) {
    int v;
    __builtin_memcpy(&v, base + o, 4);
    return v;
  };
  __m128i x = _mm_cvtsi32_si128(at(a & 0xffffffffu));
  x = _mm_insert_epi32(x, at(a >> 32), 1);
  x = _mm_insert_epi32(x, at(b & 0xffffffffu), 2);
  x = _mm_insert_epi32(x, at(b >> 32), 3);
  __m128i y = _mm_cvtsi32_si128(at(c & 0xffffffffu));
  y = _mm_insert_epi32(y, at(c >> 32), 1);
  y = _mm_insert_epi32(y, at(d & 0xffffffffu), 2);
  y = _mm_insert_epi32(y, at(d >> 32), 3);
  return _mm256_inserti128_si256(_mm256_castsi128_si256(x), y, 1);
}

// Texels one 32-byte read holds for a group: eight 4-byte texels, or ten
// 3-byte ones (first bytes at most 27 bytes apart).
template <int Tex>
constexpr int window_texels() {
  return Tex == TEX_RGBA ? 8 : 10;
}

// The texels of one texture row where a span's groups read them with one
// 32-byte load each: the span's texels all lie in that row, u does not
// fall along the span and moves less than a window's texels in seven
// pixels, and the last window ends inside the picture. Null otherwise.
// Over the pixels before k the lanes read min(coordinate, limit), which
// goes one way along the span (see the clamps above).
template <int Tex>
[[gnu::always_inline]] inline const uint8_t* window_row(const RasterTexture& tex, const SpanState& s, int k) {
  constexpr int bpp = Tex == TEX_RGBA ? 4 : 3;
  const int64_t du = s32(s.du);
  if (du < 0 || 7 * du >= int64_t{window_texels<Tex>() - 1} * 65536) return nullptr;
  const uint32_t last = static_cast<uint32_t>(k - 1);
  const uint32_t row = std::min(s.v, tex.v_limit) >> 16;
  if (row != std::min(s.v + s.dv * last, tex.v_limit) >> 16) return nullptr;
  const int64_t texels = static_cast<int64_t>(tex.width) * tex.height;
  const int64_t last_start = static_cast<int64_t>(row) * tex.width + (std::min(s.u + s.du * last, tex.u_limit) >> 16);
  // 32 bytes from the last window's first texel: 3 start + 32 <= 3 texels
  // for 3-byte texels.
  if (last_start > (Tex == TEX_RGBA ? texels - 8 : texels - 11)) return nullptr;
  return tex.pixels + static_cast<size_t>(row) * static_cast<size_t>(tex.width) * bpp;
}

// The texels at columns first + rel of a window that starts at column
// `first` of a row: each lane's 4-byte texel, or for 3-byte texels the four
// bytes from its first one (the fourth byte is not used). Lanes whose rel
// lies outside the window get some texel of it.
template <int Tex>
WIDE_INLINE __m256i window_texels_at(const uint8_t* window, __m256i rel) {
  const __m256i win = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window));
  if constexpr (Tex == TEX_RGBA) {
    return _mm256_permutevar8x32_epi32(win, rel);
  } else {
    const __m256i byte = _mm256_add_epi32(rel, _mm256_slli_epi32(rel, 1));
    const __m256i word = _mm256_srli_epi32(byte, 2);
    const __m256i shift = _mm256_slli_epi32(_mm256_and_si256(byte, _mm256_set1_epi32(3)), 3);
    const __m256i lo = _mm256_permutevar8x32_epi32(win, word);
    const __m256i hi = _mm256_permutevar8x32_epi32(win, _mm256_add_epi32(word, _mm256_set1_epi32(1)));
    return _mm256_or_si256(_mm256_srlv_epi32(lo, shift),
                           _mm256_sllv_epi32(hi, _mm256_sub_epi32(_mm256_set1_epi32(32), shift)));
  }
}

// Where a group's texels come from.
enum Fetch { FETCH_NONE, FETCH_GATHER, FETCH_ROW };

// Groups of eight pixels [0, groups_end) of a span whose pixels from k on
// are left alone; row: the texture row of FETCH_ROW.
template <int Cls, int Tex, bool DepthWrite, int Alpha, bool Small, int From>
WIDE_INLINE void wide_groups(uint8_t* px, uint32_t* dp, int k, int groups_end, const SpanState& s,
                             const RasterTexture& tex, const uint8_t* row) {
  constexpr bool textured = Tex != TEX_NONE;
  constexpr bool gouraud = Cls == CLASS_GOURAUD;
  constexpr size_t bpp = Tex == TEX_RGBA ? 4 : 3;
  const __m256i bias = _mm256_set1_epi32(INT32_MIN);  // unsigned order as signed order
  const __m256i ff = _mm256_set1_epi32(255);
  __m256i zb = _mm256_xor_si256(lanes_from(s.z, s.dz), bias);
  __m256i u = lanes_from(s.u, s.du), v = lanes_from(s.v, s.dv);
  __m256i r = lanes_from(s.r, s.dr), g = lanes_from(s.g, s.dg), b = lanes_from(s.b, s.db), a = lanes_from(s.a, s.da);
  // Flat colours and alpha are constant along the span.
  const __m256i flat_r = _mm256_set1_epi32(s32(s.r) >> 16), flat_g = _mm256_set1_epi32(s32(s.g) >> 16),
                flat_b = _mm256_set1_epi32(s32(s.b) >> 16), flat_a = _mm256_set1_epi32(s32(s.a) >> 16);
  // The same as 16-bit words R, G, B, 0 per pixel, and alpha in every word
  // (small path).
  const __m256i ff16 = _mm256_set1_epi16(255);
  const __m256i flat_words = _mm256_set1_epi64x(static_cast<int64_t>(s.flat_words));
  const __m256i flat_words_a = _mm256_set1_epi16(static_cast<int16_t>(s32(s.a) >> 16));
  const __m256i alpha_test = _mm256_set1_epi32(static_cast<int>(ALPHA_TEST ^ 0x80000000u));
  const __m256i tex_width = _mm256_set1_epi32(tex.width);
  const uint32_t u_lim = tex.u_limit;
  const __m256i u_limit = _mm256_set1_epi32(static_cast<int>(u_lim)),
                v_limit = _mm256_set1_epi32(static_cast<int>(tex.v_limit));
  const __m256i last_texel = _mm256_set1_epi32(static_cast<int>(s.last_texel));
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  uint32_t u0 = s.u;  // lane 0's u
  // One group of eight pixels from pixel i, the running lanes at i.
  const auto group = [&](int i) __attribute__((target("avx2"), always_inline)) {
    uint8_t* p = px + static_cast<size_t>(i) * 3;
    const __m256i depth = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dp + i));
    __m256i pass = _mm256_cmpgt_epi32(_mm256_xor_si256(depth, bias), zb);
    if (i + 8 > k) pass = _mm256_and_si256(pass, _mm256_cmpgt_epi32(_mm256_set1_epi32(k - i), lane));
    if constexpr (gouraud && Alpha != ALPHA_OPAQUE)
      pass = _mm256_and_si256(pass, _mm256_cmpgt_epi32(_mm256_xor_si256(a, bias), alpha_test));
    if (_mm256_movemask_epi8(pass) != 0) {
      __m256i texel = ff;
      if constexpr (textured) {
        // The lanes read min(coordinate, limit) (see the clamps above).
        const __m256i column = _mm256_srli_epi32(_mm256_min_epu32(u, u_limit), 16);
        if constexpr (From == FETCH_ROW) {
          const uint32_t first = std::min(u0, u_lim) >> 16;
          texel = window_texels_at<Tex>(row + first * bpp,
                                        _mm256_sub_epi32(column, _mm256_set1_epi32(static_cast<int>(first))));
        } else {
          const __m256i index = _mm256_add_epi32(
              _mm256_mullo_epi32(_mm256_srli_epi32(_mm256_min_epu32(v, v_limit), 16), tex_width), column);
          // Only the lanes that passed read their texel: past the span's
          // end the coordinates may leave the picture.
          if constexpr (Tex == TEX_RGBA) {
            texel = load_lanes(tex.pixels, _mm256_slli_epi32(index, 2), pass);
          } else {
            __m256i off = _mm256_add_epi32(index, _mm256_slli_epi32(index, 1));
            const __m256i last = _mm256_cmpeq_epi32(off, last_texel);
            off = _mm256_add_epi32(off, last);  // the last texel from one byte earlier
            texel = _mm256_srlv_epi32(load_lanes(tex.pixels, off, pass),
                                      _mm256_and_si256(last, _mm256_set1_epi32(8)));
          }
        }
      }
      // The source's alpha per lane.
      __m256i al = ff;
      if constexpr (Cls == CLASS_FLAT)
        al = flat_a;
      else if constexpr (gouraud)
        al = _mm256_srai_epi32(a, 16);
      if constexpr (Tex == TEX_RGBA) {
        // al and the texel's alpha are below 256 on the small path, so a
        // 16-bit product in each lane's low half is the whole product.
        const __m256i ta = _mm256_srli_epi32(texel, 24);
        al = _mm256_srai_epi32(Small ? _mm256_mullo_epi16(al, ta) : _mm256_mullo_epi32(al, ta), 8);
      }
      __m256i write = pass;
      if constexpr (Alpha == ALPHA_PER_PIXEL)
        write = _mm256_and_si256(write, _mm256_cmpgt_epi32(al, _mm256_set1_epi32(10)));
      const int write_bits = _mm256_movemask_epi8(write);
      if (write_bits != 0) {
        // Per-pixel alpha: a group whose written pixels are all opaque
        // needs no blend.
        bool blend = Alpha == ALPHA_BLEND;
        __m256i opaque = ff;
        if constexpr (Alpha == ALPHA_PER_PIXEL) {
          opaque = _mm256_cmpgt_epi32(al, _mm256_set1_epi32(239));
          blend = (_mm256_movemask_epi8(_mm256_and_si256(opaque, write)) != write_bits);
        }
        __m256i out, old;
        if constexpr (Small) {
          // Colour channels, alpha and image bytes all below 256: every
          // product and blend sum fits 16 bits, so the channels are worked
          // on as 16-bit words (pixels 0, 1, 4, 5 in `lo`, 2, 3, 6, 7 in
          // `hi`, four words R, G, B, unused each). The stores take the low
          // three bytes of each lane, so the fourth byte may be anything.
          const __m256i zero = _mm256_setzero_si256();
          __m256i src_lo = ff16, src_hi = ff16;  // plain, untextured: white
          if constexpr (Cls == CLASS_FLAT) {
            src_lo = src_hi = flat_words;
          } else if constexpr (gouraud) {
            const __m256i rg = _mm256_blend_epi16(_mm256_srli_epi32(r, 16), g, 0xAA);
            const __m256i b0 = _mm256_srli_epi32(b, 16);
            src_lo = _mm256_unpacklo_epi32(rg, b0);
            src_hi = _mm256_unpackhi_epi32(rg, b0);
          }
          if constexpr (textured) {
            if constexpr (Cls == CLASS_PLAIN) {
              src_lo = _mm256_unpacklo_epi8(texel, zero);
              src_hi = _mm256_unpackhi_epi8(texel, zero);
            } else {
              // (c t) >> 8 as the high half of c (t << 8): the texel bytes
              // go to the high bytes of the words.
              src_lo = _mm256_mulhi_epu16(src_lo, _mm256_unpacklo_epi8(zero, texel));
              src_hi = _mm256_mulhi_epu16(src_hi, _mm256_unpackhi_epi8(zero, texel));
            }
          }
          out = Cls == CLASS_PLAIN && textured ? texel : _mm256_packus_epi16(src_lo, src_hi);
          old = out;
          if (blend || write_bits != -1) old = load_pixels(p);
          if (Alpha != ALPHA_OPAQUE && blend) {
            __m256i a_lo = flat_words_a, a_hi = flat_words_a;
            if constexpr (Alpha == ALPHA_PER_PIXEL) {
              const __m256i a2 = _mm256_or_si256(al, _mm256_slli_epi32(al, 16));
              a_lo = _mm256_unpacklo_epi32(a2, a2);
              a_hi = _mm256_unpackhi_epi32(a2, a2);
            }
            const __m256i ia_lo = _mm256_sub_epi16(ff16, a_lo), ia_hi = _mm256_sub_epi16(ff16, a_hi);
            const __m256i d_lo = _mm256_unpacklo_epi8(old, zero), d_hi = _mm256_unpackhi_epi8(old, zero);
            const __m256i b_lo = _mm256_srli_epi16(
                _mm256_add_epi16(_mm256_mullo_epi16(src_lo, a_lo), _mm256_mullo_epi16(d_lo, ia_lo)), 8);
            const __m256i b_hi = _mm256_srli_epi16(
                _mm256_add_epi16(_mm256_mullo_epi16(src_hi, a_hi), _mm256_mullo_epi16(d_hi, ia_hi)), 8);
            const __m256i blended = _mm256_packus_epi16(b_lo, b_hi);
            if constexpr (Alpha == ALPHA_BLEND)
              out = blended;
            else
              out = select(opaque, out, blended);
          }
        } else {
          // Any colour: each channel in its own 32-bit lane, as the
          // one-pixel loop computes it in int.
          __m256i cr = ff, cg = ff, cb = ff;
          if constexpr (Cls == CLASS_FLAT) {
            cr = flat_r;
            cg = flat_g;
            cb = flat_b;
          } else if constexpr (gouraud) {
            cr = _mm256_srai_epi32(r, 16);
            cg = _mm256_srai_epi32(g, 16);
            cb = _mm256_srai_epi32(b, 16);
          }
          __m256i sr = cr, sg = cg, sb = cb;
          if constexpr (textured) {
            const __m256i tr = _mm256_and_si256(texel, ff);
            const __m256i tg = _mm256_and_si256(_mm256_srli_epi32(texel, 8), ff);
            const __m256i tb = _mm256_and_si256(_mm256_srli_epi32(texel, 16), ff);
            if constexpr (Cls == CLASS_PLAIN) {
              sr = tr;
              sg = tg;
              sb = tb;
            } else {
              sr = _mm256_srai_epi32(_mm256_mullo_epi32(cr, tr), 8);
              sg = _mm256_srai_epi32(_mm256_mullo_epi32(cg, tg), 8);
              sb = _mm256_srai_epi32(_mm256_mullo_epi32(cb, tb), 8);
            }
          }
          out = Cls == CLASS_PLAIN && textured && Tex != TEX_RGBA ? texel : pack_rgb(sr, sg, sb);
          old = out;
          if (blend || write_bits != -1) old = load_pixels(p);
          if (Alpha != ALPHA_OPAQUE && blend) {
            const __m256i ia = _mm256_sub_epi32(ff, al);
            const __m256i blended =
                pack_rgb(blend_channel(sr, _mm256_and_si256(old, ff), al, ia),
                         blend_channel(sg, _mm256_and_si256(_mm256_srli_epi32(old, 8), ff), al, ia),
                         blend_channel(sb, _mm256_srli_epi32(old, 16), al, ia));
            if constexpr (Alpha == ALPHA_BLEND)
              out = blended;
            else
              out = select(opaque, out, blended);
          }
        }
        store_pixels(p, write_bits == -1 ? out : select(write, out, old));
        if constexpr (DepthWrite) {
          const __m256i z = _mm256_xor_si256(zb, bias);
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(dp + i), write_bits == -1 ? z : select(write, z, depth));
        }
      }
    }
  };
  // Spans of one group (most short ones) need no steps.
  if (groups_end <= 8) {
    group(0);
    return;
  }
  const __m256i dz8 = step8(s.dz), du8 = step8(s.du), dv8 = step8(s.dv);
  const __m256i dr8 = step8(s.dr), dg8 = step8(s.dg), db8 = step8(s.db), da8 = step8(s.da);
  const uint32_t du8s = s.du * 8u;
  for (int i = 0;;) {
    group(i);
    i += 8;
    if (i >= groups_end) break;
    zb = _mm256_add_epi32(zb, dz8);
    if constexpr (textured) {
      u = _mm256_add_epi32(u, du8);
      if constexpr (From == FETCH_ROW) u0 += du8s;
      else v = _mm256_add_epi32(v, dv8);
    }
    if constexpr (gouraud) {
      r = _mm256_add_epi32(r, dr8);
      g = _mm256_add_epi32(g, dg8);
      b = _mm256_add_epi32(b, db8);
      a = _mm256_add_epi32(a, da8);
    }
  }
}

// The groups of a span, their texels read from one texture row where they
// can be.
template <int Cls, int Tex, bool DepthWrite, int Alpha, bool Small>
WIDE_INLINE void wide_fetch(uint8_t* px, uint32_t* dp, int k, int groups_end, const SpanState& s,
                            const RasterTexture& tex) {
  if constexpr (Tex != TEX_NONE) {
    if (const uint8_t* row = window_row<Tex>(tex, s, k))
      wide_groups<Cls, Tex, DepthWrite, Alpha, Small, FETCH_ROW>(px, dp, k, groups_end, s, tex, row);
    else
      wide_groups<Cls, Tex, DepthWrite, Alpha, Small, FETCH_GATHER>(px, dp, k, groups_end, s, tex, nullptr);
  } else {
    wide_groups<Cls, Tex, DepthWrite, Alpha, Small, FETCH_NONE>(px, dp, k, groups_end, s, tex, nullptr);
  }
}

// The first pixel of a span [0, n) nearer than the depth buffer, or n where
// there is none, found a group of eight at a time. The pixels before it fail
// the depth test, so they change nothing, not even the running texture
// coordinates. A last group that ends past the span is read where it lies
// in the row (its lanes past the span not counted), else its first pixel is
// taken as the answer.
WIDE_INLINE int first_near_pixel(const uint32_t* dp, int n, int room, uint32_t z, uint32_t dz) {
  // A lane is behind (fails) where max(z, depth) == z, as unsigned values.
  __m256i zl = lanes_from(z, dz);
  const auto behind = [&zl](const uint32_t* d) __attribute__((target("avx2"), always_inline)) {
    return _mm256_cmpeq_epi32(_mm256_max_epu32(zl, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d))), zl);
  };
  // Four mask bits per lane: the first lane in front from the lowest clear bit.
  const auto first_in_front = [](int behind_bits) { return __builtin_ctz(~static_cast<unsigned>(behind_bits)) >> 2; };
  int i = 0;
  if (n >= 8) {
    const __m256i dz8 = step8(dz);
    for (;;) {
      const int bits = _mm256_movemask_epi8(behind(dp + i));
      if (bits != -1) return i + first_in_front(bits);
      i += 8;
      if (i + 8 > n) break;
      zl = _mm256_add_epi32(zl, dz8);
    }
    if (i == n) return n;
    zl = _mm256_add_epi32(zl, dz8);
  }
  if (i + 8 > room) return i;
  const __m256i past_span = _mm256_cmpgt_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(n - i - 1));
  const int bits = _mm256_movemask_epi8(_mm256_or_si256(behind(dp + i), past_span));
  return bits != -1 ? i + first_in_front(bits) : n;
}

// Whether every colour channel and alpha of pixels [0, n) lies in 0..255
// (the small path): flat values as the triangle's set-up found them,
// Gouraud ones at both ends of the span, as they step linearly (without
// wrapping, as both ends and so everything between lie in range). A
// Gouraud span written opaque does not read its alpha, which may then be
// anything.
template <int Cls, int Alpha>
[[gnu::always_inline]] inline bool small_colours(const SpanState& s, int n) {
  if constexpr (Cls == CLASS_FLAT) return s.flat_words != FLAT_WIDE;
  // A 16.16 value v gives 0..255 exactly when 0 <= v < 2^24: as an unsigned
  // 64-bit number (negative ones are huge) it has no bit from 24 up.
  const auto bits = [](int64_t v) { return static_cast<uint64_t>(v); };
  const int64_t steps = n - 1;
  const auto both = [&](uint32_t c, uint32_t d) {
    return bits(s32(c)) | bits(s32(c) + static_cast<int64_t>(s32(d)) * steps);
  };
  const uint64_t alpha = Alpha == ALPHA_OPAQUE ? 0 : both(s.a, s.da);
  return ((both(s.r, s.dr) | both(s.g, s.dg) | both(s.b, s.db) | alpha) >> 24) == 0;
}

// The same for a span of at most eight pixels from the lanes of its one
// group: each of pixels [0, n) has all its values in 0..255 (a 16.16 value
// without bits from 24 up), whatever the lanes past the span hold.
template <int Cls, int Alpha>
WIDE_INLINE bool small_lanes(const SpanState& s, int n) {
  if constexpr (Cls != CLASS_GOURAUD) {
    return small_colours<Cls, Alpha>(s, n);
  } else {
    const __m256i rgb = _mm256_or_si256(_mm256_or_si256(lanes_from(s.r, s.dr), lanes_from(s.g, s.dg)),
                                        lanes_from(s.b, s.db));
    const __m256i all = Alpha == ALPHA_OPAQUE ? rgb : _mm256_or_si256(rgb, lanes_from(s.a, s.da));
    const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    return _mm256_testz_si256(all, _mm256_and_si256(live, _mm256_set1_epi32(static_cast<int>(0xff000000u)))) != 0;
  }
}

// clamp_free_run(c, d, limit, n) == n for a span of at most eight pixels,
// from its lanes c + j d (live: the lanes j < n): a step moves the
// coordinate by at most 2^31, so it wraps exactly where it goes the other
// way than d; a coordinate that falls must start within its limit.
WIDE_INLINE bool clamp_free_lanes(uint32_t c, uint32_t d, uint32_t limit, __m256i live) {
  const __m256i at = lanes_from(c, d);
  const __m256i before = _mm256_permutevar8x32_epi32(at, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
  if (s32(d) >= 0) return _mm256_testc_si256(_mm256_cmpeq_epi32(_mm256_max_epu32(at, before), at), live) != 0;
  return c <= limit && _mm256_testc_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(at, before), at), live) != 0;
}

// Pixels [i, n) of a span one at a time. Not inlined: the copy of the span
// values it takes would otherwise be made ahead of the groups of every span.
template <int Cls, int Tex, bool DepthWrite, int Alpha>
[[gnu::noinline]] void narrow_from(uint8_t* px, uint32_t* dp, int i, int n, const SpanState& s,
                                   const RasterTexture& tex) {
  SpanState rest = s;
  if (i > 0) span_advance<Cls, Tex>(rest, static_cast<uint32_t>(i));
  span_loop<Cls, Tex, DepthWrite, Alpha>(px + static_cast<size_t>(i) * 3, dp + i, i, n, 3, rest, tex);
}

// Whether the values a span steps stay, over all its n pixels, where its
// groups need no clamp that depends on the pixels before it and no
// per-pixel alpha decision: texture coordinates that do not fall along the
// span and do not wrap (every pixel reads min(value, limit) then, see the
// clamps above) or fall from within [0, limit] without going below 0; for
// Gouraud spans colour channels in 0..255 and alpha at least 240 (16.16
// values in [0, 2^24) and [240 << 16, 2^31); alpha in 0..255 with 4-byte
// texels, which bring their own). The values step linearly, so where both
// ends lie inside as exact sums (not modulo 2^32), every pixel's value does
// and none wraps. Most spans pass.
//
// Each 64-bit lane holds a value and its step above it, so the lane is
// negative where the step is; the ends are worked out and compared in
// those lanes, four values at a time (z takes no part). The values are read
// one by one (the caller has just stored them so: one wide read of several
// would wait for those stores).
template <int Cls, int Tex>
WIDE_INLINE bool span_in_range(const SpanState& s, int n, const RasterTexture& tex) {
  constexpr bool textured = Tex != TEX_NONE, gouraud = Cls == CLASS_GOURAUD;
  if constexpr (!textured && !gouraud) return true;
  constexpr int64_t any_low = INT64_MIN, any_high = INT64_MAX, colour_max = (int64_t{1} << 24) - 1;
  const __m256i steps = _mm256_set1_epi64x(n - 1);
  const __m256i low32 = _mm256_set1_epi64x(UINT32_MAX);
  // Lanes outside [low, high] at either end of the span.
  const auto outside = [&](__m256i pairs, __m256i low, __m256i high) __attribute__((target("avx2"), always_inline)) {
    const __m256i start = _mm256_and_si256(pairs, low32);
    const __m256i end = _mm256_add_epi64(start, _mm256_mul_epi32(_mm256_srli_epi64(pairs, 32), steps));
    return _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi64(low, start), _mm256_cmpgt_epi64(start, high)),
                           _mm256_or_si256(_mm256_cmpgt_epi64(low, end), _mm256_cmpgt_epi64(end, high)));
  };
  // z, u, v, r: a coordinate that falls must start within its limit.
  const __m256i zuvr = _mm256_setr_epi32(static_cast<int>(s.z), static_cast<int>(s.dz), static_cast<int>(s.u),
                                         static_cast<int>(s.du), static_cast<int>(s.v), static_cast<int>(s.dv),
                                         static_cast<int>(s.r), static_cast<int>(s.dr));
  constexpr int64_t coord_low = textured ? 0 : any_low, coord_max = textured ? int64_t{UINT32_MAX} : any_high;
  constexpr int64_t r_low = gouraud ? 0 : any_low, r_high = gouraud ? colour_max : any_high;
  __m256i high = _mm256_setr_epi64x(any_high, coord_max, coord_max, r_high);
  if constexpr (textured) {
    // The two limits, next to each other, into lanes 1 and 2.
    static_assert(offsetof(RasterTexture, v_limit) == offsetof(RasterTexture, u_limit) + 4);
    const __m128i uv_limits = _mm_cvtepu32_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&tex.u_limit)));
    const __m256i limits = _mm256_blend_epi32(high, _mm256_permute4x64_epi64(_mm256_castsi128_si256(uv_limits), 0x90),
                                              0x3c);
    high = _mm256_blendv_epi8(high, limits, _mm256_cmpgt_epi64(_mm256_setzero_si256(), zuvr));
  }
  __m256i out = outside(zuvr, _mm256_setr_epi64x(any_low, coord_low, coord_low, r_low), high);
  if constexpr (gouraud) {
    // g, b, a (the fourth lane not tested).
    const __m256i gba = _mm256_setr_epi32(static_cast<int>(s.g), static_cast<int>(s.dg), static_cast<int>(s.b),
                                          static_cast<int>(s.db), static_cast<int>(s.a), static_cast<int>(s.da), 0, 0);
    constexpr int64_t a_low = Tex == TEX_RGBA ? 0 : int64_t{240} << 16;
    constexpr int64_t a_high = Tex == TEX_RGBA ? colour_max : INT32_MAX;
    out = _mm256_or_si256(out, outside(gba, _mm256_setr_epi64x(0, 0, a_low, any_low),
                                       _mm256_setr_epi64x(colour_max, colour_max, a_high, any_high)));
  }
  return _mm256_testz_si256(out, out) != 0;
}

// One: a span of at most eight pixels whose group of eight lies in the row
// and whose texture coordinates need no clamp that depends on the pixels
// before it. in_range: span_in_range holds (not with One).
template <int Cls, int Tex, bool DepthWrite, int Alpha, bool One>
WIDE_INLINE void wide_loop(uint8_t* px, uint32_t* dp, int n, int room, const SpanState& s, const RasterTexture& tex,
                           bool in_range) {
  // The span's values are read field by field (the caller has just stored
  // them so: one wide read of several would wait for those stores).
  constexpr bool textured = Tex != TEX_NONE;
  if constexpr (One) {
    if (Cls == CLASS_PLAIN || small_lanes<Cls, Alpha>(s, n))
      wide_fetch<Cls, Tex, DepthWrite, Alpha, true>(px, dp, n, 8, s, tex);
    else
      wide_fetch<Cls, Tex, DepthWrite, Alpha, false>(px, dp, n, 8, s, tex);
    return;
  }
  int k = n;
  if (textured && !in_range)
    k = std::min(clamp_free_run(s.u, s.du, tex.u_limit, n), clamp_free_run(s.v, s.dv, tex.v_limit, n));
  // The k pixels before any clamp end inside a group of eight: while the
  // whole group lies in the row it is drawn too, its lanes from k on
  // switched off (the clamped pixels then follow one at a time).
  const int rounded = (k + 7) & ~7;  // k >= 0
  const int groups_end = (k & 7) != 0 && rounded <= room ? rounded : k & ~7;
  if (groups_end < 8) {
    narrow_from<Cls, Tex, DepthWrite, Alpha>(px, dp, 0, n, s, tex);
    return;
  }
  // Gouraud colours in range lie in 0..255.
  if (Cls == CLASS_PLAIN || (Cls == CLASS_GOURAUD && in_range) || small_colours<Cls, Alpha>(s, n))
    wide_fetch<Cls, Tex, DepthWrite, Alpha, true>(px, dp, k, groups_end, s, tex);
  else
    wide_fetch<Cls, Tex, DepthWrite, Alpha, false>(px, dp, k, groups_end, s, tex);
  const int i = std::min(groups_end, k);
  if (i < n) narrow_from<Cls, Tex, DepthWrite, Alpha>(px, dp, i, n, s, tex);
}

// A span by how its alpha is known (in_range: span_in_range holds).
template <int Cls, int Tex, bool DepthWrite, bool One>
WIDE_INLINE void wide_alpha(uint8_t* px, uint32_t* dp, int n, int room, const SpanState& s, const RasterTexture& tex,
                            bool in_range) {
  if constexpr (Cls == CLASS_FLAT && Tex != TEX_RGBA) {
    const int fa = s32(s.a) >> 16;
    if (fa <= 10) return;  // writes nothing
    if (fa >= 240)
      wide_loop<Cls, Tex, DepthWrite, ALPHA_OPAQUE, One>(px, dp, n, room, s, tex, in_range);
    else
      wide_loop<Cls, Tex, DepthWrite, ALPHA_BLEND, One>(px, dp, n, room, s, tex, in_range);
  } else if constexpr (Cls == CLASS_PLAIN && Tex != TEX_RGBA) {
    wide_loop<Cls, Tex, DepthWrite, ALPHA_OPAQUE, One>(px, dp, n, room, s, tex, in_range);
  } else if constexpr (Cls == CLASS_GOURAUD && Tex != TEX_RGBA) {
    // Alpha steps linearly along the span: where it is at least 240 at both
    // ends (as signed values, without wrapping in between), every pixel
    // passes the alpha test and is written opaque.
    const int64_t a0 = s32(s.a), a1 = a0 + static_cast<int64_t>(s32(s.da)) * (n - 1);
    constexpr int64_t opaque = int64_t{240} << 16;
    if (in_range || (a0 >= opaque && a1 >= opaque && a1 <= INT32_MAX))
      wide_loop<Cls, Tex, DepthWrite, ALPHA_OPAQUE, One>(px, dp, n, room, s, tex, in_range);
    else
      wide_loop<Cls, Tex, DepthWrite, ALPHA_PER_PIXEL, One>(px, dp, n, room, s, tex, in_range);
  } else {
    wide_loop<Cls, Tex, DepthWrite, ALPHA_PER_PIXEL, One>(px, dp, n, room, s, tex, in_range);
  }
}

// A span from its first pixel in front (spans behind what is drawn,
// frequent where scenes overlap much, end there).
template <int Cls, int Tex, bool DepthWrite>
[[gnu::target("avx2"), gnu::noinline]] void wide_many(uint8_t* px, uint32_t* dp, int n, int room,
                                                      const SpanState& s, const RasterTexture& tex) {
  // A Gouraud span in range goes straight to its groups (those before its
  // first pixel in front change nothing).
  if constexpr (Cls == CLASS_GOURAUD) {
    if (span_in_range<Cls, Tex>(s, n, tex)) {
      wide_alpha<Cls, Tex, DepthWrite, false>(px, dp, n, room, s, tex, true);
      return;
    }
  }
  const int skip = first_near_pixel(dp, n, room, s.z, s.dz);
  if (skip >= n) return;
  const SpanState* from = &s;
  SpanState rest;
  if (skip > 0) {
    rest = s;
    span_advance<Cls, Tex>(rest, static_cast<uint32_t>(skip));
    from = &rest;
  }
  if constexpr (Tex != TEX_NONE) {
    // A coordinate above its limit at a first pixel that passes the tests
    // is clamped there, as the one-pixel loop does; from then on it may
    // fall along the span without another clamp.
    const SpanState& f = *from;
    if ((f.u > tex.u_limit || f.v > tex.v_limit) && f.z < dp[skip] && (Cls != CLASS_GOURAUD || f.a > ALPHA_TEST)) {
      if (from != &rest) rest = s;
      rest.u = std::min(rest.u, tex.u_limit);
      rest.v = std::min(rest.v, tex.v_limit);
      from = &rest;
    }
  }
  wide_alpha<Cls, Tex, DepthWrite, false>(px + static_cast<size_t>(skip) * 3, dp + skip, n - skip, room - skip, *from,
                                          tex, false);
}

// A span of at most eight pixels whose group of eight lies in the row:
// one depth test of the group, and where none of its pixels is in front,
// nothing else. Spans whose texture coordinates reach a clamp that depends
// on the pixels before it take the general loop.
template <int Cls, int Tex, bool DepthWrite>
[[gnu::target("avx2"), gnu::noinline]] void wide_one(uint8_t* px, uint32_t* dp, int n, int room, const SpanState& s,
                                                     const RasterTexture& tex) {
  const __m256i bias = _mm256_set1_epi32(INT32_MIN);  // unsigned order as signed order
  const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256i depth = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(dp)), bias);
  const __m256i front = _mm256_cmpgt_epi32(depth, _mm256_xor_si256(lanes_from(s.z, s.dz), bias));
  if (_mm256_testz_si256(front, live)) return;
  if constexpr (Tex != TEX_NONE) {
    if (!clamp_free_lanes(s.u, s.du, tex.u_limit, live) || !clamp_free_lanes(s.v, s.dv, tex.v_limit, live)) {
      wide_many<Cls, Tex, DepthWrite>(px, dp, n, room, s, tex);
      return;
    }
  }
  wide_alpha<Cls, Tex, DepthWrite, true>(px, dp, n, room, s, tex, false);
}

// Short spans (most) and the others.
template <int Cls, int Tex, bool DepthWrite>
[[gnu::target("avx2")]] void wide_span(uint8_t* px, uint32_t* dp, int n, int room, const SpanState& s,
                                       const RasterTexture& tex) {
  if (n <= 8 && room >= 8)
    wide_one<Cls, Tex, DepthWrite>(px, dp, n, room, s, tex);
  else
    wide_many<Cls, Tex, DepthWrite>(px, dp, n, room, s, tex);
}

template <int Cls, int Tex>
constexpr WideSpanFn pick_depth(bool depth_write) {
  return depth_write ? &wide_span<Cls, Tex, true> : &wide_span<Cls, Tex, false>;
}

// The loops by colour class, texture format and depth write, looked up
// once per triangle.
template <int Cls>
constexpr WideSpanFn kWideByFormat[3][2] = {{pick_depth<Cls, TEX_NONE>(false), pick_depth<Cls, TEX_NONE>(true)},
                                            {pick_depth<Cls, TEX_RGB>(false), pick_depth<Cls, TEX_RGB>(true)},
                                            {pick_depth<Cls, TEX_RGBA>(false), pick_depth<Cls, TEX_RGBA>(true)}};

#endif  // RASTER_WIDE_SPANS

}  // namespace

WideSpanFn wide_span_for(int cls, int tex_format, bool depth_write, const RasterTexture& tex) {
#ifdef RASTER_WIDE_SPANS
  if (g_wide_off.load(std::memory_order_relaxed) || !wide_possible()) return nullptr;
  if (tex_format != TEX_NONE) {
    // Texel offsets are 32-bit lanes; a 3-byte texture needs a second texel
    // to read its last one from one byte earlier.
    const int64_t bytes = static_cast<int64_t>(tex.width) * tex.height * (tex_format == TEX_RGBA ? 4 : 3);
    if (bytes > INT32_MAX || bytes < 6) return nullptr;
  }
  // Anything but the first two classes and formats is taken as the third.
  const int f = tex_format == TEX_NONE ? 0 : tex_format == TEX_RGB ? 1 : 2;
  const int d = depth_write ? 1 : 0;
  return cls == CLASS_PLAIN  ? kWideByFormat<CLASS_PLAIN>[f][d]
         : cls == CLASS_FLAT ? kWideByFormat<CLASS_FLAT>[f][d]
                             : kWideByFormat<CLASS_GOURAUD>[f][d];
#else
  (void)cls;
  (void)tex_format;
  (void)depth_write;
  (void)tex;
  return nullptr;
#endif
}

}  // namespace raster_span

bool raster_set_wide_spans(bool on) {
  raster_span::g_wide_off.store(!on, std::memory_order_relaxed);
#ifdef RASTER_WIDE_SPANS
  return on && raster_span::wide_possible();
#else
  return false;
#endif
}
