// Pixel-format conversion and scaling of presented frames.
#include "platform/present_convert.h"

#include <cstddef>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
// The shuffle path needs x86 and the GCC-style builtins for the runtime CPU check and the
// per-function target attribute; other builds use only the per-pixel loops.
#define PRESENT_SHUFFLE 1
#include <tmmintrin.h>
#endif

namespace {

// With red_first the source's third byte is stored first and its first byte third, so red ends up
// in the highest of the three colour bytes; otherwise the bytes are copied in order. The fourth
// byte is left to the caller.
inline void put32(uint8_t* d, const uint8_t* s, int red_first) {
  if (red_first) {
    d[0] = s[2];
    d[1] = s[1];
    d[2] = s[0];
  } else {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
  }
}

// Top 5 bits of one outer channel go to bits 11-15, the top 6 bits of green to bits 5-10, and the
// top 5 bits of the other outer channel to bits 0-4. For example, (255,128,0) with red_first gives
// 0xF800 | 0x0400 | 0 = 0xFC00.
inline uint16_t pack565(const uint8_t* s, int red_first) {
  unsigned hi = red_first ? s[0] : s[2];
  unsigned lo = red_first ? s[2] : s[0];
  return static_cast<uint16_t>(((hi >> 3) << 11) | ((s[1] >> 2) << 5) | (lo >> 3));
}

// Walks the destination rows of one band, calling put(destination index,
// source pixel) for every destination pixel.
template <class Put>
void scale_rows(const uint8_t* src, int src_width, int src_height, int dst_width, int dst_height,
                int band, int bands, Put put) {
  const float row_step = static_cast<float>(src_height) / static_cast<float>(dst_height);
  const float col_step = static_cast<float>(src_width) / static_cast<float>(dst_width);
  const size_t end = static_cast<size_t>(src_width) * static_cast<size_t>(src_height) * 3;
  const uint8_t* last = src + end - 3;
  for (int i = 0; i < dst_height; ++i) {
    // Rows are dealt out in blocks of 16, so each band writes disjoint rows of dst. With 3 bands,
    // band 1 gets rows 16-31, 64-79, and so on.
    if (bands > 1 && (i / 16) % bands != band) continue;
    const size_t sy = static_cast<size_t>(row_step * static_cast<float>(i));
    const size_t row = 3 * static_cast<size_t>(src_width) * sy;
    // Each column is floor(0.4 + j * col_step). Scaling 4 columns to 8 gives col_step 0.5, so x
    // runs 0.4, 0.9, 1.4, 1.9, … and each source column is used twice.
    float x = 0.4f;
    size_t out = static_cast<size_t>(i) * static_cast<size_t>(dst_width);
    for (int j = 0; j < dst_width; ++j, ++out) {
      const size_t at = 3 * static_cast<size_t>(x) + row;
      // Float rounding can push the offset to or past the end of the source, so such pixels take
      // the last source pixel instead.
      put(out, at < end ? src + at : last);
      x += col_step;
    }
  }
}

#ifdef PRESENT_SHUFFLE
bool shuffle_possible() {
  // The CPU check runs once, when the static is first initialised, and the result is reused on
  // later calls.
  static const bool ok = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return ok;
}

// Pixels [p, end) sixteen at a time with byte shuffles (SSSE3): 48 source
// bytes become 64, each pixel's bytes in place or red and blue swapped, the
// fourth byte 0. Returns the first pixel left for the one-at-a-time loop.
[[gnu::target("ssse3")]] size_t copy_rgb32_shuffled(const uint8_t* src, uint8_t* dst, size_t p, size_t end,
                                                    int red_first) {
  // Index -1 has its high bit set, so pshufb writes 0 to the fourth byte of each pixel.
  const __m128i order = red_first ? _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1)
                                  : _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  for (; p + 16 <= end; p += 16) {
    const uint8_t* s = src + 3 * p;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));       // pixels 0-4 and a byte
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));  // bytes 16-31
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));  // bytes 32-47
    __m128i* d = reinterpret_cast<__m128i*>(dst + 4 * p);
    _mm_storeu_si128(d, _mm_shuffle_epi8(a, order));                          // pixels 0-3: bytes 0-11
    // alignr(b, a, 12) brings source bytes 12-27 to the front, so that pixel 4 starts lane 0.
    _mm_storeu_si128(d + 1, _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), order));  // pixels 4-7: bytes 12-23
    _mm_storeu_si128(d + 2, _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), order));   // pixels 8-11: bytes 24-35
    _mm_storeu_si128(d + 3, _mm_shuffle_epi8(_mm_srli_si128(c, 4), order));       // pixels 12-15: bytes 36-47
  }
  return p;
}
#endif

}  // namespace

void present_copy_rows_rgb32(const uint8_t* src, uint8_t* dst, int width, int row_begin,
                             int row_end, int red_first) {
  // begin and end are pixel indices into the whole image, so src and dst point at the full frame,
  // not at the first row of the range.
  size_t begin = static_cast<size_t>(row_begin) * static_cast<size_t>(width);
  size_t end = static_cast<size_t>(row_end) * static_cast<size_t>(width);
#ifdef PRESENT_SHUFFLE
  // The shuffle path stops at the last whole group of 16 pixels, and the loop below finishes the
  // rest. Without SSSE3, the loop below converts every pixel.
  if (shuffle_possible()) begin = copy_rgb32_shuffled(src, dst, begin, end, red_first);
#endif
  for (size_t p = begin; p < end; ++p) {
    put32(dst + 4 * p, src + 3 * p, red_first);
    // The loop sets the fourth byte to 0, as the shuffle path does.
    dst[4 * p + 3] = 0;
  }
}

void present_copy_rows_rgb565(const uint8_t* src, uint16_t* dst, int width, int row_begin,
                              int row_end, int red_first) {
  size_t begin = static_cast<size_t>(row_begin) * static_cast<size_t>(width);
  size_t end = static_cast<size_t>(row_end) * static_cast<size_t>(width);
  // There is no SIMD path for 16-bit output.
  for (size_t p = begin; p < end; ++p) dst[p] = pack565(src + 3 * p, red_first);
}

void present_scale_rows_rgb32(const uint8_t* src, int src_width, int src_height, uint8_t* dst,
                              int dst_width, int dst_height, int band, int bands, int red_first) {
  // out indexes the full destination image, so each band writes only its own rows of dst.
  scale_rows(src, src_width, src_height, dst_width, dst_height, band, bands,
             [&](size_t out, const uint8_t* s) { put32(dst + 4 * out, s, red_first); });
}

void present_scale_rows_rgb565(const uint8_t* src, int src_width, int src_height, uint16_t* dst,
                               int dst_width, int dst_height, int band, int bands,
                               int red_first) {
  scale_rows(src, src_width, src_height, dst_width, dst_height, band, bands,
             [&](size_t out, const uint8_t* s) { dst[out] = pack565(s, red_first); });
}
