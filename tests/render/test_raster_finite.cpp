// Non-finite inputs at every position of every per-triangle input: the
// triangle draws nothing, while the same triangle with finite values draws.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "tests/render/raster_fixture.h"

namespace {

const Triangle kTri = screen_tri(2, 1, 40, 3, 6, 20);
const TriangleUv kUv = {{0.1f, 0.2f, 0.9f, 0.1f, 0.3f, 0.8f}};
const TriangleColors kCol = {{{0.9f, 0.5f, 0.7f, 1}, {0.6f, 0.8f, 0.7f, 1}, {0.7f, 0.6f, 0.9f, 1}}};

// Which input a bad value is put into.
enum Input { POSITION, UV, VERTEX_COLOUR, COLOUR };

struct Inputs {
  Triangle tri = kTri;
  TriangleUv uv = kUv;
  TriangleColors col = kCol;
  Rgba c{0.9f, 0.8f, 0.7f, 1};
  float* floats(Input in) {
    switch (in) {
      case POSITION: return &tri.p[0].x;
      case UV: return uv.uv;
      case VERTEX_COLOUR: return &col.c[0].r;
      case COLOUR: break;
    }
    return &c.r;
  }
};

TestImage draw_inputs(const Inputs& in, float cam_z = 0) {
  static const uint8_t tex[4 * 4 * 3] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120,
                                         130, 140, 150, 160, 170, 180, 190, 200, 210, 220, 230, 240,
                                         15, 25, 35, 45, 55, 65, 75, 85, 95, 105, 115, 125,
                                         135, 145, 155, 165, 175, 185, 195, 205, 215, 225, 235, 245};
  TestImage img(48, 24, 0);
  DrawArgs a;
  a.uvs = &in.uv;
  a.colors = &in.col;
  a.tex = tex;
  a.tw = a.th = 4;
  a.c = in.c;
  a.cam_z = cam_z;
  draw(img, &in.tri, 1, a);
  return img;
}

TEST(RasterFinite, EachBadValueAtEachPositionDrawsNothing) {
  const TestImage blank(48, 24, 0);
  ASSERT_FALSE(draw_inputs(Inputs{}) == blank);  // the finite triangle draws

  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  const struct {
    Input in;
    int count;
  } inputs[] = {{POSITION, 9}, {UV, 6}, {VERTEX_COLOUR, 12}, {COLOUR, 4}};
  for (const auto& input : inputs)
    for (int i = 0; i < input.count; ++i)
      for (float v : bad) {
        Inputs in;
        in.floats(input.in)[i] = v;
        EXPECT_TRUE(draw_inputs(in) == blank) << "input " << input.in << " float " << i << " value " << v;
      }
}

TEST(RasterFinite, DepthOverflowingInTheCameraTransformDrawsNothing) {
  // Finite world depths whose distance from the camera is beyond float range.
  const float far = 3.0e38f;
  const TestImage blank(48, 24, 0);
  Inputs level;
  for (auto& p : level.tri.p) p.z = -far;  // depth 0 from a camera at -far
  ASSERT_FALSE(draw_inputs(level, -far) == blank);
  for (int vertex = 0; vertex < 3; ++vertex) {
    Inputs in = level;
    in.tri.p[vertex].z = far;  // depth far - (-far): beyond float range
    EXPECT_TRUE(draw_inputs(in, -far) == blank) << "vertex " << vertex;
  }
}

}  // namespace
