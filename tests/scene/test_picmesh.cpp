// The picture-to-mesh builder: rig kinds, parts, placement, the rest pose,
// repeatability, small pictures, the voxel steps and the whole media set.
#include "vartok_engine/scene/picmesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "asset_test_util.h"
#include "object_table_fixture.h"
#include "picmesh_test_util.h"
#include "vartok_engine/scene/object_ids.h"
#include "vartok_engine/scene/texture_table.h"

using asset_test::ScopedWorkDir;
using picmesh_test::figure_picture;
using picmesh_test::Picture;
using picmesh_test::UpscaleCount;

namespace {

constexpr int N = PICMESH_N;
constexpr int M = PICMESH_M;

class Picmesh : public ObjectTableTest {
 protected:
  void SetUp() override {
    ObjectTableTest::SetUp();
    ASSERT_TRUE(dir_.ok());
  }
  int64_t tris(int slot, int part) {
    if (slot >= g_objects.capacity || part >= g_objects.part_capacity[slot]) return 0;
    return g_objects.tri_count[slot][part];
  }
  // Smallest and largest vertex coordinate of a part along an axis.
  std::pair<float, float> extent(int slot, int part, int axis) {
    float lo = 1e9f, hi = -1e9f;
    const Triangle* t = g_objects.local_tris[slot][part];
    for (int64_t i = 0; i < tris(slot, part); ++i)
      for (const Vector3& v : t[i].p) {
        const float c = axis == 0 ? v.x : axis == 1 ? v.y : v.z;
        lo = std::min(lo, c);
        hi = std::max(hi, c);
      }
    return {lo, hi};
  }
  picmesh_test::ScopedTextures textures_;
  ScopedWorkDir dir_;
  UpscaleCount upscale_{0};
};

TEST_F(Picmesh, RigKindFollowsTheName) {
  const struct {
    const char* name;
    int rig;
    bool rest_pose;
  } cases[] = {
      {"pm_fig.png", 1, true},
      {"animal_pm.png", 2, false},
      {"raw_pm.png", 0, false},
      {"animal_raw_pm.png", 0, false},
  };
  int slot = 5;
  for (const auto& c : cases) {
    ASSERT_TRUE(figure_picture().write_png(c.name));
    ASSERT_EQ(picmesh_build(slot, c.name), 1) << c.name;
    EXPECT_EQ(g_objects.rig_kind[slot], c.rig) << c.name;
    EXPECT_EQ(g_objects.clip[slot], 0) << c.name;
    EXPECT_EQ(g_objects.rest_pose[slot] != nullptr, c.rest_pose) << c.name;
    EXPECT_GT(tris(slot, 0), 0) << c.name;
    EXPECT_EQ(g_objects.compact_pending[slot][0], 1) << c.name;
    EXPECT_EQ(tris(slot, 1), 0) << c.name;
    ++slot;
  }
}

TEST_F(Picmesh, FigureStandsOnTheGroundAboutOneUnitHighWithAFittedRestPose) {
  ASSERT_TRUE(figure_picture().write_png("pm_stand.png"));
  ASSERT_EQ(picmesh_build(3, "pm_stand.png"), 1);
  const auto [y0, y1] = extent(3, 0, 1);
  EXPECT_FLOAT_EQ(y0, 0.0f);
  EXPECT_GT(y1, 0.85f);
  EXPECT_LE(y1, 1.0f);
  // Width follows the picture's aspect (32 / 64), centred on x = 0.
  const auto [x0, x1] = extent(3, 0, 0);
  EXPECT_NEAR(x0 + x1, 0.0f, 0.1f);
  EXPECT_LE(x1 - x0, 0.5f);
  EXPECT_GT(x1 - x0, 0.3f);

  const PoseTable* rest = g_objects.rest_pose[3];
  ASSERT_NE(rest, nullptr);
  ASSERT_NE(g_objects.pose_offset_scale[3], nullptr);
  const PicmeshFeatures& f = g_picmesh_features;
  ASSERT_NE(f.left_leg, 0.0f);
  ASSERT_NE(f.right_leg, 0.0f);
  EXPECT_GE(f.right_leg - f.left_leg, 0.1f - 1e-4f);
  // Feet on the leg columns, at -x for chain 1 and +x for chain 0.
  EXPECT_FLOAT_EQ(rest->p[1 * 8 + 2].x, f.left_leg - 0.5f - 0.051f);
  EXPECT_FLOAT_EQ(rest->p[0 * 8 + 2].x, f.right_leg + 0.051f - 0.5f);
  EXPECT_LT(rest->p[1 * 8 + 2].x, 0.0f);
  EXPECT_GT(rest->p[0 * 8 + 2].x, 0.0f);
  // Hands found on both sides: A left of the centre, B right.
  ASSERT_NE(f.hand_a_y, 0.0f);
  ASSERT_NE(f.hand_b_y, 0.0f);
  EXPECT_LT(f.hand_a_x, 0.5f);
  EXPECT_GT(f.hand_b_x, 0.5f);
  EXPECT_FLOAT_EQ(rest->p[3 * 8 + 2].x, f.hand_a_x - 0.5f);
  EXPECT_FLOAT_EQ(rest->p[2 * 8 + 2].y, f.hand_b_y);
  // The trunk keeps the library's two points (scaled), a third stays empty.
  EXPECT_GT(rest->p[4 * 8 + 1].radius, 0.0f);
  EXPECT_EQ(rest->p[4 * 8 + 2].radius, 0.0f);
  EXPECT_EQ(rest->p[5 * 8 + 0].radius, 0.0f);
}

TEST_F(Picmesh, BackPictureGivesPartOneWithItsOwnTexture) {
  ASSERT_TRUE(figure_picture().write_png("pm_two.png"));
  ASSERT_TRUE(figure_picture({40, 160, 40, 255}).write_png("pm_two_backside.png"));
  ASSERT_EQ(picmesh_build(4, "pm_two.png"), 1);
  ASSERT_GT(tris(4, 0), 0);
  ASSERT_GT(tris(4, 1), 0);
  EXPECT_EQ(g_objects.compact_pending[4][1], 1);
  const int front = tex_find_by_name("pm_two.png"), back = tex_find_by_name("pm_two_backside.png");
  ASSERT_GT(back, 0);
  EXPECT_NE(front, back);
  EXPECT_EQ(g_objects.texture[4][0], front);
  EXPECT_EQ(g_objects.texture[4][1], back);
  // The rear part lies behind the front part (the front faces +z).
  EXPECT_LT(extent(4, 1, 2).second, extent(4, 0, 2).second);
  EXPECT_LT(extent(4, 1, 2).first, extent(4, 0, 2).first);
}

TEST_F(Picmesh, SamePictureTwiceGivesIdenticalGeometry) {
  UpscaleCount up(1);
  ASSERT_TRUE(figure_picture().write_png("pm_again.png"));
  ASSERT_EQ(picmesh_build(2, "pm_again.png"), 1);
  const int64_t n = tris(2, 0);
  ASSERT_GT(n, 0);
  const std::vector<float> pos((float*)g_objects.local_tris[2][0], (float*)g_objects.local_tris[2][0] + 9 * n);
  const std::vector<float> uv((float*)g_objects.uvs[2][0], (float*)g_objects.uvs[2][0] + 6 * n);
  const int tex = (int)g_objects.texture[2][0];
  // The first build darkened and doubled the texture; the second refreshes
  // it from the file and builds the same object.
  EXPECT_EQ(tex_get_width(tex), 2 * 32 - 1);
  ASSERT_EQ(picmesh_build(2, "pm_again.png"), 1);
  ASSERT_EQ(tris(2, 0), n);
  EXPECT_EQ(std::memcmp(pos.data(), g_objects.local_tris[2][0], pos.size() * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(uv.data(), g_objects.uvs[2][0], uv.size() * sizeof(float)), 0);
  EXPECT_EQ(g_objects.texture[2][0], tex);
  EXPECT_EQ(tex_get_width(tex), 2 * 32 - 1);
}

TEST_F(Picmesh, TextureIsDarkenedWhereTransparentAndTurnedBackUpright) {
  Picture p = figure_picture();
  ASSERT_TRUE(p.write_png("pm_dark.png"));
  ASSERT_EQ(picmesh_build(2, "pm_dark.png"), 1);
  const TextureSlot* t = tex_slot(tex_find_by_name("pm_dark.png"));
  ASSERT_TRUE(t && t->pixels && t->bpp == 4);
  auto at = [&](int x, int y) { return t->pixels + 4 * ((size_t)y * t->width + x); };
  // Transparent inside the 2-pixel border: opaque black.
  EXPECT_EQ(at(2, 2)[0], 0);
  EXPECT_EQ(at(2, 2)[3], 255);
  // The border stays transparent; the head (top rows) stays skin-coloured.
  EXPECT_EQ(at(0, 0)[3], 0);
  EXPECT_EQ(at(15, 5)[0], 230);
  EXPECT_EQ(at(15, 5)[3], 255);
}

TEST_F(Picmesh, TinyAndEmptyPicturesBuildWithoutFaults) {
  const struct {
    const char* name;
    int w, h, comp;
    uint8_t alpha;
  } cases[] = {
      {"pm_one.png", 1, 1, 4, 255}, {"pm_one3.png", 1, 1, 3, 255}, {"pm_tall.png", 1, 7, 4, 255},
      {"pm_wide.png", 9, 1, 4, 255}, {"pm_three.png", 3, 3, 4, 255}, {"pm_empty.png", 40, 40, 4, 0},
  };
  ASSERT_EQ(obj_ensure_capacity(7, 1), 1);
  for (const auto& c : cases) {
    Picture p(c.w, c.h, {90, 120, 150, c.alpha});
    ASSERT_TRUE(p.write_png(c.name, c.comp)) << c.name;
    EXPECT_EQ(picmesh_build(7, c.name), 1) << c.name;
    EXPECT_EQ(g_objects.rig_kind[7], 1) << c.name;
  }
  // Everything transparent: no geometry, still a figure.
  EXPECT_EQ(obj_has_geometry(7), 0);
}

TEST_F(Picmesh, MissingPictureFailsAndFreesItsSlot) {
  EXPECT_EQ(picmesh_build(2, "pm_not_there.png"), 0);
  EXPECT_EQ(tex_find_by_name("pm_not_there.png"), 0);
  // A picture built once and then deleted is not built from a stale copy.
  ASSERT_TRUE(figure_picture().write_png("pm_gone.png"));
  ASSERT_EQ(picmesh_build(2, "pm_gone.png"), 1);
  std::filesystem::remove("pm_gone.png");
  EXPECT_EQ(picmesh_build(2, "pm_gone.png"), 0);
}

TEST_F(Picmesh, BuildsIntoSlotZeroWithoutTouchingObjects) {
  ASSERT_TRUE(figure_picture().write_png("pm_zero.png"));
  EXPECT_EQ(picmesh_build(0, "pm_zero.png"), 1);
  EXPECT_EQ(g_objects.capacity, 0);
}

// --- Voxel steps on a hand-made grid -------------------------------------------

class PicmeshGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_picmesh;
    g_picmesh = PicmeshState{};
    cells_.assign((size_t)PICMESH_BUFFER_CELLS * 4, 0);
    g_picmesh.grid.cells = cells_.data();
    front_.assign(4, 255);
    g_picmesh.front = {front_.data(), 1, 1};
    g_picmesh.mode = PICMESH_RAW;
    g_picmesh.aspect = 1;
  }
  void TearDown() override {
    std::free(g_picmesh.grid.shell);
    std::free(g_picmesh.front_list.positions);
    std::free(g_picmesh.front_list.uvs);
    std::free(g_picmesh.rear_list.positions);
    std::free(g_picmesh.rear_list.uvs);
    g_picmesh = saved_;
  }
  uint8_t* cell(int x, int y, int z) { return cells_.data() + 4 * (z * N * N + y * N + x); }
  void fill(int x, int y, int z, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* c = cell(x, y, z);
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = 255;
  }
  PicmeshState saved_;
  std::vector<uint8_t> cells_, front_;
  uint8_t back_flag_ = 1;
};

TEST_F(PicmeshGrid, HollowingASolidBlockLeavesOnlyItsCentre) {
  for (int z = 5; z < 8; ++z)
    for (int y = 5; y < 8; ++y)
      for (int x = 5; x < 8; ++x) fill(x, y, z, 1, 2, 3);
  picmesh_mark_shell();
  picmesh_hollow(0, 0);
  for (int z = 5; z < 8; ++z)
    for (int y = 5; y < 8; ++y)
      for (int x = 5; x < 8; ++x) EXPECT_EQ(cell(x, y, z)[3] != 0, !(x == 6 && y == 6 && z == 6)) << x << y << z;
}

TEST_F(PicmeshGrid, BackgroundFillFollowsGradualColoursAndStopsAtHardEdges) {
  // A gradient background (steps of 6 per cell) around a square whose edge
  // jumps by 10 in one channel.
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) fill(x, y, M, (uint8_t)(6 * x), 100, 100);
  for (int y = 8; y < 16; ++y)
    for (int x = 8; x < 16; ++x) fill(x, y, M, (uint8_t)(6 * x), 110, 100);
  picmesh_clear_background(0);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      const bool square = x >= 8 && x < 16 && y >= 8 && y < 16;
      EXPECT_EQ(cell(x, y, M)[3] != 0, square) << x << "," << y;
    }
}

// The triangles of the shell as the search for earlier copies finds them:
// every K, P, Q of mutually adjacent occupied cells, skipped when the same
// three cells already form a triangle of the list searched.
using Tri = std::array<int, 3>;
std::vector<std::pair<bool, Tri>> reference_surface(const std::vector<uint8_t>& cells, bool back) {
  auto occ = [&](int x, int y, int z) {
    return x >= 0 && y >= 0 && z >= 0 && x < N && y < N && z < N && cells[4 * (z * N * N + y * N + x) + 3] != 0;
  };
  std::vector<Tri> lists[2];
  std::vector<size_t> slice_start[2] = {std::vector<size_t>(N + 1, 0), std::vector<size_t>(N + 1, 0)};
  std::vector<std::pair<bool, Tri>> out;
  for (int z = 0; z < N; ++z) {
    for (int l = 0; l < 2; ++l) slice_start[l][z] = lists[l].size();
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        if (!occ(x, y, z)) continue;
        const int k = z * N * N + y * N + x;
        for (int z2 = z - 1; z2 <= z + 1; ++z2)
          for (int y2 = y - 1; y2 <= y + 1; ++y2)
            for (int x2 = x - 1; x2 <= x + 1; ++x2) {
              const int p = z2 * N * N + y2 * N + x2;
              if (!occ(x2, y2, z2) || p == k) continue;
              for (int z3 = z - 1; z3 <= z + 1; ++z3)
                for (int y3 = y - 1; y3 <= y + 1; ++y3)
                  for (int x3 = x - 1; x3 <= x + 1; ++x3) {
                    const int q = z3 * N * N + y3 * N + x3;
                    if (!occ(x3, y3, z3) || q == k || q == p) continue;
                    if (std::abs(x3 - x2) > 1 || std::abs(y3 - y2) > 1 || std::abs(z3 - z2) > 1) continue;
                    const int rear = back && z > M ? 1 : 0;
                    Tri sorted{k, p, q};
                    std::sort(sorted.begin(), sorted.end());
                    bool seen = false;
                    for (int l = 0; l < 2 && !seen; ++l) {
                      const bool searched = l == 0 ? !(back && z > M + 1) : (back && z > M);
                      if (!searched) continue;
                      for (size_t i = slice_start[l][std::max(z - 1, 0)]; i < lists[l].size() && !seen; ++i) {
                        Tri t = lists[l][i];
                        std::sort(t.begin(), t.end());
                        seen = t == sorted;
                      }
                    }
                    if (seen) continue;
                    lists[rear].push_back({k, p, q});
                    out.push_back({rear == 1, {k, p, q}});
                  }
            }
      }
  }
  return out;
}

// Cell indices of a placed triangle list (raw mode, aspect 1).
std::vector<Tri> list_cells(const PicmeshList& l, int min_row) {
  const float c = 0.5f - 0.5f / N;
  std::vector<Tri> out;
  for (int64_t i = 0; i < l.count; i += 9) {
    Tri t;
    for (int v = 0; v < 3; ++v) {
      const float* p = l.positions + i + 3 * v;
      const int x = (int)std::lround((p[0] + c) * N);
      const int y = (int)std::lround(p[1] * N) + min_row;
      const int z = (int)std::lround((0.5f - p[2] / 0.65f) * N);
      t[v] = z * N * N + y * N + x;
    }
    out.push_back(t);
  }
  return out;
}

TEST_F(PicmeshGrid, SurfaceMatchesTheSearchForEarlierCopies) {
  // A lumpy shell across the middle slices, with and without a back picture.
  uint32_t h = 12345;
  for (int z = M - 2; z <= M + 3; ++z)
    for (int y = 3; y < 9; ++y)
      for (int x = 4; x < 11; ++x) {
        h = h * 1103515245u + 12345u;
        if ((h >> 16) % 3 != 0) fill(x, y, z, 10, 20, 30);
      }
  for (const bool back : {false, true}) {
    g_picmesh.back_flag = back ? &back_flag_ : nullptr;
    const auto ref = reference_surface(cells_, back);
    picmesh_build_surface();
    std::vector<Tri> want[2];
    for (const auto& [rear, t] : ref) want[rear].push_back(t);
    EXPECT_EQ(list_cells(g_picmesh.front_list, 3), want[0]) << "back " << back;
    EXPECT_EQ(list_cells(g_picmesh.rear_list, 3), want[1]) << "back " << back;
    EXPECT_GT(want[0].size(), 100u);
    EXPECT_EQ(want[1].empty(), !back);
  }
}

// --- The stand-in media set --------------------------------------------------------

TEST(PicmeshMedia, EveryFigureAnimalAndTheWandBuildIntoRiggedObjects) {
  const std::string& folder = picmesh_test::MediaFolder::path();
  ASSERT_FALSE(folder.empty()) << "make_media did not run";
  picmesh_test::ScopedCurrentPath cwd(folder);
  picmesh_test::ScopedTextures textures;
  wipe_object_table();
  UpscaleCount up(0);
  int slot = 10;
  for (const std::string& name : picmesh_test::media_model_pictures()) {
    SCOPED_TRACE(name);
    ASSERT_EQ(picmesh_build(slot, name.c_str()), 1);
    const int64_t n = g_objects.tri_count[slot][0];
    EXPECT_GT(n, 500);
    const bool animal = name.rfind("animal_", 0) == 0, raw = name.rfind("raw_", 0) == 0;
    EXPECT_EQ(g_objects.rig_kind[slot], raw ? 0 : animal ? 2 : 1);
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    const float* v = (const float*)g_objects.local_tris[slot][0];
    for (int64_t i = 0; i < 9 * n; ++i) {
      lo[i % 3] = std::min(lo[i % 3], v[i]);
      hi[i % 3] = std::max(hi[i % 3], v[i]);
    }
    EXPECT_FLOAT_EQ(lo[1], 0.0f);
    if (raw) {
      // The show's sparks fly from the second vertex of the 32nd triangle
      // from the end, which has to lie on the knob at the wand's tip, as
      // built and after the duplicate clean-up of the animation stage.
      for (bool compacted : {false, true}) {
        if (compacted) obj_compact_part(slot, 0);
        const int64_t count = g_objects.tri_count[slot][0];
        ASSERT_GE(count, 32);
        EXPECT_GT(g_objects.local_tris[slot][0][count - 32].p[1].y, 0.85f * hi[1]) << "compacted " << compacted;
      }
    }
    if (animal) {
      // Length along z, legs found and apart.
      EXPECT_GT(hi[2] - lo[2], 1.5f * (hi[0] - lo[0]));
      EXPECT_NE(g_picmesh_features.left_leg, 0.0f);
      EXPECT_NE(g_objects.pose_offset_scale[slot], nullptr);
    } else if (!raw) {
      EXPECT_GT(hi[1], 0.85f);
      EXPECT_LE(hi[1], 1.0f);
      ASSERT_NE(g_objects.rest_pose[slot], nullptr);
      const PoseTable* rest = g_objects.rest_pose[slot];
      const PicmeshFeatures& f = g_picmesh_features;
      EXPECT_NE(f.left_leg, 0.0f);
      EXPECT_NE(f.hand_a_y, 0.0f);
      EXPECT_NE(f.hand_b_y, 0.0f);
      EXPECT_LT(rest->p[1 * 8 + 2].x, 0.0f);
      EXPECT_GT(rest->p[0 * 8 + 2].x, 0.0f);
      EXPECT_LT(rest->p[3 * 8 + 2].x, rest->p[2 * 8 + 2].x);
      // The builder blackens the picture's transparent pixels; the stand-in
      // figures keep them away from where the model's triangles read (a
      // black texel there draws a black streak across the figure). Read as
      // the rasteriser does, at every vertex and centroid.
      const TextureSlot* tex = tex_slot((int)g_objects.texture[slot][0]);
      ASSERT_TRUE(tex && tex->pixels);
      const TriangleUv* uv = g_objects.uvs[slot][0];
      ASSERT_NE(uv, nullptr);
      auto black = [&](float u, float v) {
        const uint32_t tu = std::min((uint32_t)(int64_t)(u * tex->width * 65536.0f), (uint32_t)tex->width * 65535);
        const uint32_t tv = std::min((uint32_t)(int64_t)(v * tex->height * 65536.0f), (uint32_t)tex->height * 65535);
        const uint8_t* p = tex->pixels + ((size_t)(tv >> 16) * tex->width + (tu >> 16)) * tex->bpp;
        return p[0] == 0 && p[1] == 0 && p[2] == 0;
      };
      int64_t black_reads = 0;
      for (int64_t i = 0; i < n; ++i) {
        const float* t = uv[i].uv;
        for (int k = 0; k < 3; ++k) black_reads += black(t[2 * k], t[2 * k + 1]);
        black_reads += black((t[0] + t[2] + t[4]) / 3, (t[1] + t[3] + t[5]) / 3);
      }
      EXPECT_EQ(black_reads, 0) << "texels read black of " << 4 * n;
    }
    ++slot;
  }
  wipe_object_table();
}

}  // namespace
