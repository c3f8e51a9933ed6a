// The light grid and the scene box: grid sizes and rebuilds, cell lookups at
// and beyond the box, filing and re-filing of lights against a brute-force
// answer, the large-change rule of the scene box and its quarter jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "lighting_fixture.h"

namespace {

using render_test::light_frame;
using render_test::LightingTest;
using render_test::set_light_box;

class LightGridTest : public LightingTest {};

// The ids of one cell, sorted.
std::vector<int32_t> cell_ids(int64_t cell) {
  const LightGrid& g = g_light_grid;
  std::vector<int32_t> ids(g.cell_lights[cell], g.cell_lights[cell] + g.cell_count[cell]);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The cell coordinate of v on an axis by the lookup rule: the offset times
// the scale, truncated, clamped to the grid.
int64_t brute_cell(float v, int axis) {
  const LightGrid& g = g_light_grid;
  const float c = (v - g.box_min[axis]) * g.scale[axis];
  if (!(c >= 0.0f)) return 0;
  if (c >= static_cast<float>(g.cells_per_side - 1)) return g.cells_per_side - 1;
  return static_cast<int64_t>(c);
}

// Every cell holds exactly the lights that are on, have a radius of at least
// 0.001 and whose sphere box covers the cell.
void expect_grid_matches_lights() {
  const LightGrid& g = g_light_grid;
  const LightTable& t = g_light_table;
  const int64_t side = g.cells_per_side;
  ASSERT_EQ(g.allocated_side, side);
  std::vector<std::vector<int32_t>> expected(side * side * side);
  for (int32_t id = 0; id < t.highest_plus_one; ++id) {
    if (t.on[id] == 0 || !(t.radius[id] >= 0.001f)) continue;
    const float* p = t.position + 3 * id;
    const float r = t.radius[id];
    int64_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      lo[a] = brute_cell(p[a] - r, a);
      hi[a] = brute_cell(p[a] + r, a);
    }
    for (int64_t z = lo[2]; z <= hi[2]; ++z)
      for (int64_t y = lo[1]; y <= hi[1]; ++y)
        for (int64_t x = lo[0]; x <= hi[0]; ++x) expected[(z * side + y) * side + x].push_back(id);
  }
  for (int64_t c = 0; c < side * side * side; ++c) {
    ASSERT_EQ(cell_ids(c), expected[c]) << "cell " << c;
    ASSERT_EQ(g.cell_count[c] == 0, g.cell_lights[c] == nullptr) << "cell " << c;
  }
}

TEST_F(LightGridTest, SideFollowsTheNumberOfLightsOn) {
  const struct {
    int32_t on, side;
  } rows[] = {{0, 3},     {9, 3},     {10, 4},     {20, 4},     {21, 5},     {100, 6},    {101, 7},
              {3000, 11}, {3001, 12}, {17500, 18}, {17501, 19}, {35001, 25}, {370000, 37}, {370001, 38},
              {5000000, 38}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.on);
    g_light_table.lights_on = row.on;
    EXPECT_EQ(light_grid_build(), row.side);
    EXPECT_EQ(g_light_grid.cells_per_side, row.side);
    EXPECT_EQ(g_light_grid.last_cell, row.side - 1);
    EXPECT_EQ(g_light_grid.allocated_side, row.side);
  }
}

TEST_F(LightGridTest, TenthLightMakesFourCellsPerSideWithARebuild) {
  set_light_box(-10, -10, -10, 10, 10, 10);
  for (uint32_t id = 0; id < 9; ++id) light_set(id, 1, 1, 1, 1, 1.5f, -8.0f + 2 * id, 0, 0);
  light_frame();
  EXPECT_EQ(g_light_grid.cells_per_side, 3);
  expect_grid_matches_lights();

  // A steady frame keeps the grid and its arrays.
  int32_t** cells = g_light_grid.cell_lights;
  EXPECT_EQ(light_grid_build(), 3);
  EXPECT_EQ(g_light_grid.rebuild, 0);
  EXPECT_EQ(g_light_grid.cell_lights, cells);

  light_set(9, 1, 1, 1, 1, 1.5f, 9, 9, 9);
  EXPECT_EQ(light_grid_build(), 4);
  EXPECT_EQ(g_light_grid.rebuild, 1);
  EXPECT_EQ(g_light_grid.scale[0], 4.0f / 20.0f);
  render_build_change_lists(0);
  EXPECT_EQ(g_change_lists.main.light_count, 10);  // every light while rebuilding
  light_grid_move_lights(0, 0);
  expect_grid_matches_lights();
}

TEST_F(LightGridTest, UnchangedOrSwitchedOffMovesMarkNothing) {
  set_light_box(0, 0, 0, 9, 9, 9);
  light_set(2, 1, 1, 1, 1, 1, 4, 4, 4);
  light_set(5, 0, 1, 1, 1, 1, 1, 1, 1);
  light_frame();
  expect_grid_matches_lights();

  light_set(2, 1, 1, 1, 1, 1, 4, 4, 4);  // same values
  light_set(5, 0, 1, 1, 1, 2, 7, 7, 7);  // moved while off
  render_build_change_lists(0);
  EXPECT_EQ(g_change_lists.main.light_count, 0);
  EXPECT_EQ(g_light_table.changed[2], 0);
  EXPECT_EQ(g_light_table.changed[5], 0);
  light_frame();
  expect_grid_matches_lights();

  // Switching off is a change: the light leaves its cells.
  light_set(2, 0, 1, 1, 1, 1, 4, 4, 4);
  light_frame();
  for (int64_t c = 0; c < 27; ++c) EXPECT_EQ(g_light_grid.cell_count[c], 0) << c;
}

TEST_F(LightGridTest, CellLookupStaysInsideTheGrid) {
  set_light_box(0, 0, 0, 3, 6, 9);
  light_grid_build();  // 3 per side: cells of 1, 2 and 3 units
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float x, y, z;
    int64_t cell;
  } points[] = {
      {0.5f, 0.5f, 0.5f, 0},
      {1.5f, 2.5f, 3.5f, (1 * 3 + 1) * 3 + 1},
      {3, 6, 9, 26},           // the high corner falls in the last cell
      {-0.5f, -0.5f, -0.5f, 0},  // just below the box: truncated to 0
      {-100, 100, 1e30f, (2 * 3 + 2) * 3 + 0},
      {nan, nan, nan, 0},
      {inf, -inf, inf, (2 * 3 + 0) * 3 + 2},
      {2.9999f, 0, 0, 2},
  };
  // Light 0 filed everywhere marks each cell with its index via a fake list.
  for (const auto& pt : points) {
    SCOPED_TRACE(pt.cell);
    g_light_grid.cell_count[pt.cell] = 7;
    int32_t count = -1;
    light_grid_cell_of(pt.x, pt.y, pt.z, &count);
    EXPECT_EQ(count, 7);
    g_light_grid.cell_count[pt.cell] = 0;
  }
}

TEST_F(LightGridTest, UnsetLightBoxKeepsLookupsInside) {
  // The box was never set: the scale is infinite and every point lands in a
  // border cell.
  light_set(0, 1, 1, 1, 1, 5, 0, 0, 0);
  light_frame();
  EXPECT_TRUE(std::isinf(g_light_grid.scale[0]));
  expect_grid_matches_lights();
  int32_t count = 0;
  for (float v : {-1.0f, 0.0f, 1.0f}) {
    light_grid_cell_of(v, v, v, &count);
    EXPECT_EQ(count, 1) << v;
  }
}

TEST_F(LightGridTest, TinyRadiiAreNeitherFiledNorRemoved) {
  set_light_box(0, 0, 0, 9, 9, 9);
  light_set(1, 1, 1, 1, 1, 0.0009f, 4, 4, 4);  // below 0.001: not filed
  light_set(2, 1, 1, 1, 1, -3, 4, 4, 4);
  light_set(3, 1, 1, 1, 1, std::numeric_limits<float>::quiet_NaN(), 4, 4, 4);
  light_frame();
  for (int64_t c = 0; c < 27; ++c) EXPECT_EQ(g_light_grid.cell_count[c], 0) << c;

  // A previous radius below 0.0001 means the light was never filed, so it
  // is not looked for; one just above is removed from its cells.
  light_set(4, 1, 1, 1, 1, 1, 4, 4, 4);
  light_frame();
  int32_t count = 0;
  light_grid_cell_of(4, 4, 4, &count);
  ASSERT_EQ(count, 1);
  g_light_table.prev_radius[4] = 0.00009f;
  light_grid_remove_light(4, 0, 0);
  light_grid_cell_of(4, 4, 4, &count);
  EXPECT_EQ(count, 1);
  g_light_table.prev_radius[4] = 1;
  light_grid_remove_light(4, 0, 0);
  light_grid_cell_of(4, 4, 4, &count);
  EXPECT_EQ(count, 0);
}

TEST_F(LightGridTest, RandomSequencesMatchBruteForce) {
  std::mt19937 rng(1234);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  set_light_box(-8, -4, -8, 8, 4, 8);
  for (int frame = 0; frame < 120; ++frame) {
    SCOPED_TRACE(frame);
    const int changes = std::uniform_int_distribution<int>(0, 6)(rng);
    for (int i = 0; i < changes; ++i) {
      const uint32_t id = std::uniform_int_distribution<uint32_t>(0, 40)(rng);
      const int on = uniform(0, 1) < 0.7f ? 1 : 0;
      float radius = uniform(0, 4);
      if (uniform(0, 1) < 0.1f) radius = 0.0005f;
      light_set(id, on, 1, 1, 1, radius, uniform(-10, 10), uniform(-6, 6), uniform(-10, 10));
    }
    if (frame % 37 == 36) set_light_box(uniform(-12, -2), -4, uniform(-12, -2), uniform(2, 12), 4, 12);
    render_build_change_lists(0);
    light_grid_build();
    // The re-filing gives the same cells whether split into bands or not.
    const int bands = frame % 4 + 1;
    if (bands == 1) light_grid_move_lights(0, 0);
    else
      for (int b = 0; b < bands; ++b) light_grid_move_lights(b, bands);
    render_commit_frame();
    g_light_grid.rebuild = 0;
    expect_grid_matches_lights();
  }
}

// ---- Scene box ----------------------------------------------------------------

TEST_F(LightGridTest, LargeChangeRule) {
  const struct {
    float now, before;
    int changed;
  } cases[] = {
      {10, 10, 0}, {14, 10, 0}, {15, 10, 1}, {7, 10, 0},   {6, 10, 1},  {0, 5, 1},
      {5, 0, 1},   {0, 0, 0},   {-15, -10, 1}, {-14, -10, 0}, {-10, 10, 0}, {-20, 10, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(render_bound_changed(c.now, c.before), c.changed) << c.now << " vs " << c.before;
}

// Object `o` with one drawable part whose integer world box is given.
void make_boxed_object(int o, int64_t x0, int64_t y0, int64_t z0, int64_t x1, int64_t y1, int64_t z1) {
  const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  obj_set_part_geometry(o, 0, tri, nullptr, nullptr, 0, 1);
  PartBounds& b = g_objects.world_bounds[o][0];
  const int64_t lo[3] = {x0, y0, z0}, hi[3] = {x1, y1, z1};
  for (int a = 0; a < 3; ++a) {
    b.ilo[a] = lo[a];
    b.ihi[a] = hi[a];
  }
}

std::vector<int32_t> scene_box() { return {g_scene_box, g_scene_box + 6}; }

TEST_F(LightGridTest, SceneBoxCoversDrawablePartsOnly) {
  make_boxed_object(3, -2, 0, 1, 4, 0, 5);   // flat in y
  make_boxed_object(4, -9, -9, -9, 9, 9, 9);  // hidden
  obj_set_visible(4, 0);
  make_boxed_object(5, -50, 0, 0, 50, 1, 1);  // disabled part
  obj_set_part_enabled(5, 0, 0);
  make_boxed_object(6, 1, 1, 1, 6, 2, 2);
  g_objects.tri_count[6][0] = 0;  // no triangles
  make_boxed_object(7, 0, -3, 2, 1, -1, 3);
  render_scene_bounds(0);
  EXPECT_EQ(scene_box(), (std::vector<int32_t>{-2, -3, 1, 4, 0, 5}));
  // The box moved from all zero: a large change, so the light box follows.
  EXPECT_EQ(g_scene_changed, 1);
  EXPECT_EQ(g_light_grid.rebuild, 1);
  EXPECT_EQ(g_light_grid.box_min[1], -3.0f);
  EXPECT_EQ(g_light_grid.box_max[2], 5.0f);
}

TEST_F(LightGridTest, FlatSceneGetsExtentTwo) {
  make_boxed_object(1, 3, 7, -2, 5, 7, -2);
  render_scene_bounds(0);
  EXPECT_EQ(scene_box(), (std::vector<int32_t>{3, 6, -3, 5, 8, -1}));
}

TEST_F(LightGridTest, LightBoxFollowsOnlyLargeChanges) {
  // Each case starts from a scene box whose max x is 10 and a light box
  // that is elsewhere, and moves max x to `now`.
  const struct {
    int64_t now;
    int changed;
  } cases[] = {{14, 0}, {15, 1}, {7, 0}, {6, 1}, {0, 1}, {10, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    make_boxed_object(1, -10, -10, -10, 10, 10, 10);
    render_scene_bounds(0);
    set_light_box(-1, -1, -1, 1, 1, 1);
    g_scene_changed = 0;
    g_light_grid.rebuild = 0;

    make_boxed_object(1, -10, -10, -10, c.now, 10, 10);
    render_scene_bounds(0);
    EXPECT_EQ(g_scene_box[3], c.now);
    EXPECT_EQ(g_scene_changed, c.changed);
    EXPECT_EQ(g_light_grid.rebuild, c.changed);
    EXPECT_EQ(g_light_grid.box_max[0], c.changed ? static_cast<float>(c.now) : 1.0f);
    EXPECT_EQ(g_light_grid.box_min[0], c.changed ? -10.0f : -1.0f);
  }

  // An empty scene keeps both boxes.
  g_scene_changed = 0;
  g_light_grid.rebuild = 0;
  obj_set_visible(1, 0);
  render_scene_bounds(0);
  EXPECT_EQ(scene_box(), (std::vector<int32_t>{-10, -10, -10, 10, 10, 10}));
  EXPECT_EQ(g_scene_changed, 0);
  EXPECT_EQ(g_light_grid.rebuild, 0);
}

TEST_F(LightGridTest, HugeBoundsStayInsideTheIntRange) {
  make_boxed_object(1, INT64_MIN / 2, 0, 0, INT64_MAX / 2, 1, 1);
  render_scene_bounds(0);
  EXPECT_LT(g_scene_box[0], -2000000000);
  EXPECT_GT(g_scene_box[3], 2000000000);
  EXPECT_LT(g_scene_box[0], g_scene_box[3]);
}

TEST_F(LightGridTest, QuarterJobsGiveTheSameBoxAsOneThread) {
  obj_ensure_capacity(6001, 0);
  const int capacity = g_objects.capacity;
  ASSERT_GT(capacity, 5000);
  // One extreme per quarter and a flat axis in z.
  make_boxed_object(2, 0, 0, 4, 1, 1, 4);
  make_boxed_object(capacity / 4 + 1, -30, 0, 4, 0, 1, 4);
  make_boxed_object(capacity / 2 + 3, 0, 25, 4, 1, 26, 4);
  make_boxed_object(capacity - 1, 0, 0, 4, 44, 1, 4);
  const std::vector<int32_t> expected{-30, 0, 3, 44, 26, 5};

  render_scene_bounds(0);
  EXPECT_EQ(scene_box(), expected);
  for (int32_t& v : g_scene_box) v = 0;
  render_scene_bounds(4);
  EXPECT_EQ(scene_box(), expected);

  // With the caller's own range empty the first finding quarter sets the box.
  obj_reset(2);
  g_objects.part_count[2] = 0;
  for (int32_t& v : g_scene_box) v = 0;
  render_scene_bounds(4);
  EXPECT_EQ(scene_box(), (std::vector<int32_t>{-30, 0, 3, 44, 26, 5}));
  obj_reset(capacity / 4 + 1);
  render_scene_bounds(4);
  EXPECT_EQ(scene_box(), (std::vector<int32_t>{0, 0, 3, 44, 26, 5}));
}

}  // namespace
