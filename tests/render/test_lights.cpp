// The light table: growth and capacities, the changed marks and the count
// of lights on, the id cap, shadow volumes and the global light colour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "lighting_fixture.h"

namespace {

using render_test::LightingTest;

class LightTableTest : public LightingTest {};

TEST_F(LightTableTest, CapacitiesGrowFromFirstLightAndId200) {
  const LightTable& t = g_light_table;
  light_set_first(1, 1, 1, 1, 2, 0, 0, 0);
  EXPECT_EQ(t.capacity, 129);
  EXPECT_EQ(t.highest_plus_one, 2);
  // Later calls never grow the table again.
  light_set_first(0, 1, 1, 1, 2, 0, 0, 0);
  EXPECT_EQ(t.capacity, 129);

  light_set(200, 1, 0.5f, 0.5f, 0.5f, 3, 1, 2, 3);
  EXPECT_EQ(t.capacity, 328);
  EXPECT_EQ(t.highest_plus_one, 201);
  // The earlier light survived the growth and the new ids are all zero.
  EXPECT_EQ(t.radius[1], 2.0f);
  EXPECT_EQ(t.position[3 * 200 + 2], 3.0f);
  for (int id : {129, 150, 199, 201, 327, 328}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(t.on[id], 0);
    EXPECT_EQ(t.changed[id], 0);
    EXPECT_EQ(t.radius[id], 0.0f);
    EXPECT_EQ(t.color[3 * id], 0.0f);
    EXPECT_EQ(t.shadow_volume[id], nullptr);
    EXPECT_EQ(t.shadow_side[id], 0u);
  }
  // A lower id never lowers the high mark.
  light_set(5, 1, 1, 1, 1, 1, 0, 0, 0);
  EXPECT_EQ(t.highest_plus_one, 201);
  EXPECT_EQ(t.capacity, 328);
}

TEST_F(LightTableTest, FirstLightSetByIdMakesRoomFor128More) {
  light_set(0, 1, 1, 1, 1, 1, 0, 0, 0);
  EXPECT_EQ(g_light_table.capacity, 128);
  EXPECT_EQ(g_light_table.highest_plus_one, 1);
  light_set(128, 0, 1, 1, 1, 1, 0, 0, 0);
  EXPECT_EQ(g_light_table.capacity, 256);
}

TEST_F(LightTableTest, IdsBeyondTheCapAreRefused) {
  light_set(7, 1, 1, 1, 1, 1, 0, 0, 0);
  const int32_t capacity = g_light_table.capacity;
  for (uint32_t id : {static_cast<uint32_t>(LIGHT_MAX_IDS), 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(id);
    light_set(id, 1, 1, 1, 1, 1, 0, 0, 0);
    EXPECT_EQ(g_light_table.capacity, capacity);
    EXPECT_EQ(g_light_table.highest_plus_one, 8);
    EXPECT_EQ(g_light_table.lights_on, 1);
  }
}

// Each step: a light_set of light 3 after clearing its changed flag, and the
// expected mark and count of lights on afterwards.
struct MarkStep {
  const char* what;
  int on;
  float radius, x;
  int changed;
  int lights_on;
};

TEST_F(LightTableTest, SwitchingAndValueChangesMarkTheLight) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const MarkStep steps[] = {
      {"switched on", 1, 2, 0, 1, 1},
      {"same values again", 1, 2, 0, 0, 1},
      {"moved while on", 1, 2, 1, 1, 1},
      {"radius changed while on", 1, 3, 1, 1, 1},
      {"on flag 2 is still on", 2, 3, 1, 0, 1},
      {"switched off", 0, 3, 1, 1, 0},
      {"moved while off", 0, 5, 9, 0, 0},
      {"switched on at the new place", 1, 5, 9, 1, 1},
      {"NaN position counts as changed", 1, 5, nan, 1, 1},
      {"and again, NaN never equals", 1, 5, nan, 1, 1},
  };
  light_set(9, 1, 1, 1, 1, 1, 0, 0, 0);  // another light that stays on
  for (const MarkStep& s : steps) {
    SCOPED_TRACE(s.what);
    g_light_table.changed[3] = 0;
    light_set(3, s.on, 1, 1, 1, s.radius, s.x, 0, 0);
    EXPECT_EQ(g_light_table.changed[3], s.changed);
    EXPECT_EQ(g_light_table.lights_on, s.lights_on + 1);
    EXPECT_EQ(g_light_table.on[3], s.on);
  }
  // Values set while off are stored all the same.
  EXPECT_EQ(g_light_table.radius[3], 5.0f);
}

TEST_F(LightTableTest, ShadowVolumeSidesAndContents) {
  const LightTable& t = g_light_table;
  light_set_first(1, 1, 1, 1, 2, 0, 0, 0);
  light_set_shadow_volume(1, 300);
  ASSERT_NE(t.shadow_volume[1], nullptr);
  EXPECT_EQ(t.shadow_side[1], 256u);
  t.shadow_volume[1][12345] = 32;
  // The same side keeps the volume and its marks.
  light_set_shadow_volume(1, 256);
  EXPECT_EQ(t.shadow_volume[1][12345], 32);
  // A new side gives a fresh, zeroed volume.
  light_set_shadow_volume(1, 16);
  EXPECT_EQ(t.shadow_side[1], 16u);
  for (int i = 0; i < 16 * 16 * 16; ++i) ASSERT_EQ(t.shadow_volume[1][i], 0) << i;
  light_set_shadow_volume(1, 0);
  EXPECT_EQ(t.shadow_volume[1], nullptr);
  EXPECT_EQ(t.shadow_side[1], 0u);
  light_set_shadow_volume(1, 8);
  light_set_shadow_volume(1, -4);
  EXPECT_EQ(t.shadow_volume[1], nullptr);
  EXPECT_EQ(t.shadow_side[1], 0u);

  // Ids at or beyond the high mark, and negative ones, are ignored.
  for (int id : {-1, 2, 100, 1 << 30}) {
    SCOPED_TRACE(id);
    light_set_shadow_volume(id, 8);
    if (id >= 0 && id < t.capacity) {
      EXPECT_EQ(t.shadow_volume[id], nullptr);
    }
  }
  // Light 0 lies below the mark that light_set_first sets.
  light_set_shadow_volume(0, 4);
  EXPECT_EQ(t.shadow_side[0], 4u);
}

TEST_F(LightTableTest, GlobalColourIsStoredAsGiven) {
  EXPECT_EQ(g_light_global_color[0], 1.0f);
  light_set_global_color(0.4f, -2.0f, 7.5f);
  EXPECT_EQ(g_light_global_color[0], 0.4f);
  EXPECT_EQ(g_light_global_color[1], -2.0f);
  EXPECT_EQ(g_light_global_color[2], 7.5f);
}

}  // namespace
