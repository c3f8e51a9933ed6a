// Procedural primitives: triangle counts, shapes, uvs and the box faces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "object_table_fixture.h"
#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/scene/primitives.h"

namespace {

// Read-only alias of the global object table. Every test calls a builder and then inspects its
// output through this reference.
const ObjectTable& T = g_objects;
// Most builds go to slot 3. One test also uses slots 4 and 5, and the bad-input test checks that
// slot 0 stays empty.
constexpr int kSlot = 3;

using PrimitivesTest = ObjectTableTest;

// Axis-aligned bounds, with index 0, 1 and 2 holding x, y and z.
struct Box3 {
  float lo[3], hi[3];
};

// Bounds of a part's local vertices.
Box3 part_box(int slot, int part) {
  // Starting from +inf and -inf lets the first vertex set both bounds. A part with no triangles
  // comes back inverted, so callers must first assert that the count is positive.
  Box3 b{{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
  // Visits all three corners of each of the part's tri_count triangles.
  for (int64_t k = 0; k < T.tri_count[slot][part]; k++) {
    for (const Vector3& v : T.local_tris[slot][part][k].p) {
      const float c[3] = {v.x, v.y, v.z};
      for (int a = 0; a < 3; a++) {
        b.lo[a] = std::fmin(b.lo[a], c[a]);
        b.hi[a] = std::fmax(b.hi[a], c[a]);
      }
    }
  }
  return b;
}

// Compares each axis with an absolute tolerance of 1e-5 and labels a failure with the case name
// and axis index.
void expect_box(const Box3& b, const Box3& want, const std::string& what) {
  for (int a = 0; a < 3; a++) {
    EXPECT_NEAR(b.lo[a], want.lo[a], 1e-5) << what << " axis " << a;
    EXPECT_NEAR(b.hi[a], want.hi[a], 1e-5) << what << " axis " << a;
  }
}

// Parts at or beyond part_count report -1 rather than 0. This lets a case tell a part that was
// never allocated from one that exists but is empty.
std::vector<int64_t> counts(int slot, int parts) {
  std::vector<int64_t> n;
  for (int p = 0; p < parts; p++) n.push_back(p < T.part_count[slot] ? T.tri_count[slot][p] : -1);
  return n;
}

TEST_F(PrimitivesTest, TriangleCountsOfEveryBuilder) {
  struct Case {
    const char* name;
    std::function<void()> build;
    std::vector<int64_t> parts;  // triangles of parts 0.. (-1: no such part)
    bool uvs;
  };
  // Each list gives the expected triangles per part. A box is 6 faces times 2 = 12. A square grid
  // of 3 is 3 x 3 cells times 2 = 18. Plane rows of 10 with 3 rows is 3 x 10 x 2 = 60. Plane rows
  // built into part 1 leave part 0 present but empty. Six-face builders never fill part 3. The
  // merged unit grids sum the five faces into part 0: 12 + 16 + 12 + 24 + 24 = 88.
  const Case cases[] = {
      {"ring", [] { mesh_build_ring(kSlot); }, {128}, false},
      {"sphere", [] { mesh_build_sphere(kSlot, 4, 2, 1, 1, 1); }, {32}, true},
      {"sphere 2 segments", [] { mesh_build_sphere(kSlot, 2, 2, 1, 1, 1); }, {18}, true},
      {"sphere 1 segment", [] { mesh_build_sphere(kSlot, 1, 2, 1, 1, 1); }, {18}, true},
      {"sphere uv mode", [] { mesh_build_sphere_uv_mode(kSlot, 5, 0, 2, 1, 1, 1); }, {50}, true},
      {"plane rows", [] { mesh_build_plane_rows(kSlot, 1, 3, 1, 1); }, {0, 6}, true},
      {"plane rows of 10", [] { mesh_build_plane_rows_10cols(kSlot, 0, 3, 1, 1); }, {60}, true},
      {"plane columns", [] { mesh_build_plane_columns(kSlot, 0, 4, 1, 1); }, {8}, true},
      {"plane grid", [] { mesh_build_plane_grid(kSlot, 0, 3, 2, 1, 1); }, {12}, true},
      {"square grid", [] { mesh_build_square_grid(kSlot, 0, 3, 0, 1, 1); }, {18}, true},
      {"box", [] { mesh_build_box(kSlot, 1, 1, 1, 1); }, {12}, true},
      {"box untextured", [] { mesh_build_box_untextured(kSlot, 1, 1, 1); }, {12}, true},
      {"tapered box", [] { mesh_build_tapered_box(kSlot, 0, 1, 1, 1, 2, 2, 2); }, {12}, true},
      {"quad", [] { mesh_build_quad(kSlot, 0, 1, 1); }, {2}, true},
      {"quad base aligned", [] { mesh_build_quad_base_aligned(kSlot, 0, 0, 1, 1); }, {2}, true},
      {"small box", [] { mesh_build_small_box(kSlot); }, {2, 2, 2, 0, 2, 2}, true},
      {"box grids unit", [] { mesh_build_box_grids_unit(kSlot, 2, 3, 4, 0); }, {12, 16, 12, 0, 24, 24}, true},
      {"box grids unit merged", [] { mesh_build_box_grids_unit(kSlot, 2, 3, 4, 1); }, {88, 0, 0, 0, 0, 0}, true},
      {"box row strips", [] { mesh_build_box_row_strips(kSlot, 2, 3, 0, 1, 2, 3); }, {40, 60, 40, 0, 12, 12}, true},
      {"box column strips", [] { mesh_build_box_column_strips(kSlot, 2, 3, 0, 1, 2, 3); }, {4, 12, 4, 0, 6, 6}, true},
      {"cylinder wall", [] { mesh_build_cylinder_wall(kSlot, 0, 8, 1, 0.5f, 1); }, {48}, false},
      {"flat disc", [] { mesh_build_disc(kSlot, 0, 8, 1, 0, 0); }, {16}, false},
      {"thick disc", [] { mesh_build_disc(kSlot, 0, 8, 1, 0, 0.1f); }, {48}, false},
      {"thick annulus", [] { mesh_build_disc(kSlot, 0, 8, 1, 0.5f, 0.1f); }, {64}, false},
  };
  // Each case begins on a wiped table, so counts and arrays from the previous case cannot leak in.
  // None of these builders is expected to attach vertex colours.
  for (const Case& c : cases) {
    wipe_object_table();
    c.build();
    EXPECT_EQ(counts(kSlot, static_cast<int>(c.parts.size())), c.parts) << c.name;
    for (size_t p = 0; p < c.parts.size(); p++) {
      // Empty or absent parts have no uv array to check, so they are skipped.
      if (c.parts[p] <= 0) continue;
      EXPECT_EQ(T.uvs[kSlot][p] != nullptr, c.uvs) << c.name << " part " << p;
      EXPECT_EQ(T.vertex_colors[kSlot][p], nullptr) << c.name;
    }
  }
}

// Each call passes slot 0, a negative slot or part, or a zero or negative count. Each must leave
// both slot 3 and slot 0 without geometry.
TEST_F(PrimitivesTest, NothingIsBuiltForBadSlotsPartsOrCounts) {
  const std::vector<std::function<void()>> builds = {
      [] { mesh_build_ring(0); },
      [] { mesh_build_sphere(-1, 4, 0, 1, 1, 1); },
      [] { mesh_build_plane_rows(kSlot, -1, 3, 1, 1); },
      [] { mesh_build_plane_rows(kSlot, 0, 0, 1, 1); },
      [] { mesh_build_plane_rows_10cols(kSlot, 0, -2, 1, 1); },
      [] { mesh_build_plane_columns(kSlot, 0, 0, 1, 1); },
      [] { mesh_build_plane_grid(kSlot, 0, 0, 3, 1, 1); },
      [] { mesh_build_plane_grid(kSlot, 0, 3, -1, 1, 1); },
      [] { mesh_build_square_grid(kSlot, 0, 0, 1, 1, 1); },
      [] { mesh_build_box(0, 0, 1, 1, 1); },
      [] { mesh_build_quad(0, 0, 1, 1); },
      [] { mesh_build_small_box(0); },
      [] { mesh_build_box_grids_unit(kSlot, 0, 0, 0, 1); },
      [] { mesh_build_cylinder_wall(kSlot, 0, 0, 1, 1, 1); },
      [] { mesh_build_cylinder_wall(kSlot, -1, 8, 1, 1, 1); },
      [] { mesh_build_disc(kSlot, 0, -5, 1, 0, 0); },
  };
  for (size_t i = 0; i < builds.size(); i++) {
    wipe_object_table();
    builds[i]();
    // A table never grown as far as slot 3 holds no geometry there by definition. Indexing
    // has_geometry in that case would run past its end.
    const bool empty = T.capacity <= kSlot || T.has_geometry[kSlot] == 0;
    EXPECT_TRUE(empty) << "builder " << i;
    // Slot 0 is only read when the table has storage, so index 0 is valid.
    if (T.capacity > 0) {
      EXPECT_EQ(T.has_geometry[0], 0) << "builder " << i;
    }
  }
}

TEST_F(PrimitivesTest, ShapesSpanTheirSizes) {
  struct Case {
    const char* name;
    std::function<void()> build;
    int part;
    Box3 want;
  };
  // Sizes are full extents centred on the origin unless a base flag is set. For example, box 2, 4,
  // 6 spans ±1, ±2, ±3, and base flag 1 puts y in 0..height. The small box faces each lie on one
  // of the ±0.1 planes. A disc of thickness 0.5 spans z ±0.25, and a wall of height 2 spans z ±1.
  const Case cases[] = {
      {"square grid on its base", [] { mesh_build_square_grid(kSlot, 0, 2, 1, 1, 1); }, 0, {{-0.5f, 0, 0}, {0.5f, 1, 0}}},
      {"square grid centred", [] { mesh_build_square_grid(kSlot, 0, 2, 0, 1, 1); }, 0, {{-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}}},
      {"box", [] { mesh_build_box(kSlot, 0, 2, 4, 6); }, 0, {{-1, -2, -3}, {1, 2, 3}}},
      {"tapered box", [] { mesh_build_tapered_box(kSlot, 0, 1, 2, 1, 3, 4, 3); }, 0, {{-1.5f, -2, -1.5f}, {1.5f, 1, 1.5f}}},
      {"quad", [] { mesh_build_quad(kSlot, 0, 2, 3); }, 0, {{-1, 0, 0}, {1, 3, 0}}},
      {"quad centred", [] { mesh_build_quad_base_aligned(kSlot, 0, 0, 2, 3); }, 0, {{-1, -1.5f, 0}, {1, 1.5f, 0}}},
      {"quad on base", [] { mesh_build_quad_base_aligned(kSlot, 0, 1, 2, 3); }, 0, {{-1, 0, 0}, {1, 3, 0}}},
      {"plane columns", [] { mesh_build_plane_columns(kSlot, 0, 3, 4, 2); }, 0, {{-2, -1, 0}, {2, 1, 0}}},
      {"sphere", [] { mesh_build_sphere(kSlot, 8, 0, 1, 2, 3); }, 0, {{-1, -2, -3}, {1, 2, 3}}},
      {"small box front", [] { mesh_build_small_box(kSlot); }, 0, {{-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, -0.1f}}},
      {"small box top", [] { mesh_build_small_box(kSlot); }, 1, {{-0.1f, 0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}}},
      {"small box back", [] { mesh_build_small_box(kSlot); }, 2, {{-0.1f, -0.1f, 0.1f}, {0.1f, 0.1f, 0.1f}}},
      {"small box left", [] { mesh_build_small_box(kSlot); }, 4, {{-0.1f, -0.1f, -0.1f}, {-0.1f, 0.1f, 0.1f}}},
      {"small box right", [] { mesh_build_small_box(kSlot); }, 5, {{0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}}},
      {"row strips top", [] { mesh_build_box_row_strips(kSlot, 1, 1, 0, 2, 4, 6); }, 1, {{-1, 2, -3}, {1, 2, 3}}},
      {"row strips side", [] { mesh_build_box_row_strips(kSlot, 1, 1, 0, 2, 4, 6); }, 4, {{-1, -2, -3}, {-1, 2, 3}}},
      {"column strips front", [] { mesh_build_box_column_strips(kSlot, 2, 2, 0, 2, 4, 6); }, 0, {{-1, -2, -3}, {1, 2, -3}}},
      {"cylinder wall", [] { mesh_build_cylinder_wall(kSlot, 0, 4, 1, 1, 2); }, 0, {{-1, -1, -1}, {1, 1, 1}}},
      {"disc", [] { mesh_build_disc(kSlot, 0, 4, 2, 0, 0.5f); }, 0, {{-2, -2, -0.25f}, {2, 2, 0.25f}}},
  };
  for (const Case& c : cases) {
    wipe_object_table();
    c.build();
    // ASSERT ends the test before part_box can return an inverted infinite box for an empty part.
    ASSERT_GT(T.tri_count[kSlot][c.part], 0) << c.name;
    expect_box(part_box(kSlot, c.part), c.want, c.name);
  }
}

// When the top and bottom scales match, the tapered box must give byte-identical triangles and uvs
// to the plain box. memcmp over all 12 triangles fails on any float difference. The untextured box
// shares the uvs but records texture 0.
TEST_F(PrimitivesTest, TaperedBoxWithEqualScalesIsTheBox) {
  mesh_build_box(kSlot, 5, 1.5f, 2.5f, 0.5f);
  mesh_build_tapered_box(kSlot + 1, 5, 1.5f, 2.5f, 0.5f, 1.5f, 2.5f, 0.5f);
  EXPECT_EQ(std::memcmp(T.local_tris[kSlot][0], T.local_tris[kSlot + 1][0], 12 * sizeof(Triangle)), 0);
  EXPECT_EQ(std::memcmp(T.uvs[kSlot][0], T.uvs[kSlot + 1][0], 12 * sizeof(TriangleUv)), 0);
  EXPECT_EQ(T.texture[kSlot + 1][0], 5);
  mesh_build_box_untextured(kSlot + 2, 1.5f, 2.5f, 0.5f);
  EXPECT_EQ(std::memcmp(T.uvs[kSlot][0], T.uvs[kSlot + 2][0], 12 * sizeof(TriangleUv)), 0);
  EXPECT_EQ(T.texture[kSlot + 2][0], 0);
  // Template uvs alternate (0,0)(0,1)(1,1) and (1,1)(1,0)(0,0).
  const float even[6] = {0, 0, 0, 1, 1, 1}, odd[6] = {1, 1, 1, 0, 0, 0};
  // Triangles 10 and 11 are the last face's pair, so they show the even and odd uv templates.
  EXPECT_EQ(std::memcmp(T.uvs[kSlot][0][10].uv, even, sizeof(even)), 0);
  EXPECT_EQ(std::memcmp(T.uvs[kSlot][0][11].uv, odd, sizeof(odd)), 0);
}

TEST_F(PrimitivesTest, FlatShapesFollowTheCellOrderAndUvConvention) {
  // Builds part 0 with 2 rows over width 2 and height 4. Each row is therefore 2 high, with x in
  // -1..1 and y in -2..2.
  mesh_build_plane_rows(kSlot, 0, 2, 2, 4);
  // Row 0 (lowest): (-1,-2) (1,-2) (1,0), then (-1,-2) (1,0) (-1,0).
  const Triangle& a = T.local_tris[kSlot][0][0];
  const Triangle& b = T.local_tris[kSlot][0][1];
  const float want_a[9] = {-1, -2, 0, 1, -2, 0, 1, 0, 0};
  const float want_b[9] = {-1, -2, 0, 1, 0, 0, -1, 0, 0};
  EXPECT_EQ(std::memcmp(&a, want_a, sizeof(want_a)), 0);
  EXPECT_EQ(std::memcmp(&b, want_b, sizeof(want_b)), 0);
  // v runs from 1 at the bottom to 0 at the top, in steps of 1/2 per row. Triangle 0 is (0,1),
  // (1,1), (1,0.5). Triangle 3 is the second of the top row, (0,0.5), (1,0), (0,0).
  const float uv_a[6] = {0, 1, 1, 1, 1, 0.5f};
  const float uv_top_row_b[6] = {0, 0.5f, 1, 0, 0, 0};
  EXPECT_EQ(std::memcmp(T.uvs[kSlot][0][0].uv, uv_a, sizeof(uv_a)), 0);
  EXPECT_EQ(std::memcmp(T.uvs[kSlot][0][3].uv, uv_top_row_b, sizeof(uv_top_row_b)), 0);

  // Width 10 split into 10 columns gives cells 1 wide starting at x = -5. Cell 3 therefore begins
  // at x = -2 and u = 0.3, and its first triangle is number 6.
  mesh_build_plane_rows_10cols(kSlot, 1, 1, 10, 1);
  EXPECT_FLOAT_EQ(T.uvs[kSlot][1][6].uv[0], 0.3f);  // cell 3 starts at u = 0.3
  EXPECT_FLOAT_EQ(T.local_tris[kSlot][1][6].p[0].x, -2.0f);
}

TEST_F(PrimitivesTest, SphereUvModes) {
  struct Case {
    int mode;
    float u_at_j[5];  // u of grid points j = 0..4 at i = 2 (the equator), n = 4
  };
  // Mode 0 runs u linearly from 0 to 1. Mode 1 mirrors it 0 to 1 to 0, and mode 2 inverts that
  // mirror. Mode 7 gives u = 0 at every point.
  const Case cases[] = {
      {0, {0, 0.25f, 0.5f, 0.75f, 1}},
      {1, {0, 0.5f, 1, 0.5f, 0}},
      {2, {1, 0.5f, 0, 0.5f, 1}},
      {7, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    wipe_object_table();
    mesh_build_sphere_uv_mode(kSlot, 4, 0, c.mode, 1, 1, 1);
    // Triangle (i, j) first of its pair starts at point (i, j); row i = 2 holds
    // triangles 2 * (2 * 4 + j).
    for (int j = 0; j < 4; j++) {
      const TriangleUv& uv = T.uvs[kSlot][0][2 * (2 * 4 + j)];
      EXPECT_NEAR(uv.uv[0], c.u_at_j[j], 1e-6) << "mode " << c.mode << " j " << j;
      EXPECT_NEAR(uv.uv[2], c.u_at_j[j + 1], 1e-6) << "mode " << c.mode << " j " << j + 1;
      // The equator is row 2 of 4, so v = 2/4 = 0.5.
      EXPECT_FLOAT_EQ(uv.uv[1], 0.5f);
    }
  }
}

TEST_F(PrimitivesTest, RingStepsAreWholeDegreesEndingAt360) {
  // The ring has 16 steps of 8 triangles each, at radius 0.3 with faces at z = ±0.025. Step angles
  // are truncated to whole degrees, so 22.5 becomes 22 and 67.5 becomes 67.
  mesh_build_ring(kSlot);
  const Triangle* t = T.local_tris[kSlot][0];
  // Converts degrees to radians.
  const double deg = 0.017453292519943295;
  const int steps[] = {22, 45, 67, 90};
  for (int i = 0; i < 4; i++) {
    // Front triangle O0 I0 O1 of step i: O1 at the step's angle.
    const float a = static_cast<float>(steps[i] * deg);
    // Angles are measured from +y toward +x: x = r·sin and y = r·cos.
    EXPECT_FLOAT_EQ(t[8 * i].p[2].x, 0.3f * std::sin(a)) << i;
    EXPECT_FLOAT_EQ(t[8 * i].p[2].y, 0.3f * std::cos(a)) << i;
    EXPECT_FLOAT_EQ(t[8 * i].p[2].z, 0.025f);
  }
  const Triangle& last = t[8 * 15];
  // The last step ends at 360 degrees, where the float sine is only near zero, hence the
  // tolerance.
  EXPECT_NEAR(last.p[2].x, 0.0, 1e-6);
  EXPECT_FLOAT_EQ(last.p[2].y, 0.3f);
  EXPECT_FLOAT_EQ(t[2].p[0].z, -0.025f);  // back face
}

TEST_F(PrimitivesTest, DiscFanMeetsAtTheCentre) {
  // Six segments with no inner radius or thickness give two triangles per segment, 12 in all.
  // Building into part 2 raises part_count to 3.
  mesh_build_disc(kSlot, 2, 6, 1.0f, 0.0f, 0.0f);
  ASSERT_EQ(T.tri_count[kSlot][2], 12);
  for (int j = 0; j < 6; j++) {
    // Odd-numbered triangles are the inner half of each segment. Their inner corners collapse to
    // the centre.
    const Triangle& inner = T.local_tris[kSlot][2][2 * j + 1];
    EXPECT_EQ(inner.p[0].x, 0.0f);
    EXPECT_EQ(inner.p[0].y, 0.0f);
    EXPECT_EQ(inner.p[2].y, 0.0f);  // degenerate: both inner points at the centre
  }
  EXPECT_EQ(T.part_count[kSlot], 3);
}

TEST_F(PrimitivesTest, CylinderWallZigzagsBetweenRadii) {
  // Four segments with outer radius 2, inner radius 1 and height 2. Corners at ±45 degrees on
  // radius 2 have x = ∓2·sin45 = ∓√2. The inner midpoint at 0 degrees lies at (0, 1).
  mesh_build_cylinder_wall(kSlot, 0, 4, 2.0f, 1.0f, 2.0f);
  const Triangle& top = T.local_tris[kSlot][0][0];  // A B M of segment 0
  // A at -45 degrees and B at +45 on radius 2; M at 0 degrees on radius 1.
  EXPECT_NEAR(top.p[0].x, -std::sqrt(2.0), 1e-5);
  EXPECT_NEAR(top.p[1].x, std::sqrt(2.0), 1e-5);
  EXPECT_NEAR(top.p[2].x, 0.0, 1e-6);
  EXPECT_NEAR(top.p[2].y, 1.0, 1e-6);
  // Height 2 puts the first triangle at the top, z = 1. The second triangle starts on the bottom
  // at z = -1.
  EXPECT_EQ(top.p[0].z, 1.0f);
  EXPECT_EQ(T.local_tris[kSlot][0][1].p[0].z, -1.0f);
}

TEST_F(PrimitivesTest, BoxGridsMergeIntoPartZero) {
  // The merge flag puts every strip into part 0: 20 + 20 + 20 + 2 + 2 = 64 triangles. Parts 1
  // through 5 stay empty.
  mesh_build_box_row_strips(kSlot, 1, 1, 1, 1, 1, 1);
  EXPECT_EQ(counts(kSlot, 6), (std::vector<int64_t>{20 + 20 + 20 + 2 + 2, 0, 0, 0, 0, 0}));
  // Part 3 is never built: whatever it held stays.
  wipe_object_table();
  const std::vector<float> tris = make_tris(1);
  // Part 3 is given one triangle by hand, so the following build can show it leaves that part
  // untouched.
  obj_set_part_geometry(kSlot, 3, tris.data(), nullptr, nullptr, 0, 1);
  mesh_build_box_column_strips(kSlot, 1, 1, 0, 1, 1, 1);
  EXPECT_EQ(T.tri_count[kSlot][3], 1);
}

}  // namespace
