// Object ids, model names, duplicate-triangle clean-up, compaction and clones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "object_table_fixture.h"
#include "vartok_engine/scene/object_ids.h"
#include "vartok_engine/scene/object_table.h"

namespace {

const ObjectTable& T = g_objects;

class ObjectIdsTest : public ObjectTableTest {
 protected:
  void SetUp() override {
    ObjectTableTest::SetUp();
    g_obj_alloc = ObjAllocState{1, 1, 0};
  }
};

std::vector<float> tri(std::initializer_list<float> v) { return std::vector<float>(v); }

// --- Allocation ---

TEST_F(ObjectIdsTest, FreshAllocationCountsUpAndSkipsUsedSlots) {
  EXPECT_EQ(obj_alloc_id(), 1);
  EXPECT_EQ(obj_alloc_id(), 2);
  // Slots handed out are not marked: only a name or geometry makes them used.
  obj_set_model_name(3, "tree.obj");
  const std::vector<float> t = make_tris(1);
  obj_set_part_geometry(4, 0, t.data(), nullptr, nullptr, 0, 1);
  EXPECT_EQ(obj_alloc_id(), 5);
  EXPECT_EQ(g_obj_alloc.scan, 6);
}

TEST_F(ObjectIdsTest, HintSetsRestartAndMovesScanUp) {
  EXPECT_EQ(obj_set_alloc_hint(0), 1);
  EXPECT_EQ(g_obj_alloc.hint, 1);
  EXPECT_EQ(obj_set_alloc_hint(-7), 1);
  EXPECT_EQ(g_obj_alloc.hint, 1);

  g_obj_alloc.scan = 20;
  obj_set_alloc_hint(500);
  EXPECT_EQ(g_obj_alloc.hint, 500);
  EXPECT_EQ(g_obj_alloc.scan, 500);
  EXPECT_EQ(obj_alloc_id(), 500);

  // A lower hint never moves the scan position back.
  obj_set_alloc_hint(100);
  EXPECT_EQ(g_obj_alloc.scan, 501);
}

TEST_F(ObjectIdsTest, The513thCallRestartsAtTheHint) {
  obj_set_alloc_hint(10);
  int last = 0;
  for (int call = 1; call <= 512; call++) last = obj_alloc_id();
  EXPECT_EQ(last, 10 + 511);
  EXPECT_EQ(g_obj_alloc.calls, 512);
  // Call 513 goes back to the hint: slot 10 is still free.
  EXPECT_EQ(obj_alloc_id(), 10);
  EXPECT_EQ(g_obj_alloc.calls, 0);
  EXPECT_EQ(obj_alloc_id(), 11);
}

TEST_F(ObjectIdsTest, AllocationGrowsTheTableWhenTheEndIsReached) {
  obj_ensure_capacity(1, 0);
  const int cap = T.capacity;
  // Every slot from 1 up to the end carries a name.
  for (int s = 1; s < cap; s++) obj_set_model_name(s, "used");
  const int s = obj_alloc_id();
  EXPECT_GE(s, cap);
  EXPECT_LT(s, T.capacity);
}

// --- Model names ---

TEST_F(ObjectIdsTest, ModelNamesAreStoredNormalised) {
  struct Case {
    const char* given;
    const char* stored;
  };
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
  EXPECT_EQ(obj_find_by_model_name("car"), 4);
}

TEST_F(ObjectIdsTest, NamesThatNormaliseToNothingFindNothing) {
  obj_set_model_name(3, "x");
  for (const char* name : {"", "/.glm", "folder/.OBJ", "\r\n", ".3ds"}) {
    EXPECT_EQ(obj_find_by_model_name(name), 0) << name;
  }
  EXPECT_EQ(obj_find_by_model_name_checked(nullptr), 0);
}

TEST_F(ObjectIdsTest, CheckedFinderNeedsATable) {
  EXPECT_EQ(T.capacity, 0);
  EXPECT_EQ(obj_find_by_model_name_checked("house"), 0);
  EXPECT_EQ(T.capacity, 0);
}

TEST_F(ObjectIdsTest, InvalidNamesKeepTheOldOne) {
  obj_set_model_name(5, "keep.obj");
  obj_set_model_name(5, nullptr);
  obj_set_model_name(5, "");
  EXPECT_STREQ(T.model_name[5], "keep");
  obj_set_model_name(0, "zero");
  obj_set_model_name(-3, "negative");
  EXPECT_EQ(T.model_name[0], nullptr);
}

// --- Duplicate removal ---

struct DedupCase {
  const char* what;
  std::vector<float> in;
  std::vector<float> out;
};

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
  ASSERT_EQ(mesh_remove_duplicate_triangles(p.data(), uv.data(), nullptr, 36, 0), 27);
  EXPECT_EQ(p[18], 9);
  EXPECT_EQ(uv[12], 18);  // the uvs of the last triangle
  EXPECT_EQ(uv[17], 23);
}

TEST(MeshRemoveDuplicates, WindowLimitsHowFarAheadItLooks) {
  // Triangle 0 and triangle 3 are equal; triangles 1 and 2 differ.
  std::vector<float> base = make_tris(4, 100);
  for (int f = 0; f < 9; f++) base[27 + f] = base[f];
  struct Case {
    int64_t window;
    int64_t result;
  };
  for (const Case& c : {Case{27, 36}, Case{28, 27}, Case{0, 27}}) {
    std::vector<float> p = base;
    EXPECT_EQ(mesh_remove_duplicate_triangles(p.data(), nullptr, nullptr, 36, c.window), c.result)
        << "window " << c.window;
  }
}

TEST(MeshRemoveDuplicates, ShortAndRaggedCountsAreReturnedUnchanged) {
  std::vector<float> p = make_tris(2);
  for (int64_t n : {0, 8, -9, 10}) {
    EXPECT_EQ(mesh_remove_duplicate_triangles(p.data(), nullptr, nullptr, n, 0), n);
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
  obj_set_part_geometry(slot, 0, p.data(), uv.data(), col.data(), 3, 3);
}

TEST_F(ObjectIdsTest, CompactPartShrinksEveryArrayConsistently) {
  set_part_with_duplicate(2);
  g_objects.skin_cache[2][0] = static_cast<SkinCache*>(std::calloc(1, skin_cache_bytes(3)));
  g_objects.world_tris[2][0][0].p[0].x = 77;  // stale world copy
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
  obj_clone(3, 8);

  EXPECT_EQ(T.has_geometry[8], 1);
  ASSERT_EQ(T.tri_count[8][0], 2);
  EXPECT_EQ(T.tri_capacity[8][0], 2);
  EXPECT_EQ(std::memcmp(T.local_tris[8][0], p.data(), 2 * sizeof(Triangle)), 0);
  EXPECT_EQ(std::memcmp(T.uvs[8][0], uv.data(), 2 * sizeof(TriangleUv)), 0);
  EXPECT_EQ(T.texture[8][0], 4);
  EXPECT_EQ(T.tri_count[8][1], 1);
  EXPECT_EQ(T.tri_count[8][4], 0);
  EXPECT_EQ(T.collide_mode[8][0], 2);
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
  EXPECT_EQ(std::memcmp(T.skin_cache[6][0], cache, 8 + 24 * 3), 0);
}

TEST_F(ObjectIdsTest, CloneFromAnEmptySourceLeavesTheDestinationReset) {
  const std::vector<float> p = make_tris(1);
  obj_set_part_geometry(5, 0, p.data(), nullptr, nullptr, 0, 1);
  obj_set_position(5, 4, 5, 6);
  obj_set_scale(5, 3, 3, 3);
  obj_set_visible(5, 0);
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
  obj_clone_checked(5, 5);
  obj_clone_checked(0, 5);
  obj_clone_checked(5, 0);
  obj_clone(5, 5);
  EXPECT_EQ(T.has_geometry[5], 1);
  EXPECT_EQ(T.pos_x[5], 4);
  EXPECT_EQ(T.tri_count[5][0], 1);
}

}  // namespace
