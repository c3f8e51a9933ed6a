// Object ids, model names, duplicate-triangle clean-up, compaction and clones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "object_table_fixture.h"
#include "vartok_engine/scene/object_ids.h"
#include "vartok_engine/scene/object_table.h"

namespace {

// A read-only alias of the global table: the tests check results through T and make changes
// through g_objects, so every check sees the state the functions under test just left.
const ObjectTable& T = g_objects;

class ObjectIdsTest : public ObjectTableTest {
 protected:
  void SetUp() override {
    ObjectTableTest::SetUp();
    // Resets the allocator so each test starts with the hint and scan position at slot 1 and a
    // call count of zero. Without this, ids handed out by an earlier test would shift every
    // expected slot number below.
    g_obj_alloc = ObjAllocState{1, 1, 0};
  }
};

// Turns a brace list into a flat vector, nine floats per triangle, so the case tables can write
// coordinates inline.
std::vector<float> tri(std::initializer_list<float> v) { return std::vector<float>(v); }

// --- Allocation ---

TEST_F(ObjectIdsTest, FreshAllocationCountsUpAndSkipsUsedSlots) {
  // The scan starts at 1 and nothing is named yet, so the first two calls return 1 and 2 in turn.
  EXPECT_EQ(obj_alloc_id(), 1);
  EXPECT_EQ(obj_alloc_id(), 2);
  // Slots handed out are not marked: only a name or geometry makes them used.
  obj_set_model_name(3, "tree.obj");
  const std::vector<float> t = make_tris(1);
  obj_set_part_geometry(4, 0, t.data(), nullptr, nullptr, 0, 1);
  // Slot 3 has a name and slot 4 has geometry, so the scan passes both and returns 5, leaving the
  // scan position one past the id it returned.
  EXPECT_EQ(obj_alloc_id(), 5);
  EXPECT_EQ(g_obj_alloc.scan, 6);
}

TEST_F(ObjectIdsTest, HintSetsRestartAndMovesScanUp) {
  // A hint below 1 is raised to 1, and the call returns the hint now in effect.
  EXPECT_EQ(obj_set_alloc_hint(0), 1);
  EXPECT_EQ(g_obj_alloc.hint, 1);
  EXPECT_EQ(obj_set_alloc_hint(-7), 1);
  EXPECT_EQ(g_obj_alloc.hint, 1);

  // The scan is put below the new hint so the test can show that a higher hint lifts the scan up
  // to it.
  g_obj_alloc.scan = 20;
  obj_set_alloc_hint(500);
  EXPECT_EQ(g_obj_alloc.hint, 500);
  EXPECT_EQ(g_obj_alloc.scan, 500);
  EXPECT_EQ(obj_alloc_id(), 500);

  // A lower hint never moves the scan position back.
  obj_set_alloc_hint(100);
  // The scan sits at 501 after 500 was handed out; the lower hint of 100 does not bring it back.
  EXPECT_EQ(g_obj_alloc.scan, 501);
}

TEST_F(ObjectIdsTest, The513thCallRestartsAtTheHint) {
  obj_set_alloc_hint(10);
  int last = 0;
  // Calls 1 to 512 hand out 10, 11, ... so call 512 returns 10 + 511 = 521.
  for (int call = 1; call <= 512; call++) last = obj_alloc_id();
  EXPECT_EQ(last, 10 + 511);
  EXPECT_EQ(g_obj_alloc.calls, 512);
  // Call 513 goes back to the hint: slot 10 is still free.
  EXPECT_EQ(obj_alloc_id(), 10);
  EXPECT_EQ(g_obj_alloc.calls, 0);
  // Handing out slot 10 on call 513 did not mark it used, so the scan carries on from it to 11.
  EXPECT_EQ(obj_alloc_id(), 11);
}

TEST_F(ObjectIdsTest, AllocationGrowsTheTableWhenTheEndIsReached) {
  obj_ensure_capacity(1, 0);
  // The capacity that obj_ensure_capacity set up; filling every slot below it leaves no free slot,
  // which forces the allocator to grow the table.
  const int cap = T.capacity;
  // Every slot from 1 up to the end carries a name.
  for (int s = 1; s < cap; s++) obj_set_model_name(s, "used");
  const int s = obj_alloc_id();
  EXPECT_GE(s, cap);
  // The new id lies at or past the old end and inside the grown table.
  EXPECT_LT(s, T.capacity);
}

// --- Model names ---

TEST_F(ObjectIdsTest, ModelNamesAreStoredNormalised) {
  struct Case {
    const char* given;
    const char* stored;
  };
  // Folders are cut at either slash and everything from the first line end on is dropped. The name
  // is lower-cased, and a .glm, .obj or .3ds ending is dropped together with what follows it, so
  // rock.glm.bak gives rock. An ending written in mixed case is only lower-cased, not cut.
  const Case cases[] = {
      {"Models/House.GLM\r\n", "house"},
      {"Car.OBJ", "car"},
      {"c:\\data\\Tree.3ds", "tree"},
      {"rock.glm.bak", "rock"},
      {"Ship\nsecond line", "ship"},
      {"/deep/path/Boat.3DS", "boat"},
      {"plain", "plain"},
      {"mixed.Obj", "mixed.obj"},  // only the all-lower and all-upper extensions are cut
  };
  for (const Case& c : cases) {
    obj_set_model_name(7, c.given);
    ASSERT_NE(T.model_name[7], nullptr) << c.given;
    EXPECT_STREQ(T.model_name[7], c.stored) << c.given;
  }
}

TEST_F(ObjectIdsTest, NamesAreFoundByTheirNormalisedForm) {
  obj_set_model_name(9, "Models/House.GLM\r\n");
  EXPECT_STREQ(T.model_name[9], "house");
  // The query is normalised the same way, so other folders, other case and another model ending
  // still find slot 9.
  EXPECT_EQ(obj_find_by_model_name("HOUSE.glm"), 9);
  EXPECT_EQ(obj_find_by_model_name("other/folder/house.obj"), 9);
  EXPECT_EQ(obj_find_by_model_name("house"), 9);
  // A shorter name afterwards replaces it.
  obj_set_model_name(9, "Car.OBJ");
  EXPECT_STREQ(T.model_name[9], "car");
  EXPECT_EQ(obj_find_by_model_name("house"), 0);
  EXPECT_EQ(obj_find_by_model_name("CAR.obj"), 9);
  // The lowest of several slots with the same name.
  obj_set_model_name(4, "car");
  // Slots 4 and 9 both hold car now, and the lowest slot is returned.
  EXPECT_EQ(obj_find_by_model_name("car"), 4);
}

TEST_F(ObjectIdsTest, NamesThatNormaliseToNothingFindNothing) {
  obj_set_model_name(3, "x");
  // Each of these queries normalises to an empty name, and an empty name matches no slot, not even
  // slot 3, which does hold a name.
  for (const char* name : {"", "/.glm", "folder/.OBJ", "\r\n", ".3ds"}) {
    EXPECT_EQ(obj_find_by_model_name(name), 0) << name;
  }
  EXPECT_EQ(obj_find_by_model_name_checked(nullptr), 0);
}

TEST_F(ObjectIdsTest, CheckedFinderNeedsATable) {
  // The table has not been allocated yet. The checked finder returns 0 and leaves it unallocated.
  EXPECT_EQ(T.capacity, 0);
  EXPECT_EQ(obj_find_by_model_name_checked("house"), 0);
  EXPECT_EQ(T.capacity, 0);
}

TEST_F(ObjectIdsTest, InvalidNamesKeepTheOldOne) {
  obj_set_model_name(5, "keep.obj");
  // A null name and an empty name are both ignored, so the earlier normalised name stays in place.
  obj_set_model_name(5, nullptr);
  obj_set_model_name(5, "");
  EXPECT_STREQ(T.model_name[5], "keep");
  obj_set_model_name(0, "zero");
  obj_set_model_name(-3, "negative");
  // Slot 0 and negative slots take no name at all.
  EXPECT_EQ(T.model_name[0], nullptr);
}

// --- Duplicate removal ---

struct DedupCase {
  const char* what;
  std::vector<float> in;
  std::vector<float> out;
};

// Each case gives a flat triangle list; the function returns how many floats are kept, and the
// kept triangles sit at the front of the array.
TEST(MeshRemoveDuplicates, Examples) {
  const DedupCase cases[] = {
      {"identical pair",
       tri({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0}),
       tri({0, 0, 0, 1, 0, 0, 0, 1, 0})},
      {"split at an edge midpoint",
       tri({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -1, 0}),
       tri({0, 1, 0, 0, -1, 0, 1, 0, 0})},
      {"one shared vertex",
       tri({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, -1, 0}),
       tri({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, -1, 0})},
      {"shared edge, no midpoint",
       tri({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.5f, -2, 0}),
       tri({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.5f, -2, 0})},
      {"duplicate in another vertex order",
       tri({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0}),
       tri({0, 0, 0, 1, 0, 0, 0, 1, 0})},
      {"three copies",
       tri({2, 2, 2, 3, 2, 2, 2, 3, 2, 2, 2, 2, 3, 2, 2, 2, 3, 2, 2, 2, 2, 3, 2, 2, 2, 3, 2}),
       tri({2, 2, 2, 3, 2, 2, 2, 3, 2})},
  };
  for (const DedupCase& c : cases) {
    std::vector<float> p = c.in;
    const int64_t n = mesh_remove_duplicate_triangles(p.data(), nullptr, nullptr,
                                                      static_cast<int64_t>(p.size()), 0);
    ASSERT_EQ(n, static_cast<int64_t>(c.out.size())) << c.what;
    p.resize(static_cast<size_t>(n));
    EXPECT_EQ(p, c.out) << c.what;
  }
}

TEST(MeshRemoveDuplicates, MergedTriangleKeepsEachVertexsUvAndColour) {
  std::vector<float> p = tri({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -1, 0});
  // uv of vertex k of triangle t: (10 t + k, -(10 t + k)); colours likewise.
  std::vector<float> uv, col;
  // Triangle t's vertex k gets the id 10 t + k in both its uv and its colour, so each kept vertex
  // can be traced back to the triangle and corner it came from.
  for (int t = 0; t < 2; t++) {
    for (int k = 0; k < 3; k++) {
      const float id = static_cast<float>(10 * t + k);
      uv.insert(uv.end(), {id, -id});
      col.insert(col.end(), {id, id + 0.25f, id + 0.5f, id + 0.75f});
    }
  }
  ASSERT_EQ(mesh_remove_duplicate_triangles(p.data(), uv.data(), col.data(), 18, 0), 9);
  // Result (D of T, R' of U, B of T): T's vertex 2, U's vertex 2, T's vertex 1.
  const float ids[3] = {2, 12, 1};
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(uv[2 * k], ids[k]) << k;
    EXPECT_EQ(uv[2 * k + 1], -ids[k]) << k;
    EXPECT_EQ(col[4 * k], ids[k]) << k;
    EXPECT_EQ(col[4 * k + 3], ids[k] + 0.75f) << k;
  }
}

TEST(MeshRemoveDuplicates, RemovalMovesFollowingTrianglesDown) {
  // A, B, A, C: the second A goes; C moves into its place with its uvs.
  std::vector<float> p = tri({0, 0, 0, 1, 0, 0, 0, 1, 0,
                              5, 5, 5, 6, 5, 5, 5, 6, 5,
                              0, 0, 0, 1, 0, 0, 0, 1, 0,
                              9, 9, 9, 8, 9, 9, 9, 8, 9});
  std::vector<float> uv(24);
  for (size_t i = 0; i < uv.size(); i++) uv[i] = static_cast<float>(i);
  // Four triangles are 36 floats, and one removal leaves 27. C moves down into the third place, so
  // p[18] is C's first coordinate, and uv[12..17] hold C's original uvs 18..23.
  ASSERT_EQ(mesh_remove_duplicate_triangles(p.data(), uv.data(), nullptr, 36, 0), 27);
  EXPECT_EQ(p[18], 9);
  EXPECT_EQ(uv[12], 18);  // the uvs of the last triangle
  EXPECT_EQ(uv[17], 23);
}

TEST(MeshRemoveDuplicates, WindowLimitsHowFarAheadItLooks) {
  // Triangle 0 and triangle 3 are equal; triangles 1 and 2 differ.
  std::vector<float> base = make_tris(4, 100);
  // Copies triangle 0 into triangle 3, exactly three triangles ahead.
  for (int f = 0; f < 9; f++) base[27 + f] = base[f];
  struct Case {
    int64_t window;
    int64_t result;
  };
  // The window is counted in floats and reaches (window + 8) / 9 triangles, counting the triangle
  // itself. A window of 27 reaches only two triangles ahead, so the copy survives (36 floats). A
  // window of 28 reaches three ahead and removes it (27 floats). A window of 0 takes the default,
  // which reaches it too.
  for (const Case& c : {Case{27, 36}, Case{28, 27}, Case{0, 27}}) {
    std::vector<float> p = base;
    EXPECT_EQ(mesh_remove_duplicate_triangles(p.data(), nullptr, nullptr, 36, c.window), c.result)
        << "window " << c.window;
  }
}

TEST(MeshRemoveDuplicates, ShortAndRaggedCountsAreReturnedUnchanged) {
  std::vector<float> p = make_tris(2);
  // Counts under one triangle, negative counts and counts that are not a multiple of 9 come back
  // unchanged, and nothing is cleaned.
  for (int64_t n : {0, 8, -9, 10}) {
    EXPECT_EQ(mesh_remove_duplicate_triangles(p.data(), nullptr, nullptr, n, 0), n);
  }
}

// The clean-up as a plain scan: every triangle T, from the last to the
// first, compared with each of the window's later triangles, a removed one
// moving the rest down at once. The indexed clean-up must leave exactly what
// this leaves.
namespace plain_scan {

// Exact float equality: -0 matches 0, and a vertex with a NaN coordinate never matches anything,
// itself included.
bool same_vertex(const float* a, const float* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// Each axis may differ from the midpoint by at most 0.00015. The comparison is made in double, so
// the midpoint of two floats is exact.
bool near_vertex(const double* m, const float* a) {
  for (int k = 0; k < 3; k++)
    if (std::fabs(m[k] - static_cast<double>(a[k])) > 0.00015) return false;
  return true;
}

// U lies outside T's bounding box when all three of its vertices are beyond the same side of the
// box on some axis. Such a U cannot share a vertex with T, so absorbs is skipped. NaN comparisons
// are false, so a NaN vertex never counts as outside.
bool outside_box(const float* u, const float* lo, const float* hi) {
  for (int k = 0; k < 3; k++) {
    if (u[k] > hi[k] && u[3 + k] > hi[k] && u[6 + k] > hi[k]) return true;
    if (u[k] < lo[k] && u[3 + k] < lo[k] && u[6 + k] < lo[k]) return true;
  }
  return false;
}

struct Soup {
  // uv and col may be null; every copy below checks them.
  float *pos, *uv, *col;
};

void rewrite_merged(Soup& s, size_t ti, int d, size_t ui, int r, int e) {
  // The merged triangle is built in temporaries because T's own slot is both a source and the
  // destination. Writing in place would overwrite T's vertex 0 before vertex e is read from it.
  float pos[9], uv[6], col[12];
  const size_t src_tri[3] = {ti, ui, ti};
  const int src_vert[3] = {d, r, e};
  for (int v = 0; v < 3; v++) {
    std::memcpy(pos + 3 * v, s.pos + 9 * src_tri[v] + 3 * src_vert[v], 3 * sizeof(float));
    if (s.uv) std::memcpy(uv + 2 * v, s.uv + 6 * src_tri[v] + 2 * src_vert[v], 2 * sizeof(float));
    if (s.col) std::memcpy(col + 4 * v, s.col + 12 * src_tri[v] + 4 * src_vert[v], 4 * sizeof(float));
  }
  std::memcpy(s.pos + 9 * ti, pos, sizeof(pos));
  if (s.uv) std::memcpy(s.uv + 6 * ti, uv, sizeof(uv));
  if (s.col) std::memcpy(s.col + 12 * ti, col, sizeof(col));
}

bool absorbs(Soup& s, size_t ti, size_t ui) {
  // Each order picks two vertices as the shared edge (a, b) and the third as the other vertex. T
  // is tried with its vertex 2, then 1, then 2 again with a and b swapped. The first order that
  // matches decides the result.
  static constexpr int kOrders[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}};
  for (const auto& to : kOrders) {
    const float* t = s.pos + 9 * ti;
    const float *a = t + 3 * to[0], *b = t + 3 * to[1], *d = t + 3 * to[2];
    for (const auto& uo : kOrders) {
      const float* u = s.pos + 9 * ui;
      if (!same_vertex(u + 3 * uo[0], a) || !same_vertex(u + 3 * uo[1], b)) continue;
      const float* r = u + 3 * uo[2];
      // U's remaining vertex equals d: U is the same triangle, and it is simply removed.
      if (same_vertex(r, d)) return true;
      double m[3];
      for (int k = 0; k < 3; k++) m[k] = (static_cast<double>(d[k]) + static_cast<double>(r[k])) / 2.0;
      // d and r lie either side of a, so T and U are two halves of one triangle. The merged
      // triangle is (d, r, b). For example, T = (0,0,0) (1,0,0) (0,1,0) and U = (0,0,0) (1,0,0)
      // (0,-1,0) have their midpoint at a = (0,0,0), giving (0,1,0) (0,-1,0) (1,0,0).
      if (near_vertex(m, a)) {
        rewrite_merged(s, ti, to[2], ui, uo[2], to[1]);
        return true;
      }
      if (near_vertex(m, b)) {
        rewrite_merged(s, ti, to[2], ui, uo[2], to[0]);
        return true;
      }
    }
  }
  return false;
}

void remove_triangle(Soup& s, size_t k, size_t n) {
  // n is the triangle count before removal; every later triangle moves down one place in all three
  // arrays.
  const size_t after = n - k - 1;
  std::memmove(s.pos + 9 * k, s.pos + 9 * (k + 1), after * 9 * sizeof(float));
  if (s.uv) std::memmove(s.uv + 6 * k, s.uv + 6 * (k + 1), after * 6 * sizeof(float));
  if (s.col) std::memmove(s.col + 12 * k, s.col + 12 * (k + 1), after * 12 * sizeof(float));
}

int64_t clean(float* positions, float* uvs, float* colors, int64_t n, int64_t window) {
  if (window <= 0) window = MESH_DEDUP_WINDOW;
  Soup s{positions, uvs, colors};
  size_t count = static_cast<size_t>(n / 9);
  // The reach in whole triangles, rounded up: a window of 27 gives 3, a window of 28 gives 4.
  const size_t reach = static_cast<size_t>((window + 8) / 9);
  for (size_t ti = count; ti-- > 0;) {
    float lo[3], hi[3];
    const float* t = s.pos + 9 * ti;
    // fmin and fmax skip a NaN argument, so the box spans the vertex's other coordinates. The box
    // is taken once per T, before any merge rewrites T.
    for (int k = 0; k < 3; k++) {
      lo[k] = std::fmin(t[k], std::fmin(t[3 + k], t[6 + k]));
      hi[k] = std::fmax(t[k], std::fmax(t[3 + k], t[6 + k]));
    }
    size_t ui = ti + 1;
    // After a removal ui is not advanced, because the next triangle has just moved into place ui.
    // The triangle counted as the limit therefore moves up by one as well.
    while (ui < ti + reach && ui < count) {
      if (!outside_box(s.pos + 9 * ui, lo, hi) && absorbs(s, ti, ui)) {
        remove_triangle(s, ui, count);
        count -= 1;
      } else {
        ui += 1;
      }
    }
  }
  return static_cast<int64_t>(count) * 9;
}

}  // namespace plain_scan

// A soup with much to clean: triangles over a small grid of vertices (so
// many share vertices), copies of earlier triangles in turned vertex orders,
// pairs split at an edge's midpoint, some -0 and NaN coordinates; uvs and
// colours number every vertex so that moved vertices are told apart.
struct TestSoup {
  std::vector<float> pos, uv, col;
};

TestSoup make_dirty_soup(size_t triangles, unsigned seed) {
  // A fixed seed makes each case's soup the same on every run, so a failure can be repeated.
  std::srand(seed);
  const auto coord = [] {
    // One draw in 40 gives -0, one in 40 gives NaN, and the rest give 0, 0.5, 1, 1.5 or 2, so many
    // vertices coincide.
    const int r = std::rand() % 40;
    if (r == 0) return -0.0f;
    if (r == 1) return std::nanf("");
    return static_cast<float>(r % 5) * 0.5f;
  };
  TestSoup s;
  auto push = [&](const float* v) {
    s.pos.insert(s.pos.end(), v, v + 9);
    for (int k = 0; k < 3; k++) {
      // The id is the number of vertices pushed so far, so vertex ids run 0, 1, 2, ... through the
      // whole soup.
      const float id = static_cast<float>(s.uv.size() / 2);
      s.uv.insert(s.uv.end(), {id, -id});
      s.col.insert(s.col.end(), {id, id + 0.25f, id + 0.5f, id + 0.75f});
    }
  };
  while (s.pos.size() < 9 * triangles) {
    float v[9];
    const size_t have = s.pos.size() / 9;
    const int kind = std::rand() % 10;
    if (kind < 4 && have > 0) {
      // A copy of an earlier triangle, its vertices turned or swapped.
      const size_t from = have - 1 - static_cast<size_t>(std::rand()) % std::min<size_t>(have, 300);
      const int turn = std::rand() % 6;
      static constexpr int kPerm[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {1, 0, 2}, {2, 1, 0}};
      for (int k = 0; k < 3; k++) std::memcpy(v + 3 * k, &s.pos[9 * from + 3 * kPerm[turn][k]], 3 * sizeof(float));
      push(v);
    } else if (kind < 7) {
      // Two halves of one triangle (D, R, B) split at A, the midpoint of D-R.
      float a[3], b[3], d[3], r[3];
      for (int k = 0; k < 3; k++) {
        a[k] = static_cast<float>(std::rand() % 4);
        b[k] = static_cast<float>(std::rand() % 4);
        // step is 0, 0.5 or 1, so a is exactly the midpoint of d and r. A step of 0 makes both
        // halves the same triangle.
        const float step = static_cast<float>(std::rand() % 3) * 0.5f;
        d[k] = a[k] + step;
        r[k] = a[k] - step;
      }
      const float first[9] = {a[0], a[1], a[2], b[0], b[1], b[2], d[0], d[1], d[2]};
      const float second[9] = {a[0], a[1], a[2], b[0], b[1], b[2], r[0], r[1], r[2]};
      push(first);
      // The second half is pushed only if there is room, so the soup holds exactly the requested
      // number of triangles.
      if (s.pos.size() < 9 * triangles) push(second);
    } else {
      for (float& c : v) c = coord();
      push(v);
    }
  }
  return s;
}

TEST(MeshRemoveDuplicates, IndexedCleanUpLeavesWhatThePlainScanLeaves) {
  struct Case {
    size_t triangles;
    int64_t window;
    unsigned seed;
  } cases[] = {
      {1, 0, 1},      {2, 0, 2},        {3, 9, 3},         {40, 27, 4},      {40, 28, 5},
      {300, 0, 6},    {700, 100, 7},    {2000, 0, 8},      {2000, 900, 9},   {3000, MESH_COMPACT_WINDOW, 10},
      {500, 1, 11},   {500, 10, 12},    {1500, 4500, 13},
  };
  for (const Case& c : cases) {
    TestSoup fast = make_dirty_soup(c.triangles, c.seed);
    TestSoup plain = fast;
    const int64_t n = static_cast<int64_t>(fast.pos.size());
    int64_t left_fast = n, left_plain = n;
    for (int pass = 0; pass < 2; pass++) {  // twice, as compaction does
      // Every other case without colours or without uvs.
      float* uv_f = c.seed % 3 == 1 ? nullptr : fast.uv.data();
      float* col_f = c.seed % 3 == 2 ? nullptr : fast.col.data();
      float* uv_p = c.seed % 3 == 1 ? nullptr : plain.uv.data();
      float* col_p = c.seed % 3 == 2 ? nullptr : plain.col.data();
      left_fast = mesh_remove_duplicate_triangles(fast.pos.data(), uv_f, col_f, left_fast, c.window);
      left_plain = plain_scan::clean(plain.pos.data(), uv_p, col_p, left_plain, c.window);
      ASSERT_EQ(left_fast, left_plain) << c.triangles << " triangles, window " << c.window << ", pass " << pass;
    }
    const size_t tris = static_cast<size_t>(left_fast / 9);
    // A window of 1 reaches (1 + 8) / 9 = 1 triangle, that is only T itself.
    if (c.window == 1) {
      EXPECT_EQ(left_fast, n) << "a window of one float reaches no other triangle";
    } else if (c.triangles >= 300 && (c.window == 0 || c.window >= 100)) {
      EXPECT_LT(left_fast, n * 3 / 4) << "the soup had much to clean";
      // Some kept triangle was rewritten from a split pair: its uvs are not
      // those of one triangle's three vertices in order.
      int merged = 0;
      // An untouched triangle holds consecutive vertex ids i, i+1, i+2 in its uvs; a merged
      // triangle breaks that run.
      for (size_t t = 0; t < tris && c.seed % 3 != 1; t++)
        merged += fast.uv[6 * t] != fast.uv[6 * t + 2] - 1 || fast.uv[6 * t + 2] != fast.uv[6 * t + 4] - 1;
      if (c.seed % 3 != 1) {
        EXPECT_GT(merged, 0) << c.triangles;
      }
    }
    // memcmp compares bits, so -0 against 0 and NaN coordinates must match exactly, where a float
    // comparison would fail on any NaN.
    EXPECT_EQ(std::memcmp(fast.pos.data(), plain.pos.data(), 9 * tris * sizeof(float)), 0) << c.triangles;
    EXPECT_EQ(std::memcmp(fast.uv.data(), plain.uv.data(), 6 * tris * sizeof(float)), 0) << c.triangles;
    EXPECT_EQ(std::memcmp(fast.col.data(), plain.col.data(), 12 * tris * sizeof(float)), 0) << c.triangles;
  }
}

// --- Compaction and clones ---

// Part 0 of slot: triangles a, b, a (a duplicate), with uvs and colours.
void set_part_with_duplicate(int slot) {
  std::vector<float> p = tri({0, 0, 0, 1, 0, 0, 0, 1, 0,
                              4, 4, 4, 5, 4, 4, 4, 5, 4,
                              0, 0, 0, 1, 0, 0, 0, 1, 0});
  std::vector<float> uv = make_floats(18, 0);
  std::vector<float> col = make_floats(36, 100);
  // Texture 3 and a count of three triangles; the third triangle repeats the first.
  obj_set_part_geometry(slot, 0, p.data(), uv.data(), col.data(), 3, 3);
}

TEST_F(ObjectIdsTest, CompactPartShrinksEveryArrayConsistently) {
  set_part_with_duplicate(2);
  g_objects.skin_cache[2][0] = static_cast<SkinCache*>(std::calloc(1, skin_cache_bytes(3)));
  g_objects.world_tris[2][0][0].p[0].x = 77;  // stale world copy
  // Compaction drops the repeated triangle, shrinks the capacity to the new count and copies the
  // local triangles over the stale world copy. It also marks the skin cache's first entry stale.
  obj_compact_part(2, 0);
  EXPECT_EQ(T.tri_count[2][0], 2);
  EXPECT_EQ(T.tri_capacity[2][0], 2);
  EXPECT_EQ(T.local_tris[2][0][1].p[0].x, 4);
  EXPECT_EQ(std::memcmp(T.local_tris[2][0], T.world_tris[2][0], 2 * sizeof(Triangle)), 0);
  EXPECT_EQ(T.uvs[2][0][1].uv[0], 3.0f);  // uvs of the second triangle stayed with it
  EXPECT_EQ(T.vertex_colors[2][0][1].c[0].r, 106.0f);
  EXPECT_EQ(T.skin_cache[2][0][0], SKIN_CACHE_STALE);
  // Out-of-range slots and parts are ignored.
  obj_compact_part(2, 99);
  obj_compact_part(-1, 0);
  obj_compact_part(1 << 20, 0);
}

TEST_F(ObjectIdsTest, CloneCopiesPartsAttributesAndTransform) {
  const std::vector<float> p = make_tris(2);
  const std::vector<float> uv = make_floats(12, 0.5f);
  obj_set_part_geometry(3, 0, p.data(), uv.data(), nullptr, 4, 2);
  obj_set_part_geometry(3, 1, p.data(), nullptr, nullptr, 0, 1);
  ObjectTable& t = g_objects;
  t.collide_mode[3][0] = 12;  // carries the renderer's work mark
  t.collide_mode[3][1] = -8;
  t.collide_response[3][0] = 2;
  t.enabled[3][1] = 0;
  t.part_color[3][0] = Rgba{0.5f, 0.25f, 1, 1};
  t.light_mode[3][0] = 1;
  t.light_cast[3][0] = 1;
  t.light_receive[3][1] = 1;
  t.pos_x[3] = 1;
  t.pos_y[3] = 2;
  t.pos_z[3] = 3;
  t.rot_y[3] = 45;
  t.scale_z[3] = 2;
  t.rig_kind[3] = 1;
  t.clip[3] = 4;
  t.clip_time[3] = 2.5;
  t.speed_factor[3] = 0.5f;
  t.half_rate[3] = 2;
  t.span_limit[3] = 3;
  t.dynamic[3] = 1;
  t.physics[3] = 1;
  t.playing[3] = 1;
  *t.color[3] = Rgba{0.1f, 0.2f, 0.3f, 0.4f};
  t.rest_pose[3] = static_cast<PoseTable*>(std::calloc(1, sizeof(PoseTable)));
  t.rest_pose[3]->p[5].radius = 9;
  obj_set_model_name(3, "figure.glm");

  // The destination held something before: it is reset first.
  obj_set_part_geometry(8, 4, p.data(), nullptr, nullptr, 0, 2);
  // Both parts are copied, with their geometry, texture, per-part flags and the object's transform
  // and play state.
  obj_clone(3, 8);

  EXPECT_EQ(T.has_geometry[8], 1);
  ASSERT_EQ(T.tri_count[8][0], 2);
  EXPECT_EQ(T.tri_capacity[8][0], 2);
  EXPECT_EQ(std::memcmp(T.local_tris[8][0], p.data(), 2 * sizeof(Triangle)), 0);
  EXPECT_EQ(std::memcmp(T.uvs[8][0], uv.data(), 2 * sizeof(TriangleUv)), 0);
  EXPECT_EQ(T.texture[8][0], 4);
  EXPECT_EQ(T.tri_count[8][1], 1);
  // The part 4 that slot 8 held before is gone after the reset.
  EXPECT_EQ(T.tri_count[8][4], 0);
  EXPECT_EQ(T.collide_mode[8][0], 2);
  // Both of the source's collide values, 12 and -8, come out as 2 in the clone.
  EXPECT_EQ(T.collide_mode[8][1], 2);
  EXPECT_EQ(T.collide_response[8][0], 2);
  EXPECT_EQ(T.enabled[8][1], 0);
  EXPECT_EQ(T.part_color[8][0].g, 0.25f);
  EXPECT_EQ(T.light_mode[8][0], 1);
  EXPECT_EQ(T.light_cast[8][0], 1);
  EXPECT_EQ(T.light_receive[8][1], 1);
  EXPECT_EQ(T.dirty[8][0], PART_CHANGED);
  EXPECT_EQ(T.dirty[8][1], PART_CHANGED);  // disabled, but the objects are visible
  EXPECT_EQ(T.pos_y[8], 2);
  EXPECT_EQ(T.rot_y[8], 45);
  EXPECT_EQ(T.scale_z[8], 2);
  EXPECT_EQ(T.rig_kind[8], 1);
  EXPECT_EQ(T.clip[8], 4);
  EXPECT_EQ(T.clip_time[8], 2.5);
  EXPECT_EQ(T.speed_factor[8], 0.5f);
  EXPECT_EQ(T.half_rate[8], 2);
  EXPECT_EQ(T.span_limit[8], 3);
  EXPECT_EQ(T.dynamic[8], 1);
  EXPECT_EQ(T.physics[8], 1);
  EXPECT_EQ(T.color[8]->b, 0.3f);
  ASSERT_NE(T.rest_pose[8], nullptr);
  EXPECT_EQ(T.rest_pose[8]->p[5].radius, 9);
  // Not copied: the name and the playing flag.
  EXPECT_EQ(T.model_name[8], nullptr);
  EXPECT_EQ(T.playing[8], 0);
}

TEST_F(ObjectIdsTest, CloneCompactsPendingPartsAndMarksTheSource) {
  set_part_with_duplicate(2);
  commit_object(2);
  g_objects.compact_pending[2][0] = 1;
  // A pending compaction is run on the source before copying: the source drops to two triangles
  // and is marked changed, and the clone receives the compacted part.
  obj_clone(2, 6);
  EXPECT_EQ(T.compact_pending[2][0], 0);
  EXPECT_EQ(T.tri_count[2][0], 2);
  EXPECT_EQ(T.dirty[2][0], PART_CHANGED);
  EXPECT_EQ(T.tri_count[6][0], 2);
  EXPECT_EQ(T.vertex_colors[6][0][1].c[0].r, 106.0f);
}

TEST_F(ObjectIdsTest, CloneCopiesThePoseBindingCache) {
  set_part_with_duplicate(2);
  const size_t bytes = skin_cache_bytes(3);
  SkinCache* cache = static_cast<SkinCache*>(std::malloc(bytes));
  for (size_t i = 0; i < bytes; i++) cache[i] = static_cast<SkinCache>(i);
  g_objects.skin_cache[2][0] = cache;
  obj_clone(2, 6);
  ASSERT_NE(T.skin_cache[6][0], nullptr);
  // The leading bytes of the cache are compared, as filled with a byte counter above, to show the
  // clone holds its own copy of the same contents.
  EXPECT_EQ(std::memcmp(T.skin_cache[6][0], cache, 8 + 24 * 3), 0);
}

TEST_F(ObjectIdsTest, CloneFromAnEmptySourceLeavesTheDestinationReset) {
  const std::vector<float> p = make_tris(1);
  obj_set_part_geometry(5, 0, p.data(), nullptr, nullptr, 0, 1);
  obj_set_position(5, 4, 5, 6);
  obj_set_scale(5, 3, 3, 3);
  obj_set_visible(5, 0);
  // Slot 2 is empty, so slot 5 ends up in its reset state: no geometry, visible, at the origin,
  // scale 1.
  obj_clone(2, 5);
  EXPECT_EQ(T.has_geometry[5], 0);
  EXPECT_EQ(T.visible[5], 1);
  EXPECT_EQ(T.pos_x[5], 0);
  EXPECT_EQ(T.scale_x[5], 1);
}

TEST_F(ObjectIdsTest, CheckedCloneRefusesSameAndNonPositiveSlots) {
  const std::vector<float> p = make_tris(1);
  obj_set_part_geometry(5, 0, p.data(), nullptr, nullptr, 0, 1);
  obj_set_position(5, 4, 5, 6);
  // The checked clone does nothing when both slots are the same or either slot is 0. Plain
  // obj_clone onto the same slot also leaves its geometry and position as they were.
  obj_clone_checked(5, 5);
  obj_clone_checked(0, 5);
  obj_clone_checked(5, 0);
  obj_clone(5, 5);
  EXPECT_EQ(T.has_geometry[5], 1);
  EXPECT_EQ(T.pos_x[5], 4);
  EXPECT_EQ(T.tri_count[5][0], 1);
}

}  // namespace
