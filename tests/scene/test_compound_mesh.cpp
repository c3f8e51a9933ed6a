// Baked merging, the wheels, the grid-faced box and planar uvs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "object_table_fixture.h"
#include "vartok_engine/scene/compound_mesh.h"
#include "vartok_engine/scene/object_ids.h"
#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/scene/primitives.h"

namespace {

// A read-only alias of the global table for assertions.
const ObjectTable& T = g_objects;

class CompoundMeshTest : public ObjectTableTest {
 protected:
  // Resets the allocator state after the base fixture's setup, so that every test starts from the
  // same g_obj_alloc.
  void SetUp() override {
    ObjectTableTest::SetUp();
    g_obj_alloc = ObjAllocState{1, 1, 0};
  }
};

// Stores a single triangle in one part: positions only, no uvs or colours, texture 0, one
// triangle.
void set_one_triangle(int slot, int part, Vector3 a, Vector3 b, Vector3 c) {
  const float p[9] = {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};
  obj_set_part_geometry(slot, part, p, nullptr, nullptr, 0, 1);
}

// The worked example traces as follows: point (1,0,0) is scaled by 1 to (1,0,0), turned 90 degrees
// about z to (0,1,0), then moved by (1,0,0) to (1,1,0). In "scale then x", (1,1,0) scales to
// (2,1,0), and 90 degrees about x carries y into z, giving (2,0,1).
TEST_F(CompoundMeshTest, BakingAppliesScaleThenRotationsXYZThenPosition) {
  struct Case {
    const char* what;
    Vector3 rot, scale, pos, in, out;
  };
  const Case cases[] = {
      {"worked example", {0, 0, 90}, {1, 1, 1}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}},
      {"scale then x", {90, 0, 0}, {2, 1, 1}, {0, 0, 0}, {1, 1, 0}, {2, 0, 1}},
      {"about y", {0, 90, 0}, {1, 1, 1}, {0, 0, 0}, {1, 0, 0}, {0, 0, -1}},
      {"x before y", {90, 90, 0}, {1, 1, 1}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}},
      {"y before z", {0, 90, 90}, {1, 1, 1}, {0, 0, 5}, {0, 0, 1}, {0, 1, 5}},
      {"scale only", {0, 0, 0}, {1, 3, -1}, {0, 0, 0}, {1, 1, 1}, {1, 3, -1}},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty table, so the destination slot 7 holds only this merge.
    wipe_object_table();
    // All three vertices are equal, so checking p[1] checks the whole baked triangle.
    set_one_triangle(2, 0, c.in, c.in, c.in);
    g_objects.rot_x[2] = c.rot.x;
    g_objects.rot_y[2] = c.rot.y;
    g_objects.rot_z[2] = c.rot.z;
    g_objects.scale_x[2] = c.scale.x;
    g_objects.scale_y[2] = c.scale.y;
    g_objects.scale_z[2] = c.scale.z;
    g_objects.pos_x[2] = c.pos.x;
    g_objects.pos_y[2] = c.pos.y;
    g_objects.pos_z[2] = c.pos.z;
    obj_merge_baked(7, 2);
    ASSERT_EQ(T.tri_count[7][0], 1) << c.what;
    const Vector3& v = T.local_tris[7][0][0].p[1];
    EXPECT_NEAR(v.x, c.out.x, 1e-6) << c.what;
    EXPECT_NEAR(v.y, c.out.y, 1e-6) << c.what;
    EXPECT_NEAR(v.z, c.out.z, 1e-6) << c.what;
    // The world copy carries the same baked triangle; the source is unchanged.
    EXPECT_EQ(std::memcmp(T.world_tris[7][0], T.local_tris[7][0], sizeof(Triangle)), 0) << c.what;
    EXPECT_EQ(T.local_tris[2][0][0].p[1].x, c.in.x) << c.what;
  }
}

// Comparing bits and not values catches any arithmetic at all: -0.0 equals 0.0 numerically, and a
// denormal could be flushed by a multiply, but a pure copy keeps both bytes exact.
TEST_F(CompoundMeshTest, IdentityTransformCopiesBitForBit) {
  std::vector<float> p = make_tris(3, -2.5f);
  p[4] = -0.0f;
  p[5] = 1e-40f;  // a denormal survives untouched
  const std::vector<float> uv = make_floats(18, 0.125f);
  const std::vector<float> col = make_floats(36, 0.03125f);
  obj_set_part_geometry(4, 0, p.data(), uv.data(), col.data(), 9, 3);
  obj_merge_baked(6, 4);
  ASSERT_EQ(T.tri_count[6][0], 3);
  EXPECT_EQ(std::memcmp(T.local_tris[6][0], p.data(), p.size() * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(T.uvs[6][0], uv.data(), uv.size() * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(T.vertex_colors[6][0], col.data(), col.size() * sizeof(float)), 0);
  EXPECT_EQ(T.texture[6][0], 9);
}

// The destination already has parts 0..2, so source parts 0..2 land at 3..5, with the empty source
// part still taking index 4.
TEST_F(CompoundMeshTest, BakedPartsAppendAfterTheDestinationsParts) {
  const std::vector<float> p = make_tris(1);
  for (int part = 0; part < 3; part++) obj_set_part_geometry(6, part, p.data(), nullptr, nullptr, 0, 1);
  // Source parts 0 and 2 hold triangles, part 1 is empty.
  obj_set_part_geometry(4, 0, p.data(), nullptr, nullptr, 1, 1);
  obj_set_part_geometry(4, 2, p.data(), nullptr, nullptr, 2, 1);
  obj_merge_baked(6, 4);
  EXPECT_EQ(T.part_count[6], 6);
  EXPECT_EQ(T.texture[6][3], 1);
  EXPECT_EQ(T.tri_count[6][4], 0);  // the empty source part keeps its index
  EXPECT_EQ(T.texture[6][5], 2);

  obj_merge_baked(8, 4);  // an empty destination starts at part 0
  EXPECT_EQ(T.texture[8][0], 1);
  EXPECT_EQ(T.texture[8][2], 2);

  // Slot 3 has no parts, so merging it must leave slot 9 without geometry; destination slot 0 is
  // likewise ignored.
  obj_merge_baked(9, 3);  // a source without parts does nothing
  obj_merge_baked(0, 4);  // nor does destination 0
  EXPECT_EQ(obj_has_geometry(9), 0);
  EXPECT_EQ(T.has_geometry[0], 0);
}

// With the default 20 segments, the hub has 120 triangles (6 per segment) and the rim 160 (8 per
// segment). Parts 2..13 are twelve bars of 12 triangles each. Bar k is turned 15k degrees, so part
// 8 (k = 6) lies along y.
TEST_F(CompoundMeshTest, SpokedWheelHasHubRimAndTwelveBars) {
  const int wheel = 1;
  mesh_build_spoked_wheel(wheel, 0.0025f);
  ASSERT_EQ(T.part_count[wheel], 14);
  EXPECT_EQ(T.tri_count[wheel][0], 120);  // 20 segments, centre disc with thickness
  EXPECT_EQ(T.tri_count[wheel][1], 160);  // 20 segments, annulus with thickness
  for (int p = 2; p < 14; p++) EXPECT_EQ(T.tri_count[wheel][p], 12) << p;
  // Bar k is turned 15 k degrees: bar 6 (90 degrees) spans y -0.315..0.315.
  float lo = INFINITY, hi = -INFINITY;
  for (int k = 0; k < 12; k++)
    for (const Vector3& v : T.local_tris[wheel][8][k].p) {
      lo = std::fmin(lo, v.y);
      hi = std::fmax(hi, v.y);
    }
  EXPECT_NEAR(lo, -0.315, 1e-6);
  EXPECT_NEAR(hi, 0.315, 1e-6);
  // The temporary slot was slot 2 and is reset afterwards.
  EXPECT_EQ(T.has_geometry[2], 0);
  EXPECT_EQ(T.rot_z[2], 0);
  EXPECT_EQ(T.has_geometry[wheel], 1);
}

// At 10 segments: with 0 or 1 bars, the bars are replaced by one closing disc of 80 triangles, and
// 4 bars give four parts of 12. With walls and a bar count of -1, only wall parts follow the rim,
// and wall 1 is dropped when its inner radius is 0. Every part keeps texture 0.
TEST_F(CompoundMeshTest, WheelPartsFollowItsOptions) {
  struct Case {
    const char* what;
    int wall1, wall2, bars;
    float hub_radius, hub_thickness, wall1_inner, wall2_inner;
    std::vector<int64_t> parts;
  };
  const int seg = 10;
  const Case cases[] = {
      {"one bar closes with a disc", 0, 0, 1, 0.05f, 0.1f, 0, 0, {60, 80, 80}},
      {"no bars closes too", 0, 0, 0, 0.05f, 0.1f, 0, 0, {60, 80, 80}},
      {"four bars", 0, 0, 4, 0.05f, 0.1f, 0, 0, {60, 80, 12, 12, 12, 12}},
      {"walls, no hub", 8, 6, -1, 0, 0, 0.2f, 0.1f, {80, 48, 36}},
      {"wall 1 without inner radius", 8, 0, -1, 0, 0, 0, 0, {80}},
  };
  for (const Case& c : cases) {
    wipe_object_table();
    g_obj_alloc = ObjAllocState{1, 1, 0};
    mesh_build_wheel(3, c.wall1, c.wall2, c.bars, seg, 0.5f, 0.4f, 0.05f, c.wall1_inner, 0, c.wall2_inner,
                     c.hub_radius, 0.05f, c.hub_thickness, 0);
    std::vector<int64_t> got;
    for (int64_t p = 0; p < T.part_count[3]; p++) got.push_back(T.tri_count[3][p]);
    EXPECT_EQ(got, c.parts) << c.what;
    for (int64_t p = 0; p < T.part_count[3]; p++) EXPECT_EQ(T.texture[3][p], 0) << c.what;
  }
  // The closing disc spans hub radius to rim inner radius.
  wipe_object_table();
  // The closing disc's radii must run from the hub radius 0.05 out to the rim inner radius 0.4,
  // both passed here.
  mesh_build_wheel(3, 0, 0, 1, seg, 0.5f, 0.4f, 0.05f, 0, 0, 0, 0.05f, 0.05f, 0.1f, 0);
  float rmin = INFINITY, rmax = 0;
  for (int k = 0; k < 80; k++)
    for (const Vector3& v : T.local_tris[3][2][k].p) {
      const float r = std::hypot(v.x, v.y);
      rmin = std::fmin(rmin, r);
      rmax = std::fmax(rmax, r);
    }
  EXPECT_NEAR(rmin, 0.05, 1e-6);
  EXPECT_NEAR(rmax, 0.4, 1e-6);
}

// Sizes 2, 4 and 6 put the bottom face (part 3) at y = -2, half the height. Setting the fifth
// argument leaves part 3 empty. Setting the sixth collects every face into part 0:
// 12+16+12+16+24+24 = 104 triangles, with part 3 empty.
TEST_F(CompoundMeshTest, BoxGridsBuildsTheBottomUnlessOpen) {
  mesh_build_box_grids(2, 2, 3, 4, 0, 0, 2, 4, 6);
  std::vector<int64_t> got;
  for (int p = 0; p < 6; p++) got.push_back(T.tri_count[2][p]);
  EXPECT_EQ(got, (std::vector<int64_t>{12, 16, 12, 16, 24, 24}));
  for (int64_t k = 0; k < 16; k++)
    for (const Vector3& v : T.local_tris[2][3][k].p) ASSERT_EQ(v.y, -2.0f);

  mesh_build_box_grids(5, 2, 3, 4, 1, 0, 2, 4, 6);
  EXPECT_EQ(T.tri_count[5][3], 0);
  mesh_build_box_grids(6, 2, 3, 4, 0, 1, 2, 4, 6);
  EXPECT_EQ(T.tri_count[6][0], 104);
  EXPECT_EQ(T.tri_count[6][3], 0);
}

// A box of 2 x 4 x 6 spans x -1..1, y -2..2 and z -3..3; u always comes from x. Mode 0 takes v
// from y and mode 1 from z, while mode 5 keeps the existing v and writes 0 when the uv array had
// to be made.
TEST_F(CompoundMeshTest, PlanarUvsProjectFromTheBoundingBox) {
  struct Case {
    int mode;
    bool had_uvs;
    float want_v_of_first_vertex;
  };
  // Box template vertex 0 of triangle 0 is (0.5, 0, -0.5) scaled: (1, -2, -3).
  const Case cases[] = {
      {0, true, 0.0f},   // (y + 2) / 4
      {1, true, 0.0f},   // (z + 3) / 6
      {5, true, 0.0f},   // v kept: the template's first v is 0
      {5, false, 0.0f},  // v of a fresh array is 0
  };
  for (const Case& c : cases) {
    wipe_object_table();
    mesh_build_box(2, 0, 2, 4, 6);
    // Dropping the uv array checks that the generator allocates one when none exists.
    if (!c.had_uvs) {
      std::free(g_objects.uvs[2][0]);
      g_objects.uvs[2][0] = nullptr;
    }
    commit_object(2);
    obj_generate_planar_uvs(2, 0, c.mode);
    ASSERT_NE(T.uvs[2][0], nullptr);
    EXPECT_FLOAT_EQ(T.uvs[2][0][0].uv[0], 1.0f) << c.mode;  // (x + 1) / 2 at x = 1
    EXPECT_FLOAT_EQ(T.uvs[2][0][0].uv[1], c.want_v_of_first_vertex) << c.mode;
    EXPECT_EQ(T.dirty[2][0], PART_CLEAN);
  }
  // Triangle 2 vertex 1 is (1, 2, 3): v = 1 in modes 0 and 1.
  for (int mode : {0, 1}) {
    obj_generate_planar_uvs(2, 0, mode);
    EXPECT_FLOAT_EQ(T.uvs[2][0][2].uv[3], 1.0f) << mode;
    EXPECT_FLOAT_EQ(T.uvs[2][0][2].uv[2], 1.0f) << mode;
  }
}

// With part -1, the box spans every part together: x and y both run 0..4, so x = 1 maps to 0.25.
// Part 1 has no triangles and gets no uv array.
TEST_F(CompoundMeshTest, PlanarUvsOverAllPartsShareOneBox) {
  set_one_triangle(2, 0, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  set_one_triangle(2, 2, {3, 0, 0}, {4, 0, 0}, {4, 4, 0});
  obj_generate_planar_uvs(2, -1, 0);
  EXPECT_FLOAT_EQ(T.uvs[2][0][0].uv[2], 0.25f);  // x = 1 of 0..4
  EXPECT_FLOAT_EQ(T.uvs[2][2][0].uv[4], 1.0f);   // x = 4
  EXPECT_FLOAT_EQ(T.uvs[2][2][0].uv[5], 1.0f);   // y = 4 of 0..4
  EXPECT_EQ(T.uvs[2][1], nullptr);               // a part without triangles is skipped
  // A flat axis gives 0 instead of a division by zero.
  obj_generate_planar_uvs(2, 0, 1);
  EXPECT_EQ(T.uvs[2][0][0].uv[1], 0.0f);
  // A part index past the parts, a negative slot and a slot far beyond capacity must all be
  // ignored.
  obj_generate_planar_uvs(2, 7, 0);
  obj_generate_planar_uvs(-1, 0, 0);
  obj_generate_planar_uvs(1 << 20, 0, 0);
}

}  // namespace
