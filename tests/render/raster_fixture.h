// Small helpers for the raster tests: an image with depth buffer, and a
// projection under which world coordinates land on screen pixels directly.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "vartok_engine/render/raster.h"

constexpr uint32_t DEPTH_CLEAR = 0x7F7F7F7Fu;

// An RGB24 image and its depth buffer, cleared to a background colour.
struct TestImage {
  int w, h;
  std::vector<uint8_t> rgb;
  std::vector<uint32_t> depth;
  TestImage(int width, int height, uint8_t bg = 0) : w(width), h(height) {
    rgb.assign(static_cast<size_t>(w) * h * 3, bg);
    depth.assign(static_cast<size_t>(w) * h, DEPTH_CLEAR);
  }
  const uint8_t* px(int x, int y) const { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
  uint32_t z(int x, int y) const { return depth[static_cast<size_t>(y) * w + x]; }
  bool operator==(const TestImage& o) const { return rgb == o.rgb && depth == o.depth; }
  // Number of pixels of row y whose colour differs from bg.
  int row_count(int y, uint8_t bg = 0) const {
    int n = 0;
    for (int x = 0; x < w; ++x)
      if (px(x, y)[0] != bg || px(x, y)[1] != bg || px(x, y)[2] != bg) ++n;
    return n;
  }
};

// A triangle given in screen pixels (x right, y down) at camera depth z,
// for the flat projection below: world y is the negated screen row.
inline Triangle screen_tri(float x0, float y0, float x1, float y1, float x2, float y2, float z = 10) {
  return Triangle{{{x0, -y0, z}, {x1, -y1, z}, {x2, -y2, z}}};
}

// Arguments of raster_draw_triangles that vary between tests.
struct DrawArgs {
  const TriangleUv* uvs = nullptr;
  const TriangleColors* colors = nullptr;
  const uint8_t* tex = nullptr;
  int tw = 0, th = 0, tbpp = 3;
  Rgba c{1, 1, 1, 1};
  int span_limit = 0;
  int no_depth_write = 0;
  int band = 0, bands = 0;
  float perspective = 0;  // 0: screen position = world position
  float cam_z = 0;
};

// Draws with the camera at the origin looking along +z, screen centre at the
// top-left corner and scales equal to the image size, so a world point
// (x, -y, z) lands on pixel (x, y).
inline void draw(TestImage& img, const Triangle* tris, int n, const DrawArgs& a = DrawArgs{}) {
  raster_draw_triangles(img.rgb.data(), img.depth.data(), img.w, img.h, 3, n, 0, 0, a.cam_z, 0, 0, 0,
                        static_cast<float>(img.w), static_cast<float>(img.h), a.perspective, tris,
                        a.uvs, a.colors, nullptr, nullptr, nullptr, nullptr, a.tex, a.tw, a.th,
                        a.tbpp, a.c.r, a.c.g, a.c.b, a.c.a, nullptr, a.span_limit, -0.5f, -0.5f,
                        a.no_depth_write, a.band, a.bands);
}

// Deterministic pseudo-random numbers for generated scenes.
struct Lcg {
  uint32_t s;
  explicit Lcg(uint32_t seed) : s(seed) {}
  uint32_t next() { return s = s * 1664525u + 1013904223u; }
  float uniform(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(next() >> 8) / 16777216.0f; }
};
