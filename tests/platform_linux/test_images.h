// Test images for the presentation tests and the pixel that the scaling rule
// shows at a window position.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// An RGB24 image whose neighbouring pixels all differ: R grows to the right,
// G downwards, and the top row has blue 200 so that a picture upside down
// shows at once.
inline std::vector<uint8_t> test_image(int w, int h) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* d = &p[(static_cast<size_t>(y) * w + x) * 3];
      d[0] = static_cast<uint8_t>(x * 255 / (w > 1 ? w - 1 : 1));
      d[1] = static_cast<uint8_t>(y * 255 / (h > 1 ? h - 1 : 1));
      d[2] = static_cast<uint8_t>(y == 0 ? 200 : 40 + x * 7);
    }
  return p;
}

// Pixel of an sw x sh image that the scaling rule shows at (j, i) of a
// dw x dh window, computed the slow way.
inline const uint8_t* shown_pixel(const std::vector<uint8_t>& src, int sw, int sh, int dw, int dh,
                                  int j, int i) {
  if (sw == dw && sh == dh) return &src[(static_cast<size_t>(i) * sw + j) * 3];
  const float cs = static_cast<float>(sw) / static_cast<float>(dw);
  const float rs = static_cast<float>(sh) / static_cast<float>(dh);
  float x = 0.4f;
  for (int k = 0; k < j; ++k) x += cs;
  size_t at = 3 * static_cast<size_t>(x) +
              3 * static_cast<size_t>(sw) * static_cast<size_t>(rs * static_cast<float>(i));
  if (at >= src.size()) at = src.size() - 3;
  return &src[at];
}
