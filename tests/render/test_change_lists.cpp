// The per-frame change lists: which parts and lights are listed, the
// lighting and collision bookkeeping of the pass, the work measure, and the
// split over four threads.
#include <utility>
#include <vector>

#include "light_fixture.h"
#include "render_fixture.h"

namespace {

using render_test::listed_parts;
using render_test::make_lights;
using render_test::set_triangles;

// One triangle as 9 floats: corners (0,0,0), (1,0,0) and (0,1,0).
const float kTri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};

// Each test starts with no lights and the light-grid rebuild flag at 0, so a build lists only
// lights whose changed flag is set; TearDown sets the flag back to 1.
class ChangeListTest : public render_test::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    render_test::free_lights();
    g_light_grid.rebuild = 0;
  }
  void TearDown() override {
    render_test::free_lights();
    g_light_grid.rebuild = 1;
    RenderTest::TearDown();
  }
  // A one-triangle part that the commit of a frame has made clean.
  void clean_part(int o, int p) {
    // set_triangles leaves the part dirty, so clearing dirty afterwards stands for a frame's
    // commit.
    set_triangles(o, p, kTri, 1);
    g_objects.dirty[o][p] = 0;
  }
};

// Clean parts and no changed light give work 0 and empty lists. One changed flag lists just that
// light, and the rebuild flag lists all six ids in order 0 to 5.
TEST_F(ChangeListTest, QuietFrameListsNothingButRebuildListsEveryLight) {
  clean_part(3, 0);
  clean_part(5, 1);
  make_lights(6);
  EXPECT_EQ(render_build_change_lists(0), 0);
  EXPECT_TRUE(listed_parts().empty());
  EXPECT_EQ(g_change_lists.main.light_count, 0);

  g_light_table.changed[4] = 1;
  render_build_change_lists(0);
  ASSERT_EQ(g_change_lists.main.light_count, 1);
  EXPECT_EQ(g_change_lists.main.light_ids[0], 4);

  g_light_grid.rebuild = 1;
  render_build_change_lists(0);
  ASSERT_EQ(g_change_lists.main.light_count, 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(g_change_lists.main.light_ids[i], i);
}

// Parts come out in object order, so (4,0) precedes (7,2) even though it was set later, and the
// clean (2,0) is absent. Work is 9 per triangle: 9 * 1 + 9 * 100 = 909.
TEST_F(ChangeListTest, DirtyPartsListedInWalkingOrderWithWorkMeasure) {
  clean_part(2, 0);
  std::vector<float> many(9 * 100, 0.5f);
  set_triangles(7, 2, many.data(), 100);  // dirty 1, capacity 100
  set_triangles(4, 0, kTri, 1);
  g_objects.dirty[4][0] = PART_MOVED;
  const int work = render_build_change_lists(0);
  const std::vector<std::pair<int, int>> want = {{4, 0}, {7, 2}};
  EXPECT_EQ(listed_parts(), want);
  EXPECT_EQ(work, 9 * 1 + 9 * 100);
}

TEST_F(ChangeListTest, WorkMeasureStopsGrowingPastItsLimit) {
  std::vector<float> big(9 * 3000, 0.5f);
  for (int o = 1; o <= 4; ++o) set_triangles(o, 0, big.data(), 3000);
  // 27000, then 54000 (the sum was at most 34999 before), then no more.
  EXPECT_EQ(render_build_change_lists(0), 54000);
  // The limit caps only the measure: all four parts are still listed.
  EXPECT_EQ(g_change_lists.main.part_count, 4);
}

// Mode 1 on a part without vertex colours: the first build allocates colours of 1.0 and sets mode
// 4, the next sets mode 2 and keeps the same colour array, and mode 2 then stays.
TEST_F(ChangeListTest, LightingModeOneBecomesFourThenTwo) {
  clean_part(6, 0);
  obj_set_part_lighting(6, 0, 1, 0, 1);
  ASSERT_EQ(g_objects.vertex_colors[6][0], nullptr);
  render_build_change_lists(0);
  EXPECT_EQ(g_objects.light_mode[6][0], 4);
  const TriangleColors* c = g_objects.vertex_colors[6][0];
  ASSERT_NE(c, nullptr);
  for (int v = 0; v < 3; ++v) {
    EXPECT_EQ(c[0].c[v].r, 1.0f);
    EXPECT_EQ(c[0].c[v].a, 1.0f);
  }
  render_build_change_lists(0);
  EXPECT_EQ(g_objects.light_mode[6][0], 2);
  EXPECT_EQ(g_objects.vertex_colors[6][0], c);
  render_build_change_lists(0);
  EXPECT_EQ(g_objects.light_mode[6][0], 2);
}

// With vertex colours supplied at geometry time, mode 1 is left as it is.
TEST_F(ChangeListTest, PartWithColoursKeepsModeOne) {
  const float colors[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  obj_set_part_geometry(6, 0, kTri, nullptr, colors, 0, 1);
  obj_set_part_lighting(6, 0, 1, 0, 1);
  render_build_change_lists(0);
  EXPECT_EQ(g_objects.light_mode[6][0], 1);
}

// The cast byte set to 1 moves to 2 on the first build, then to 3, and stays at 3.
TEST_F(ChangeListTest, ShadowCastingByteAgesToThree) {
  clean_part(6, 0);
  obj_set_part_lighting(6, 0, 0, 1, 0);
  const int expect[] = {2, 3, 3};
  for (int e : expect) {
    render_build_change_lists(0);
    EXPECT_EQ(g_objects.light_cast[6][0], e);
  }
}

// The upkeep flag is raised only for a dirty part whose collide mode is non-zero.
TEST_F(ChangeListTest, CollisionUpkeepAndWorkMarks) {
  g_collision_upkeep = 0;
  set_triangles(3, 0, kTri, 1);  // dirty, no collision mode
  render_build_change_lists(0);
  EXPECT_EQ(g_collision_upkeep, 0);
  EXPECT_EQ(listed_parts().size(), 1u);

  g_objects.collide_mode[3][0] = 1;
  render_build_change_lists(0);
  EXPECT_EQ(g_collision_upkeep, 1);

  // Not dirty but carrying the transform's mark: listed once, 12 -> -8.
  g_collision_upkeep = 0;
  g_objects.dirty[3][0] = 0;
  g_objects.collide_mode[3][0] = 12;
  render_build_change_lists(0);
  EXPECT_EQ(g_objects.collide_mode[3][0], -8);
  EXPECT_EQ(listed_parts().size(), 1u);
  EXPECT_EQ(g_collision_upkeep, 0);
  render_build_change_lists(0);
  EXPECT_TRUE(listed_parts().empty());
  EXPECT_EQ(g_objects.collide_mode[3][0], -8);

  // Dirty and marked: the mark is taken off and the flag raised.
  g_objects.dirty[3][0] = PART_CHANGED;
  g_objects.collide_mode[3][0] = 12;
  render_build_change_lists(0);
  EXPECT_EQ(g_objects.collide_mode[3][0], -8);
  EXPECT_EQ(g_collision_upkeep, 1);
}

// What one build leaves behind, so that builds on different thread counts can be compared.
struct ListSnapshot {
  std::vector<std::pair<int, int>> parts;
  std::vector<int> lights;
  int work;
  std::vector<uint8_t> modes;
};

// Builds the same scene with 0 and with 4 threads. The unsplit build leaves the quarter lists
// unallocated. The split build gives each quarter arrays of its own with a part count of 0, and
// its result in main equals the unsplit result.
TEST_F(ChangeListTest, SplitBuildEqualsUnsplitBuild) {
  obj_ensure_capacity(8500, 0);
  ASSERT_GT(g_objects.capacity, 8000);
  ASSERT_LE(g_objects.capacity, 9999) << "the table grew past the split band";
  const int n = g_objects.capacity;
  make_lights(200);
  // Ids 0, 3, ..., 198 are marked changed: 67 lights, as checked below.
  for (int id = 0; id < 200; id += 3) g_light_table.changed[id] = 1;

  auto build_scene = [&] {
    render_test::reset_objects();
    // Every 37th object gets two parts. Odd ids have part 0 dirty, multiples of 5 put the
    // transform mark 12 on part 1, and multiples of 3 get lighting mode 1 with casting.
    for (int o = 1; o < n; o += 37) {
      set_triangles(o, 0, kTri, 1);
      set_triangles(o, 1, kTri, 1);
      g_objects.dirty[o][0] = (o % 2) ? PART_CHANGED : 0;
      g_objects.collide_mode[o][1] = (o % 5 == 0) ? 12 : 0;
      g_objects.dirty[o][1] = 0;
      if (o % 3 == 0) obj_set_part_lighting(o, 0, 1, 1, 1);
    }
  };
  auto run = [&](int threads) {
    build_scene();
    ListSnapshot s;
    s.work = render_build_change_lists(threads);
    s.parts = listed_parts();
    for (int i = 0; i < g_change_lists.main.light_count; ++i) s.lights.push_back(g_change_lists.main.light_ids[i]);
    for (int o = 1; o < n; o += 37) {
      s.modes.push_back(g_objects.light_mode[o][0]);
      s.modes.push_back(g_objects.light_cast[o][0]);
      // Cast to a byte, so -8 compares as 248 in both snapshots.
      s.modes.push_back(static_cast<uint8_t>(g_objects.collide_mode[o][1]));
    }
    return s;
  };
  const ListSnapshot alone = run(0);
  for (const ChangeWalk& q : g_change_lists.quarter) EXPECT_EQ(q.part_objects, nullptr);
  const ListSnapshot split = run(4);
  for (const ChangeWalk& q : g_change_lists.quarter) {
    EXPECT_NE(q.part_objects, nullptr) << "every quarter listed parts of its own";
    EXPECT_NE(q.light_ids, nullptr) << "every quarter listed lights of its own";
    EXPECT_EQ(q.part_count, 0);
  }
  EXPECT_FALSE(alone.parts.empty());
  EXPECT_EQ(alone.lights.size(), 67u);
  EXPECT_EQ(split.parts, alone.parts);
  EXPECT_EQ(split.lights, alone.lights);
  EXPECT_EQ(split.work, alone.work);
  EXPECT_EQ(split.modes, alone.modes);
}

// Freeing empties main's list and sets its capacity to 0; the next build allocates again and lists
// the dirty part.
TEST_F(ChangeListTest, ReleaseEmptiesTheLists) {
  set_triangles(3, 0, kTri, 1);
  render_build_change_lists(0);
  ASSERT_NE(g_change_lists.main.part_objects, nullptr);
  render_free_change_lists();
  EXPECT_EQ(g_change_lists.main.part_objects, nullptr);
  EXPECT_EQ(g_change_lists.main.part_capacity, 0);
  render_build_change_lists(0);
  EXPECT_EQ(listed_parts().size(), 1u);
}

}  // namespace
