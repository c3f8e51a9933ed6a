// Shared set-up of the compositor tests: an image, a depth buffer and a
// sprite buffer of one size, the depth buffer installed as the frame
// buffers' own, and the effect settings at their start values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/clock.h"
#include "tests/render/render_fixture.h"
#include "vartok_engine/render/compositor.h"
#include "vartok_engine/render/framebuffer.h"

namespace compose_test {

constexpr uint32_t kClearDepth = 0x7F7F7F7Fu;

struct Frame {
  int w = 0, h = 0;
  std::vector<uint8_t> image;   // exactly w * h * 3 bytes, so a read past the end is caught
  std::vector<uint32_t> depth;
  std::vector<uint8_t> sprite;

  void resize(int width, int height) {
    w = width;
    h = height;
    image.assign(static_cast<size_t>(w) * h * 3, 0);
    depth.assign(static_cast<size_t>(w) * h, kClearDepth);
    sprite.assign(static_cast<size_t>(w) * h * 4, 0);
  }
  uint8_t* px(int x, int y) { return &image[(static_cast<size_t>(y) * w + x) * 3]; }
  uint8_t* sp(int x, int y) { return &sprite[(static_cast<size_t>(y) * w + x) * 4]; }
  uint32_t& z(int x, int y) { return depth[static_cast<size_t>(y) * w + x]; }
  // Fills the image with one value and composes it on one band.
  void compose_filled(uint8_t v) {
    image.assign(image.size(), v);
    compose();
  }
  void set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = px(x, y);
    p[0] = r;
    p[1] = g;
    p[2] = b;
  }
  // Makes this frame's depth buffer the one the compositor reads.
  void install() {
    g_framebuffers.width = w;
    g_framebuffers.height = h;
    g_framebuffers.depth = depth.data();
    g_framebuffers.colour = image.data();
  }
  void compose() { compose_image(image.data(), w, h, sprite.data(), w, h); }
  void compose_bands(int bands) {
    compose_run_bands(image.data(), w, h, sprite.data(), w, h, bands);
  }
};

// A deterministic pattern: bright and dark pixels, depth steps of every size.
inline void fill_pattern(Frame& f, uint32_t seed) {
  uint32_t s = seed * 2654435761u + 1;
  auto next = [&s] {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  };
  for (auto& b : f.image) b = static_cast<uint8_t>(next() & 0xFF);
  for (int y = 0; y < f.h; ++y)
    for (int x = 0; x < f.w; ++x)
      f.z(x, y) = (next() & 3) == 0 ? kClearDepth : 3000 + (next() % 20000);
  for (size_t i = 0; i < f.sprite.size(); i += 4) {
    const uint32_t r = next();
    f.sprite[i] = static_cast<uint8_t>(r);
    f.sprite[i + 1] = static_cast<uint8_t>(r >> 8);
    f.sprite[i + 2] = static_cast<uint8_t>(r >> 4);
    static const uint8_t alphas[] = {0, 0, 0, 0, 1, 128, 200, 254, 255};
    f.sprite[i + 3] = alphas[(r >> 12) % 9];
  }
}

class ComposeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    render_test::reset_settings();
    frame_timing = FrameTiming{};
    frame_timing.fps = 60.0f;
  }
  void TearDown() override {
    render_test::reset_settings();
    g_framebuffers.depth = nullptr;
    g_framebuffers.colour = nullptr;
    g_framebuffers.width = g_framebuffers.height = 0;
  }
  // Allocates the motion history the way the frame driver does.
  static void make_history(int w, int h) {
    std::free(g_effects.motion_history);
    g_effects.motion_history = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(w) * h * 3 + 128, 1));
    g_effects.motion_history_width = w;
    g_effects.motion_history_height = h;
    g_effects.motion_history_valid = 0;
  }
};

}  // namespace compose_test
