// Object transform and appearance: the dirty-byte protocol of the setters,
// box shifts, hide/show ranges, lighting bytes, movement and playback fields.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "object_table_fixture.h"
#include "vartok_engine/scene/object_table.h"

namespace {

// Read-only alias for the shared table. Checks read through T while setup writes through
// g_objects, so a check cannot change the state it inspects.
const ObjectTable& T = g_objects;

// Slot s with three one-triangle parts, all clean, part 1 disabled.
void make_object(int s) {
  // One triangle of positions is reused for all three parts. The other pointer arguments are null,
  // so no part starts with vertex colours.
  const std::vector<float> pos = make_tris(1);
  for (int p = 0; p < 3; p++) obj_set_part_geometry(s, p, pos.data(), nullptr, nullptr, 0, 1);
  // Part 1 is disabled so each dirty case can tell setters that mark only enabled parts from those
  // that mark every part.
  obj_set_part_enabled(s, 1, 0);
  // The commit leaves the object clean. MoveShiftsLiveBoxesOnly depends on this when it expects
  // PART_CLEAN after a hidden move.
  commit_object(s);
}

// One row of the dirty-byte table. Visibility and a starting byte are forced, the setter runs, and
// then the bytes of enabled and disabled parts are checked separately.
struct DirtyCase {
  const char* what;
  bool visible;
  uint8_t start_dirty;                 // dirty byte of every part before the call
  // The setter under test. It receives the slot so one lambda serves every row.
  std::function<void(int)> call;
  uint8_t expect_enabled;              // parts 0 and 2
  uint8_t expect_disabled;             // part 1
};

// The rows encode these rules. A move upgrades only clean parts to PART_MOVED and leaves a
// non-zero byte alone. Rotation, scale, look-at and anim time write PART_CHANGED, even over
// PART_MOVED. A hidden object is never marked, and an unchanged value marks nothing. Showing or
// hiding marks every part, disabled ones included. Colour, texture, lighting, span-limit, playback
// and pose setters never mark.
TEST_F(ObjectTableTest, SettersMarkPartsByTheDirtyRules) {
  // NaN compares unequal to every value, the stored one included, so a NaN argument can never
  // count as "the same". The NaN rows therefore expect a mark.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const DirtyCase cases[] = {
      {"move", true, 0, [](int s) { obj_set_position(s, 1, 0, 0); }, PART_MOVED, PART_CLEAN},
      {"move keeps a 1", true, 1, [](int s) { obj_set_position(s, 1, 0, 0); }, PART_CHANGED, PART_CHANGED},
      {"move to the same place", true, 0, [](int s) { obj_set_position(s, 0, 0, 0); }, PART_CLEAN, PART_CLEAN},
      {"move while hidden", false, 0, [](int s) { obj_set_position(s, 0, 3, 0); }, PART_CLEAN, PART_CLEAN},
      {"rotate", true, 0, [](int s) { obj_set_rotation(s, 0, 0, 5); }, PART_CHANGED, PART_CLEAN},
      {"rotate overwrites a 2", true, 2, [](int s) { obj_set_rotation(s, 0, 5, 0); }, PART_CHANGED, PART_MOVED},
      {"rotate to the same angles", true, 0, [](int s) { obj_set_rotation(s, 0, 0, 0); }, PART_CLEAN, PART_CLEAN},
      {"rotate by NaN", true, 0, [nan](int s) { obj_set_rotation(s, nan, 0, 0); }, PART_CHANGED, PART_CLEAN},
      {"rotate while hidden", false, 0, [](int s) { obj_set_rotation(s, 1, 0, 0); }, PART_CLEAN, PART_CLEAN},
      {"scale", true, 0, [](int s) { obj_set_scale(s, 1, 2, 1); }, PART_CHANGED, PART_CLEAN},
      {"same scale", true, 0, [](int s) { obj_set_scale(s, 1, 1, 1); }, PART_CLEAN, PART_CLEAN},
      {"hide", true, 0, [](int s) { obj_set_visible(s, 0); }, PART_CHANGED, PART_CHANGED},
      {"show", false, 0, [](int s) { obj_set_visible(s, 1); }, PART_CHANGED, PART_CHANGED},
      {"show a shown object", true, 0, [](int s) { obj_set_visible(s, 1); }, PART_CLEAN, PART_CLEAN},
      {"enable every part", true, 0, [](int s) { obj_set_part_enabled(s, -1, 1); }, PART_CLEAN, PART_CHANGED},
      {"enable while hidden", false, 0, [](int s) { obj_set_part_enabled(s, -1, 1); }, PART_CLEAN, PART_CLEAN},
      {"anim time", true, 0, [](int s) { obj_set_anim_time(s, 1.5f); }, PART_CHANGED, PART_CLEAN},
      {"same anim time", true, 0, [](int s) { obj_set_anim_time(s, 0.0f); }, PART_CLEAN, PART_CLEAN},
      {"anim time NaN", true, 0, [nan](int s) { obj_set_anim_time(s, nan); }, PART_CHANGED, PART_CLEAN},
      {"anim time while hidden", false, 0, [](int s) { obj_set_anim_time(s, 2.0f); }, PART_CLEAN, PART_CLEAN},
      {"look at", true, 0, [](int s) { obj_look_at(s, 5, 0, 0); }, PART_CHANGED, PART_CLEAN},
      {"colour", true, 0, [](int s) { obj_set_color(s, 0.5f, 0.5f, 0.5f, 1); }, PART_CLEAN, PART_CLEAN},
      {"part colour", true, 0, [](int s) { obj_set_part_color(s, -1, 0, 0, 0, 1); }, PART_CLEAN, PART_CLEAN},
      {"part texture", true, 0, [](int s) { obj_set_part_texture(s, -1, 7); }, PART_CLEAN, PART_CLEAN},
      {"lighting", true, 0, [](int s) { obj_set_part_lighting(s, -1, 1, 1, 1); }, PART_CLEAN, PART_CLEAN},
      {"span limit", true, 0, [](int s) { obj_set_span_limit(s, 2); }, PART_CLEAN, PART_CLEAN},
      {"playback fields", true, 0,
       [](int s) {
         // None of these playback or physics fields touches geometry, so the row expects every
         // part to stay clean.
         obj_set_anim_clip(s, 3);
         obj_set_anim_playing(s, 1);
         obj_set_anim_speed(s, 2);
         obj_set_anim_half_rate(s, 2);
         obj_set_dynamic(s, 1);
       },
       PART_CLEAN, PART_CLEAN},
      {"pose offset/scale", true, 0, [](int s) { obj_set_pose_offset_scale(s, 1, 2, 3, 1, 1, 1); },
       PART_CLEAN, PART_CLEAN},
  };
  // Each row starts from a wiped table and a fresh object, so a byte left by an earlier row cannot
  // leak into the next one.
  for (const DirtyCase& c : cases) {
    wipe_object_table();
    const int s = 30;
    make_object(s);
    // Visibility is written directly rather than through obj_set_visible, because that setter
    // marks parts itself (the "hide" and "show" rows).
    g_objects.visible[s] = c.visible ? 1 : 0;
    // The disabled part also gets the starting byte. Move leaves disabled parts alone, yet in
    // "move keeps a 1" part 1 must read PART_CHANGED, so PART_CHANGED is the byte 1. The same
    // reasoning in "rotate overwrites a 2" makes PART_MOVED the byte 2.
    for (int p = 0; p < 3; p++) g_objects.dirty[s][p] = c.start_dirty;
    c.call(s);
    EXPECT_EQ(T.dirty[s][0], c.expect_enabled) << c.what;
    EXPECT_EQ(T.dirty[s][2], c.expect_enabled) << c.what;
    EXPECT_EQ(T.dirty[s][1], c.expect_disabled) << c.what;
  }
}

// A move shifts the live boxes at once, integer bounds included, but leaves the world boxes
// untouched.
TEST_F(ObjectTableTest, MoveShiftsLiveBoxesOnly) {
  make_object(3);
  // The box spans x from -1.2 to 0.7, with y and z from 0 to 1.
  set_box(&g_objects.live_bounds[3][0], -1.2f, 0, 0, 0.7f, 1, 1);
  set_box(&g_objects.world_bounds[3][0], -1.2f, 0, 0, 0.7f, 1, 1);
  obj_set_visible(3, 0);
  commit_object(3);
  // Worked example: a shift of +1 gives lo -0.2 and hi 1.7. The expected integers fit truncating
  // the float for the low bound and truncating plus one for the high bound: -0.2 gives 0, 1.7
  // gives 2, and hi y of 1.0 gives 2.
  obj_set_position(3, 1, 0, 0);
  const PartBounds& b = T.live_bounds[3][0];
  EXPECT_FLOAT_EQ(b.lo[0], -0.2f);
  EXPECT_FLOAT_EQ(b.hi[0], 1.7f);
  EXPECT_EQ(b.ilo[0], 0);
  EXPECT_EQ(b.ihi[0], 2);
  EXPECT_EQ(b.ihi[1], 2);
  EXPECT_EQ(T.world_bounds[3][0].lo[0], -1.2f);  // the transformed box waits for the renderer
  EXPECT_EQ(T.dirty[3][0], PART_CLEAN);          // hidden: shifted but not marked
  // The stored position updates even while the object is hidden.
  EXPECT_EQ(T.pos_x[3], 1.0f);
  // Disabled parts move their boxes too.
  EXPECT_FLOAT_EQ(T.live_bounds[3][1].lo[0], 1.0f);
  // Making it visible marks every part.
  obj_set_visible(3, 1);
  // Showing the object marks every part PART_CHANGED, disabled part 1 included, matching the
  // "show" row.
  for (int p = 0; p < 3; p++) EXPECT_EQ(T.dirty[3][p], PART_CHANGED);
}

TEST_F(ObjectTableTest, MoveToNonFiniteCoordinatesKeepsBoxIntegersDefined) {
  make_object(3);
  set_box(&g_objects.live_bounds[3][0], 0, 0, 0, 1, 1, 1);
  obj_set_position(3, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 1e38f);
  const PartBounds& b = T.live_bounds[3][0];
  // Positive infinity clamps the integer low bound to 1 << 62.
  EXPECT_EQ(b.ilo[0], int64_t{1} << 62);
  // A NaN coordinate yields 0 instead of an out-of-range float-to-integer conversion.
  EXPECT_EQ(b.ilo[1], 0);
  // 1 + 1e38 clamps to 1 << 62, and the high bound still adds its 1, giving (1 << 62) + 1.
  EXPECT_EQ(b.ihi[2], (int64_t{1} << 62) + 1);
}

// Setters on slots past the capacity grow the table instead of refusing the slot.
TEST_F(ObjectTableTest, SettersGrowTheTable) {
  obj_set_position(40, 1, 2, 3);
  // The capacity must be strictly greater than 40 so that 40 is a valid index.
  EXPECT_GT(T.capacity, 40);
  EXPECT_EQ(obj_get_position_x(40), 1.0f);
  EXPECT_EQ(obj_get_position_y(40), 2.0f);
  EXPECT_EQ(obj_get_position_z(40), 3.0f);
  // On a valid slot, the checked and unchecked rotation getters return the same values.
  obj_set_rotation_checked(41, 4, 5, 6);
  EXPECT_EQ(obj_get_rotation_x(41), 4.0f);
  EXPECT_EQ(obj_get_rotation_y(41), 5.0f);
  EXPECT_EQ(obj_get_rotation_x_checked(41), 4.0f);
  EXPECT_EQ(obj_get_rotation_y_checked(41), 5.0f);
  EXPECT_EQ(obj_get_rotation_z(41), 6.0f);
  obj_set_scale_checked(42, 2, 3, 4);
  EXPECT_EQ(T.scale_z[42], 4.0f);
  obj_set_color_checked(43, 0.1f, 0.2f, 0.3f, 0.4f);
  EXPECT_EQ(T.color[43]->a, 0.4f);
  // A part setter also grows that slot's part arrays far enough to index part 2.
  obj_set_part_color_checked(44, 2, 0.5f, 0.5f, 0.5f, 0.25f);
  EXPECT_EQ(T.part_color[44][2].a, 0.25f);
  EXPECT_GE(T.part_capacity[44], 3);
}

// Checked getters return zero for slot 0, for negatives and for slots at or past the capacity,
// even while slot 5 holds non-zero values.
TEST_F(ObjectTableTest, CheckedFormsRefuseBadIds) {
  obj_set_position(5, 1, 1, 1);
  obj_set_rotation(5, 1, 1, 1);
  obj_set_anim_clip(5, 4);
  obj_set_anim_time(5, 3.0f);
  // The capacity is read after the writes to slot 5, so the growth those writes caused is already
  // counted.
  const int32_t cap = T.capacity;
  // Slot 0 reads back 0 from obj_get_visible even though its stored byte stays 1, as checked
  // below.
  const int outside[] = {0, -1, cap, cap + 7, -100000};
  for (int s : outside) {
    EXPECT_EQ(obj_get_position_x(s), 0.0f) << s;
    EXPECT_EQ(obj_get_position_y(s), 0.0f) << s;
    EXPECT_EQ(obj_get_position_z(s), 0.0f) << s;
    EXPECT_EQ(obj_get_rotation_x_checked(s), 0.0f) << s;
    EXPECT_EQ(obj_get_rotation_y_checked(s), 0.0f) << s;
    EXPECT_EQ(obj_get_rotation_z(s), 0.0f) << s;
    EXPECT_EQ(obj_get_visible(s), 0) << s;
    EXPECT_EQ(obj_get_anim_time(s), 0.0f) << s;
    EXPECT_EQ(obj_get_anim_clip(s), 0) << s;
    // obj_look_at_checked on a refused slot must neither write nor grow the table; the capacity
    // check after the loop covers this.
    obj_look_at_checked(s, 1, 2, 3);
  }
  EXPECT_EQ(T.capacity, cap);  // getters never grow

  // Setters that need slot >= 1: slot 0 and negatives change nothing.
  const std::function<void(int)> setters[] = {
      [](int s) { obj_set_position_checked(s, 9, 9, 9); },
      [](int s) { obj_set_rotation_checked(s, 9, 9, 9); },
      [](int s) { obj_set_scale_checked(s, 9, 9, 9); },
      [](int s) { obj_set_visible_checked(s, 0); },
      [](int s) { obj_set_color_checked(s, 0, 0, 0, 0); },
      [](int s) { obj_set_part_color_checked(s, 0, 0, 0, 0, 0); },
      [](int s) { obj_set_part_texture_checked(s, 0, 3); },
      [](int s) { obj_set_part_lighting_checked(s, 0, 1, 99, 1, 1); },
      [](int s) { obj_set_part_enabled(s, 0, 0); },
      [](int s) { obj_set_span_limit(s, 4); },
      [](int s) { obj_set_anim_time_checked(s, 9.0f); },
      [](int s) { obj_set_anim_playing(s, 1); },
      [](int s) { obj_set_anim_clip(s, 9); },
      [](int s) { obj_set_anim_speed(s, 9); },
      [](int s) { obj_set_anim_half_rate(s, 9); },
      [](int s) { obj_set_dynamic(s, 1); },
      [](int s) { obj_move_forward(s, 0, 5); },
      [](int s) { obj_move_forward(s, -1, 5); },
  };
  // Every setter is called with slot 0 and with -5. Neither call may grow the table or write to
  // slot 0.
  for (const auto& set : setters) {
    set(0);
    set(-5);
  }
  EXPECT_EQ(T.capacity, cap);
  // These are the table's defaults: visible, scale, red and speed are 1, everything else is 0. Any
  // stray write to slot 0 would change one of them.
  EXPECT_EQ(T.pos_x[0], 0.0f);
  EXPECT_EQ(T.rot_x[0], 0.0f);
  EXPECT_EQ(T.scale_x[0], 1.0f);
  EXPECT_EQ(T.visible[0], 1);
  EXPECT_EQ(T.color[0]->r, 1.0f);
  EXPECT_EQ(T.part_capacity[0], 0);  // no part setter reached slot 0
  EXPECT_EQ(T.span_limit[0], 0);
  EXPECT_EQ(T.clip_time[0], 0.0);
  EXPECT_EQ(T.playing[0], 0);
  EXPECT_EQ(T.clip[0], 0);
  EXPECT_EQ(T.speed_factor[0], 1.0f);
  EXPECT_EQ(T.half_rate[0], 0);
  EXPECT_EQ(T.dynamic[0], 0);
  // A negative texture is refused by the checked form only.
  obj_set_part_texture_checked(5, 0, -1);
  EXPECT_EQ(T.texture[5][0], 0);
  // The unchecked form stores 0xFFFFFFFF unchanged. The int64 comparison shows no sign change
  // happens.
  obj_set_part_texture(5, 0, 0xFFFFFFFFu);
  EXPECT_EQ(T.texture[5][0], int64_t{0xFFFFFFFF});
}

TEST_F(ObjectTableTest, HideAndShowSkipTheReservedRanges) {
  const std::vector<float> pos = make_tris(1);
  // The slots sit on both edges of each range. Per the case table, 1–199, 300, 2050 and 2058–2099
  // are touched; 200–299, 2051–2057 and 2100 onward are skipped.
  const int with_geometry[] = {1, 150, 199, 200, 250, 299, 300, 2050, 2051, 2057, 2058, 2099, 2100, 2500};
  for (int s : with_geometry) obj_set_part_geometry(s, 0, pos.data(), nullptr, nullptr, 0, 1);
  // Slot 160 exists but has no geometry. Slot 170 below has a part count but its geometry flag is
  // cleared. Both show that the flag decides which slots are touched.
  obj_ensure_capacity(160, 0);  // no geometry
  obj_set_part_geometry(170, 0, pos.data(), nullptr, nullptr, 0, 1);
  obj_reset(170);  // geometry flag cleared, part count kept
  struct Case {
    int slot;
    bool touched;
  };
  const Case cases[] = {{1, true},     {150, true},   {199, true},  {200, false}, {250, false},
                        {299, false},  {300, true},   {2050, true}, {2051, false}, {2057, false},
                        {2058, true},  {2099, true},  {2100, false}, {2500, false}, {160, false},
                        {170, false}};
  // Slots left out keep their default visible byte of 1, which is how a skipped slot is
  // recognised.
  obj_hide_all();
  for (const Case& c : cases) EXPECT_EQ(T.visible[c.slot], c.touched ? 0 : 1) << c.slot;
  // Every listed slot is forced to 0 first, so a 1 after obj_show_all can only come from
  // obj_show_all.
  for (const Case& c : cases) g_objects.visible[c.slot] = 0;
  obj_show_all();
  for (const Case& c : cases) EXPECT_EQ(T.visible[c.slot], c.touched ? 1 : 0) << c.slot;
}

TEST_F(ObjectTableTest, HideAllOnASmallTableStopsAtTheCapacity) {
  const std::vector<float> pos = make_tris(1);
  obj_set_part_geometry(3, 0, pos.data(), nullptr, nullptr, 0, 1);
  // This guarantees the table really is smaller than the ranges obj_hide_all walks. The second
  // check shows obj_hide_all stops at the capacity instead of growing the table.
  ASSERT_LT(T.capacity, 100);
  obj_hide_all();
  EXPECT_EQ(T.visible[3], 0);
  EXPECT_LT(T.capacity, 100);
}

TEST_F(ObjectTableTest, LightingBytesSwitchOnlyBetweenZeroAndNonZero) {
  struct Case {
    const char* what;
    uint8_t before_mode, before_cast, before_receive;
    uint8_t mode, cast, receive;
    uint8_t after_mode, after_cast, after_receive;
    bool colours_freed;
  };
  // A lighting byte changes only when it crosses zero: mode 4 set to 1 stays 4, and non-zero bytes
  // set to 5 keep their old values. Vertex colours are freed only when receive falls from non-zero
  // to zero: "only receive off" frees them, while "receive already off" (0 to 0) keeps them.
  const Case cases[] = {
      {"renderer state 4 kept", 4, 0, 0, 1, 0, 0, 4, 0, 0, false},
      {"turn on", 0, 0, 0, 1, 1, 1, 1, 1, 1, false},
      {"non-zero keeps non-zero", 2, 3, 1, 5, 5, 5, 2, 3, 1, false},
      {"all off frees colours", 4, 3, 1, 0, 0, 0, 0, 0, 0, true},
      {"receive already off keeps colours", 4, 1, 0, 0, 0, 0, 0, 0, 0, false},
      {"only receive off", 2, 2, 1, 1, 1, 0, 2, 2, 0, true},
  };
  for (const Case& c : cases) {
    wipe_object_table();
    make_object(2);
    const std::vector<float> colours = make_floats(12, 0.5f);
    const std::vector<float> pos = make_tris(1);
    // Part 0 gets vertex colours so each row can check whether the lighting setter freed them.
    obj_set_part_geometry(2, 0, pos.data(), nullptr, colours.data(), 0, 1);
    g_objects.light_mode[2][0] = c.before_mode;
    g_objects.light_cast[2][0] = c.before_cast;
    g_objects.light_receive[2][0] = c.before_receive;
    obj_set_part_lighting(2, 0, c.mode, c.cast, c.receive);
    EXPECT_EQ(T.light_mode[2][0], c.after_mode) << c.what;
    EXPECT_EQ(T.light_cast[2][0], c.after_cast) << c.what;
    EXPECT_EQ(T.light_receive[2][0], c.after_receive) << c.what;
    EXPECT_EQ(T.vertex_colors[2][0] == nullptr, c.colours_freed) << c.what;
  }
  // Every part at once, growing the part arrays to the part count.
  obj_set_part_lighting_checked(2, -1, 1, 12345, 1, 0);
  for (int p = 0; p < 3; p++) EXPECT_NE(T.light_mode[2][p], 0);
}

// On an object without parts, part -1 setters change nothing. Entry 0 keeps its defaults: red 1,
// texture 0, enabled 1, light mode 0.
TEST_F(ObjectTableTest, PartOperationsOnObjectsWithoutParts) {
  obj_ensure_capacity(4, 0);
  obj_set_part_color(4, -1, 0, 0, 0, 0);
  obj_set_part_texture(4, -1, 3);
  obj_set_part_enabled(4, -1, 0);
  obj_set_part_lighting(4, -1, 1, 1, 1);
  EXPECT_EQ(T.part_color[4][0].r, 1.0f);
  EXPECT_EQ(T.texture[4][0], 0);
  EXPECT_EQ(T.enabled[4][0], 1);
  EXPECT_EQ(T.light_mode[4][0], 0);
}

// Worked examples from (1,1,1) with d = 2. Order 0 moves +z unrotated (z to 3), +x at yaw 90 (x to
// 3), and -y at pitch 90 (y to -1). Order -1 moves +y at pitch 90. Unknown order 9 ignores the
// rotation and moves along +z.
TEST_F(ObjectTableTest, MoveForward) {
  struct Case {
    const char* what;
    int order;
    float rx, ry;
    float d;
    float x, y, z;
  };
  const Case cases[] = {
      {"no rotation", 0, 0, 0, 2, 1, 1, 3},
      {"yaw 90", 0, 0, 90, 2, 3, 1, 1},
      {"pitch 90 points down", 0, 90, 0, 2, 1, -1, 1},
      {"pitch-raises form", -1, 90, 0, 2, 1, 3, 1},
      {"pitch-raises form, yaw 90", -1, 0, 90, 2, 3, 1, 1},
      {"unknown order: forward", 9, 45, 45, 2, 1, 1, 3},
  };
  for (const Case& c : cases) {
    wipe_object_table();
    obj_set_position(6, 1, 1, 1);
    obj_set_rotation(6, c.rx, c.ry, 0);
    obj_move_forward(6, c.order, c.d);
    // The 1e-5 tolerance absorbs the sine and cosine rounding at 90 degrees.
    EXPECT_NEAR(T.pos_x[6], c.x, 1e-5) << c.what;
    EXPECT_NEAR(T.pos_y[6], c.y, 1e-5) << c.what;
    EXPECT_NEAR(T.pos_z[6], c.z, 1e-5) << c.what;
  }
  // Beyond the capacity the object starts from the origin, unrotated.
  wipe_object_table();
  // After the wipe, slot 9 lies past the capacity, so it moves from the origin along unrotated +z
  // and pos_z equals d.
  obj_move_forward(9, 0, 2);
  EXPECT_EQ(T.pos_z[9], 2.0f);
  wipe_object_table();
  obj_move_forward(9, -1, 3);
  EXPECT_EQ(T.pos_z[9], 3.0f);
  EXPECT_EQ(T.pos_x[9], 0.0f);
}

// From (1,0,1) toward (1,0,-4) the direction is straight along -z, giving yaw 180 and pitch 0. A
// target directly below gives pitch 90, matching MoveForward, where pitch 90 points down.
TEST_F(ObjectTableTest, LookAtTurnsTowardThePoint) {
  obj_set_position(7, 1, 0, 1);
  obj_look_at_checked(7, 1, 0, -4);
  EXPECT_FLOAT_EQ(T.rot_y[7], 180.0f);
  EXPECT_FLOAT_EQ(T.rot_x[7], 0.0f);
  obj_look_at(7, 1, -5, 1);
  EXPECT_FLOAT_EQ(T.rot_x[7], 90.0f);
  // A slot equal to the capacity is the first one outside the table, so the call must do nothing.
  obj_look_at(T.capacity, 0, 0, 0);  // beyond the table: nothing
}

TEST_F(ObjectTableTest, PlaybackFields) {
  obj_set_anim_time_checked(5, 2.25f);
  // clip_time is compared as a double. 2.25 is exact in both float and double, so every getter
  // returns it unchanged.
  EXPECT_EQ(T.clip_time[5], 2.25);
  EXPECT_EQ(obj_get_anim_time(5), 2.25f);
  EXPECT_EQ(obj_get_anim_time_unchecked(5), 2.25f);
  obj_set_anim_clip(5, 7);
  EXPECT_EQ(obj_get_anim_clip(5), 7);
  obj_set_anim_playing(5, 1);
  // A negative speed is stored as given.
  obj_set_anim_speed(5, -1.5f);
  obj_set_anim_half_rate(5, 2);
  EXPECT_EQ(T.playing[5], 1);
  EXPECT_EQ(T.speed_factor[5], -1.5f);
  EXPECT_EQ(T.half_rate[5], 2);
  obj_set_dynamic(5, 1);
  EXPECT_EQ(T.dynamic[5], 1);
  // Setting dynamic also sets the physics flag.
  EXPECT_EQ(T.physics[5], 1);
  obj_set_dynamic(5, 0);  // clearing dynamic leaves the physics flag
  EXPECT_EQ(T.dynamic[5], 0);
  EXPECT_EQ(T.physics[5], 1);
  // The checked visible setter is read back through the getter, so both use the same slot rules.
  obj_set_visible_checked(5, 0);
  EXPECT_EQ(obj_get_visible(5), 0);
  obj_set_span_limit(5, 3);
  EXPECT_EQ(T.span_limit[5], 3);
}

}  // namespace
