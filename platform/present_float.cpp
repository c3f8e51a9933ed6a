// Platform-neutral part of the presentation: the byte picture of a float
// RGB picture, which every platform layer's present_frame_float shows.
#include "platform/present.h"

#include <cstdlib>

namespace {

// The conversion buffer; lives for the process and only grows.
uint8_t* float_bytes = nullptr;
size_t float_pixels = 0;

}  // namespace

const uint8_t* present_float_to_bytes(const float* pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0) return nullptr;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (!float_bytes || float_pixels < count) {
    std::free(float_bytes);
    float_pixels = 0;
    float_bytes = static_cast<uint8_t*>(std::malloc(count * 3));
    if (!float_bytes) return nullptr;
    float_pixels = count;
  }
  for (size_t i = 0; i < count * 3; ++i) {
    const float v = pixels[i] * 255.0f;
    // NaN compares false both ways and becomes 0 rather than an undefined conversion.
    float_bytes[i] = v > 255.0f ? 255 : (v >= 0.0f ? static_cast<uint8_t>(v) : 0);
  }
  return float_bytes;
}
