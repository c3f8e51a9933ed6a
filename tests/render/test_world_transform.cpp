// The world transform stage: vertex transform order, boxes, band split and
// the skinning of rigged figures through the pose binding cache.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "render_fixture.h"
#include "vartok_engine/render/world_transform.h"
#include "vartok_engine/scene/vec_math.h"

namespace {

using render_test::set_triangles;

class WorldTransformTest : public render_test::RenderTest {
 protected:
  Vector3 world(int o, int p, int v) { return g_objects.world_tris[o][p][v / 3].p[v % 3]; }
  const PartBounds& box(int o, int p) { return g_objects.world_bounds[o][p]; }
};

void expect_near(const Vector3& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-6);
  EXPECT_NEAR(v.y, y, 1e-6);
  EXPECT_NEAR(v.z, z, 1e-6);
}

TEST_F(WorldTransformTest, RotationOrderAndScaleBeforeRotation) {
  struct Case {
    float rot[3], scale[3], in[3], out[3];
  };
  const Case cases[] = {
      {{90, 0, 0}, {1, 1, 1}, {0, 1, 0}, {0, 0, 1}},
      {{0, 90, 0}, {1, 1, 1}, {0, 0, 1}, {1, 0, 0}},
      {{0, 0, 90}, {1, 1, 1}, {1, 0, 0}, {0, 1, 0}},
      {{0, 0, 90}, {2, 1, 1}, {1, 0, 0}, {0, 2, 0}},
      {{0, 0, 0}, {1, 3, 1}, {0, 1, 0}, {0, 3, 0}},
  };
  for (const Case& c : cases) {
    const float tri[9] = {c.in[0], c.in[1], c.in[2], 0, 0, 0, 0, 0, 0};
    set_triangles(9, 0, tri, 1);
    obj_set_rotation(9, c.rot[0], c.rot[1], c.rot[2]);
    obj_set_scale(9, c.scale[0], c.scale[1], c.scale[2]);
    obj_set_position(9, 10, 20, 30);
    render_transform_part(9, 0, PART_CHANGED);
    expect_near(world(9, 0, 0), c.out[0] + 10, c.out[1] + 20, c.out[2] + 30);
    expect_near(world(9, 0, 1), 10, 20, 30);
  }
}

TEST_F(WorldTransformTest, BoxesIntegersAndFlatWidening) {
  // Flat in z only: widened to 4.9999 .. 5.0001, integers 4 and 6.
  const float quad[18] = {-2.5f, 0, 5, 3.5f, 0, 5, 3.5f, 1, 5, -2.5f, 0, 5, 3.5f, 1, 5, -2.5f, 1, 5};
  set_triangles(4, 0, quad, 2);
  render_transform_part(4, 0, PART_CHANGED);
  const PartBounds& b = box(4, 0);
  EXPECT_FLOAT_EQ(b.lo[2], 5.0f - 0.0001f);
  EXPECT_FLOAT_EQ(b.hi[2], 5.0f + 0.0001f);
  EXPECT_EQ(b.ilo[2], 4);
  EXPECT_EQ(b.ihi[2], 6);
  EXPECT_EQ(b.lo[0], -2.5f);
  EXPECT_EQ(b.ilo[0], -2);
  EXPECT_EQ(b.ihi[0], 4);
  EXPECT_EQ(std::memcmp(&g_objects.live_bounds[4][0], &b, sizeof b), 0);

  // Flat in x and y, extended in z: nothing widened.
  const float line[9] = {1, 2, -1, 1, 2, 3, 1, 2, 0};
  set_triangles(4, 1, line, 1);
  render_transform_part(4, 1, PART_CHANGED);
  EXPECT_EQ(box(4, 1).lo[0], box(4, 1).hi[0]);
  EXPECT_EQ(box(4, 1).lo[1], box(4, 1).hi[1]);
  EXPECT_EQ(box(4, 1).lo[2], -1.0f);

  // Flat in y and z but not in x: z is widened, y stays flat.
  const float xline[9] = {0, 2, 3, 4, 2, 3, 1, 2, 3};
  set_triangles(4, 2, xline, 1);
  render_transform_part(4, 2, PART_CHANGED);
  EXPECT_EQ(box(4, 2).lo[1], box(4, 2).hi[1]);
  EXPECT_FLOAT_EQ(box(4, 2).lo[2], 3.0f - 0.0001f);
}

// The stage transforms several vertices at a time; its world vertices and
// its box must be those of transforming and growing the box one vertex
// after the other, bit for bit: on every vertex count (whole groups and
// the rest), with each rotation on or off, and where only the order can
// tell values apart: 0 and -0 at the box's edge, NaN and infinities.
struct PlainResult {
  std::vector<float> world;
  float lo[3], hi[3];
};

PlainResult plain_transform(const std::vector<float>& local, const float rot[3], const float scale[3],
                            const float pos[3]) {
  float s[3], c[3];
  for (int i = 0; i < 3; ++i) {
    s[i] = std::sin(math_deg_to_rad(rot[i]));
    c[i] = std::cos(math_deg_to_rad(rot[i]));
  }
  const bool scaled = scale[0] != 1.0f || scale[1] != 1.0f || scale[2] != 1.0f;
  PlainResult r;
  for (size_t v = 0; v * 3 < local.size(); ++v) {
    float x = local[3 * v], y = local[3 * v + 1], z = local[3 * v + 2];
    if (scaled) x *= scale[0], y *= scale[1], z *= scale[2];
    if (rot[0] != 0.0f) {
      const float ny = y * c[0] - z * s[0];
      z = y * s[0] + z * c[0];
      y = ny;
    }
    if (rot[1] != 0.0f) {
      const float nx = x * c[1] + z * s[1];
      z = z * c[1] - x * s[1];
      x = nx;
    }
    if (rot[2] != 0.0f) {
      const float nx = x * c[2] - y * s[2];
      y = x * s[2] + y * c[2];
      x = nx;
    }
    const float w[3] = {x + pos[0], y + pos[1], z + pos[2]};
    for (int i = 0; i < 3; ++i) {
      if (v == 0) r.lo[i] = r.hi[i] = w[i];
      if (w[i] < r.lo[i]) r.lo[i] = w[i];
      if (w[i] > r.hi[i]) r.hi[i] = w[i];
      r.world.push_back(w[i]);
    }
  }
  return r;
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(WorldTransformTest, VertexGroupsGiveTheVertexByVertexResult) {
  struct Transform {
    float rot[3], scale[3], pos[3];
  };
  const Transform transforms[] = {
      {{0, 0, 0}, {1, 1, 1}, {0, 0, 0}},          {{0, 0, 0}, {1, 1, 1}, {-0.0f, -0.0f, -0.0f}},
      {{37, 0, 0}, {1, 1, 1}, {1, 2, 3}},         {{0, -81, 0}, {2, 1, 1}, {0, 0, 0}},
      {{0, 0, 123}, {1, 0.5f, 3}, {-4, 0, 9}},    {{10, 200, -30}, {1.5f, 1, 2}, {4, -2, 7}},
  };
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Data {
    const char* name;
    std::vector<float> fixed;  // empty: random values
  };
  // Lanes hold vertices 0, 4, 8 ... / 1, 5, 9 ...: a +0 in one lane and a -0
  // in another at the minimum (or maximum) leave the first one in order.
  const Data data[] = {
      {"random", {}},
      {"+0 before -0 at the low edge", {1, 1, 1, 2, 0, 2, 3, -0.0f, 3, 4, 5, 4, 5, 0, 6, 2, -0.0f, 1}},
      {"-0 before +0 at both edges", {-0.0f, -1, 1, 1, -0.0f, 2, 0, -2, 3, 2, 0, 4, 0, -3, 5, 3, -0.0f, 6}},
      {"NaN in the second vertex", {1, 2, 3, nan, 5, 6, 7, 8, 9, 10, 11, 12, 0, 1, 2, 4, 4, 4}},
      {"NaN first", {nan, 2, 3, 4, nan, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -1, -2, -3}},
      {"infinities", {inf, 2, -inf, 4, inf, 6, -inf, 8, 9, 10, -inf, 12, 13, 14, inf, 1, 1, 1}},
  };
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coord(-50.0f, 50.0f);
  for (const Data& d : data) {
    ASSERT_EQ(d.fixed.size() % 9, 0u) << d.name;
    for (int vertices : {3, 6, 9, 12, 15, 18, 21, 24, 300}) {
      std::vector<float> local = d.fixed;
      if (local.empty()) {
        for (int k = 0; k < 3 * vertices; ++k) local.push_back(coord(random));
      } else if (static_cast<int>(local.size()) != 3 * vertices) {
        continue;  // the fixed data at their own count only
      }
      for (const Transform& x : transforms) {
        SCOPED_TRACE(testing::Message() << d.name << ", " << vertices << " vertices, rotation " << x.rot[0]
                                        << " " << x.rot[1] << " " << x.rot[2]);
        set_triangles(7, 0, local.data(), vertices / 3);
        obj_set_rotation(7, x.rot[0], x.rot[1], x.rot[2]);
        obj_set_scale(7, x.scale[0], x.scale[1], x.scale[2]);
        g_objects.pos_x[7] = x.pos[0];
        g_objects.pos_y[7] = x.pos[1];
        g_objects.pos_z[7] = x.pos[2];
        render_transform_part(7, 0, PART_CHANGED);
        const PlainResult want = plain_transform(local, x.rot, x.scale, x.pos);
        EXPECT_EQ(0, std::memcmp(want.world.data(), g_objects.world_tris[7][0], want.world.size() * sizeof(float)));
        for (int i = 0; i < 3; ++i) {
          // Flat axes are widened afterwards; these data have none.
          EXPECT_TRUE(same_bits(box(7, 0).lo[i], want.lo[i])) << "axis " << i << ": " << box(7, 0).lo[i] << " "
                                                              << want.lo[i];
          EXPECT_TRUE(same_bits(box(7, 0).hi[i], want.hi[i])) << "axis " << i << ": " << box(7, 0).hi[i] << " "
                                                              << want.hi[i];
        }
      }
    }
  }
}

TEST_F(WorldTransformTest, PositionOnlyKeepsTheShiftedLiveBox) {
  const float tri[9] = {0, 0, 0, 1, 1, 1, 2, 0, 1};
  set_triangles(5, 0, tri, 1);
  render_transform_part(5, 0, PART_CHANGED);
  const PartBounds first = box(5, 0);
  g_objects.dirty[5][0] = 0;
  obj_set_position(5, 10, 0, 0);
  ASSERT_EQ(g_objects.dirty[5][0], PART_MOVED);
  // A live box that is not the vertices' box shows that it is kept.
  g_objects.live_bounds[5][0].hi[1] = 7.5f;
  render_transform_part(5, 0, PART_MOVED);
  expect_near(world(5, 0, 1), 11, 1, 1);
  EXPECT_EQ(box(5, 0).lo[0], 10.0f);
  EXPECT_EQ(box(5, 0).hi[1], 7.5f);
  EXPECT_EQ(box(5, 0).ihi[1], 8);
  EXPECT_EQ(std::memcmp(&g_objects.previous_bounds[5][0], &first, sizeof first), 0);
}

TEST_F(WorldTransformTest, PartsWithoutTrianglesAndCollisionMarks) {
  const float tri[9] = {0, 0, 0, 1, 1, 1, 2, 0, 1};
  set_triangles(6, 0, tri, 1);
  render_transform_part(6, 0, PART_CHANGED);
  const PartBounds first = box(6, 0);
  // No world array: both boxes zero, the old one kept as previous.
  std::free(g_objects.world_tris[6][0]);
  g_objects.world_tris[6][0] = nullptr;
  render_transform_part(6, 0, PART_CHANGED);
  EXPECT_EQ(std::memcmp(&g_objects.previous_bounds[6][0], &first, sizeof first), 0);
  const PartBounds zero{};
  EXPECT_EQ(std::memcmp(&box(6, 0), &zero, sizeof zero), 0);
  EXPECT_EQ(std::memcmp(&g_objects.live_bounds[6][0], &zero, sizeof zero), 0);

  const int8_t modes[][2] = {{0, 0}, {1, 1}, {2, 12}, {-8, -8}};
  for (const auto& m : modes) {
    set_triangles(6, 1, tri, 1);
    g_objects.collide_mode[6][1] = m[0];
    render_transform_part(6, 1, PART_CHANGED);
    EXPECT_EQ(g_objects.collide_mode[6][1], m[1]);
  }
}

TEST_F(WorldTransformTest, BandsTakeListEntriesModuloTheirCount) {
  const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  for (int o = 1; o <= 7; ++o) {
    set_triangles(o, 0, tri, 1);
    obj_set_position(o, static_cast<float>(o), 0, 0);
  }
  ASSERT_EQ(render_build_change_lists(0) >= 0, true);
  ASSERT_EQ(g_change_lists.main.part_count, 7);
  render_transform_parts(0, 3);  // entries 0, 3, 6: objects 1, 4, 7
  for (int o = 1; o <= 7; ++o) {
    const bool mine = (o - 1) % 3 == 0;
    EXPECT_EQ(world(o, 0, 0).x, mine ? static_cast<float>(o) : 0.0f) << "object " << o;
  }
}

// The frame's stage lets its bands take entries in any order (the largest
// parts first): every changed part is transformed once, exactly as one band
// over the whole list does, and parts that did not change are left alone.
TEST_F(WorldTransformTest, StageOnBandsTransformsEveryChangedPartOnce) {
  const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  auto build = [&] {
    render_test::reset_objects();
    render_test::reset_change_lists();
    for (int o = 1; o <= 9; ++o) {
      std::vector<float> mesh;
      for (int k = 0; k < o * 7; ++k) mesh.insert(mesh.end(), tri, tri + 9);
      mesh[0] = static_cast<float>(o);  // one vertex differs per object
      set_triangles(o, 0, mesh.data(), o * 7);
      obj_set_position(o, static_cast<float>(o), 2, 0);
      obj_set_rotation(o, 0, 30.0f * static_cast<float>(o), 0);
    }
    ASSERT_GE(render_build_change_lists(0), 0);
    ASSERT_EQ(g_change_lists.main.part_count, 9);
    g_objects.dirty[5][0] = 0;  // on the list, but not changed: keeps its copy of the local triangles
  };
  build();
  render_transform_parts(0, 0);
  std::vector<std::vector<Triangle>> one(10);
  std::vector<PartBounds> boxes(10);
  for (int o = 1; o <= 9; ++o) {
    one[o].assign(g_objects.world_tris[o][0], g_objects.world_tris[o][0] + o * 7);
    boxes[o] = box(o, 0);
  }
  for (int bands : {2, 3, 8}) {
    SCOPED_TRACE(bands);
    build();
    render_transform_stage(bands);
    for (int o = 1; o <= 9; ++o) {
      EXPECT_EQ(0, std::memcmp(one[o].data(), g_objects.world_tris[o][0], one[o].size() * sizeof(Triangle)))
          << "object " << o;
      EXPECT_EQ(0, std::memcmp(&boxes[o], &box(o, 0), sizeof(PartBounds))) << "object " << o;
    }
  }
}

// ---- Skinning --------------------------------------------------------------

// A figure of rig kind `rig`: chain 0 runs from (0,0,0) over (0,1,0) to
// (0,2,0) with radius 0.3; all other chains are empty.
void make_figure(int o, int rig) {
  auto* rest = static_cast<PoseTable*>(std::calloc(1, sizeof(PoseTable)));
  auto* cur = static_cast<PoseTable*>(std::calloc(1, sizeof(PoseTable)));
  rest->p[0] = {0, 0, 0, 0.3f};
  rest->p[1] = {0, 1, 0, 0.3f};
  rest->p[2] = {0, 2, 0, 0.3f};
  *cur = *rest;
  std::free(g_objects.rest_pose[o]);
  std::free(g_objects.current_pose[o]);
  g_objects.rest_pose[o] = rest;
  g_objects.current_pose[o] = cur;
  g_objects.rig_kind[o] = rig;
}

// Six triangles over the two bones, with vertices repeated so that the
// shared-vertex window is used.
std::vector<float> figure_mesh() {
  const float a[3] = {0.1f, 0.5f, 0}, b[3] = {-0.1f, 0.6f, 0.05f}, c[3] = {0.05f, 1.5f, 0};
  const float d[3] = {0, 1.7f, 0.1f}, e[3] = {3, 3, 3}, f[3] = {0.2f, 0.9f, 0};
  const float* order[18] = {a, b, c, c, d, e, a, f, c, b, d, e, a, b, c, f, c, d};
  std::vector<float> m;
  for (const float* v : order) m.insert(m.end(), v, v + 3);
  return m;
}

TEST_F(WorldTransformTest, RestPoseFigureMovesRigidly) {
  const std::vector<float> mesh = figure_mesh();
  for (int rig : {1, 2}) {
    set_triangles(8, 0, mesh.data(), 6);
    set_triangles(9, 0, mesh.data(), 6);
    make_figure(8, rig);
    for (int o : {8, 9}) {
      obj_set_rotation(o, 10, 200, -30);
      obj_set_scale(o, 1.5f, 1, 2);
      obj_set_position(o, 4, -2, 7);
      render_transform_part(o, 0, PART_CHANGED);
    }
    EXPECT_EQ(std::memcmp(g_objects.world_tris[8][0], g_objects.world_tris[9][0], 6 * sizeof(Triangle)), 0);
    const uint8_t* cache = g_objects.skin_cache[8][0];
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache[0], rig);
    EXPECT_EQ(cache[SKIN_CACHE_HEADER + 0], 1) << "vertex 0 lies in bone 0 of chain 0";
    EXPECT_EQ(cache[SKIN_CACHE_HEADER + 8 * 2], 2) << "vertex 2 lies in bone 1 of chain 0";
    EXPECT_EQ(cache[SKIN_CACHE_HEADER + 8 * 5], 0) << "vertex 5 lies in no bone";
    EXPECT_EQ(g_objects.skin_cache[9][0], nullptr);
  }
}

// A vertex that repeats one of the 12 before it exactly (bit for bit)
// takes that vertex's result and, on a cache rebuild, an empty bone mask;
// one that is computed gets the bit of its bone. Vertex 12 of each case
// lies in bone 0 of chain 0; the others are far from every bone.
TEST_F(WorldTransformTest, SharedVertexWindowMatchesWholeVerticesOnly) {
  struct Case {
    const char* name;
    int vertex;           // the vertex checked
    bool shared;          // expected: it took an earlier vertex's result
    int copy_at;          // where an exact copy of it stands (-1: none)
    bool split;           // its y and z end vertex 10, its x starts vertex 11
    bool negative_zero;   // vertex 11 equals it but for -0 in z
  };
  const Case cases[] = {
      {"copy 12 back, at the window's edge", 12, true, 0, false, false},
      {"copy 1 back", 12, true, 11, false, false},
      {"copy 13 back is outside the window", 13, false, 0, false, false},
      {"its words across two vertices", 12, false, -1, true, false},
      {"-0 is not 0", 12, false, -1, false, true},
  };
  const float in_bone[3] = {0.1f, 0.5f, 0.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> mesh;
    for (int v = 0; v < 15; ++v) {
      float p[3] = {3.0f + static_cast<float>(v), 3, 3};  // far from the bones
      if (v == c.vertex || v == c.copy_at) std::copy(in_bone, in_bone + 3, p);
      if (c.split && v == 10) p[1] = in_bone[1], p[2] = in_bone[2];
      if (c.split && v == 11) p[0] = in_bone[0];
      if (c.negative_zero && v == 11) p[0] = in_bone[0], p[1] = in_bone[1], p[2] = -0.0f;
      mesh.insert(mesh.end(), p, p + 3);
    }
    set_triangles(8, 0, mesh.data(), 5);
    make_figure(8, 2);
    std::free(g_objects.skin_cache[8][0]);
    g_objects.skin_cache[8][0] = nullptr;
    render_transform_part(8, 0, PART_CHANGED);
    const uint8_t* cache = g_objects.skin_cache[8][0];
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache[SKIN_CACHE_HEADER + 8 * c.vertex], c.shared ? 0 : 1);
    const Vector3 w = g_objects.world_tris[8][0][c.vertex / 3].p[c.vertex % 3];
    expect_near(w, in_bone[0], in_bone[1], in_bone[2]);
  }
}

TEST_F(WorldTransformTest, MovedBoneMovesItsVerticesAndCacheGivesSameResult) {
  const std::vector<float> mesh = figure_mesh();
  set_triangles(8, 0, mesh.data(), 6);
  make_figure(8, 2);
  g_objects.current_pose[8]->p[2] = {0.5f, 1.8f, 0.2f, 0.3f};  // bone 1 swings
  render_transform_part(8, 0, PART_CHANGED);
  const std::vector<Triangle> built(g_objects.world_tris[8][0], g_objects.world_tris[8][0] + 6);
  expect_near(built[0].p[0], 0.1f, 0.5f, 0);  // still bone: unchanged
  expect_near(built[1].p[2], 3, 3, 3);        // no bone: unchanged
  const Vector3 moved = built[0].p[2];        // inside the moved bone
  EXPECT_GT(std::fabs(moved.x - 0.05f) + std::fabs(moved.y - 1.5f) + std::fabs(moved.z), 1e-3);
  // Shared vertices repeat the result of their first occurrence.
  EXPECT_EQ(std::memcmp(&built[4].p[2], &moved, sizeof moved), 0);
  // The second pass reads the cache instead of testing bones.
  render_transform_part(8, 0, PART_CHANGED);
  for (int v = 0; v < 18; ++v) {
    const Vector3 again = g_objects.world_tris[8][0][v / 3].p[v % 3];
    EXPECT_EQ(std::memcmp(&again, &built[v / 3].p[v % 3], sizeof again), 0) << "vertex " << v;
  }
}

// Skinning written plainly, vertex by vertex and bone by bone. With
// `masks` null the cache is rebuilt: the masks are written into `built`;
// otherwise the masks given are trusted.
std::vector<float> plain_skin(const std::vector<float>& local, const PoseTable& rest, const PoseTable& cur, int rig,
                              const uint8_t* masks, std::vector<uint8_t>* built) {
  const size_t verts = local.size() / 3;
  std::vector<float> q(local.size());
  if (built) built->assign(8 * verts, 0);
  auto same = [](const PosePoint& a, const PosePoint& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
  for (size_t n = 0; n < verts; ++n) {
    const float* r = &local[3 * n];
    const uint8_t* mine = masks ? masks + 8 * n : nullptr;
    const bool empty = mine && std::all_of(mine, mine + 8, [](uint8_t b) { return b == 0; });
    if (n >= 12 && (!mine || empty)) {
      size_t m = n - 12;
      while (m < n && std::memcmp(&local[3 * m], r, 12) != 0) ++m;
      if (m < n) {
        std::copy(&q[3 * m], &q[3 * m] + 3, &q[3 * n]);
        continue;
      }
    }
    float v[3] = {r[0], r[1], r[2]};
    for (int j = 0; j < 8; ++j) {
      if (mine && mine[j] == 0) continue;
      for (int k = 0; k <= (j == 7 ? 6 : 7); ++k) {
        const int bone = 8 * j + k;
        const PosePoint& a = rest.p[bone];
        const PosePoint& b = rest.p[bone + 1];
        bool contains;
        if (mine) {
          if ((mine[j] >> k) == 0) break;
          contains = (mine[j] >> k & 1) != 0;
          if (!contains) continue;
        } else {
          const float R = b.radius;
          if (R <= 0.0001f) break;
          const float ea[3] = {a.x, a.y, a.z}, eb[3] = {b.x, b.y, b.z};
          contains = true;
          for (int i = 0; i < (rig == 2 ? 3 : 2); ++i)
            if (r[i] > std::max(ea[i] + R, eb[i] + R) || r[i] < std::min(ea[i] - R, eb[i] - R)) contains = false;
          if (contains) {
            const float ab[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, ar[3] = {r[0] - a.x, r[1] - a.y, r[2] - a.z};
            if (rig == 2) {
              const float len2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
              const float cx = ar[1] * ab[2] - ar[2] * ab[1], cy = ar[2] * ab[0] - ar[0] * ab[2],
                          cz = ar[0] * ab[1] - ar[1] * ab[0];
              contains = len2 == 0.0f ? ar[0] * ar[0] + ar[1] * ar[1] + ar[2] * ar[2] < R * R
                                      : (cx * cx + cy * cy + cz * cz) / len2 < R * R;
            } else {
              const float len2 = ab[0] * ab[0] + ab[1] * ab[1];
              const float t = std::clamp(len2 == 0.0f ? 0.0f : (ar[0] * ab[0] + ar[1] * ab[1]) / len2, 0.0f, 1.0f);
              const float mx = a.x + t * ab[0] - r[0], my = a.y + t * ab[1] - r[1];
              contains = mx * mx + my * my < R * R;
            }
          }
        }
        const bool still = same(a, cur.p[bone]) && same(b, cur.p[bone + 1]);
        if (contains && built) (*built)[8 * n + j] |= static_cast<uint8_t>(1u << k);
        if (still || !contains) continue;
        float a1, a2, c1, c2, roll;
        math_look_at_angles(&a1, &a2, &roll, a.y, a.x, a.z, b.y, b.x, b.z);
        math_look_at_angles(&c1, &c2, &roll, cur.p[bone].y, cur.p[bone].x, cur.p[bone].z, cur.p[bone + 1].y,
                            cur.p[bone + 1].x, cur.p[bone + 1].z);
        const float al = math_deg_to_rad(360.0f + a2 - c2), be = math_deg_to_rad(360.0f - c1);
        const float sa = std::sin(al), sb = std::sin(be), ca = std::cos(al), cb = std::cos(be);
        float sum[3] = {0, 0, 0};
        for (int e = 0; e < 2; ++e) {
          const PosePoint& er = rest.p[bone + e];
          const PosePoint& ec = cur.p[bone + e];
          float x = v[0] - er.x, y = v[1] - er.y, z = v[2] - er.z;
          if (sa != 0.0f) {
            const float ny = y * ca - z * sa;
            z = y * sa + z * ca;
            y = ny;
          }
          if (sb != 0.0f) {
            const float nx = x * cb + z * sb;
            z = z * cb - x * sb;
            x = nx;
          }
          sum[0] += x + ec.x;
          sum[1] += y + ec.y;
          sum[2] += z + ec.z;
        }
        for (int i = 0; i < 3; ++i) v[i] = sum[i] * 0.5f;
        break;
      }
    }
    std::copy(v, v + 3, &q[3 * n]);
  }
  return q;
}

// Random figures: chains of different lengths (chain 7 as long as it can
// be), bones moved or still, vertices near the bones and repeated within
// and beyond the shared-vertex window. Building the cache and using it
// give the plain results bit for bit, on both rig kinds.
TEST_F(WorldTransformTest, SkinningMatchesThePlainVertexByVertexResult) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f), chance(0.0f, 1.0f);
  for (int rig : {1, 2}) {
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(testing::Message() << "rig " << rig << ", round " << round);
      auto* rest = static_cast<PoseTable*>(std::calloc(1, sizeof(PoseTable)));
      auto* cur = static_cast<PoseTable*>(std::calloc(1, sizeof(PoseTable)));
      for (int j = 0; j < 8; ++j) {
        const int joints = j == 7 ? 8 : 1 + static_cast<int>(chance(random) * 7.99f);  // bones: joints - 1
        for (int k = 0; k < 8; ++k) {
          PosePoint& pt = rest->p[8 * j + k];
          pt = {unit(random), unit(random), unit(random), 0.0f};
          if (k >= 1 && k < joints) pt.radius = 0.2f + 0.4f * chance(random);
        }
      }
      *cur = *rest;
      for (PosePoint& pt : cur->p)
        if (chance(random) < 0.3f) pt.x += 0.3f * unit(random), pt.y += 0.3f * unit(random);
      std::vector<float> mesh;
      for (int v = 0; v < 3 * 60; ++v) {
        const int back = 1 + static_cast<int>(chance(random) * 14.0f);
        if (v >= back && chance(random) < 0.3f) {
          const std::vector<float> copy(mesh.end() - 3 * back, mesh.end() - 3 * back + 3);
          mesh.insert(mesh.end(), copy.begin(), copy.end());
        } else {
          for (int i = 0; i < 3; ++i) mesh.push_back(1.2f * unit(random));
        }
      }
      set_triangles(8, 0, mesh.data(), 60);
      std::free(g_objects.rest_pose[8]);
      std::free(g_objects.current_pose[8]);
      g_objects.rest_pose[8] = rest;
      g_objects.current_pose[8] = cur;
      g_objects.rig_kind[8] = rig;
      g_objects.clip[8] = round;

      std::vector<uint8_t> masks;
      const std::vector<float> built = plain_skin(mesh, *rest, *cur, rig, nullptr, &masks);
      render_transform_part(8, 0, PART_CHANGED);
      ASSERT_NE(g_objects.skin_cache[8][0], nullptr);
      EXPECT_EQ(0, std::memcmp(masks.data(), g_objects.skin_cache[8][0] + SKIN_CACHE_HEADER, masks.size()));
      EXPECT_EQ(0, std::memcmp(built.data(), g_objects.world_tris[8][0], built.size() * sizeof(float)));

      // The next frame moves other bones; the cache is kept.
      for (PosePoint& pt : cur->p)
        if (chance(random) < 0.3f) pt.y += 0.3f * unit(random), pt.z += 0.3f * unit(random);
      const std::vector<float> cached = plain_skin(mesh, *rest, *cur, rig, masks.data(), nullptr);
      render_transform_part(8, 0, PART_CHANGED);
      EXPECT_EQ(0, std::memcmp(cached.data(), g_objects.world_tris[8][0], cached.size() * sizeof(float)));
    }
  }
}

TEST_F(WorldTransformTest, ClipChangeOrTriangleCountChangeRebuildsTheCache) {
  const std::vector<float> mesh = figure_mesh();
  set_triangles(8, 0, mesh.data(), 6);
  make_figure(8, 1);
  g_objects.clip[8] = 2;
  render_transform_part(8, 0, PART_CHANGED);
  uint8_t* cache = g_objects.skin_cache[8][0];
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache[1], 2);
  cache[SKIN_CACHE_HEADER] = 0;  // vertex 0 forgets its bone
  render_transform_part(8, 0, PART_CHANGED);
  EXPECT_EQ(g_objects.skin_cache[8][0][SKIN_CACHE_HEADER], 0) << "same clip: the cache is trusted";
  g_objects.clip[8] = 3;
  render_transform_part(8, 0, PART_CHANGED);
  EXPECT_EQ(g_objects.skin_cache[8][0][1], 3);
  EXPECT_EQ(g_objects.skin_cache[8][0][SKIN_CACHE_HEADER], 1) << "new clip: rebuilt";

  g_objects.skin_cache[8][0][SKIN_CACHE_HEADER] = 0;
  g_objects.tri_count[8][0] = 4;  // fewer triangles in place, cache untouched
  render_transform_part(8, 0, PART_CHANGED);
  int32_t recorded = 0;
  std::memcpy(&recorded, g_objects.skin_cache[8][0] + 4, sizeof recorded);
  EXPECT_EQ(recorded, 4);
  EXPECT_EQ(g_objects.skin_cache[8][0][SKIN_CACHE_HEADER], 1) << "other triangle count: rebuilt";
}

}  // namespace
