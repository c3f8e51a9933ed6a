// The raster stage over the object table: split modes, pre-culling, polygon
// counters, particles, half-height rows, and identical images for any band
// count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/job_threads.h"
#include "tests/render/raster_fixture.h"
#include "vartok_engine/render/frame_driver.h"
#include "vartok_engine/render/framebuffer.h"
#include "vartok_engine/render/raster.h"
#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/scene/scene_params.h"
#include "vartok_engine/scene/texture_table.h"

namespace {

class RasterParts : public ::testing::Test {
 protected:
  std::vector<int> used_;

  void SetUp() override {
    g_effects.half_height = 0;
    g_effects.raster_split = 0;
    g_camera.x = g_camera.y = g_camera.z = 0;
    g_camera.angle_x = g_camera.angle_y = g_camera.angle_z = 0;
    g_camera.screen_offset_x = g_camera.screen_offset_y = -0.5f;
    size(64, 64);
  }

  void TearDown() override {
    for (int id : used_) obj_reset(id);
    g_effects.half_height = 0;
    g_effects.raster_split = 0;
  }

  // Render size and a projection that maps world (x, -y) to pixel (x, y).
  void size(int w, int h) {
    framebuffer_set_size(w, h);
    const int rows = g_effects.half_height ? h >> 1 : h;
    g_projection = Projection{static_cast<float>(w), static_cast<float>(rows), 0};
    clear();
  }

  void clear() {
    const FrameBuffers& fb = g_framebuffers;
    std::memset(fb.colour, 0, static_cast<size_t>(fb.width) * fb.height * 3);
    std::fill(fb.depth, fb.depth + static_cast<size_t>(fb.width) * fb.height, DEPTH_CLEAR);
    g_poly_counters = PolyCounters{0, 0};
  }

  // Gives a part world triangles (as the transform stage would) and their box.
  void part(int id, int p, const std::vector<Triangle>& tris, const std::vector<TriangleColors>* cols = nullptr,
            const std::vector<TriangleUv>* uvs = nullptr) {
    obj_set_part_geometry(id, p, &tris[0].p[0].x, uvs ? &(*uvs)[0].uv[0] : nullptr,
                          cols ? &(*cols)[0].c[0].r : nullptr, 0, static_cast<int64_t>(tris.size()));
    PartBounds& b = g_objects.world_bounds[id][p];
    for (int c = 0; c < 3; ++c) {
      b.lo[c] = 1e30f;
      b.hi[c] = -1e30f;
    }
    for (const Triangle& t : tris)
      for (const Vector3& v : t.p)
        for (int c = 0; c < 3; ++c) {
          b.lo[c] = std::min(b.lo[c], (&v.x)[c]);
          b.hi[c] = std::max(b.hi[c], (&v.x)[c]);
        }
    obj_bounds_update_ints(&b);
    if (std::find(used_.begin(), used_.end(), id) == used_.end()) used_.push_back(id);
  }

  // n triangles covering the rectangle in columns of two (an odd n leaves
  // half of the last column empty).
  static std::vector<Triangle> strip(int n, float x0, float y0, float x1, float y1, float z = 10) {
    std::vector<Triangle> v;
    const int cols = (n + 1) / 2;
    for (int i = 0; i < cols; ++i) {
      const float a = x0 + (x1 - x0) * i / cols, b = x0 + (x1 - x0) * (i + 1) / cols;
      v.push_back(screen_tri(a, y0, b, y0, b, y1, z));
      v.push_back(screen_tri(a, y0, b, y1, a, y1, z));
    }
    v.resize(static_cast<size_t>(n));
    return v;
  }

  // A scene of many overlapping parts: some large (several projection
  // units, box-tested), some small, some behind the camera, with vertex
  // colours.
  void scene() {
    Lcg r(777);
    for (int id = 1; id <= 12; ++id) {
      const int n = id % 4 == 0 ? 2500 : id % 3 == 0 ? 65 : 40;
      std::vector<Triangle> tris;
      std::vector<TriangleColors> cols;
      const float cx = r.uniform(-20, 110), cy = r.uniform(-10, 80), z = r.uniform(-5, 30);
      for (int i = 0; i < n; ++i) {
        Triangle t;
        TriangleColors c;
        for (int k = 0; k < 3; ++k) {
          t.p[k] = Vector3{cx + r.uniform(-30, 30), -(cy + r.uniform(-30, 30)), z + r.uniform(-3, 3)};
          c.c[k] = Rgba{r.uniform(0, 1), r.uniform(0, 1), r.uniform(0, 1), r.uniform(0.5f, 1)};
        }
        tris.push_back(t);
        cols.push_back(c);
      }
      part(id, 0, tris, &cols);
    }
  }

  static const uint8_t* px(int x, int y) {
    return g_framebuffers.colour + (static_cast<size_t>(y) * g_framebuffers.width + x) * 3;
  }
  static uint32_t depth(int x, int y) { return g_framebuffers.depth[static_cast<size_t>(y) * g_framebuffers.width + x]; }
  static int row_count(int y) {
    int n = 0;
    for (int x = 0; x < g_framebuffers.width; ++x) n += px(x, y)[0] != 0;
    return n;
  }
  static std::vector<uint8_t> image() {
    const FrameBuffers& fb = g_framebuffers;
    return std::vector<uint8_t>(fb.colour, fb.colour + static_cast<size_t>(fb.width) * fb.height * 3);
  }
  static std::vector<uint32_t> depths() {
    const FrameBuffers& fb = g_framebuffers;
    return std::vector<uint32_t>(fb.depth, fb.depth + static_cast<size_t>(fb.width) * fb.height);
  }
};

TEST_F(RasterParts, PreCullStartsAbove64Triangles) {
  part(1, 0, strip(64, 0, 0, 60, 60, -50));  // behind the camera, not tested by its box
  part(2, 0, strip(65, 0, 0, 60, 60, -50));  // behind the camera, pre-culled
  part(3, 0, strip(65, 0, 0, 30, 30, 10));   // in view
  raster_draw_parts(0, 0);
  EXPECT_EQ(g_poly_counters.rendered, 64 + 65);
  EXPECT_EQ(g_poly_counters.culled, 65);
  EXPECT_EQ(px(5, 5)[0], 255);
  EXPECT_EQ(px(40, 40)[0], 0);
}

TEST_F(RasterParts, RowBandsDrawTheirRowsAndTheMiddleBandCounts) {
  size(64, 512);
  part(1, 0, strip(8, 0, 0, 64, 512));
  part(2, 0, strip(65, 0, 10, 60, 90));  // rows 10..90: only band 0 reaches it
  raster_draw_parts(1, 4);
  for (int y = 0; y < 512; ++y) EXPECT_EQ(row_count(y) > 0, y >= 128 && y < 256) << y;
  EXPECT_EQ(g_poly_counters.rendered, 0);
  EXPECT_EQ(g_poly_counters.culled, 0);
  raster_draw_parts(2, 4);
  EXPECT_EQ(g_poly_counters.rendered, 8);
  EXPECT_EQ(g_poly_counters.culled, 65);
  raster_draw_parts(0, 4);
  EXPECT_EQ(g_poly_counters.rendered, 8);
  EXPECT_EQ(g_poly_counters.culled, 65);
  EXPECT_EQ(row_count(20), 64);
}

TEST_F(RasterParts, PartsDealtOutByObjectAndPart) {
  g_effects.raster_split = 1;
  part(5, 0, strip(2, 0, 0, 20, 20));
  part(5, 1, strip(3, 30, 30, 50, 50));
  raster_draw_parts(2, 3);  // (5 + 0) mod 3 = 2
  EXPECT_EQ(px(10, 10)[0], 255);
  EXPECT_EQ(px(35, 40)[0], 0);
  EXPECT_EQ(g_poly_counters.rendered, 2);
  raster_draw_parts(0, 3);  // (5 + 1) mod 3 = 0
  EXPECT_EQ(px(35, 40)[0], 255);
  EXPECT_EQ(g_poly_counters.rendered, 5);
  raster_draw_parts(1, 3);
  EXPECT_EQ(g_poly_counters.rendered, 5);
}

TEST_F(RasterParts, TrianglesInterleavedFromTheObjectsOffset) {
  g_effects.raster_split = 2;
  std::vector<Triangle> tris;
  for (int i = 0; i < 12; ++i) tris.push_back(screen_tri(i * 5.0f, 2, i * 5.0f + 4, 2, i * 5.0f, 12));
  part(1, 0, tris);
  raster_draw_parts(1, 4);  // starts at (1 + 1) mod 4 = 2
  for (int i = 0; i < 12; ++i) EXPECT_EQ(px(i * 5 + 1, 4)[0], i % 4 == 2 ? 255 : 0) << i;
  EXPECT_EQ(g_poly_counters.rendered, 0);  // band 0 counts
  raster_draw_parts(0, 4);
  EXPECT_EQ(g_poly_counters.rendered, 12);
}

TEST_F(RasterParts, PartColourIsObjectTimesPartMultipliers) {
  part(1, 0, strip(2, 0, 0, 30, 30));
  obj_set_color(1, 0.5f, 1, 1, 1);
  g_objects.part_color[1][0] = Rgba{2, 1, 1, 0.98f};
  raster_draw_parts(0, 0);
  EXPECT_EQ(px(5, 5)[0], 255);  // (1, 1, 1, 0.98): drawn plain white
  clear();
  g_objects.part_color[1][0] = Rgba{1, 1, 1, 1};
  raster_draw_parts(0, 0);
  EXPECT_EQ(px(5, 5)[0], 127);  // modulated by the object colour
  EXPECT_EQ(px(5, 5)[1], 255);
}

TEST_F(RasterParts, TextureSlotsAreCheckedAgainstTheTable) {
  const uint8_t pixels[4 * 3] = {90, 80, 70, 90, 80, 70, 90, 80, 70, 90, 80, 70};
  tex_set_pixels(7, 0, pixels, 2, 2, 3, 0, 0);
  tex_free_pixels(8);
  struct Case {
    int64_t slot;
    uint8_t expect;  // red channel: the texel, or white when drawn untextured
  };
  const Case cases[] = {{7, 90}, {8, 255}, {0, 255}, {-3, 255}, {int64_t{1} << 40, 255},
                        {tex_capacity(), 255}};
  part(1, 0, strip(2, 0, 0, 30, 30));
  for (const Case& c : cases) {
    clear();
    g_objects.texture[1][0] = c.slot;
    raster_draw_parts(0, 0);
    EXPECT_EQ(px(5, 5)[0], c.expect) << c.slot;
  }
  tex_free_pixels(7);
}

TEST_F(RasterParts, ParticlesDoNotWriteDepth) {
  std::vector<TriangleColors> red(2), green(2);
  for (auto& t : red)
    for (auto& c : t.c) c = Rgba{1, 0, 0, 1};
  for (auto& t : green)
    for (auto& c : t.c) c = Rgba{0, 1, 0, 1};
  part(10, 0, strip(2, 0, 0, 30, 30, 5), &red);
  g_objects.particle_count[10] = 2;
  part(11, 0, strip(2, 0, 0, 30, 30, 10), &green);  // farther, drawn later
  raster_draw_parts(0, 0);
  EXPECT_EQ(px(5, 5)[0], 0);
  EXPECT_EQ(px(5, 5)[1], 255);
  EXPECT_EQ(depth(5, 5), 10u * 1024u);
  g_objects.particle_count[10] = 0;
}

TEST_F(RasterParts, HalfHeightDrawsTheMiddleRows) {
  g_effects.half_height = 1;
  size(64, 512);
  part(1, 0, strip(4, 0, 0, 64, 256));
  raster_draw_parts(0, 0);
  for (int y = 0; y < 512; ++y) EXPECT_EQ(row_count(y) == 64, y >= 128 && y < 384) << y;
  EXPECT_EQ(depth(3, 127), DEPTH_CLEAR);
  EXPECT_EQ(depth(3, 384), DEPTH_CLEAR);
  EXPECT_EQ(depth(3, 128), 10u * 1024u);
}

TEST_F(RasterParts, SkipsInvisibleDisabledAndUntransformedParts) {
  part(1, 0, strip(2, 0, 0, 20, 20));
  part(2, 0, strip(2, 30, 0, 50, 20));
  part(2, 1, strip(2, 30, 30, 50, 50));
  obj_set_visible(1, 0);
  g_objects.enabled[2][1] = 0;
  raster_draw_parts(0, 0);
  EXPECT_EQ(px(5, 5)[0], 0);
  EXPECT_EQ(px(40, 5)[0], 255);
  EXPECT_EQ(px(40, 40)[0], 0);
  EXPECT_EQ(g_poly_counters.rendered, 2);
}

class RasterBands : public RasterParts {
 protected:
  void render(int bands) {
    clear();
    job_run_bands(0, bands, raster_draw_parts);
  }
};

TEST_F(RasterBands, RowBandImagesAreIdenticalForEveryBandCount) {
  size(96, 80);
  g_projection.perspective = 0.02f;
  scene();
  render(1);
  const auto ref = image();
  const auto ref_depth = depths();
  EXPECT_GT(std::count(ref_depth.begin(), ref_depth.end(), DEPTH_CLEAR), 0);
  EXPECT_LT(std::count(ref_depth.begin(), ref_depth.end(), DEPTH_CLEAR), 96 * 80 / 2);
  for (int bands : {2, 3, 4, 7, 8, 16}) {
    render(bands);
    EXPECT_EQ(image(), ref) << bands;
    EXPECT_EQ(depths(), ref_depth) << bands;
  }
  // The same through the frame driver's stage runner, whose bands take over
  // the rows of bands that have not started yet.
  const PolyCounters counted = g_poly_counters;
  for (int bands : {2, 9, 16}) {
    clear();
    raster_run_stage(bands, 0);
    EXPECT_EQ(image(), ref) << bands;
    EXPECT_EQ(depths(), ref_depth) << bands;
    EXPECT_EQ(g_poly_counters.rendered + g_poly_counters.culled, counted.rendered + counted.culled) << bands;
  }
  // A stage whose threads cannot be started (no system maps a stack of seven
  // eighths of the address space) runs its bands on the runner's thread,
  // before the runner would list the parts.
  {
    struct StackBack {
      ~StackBack() { thread_set_stack_size(JOB_STACK_SIZE); }
    } back;
    ASSERT_EQ(thread_set_stack_size(SIZE_MAX / 8 * 7), 0);
    clear();
    raster_run_stage(4, 0);
  }
  EXPECT_EQ(image(), ref);
  EXPECT_EQ(depths(), ref_depth);
}

TEST_F(RasterBands, TexturedPartOfManyUnitsIsTexturedInEveryUnitAndBand) {
  // One textured part of three projection units: a grid of small tiles
  // over the whole picture, row by row, so the bottom third holds only
  // triangles of its last unit, whose projection and drawing may run on
  // other bands than those of the first unit, and most tiles lie inside
  // one row chunk (set up where they are drawn). Every texture coordinate
  // points at the last texel; the first one differs.
  const uint8_t pixels[4 * 3] = {10, 10, 10, 90, 80, 70, 90, 80, 70, 90, 80, 70};
  tex_set_pixels(7, 0, pixels, 2, 2, 3, 0, 0);
  size(96, 80);
  std::vector<Triangle> tris;
  for (int row = 0; row < 30; ++row) {
    const std::vector<Triangle> r = strip(100, 0, row * 80.0f / 30, 96, (row + 1) * 80.0f / 30);
    tris.insert(tris.end(), r.begin(), r.end());
  }
  std::vector<TriangleUv> uvs(tris.size());
  for (TriangleUv& t : uvs) t = TriangleUv{{0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f}};
  part(1, 0, tris, nullptr, &uvs);
  g_objects.texture[1][0] = 7;
  render(1);
  const auto ref = image();
  for (int y : {5, 40, 75}) EXPECT_EQ(px(50, y)[0], 90) << y;
  for (int bands : {3, 8}) {
    render(bands);
    EXPECT_EQ(image(), ref) << bands;
  }
  for (int bands : {2, 9}) {
    clear();
    raster_run_stage(bands, 0);
    EXPECT_EQ(image(), ref) << bands;
  }
  for (int mode : {1, 2}) {
    g_effects.raster_split = mode;
    render(4);
    EXPECT_EQ(image(), ref) << "split " << mode;
  }
  tex_free_pixels(7);
}

TEST_F(RasterBands, BusyRowsTakenOverByOtherBandsKeepTheImage) {
  // Every triangle lies in the top eighth of the picture, overlapping and
  // blended, so the other bands spend the stage drawing band 0's rows. The
  // order of blends inside a row must still be the part order.
  size(128, 256);
  Lcg r(31);
  for (int id = 1; id <= 6; ++id) {
    std::vector<Triangle> tris;
    std::vector<TriangleColors> cols;
    for (int i = 0; i < 300; ++i) {
      const float x = r.uniform(0, 120), y = r.uniform(0, 28);
      tris.push_back(screen_tri(x, y, x + r.uniform(4, 30), y + r.uniform(0, 4), x + r.uniform(-3, 3),
                                y + r.uniform(3, 6), 10.0f - 0.01f * i));
      TriangleColors c;
      for (auto& v : c.c) v = Rgba{r.uniform(0, 1), r.uniform(0, 1), r.uniform(0, 1), r.uniform(0.2f, 0.9f)};
      cols.push_back(c);
    }
    part(id, 0, tris, &cols);
  }
  render(1);
  const auto ref = image();
  const auto ref_depth = depths();
  EXPECT_GT(row_count(10), 100);
  EXPECT_EQ(row_count(100), 0);
  for (int round = 0; round < 10; ++round)
    for (int bands : {2, 8, 16}) {
      render(bands);
      ASSERT_EQ(image(), ref) << bands;
      ASSERT_EQ(depths(), ref_depth) << bands;
    }
}

TEST_F(RasterBands, AfterTheDriversStageALoneBandDrawsOnlyItsRows) {
  size(64, 80);
  part(1, 0, strip(8, 0, 0, 64, 80));
  raster_run_stage(4, 0);
  EXPECT_EQ(row_count(10), 64);
  clear();
  raster_draw_parts(1, 4);
  for (int y = 0; y < 80; ++y) EXPECT_EQ(row_count(y) > 0, y >= 20 && y < 40) << y;
}

TEST_F(RasterBands, HalfHeightBandsMatchOneBand) {
  g_effects.half_height = 1;
  size(96, 161);
  scene();
  render(1);
  const auto ref = image();
  for (int bands : {2, 5, 16}) {
    render(bands);
    EXPECT_EQ(image(), ref) << bands;
  }
}

TEST_F(RasterBands, StagedStageCullsLargePartsByTheirBoxAsOneBandDoes) {
  // Parts above 64 triangles whose box lies behind the camera are not drawn
  // even where their triangles reach the picture: the one-band stage tests
  // the boxes while listing the parts, the staged stage leaves the test to
  // the projection of each unit (part 2 has three).
  size(96, 80);
  part(1, 0, strip(65, 0, 0, 96, 40, 10));
  part(2, 0, strip(2500, 0, 40, 96, 80, 12));
  part(3, 0, strip(65, 20, 20, 70, 60, 5));  // in view, in front of the others
  part(4, 0, strip(64, 0, 0, 96, 80, 20));   // box behind too, but not tested
  for (int id : {1, 2, 4}) {
    PartBounds& b = g_objects.world_bounds[id][0];
    b.lo[2] = -60;
    b.hi[2] = -50;
    obj_bounds_update_ints(&b);
  }
  render(1);
  const auto ref = image();
  const auto ref_depth = depths();
  // Outside part 3 only part 4 is drawn, at one depth above and below.
  EXPECT_EQ(depth(5, 5), depth(5, 75));
  EXPECT_NE(depth(5, 5), DEPTH_CLEAR);
  EXPECT_NE(depth(40, 40), depth(5, 5));
  EXPECT_EQ(g_poly_counters.rendered, 65 + 64);
  EXPECT_EQ(g_poly_counters.culled, 65 + 2500);
  for (int bands : {2, 8, 16}) {
    clear();
    raster_run_stage(bands, 0);
    EXPECT_EQ(image(), ref) << bands;
    EXPECT_EQ(depths(), ref_depth) << bands;
    // The middle band counts, against its rows: part 3 reaches them.
    EXPECT_EQ(g_poly_counters.rendered, 65 + 64) << bands;
    EXPECT_EQ(g_poly_counters.culled, 65 + 2500) << bands;
  }
}

TEST_F(RasterBands, StagesKeepTheirRowsWhenTheSizeOrBandCountChanges) {
  // Stage after stage with one band count and other rows (or the same rows
  // and another band count): every row is drawn, none outside the picture.
  struct Case {
    int width, height, half_height, bands;
  };
  for (const Case& c : {Case{96, 80, 0, 4}, Case{96, 200, 0, 4}, Case{96, 200, 1, 4}, Case{64, 80, 0, 4},
                        Case{64, 80, 0, 7}, Case{96, 80, 0, 4}}) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " half " << c.half_height << " bands "
                                      << c.bands);
    g_effects.half_height = c.half_height;
    size(c.width, c.height);
    part(1, 0, strip(40, 0, 0, 96, 200));
    scene();
    render(1);
    const auto ref = image();
    const auto ref_depth = depths();
    clear();
    raster_run_stage(c.bands, 0);
    EXPECT_EQ(image(), ref);
    EXPECT_EQ(depths(), ref_depth);
  }
}

TEST_F(RasterBands, SharedImageModesGiveTheRowBandImageWhenNothingOverlaps) {
  // Opaque triangles on a grid, no two covering the same pixel.
  size(128, 96);
  for (int id = 1; id <= 20; ++id) {
    std::vector<Triangle> tris;
    for (int i = 0; i < 70; ++i) {
      const int cell = (id - 1) * 70 + i;
      const float x = static_cast<float>((cell % 56) * 2 + 5), y = static_cast<float>((cell / 56) * 3 + 10);
      tris.push_back(screen_tri(x, y, x + 1.4f, y, x, y + 2.4f, 10.0f + id));
    }
    part(id, 0, tris);
  }
  render(1);
  const auto ref = image();
  EXPECT_EQ(g_poly_counters.rendered, 20 * 70);
  for (int mode : {1, 2}) {
    g_effects.raster_split = mode;
    for (int bands : {2, 5, 8}) {
      render(bands);
      EXPECT_EQ(image(), ref) << mode << " " << bands;
      EXPECT_EQ(g_poly_counters.rendered, 20 * 70) << mode << " " << bands;
    }
  }
}

TEST_F(RasterBands, SharedImageModesKeepEveryPixelFromOneTriangle) {
  // Overlapping opaque triangles in modes 1 and 2: each pixel's depth must
  // be the nearest one and its colour that triangle's.
  size(96, 80);
  scene();
  render(1);
  const auto ref_depth = depths();
  for (int mode : {1, 2}) {
    g_effects.raster_split = mode;
    render(8);
    EXPECT_EQ(depths(), ref_depth) << mode;
    EXPECT_EQ(g_poly_counters.rendered + g_poly_counters.culled, 3 * 2500 + 3 * 65 + 6 * 40) << mode;
  }
}

TEST_F(RasterBands, CountersSumOverThreads) {
  size(96, 80);
  scene();
  g_effects.raster_split = 1;
  render(8);
  const PolyCounters one = g_poly_counters;
  g_effects.raster_split = 0;
  render(1);
  EXPECT_EQ(g_poly_counters.rendered, one.rendered);
  EXPECT_EQ(g_poly_counters.culled, one.culled);
}

TEST_F(RasterBands, StageTimingRecordsEachBandOfAStagedStageInOrder) {
  size(96, 80);
  scene();
  struct Off {
    ~Off() { raster_set_stage_timing(nullptr); }
  } off;
  RasterStageTiming rec{};
  raster_set_stage_timing(&rec);
  for (int bands : {2, 9, 16}) {
    SCOPED_TRACE(bands);
    rec = RasterStageTiming{};
    clear();
    raster_run_stage(bands, 0);
    ASSERT_EQ(rec.bands, bands);
    EXPECT_LE(0, rec.list_begin);
    EXPECT_LE(rec.list_begin, rec.listed);
    EXPECT_EQ(rec.list_cpu, -1) << "no processor clock given";
    EXPECT_LE(rec.listed, rec.posted);
    EXPECT_LE(rec.posted, rec.cleared);
    EXPECT_LE(rec.cleared, rec.joined);
    int rows = 0, runs = 0;
    int64_t project = 0;
    for (int k = 0; k < RASTER_MAX_BANDS; ++k) {
      const RasterBandTiming& b = rec.band[k];
      if (k >= bands) {
        EXPECT_EQ(b.enter, -1) << k;
        EXPECT_EQ(b.done, -1) << k;
        continue;
      }
      // Every band ran once (on its thread or taken back by the runner).
      EXPECT_LE(0, b.enter) << k;
      EXPECT_LE(b.enter, b.ready) << k;
      EXPECT_LE(b.ready, b.done) << k;
      EXPECT_LE(b.done, rec.joined) << k;
      EXPECT_LE(b.busy, b.done - b.ready) << k;
      EXPECT_EQ(b.runs == 0, b.rows == 0) << k;
      rows += b.rows;
      runs += b.runs;
      project += b.project;
    }
    // Each row is drawn by one band, once; every unit was projected.
    EXPECT_EQ(rows, 80);
    EXPECT_GE(runs, 1);
    EXPECT_GT(project, 0);
  }
  // Off, and for what is not a staged stage (one band; bands the caller
  // runs itself), nothing is written.
  const auto untouched = [&rec](const char* what) {
    for (int k = 0; k < RASTER_MAX_BANDS; ++k) EXPECT_EQ(rec.band[k].runs, -5) << what << " band " << k;
    EXPECT_EQ(rec.bands, -5) << what;
  };
  rec.bands = -5;
  for (RasterBandTiming& b : rec.band) b.runs = -5;
  raster_run_stage(1, 0);
  render(4);
  untouched("one band, bands run by the caller");
  raster_set_stage_timing(nullptr);
  raster_run_stage(4, 0);
  untouched("off");
}

TEST(RasterBandJobs, EntriesReadTheirBandTable) {
  FrameBuffers saved = g_framebuffers;
  g_framebuffers.colour = nullptr;  // nothing to draw into: returns at once
  for (int k = 0; k < RASTER_MAX_BANDS; ++k) {
    job_band[k] = JobBand{k, RASTER_MAX_BANDS};
    EXPECT_EQ(raster_band_job[k](nullptr), nullptr);
  }
  g_framebuffers = saved;
}

}  // namespace
