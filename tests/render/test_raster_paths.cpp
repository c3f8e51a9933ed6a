// Ways through the scan conversion that must draw the same bytes:
//   - the eight-pixel span loops against the one-pixel loops: random
//     triangles of every colour class, texture format and alpha kind, over
//     random pixels and depth words, and magnified textures (several pixels
//     per texel, the texels of a group of eight read together). The
//     textures end just before an unreadable page, so a texel read past a
//     picture's end stops the test; coordinates that start past the
//     picture's edge and fall along a span, behind hidden pixels;
//   - windows drawn one below the other, each continuing the walk where the
//     window above left it, against one window over all rows.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "tests/render/raster_fixture.h"
#include "tests/render/wide_loops.h"
#include "vartok_engine/render/raster_spans.h"

namespace {

// Pixels whose last byte is the last readable byte before an unreadable page.
class GuardedPixels {
 public:
  GuardedPixels(int w, int h, int bpp, Lcg& rng) : w_(w), h_(h), bpp_(bpp) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t bytes = static_cast<size_t>(w) * h * bpp;
    const size_t readable = (bytes + page - 1) / page * page;
    size_ = readable + page;
    void* m = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return;
    base_ = static_cast<uint8_t*>(m);
    pixels_ = base_ + readable - bytes;
    for (size_t i = 0; i < bytes; ++i) pixels_[i] = static_cast<uint8_t>(rng.next() >> 24);
    mprotect(base_ + readable, page, PROT_NONE);
  }
  ~GuardedPixels() {
    if (base_) munmap(base_, size_);
  }
  GuardedPixels(const GuardedPixels&) = delete;
  GuardedPixels& operator=(const GuardedPixels&) = delete;
  const uint8_t* pixels() const { return pixels_; }
  uint8_t* data() { return pixels_; }
  int w() const { return w_; }
  int h() const { return h_; }
  int bpp() const { return bpp_; }

 private:
  int w_, h_, bpp_;
  size_t size_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* pixels_ = nullptr;
};

// Switches the eight-pixel loops back on when the test ends.
struct WideSpansOn {
  ~WideSpansOn() { raster_set_wide_spans(true); }
};

// One random draw call's triangles and their inputs.
struct RandomDraw {
  std::vector<Triangle> tris;
  std::vector<TriangleUv> uvs;
  std::vector<TriangleColors> colors;
  std::vector<const uint8_t*> tex;
  std::vector<int> tw, th, tbpp;
  Rgba c{1, 1, 1, 1};
  bool with_colors = false;
  int span_limit = 0, no_depth_write = 0;

  // The next triangle's picture (none: untextured).
  void add_texture(const GuardedPixels* g) {
    tex.push_back(g ? g->pixels() : nullptr);
    tw.push_back(g ? g->w() : 0);
    th.push_back(g ? g->h() : 0);
    tbpp.push_back(g ? g->bpp() : 3);
  }
};

float pick(Lcg& rng, std::initializer_list<float> values) {
  return values.begin()[rng.next() % values.size()];
}

RandomDraw random_draw(Lcg& rng, int w, int h, const std::vector<const GuardedPixels*>& textures) {
  RandomDraw d;
  const int n = 12;
  // Part colour: plain, modulated, above 1, blended, nearly transparent,
  // alpha above 1.
  const float cc = pick(rng, {1, 1, 0.7f, 2.5f, -0.2f});
  d.c = Rgba{cc, rng.uniform(0.3f, 1.0f) > 0.5f ? cc : 0.6f, cc, pick(rng, {1, 1, 0.98f, 0.9f, 0.5f, 0.05f, 1.6f})};
  const int colour_kind = static_cast<int>(rng.next() % 4);  // none, equal, 0..1, 0..2.5
  d.with_colors = colour_kind != 0;
  const int uv_kind = static_cast<int>(rng.next() % 4);      // inside, edges, beyond, huge
  d.span_limit = rng.next() % 5 == 0 ? static_cast<int>(rng.next() % 24) + 1 : 0;
  d.no_depth_write = rng.next() % 4 == 0;
  for (int t = 0; t < n; ++t) {
    Triangle tri;
    for (auto& p : tri.p) {
      p.x = rng.uniform(-30, static_cast<float>(w + 30));
      p.y = -rng.uniform(-10, static_cast<float>(h + 10));
      p.z = rng.next() % 10 == 0 ? -rng.uniform(0, 5) : rng.uniform(1, 20);
    }
    d.tris.push_back(tri);
    TriangleUv uv;
    for (float& f : uv.uv) {
      switch (uv_kind) {
        case 0: f = rng.uniform(0, 1); break;
        case 1: f = pick(rng, {0, 1, 0.999f, 0.001f}); break;
        case 2: f = rng.uniform(-0.4f, 1.4f); break;
        default: f = rng.uniform(-3e4f, 3e4f); break;
      }
    }
    d.uvs.push_back(uv);
    TriangleColors col;
    const Rgba equal{rng.uniform(0, 1), rng.uniform(0, 1), rng.uniform(0, 1), rng.uniform(0, 1)};
    for (Rgba& v : col.c) {
      const float top = colour_kind == 3 ? 2.5f : 1.0f;
      v = colour_kind == 1 ? equal : Rgba{rng.uniform(0, top), rng.uniform(0, top), rng.uniform(0, top), rng.uniform(0, 1)};
    }
    d.colors.push_back(col);
    const GuardedPixels* g = textures[rng.next() % textures.size()];
    d.add_texture(g);
  }
  return d;
}

void draw_random(uint8_t* rgb, uint32_t* depth, int w, int h, const RandomDraw& d) {
  raster_draw_triangles(rgb, depth, w, h, 3, static_cast<int>(d.tris.size()), 0, 0,
                        0, 0, 0, 0, static_cast<float>(w), static_cast<float>(h), 0, d.tris.data(),
                        d.uvs.data(), d.with_colors ? d.colors.data() : nullptr, d.tex.data(), d.tw.data(),
                        d.th.data(), d.tbpp.data(), nullptr, 0, 0, 3, d.c.r, d.c.g, d.c.b, d.c.a, nullptr,
                        d.span_limit, -0.5f, -0.5f, d.no_depth_write, 0, 0);
}

void draw_random(TestImage& img, const RandomDraw& d) {
  draw_random(img.rgb.data(), img.depth.data(), img.w, img.h, d);
}

// What the draws give from one start with the one-pixel loops (first) and
// with the eight-pixel loops (second); the eight-pixel loops stay on.
std::pair<TestImage, TestImage> draw_narrow_and_wide(const TestImage& start, std::span<const RandomDraw> draws) {
  std::pair<TestImage, TestImage> out{start, start};
  raster_set_wide_spans(false);
  for (const RandomDraw& d : draws) draw_random(out.first, d);
  raster_set_wide_spans(true);
  for (const RandomDraw& d : draws) draw_random(out.second, d);
  return out;
}

std::pair<TestImage, TestImage> draw_narrow_and_wide(const TestImage& start, const RandomDraw& d) {
  return draw_narrow_and_wide(start, std::span<const RandomDraw>(&d, 1));
}

TEST(RasterWideSpans, SameImagesAsOnePixelLoops) {
  WideSpansOn restore;
  WIDE_LOOPS_OR_SKIP(raster_set_wide_spans(true), "span loops");
  Lcg rng(4242);
  // Odd sizes, two-texel and one-texel pictures (the smallest the loops
  // read four bytes of), and pictures with several rows.
  GuardedPixels rgb_small(1, 2, 3, rng), rgb_odd(3, 5, 3, rng), rgb_big(64, 64, 3, rng), rgb_row(37, 1, 3, rng);
  GuardedPixels rgba_one(1, 1, 4, rng), rgba_odd(7, 3, 4, rng), rgba_big(32, 32, 4, rng);
  for (const GuardedPixels* g : {&rgb_small, &rgb_odd, &rgb_big, &rgb_row, &rgba_one, &rgba_odd, &rgba_big})
    ASSERT_NE(g->pixels(), nullptr);
  const std::vector<const GuardedPixels*> textures = {nullptr,   &rgb_small, &rgb_odd,  &rgb_big,
                                                      &rgb_row,  &rgba_one,  &rgba_odd, &rgba_big};
  const int w = 133, h = 47;  // rows not a multiple of eight pixels
  int drawn = 0;
  for (int scene = 0; scene < 150; ++scene) {
    TestImage start(w, h);
    for (uint8_t& b : start.rgb) b = static_cast<uint8_t>(rng.next() >> 24);
    // Depth words around the triangles' depths, so the test passes and fails along a span.
    for (uint32_t& z : start.depth) z = rng.next() % 3 == 0 ? DEPTH_CLEAR : 1024 + rng.next() % (20 * 1024);
    std::vector<RandomDraw> draws;
    for (int k = 0; k < 4; ++k) draws.push_back(random_draw(rng, w, h, textures));
    const auto [one, wide] = draw_narrow_and_wide(start, draws);
    ASSERT_TRUE(one.rgb == wide.rgb) << "colour differs in scene " << scene;
    ASSERT_TRUE(one.depth == wide.depth) << "depth differs in scene " << scene;
    drawn += !(one == start);
  }
  EXPECT_GT(drawn, 120);  // the scenes do draw
}

// Depth buffers with runs of near pixels (nearer than any triangle) in
// every row, starting and ending anywhere, some rows covered whole: spans
// that lie behind them for some groups of eight or all along are drawn as
// the one-pixel loops draw them, their texture coordinates (clamped or
// not) going on past the hidden pixels.
TEST(RasterWideSpans, SpansPartlyBehindSameAsOnePixelLoops) {
  WideSpansOn restore;
  WIDE_LOOPS_OR_SKIP(raster_set_wide_spans(true), "span loops");
  Lcg rng(6061);
  GuardedPixels rgb_big(64, 64, 3, rng), rgb_odd(3, 5, 3, rng), rgba_big(32, 32, 4, rng);
  const std::vector<const GuardedPixels*> textures = {nullptr, &rgb_big, &rgb_odd, &rgba_big};
  const int w = 157, h = 41;
  int hidden_rows = 0;
  for (int scene = 0; scene < 80; ++scene) {
    TestImage start(w, h);
    for (uint8_t& b : start.rgb) b = static_cast<uint8_t>(rng.next() >> 24);
    for (int y = 0; y < h; ++y) {
      // Runs of near pixels from a to b; the rest clear or farther away.
      const int a = static_cast<int>(rng.next() % (w + 1)), b = a + static_cast<int>(rng.next() % (w + 1 - a));
      const bool whole = rng.next() % 6 == 0;
      hidden_rows += whole;
      for (int x = 0; x < w; ++x) {
        uint32_t& z = start.depth[static_cast<size_t>(y) * w + x];
        if (whole || (x >= a && x < b))
          z = static_cast<uint32_t>(rng.next() % 512);  // nearer than every triangle
        else
          z = rng.next() % 4 == 0 ? 1024 + rng.next() % (20 * 1024) : DEPTH_CLEAR;
      }
    }
    const RandomDraw d = random_draw(rng, w, h, textures);
    const auto [one, wide] = draw_narrow_and_wide(start, d);
    ASSERT_TRUE(one.rgb == wide.rgb) << "colour differs in scene " << scene;
    ASSERT_TRUE(one.depth == wide.depth) << "depth differs in scene " << scene;
  }
  EXPECT_GT(hidden_rows, 200);
}

// Quads over the whole image with a few texels per pixel or less, mirrored
// or not, turned a little (texture rows change along a span) and with
// coordinates just past the picture's edges (clamped), in every colour
// class, over random pixels and depth words.
RandomDraw magnified_quads(Lcg& rng, int w, int h, const GuardedPixels& g) {
  RandomDraw d;
  const float cc = pick(rng, {1, 0.7f, 2.5f});
  d.c = Rgba{cc, 0.9f, cc, pick(rng, {1, 0.6f})};
  d.with_colors = rng.next() % 2 == 0;
  d.no_depth_write = rng.next() % 4 == 0;
  for (int q = 0; q < 3; ++q) {
    // Texels per pixel across the image: from a fraction to about 1.5.
    const float per_px_u = pick(rng, {0.02f, 0.1f, 0.5f, 1.2f, 1.35f, 1.45f});
    const float per_px_v = pick(rng, {0.02f, 0.3f, 1.0f});
    const float reach_u = per_px_u * static_cast<float>(w) / static_cast<float>(g.w());
    const float reach_v = per_px_v * static_cast<float>(h) / static_cast<float>(g.h());
    const float u0 = rng.uniform(-0.05f, 1.0f), v0 = rng.uniform(-0.05f, 1.0f);
    const float u1 = u0 + (rng.next() % 2 ? reach_u : -reach_u), v1 = v0 + (rng.next() % 2 ? reach_v : -reach_v);
    const float tilt = pick(rng, {0.0f, 0.0f, 0.5f, 3.0f, 20.0f});
    const float z = rng.uniform(1, 20);
    const float x0 = -2, x1 = static_cast<float>(w) + 2, y0 = -2, y1 = static_cast<float>(h) + 2;
    const Triangle a{{{x0, -y0, z}, {x1, -(y0 + tilt), z}, {x1, -(y1 + tilt), z}}};
    const Triangle b{{{x0, -y0, z}, {x1, -(y1 + tilt), z}, {x0, -y1, z}}};
    d.tris.push_back(a);
    d.tris.push_back(b);
    d.uvs.push_back(TriangleUv{{u0, v0, u1, v0, u1, v1}});
    d.uvs.push_back(TriangleUv{{u0, v0, u1, v1, u0, v1}});
    // Vertex alpha: opaque, around the opaque threshold, or blended.
    const float alpha_low = pick(rng, {1.0f, 0.92f, 0.5f});
    for (int t = 0; t < 2; ++t) {
      TriangleColors col;
      for (Rgba& v : col.c)
        v = Rgba{rng.uniform(0.3f, 1), rng.uniform(0.3f, 1), rng.uniform(0.3f, 1), rng.uniform(alpha_low, 1)};
      d.colors.push_back(col);
      d.add_texture(&g);
    }
  }
  return d;
}

TEST(RasterWideSpans, MagnifiedTexturesSameAsOnePixelLoops) {
  WideSpansOn restore;
  WIDE_LOOPS_OR_SKIP(raster_set_wide_spans(true), "span loops");
  Lcg rng(9191);
  // Pictures smaller than one 32-byte read, a few reads long (a group's
  // texels near the picture's end), one row, and larger ones.
  GuardedPixels rgb_tiny(3, 3, 3, rng), rgb_short(5, 3, 3, rng), rgb_row(40, 1, 3, rng), rgb_big(64, 48, 3, rng);
  GuardedPixels rgba_tiny(2, 3, 4, rng), rgba_short(9, 2, 4, rng), rgba_big(32, 40, 4, rng);
  const GuardedPixels* textures[] = {&rgb_tiny, &rgb_short, &rgb_row, &rgb_big, &rgba_tiny, &rgba_short, &rgba_big};
  const int w = 203, h = 37;
  for (const GuardedPixels* g : textures) {
    ASSERT_NE(g->pixels(), nullptr);
    for (int scene = 0; scene < 24; ++scene) {
      TestImage start(w, h);
      for (uint8_t& b : start.rgb) b = static_cast<uint8_t>(rng.next() >> 24);
      for (uint32_t& z : start.depth) z = rng.next() % 4 != 0 ? DEPTH_CLEAR : 1024 + rng.next() % (20 * 1024);
      const RandomDraw d = magnified_quads(rng, w, h, *g);
      const auto [one, wide] = draw_narrow_and_wide(start, d);
      ASSERT_TRUE(one.rgb == wide.rgb) << "colour differs: texture " << g->w() << "x" << g->h() << "x" << g->bpp()
                                       << ", scene " << scene;
      ASSERT_TRUE(one.depth == wide.depth) << "depth differs: texture " << g->w() << "x" << g->h() << ", scene "
                                           << scene;
      ASSERT_FALSE(one == start);
    }
  }
}

// Quads whose texture coordinate starts on or past the picture's far edge
// at the left and falls along each row (to inside the picture or past its
// near edge), one group of eight wide or longer, in every colour class with
// vertex alpha across the alpha test, over rows that are hidden from their
// start for a random run of pixels: the coordinate is clamped at the first
// pixel that passes the tests, wherever that is, and steps on from there.
RandomDraw falling_edge_quads(Lcg& rng, int w, int h, const GuardedPixels& g) {
  RandomDraw d;
  const float cc = pick(rng, {1, 0.7f, 2.5f});
  d.c = Rgba{cc, 0.9f, cc, pick(rng, {1, 1, 0.6f})};
  d.with_colors = rng.next() % 3 != 0;
  d.no_depth_write = rng.next() % 4 == 0;
  for (int q = 0; q < 6; ++q) {
    const float qw = pick(rng, {3.5f, 6.0f, 8.0f, 13.0f, 40.0f});
    const float x0 = rng.uniform(-4, static_cast<float>(w) - qw), x1 = x0 + qw;
    const float y0 = rng.uniform(-2, static_cast<float>(h) - 4), y1 = y0 + rng.uniform(2, 12);
    const float from = pick(rng, {1.0f, 1.0f, 1.01f, 1.5f}), to = from - pick(rng, {0.05f, 0.5f, 0.98f, 1.3f});
    const float other0 = rng.uniform(0, 1), other1 = rng.uniform(0, 1);
    const bool falls_in_u = rng.next() % 2 == 0;
    const auto uv = [&](float along, float other) {
      return falls_in_u ? std::pair{along, other} : std::pair{other, along};
    };
    const auto [ua, va] = uv(from, other0);
    const auto [ub, vb] = uv(to, other0);
    const auto [uc, vc] = uv(to, other1);
    const auto [ud, vd] = uv(from, other1);
    const float z = rng.uniform(1, 20);
    d.tris.push_back(Triangle{{{x0, -y0, z}, {x1, -y0, z}, {x1, -y1, z}}});
    d.tris.push_back(Triangle{{{x0, -y0, z}, {x1, -y1, z}, {x0, -y1, z}}});
    d.uvs.push_back(TriangleUv{{ua, va, ub, vb, uc, vc}});
    d.uvs.push_back(TriangleUv{{ua, va, uc, vc, ud, vd}});
    // Vertex alpha, or alpha rising from 0 at the left edge: the first
    // pixel of a row fails the alpha test and leaves the clamp to the next.
    const bool rising = rng.next() % 3 == 0;
    for (int t = 0; t < 2; ++t) {
      TriangleColors col;
      for (int i = 0; i < 3; ++i) {
        const bool left = d.tris[d.tris.size() - 2 + t].p[i].x == x0;
        const float a = rising ? (left ? 0.0f : 1.0f) : pick(rng, {1.0f, 0.95f, 0.0f, 0.5f});
        col.c[i] = Rgba{rng.uniform(0.3f, 1), rng.uniform(0.3f, 1), rng.uniform(0.3f, 1), a};
      }
      d.colors.push_back(col);
      d.add_texture(&g);
    }
  }
  return d;
}

TEST(RasterWideSpans, CoordinatesFallingFromPastTheEdgeSameAsOnePixelLoops) {
  WideSpansOn restore;
  WIDE_LOOPS_OR_SKIP(raster_set_wide_spans(true), "span loops");
  Lcg rng(7373);
  GuardedPixels rgb(24, 16, 3, rng), rgba(16, 24, 4, rng);
  const int w = 97, h = 33;
  for (const GuardedPixels* g : {&rgb, &rgba}) {
    ASSERT_NE(g->pixels(), nullptr);
    for (int scene = 0; scene < 40; ++scene) {
      TestImage start(w, h);
      for (uint8_t& b : start.rgb) b = static_cast<uint8_t>(rng.next() >> 24);
      // Each row hidden (nearer than any quad) from a random column for a
      // few pixels, so that the first pixel in front lies anywhere.
      for (int y = 0; y < h; ++y) {
        const int a = static_cast<int>(rng.next() % w), n = static_cast<int>(rng.next() % 12);
        for (int x = 0; x < w; ++x)
          start.depth[static_cast<size_t>(y) * w + x] =
              x >= a && x < a + n ? rng.next() % 512 : rng.next() % 4 != 0 ? DEPTH_CLEAR : 1024 + rng.next() % (20 * 1024);
      }
      const RandomDraw d = falling_edge_quads(rng, w, h, *g);
      const auto [one, wide] = draw_narrow_and_wide(start, d);
      ASSERT_TRUE(one.rgb == wide.rgb) << "colour differs: " << g->bpp() << "-byte texels, scene " << scene;
      ASSERT_TRUE(one.depth == wide.depth) << "depth differs: " << g->bpp() << "-byte texels, scene " << scene;
      ASSERT_FALSE(one == start);
    }
  }
}

// Spans running to the right edge of the last rows, their texture
// coordinates needing clamps partway along, in an image and a depth buffer
// that end just before an unreadable page: the eight-pixel loops write
// nothing past the image and draw what the one-pixel loops draw.
TEST(RasterWideSpans, SpansAtTheImageEndStayInside) {
  WideSpansOn restore;
  WIDE_LOOPS_OR_SKIP(raster_set_wide_spans(true), "span loops");
  Lcg rng(5150);
  GuardedPixels rgb_big(64, 64, 3, rng), rgba_big(32, 32, 4, rng);
  const std::vector<const GuardedPixels*> textures = {&rgb_big, &rgba_big};
  const int w = 61, h = 9;
  GuardedPixels colour(w, h, 3, rng), depth(w, h, 4, rng);
  ASSERT_NE(colour.data(), nullptr);
  ASSERT_NE(depth.data(), nullptr);
  for (int scene = 0; scene < 60; ++scene) {
    TestImage one(w, h);
    for (uint8_t& b : one.rgb) b = static_cast<uint8_t>(rng.next() >> 24);
    for (uint32_t& z : one.depth) z = rng.next() % 3 == 0 ? DEPTH_CLEAR : 1024 + rng.next() % (20 * 1024);
    std::memcpy(colour.data(), one.rgb.data(), one.rgb.size());
    std::memcpy(depth.data(), one.depth.data(), one.depth.size() * 4);
    RandomDraw d = random_draw(rng, w, h, textures);
    // Triangles over the bottom right corner, reaching past the image.
    for (Triangle& t : d.tris)
      for (auto& v : t.p) {
        v.x = rng.uniform(w * 0.4f, w + 20.0f);
        v.y = -rng.uniform(h * 0.3f, h + 8.0f);
      }
    raster_set_wide_spans(false);
    draw_random(one, d);
    raster_set_wide_spans(true);
    draw_random(colour.data(), reinterpret_cast<uint32_t*>(depth.data()), w, h, d);
    ASSERT_EQ(std::memcmp(colour.data(), one.rgb.data(), one.rgb.size()), 0) << "colour differs in scene " << scene;
    ASSERT_EQ(std::memcmp(depth.data(), one.depth.data(), one.depth.size() * 4), 0)
        << "depth differs in scene " << scene;
  }
}

// Single Gouraud textured spans whose stepped values start or end at the
// edges of what the eight-pixel loops draw without per-pixel decisions
// (colours 0 and 255, alpha 240 or, with 4-byte texels, 255, texture
// coordinates at 0 and their limits, rising past them, falling from past
// them, wrapping), one step on either side, over pixels partly behind:
// the eight-pixel loop draws what the one-pixel loop draws.
TEST(RasterWideSpans, SpansAtTheRangeEdgesSameAsOnePixelLoop) {
  using namespace raster_span;
  WideSpansOn restore;
  WIDE_LOOPS_OR_SKIP(raster_set_wide_spans(true), "span loops");
  Lcg rng(4242);
  GuardedPixels rgb(24, 16, 3, rng), rgba(16, 24, 4, rng);
  enum Field { U, V, R, A };
  struct Case {
    const char* what;
    Field field;
    bool at_end;  // value: the last pixel's, else the first's
    int64_t value;
    int32_t step;
  };
  constexpr int64_t c255 = (int64_t{1} << 24) - 1, a240 = int64_t{240} << 16;
  for (const GuardedPixels* g : {&rgb, &rgba}) {
    ASSERT_NE(g->pixels(), nullptr);
    RasterTexture tex;
    raster_texture_init(&tex, g->pixels(), g->w(), g->h(), g->bpp());
    const int64_t ul = tex.u_limit, vl = tex.v_limit;
    const bool four = g->bpp() == 4;
    // A fall from one past a limit whose next value lies on a texel
    // boundary: one step on from the limit itself (as the one-pixel loop
    // steps on from a clamped value) ends a texel lower.
    const auto boundary_fall = [](int64_t limit) {
      return static_cast<int32_t>(((limit >> 16) - 1) * 65536 - (limit + 1));
    };
    const Case cases[] = {
        {"red 255 throughout", R, false, c255, 0},
        {"red 256 throughout", R, false, c255 + 1, 0},
        {"red rising to 255", R, true, c255, 3000},
        {"red rising to 256", R, true, c255 + 1, 3000},
        {"red falling to 0", R, true, 0, -3000},
        {"red falling below 0", R, true, -1, -3000},
        {"alpha at the edge throughout", A, false, four ? c255 : a240, 0},
        {"alpha a step past the edge", A, false, four ? c255 + 1 : a240 - 1, 0},
        {"alpha falling to the edge", A, true, four ? 0 : a240, -5000},
        {"alpha falling past the edge", A, true, four ? -1 : a240 - 1, -5000},
        {"u rising past its limit", U, true, ul + 40000, 20000},
        {"u falling from its limit", U, false, ul, -20000},
        {"u falling from past its limit", U, false, ul + 1, boundary_fall(ul)},
        {"u falling to 0", U, true, 0, -20000},
        {"u falling below 0", U, true, -1, -20000},
        {"u rising past 2^32", U, false, int64_t{UINT32_MAX} - 50000, 20000},
        {"v rising past its limit", V, true, vl + 40000, 20000},
        {"v falling from past its limit", V, false, vl + 1, boundary_fall(vl)},
        {"v falling below 0", V, true, -1, -20000},
    };
    const int tex_format = four ? TEX_RGBA : TEX_RGB;
    const WideSpanFn wide = wide_span_for(CLASS_GOURAUD, tex_format, true, tex);
    ASSERT_NE(wide, nullptr);
    for (const Case& c : cases) {
      for (const int n : {12, 13, 24}) {
        const uint32_t colour[4] = {90u << 16, 200u << 16, 30u << 16, four ? 200u << 16 : 255u << 16};
        SpanState s = four ? span_start<CLASS_GOURAUD, TEX_RGBA>(colour, tex) : span_start<CLASS_GOURAUD, TEX_RGB>(colour, tex);
        s.z = 1u << 20;
        s.dz = 700;
        s.u = 3u << 16;
        s.du = 30000;
        s.v = 2u << 16;
        s.dv = 9000;
        s.dr = 500;
        const uint32_t step = static_cast<uint32_t>(c.step);
        const uint32_t first = static_cast<uint32_t>(c.at_end ? c.value - int64_t{c.step} * (n - 1) : c.value);
        uint32_t* value[] = {&s.u, &s.v, &s.r, &s.a};
        uint32_t* steps[] = {&s.du, &s.dv, &s.dr, &s.da};
        *value[c.field] = first;
        *steps[c.field] = step;
        const int room = n + 8;
        std::vector<uint8_t> one(static_cast<size_t>(room) * 3);
        std::vector<uint32_t> one_depth(static_cast<size_t>(room));
        for (uint8_t& b : one) b = static_cast<uint8_t>(rng.next() >> 24);
        for (uint32_t& z : one_depth) z = rng.next() % 4 == 0 ? DEPTH_CLEAR : s.z - 20000 + rng.next() % 60000;
        std::vector<uint8_t> eight = one;
        std::vector<uint32_t> eight_depth = one_depth;
        if (four)
          span_kernel<CLASS_GOURAUD, TEX_RGBA, true>(one.data(), one_depth.data(), 0, n, 3, s, tex);
        else
          span_kernel<CLASS_GOURAUD, TEX_RGB, true>(one.data(), one_depth.data(), 0, n, 3, s, tex);
        wide(eight.data(), eight_depth.data(), n, room, s, tex);
        ASSERT_TRUE(one == eight && one_depth == eight_depth)
            << c.what << ", " << g->bpp() << "-byte texels, " << n << " pixels";
      }
    }
  }
}

// Random draws of every colour class, texture format and alpha kind, as
// they come and reshaped: small triangles (spans of a few pixels, rows of
// one pixel or none), triangles with a vertex far left or right, beyond or
// past the x range whose row values convert unchecked, far in depth, and
// with two vertices level or a float step or two apart at or near a row
// centre (edges of next to no height, met by a row at their lower end).
// Their images and depth buffers are pinned (drawn the same with the
// eight-pixel loops and without), so a change of the edge walk, the row
// start values or the per-pixel steps that moves one pixel or depth word of
// any of these shows here, also in the 32-bit build.
TEST(RasterRows, ReshapedRandomDrawsKeepTheirImages) {
  WideSpansOn restore;
  Lcg rng(31337);
  GuardedPixels rgb_odd(3, 5, 3, rng), rgb_big(64, 64, 3, rng), rgba_big(32, 32, 4, rng);
  const std::vector<const GuardedPixels*> textures = {nullptr, &rgb_odd, &rgb_big, &rgba_big};
  enum Shape { AS_THEY_COME, SMALL, FAR_ACROSS, FAR_DEEP, NEAR_LEVEL };
  struct Case {
    Shape shape;
    uint64_t hash;
  };
  const Case cases[] = {
      {AS_THEY_COME, 0x4255309164147200},
      {SMALL, 0xd666d1d5527479ce},
      {FAR_ACROSS, 0xb3e5342704dde8ab},
      {FAR_DEEP, 0x4b8b25308184bce3},
      {NEAR_LEVEL, 0x83e6f9be814dda8d},
  };
  const int w = 131, h = 43;
  for (const Case& c : cases) {
    uint64_t hash = 1469598103934665603ull;
    int drawn = 0;
    const auto mix = [&hash](const void* p, size_t n) {
      for (size_t i = 0; i < n; ++i) hash = (hash ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
    };
    for (int scene = 0; scene < 40; ++scene) {
      TestImage start(w, h, 40);
      for (uint32_t& z : start.depth) z = rng.next() % 3 == 0 ? DEPTH_CLEAR : 1024 + rng.next() % (20 * 1024);
      RandomDraw d = random_draw(rng, w, h, textures);
      for (Triangle& t : d.tris) {
        if (c.shape == SMALL) {
          // Shrunk towards the first vertex: a few pixels across and down.
          const float k = rng.uniform(0.02f, 0.15f);
          for (int v = 1; v < 3; ++v) {
            t.p[v].x = t.p[0].x + (t.p[v].x - t.p[0].x) * k;
            t.p[v].y = t.p[0].y + (t.p[v].y - t.p[0].y) * k;
          }
        } else if (c.shape == FAR_ACROSS) {
          auto& v = t.p[rng.next() % 3];
          v.x = pick(rng, {-3e9f, 3e9f, -5e12f, 5e12f, -2e5f, 4e5f});
        } else if (c.shape == FAR_DEEP) {
          for (auto& v : t.p)
            if (rng.next() % 2) v.z = pick(rng, {9e5f, 3e6f, 4e9f});
        } else if (c.shape == NEAR_LEVEL) {
          // Screen rows are the negated world y here.
          const float level = std::floor(-t.p[1].y) + pick(rng, {0.5f, 0.5f, 0.25f});
          float other = level;
          for (int k = static_cast<int>(rng.next() % 5) - 2; k != 0; k += k > 0 ? -1 : 1)
            other = std::nextafter(other, k > 0 ? INFINITY : -INFINITY);
          t.p[1].y = -level;
          t.p[2].y = -other;
        }
      }
      const auto [one, wide] = draw_narrow_and_wide(start, d);
      ASSERT_TRUE(one == wide) << "eight-pixel loops differ: shape " << c.shape << ", scene " << scene;
      mix(one.rgb.data(), one.rgb.size());
      mix(one.depth.data(), one.depth.size() * sizeof(uint32_t));
      drawn += !(one == start);
    }
    EXPECT_GT(drawn, 30) << "shape " << c.shape;
    EXPECT_EQ(hash, c.hash) << "shape " << c.shape << ": 0x" << std::hex << hash;
  }
}

// Tall and flat-topped triangles, some reaching far above and below the
// image through vertices behind the camera, drawn window by window.
TEST(RasterWindows, WindowByWindowDrawsTheWholeImage) {
  const int w = 71, rows = 90;
  RasterView view;
  const Projection proj{1.0f, 1.0f, 1.0f};
  raster_view_init(&view, w, rows, 0, 0, 0, 0, 0, 0, proj, 0, 0);
  Lcg rng(777);
  std::vector<Triangle> tris;
  std::vector<TriangleColors> colors;
  for (int i = 0; i < 120; ++i) {
    Triangle t;
    for (auto& p : t.p) {
      p.x = rng.uniform(-3, 3);
      p.y = rng.uniform(-6, 6);
      p.z = rng.next() % 6 == 0 ? rng.uniform(-0.5f, 0.2f) : rng.uniform(0.3f, 8);
    }
    if (i % 5 == 0) {  // flat top or bottom
      t.p[1].y = t.p[0].y;
      t.p[1].z = t.p[0].z;
    }
    tris.push_back(t);
    TriangleColors c;
    for (Rgba& v : c.c) v = Rgba{rng.uniform(0, 1), rng.uniform(0, 1), rng.uniform(0, 1), 1};
    colors.push_back(c);
  }
  std::vector<uint8_t> texels(5 * 4 * 3);
  for (uint8_t& b : texels) b = static_cast<uint8_t>(rng.next() >> 24);
  const TriangleUv uv{{0, 0, 1, 0, 0, 1}};
  for (const bool textured : {false, true}) {
    RasterTexture tex;
    raster_texture_init(&tex, textured ? texels.data() : nullptr, 5, 4, 3);
    for (int height : {1, 3, 7, 16, 45}) {
      // Each window drawn on its own, and with the triangle's set-up worked
      // out once and read by every window (as the raster stage's chunks do).
      TestImage whole(w, rows), windows(w, rows), set_up_once(w, rows);
      for (size_t i = 0; i < tris.size(); ++i) {
        RasterProjected p;
        raster_project_triangle(view, tris[i], &p);
        const Rgba colour = i % 2 ? Rgba{1, 1, 1, 1} : Rgba{0.8f, 0.8f, 0.8f, 0.9f};
        const TriangleColors* vcol = i % 3 ? &colors[i] : nullptr;
        RasterTarget target{whole.rgb.data(), whole.depth.data(), w, rows, 3, 0, rows, nullptr};
        raster_draw_projected(target, p, uv.uv, vcol, colour, tex, 0, true);
        RasterPart part;
        raster_part_init(&part, colour, tex, true, vcol != nullptr);
        RasterSetup su{};
        if (!p.skip) raster_setup_triangle(p, uv.uv, vcol, part, w, rows, &su);
        for (int start = 0; start < rows; start += height) {
          target.window_start = start;
          target.window_end = std::min(rows, start + height);
          target.image = windows.rgb.data();
          target.depth = windows.depth.data();
          raster_draw_projected(target, p, uv.uv, vcol, colour, tex, 0, true);
          target.image = set_up_once.rgb.data();
          target.depth = set_up_once.depth.data();
          if (!p.skip) raster_draw_setup(target, p, su, uv.uv, vcol, part, 0);
        }
      }
      EXPECT_TRUE(windows == whole) << "windows of " << height << " rows, textured " << textured;
      EXPECT_TRUE(set_up_once == whole) << "set up once, windows of " << height << " rows, textured " << textured;
      EXPECT_FALSE(whole == TestImage(w, rows));
    }
  }
}

}  // namespace
