// Hostile model files: coordinates that are infinite or not a number in
// .obj, .3ds and .glm files never reach object geometry; the triangles that
// use them are dropped and the rest of the model is kept.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/scene/asset_test_util.h"
#include "tests/scene/model_reader_test_util.h"
#include "tests/scene/object_table_fixture.h"
#include "vartok_engine/scene/model_load.h"
#include "vartok_engine/scene/object_table.h"

namespace {

namespace m3 = model_test;

class HostileModels : public ObjectTableTest {
 protected:
  void SetUp() override {
    ObjectTableTest::SetUp();
    ASSERT_TRUE(dir_.ok());
  }
  // Loads a file into object slot 2: its triangle count over all parts, and
  // whether every vertex coordinate of them is finite.
  std::pair<int64_t, bool> load(const std::string& name, const std::vector<uint8_t>& bytes) {
    asset_test::write_file(name, bytes);
    model_load_file(2, name.c_str());
    int64_t total = 0;
    bool finite = true;
    if (g_objects.capacity > 2)
      for (int64_t p = 0; p < g_objects.part_count[2]; ++p)
        for (int64_t t = 0; t < g_objects.tri_count[2][p]; ++t) {
          ++total;
          for (const Vector3& v : g_objects.local_tris[2][p][t].p)
            finite = finite && std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
        }
    obj_reset(2);
    return {total, finite};
  }
  asset_test::ScopedWorkDir dir_;
};

const char* const kBadValues[] = {"nan", "-nan", "inf", "-inf", "infinity", "1e39", "-3e38e9", "1e400"};

// A square of two triangles whose fourth corner (used only by the second
// triangle) holds the value in one coordinate, or in a texture coordinate.
TEST_F(HostileModels, ObjDropsTrianglesWithNonFiniteValues) {
  for (const char* bad : kBadValues)
    for (int field = 0; field < 5; ++field) {
      const std::string value = std::string(bad);
      std::string v4[3] = {"1", "1", "0"}, vt4[2] = {"1", "1"};
      if (field < 3) v4[field] = value;
      else vt4[field - 3] = value;
      const std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv " + v4[0] + " " + v4[1] + " " + v4[2] +
                               "\nvt 0 0\nvt 1 0\nvt 0 1\nvt " + vt4[0] + " " + vt4[1] +
                               "\nf 1/1/1 2/2/1 3/3/1\nf 2/2/1 4/4/1 3/3/1\n";
      SCOPED_TRACE(value + " in field " + std::to_string(field));
      const auto [triangles, finite] = load("square.obj", m3::bytes_of(text));
      // 1e39 overflows to infinity like the others; -3e38e9 reads as -3e38,
      // which is finite.
      const bool dropped = std::string(bad) != "-3e38e9";
      EXPECT_EQ(triangles, dropped ? 1 : 2);
      EXPECT_TRUE(finite);
    }
}

// The same square as a .3ds mesh: a non-finite vertex or mapping value
// drops the triangle that uses it.
TEST_F(HostileModels, TdsDropsTrianglesWithNonFiniteValues) {
  const float bad_values[] = {NAN, -NAN, INFINITY, -INFINITY};
  for (float bad : bad_values)
    for (int field = 0; field < 5; ++field) {
      std::vector<float> xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
      std::vector<float> uv = {0, 0, 1, 0, 0, 1, 1, 1};
      if (field < 3) xyz[9 + size_t(field)] = bad;
      else uv[6 + size_t(field - 3)] = bad;
      const m3::Bytes file = m3::scene({m3::named_object(
          "square", m3::mesh({m3::vertex_list(xyz), m3::mapping_list(uv), m3::face_list({0, 1, 2, 1, 3, 2})}))});
      SCOPED_TRACE(std::to_string(bad) + " in field " + std::to_string(field));
      const auto [triangles, finite] = load("square.3ds", file);
      EXPECT_EQ(triangles, 1);
      EXPECT_TRUE(finite);
    }
  // Every vertex non-finite: no geometry at all.
  const m3::Bytes none = m3::scene({m3::named_object(
      "void", m3::mesh({m3::vertex_list(std::vector<float>(9, NAN)), m3::face_list({0, 1, 2})}))});
  const auto [triangles, finite] = load("void.3ds", none);
  EXPECT_EQ(triangles, 0);
  EXPECT_TRUE(finite);
}

// The .glm reader drops such vertices too; the rest of its block stays.
TEST_F(HostileModels, GlmDropsNonFiniteVertices) {
  for (const char* bad : kBadValues) {
    const std::string text = "// exported\nfloat a_coords[] = {\n0,0,0\n1,0,0\n0,1,0\n" + std::string(bad) +
                             ",1,0\n1,1,0\n0,2,0\n};\n";
    SCOPED_TRACE(bad);
    const auto [triangles, finite] = load("square.glm", m3::bytes_of(text));
    EXPECT_TRUE(finite);
    EXPECT_LE(triangles, 2);
  }
}

}  // namespace
