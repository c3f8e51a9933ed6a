// Pixel-format conversion and scaling of presented frames.
#include "platform/present_convert.h"

#include <cstddef>

namespace {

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
    if (bands > 1 && (i / 16) % bands != band) continue;
    const size_t sy = static_cast<size_t>(row_step * static_cast<float>(i));
    const size_t row = 3 * static_cast<size_t>(src_width) * sy;
    float x = 0.4f;
    size_t out = static_cast<size_t>(i) * static_cast<size_t>(dst_width);
    for (int j = 0; j < dst_width; ++j, ++out) {
      const size_t at = 3 * static_cast<size_t>(x) + row;
      put(out, at < end ? src + at : last);
      x += col_step;
    }
  }
}

}  // namespace

void present_copy_rows_rgb32(const uint8_t* src, uint8_t* dst, int width, int row_begin,
                             int row_end, int red_first) {
  size_t begin = static_cast<size_t>(row_begin) * static_cast<size_t>(width);
  size_t end = static_cast<size_t>(row_end) * static_cast<size_t>(width);
  for (size_t p = begin; p < end; ++p) {
    put32(dst + 4 * p, src + 3 * p, red_first);
    dst[4 * p + 3] = 0;
  }
}

void present_copy_rows_rgb565(const uint8_t* src, uint16_t* dst, int width, int row_begin,
                              int row_end, int red_first) {
  size_t begin = static_cast<size_t>(row_begin) * static_cast<size_t>(width);
  size_t end = static_cast<size_t>(row_end) * static_cast<size_t>(width);
  for (size_t p = begin; p < end; ++p) dst[p] = pack565(src + 3 * p, red_first);
}

void present_scale_rows_rgb32(const uint8_t* src, int src_width, int src_height, uint8_t* dst,
                              int dst_width, int dst_height, int band, int bands, int red_first) {
  scale_rows(src, src_width, src_height, dst_width, dst_height, band, bands,
             [&](size_t out, const uint8_t* s) { put32(dst + 4 * out, s, red_first); });
}

void present_scale_rows_rgb565(const uint8_t* src, int src_width, int src_height, uint16_t* dst,
                               int dst_width, int dst_height, int band, int bands,
                               int red_first) {
  scale_rows(src, src_width, src_height, dst_width, dst_height, band, bands,
             [&](size_t out, const uint8_t* s) { dst[out] = pack565(s, red_first); });
}
