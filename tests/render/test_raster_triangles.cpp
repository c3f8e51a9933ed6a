// Triangle scan conversion: alpha table, colour classes, texel addressing,
// span limits, culls, and identical results across row windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "tests/render/raster_fixture.h"

namespace {

const Triangle kBig = screen_tri(0, 0, 60, 0, 0, 30);

TEST(RasterAlpha, TableAtTheThresholds) {
  struct Case {
    int alpha;
    uint8_t expect;  // channel value over a background of 200, source 102
    bool depth_written;
  };
  const Case cases[] = {
      {10, 200, false},                          // nothing written
      {11, (102 * 11 + 200 * 244) >> 8, true},   // blended: 195
      {239, (102 * 239 + 200 * 16) >> 8, true},  // blended: 107
      {240, 102, true},                          // replaces
  };
  for (const Case& c : cases) {
    TestImage img(64, 32, 200);
    DrawArgs a;
    a.c = Rgba{0.4f, 0.4f, 0.4f, (c.alpha + 0.5f) / 255.0f};
    draw(img, &kBig, 1, a);
    SCOPED_TRACE(c.alpha);
    EXPECT_EQ(img.px(5, 5)[0], c.expect);
    EXPECT_EQ(img.px(5, 5)[2], c.expect);
    EXPECT_EQ(img.z(5, 5), c.depth_written ? 10u * 1024u : DEPTH_CLEAR);
  }
  EXPECT_EQ((102 * 11 + 200 * 244) >> 8, 195);
  EXPECT_EQ((102 * 239 + 200 * 16) >> 8, 107);
}

TEST(RasterColourClass, PlainModulatedAndBlendedTexels) {
  const uint8_t tex[4 * 3] = {100, 150, 200, 100, 150, 200, 100, 150, 200, 100, 150, 200};
  const TriangleUv uv{{0, 0, 1, 0, 0, 1}};
  struct Case {
    float a;
    std::array<uint8_t, 3> expect;
  };
  const Case cases[] = {
      {0.98f, {100, 150, 200}},  // plain: texels as they are
      {0.96f, {99, 149, 199}},   // modulated by 255, alpha 244 replaces
      {0.90f, {88, 133, 178}},   // modulated, alpha 229 blends over black
  };
  for (const Case& c : cases) {
    TestImage img(64, 32, 0);
    DrawArgs a;
    a.uvs = &uv;
    a.tex = tex;
    a.tw = 2;
    a.th = 2;
    a.c = Rgba{1, 1, 1, c.a};
    draw(img, &kBig, 1, a);
    SCOPED_TRACE(c.a);
    EXPECT_EQ(img.px(4, 4)[0], c.expect[0]);
    EXPECT_EQ(img.px(4, 4)[1], c.expect[1]);
    EXPECT_EQ(img.px(4, 4)[2], c.expect[2]);
  }
}

TEST(RasterColourClass, RgbaTexelAlphaOnPlainTriangleBlends) {
  const uint8_t tex[4] = {100, 150, 200, 128};
  TestImage img(64, 32, 0);
  DrawArgs a;
  a.tex = tex;
  a.tw = 1;
  a.th = 1;
  a.tbpp = 4;
  draw(img, &kBig, 1, a);
  // a = (255 * 128) >> 8 = 127
  EXPECT_EQ(img.px(3, 3)[0], (100 * 127) >> 8);
  EXPECT_EQ(img.px(3, 3)[1], (150 * 127) >> 8);
  EXPECT_EQ(img.px(3, 3)[2], (200 * 127) >> 8);
}

TEST(RasterColourClass, FlatVertexColoursAndUntexturedWhite) {
  TestImage img(64, 32, 0);
  draw(img, &kBig, 1);
  EXPECT_EQ(img.px(2, 2)[0], 255);
  EXPECT_EQ(img.px(2, 2)[1], 255);

  TestImage flat(64, 32, 0);
  TriangleColors vc;
  for (auto& v : vc.c) v = Rgba{0.5f, 0.25f, 1.0f, 1.0f};
  DrawArgs a;
  a.colors = &vc;
  draw(flat, &kBig, 1, a);
  EXPECT_EQ(flat.px(2, 2)[0], 127);  // trunc(127.5)
  EXPECT_EQ(flat.px(2, 2)[1], 63);
  EXPECT_EQ(flat.px(2, 2)[2], 255);
}

TEST(RasterColourClass, LowVertexAlphasSkipTheTriangle) {
  TriangleColors vc;
  for (auto& v : vc.c) v = Rgba{1, 1, 1, 3.0f / 255.0f};
  TestImage img(64, 32, 0);
  DrawArgs a;
  a.colors = &vc;
  draw(img, &kBig, 1, a);
  EXPECT_EQ(img.z(3, 3), DEPTH_CLEAR);

  // One opaque vertex: drawn near it; the near-transparent corners stay.
  vc.c[0].a = 1.0f;
  draw(img, &kBig, 1, a);
  EXPECT_NE(img.px(1, 1)[0], 0);
  EXPECT_EQ(img.px(29, 15)[0], 0);  // alpha about 7 there
  EXPECT_EQ(img.z(29, 15), DEPTH_CLEAR);
}

TEST(RasterTexels, CoordinatesClampToTheLastColumn) {
  const uint8_t tex[4 * 3] = {10, 0, 0, 20, 0, 0, 30, 0, 0, 40, 0, 0};
  struct Case {
    float u, v;
    uint8_t expect;
  };
  const Case cases[] = {{1.0f, 0.0f, 40}, {-0.01f, 0.0f, 40}, {0.5f, 1.0f, 30}, {0.0f, -0.01f, 10}};
  for (const Case& c : cases) {
    const TriangleUv uv{{c.u, c.v, c.u, c.v, c.u, c.v}};
    TestImage img(64, 32, 0);
    DrawArgs a;
    a.uvs = &uv;
    a.tex = tex;
    a.tw = 4;
    a.th = 1;
    draw(img, &kBig, 1, a);
    SCOPED_TRACE(c.u);
    for (int x : {0, 10, 30})
      for (int y : {0, 5, 10}) EXPECT_EQ(img.px(x, y)[0], c.expect) << x << "," << y;
  }
}

TEST(RasterTexels, HugeAndWideTexturesStayInsideThePicture) {
  // Coordinates far outside 0..1 and a texture wider than 16 bits of texels.
  const int tw = 70000;
  std::vector<uint8_t> tex(static_cast<size_t>(tw) * 3, 7);
  const TriangleUv uvs[2] = {{{1e30f, -1e30f, 3e9f, 0, -7e8f, 2}}, {{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}}};
  const Triangle tris[2] = {kBig, kBig};
  TestImage img(64, 32, 0);
  DrawArgs a;
  a.uvs = uvs;
  a.tex = tex.data();
  a.tw = tw;
  a.th = 1;
  a.c = Rgba{1, 1, 1, 0.5f};
  draw(img, tris, 2, a);
  EXPECT_NE(img.px(2, 2)[0], 0);
}

TEST(RasterSpans, SpanLimitOneDrawsTheLeftEndOfEachRow) {
  const Triangle t = screen_tri(5, 2, 40, 2, 5, 25);
  TestImage img(64, 32, 0);
  DrawArgs a;
  a.span_limit = 1;
  draw(img, &t, 1, a);
  int rows = 0;
  for (int y = 0; y < img.h; ++y) {
    const int n = img.row_count(y);
    if (n == 0) continue;
    ++rows;
    EXPECT_EQ(n, 1) << y;
    EXPECT_EQ(img.px(5, y)[0], 255) << y;
  }
  // Rows 2 .. 24: on the bottom vertex's row 25 both edges meet and the span is empty.
  EXPECT_EQ(rows, 23);
  EXPECT_EQ(img.row_count(25), 0);
}

TEST(RasterSpans, SpanLimitFromRowStartsLeftOfTheImage) {
  // Spans beginning left of column 0: the limit counts from the span's own start.
  const Triangle t = screen_tri(-10, 2, 40, 2, -10, 20);
  TestImage img(64, 32, 0);
  DrawArgs a;
  a.span_limit = 12;
  draw(img, &t, 1, a);
  // The span starts at trunc(-10 + 0.45) = -9, so -9 .. 2 keeps columns 0 .. 2.
  EXPECT_EQ(img.row_count(3), 3);
}

TEST(RasterCull, NegativeDepths) {
  TestImage img(64, 32, 0);
  Triangle behind = kBig;
  for (auto& p : behind.p) p.z = -1;
  draw(img, &behind, 1);
  EXPECT_EQ(img, TestImage(64, 32, 0));

  Triangle one = kBig;
  one.p[1].z = -10;
  one.p[2].z = -10;
  draw(img, &one, 1);
  // The top row takes the left edge at its centre, half a row below vertex 0:
  // depth 10 - 20 * 0.5 / 30.
  EXPECT_EQ(img.z(0, 0), 9898u);
  EXPECT_EQ(img.px(50, 0)[0], 0);  // depth negative there: never passes
  for (uint32_t d : img.depth) EXPECT_LT(d, 0x80000000u);
}

TEST(RasterCull, NonFiniteInputsDrawNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Triangle bad[3] = {kBig, kBig, kBig};
  bad[0].p[1].x = nan;
  bad[1].p[2].z = inf;
  bad[2].p[0].y = -inf;
  TestImage img(64, 32, 0);
  draw(img, bad, 3);
  EXPECT_EQ(img, TestImage(64, 32, 0));

  TriangleColors vc;
  for (auto& v : vc.c) v = Rgba{1, nan, 1, 1};
  DrawArgs a;
  a.colors = &vc;
  draw(img, &kBig, 1, a);
  a.colors = nullptr;
  a.c = Rgba{inf, 1, 1, 1};
  draw(img, &kBig, 1, a);
  EXPECT_EQ(img, TestImage(64, 32, 0));
}

// A pixel is replaced only by a strictly nearer surface: the nearer of two
// triangles wins in either order, and a second triangle at equal depth
// (the same one again, or another in the same plane) leaves the first.
TEST(RasterDepth, OnlyANearerSurfaceReplaces) {
  const Triangle near_t = screen_tri(0, 0, 40, 0, 0, 30, 5);
  const Triangle far_t = screen_tri(10, 0, 60, 0, 10, 30, 10);
  const Triangle coplanar_t = screen_tri(5, 1, 50, 2, 8, 28, 5);
  TriangleColors red, blue;
  for (auto& v : red.c) v = Rgba{1, 0, 0, 1};
  for (auto& v : blue.c) v = Rgba{0, 0, 1, 1};
  struct Case {
    const char* name;
    Triangle first, second;  // drawn red, then blue
    bool red_stays;          // at pixel (15, 3), covered by both
  };
  const Case cases[] = {
      {"near, then far", near_t, far_t, true},
      {"far, then near", far_t, near_t, false},
      {"the same triangle twice", near_t, near_t, true},
      {"coplanar at equal depth", near_t, coplanar_t, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Triangle tris[2] = {c.first, c.second};
    const TriangleColors colours[2] = {red, blue};
    TestImage img(64, 32);
    DrawArgs a;
    a.colors = colours;
    draw(img, tris, 2, a);
    EXPECT_EQ(img.px(15, 3)[0], c.red_stays ? 255 : 0);
    EXPECT_EQ(img.px(15, 3)[2], c.red_stays ? 0 : 255);
  }
}

TEST(RasterEdges, VertexOrderDoesNotChangeThePixels) {
  const Triangle shapes[] = {
      screen_tri(10, 5, 50, 5, 30, 28),       // exactly flat top
      screen_tri(10, 5.5f, 50, 5, 30, 28),    // almost flat top
      screen_tri(30, 3, 10, 26, 50, 26),      // exactly flat bottom (no bend)
      screen_tri(31, 2, 5, 20, 58, 27),       // general, switch on the left
      screen_tri(31, 2, 58, 17, 8, 29),       // general, switch on the right
      screen_tri(3.3f, 4.7f, 60.2f, 9.1f, 12.8f, 30.6f),
  };
  for (const Triangle& s : shapes) {
    TestImage ref(64, 32);
    draw(ref, &s, 1);
    int order[3] = {0, 1, 2};
    do {
      const Triangle t{{s.p[order[0]], s.p[order[1]], s.p[order[2]]}};
      TestImage img(64, 32);
      draw(img, &t, 1);
      EXPECT_EQ(img, ref) << order[0] << order[1] << order[2];
    } while (std::next_permutation(order, order + 3));
  }
}

TEST(RasterEdges, FlatTopRowsRunFromBothTopVerticesToTheBottom) {
  const Triangle t = screen_tri(10, 4, 50, 4, 30, 24);
  TestImage img(64, 32);
  draw(img, &t, 1);
  EXPECT_EQ(img.row_count(3), 0);
  EXPECT_GE(img.row_count(4), 39);
  EXPECT_GT(img.row_count(23), 0);
  EXPECT_EQ(img.row_count(24), 0);  // the edges meet at the bottom vertex
  for (int y = 5; y < 24; ++y) EXPECT_LT(img.row_count(y), img.row_count(y - 1) + 1) << y;
}

// Pixels whose centre lies inside one of the projected triangles (on an
// edge counts as inside) but that were left at the black background.
int uncovered_pixels(const TestImage& img, const std::vector<RasterProjected>& tris) {
  int n = 0;
  std::vector<uint8_t> seen(static_cast<size_t>(img.w) * img.h, 0);
  for (const RasterProjected& p : tris) {
    const double area = (double(p.x[1]) - p.x[0]) * (double(p.y[2]) - p.y[0]) -
                        (double(p.y[1]) - p.y[0]) * (double(p.x[2]) - p.x[0]);
    if (area == 0) continue;
    const float lo_x = std::min({p.x[0], p.x[1], p.x[2]}), hi_x = std::max({p.x[0], p.x[1], p.x[2]});
    const float lo_y = std::min({p.y[0], p.y[1], p.y[2]}), hi_y = std::max({p.y[0], p.y[1], p.y[2]});
    for (int y = std::max(0, int(lo_y)); y < std::min(img.h, int(hi_y) + 1); ++y)
      for (int x = std::max(0, int(lo_x)); x < std::min(img.w, int(hi_x) + 1); ++x) {
        bool inside = true;
        for (int e = 0; e < 3; ++e) {
          const int a = e, b = (e + 1) % 3;
          const double side = (double(p.x[b]) - p.x[a]) * (y + 0.5 - p.y[a]) -
                              (double(p.y[b]) - p.y[a]) * (x + 0.5 - p.x[a]);
          inside &= side * area >= 0;
        }
        uint8_t& s = seen[static_cast<size_t>(y) * img.w + x];
        if (inside && !s && img.px(x, y)[0] == 0) {
          s = 1;
          ++n;
        }
      }
  }
  return n;
}

// Neighbouring triangles meet without a gap: every pixel whose centre one of
// them covers is drawn. The pairs are cells of a ground mesh seen at a grazing
// angle, thin and wide on screen: a near-flat edge on the right of the top
// vertex, and a vertex where the other side bends.
TEST(RasterEdges, TrianglesSharingAnEdgeLeaveNoGap) {
  struct Pair {
    const char* what;
    Triangle a, b;
  };
  const Pair pairs[] = {
      {"near-flat right edge at the top",
       screen_tri(20.678f, 8.019f, 49.438f, 8.719f, 44.528f, 12.645f),
       screen_tri(20.678f, 8.019f, 44.528f, 12.645f, 15.197f, 11.850f)},
      {"bend below a near-flat top",
       screen_tri(16.253f, 3.325f, 2.797f, 10.459f, 57.623f, 17.130f),
       screen_tri(2.797f, 10.459f, 57.623f, 17.130f, 30.0f, 25.0f)},
      {"long shallow diagonal",
       screen_tri(2.3f, 4.2f, 61.7f, 9.6f, 2.9f, 9.1f),
       screen_tri(2.3f, 4.2f, 61.1f, 4.9f, 61.7f, 9.6f)},
  };
  for (const Pair& pr : pairs) {
    const Triangle both[2] = {pr.a, pr.b};
    TestImage img(64, 32);
    draw(img, both, 2);
    std::vector<RasterProjected> proj;
    for (const Triangle& t : both) {
      RasterProjected p;
      for (int k = 0; k < 3; ++k) {
        p.x[k] = t.p[k].x;
        p.y[k] = -t.p[k].y;
      }
      proj.push_back(p);
    }
    EXPECT_EQ(uncovered_pixels(img, proj), 0) << pr.what;
  }
}

// A patch of uneven ground, two triangles a cell, seen from a low camera
// (the town scenes' view): no background shows through it.
TEST(RasterEdges, GroundPatchFromAGrazingCameraIsClosed) {
  constexpr int N = 24;
  Lcg r(7);
  float height[N + 1][N + 1];
  for (auto& row : height)
    for (float& h : row) h = r.uniform(0.0f, 0.35f);
  std::vector<Triangle> tris;
  for (int z = 0; z < N; ++z)
    for (int x = 0; x < N; ++x) {
      const Vector3 v00{float(x), height[z][x], float(z)}, v10{float(x + 1), height[z][x + 1], float(z)};
      const Vector3 v11{float(x + 1), height[z + 1][x + 1], float(z + 1)};
      const Vector3 v01{float(x), height[z + 1][x], float(z + 1)};
      tris.push_back(Triangle{{v00, v10, v11}});
      tris.push_back(Triangle{{v00, v11, v01}});
    }
  struct Cam {
    float x, y, z, ax, ay;
  };
  const Cam cams[] = {{-3, 0.8f, -2.5f, 6.5f, 50}, {12, 0.6f, -4, 3, 10}, {30, 2.5f, 30, 12, 225}};
  const Projection proj{0.5f, 0.25f, 2.5f};
  for (const Cam& c : cams) {
    TestImage img(256, 128);
    raster_draw_triangles(img.rgb.data(), img.depth.data(), img.w, img.h, 3, static_cast<int>(tris.size()), c.x,
                          -c.y, c.z, c.ax, -c.ay, 0, proj.scale_x, proj.scale_y, proj.perspective, tris.data(),
                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 1, 1, 1, 1,
                          nullptr, 0, 0, 0, 1, 0, 0);
    RasterView view;
    raster_view_init(&view, img.w, img.h, c.x, c.y, c.z, c.ax, c.ay, 0, proj, 0, 0);
    std::vector<RasterProjected> shown;
    for (const Triangle& t : tris) {
      RasterProjected p;
      raster_project_triangle(view, t, &p);
      if (!p.skip && p.z[0] > 0 && p.z[1] > 0 && p.z[2] > 0) shown.push_back(p);
    }
    ASSERT_GT(shown.size(), 100u);
    EXPECT_EQ(uncovered_pixels(img, shown), 0) << "camera at " << c.x << ", " << c.y << ", " << c.z;
  }
}

// A scene of overlapping textured, vertex-coloured triangles, some taller
// than the image and some reaching behind the camera.
struct Scene {
  std::vector<Triangle> tris;
  std::vector<TriangleUv> uvs;
  std::vector<TriangleColors> cols;
  std::vector<uint8_t> tex;
  explicit Scene(int n, uint32_t seed) {
    Lcg r(seed);
    for (int i = 0; i < n; ++i) {
      Triangle t;
      TriangleUv uv;
      TriangleColors c;
      for (int k = 0; k < 3; ++k) {
        t.p[k] = Vector3{r.uniform(-40, 140), r.uniform(-90, 25), r.uniform(-3, 40)};
        uv.uv[2 * k] = r.uniform(-0.2f, 1.2f);
        uv.uv[2 * k + 1] = r.uniform(-0.2f, 1.2f);
        c.c[k] = Rgba{r.uniform(0, 1), r.uniform(0, 1), r.uniform(0, 1), r.uniform(0.3f, 1)};
      }
      tris.push_back(t);
      uvs.push_back(uv);
      cols.push_back(c);
    }
    for (int i = 0; i < 8 * 8 * 4; ++i) tex.push_back(static_cast<uint8_t>(r.next() >> 24));
  }
  void draw_into(TestImage& img, int band, int bands, int no_depth = 0) const {
    DrawArgs a;
    a.uvs = uvs.data();
    a.colors = cols.data();
    a.tex = tex.data();
    a.tw = 8;
    a.th = 8;
    a.tbpp = 4;
    a.c = Rgba{0.9f, 0.8f, 1.0f, 0.95f};
    a.band = band;
    a.bands = bands;
    a.perspective = 0.03f;
    a.no_depth_write = no_depth;
    draw(img, tris.data(), static_cast<int>(tris.size()), a);
  }
};

TEST(RasterWindows, RowBandsGiveTheSameImageAndDepth) {
  const Scene scene(300, 12345);
  TestImage whole(97, 61, 30);
  scene.draw_into(whole, 0, 0);
  EXPECT_GT(std::count_if(whole.depth.begin(), whole.depth.end(), [](uint32_t d) { return d != DEPTH_CLEAR; }),
            1000);
  for (int bands : {2, 3, 5, 7, 16, 61}) {
    TestImage banded(97, 61, 30);
    for (int k = 0; k < bands; ++k) scene.draw_into(banded, k, bands);
    EXPECT_EQ(banded, whole) << bands;
  }
}

TEST(RasterWindows, LowerWindowOfATallTriangleMatchesTheWholeDraw) {
  const Triangle tall = screen_tri(3.7f, -45.2f, 60.1f, 12.4f, 20.3f, 31.8f);
  TriangleColors c;
  c.c[0] = Rgba{1, 0, 0, 1};
  c.c[1] = Rgba{0, 1, 0, 0.7f};
  c.c[2] = Rgba{0, 0, 1, 1};
  DrawArgs a;
  a.colors = &c;
  TestImage whole(64, 32);
  draw(whole, &tall, 1, a);
  TestImage lower(64, 32);
  a.band = 1;
  a.bands = 2;
  draw(lower, &tall, 1, a);
  for (int y = 16; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      ASSERT_EQ(lower.z(x, y), whole.z(x, y)) << x << "," << y;
      ASSERT_EQ(lower.px(x, y)[1], whole.px(x, y)[1]) << x << "," << y;
    }
  for (int y = 0; y < 16; ++y) EXPECT_EQ(lower.row_count(y), 0);
}

TEST(RasterWindows, InterleavedBandsDrawEveryNthTriangle) {
  std::vector<Triangle> tris;
  for (int i = 0; i < 8; ++i) tris.push_back(screen_tri(i * 8.0f, 2, i * 8.0f + 6, 2, i * 8.0f, 12));
  TestImage img(64, 16);
  DrawArgs a;
  a.band = 2;
  a.bands = -4;
  draw(img, tris.data(), 8, a);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(img.px(i * 8 + 1, 4)[0], (i == 2 || i == 6) ? 255 : 0) << i;
}

TEST(RasterWindows, BandArgumentsOutsideTheirRangeStayInsideTheImage) {
  const Scene scene(60, 4242);
  for (int band : {-3, -1, 4, 9}) {
    TestImage img(64, 32);
    scene.draw_into(img, band, 4);  // no row outside 0..31 may be touched
    EXPECT_EQ(img.depth.size(), 64u * 32u);
  }
  std::vector<Triangle> tris;
  for (int i = 0; i < 8; ++i) tris.push_back(screen_tri(i * 8.0f, 2, i * 8.0f + 6, 2, i * 8.0f, 12));
  TestImage img(64, 16);
  DrawArgs a;
  a.band = -1;  // the sequence -1, 3, 7: triangles 3 and 7
  a.bands = -4;
  draw(img, tris.data(), 8, a);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(img.px(i * 8 + 1, 4)[0], (i == 3 || i == 7) ? 255 : 0) << i;
}

TEST(RasterDepth, NoDepthWriteLeavesTheBuffer) {
  const Scene scene(50, 99);
  TestImage img(64, 32);
  scene.draw_into(img, 0, 0, 1);
  EXPECT_TRUE(std::all_of(img.depth.begin(), img.depth.end(), [](uint32_t d) { return d == DEPTH_CLEAR; }));
  EXPECT_NE(img.rgb, TestImage(64, 32).rgb);
}

}  // namespace
