// The lighting stages: the shading numbers, the reuse window and the band
// runs of the shade stage, the relight period and lighting modes, shadows
// behind casters, the collision upkeep, sound results for extreme values,
// identical output on 1 to 4 threads, and a frame of the driver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "lighting_fixture.h"
#include "platform/job_threads.h"

namespace {

using render_test::light_frame;
using render_test::LightingTest;
using render_test::make_lit_part;
using render_test::set_light_box;
using render_test::vertex_rgb;

class LightShadeTest : public LightingTest {
 protected:
  void SetUp() override {
    LightingTest::SetUp();
    set_light_box(-10, -10, -10, 10, 10, 10);
  }
};

// A degenerate triangle: all three vertices at one point.
std::vector<float> point_triangle(float x, float y, float z) { return {x, y, z, x, y, z, x, y, z}; }

// Lights a fresh scene and returns the colour of part 0 of object 1, a
// triangle at `at`.
std::vector<float> shade_point(const float at[3], uint8_t receive = 0) {
  make_lit_part(1, 0, point_triangle(at[0], at[1], at[2]), 1, 0, receive);
  light_frame(false);
  light_shade_stage(0, 0);
  return vertex_rgb(1, 0, 0);
}

void expect_bytes(const std::vector<float>& rgb, int r, int g, int b) {
  EXPECT_NEAR(rgb[0], r / 255.0, 1e-6);
  EXPECT_NEAR(rgb[1], g / 255.0, 1e-6);
  EXPECT_NEAR(rgb[2], b / 255.0, 1e-6);
}

TEST_F(LightShadeTest, ShadingNumbers) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    float global[3];
    float colour[3];
    float radius, distance;
    int on;
    int r, g, b;
  } cases[] = {
      {"white global stays white", {1, 1, 1}, {1, 1, 1}, 5, 0, 1, 255, 255, 255},
      {"global 0.4 starts at 102", {0.4f, 0.4f, 0.4f}, {1, 1, 1}, 1, 3, 1, 102, 102, 102},
      {"at the light, colour 1 1 0.5", {0, 0, 0}, {1, 1, 0.5f}, 2, 0, 1, 255, 255, 127},
      {"half the radius: factor 128", {0, 0, 0}, {1, 1, 1}, 1.5f, 0.75f, 1, 128, 128, 128},
      {"at the radius: nothing", {0, 0, 0}, {1, 1, 1}, 1.5f, 1.5f, 1, 0, 0, 0},
      {"negative light darkens", {1, 1, 1}, {-1, 0, 0}, 2, 0, 1, 0, 255, 255},
      {"sums clamp at 255", {0.9f, 0, 0}, {1, 0, 0}, 2, 0, 1, 255, 0, 0},
      {"filed but switched off", {0, 0, 0}, {1, 1, 1}, 2, 0, 0, 0, 0, 0},
      // Distance measures past 32 bits: 70000 x 65500 / (100000 x 256) = 179.
      {"large light", {0, 0, 0}, {1, 1, 1}, 100000, 70000, 1, 76, 76, 76},
      {"radius below 1/256 adds nothing", {0, 0, 0}, {1, 1, 1}, 0.002f, 0, 1, 0, 0, 0},
      {"huge global colour", {1e30f, -1e30f, nan}, {1, 1, 1}, 1, 5, 1, 255, 0, 0},
      {"huge light colour", {0, 0, 0}, {1e30f, -1e30f, nan}, 1, 0, 1, 255, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset_lighting();
    render_test::reset_objects();
    set_light_box(-10, -10, -10, 10, 10, 10);
    light_set_global_color(c.global[0], c.global[1], c.global[2]);
    light_set(0, 1, c.colour[0], c.colour[1], c.colour[2], c.radius, 0, 0, 0);
    if (c.on == 0) {
      // Light 0 stays filed in its cells while off; another light's change
      // makes the stage relight the parts.
      light_frame();
      g_light_table.on[0] = 0;
      light_set(1, 1, 1, 1, 1, 0, 9, 9, 9);
    }
    const float at[3] = {c.distance, 0, 0};
    expect_bytes(shade_point(at), c.r, c.g, c.b);
  }
}

TEST_F(LightShadeTest, OddPositionsGiveTheBaseColour) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  light_set_global_color(0.2f, 0.2f, 0.2f);
  light_set(0, 1, 1, 1, 1, 5, 0, 0, 0);
  light_set_shadow_volume(0, 8);
  for (const float at : {nan, inf, -inf, 1e38f}) {
    SCOPED_TRACE(at);
    const float p[3] = {at, 0, 0};
    expect_bytes(shade_point(p, 1), 51, 51, 51);
    render_commit_frame();
  }
}

TEST_F(LightShadeTest, ReuseWindowNeverChangesTheResult) {
  // Vertices drawn from a few positions, so that equal ones fall within,
  // at and beyond the 17-vertex window; a zero of the other sign is another
  // position bit for bit.
  const float pool[][3] = {{0.5f, 0, 0}, {1, 1, 0}, {-1, 0.25f, 2}, {0, 0, 0}, {-0.0f, 0, 0}, {3, -2, 1}};
  std::mt19937 rng(7);
  std::vector<float> tris;
  std::vector<int> picks;
  for (int v = 0; v < 3 * 200; ++v) {
    const int k = std::uniform_int_distribution<int>(0, 5)(rng);
    picks.push_back(k);
    tris.insert(tris.end(), pool[k], pool[k] + 3);
  }
  light_set_global_color(0, 0, 0);
  light_set(0, 1, 1, 0.5f, 0.25f, 4, 0.5f, 0.5f, 0.5f);
  light_set(1, 1, 0.3f, 1, 0.1f, 6, -1, 0, 1);
  make_lit_part(1, 0, tris, 1);
  for (int k = 0; k < 6; ++k) make_lit_part(2 + k, 0, point_triangle(pool[k][0], pool[k][1], pool[k][2]), 1);
  light_frame(false);
  light_shade_stage(0, 0);
  for (int v = 0; v < 3 * 200; ++v)
    ASSERT_EQ(vertex_rgb(1, 0, v), vertex_rgb(2 + picks[v], 0, 0)) << "vertex " << v;
}

TEST_F(LightShadeTest, TwoBandsTakeRunsOf4096Floats) {
  // 1000 triangles: vertices 0..1365 are the first run of 4096 floats,
  // 1366..2730 the second, 2731..2999 the third.
  const struct {
    int object, part, first_band;
  } cases[] = {{1, 0, 1}, {2, 0, 0}, {2, 1, 1}};
  light_set(0, 1, 1, 1, 1, 4, 0, 0, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.object * 10 + c.part);
    std::vector<float> tris(9 * 1000);
    for (size_t i = 0; i < tris.size(); ++i) tris[i] = static_cast<float>(i % 7) * 0.1f;
    make_lit_part(c.object, c.part, tris, 1);
    light_frame(false);
    for (int band = 0; band < 2; ++band) {
      float* col = &g_objects.vertex_colors[c.object][c.part][0].c[0].r;
      for (int i = 0; i < 12 * 1000; ++i) col[i] = -1.0f;
      light_shade_part(c.object, c.part, band, 2);
      for (int v = 0; v < 3000; ++v) {
        const int run = v <= 1365 ? 0 : v <= 2730 ? 1 : 2;
        const bool mine = (run % 2 == 0) == (band == c.first_band);
        ASSERT_EQ(col[4 * v] != -1.0f, mine) << "band " << band << " vertex " << v;
        ASSERT_EQ(col[4 * v + 3], -1.0f);  // alpha untouched
      }
    }
    render_commit_frame();
  }
}

TEST_F(LightShadeTest, RelightPeriodFollowsTheLongWindowRate) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float fps;
    uint64_t period;
  } cases[] = {{0, 4}, {60, 10}, {30, 5}, {29.9f, 4}, {-60, 4}, {nan, 4}, {1e30f, 1000000000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fps);
    frame_timing.long_fps = c.fps;
    g_render_frame_number = 3 * c.period;
    EXPECT_EQ(light_relight_due(0), 1);
    EXPECT_EQ(light_relight_due(1), 0);
    g_render_frame_number = 3 * c.period - 1;
    EXPECT_EQ(light_relight_due(0), 0);
    EXPECT_EQ(light_relight_due(1), 1);
  }
}

TEST_F(LightShadeTest, ModeTwoWaitsForRelightFrames) {
  frame_timing.long_fps = 0;  // period 4
  light_set_global_color(0, 0, 0);
  light_set(0, 1, 1, 1, 1, 4, 0, 0, 0);
  make_lit_part(1, 0, point_triangle(1, 0, 0), 1);
  make_lit_part(2, 0, point_triangle(1, 0, 0), 2);
  g_render_frame_number = 1;
  light_frame(false);  // a rebuild frame lights every mode
  light_shade_stage(0, 0);
  const std::vector<float> first = vertex_rgb(2, 0, 0);
  EXPECT_EQ(vertex_rgb(1, 0, 0), first);
  EXPECT_GT(first[0], 0.0f);
  render_commit_frame();
  g_light_grid.rebuild = 0;

  // The light moves between relight frames: only mode 1 follows.
  for (uint64_t frame : {2u, 3u}) {
    g_render_frame_number = frame;
    light_set(0, 1, 1, 1, 1, 4, 0, 0, 0.5f * static_cast<float>(frame));
    light_frame(false);
    light_shade_stage(0, 0);
    EXPECT_EQ(vertex_rgb(2, 0, 0), first) << frame;
    EXPECT_NE(vertex_rgb(1, 0, 0), first) << frame;
    render_commit_frame();
  }
  // On the relight frame mode 2 catches up.
  g_render_frame_number = 4;
  light_set(0, 1, 1, 1, 1, 4, 0, 0, 2);
  light_frame(false);
  light_shade_stage(0, 0);
  EXPECT_EQ(vertex_rgb(2, 0, 0), vertex_rgb(1, 0, 0));
  EXPECT_NE(vertex_rgb(2, 0, 0), first);
}

TEST_F(LightShadeTest, NothingIsRelitWithoutALightChange) {
  light_set_global_color(0, 0, 0);
  light_set(0, 1, 1, 1, 1, 4, 0, 0, 0);
  make_lit_part(1, 0, point_triangle(1, 0, 0), 1);
  light_frame();
  float* col = &g_objects.vertex_colors[1][0][0].c[0].r;
  col[0] = -5.0f;
  g_render_frame_number = 8;  // a relight frame, but no light changed
  render_build_change_lists(0);
  light_shade_stage(0, 0);
  EXPECT_EQ(col[0], -5.0f);
}

// ---- Shadows ------------------------------------------------------------------

class LightShadowTest : public LightShadeTest {
 protected:
  // Light 0 at the origin, radius 10, shadow volume of side 64; a small,
  // slightly tilted casting triangle around (0, 0, 2).
  void SetUp() override {
    LightShadeTest::SetUp();
    light_set_global_color(0, 0, 0);
    light_set(0, 1, 1, 1, 1, 10, 0, 0, 0);
    light_set_shadow_volume(0, 64);
    make_lit_part(1, 0, {-0.2f, -0.2f, 1.9f, 0.2f, -0.2f, 1.9f, 0, 0.2f, 2.2f}, 0, 1, 0);
  }
  int marked_voxels() const {
    int n = 0;
    for (int i = 0; i < 64 * 64 * 64; ++i) n += g_light_table.shadow_volume[0][i] != 0;
    return n;
  }
};

TEST_F(LightShadowTest, CasterDarkensOnlyReceiversBehindIt) {
  const struct {
    const char* what;
    float at[3];
    uint8_t receive;
    bool dark;
  } receivers[] = {
      {"behind", {0, 0, 6}, 1, true},
      {"behind, slightly off the axis", {0.5f, 0.3f, 8}, 1, true},
      {"behind but not receiving", {0, 0, 6}, 0, false},
      {"beside", {5, 0, 6}, 1, false},
      {"in front of the light", {0, 0, -4}, 1, false},
      {"between light and caster", {0, 0, 1}, 1, false},
  };
  int object = 2;
  for (const auto& r : receivers)
    make_lit_part(object++, 0, point_triangle(r.at[0], r.at[1], r.at[2]), 1, 0, r.receive);
  light_frame(false);
  light_shadow_stage(0, 0);
  EXPECT_GT(marked_voxels(), 0);
  light_shade_stage(0, 0);
  object = 2;
  for (const auto& r : receivers) {
    SCOPED_TRACE(r.what);
    const float red = vertex_rgb(object++, 0, 0)[0];
    if (r.dark) EXPECT_EQ(red, 0.0f);
    else EXPECT_GT(red, 0.0f);
  }
}

TEST_F(LightShadowTest, MarksRunFromBehindTheCasterToTheEdge) {
  light_frame(false);
  light_shadow_stage(0, 0);
  const uint8_t* vol = g_light_table.shadow_volume[0];
  auto at = [&](int x, int y, int z) { return vol[x + 64 * (y + 64 * z)]; };
  // The caster's centroid lies at voxel z 38.4: nothing at or before it on
  // the axis (its depth only widens the marks away from the light), every
  // layer from 40 to the edge marked.
  for (int z = 0; z < 40; ++z) EXPECT_EQ(at(32, 31, z), 0) << z;
  for (int z = 40; z < 64; ++z) EXPECT_EQ(at(32, 31, z), LIGHT_SHADOW_MARK) << z;
  // Nothing toward the sides of the light box.
  EXPECT_EQ(at(2, 31, 60), 0);
  EXPECT_EQ(at(62, 31, 60), 0);
}

TEST_F(LightShadowTest, WhoCasts) {
  const struct {
    const char* what;
    uint8_t cast, dirty;
    uint64_t frame;
    bool marks;
  } cases[] = {
      {"new caster, changed", 1, 1, 1, true},
      {"aged new caster, changed", 2, 2, 1, true},
      {"settled caster off the relight frame", 3, 1, 1, false},
      {"settled caster on the relight frame", 3, 1, 4, true},
      {"caster that did not move", 1, 0, 4, false},
  };
  frame_timing.long_fps = 0;
  light_frame(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(g_light_table.shadow_volume[0], 0, 64 * 64 * 64);
    g_objects.light_cast[1][0] = c.cast;
    g_objects.dirty[1][0] = c.dirty;
    g_render_frame_number = c.frame;
    light_shadow_stage(0, 0);
    EXPECT_EQ(marked_voxels() > 0, c.marks);
  }
}

TEST_F(LightShadowTest, TriangleCentredOnItsLightMarksNothing) {
  make_lit_part(1, 0, {-0.2f, -0.1f, -0.1f, 0.2f, -0.1f, -0.1f, 0, 0.2f, 0.2f}, 0, 1, 0);
  light_set(0, 1, 1, 1, 1, 10, 0, 0, 0);
  light_frame(false);
  light_shadow_stage(0, 0);
  EXPECT_EQ(marked_voxels(), 0);
}

TEST_F(LightShadowTest, LightsWithoutVolumesNeitherCastNorBlock) {
  light_set_shadow_volume(0, 0);
  make_lit_part(2, 0, point_triangle(0, 0, 6), 1, 0, 1);
  light_frame(false);
  light_shadow_stage(0, 0);
  light_shade_stage(0, 0);
  EXPECT_GT(vertex_rgb(2, 0, 0)[0], 0.0f);
}

// ---- Collision upkeep ---------------------------------------------------------

// Entries of (object, part 0) over all cells of the collision grid.
int64_t grid_entries(int object) {
  const CollisionGrid& g = g_collision_grid;
  int64_t n = 0;
  for (int64_t c = 0; c < g.cells_per_side * g.cells_per_side * g.cells_per_side; ++c)
    for (int64_t i = 0; i < g.cell_counts[c]; ++i) n += g.cell_objects[c][i] == object && g.cell_parts[c][i] == 0;
  return n;
}

TEST_F(LightShadeTest, CollisionUpkeepOfChangedParts) {
  // Object 1: colliding, changed byte set; 2: colliding, its box moved to
  // other cells after the last transform; 3: colliding, same cells; 4:
  // collision switched off; 5: never colliding.
  const float x0[] = {0, 2, -6, -0.5f, -3, 7};
  const int8_t modes[] = {0, 1, 2, 1, 0, 0};
  const uint8_t changed[] = {0, 1, 0, 0, 1, 0};
  for (int o = 1; o <= 5; ++o) {
    make_lit_part(o, 0, {x0[o], -0.5f, -0.5f, x0[o] + 1, 0.5f, -0.5f, x0[o], 0.5f, 0.5f}, 0);
    g_objects.collide_mode[o][0] = modes[o];
    g_objects.physics[o] = 1;
  }
  for (int32_t& v : g_scene_box) v = 10;
  for (int a = 0; a < 3; ++a) g_scene_box[a] = -10;
  collide_grid_resize(100);
  ASSERT_EQ(collide_grid_ready(), 1);
  // Two transforms leave every part's older, transformed and current boxes
  // equal; then object 2 moves away, which shifts only its current box.
  for (int pass = 0; pass < 2; ++pass) {
    render_build_change_lists(0);
    render_transform_parts(0, 0);
  }
  obj_set_position(2, -3, 0, 0);
  phys_build_active_lists(1);

  // A rebuilt collision grid takes every colliding part at once.
  ASSERT_EQ(g_collision_grid.rebuilt, 1);
  light_shade_stage(0, 0);
  int64_t single[6];
  for (int o = 1; o <= 5; ++o) single[o] = grid_entries(o);
  for (int o : {1, 2, 3}) EXPECT_GT(single[o], 0) << o;
  EXPECT_EQ(single[4], 0);
  EXPECT_EQ(single[5], 0);

  // Upkeep: doubled entries show which parts were left alone (a re-entered
  // part loses every old entry and gets one); object 4 still sits in the
  // grid from before its collision was switched off.
  g_collision_grid.rebuilt = 0;
  for (int o : {1, 2, 3}) collide_grid_insert_part(o, 0, 0, 0);
  g_objects.collide_mode[4][0] = 1;
  collide_grid_insert_part(4, 0, 0, 0);
  g_objects.collide_mode[4][0] = 0;
  const int64_t entries_of_4 = grid_entries(4);
  ASSERT_GT(entries_of_4, 0);
  for (int o = 1; o <= 5; ++o) g_objects.collide_changed[o][0] = changed[o];

  g_collision_upkeep = 0;
  light_shade_stage(0, 0);
  EXPECT_EQ(grid_entries(1), 2 * single[1]);
  EXPECT_EQ(grid_entries(4), entries_of_4);

  g_collision_upkeep = 1;
  job_run_bands(0, 3, light_shade_stage);
  EXPECT_EQ(grid_entries(1), single[1]);
  EXPECT_EQ(grid_entries(2), single[2]);
  EXPECT_EQ(grid_entries(3), 2 * single[3]);
  EXPECT_EQ(grid_entries(4), 0);
  EXPECT_EQ(grid_entries(5), 0);

  // Parts that are no longer dirty are left alone.
  collide_grid_insert_part(1, 0, 0, 0);
  g_objects.dirty[1][0] = 0;
  light_shade_stage(0, 0);
  EXPECT_EQ(grid_entries(1), 2 * single[1]);
  phys_free_active_lists();
}

// ---- Bands on threads -----------------------------------------------------------

TEST_F(LightShadeTest, OneToFourBandsGiveIdenticalResults) {
  std::mt19937 rng(99);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  light_set_global_color(0.1f, 0.1f, 0.1f);
  for (uint32_t id = 0; id < 12; ++id) {
    light_set(id, 1, uniform(0, 1), uniform(0, 1), uniform(0, 1), uniform(2, 8), uniform(-8, 8),
              uniform(-8, 8), uniform(-8, 8));
    light_set_shadow_volume(static_cast<int>(id), 16 + 8 * static_cast<int>(id % 3));
  }
  // Parts over several runs of 4096 floats, with shared corners; some cast,
  // some receive, one of each lighting mode.
  for (int o = 1; o <= 6; ++o) {
    std::vector<float> tris;
    const int triangles = 300 * o;
    for (int t = 0; t < triangles; ++t)
      for (int v = 0; v < 9; ++v) {
        // Odd triangles start at the last corner of the one before.
        const float value = t % 2 == 1 && v < 3 ? tris[tris.size() - 3] : uniform(-9, 9);
        tris.push_back(value);
      }
    make_lit_part(o, 0, tris, o % 3 == 0 ? 2 : 1, o % 2, o >= 3 ? 1 : 0);
  }
  light_frame(false);

  auto snapshot = [] {
    std::vector<float> out;
    for (int o = 1; o <= 6; ++o) {
      const float* c = &g_objects.vertex_colors[o][0][0].c[0].r;
      out.insert(out.end(), c, c + 12 * g_objects.tri_count[o][0]);
    }
    for (int id = 0; id < 12; ++id) {
      const uint32_t s = g_light_table.shadow_side[id];
      const uint8_t* v = g_light_table.shadow_volume[id];
      for (size_t i = 0; i < size_t{s} * s * s; ++i) out.push_back(v[i]);
    }
    return out;
  };
  auto clear = [] {
    for (int o = 1; o <= 6; ++o) {
      float* c = &g_objects.vertex_colors[o][0][0].c[0].r;
      for (int64_t i = 0; i < 12 * g_objects.tri_count[o][0]; ++i) c[i] = 1.0f;
    }
    for (int id = 0; id < 12; ++id) {
      const size_t s = g_light_table.shadow_side[id];
      std::memset(g_light_table.shadow_volume[id], 0, s * s * s);
    }
  };

  std::vector<float> one;
  for (int bands = 1; bands <= 4; ++bands) {
    SCOPED_TRACE(bands);
    clear();
    job_run_bands(0, bands, light_shadow_stage);
    job_run_bands(0, bands, light_shade_stage);
    const std::vector<float> result = snapshot();
    if (bands == 1) {
      one = result;
      int shadowed = 0;
      for (float v : one) shadowed += v == LIGHT_SHADOW_MARK;
      EXPECT_GT(shadowed, 0);
    } else {
      ASSERT_EQ(result.size(), one.size());
      EXPECT_EQ(std::memcmp(result.data(), one.data(), one.size() * sizeof(float)), 0);
    }
  }
  // The stage job entries read their bands from the band table.
  clear();
  for (int k = 0; k < 4; ++k) job_band[k] = JobBand{k, 4};
  light_shadow_stage(0, 4);
  for (ThreadRoutine job : {light_shadow_stage_job1, light_shadow_stage_job2, light_shadow_stage_job3}) job(nullptr);
  light_shade_stage(0, 4);
  for (ThreadRoutine job : {light_shade_stage_job1, light_shade_stage_job2, light_shade_stage_job3}) job(nullptr);
  const std::vector<float> by_jobs = snapshot();
  EXPECT_EQ(std::memcmp(by_jobs.data(), one.data(), one.size() * sizeof(float)), 0);
}

// ---- The frame driver runs the stages -------------------------------------------

TEST_F(LightShadeTest, FrameLightsAPart) {
  framebuffer_set_size(64, 32);
  light_set_global_color(0, 0, 0);
  light_set(0, 1, 1, 0.5f, 0, 1.5f, 0, 0, 0);
  make_lit_part(1, 0, {0, 0, 0, 0.75f, 0, 0, 0, 3, 0}, 1);
  render_frame_3d();
  expect_bytes(vertex_rgb(1, 0, 0), 255, 127, 0);
  expect_bytes(vertex_rgb(1, 0, 1), 128, 64, 0);
  expect_bytes(vertex_rgb(1, 0, 2), 0, 0, 0);
  // The frame filed the light and committed its position.
  EXPECT_EQ(g_light_table.changed[0], 0);
  EXPECT_EQ(g_light_grid.rebuild, 0);
  int32_t count = 0;
  light_grid_cell_of(0, 0, 0, &count);
  EXPECT_EQ(count, 1);
  render_test::reset_framebuffers();
}

}  // namespace
