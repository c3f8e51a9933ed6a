// Height grids: creation, vertices, holes and growth; chunk meshing and its
// part numbering; grids from pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "object_table_fixture.h"
#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/scene/scene_params.h"
#include "vartok_engine/scene/terrain.h"
#include "vartok_engine/scene/texture_table.h"

namespace {

// Read-only alias of the global object table used by every check.
const ObjectTable& T = g_objects;
constexpr int kSlot = 5;

using TerrainTest = ObjectTableTest;

// Heights are row-major with columns + 1 vertices per row. With 4 columns, vertex (4, 3) sits at
// 3·5 + 4 = 19, the last of 20.
float height_at(int slot, int x, int z) {
  return T.grid_heights[slot][z * (T.grid_columns[slot] + 1) + x];
}

// Holes take one byte per cell, with a row stride of columns rather than columns + 1.
uint8_t hole_at(int slot, int x, int z) { return T.grid_holes[slot][z * T.grid_columns[slot] + x]; }

// Triangle counts of parts 0..count-1.
std::vector<int64_t> part_triangles(int slot, int64_t count) {
  std::vector<int64_t> n;
  for (int64_t p = 0; p < count; p++) n.push_back(p < T.part_count[slot] ? T.tri_count[slot][p] : -1);
  return n;
}

// --- Grid fields ---

TEST_F(TerrainTest, CreateStoresTheGridOrResetsToNone) {
  // A cell size of 2 stores an inverse of 0.5. The two trailing arguments become the per-cell u
  // and v repeats.
  terrain_create(kSlot, 4, 3, 7, 2.0f, 0.5f, 0.25f);
  EXPECT_EQ(terrain_get_columns(kSlot), 4);
  EXPECT_EQ(terrain_get_rows(kSlot), 3);
  EXPECT_EQ(T.grid_default_texture[kSlot], 7);
  EXPECT_EQ(T.grid_cell_size[kSlot], 2.0f);
  EXPECT_EQ(T.grid_inv_cell_size[kSlot], 0.5f);
  EXPECT_EQ(T.grid_u_per_cell[kSlot], 0.5f);
  EXPECT_EQ(T.grid_v_per_cell[kSlot], 0.25f);
  terrain_set_height(kSlot, 1, 1, 3);
  terrain_set_hole(kSlot, 0, 0, 1);

  // A grid that was never meshed still loses its arrays on re-creation.
  terrain_create(kSlot, 0, 3, 7, 2.0f, 1, 1);
  EXPECT_EQ(terrain_get_columns(kSlot), 0);
  EXPECT_EQ(terrain_get_rows(kSlot), 0);
  EXPECT_EQ(T.grid_heights[kSlot], nullptr);
  EXPECT_EQ(T.grid_holes[kSlot], nullptr);

  // A zero cell size gives no infinite inverse.
  terrain_create(kSlot, 2, 2, 0, 0.0f, 1, 1);
  EXPECT_EQ(T.grid_inv_cell_size[kSlot], 0.0f);

  // Slot 0 is rejected. Negative and out-of-table slots read back 0 columns.
  terrain_create(0, 4, 4, 0, 1, 1, 1);
  EXPECT_EQ(terrain_get_columns(0), 0);
  EXPECT_EQ(terrain_get_columns(-2), 0);
  EXPECT_EQ(terrain_get_columns(1 << 20), 0);
}

TEST_F(TerrainTest, HeightsReachTheFarCornerAndNothingBeyond) {
  terrain_create(kSlot, 4, 3, 0, 1, 1, 1);
  struct Case {
    int x, z;
    bool stored;
  };
  // Vertex indices run 0..columns and 0..rows inclusive. On a 4 x 3 grid, (4, 3) is stored while
  // (5, 0) and (0, 4) are not.
  const Case cases[] = {{4, 3, true}, {0, 0, true}, {5, 0, false}, {0, 4, false}, {-1, 0, false}, {2, -1, false}};
  // h rises on every case, so each stored height is distinct and non-zero. That makes the later
  // count of non-zero entries equal the number of cases that stored.
  float h = 1;
  for (const Case& c : cases) {
    terrain_set_height(kSlot, c.x, c.z, h);
    if (c.stored) {
      EXPECT_EQ(height_at(kSlot, c.x, c.z), h) << c.x << "," << c.z;
    }
    h += 1;
  }
  // 20 vertices, two of them set.
  int set = 0;
  for (int i = 0; i < 20; i++) set += T.grid_heights[kSlot][i] != 0;
  EXPECT_EQ(set, 2);
  // Not a grid, slot 0, or a slot beyond the table: ignored.
  terrain_set_height_checked(0, 0, 0, 1);
  terrain_set_height(1 << 20, 0, 0, 1);
  // Slot 3 was never made a grid, so the call must not create heights there.
  terrain_set_height(3, 0, 0, 1);
  EXPECT_EQ(T.grid_heights[3], nullptr);
}

TEST_F(TerrainTest, VertexColoursStartWhite) {
  terrain_create(kSlot, 4, 3, 0, 1, 1, 1);
  float r = 0, g = 0, b = 0, a = 0;
  // Before any colour is set, the getter returns 0 but still reports white. After the first set
  // allocates the array, it returns 1 for every in-range vertex. Null out-pointers are skipped.
  EXPECT_EQ(terrain_get_vertex_color(kSlot, 2, 1, &r, &g, &b, &a), 0);
  EXPECT_EQ(r, 1.0f);
  EXPECT_EQ(a, 1.0f);

  terrain_set_vertex_color(kSlot, 2, 1, 0.1f, 0.2f, 0.3f, 0.4f);
  EXPECT_EQ(terrain_get_vertex_color(kSlot, 2, 1, &r, &g, &b, &a), 1);
  EXPECT_EQ(r, 0.1f);
  EXPECT_EQ(g, 0.2f);
  EXPECT_EQ(b, 0.3f);
  EXPECT_EQ(a, 0.4f);
  EXPECT_EQ(terrain_get_vertex_color(kSlot, 4, 3, &r, nullptr, nullptr, &a), 1);
  EXPECT_EQ(r, 1.0f);
  EXPECT_EQ(a, 1.0f);
  // Every record of the (columns + 2) x (rows + 2) array but one is white.
  int white = 0;
  // A 4 x 3 grid has (4 + 2)·(3 + 2) = 30 colour records.
  for (int i = 0; i < 6 * 5; i++) {
    const Rgba& c = T.grid_colors[kSlot][i];
    white += c.r == 1 && c.g == 1 && c.b == 1 && c.a == 1;
  }
  EXPECT_EQ(white, 29);
  EXPECT_EQ(terrain_get_vertex_color(kSlot, 5, 0, &r, &g, &b, &a), 0);
  terrain_set_vertex_color_checked(0, 0, 0, 0, 0, 0, 0);
}

TEST_F(TerrainTest, HolesInsideTheGrid) {
  terrain_create(kSlot, 4, 3, 0, 1, 1, 1);
  // Filling a cell when there is no hole mask leaves the mask unallocated. Only punching a hole
  // creates it.
  terrain_set_hole(kSlot, 1, 1, 0);  // filling without a mask creates none
  EXPECT_EQ(T.grid_holes[kSlot], nullptr);
  terrain_set_hole(kSlot, 3, 2, 1);
  ASSERT_NE(T.grid_holes[kSlot], nullptr);
  EXPECT_EQ(hole_at(kSlot, 3, 2), 1);
  EXPECT_EQ(hole_at(kSlot, 2, 2), 0);
  terrain_set_hole(kSlot, 3, 2, 0);
  EXPECT_EQ(hole_at(kSlot, 3, 2), 0);
  EXPECT_EQ(terrain_get_columns(kSlot), 4);
}

TEST_F(TerrainTest, FillingACellLeftOfTheGridGrowsIt) {
  terrain_create(kSlot, 4, 3, 0, 2.0f, 1, 1);
  obj_set_position(kSlot, 10, 0, 10);
  for (int z = 0; z <= 3; z++)
    for (int x = 0; x <= 4; x++) terrain_set_height(kSlot, x, z, static_cast<float>(10 * z + x + 1));
  terrain_set_vertex_color(kSlot, 4, 3, 0.5f, 0.5f, 0.5f, 0.5f);

  // Filling cell x = -2 adds two columns on the left, giving 6. The position shifts by 2 cells ·
  // 2.0 = 4, so x goes from 10 to 6. The new cells are holes except the one filled. Old heights
  // and colours move right by two, and the new vertices get height 0 and white.
  terrain_set_hole(kSlot, -2, 1, 0);

  EXPECT_EQ(terrain_get_columns(kSlot), 6);
  EXPECT_EQ(terrain_get_rows(kSlot), 3);
  EXPECT_EQ(T.pos_x[kSlot], 6.0f);
  EXPECT_EQ(T.pos_z[kSlot], 10.0f);
  for (int z = 0; z < 3; z++) {
    for (int x = 0; x < 6; x++) {
      const uint8_t want = (x < 2 && !(x == 0 && z == 1)) ? 1 : 0;
      EXPECT_EQ(hole_at(kSlot, x, z), want) << x << "," << z;
    }
  }
  for (int z = 0; z <= 3; z++) {
    for (int x = 0; x <= 6; x++) {
      const float want = x >= 2 ? static_cast<float>(10 * z + (x - 2) + 1) : 0.0f;
      EXPECT_EQ(height_at(kSlot, x, z), want) << x << "," << z;
    }
  }
  float r = 0;
  terrain_get_vertex_color(kSlot, 6, 3, &r, nullptr, nullptr, nullptr);
  EXPECT_EQ(r, 0.5f);
  terrain_get_vertex_color(kSlot, 0, 0, &r, nullptr, nullptr, nullptr);
  EXPECT_EQ(r, 1.0f);
}

TEST_F(TerrainTest, PunchingOutsideDoesNothingFillingGrowsRightAndDown) {
  terrain_create(kSlot, 4, 3, 0, 1, 1, 1);
  obj_set_position(kSlot, 1, 2, 3);
  // Punching outside the grid does nothing. Filling at x = 5 grows the grid to the right: the new
  // column 4 becomes a hole and column 5 is filled. The position is untouched because nothing is
  // added on the low side.
  terrain_set_hole(kSlot, 5, 0, 1);
  EXPECT_EQ(terrain_get_columns(kSlot), 4);
  EXPECT_EQ(T.grid_holes[kSlot], nullptr);

  terrain_set_hole(kSlot, 5, 0, 0);
  EXPECT_EQ(terrain_get_columns(kSlot), 6);
  EXPECT_EQ(terrain_get_rows(kSlot), 3);
  EXPECT_EQ(hole_at(kSlot, 4, 0), 1);
  EXPECT_EQ(hole_at(kSlot, 5, 0), 0);
  EXPECT_EQ(hole_at(kSlot, 3, 2), 0);
  EXPECT_EQ(T.pos_x[kSlot], 1.0f);  // nothing added on the low side

  // Filling (0, 4) grows the grid to 5 rows. Every other new cell in rows 3 and 4 is a hole.
  terrain_set_hole(kSlot, 0, 4, 0);
  EXPECT_EQ(terrain_get_rows(kSlot), 5);
  EXPECT_EQ(hole_at(kSlot, 0, 4), 0);
  EXPECT_EQ(hole_at(kSlot, 1, 4), 1);
  EXPECT_EQ(hole_at(kSlot, 0, 3), 1);
}

TEST_F(TerrainTest, GrowthThatCannotBeAllocatedKeepsTheOldGrid) {
  terrain_create(kSlot, 4, 3, 0, 1, 1, 1);
  terrain_set_height(kSlot, 1, 1, 5);
  float* heights = T.grid_heights[kSlot];
  // A growth of this size is not carried out. Counts, the height pointer and stored heights all
  // stay as they were.
  terrain_set_hole(kSlot, 2000000000, 2000000000, 0);
  EXPECT_EQ(terrain_get_columns(kSlot), 4);
  EXPECT_EQ(T.grid_heights[kSlot], heights);
  EXPECT_EQ(height_at(kSlot, 1, 1), 5);
}

// --- Meshing ---

TEST(TerrainChunkEdge, FollowsTheTable) {
  struct Case {
    int64_t cells;
    int edge;
  };
  // Pins the chunk edge chosen for each cell count. For example, 256 cells give 1 and 257 give 2;
  // 40000 give 5 and 40001 give 6. Both 361000000 and one more give 30.
  const Case cases[] = {{1, 1},          {256, 1},          {257, 2},       {3600, 2},
                        {3601, 3},       {8100, 3},         {22500, 4},     {40000, 5},
                        {40001, 6},      {950 * 950, 10},   {16000LL * 16000, 25},
                        {361000000, 30}, {361000001, 30},   {390000LL * 1024, 32}};
  for (const Case& c : cases) EXPECT_EQ(terrain_chunk_edge(c.cells), c.edge) << c.cells;
}

TEST_F(TerrainTest, SixteenSquareGridGivesOnePartPerCell) {
  // 256 cells choose an edge of 1, so each cell is its own part, numbered z·16 + x, with 2
  // triangles and default texture 3. Part 17 is cell (1, 1). A cell size of 1.5 puts it at x and z
  // 1.5..3.0, and vertex (2, 1) carries height 4.
  terrain_create(kSlot, 16, 16, 3, 1.5f, 1, 1);
  terrain_set_height(kSlot, 2, 1, 4);
  terrain_build_mesh(kSlot);
  ASSERT_EQ(T.part_count[kSlot], 256);
  for (int p = 0; p < 256; p++) {
    ASSERT_EQ(T.tri_count[kSlot][p], 2) << p;
    EXPECT_EQ(T.texture[kSlot][p], 3);
  }
  // Part 17 is cell (1, 1): its first triangle runs (1,1) (2,1) (2,2).
  const Triangle& t = T.local_tris[kSlot][17][0];
  EXPECT_EQ(t.p[0].x, 1.5f);
  EXPECT_EQ(t.p[0].z, 1.5f);
  EXPECT_EQ(t.p[1].x, 3.0f);
  EXPECT_EQ(t.p[1].y, 4.0f);
  EXPECT_EQ(t.p[2].z, 3.0f);
  const Triangle& t2 = T.local_tris[kSlot][17][1];
  EXPECT_EQ(t2.p[1].x, 3.0f);
  EXPECT_EQ(t2.p[2].x, 1.5f);
  EXPECT_EQ(t2.p[2].z, 3.0f);
  EXPECT_EQ(T.vertex_colors[kSlot][17], nullptr);
}

TEST_F(TerrainTest, SixtySquareGridUsesTwoByTwoChunksNumberedConsecutively) {
  // 3600 cells choose an edge of 2. That gives 30 x 30 = 900 chunks of 4 cells · 2 = 8 triangles
  // each, numbered row by row.
  terrain_create(kSlot, 60, 60, 0, 1, 1, 1);
  terrain_build_mesh(kSlot);
  ASSERT_EQ(T.part_count[kSlot], 900);
  for (int p = 0; p < 900; p++) ASSERT_EQ(T.tri_count[kSlot][p], 8) << p;
  // Part 31 is the second chunk of the second chunk row: cells x 2..3, z 2..3.
  EXPECT_EQ(T.local_tris[kSlot][31][0].p[0].x, 2.0f);
  EXPECT_EQ(T.local_tris[kSlot][31][0].p[0].z, 2.0f);
}

TEST_F(TerrainTest, CulledVariantNumbersEdgeRowsAndClearsTheRest) {
  terrain_create(kSlot, 10, 4, 0, 1, 1, 1);
  const std::vector<float> tris = make_tris(1);
  // Parts 9 through 14 are filled beforehand to show that the build clears parts beyond the ones
  // it writes.
  for (int p = 9; p < 15; p++) obj_set_part_geometry(kSlot, p, tris.data(), nullptr, nullptr, 0, 1);
  terrain_build_mesh_culled(kSlot, 3, 0.0f);
  // With edge 3 on a 10 x 4 grid, parts 0 to 2 are full 3 x 3 chunks of 18 triangles. Parts 3 to 5
  // are the single cells (9, z) for z = 0..2. Parts 6 to 8 are the 3 x 1 chunks of row z = 3, and
  // part 9 is cell (9, 3). Parts 10 to 14 are cleared.
  const std::vector<int64_t> want = {18, 18, 18, 2, 2, 2, 6, 6, 6, 2, 0, 0, 0, 0, 0};
  EXPECT_EQ(part_triangles(kSlot, 15), want);
  // Part 3 is row 0 of the last chunk column: cell (9, 0).
  EXPECT_EQ(T.local_tris[kSlot][3][0].p[0].x, 9.0f);
  EXPECT_EQ(T.local_tris[kSlot][5][0].p[0].z, 2.0f);
  EXPECT_EQ(T.local_tris[kSlot][9][0].p[0].x, 9.0f);
  EXPECT_EQ(T.local_tris[kSlot][9][0].p[0].z, 3.0f);
}

TEST_F(TerrainTest, CulledVariantLeavesOutFarCells) {
  terrain_create(kSlot, 10, 1, 0, 1, 1, 1);
  obj_set_position(kSlot, 100, 0, 0);
  camera_set_position(100, 0, 0);
  // Cells with |x| above 2.5 are left out; the gathered ones are written when
  // the first far cell is reached.
  terrain_build_mesh_culled(kSlot, 10, 2.5f);
  EXPECT_EQ(T.tri_count[kSlot][0], 6);  // cells 0, 1, 2
  EXPECT_EQ(T.part_count[kSlot], 1);
  // The camera goes back to the origin so later tests find it there.
  camera_set_position(0, 0, 0);
}

TEST_F(TerrainTest, HolesAreLeftOutAndAllHoleChunksUseNoPartNumber) {
  terrain_create(kSlot, 16, 16, 0, 1, 1, 1);
  terrain_set_hole(kSlot, 0, 0, 1);
  // One hole in a 16 x 16 grid leaves 255 parts. Numbering closes up, so part 0 becomes cell (1,
  // 0).
  terrain_build_mesh(kSlot);
  EXPECT_EQ(T.part_count[kSlot], 255);
  EXPECT_EQ(T.local_tris[kSlot][0][0].p[0].x, 1.0f);  // cell (1, 0)

  terrain_create(kSlot, 60, 60, 0, 1, 1, 1);
  terrain_set_hole(kSlot, 1, 0, 1);  // one hole: the chunk keeps three cells
  for (int z = 0; z < 2; z++)
    for (int x = 2; x < 4; x++) terrain_set_hole(kSlot, x, z, 1);  // chunk 1 all holes
  terrain_build_mesh(kSlot);
  // Chunk 0 loses one cell and keeps 3 · 2 = 6 triangles. Chunk 1 is all holes and takes no part
  // number.
  EXPECT_EQ(T.tri_count[kSlot][0], 6);
  EXPECT_EQ(T.local_tris[kSlot][1][0].p[0].x, 4.0f);  // chunk 2 took part 1
  // Row 0 ends at p = 29; 29 mod 2 leaves part 29 empty and row 1 starts at 30.
  EXPECT_EQ(T.tri_count[kSlot][28], 8);
  EXPECT_EQ(T.tri_count[kSlot][29], 0);
  EXPECT_EQ(T.local_tris[kSlot][30][0].p[0].z, 2.0f);
  EXPECT_EQ(T.part_count[kSlot], 900);
}

TEST_F(TerrainTest, RebuildingTouchesOnlyChangedChunks) {
  terrain_create(kSlot, 60, 60, 0, 1, 1, 1);
  terrain_set_height(kSlot, 3, 3, 1);  // vertex shared by four chunks
  terrain_build_mesh(kSlot);
  // Commits the mesh so that an unchanged rebuild can show all 900 parts clean and the triangle
  // array pointer kept.
  commit_object(kSlot);
  Triangle* before = T.local_tris[kSlot][0];

  terrain_build_mesh(kSlot);
  for (int p = 0; p < 900; p++) ASSERT_EQ(T.dirty[kSlot][p], PART_CLEAN) << p;
  EXPECT_EQ(T.local_tris[kSlot][0], before);

  terrain_set_height(kSlot, 5, 0, 2);  // vertex (5, 0): cells (4, 0) and (5, 0), chunk 2
  terrain_build_mesh(kSlot);
  std::vector<int> changed;
  for (int p = 0; p < 900; p++)
    if (T.dirty[kSlot][p] != PART_CLEAN) changed.push_back(p);
  // Cells x 4..5 form chunk 2 of row 0, so only part 2 is rebuilt.
  EXPECT_EQ(changed, (std::vector<int>{2}));
}

TEST_F(TerrainTest, NearWhiteColoursGiveNoColourArrays) {
  terrain_create(kSlot, 16, 16, 0, 1, 1, 1);
  // Components within a small tolerance of 1, such as 0.9999 and 1.0001, count as white and need
  // no colour array.
  terrain_set_vertex_color(kSlot, 0, 0, 1.0f, 0.9999f, 1.0001f, 1.0f);
  terrain_set_vertex_color(kSlot, 8, 8, 1.0f, 0.5f, 1.0f, 1.0f);
  terrain_build_mesh(kSlot);
  EXPECT_EQ(T.vertex_colors[kSlot][0], nullptr);
  // Vertex (8, 8) is a corner of cells (7, 7), (8, 7), (7, 8), (8, 8).
  for (int p : {7 * 16 + 7, 7 * 16 + 8, 8 * 16 + 7, 8 * 16 + 8}) {
    ASSERT_NE(T.vertex_colors[kSlot][p], nullptr) << p;
  }
  // Vertex (8, 8) is corner 0 of triangle 0 in cell (8, 8). Cell (9, 8) does not touch that vertex
  // and stays without colours.
  EXPECT_EQ(T.vertex_colors[kSlot][8 * 16 + 8][0].c[0].g, 0.5f);
  EXPECT_EQ(T.vertex_colors[kSlot][8 * 16 + 9], nullptr);
}

TEST_F(TerrainTest, UvsWrapPerCell) {
  struct Case {
    float u_per_cell;
    int part;
    float want[6];
  };
  // With 2 repeats per cell, cell 0 runs from u 0 to 2 and cell 1 from 2 to 4. Both are shifted by
  // whole numbers to -1..1. With 0.25, cell 3 runs 0.75..1, which is within the limit and left as
  // is.
  const Case cases[] = {
      {2.0f, 0, {-1, 1, 1, -1, 1, -1}},       // cell x = 0: 0, 2, 2, 0, 2, 0
      {2.0f, 1, {-1, 1, 1, -1, 1, -1}},       // cell x = 1: 2, 4, 4, 2, 4, 2
      {0.25f, 3, {0.75f, 1, 1, 0.75f, 1, 0.75f}},  // within 1.01: unchanged
  };
  for (const Case& c : cases) {
    terrain_create(kSlot, 16, 16, 0, 1, c.u_per_cell, 1);
    terrain_build_mesh(kSlot);
    const TriangleUv* uv = T.uvs[kSlot][c.part];
    const float got[6] = {uv[0].uv[0], uv[0].uv[2], uv[0].uv[4], uv[1].uv[0], uv[1].uv[2], uv[1].uv[4]};
    for (int i = 0; i < 6; i++) EXPECT_FLOAT_EQ(got[i], c.want[i]) << c.u_per_cell << " part " << c.part << " " << i;
  }
  // Huge or infinite repeats finish and stay finite where they started so.
  for (float u : {1e30f, INFINITY}) {
    terrain_create(kSlot, 2, 2, 0, 1, u, 1);
    terrain_build_mesh(kSlot);
    for (int p = 0; p < 4; p++) EXPECT_EQ(T.tri_count[kSlot][p], 2) << u;
  }
}

// --- Grids from pictures ---

class TerrainPictureTest : public TerrainTest {
 protected:
  // Texture slot numbers for the colour and height pictures. They are freed before the base
  // fixture tears down.
  static constexpr int kColor = 901, kHeight = 902, kOtherHeight = 903;
  void TearDown() override {
    for (int s : {kColor, kHeight, kOtherHeight}) tex_free_slot(s);
    TerrainTest::TearDown();
  }
};

TEST_F(TerrainPictureTest, BluePixelsSinkWithoutAHeightPicture) {
  // 2 x 1 RGBA: pure blue, then grey.
  const uint8_t px[8] = {0, 0, 255, 255, 90, 90, 90, 128};
  tex_set_pixels(kColor, 0, px, 2, 1, 4, 0, TEX_OWN_COPY);
  // Without a height picture, a pure blue pixel sinks the vertex to -0.55 times the last argument,
  // so 2.0 gives -1.1. Its alpha becomes 200/255. The grey pixel keeps height 0 and its own alpha
  // of 128/255.
  terrain_build_from_images(kSlot, kColor, 4, 0, 1.0f, 1, 1, 0, 0, 2.0f);
  ASSERT_EQ(terrain_get_columns(kSlot), 2);
  ASSERT_EQ(terrain_get_rows(kSlot), 1);
  EXPECT_EQ(T.grid_default_texture[kSlot], 4);
  EXPECT_FLOAT_EQ(height_at(kSlot, 0, 0), -1.1f);
  EXPECT_EQ(height_at(kSlot, 1, 0), 0.0f);
  float r, g, b, a;
  terrain_get_vertex_color(kSlot, 0, 0, &r, &g, &b, &a);
  EXPECT_FLOAT_EQ(b, 1.0f);
  EXPECT_FLOAT_EQ(a, 200.0f / 255.0f);
  terrain_get_vertex_color(kSlot, 1, 0, &r, &g, &b, &a);
  EXPECT_FLOAT_EQ(r, 90.0f / 255.0f);
  EXPECT_FLOAT_EQ(a, 128.0f / 255.0f);
  // The extra column and row repeat their neighbours; the far corner stays.
  EXPECT_EQ(height_at(kSlot, 2, 0), 0.0f);
  EXPECT_FLOAT_EQ(height_at(kSlot, 0, 1), -1.1f);
  terrain_get_vertex_color(kSlot, 2, 0, &r, &g, &b, &a);
  EXPECT_FLOAT_EQ(r, 90.0f / 255.0f);
  terrain_get_vertex_color(kSlot, 2, 1, &r, &g, &b, &a);
  EXPECT_EQ(r, 1.0f);
}

TEST_F(TerrainPictureTest, HeightPictureBytesGiveHeights) {
  // 3 x 2 RGB height picture, rows top-down: 128 255 0 / 64 192 128.
  const uint8_t hp[18] = {128, 0, 0, 255, 0, 0, 0, 0, 0, 64, 0, 0, 192, 0, 0, 128, 0, 0};
  tex_set_pixels(kHeight, 0, hp, 3, 2, 3, 0, TEX_OWN_COPY);
  struct Case {
    int flip;
    float want[2][3];
  };
  const float s = 4.0f;
  // Only the first byte counts: height = (byte - 128)/128 · s. So 255 gives 127/128 = 0.9921875·s,
  // 0 gives -s, 64 gives -0.5·s and 192 gives 0.5·s. Flip 0 puts the top picture row at z = 0, and
  // flip 1 reverses the rows.
  const Case cases[] = {
      {0, {{0, 0.9921875f * s, -s}, {-0.5f * s, 0.5f * s, 0}}},
      {1, {{-0.5f * s, 0.5f * s, 0}, {0, 0.9921875f * s, -s}}},
  };
  for (const Case& c : cases) {
    terrain_build_from_images(kSlot, 0, 0, kHeight, 1.0f, 1, 1, c.flip, 0, s);
    ASSERT_EQ(terrain_get_columns(kSlot), 3);
    for (int z = 0; z < 2; z++)
      for (int x = 0; x < 3; x++) EXPECT_FLOAT_EQ(height_at(kSlot, x, z), c.want[z][x]) << c.flip << " " << x << "," << z;
    EXPECT_EQ(T.grid_colors[kSlot], nullptr);  // no colour picture
  }
}

TEST_F(TerrainPictureTest, HeightPictureOfAnotherSizeIsIgnored) {
  const uint8_t cp[6] = {0, 0, 255, 200, 200, 200};  // 2 x 1: blue, grey
  const uint8_t hp[9] = {255, 0, 0, 255, 0, 0, 255, 0, 0};  // 3 x 1
  tex_set_pixels(kColor, 0, cp, 2, 1, 3, 0, TEX_OWN_COPY);
  tex_set_pixels(kOtherHeight, 0, hp, 3, 1, 3, 0, TEX_OWN_COPY);
  // The 3 x 1 height picture does not match the 2 x 1 colour picture and is ignored. Blue then
  // sinks to -0.55 at scale 1.
  terrain_build_from_images(kSlot, kColor, 0, kOtherHeight, 1.0f, 1, 1, 0, 0, 1.0f);
  EXPECT_EQ(terrain_get_columns(kSlot), 2);
  EXPECT_FLOAT_EQ(height_at(kSlot, 0, 0), -0.55f);
  EXPECT_EQ(height_at(kSlot, 1, 0), 0.0f);
}

TEST_F(TerrainPictureTest, NoPictureMakesNoGrid) {
  terrain_build_from_images(kSlot, 0, 0, 0, 1.0f, 1, 1, 0, 0, 1.0f);
  EXPECT_EQ(terrain_get_columns(kSlot), 0);
  // Unknown or negative texture slots count as no picture. The checked variant on slot 0 must also
  // leave nothing built.
  terrain_build_from_images(kSlot, 123456, 0, -4, 1.0f, 1, 1, 0, 0, 1.0f);
  EXPECT_EQ(terrain_get_columns(kSlot), 0);
  terrain_build_from_images_checked(0, kColor, 0, 0, 1, 1, 1, 0, 0, 1);
}

}  // namespace
