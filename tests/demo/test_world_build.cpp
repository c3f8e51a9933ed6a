// The world builder's placements, checked after a start-up with the
// stand-in media.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "demo/scene_skeleton.h"
#include "demo/show.h"
#include "demo/world.h"
#include "tests/demo/show_test_support.h"
#include "tests/platform_linux/x_server.h"

namespace {

// Runs the checks in a child process on a freshly started show, so that
// they see the world exactly as the start-up leaves it.
void with_world(const std::function<void()>& checks) {
  // Each ASSERT returns from this lambda on failure, so the checks run only after the work
  // directory is ready and show_startup has returned 0; a failed start-up never reaches them.
  run_isolated([&] {
    show_test::WorkDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(show_startup(), 0);
    checks();
  });
}

// EXPECT_FLOAT_EQ allows only a few ULPs of difference, so positions must come out exactly as
// placed; each failure message names the object id.
void expect_position(int id, float x, float y, float z) {
  EXPECT_FLOAT_EQ(g_objects.pos_x[id], x) << "object " << id;
  EXPECT_FLOAT_EQ(g_objects.pos_y[id], y) << "object " << id;
  EXPECT_FLOAT_EQ(g_objects.pos_z[id], z) << "object " << id;
}

// Only the red, green and blue of one part's colour are compared; alpha is not checked here.
void expect_part_color(int id, int part, float r, float g, float b) {
  const Rgba& c = g_objects.part_color[id][part];
  EXPECT_FLOAT_EQ(c.r, r) << "object " << id << " part " << part;
  EXPECT_FLOAT_EQ(c.g, g) << "object " << id << " part " << part;
  EXPECT_FLOAT_EQ(c.b, b) << "object " << id << " part " << part;
}

// Three rows with a gap around x = 0: 8 chairs at z 6.5, 9 at 8.5, 7 at 10.5.
struct ChairPlace {
  float x, z;
};
// The order must match object ids kObjChairFirst + i: front row first, each row from left to
// right, giving 8 + 9 + 7 = 24 places.
std::vector<ChairPlace> expected_chairs() {
  std::vector<ChairPlace> out;
  for (float x : {-5, -4, -3, -2, 2, 3, 4, 5}) out.push_back({x, 6.5f});
  for (float x : {-6, -5, -4, -3, -2, 2, 3, 4, 5}) out.push_back({x, 8.5f});
  for (float x : {-6, -5, -4, -3, -2, 2, 3}) out.push_back({x, 10.5f});
  return out;
}

void chairs_stand_in_three_rows_each_merged_into_one_part() {
  const std::vector<ChairPlace> chairs = expected_chairs();
  // ASSERT ends this group if the counts differ, so chairs[i] below is never read past its end.
  ASSERT_EQ(chairs.size(), static_cast<size_t>(kObjChairCount));
  for (int i = 0; i < kObjChairCount; ++i) {
    const int id = kObjChairFirst + i;
    expect_position(id, chairs[i].x, -1, chairs[i].z);
    EXPECT_FLOAT_EQ(g_objects.rot_y[id], 180);
    EXPECT_FLOAT_EQ(g_objects.scale_x[id], 0.7f);
    ASSERT_TRUE(obj_has_geometry(id)) << id;
    EXPECT_GT(g_objects.tri_count[id][0], 0);
    // Merged into one part means part 0 holds every triangle and each later part has none.
    for (int64_t p = 1; p < g_objects.part_count[id]; ++p) EXPECT_EQ(g_objects.tri_count[id][p], 0);
  }
  // The scratch objects of the last chair are left empty.
  for (int id = 134; id <= 139; ++id) EXPECT_FALSE(obj_has_geometry(id)) << id;
}

void people_sit_on_their_chairs_and_stand_facing_the_stage() {
  // Seated person n takes chair kSeatChairs[n]; the person is at that chair's x and z but at y
  // -1.3, below the chair's -1.
  static const int kSeatChairs[9] = {110, 111, 116, 118, 119, 122, 125, 128, 132};
  for (int n = 0; n < 9; ++n) {
    const int person = kObjSeatedFirst + n, chair = kSeatChairs[n];
    expect_position(person, g_objects.pos_x[chair], -1.3f, g_objects.pos_z[chair]);
    EXPECT_FLOAT_EQ(g_objects.scale_y[person], 1.65f);
    EXPECT_EQ(g_objects.clip[person], 11);
    // A seated person is held on clip 11 at time 1.0 with playback stopped.
    EXPECT_DOUBLE_EQ(g_objects.clip_time[person], 1.0);
    EXPECT_EQ(g_objects.playing[person], 0);
    EXPECT_EQ(g_objects.half_rate[person], 2);
    EXPECT_TRUE(obj_has_geometry(person)) << person;
  }
  // Pairs of x and z for the standing people, all at y -1.2.
  static const float kStanding[6][2] = {{10, 3}, {-8, 8}, {10, 7}, {12, 8}, {-9, 1}, {-12, 3}};
  for (int k = 0; k < 6; ++k) {
    const int id = kObjStandingFirst + k;
    expect_position(id, kStanding[k][0], -1.2f, kStanding[k][1]);
    EXPECT_EQ(g_objects.clip[id], 1);
    EXPECT_EQ(g_objects.playing[id], 0);
    EXPECT_EQ(g_objects.half_rate[id], 2);
    float pitch = 0, yaw = 0, roll = 0;
    // The expected yaw comes from the same math_look_at_angles call toward (0, -1.3, 0), so this
    // follows that function rather than a fixed angle; pitch and roll are not compared.
    math_look_at_angles(&pitch, &yaw, &roll, kStanding[k][0], -1.2f, kStanding[k][1], 0, -1.3f, 0);
    EXPECT_FLOAT_EQ(g_objects.rot_y[id], yaw) << id;
  }
}

void wood_keeps_the_centre_free_and_uses_wide_pictures_far_out() {
  // Both texture slots are looked up by name so the test does not depend on load order.
  const int tree = tex_find_by_name("fa0.png"), wood = tex_find_by_name("erdo0.png");
  int far_out = 0;
  for (int id = kObjTreeFirst; id < kObjTreeFirst + kObjTreeCount; ++id) {
    ASSERT_TRUE(obj_has_geometry(id)) << id;
    const float x = g_objects.pos_x[id], z = g_objects.pos_z[id];
    // No tree lies strictly inside the square from -20 to 20 on both axes; a tree at exactly x =
    // 20 would pass.
    EXPECT_FALSE(x > -20 && x < 20 && z > -20 && z < 20) << id;
    EXPECT_FLOAT_EQ(g_objects.pos_y[id], world_ground_height(x, z)) << id;
    // Far means beyond 60 on either axis: (70, 0) is far, (50, 50) is not.
    const bool far = x < -60 || x > 60 || z < -60 || z > 60;
    far_out += far;
    EXPECT_EQ(g_objects.texture[id][0], far ? wood : tree) << id;
    // Only the red channel is checked, within [0.5, 0.9]; the small epsilon absorbs float rounding
    // at the upper end.
    const float g = g_objects.color[id]->r;
    EXPECT_GE(g, 0.5f);
    EXPECT_LE(g, 0.9f + 1e-6f);
  }
  // At least one far tree must exist, or the wood-picture case above would never be tested.
  EXPECT_GT(far_out, 0);
}

void bicycle_has_both_wheels_and_ten_bars_and_coloured_clones() {
  const int first = kObjBicycleFirst;
  // Every bicycle from first to 199 must have the same 38 parts, as the loop at the end checks.
  EXPECT_EQ(g_objects.part_count[first], 38);
  expect_position(first, 12, -1.1f, -1);
  EXPECT_FLOAT_EQ(g_objects.rot_y[first], 45);
  expect_part_color(first, 1, 0.1f, 0.1f, 0.1f);
  expect_part_color(first, 14, 0.4f, 0.4f, 0.4f);
  expect_part_color(first, 28, 0.7f, 0.5f, 0);
  expect_part_color(first, 31, 0.3f, 0.3f, 0.3f);
  expect_part_color(first, 37, 0.1f, 0.1f, 0.1f);
  expect_part_color(181, 28, 0.2f, 0.2f, 0.4f);
  expect_position(181, -10, -1.1f, -4);
  expect_part_color(183, 32, 0.3f, 0.5f, 0.1f);
  expect_part_color(187, 28, 0.7f, 0.5f, 0);  // j = 3 keeps the first bicycle's colours
  expect_part_color(191, 28, 0.35f, 0.1f, 0.275f);
  // The clones stand in two rows: 184 to 192 at z 14 from x -8 to -16, and 193 to 199 at z 19 from
  // x -9 to -15.
  expect_position(184, -8, -1.1f, 14);
  expect_position(192, -16, -1.1f, 14);
  expect_position(193, -9, -1.1f, 19);
  expect_position(199, -15, -1.1f, 19);
  for (int id = first; id <= 199; ++id) EXPECT_EQ(g_objects.part_count[id], 38) << id;
}

void stage_lamps_leaves_and_leftover_settings() {
  for (int k = 0; k < 4; ++k) {
    const int cone = kObjLightConeFirst + k;
    EXPECT_FLOAT_EQ(g_objects.color[cone]->a, 0.3f);
    // The first two cones lean 20 degrees one way and the other two 340, that is 20 the other way.
    EXPECT_FLOAT_EQ(g_objects.rot_z[cone], k < 2 ? 20.0f : 340.0f);
  }
  EXPECT_EQ(g_objects.particle_count[kObjLeavesFirst], 300);
  EXPECT_EQ(g_objects.particle_count[kObjLeavesFirst + 1], 150);
  EXPECT_FLOAT_EQ(g_objects.particle_vel_y[kObjLeavesFirst], -1.5f);
  EXPECT_EQ(g_objects.span_limit[42], 0);
  EXPECT_EQ(g_objects.span_limit[43], 1);
  // 1 - 0.07 * 4 gives a scale of 0.72.
  EXPECT_FLOAT_EQ(g_objects.scale_x[56], 1 - 0.07f * 4);
  // Start-up leaves the texture doubling count at 1.
  EXPECT_EQ(tex_get_upscale_count(), 1);
  EXPECT_NE(g_objects.grid_columns[kObjTerrain], 0);
  // The main character's y is 0.65 below the ground height at its place (6, 13).
  EXPECT_FLOAT_EQ(g_objects.pos_y[kObjMainCharacter], world_ground_height(6, 13) - 0.65f);
}

// It runs last because it changes visibility, which the other groups would otherwise see.
void world_set_visible_skips_figures_and_picture_objects() {
  world_set_visible(1);
  EXPECT_EQ(g_objects.visible[kObjFloor], 1);
  // Making the floor visible also flags its part 0 as PART_CHANGED.
  EXPECT_EQ(g_objects.dirty[kObjFloor][0], PART_CHANGED);
  EXPECT_EQ(g_objects.visible[kObjTreeFirst], 1);
  // Figures and the wand stay hidden even when the world is shown.
  EXPECT_EQ(g_objects.visible[kObjFigureFirst], 0);
  EXPECT_EQ(g_objects.visible[kObjWand], 0);
  world_set_visible(0);
  EXPECT_EQ(g_objects.visible[kObjFloor], 0);
  EXPECT_EQ(g_objects.visible[kObjTreeFirst + kObjTreeCount - 1], 0);
}

// One start-up for all the world's facts, a start-up being most of a show
// test's time; each group of facts runs under its own name, and the one that
// changes visibility runs last.
TEST(WorldBuild, PlacesTheWorldAsTheStartUpLeavesIt) {
  // Each group is given a name and a plain function pointer; SCOPED_TRACE below prefixes any
  // failure with that name.
  struct Facts {
    const char* name;
    void (*check)();
  };
  const Facts facts[] = {
      {"chairs stand in three rows each merged into one part", chairs_stand_in_three_rows_each_merged_into_one_part},
      {"people sit on their chairs and stand facing the stage", people_sit_on_their_chairs_and_stand_facing_the_stage},
      {"wood keeps the centre free and uses wide pictures far out", wood_keeps_the_centre_free_and_uses_wide_pictures_far_out},
      {"bicycle has both wheels and ten bars and coloured clones", bicycle_has_both_wheels_and_ten_bars_and_coloured_clones},
      {"stage lamps leaves and leftover settings", stage_lamps_leaves_and_leftover_settings},
      {"world set visible skips figures and picture objects", world_set_visible_skips_figures_and_picture_objects},
  };
  // A single start-up serves all groups, in array order.
  with_world([&] {
    for (const Facts& f : facts) {
      SCOPED_TRACE(f.name);
      f.check();
    }
  });
}

// Without the terrain pictures there is no height grid: everything stands
// on height 0 and the main character at -0.65.
TEST(WorldBuildFlat, NoHeightGridPutsEverythingOnHeightZero) {
  run_isolated([] {
  show_test::WorkDir dir({"hmap.png", "tszin.jpg"});
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(show_startup(), 0);
  // No grid columns means there is no height grid, so world_ground_height returns 0 everywhere.
  EXPECT_EQ(g_objects.grid_columns[kObjTerrain], 0);
  EXPECT_FLOAT_EQ(world_ground_height(6, 13), 0);
  EXPECT_FLOAT_EQ(g_objects.pos_x[kObjMainCharacter], 6);
  EXPECT_FLOAT_EQ(g_objects.pos_y[kObjMainCharacter], -0.65f);
  EXPECT_FLOAT_EQ(g_objects.pos_z[kObjMainCharacter], 13);
  // The four markers and object 82 also stand at height 0.
  for (int id = kObjMarkerFirst; id < kObjMarkerFirst + 4; ++id) EXPECT_FLOAT_EQ(g_objects.pos_y[id], 0);
  EXPECT_FLOAT_EQ(g_objects.pos_y[82], 0);
  });
}

}  // namespace
