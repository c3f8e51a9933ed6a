// The model loading front end: name routing, failures, the submesh table,
// texture-name resolution and its confinement, and loading an object once.
#include "vartok_engine/scene/model_load.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "asset_test_util.h"
#include "model_reader_test_util.h"
#include "object_table_fixture.h"
#include "picmesh_test_util.h"
#include "vartok_engine/scene/texture_table.h"

using asset_test::ScopedWorkDir;
using picmesh_test::figure_picture;
using picmesh_test::Picture;
using picmesh_test::UpscaleCount;

namespace {

class ModelLoad : public ObjectTableTest {
 protected:
  void SetUp() override {
    ObjectTableTest::SetUp();
    ASSERT_TRUE(dir_.ok());
  }
  void TearDown() override {
    EXPECT_EQ(model_submesh_count(), 0);
    ObjectTableTest::TearDown();
  }
  static bool picture(const std::string& path, int w) {
    return Picture(w, 2, {120, 130, 140, 255}).write_png(path);
  }
  static long width_of(int slot) { return slot > 0 ? tex_get_width(slot) : 0; }
  picmesh_test::ScopedTextures textures_;
  ScopedWorkDir dir_;
  UpscaleCount upscale_{0};
};

TEST_F(ModelLoad, TextureNamesTryTheModelFolderAndEachEndingInOrder) {
  // Only the later candidates exist; the first one found in the order
  // name, folder/name, name.bmp, folder/name.bmp, name.png, ... wins.
  ASSERT_TRUE(picture("models/ml_wood.png", 5));
  ASSERT_TRUE(picture("ml_wood.jpg", 7));
  EXPECT_EQ(width_of(model_resolve_texture("ml_wood", "models/car.glm")), 5);
  // Without a folder in the model name only the plain candidates are tried.
  ASSERT_TRUE(picture("models/ml_oak.png", 5));
  ASSERT_TRUE(picture("ml_oak.jpg", 7));
  EXPECT_EQ(width_of(model_resolve_texture("ml_oak", "car.glm")), 7);
  // The name itself comes first.
  ASSERT_TRUE(picture("data/ml_ash.png", 3));
  ASSERT_TRUE(picture("ml_ash.png", 9));
  EXPECT_EQ(width_of(model_resolve_texture("ml_ash.png", "models/car.glm")), 9);
  // A recognised ending that does not load gives no texture; a mixed-case
  // ending is not recognised, so endings are appended to it.
  ASSERT_TRUE(picture("ml_plank.jpg.bmp", 4));
  EXPECT_EQ(model_resolve_texture("ml_plank.jpg", "car.glm"), 0);
  ASSERT_TRUE(picture("ml_board.Jpg.png", 6));
  EXPECT_EQ(width_of(model_resolve_texture("ml_board.Jpg", "car.glm")), 6);
  // Nothing at all: no texture, and no slot is left behind for it.
  EXPECT_EQ(model_resolve_texture("ml_none", "models/car.glm"), 0);
}

TEST_F(ModelLoad, TextureNamesFromFilesStayInsideTheAssetFolders) {
  // A picture outside the asset folders, reachable by a relative or an
  // absolute path, is not loaded for a model; the same base name inside
  // them is.
  const std::string root = dir_.path();
  ASSERT_TRUE(picture(root + "/ml_secret.png", 3));
  std::filesystem::create_directories("work");
  picmesh_test::ScopedCurrentPath cwd(root + "/work");
  const struct {
    const char* name;
  } outside[] = {{"../ml_secret.png"}, {"..\\ml_secret.png"}, {".."}, {"sub/.."}};
  for (const auto& c : outside) EXPECT_EQ(model_resolve_texture(c.name, "car.obj"), 0) << c.name;
  const std::string absolute = root + "/ml_secret.png";
  EXPECT_EQ(model_resolve_texture(absolute.c_str(), "car.obj"), 0);
  ASSERT_TRUE(picture("data/ml_inside.png", 8));
  EXPECT_EQ(width_of(model_resolve_texture("/anywhere/../ml_inside.png", "car.obj")), 8);
  EXPECT_EQ(width_of(model_resolve_texture("C:ml_inside.png", "car.obj")), 8);
}

TEST_F(ModelLoad, PictureNamesGoToThePictureBuilder) {
  ASSERT_TRUE(figure_picture().write_png("ml_fig.PNG"));
  EXPECT_EQ(model_load_file(3, "ml_fig.PNG"), 1);
  EXPECT_EQ(g_objects.rig_kind[3], 1);
  EXPECT_GT(g_objects.tri_count[3][0], 0);
  ASSERT_NE(g_objects.model_name[3], nullptr);
  // A picture name with a line end is no picture and no model kind: the
  // object is reset and keeps only the name.
  EXPECT_EQ(model_load_file(3, "ml_fig.PNG\n"), 0);
  EXPECT_EQ(obj_has_geometry(3), 0);
  EXPECT_NE(g_objects.model_name[3], nullptr);
}

TEST_F(ModelLoad, FailuresReturnZeroAndLeaveTheTableEmpty) {
  EXPECT_EQ(model_load_file(2, nullptr), 0);
  EXPECT_EQ(model_load_file(2, "x"), 0);
  EXPECT_EQ(model_load_file(2, "ml_missing.obj"), 0);
  EXPECT_EQ(model_load_file(2, "ml_missing.3DS"), 0);
  asset_test::write_text("ml_notes.txt", "v 1 2 3\n");
  EXPECT_EQ(model_load_file(2, "ml_notes.txt"), 0);
  EXPECT_EQ(model_submesh_count(), 0);
  // A folder is not opened as a model.
  std::filesystem::create_directories("ml_dir.glm");
  EXPECT_EQ(model_load_file(2, "ml_dir.glm"), 0);
  // Files read without a single triangle, or refused after some: the
  // object stays empty with its name, the table empty.
  namespace mt = model_test;
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } empty_models[] = {
      {"ml_lamp.3ds", mt::scene({mt::named_object("lamp", mt::chunk(0x4600, mt::Bytes(12, 0)))})},
      {"ml_points.obj", mt::bytes_of("v 0 0 0\nv 1 0 0\nv 0 1 0\n")},
      {"ml_text.glm", mt::bytes_of("// nothing here\n")},
      {"ml_refused.obj", mt::bytes_of("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n#" + std::string(1 << 20, ' ') + "\n")},
  };
  for (int slot : {2, 0})
    for (const auto& c : empty_models) {
      SCOPED_TRACE(c.name);
      asset_test::write_file(c.name, c.bytes);
      EXPECT_EQ(model_load_file(slot, c.name), 0);
      EXPECT_EQ(model_submesh_count(), 0);
      if (slot) {
        EXPECT_EQ(obj_has_geometry(slot), 0);
        EXPECT_NE(g_objects.model_name[slot], nullptr);
      }
    }
}

TEST_F(ModelLoad, NewObjectIsLoadedOnceAndStartsHidden) {
  ASSERT_TRUE(figure_picture().write_png("ml_once.png"));
  const int s = model_load_new_object("ml_once.png");
  ASSERT_GT(s, 0);
  EXPECT_EQ(g_objects.visible[s], 0);
  EXPECT_GT(g_objects.tri_count[s][0], 0);
  std::filesystem::remove("ml_once.png");
  EXPECT_EQ(model_load_new_object("ml_once.png"), s);
  EXPECT_GT(g_objects.tri_count[s][0], 0);
  // A missing file still gives a named, empty, hidden object.
  const int t = model_load_new_object("ml_absent.obj");
  ASSERT_GT(t, 0);
  EXPECT_NE(t, s);
  EXPECT_EQ(obj_has_geometry(t), 0);
  EXPECT_EQ(model_load_new_object("ml_absent.obj"), t);
}

TEST_F(ModelLoad, SubmeshTableAccessorsAndFreeing) {
  model_ensure_submeshes();
  ModelSubmeshTable& m = g_model_submeshes;
  m.count = 2;
  m.texture_name[0] = (char*)std::calloc(33, 1);
  std::strcpy(m.texture_name[0], "abcdefghijklmnopqrstuvwxyz012345");
  m.texture_name[1] = (char*)std::calloc(32, 1);
  m.positions[1] = (float*)std::calloc(9, sizeof(float));
  m.triangle_count[1] = 1;
  char out[31 + 8];
  std::memset(out, 'x', sizeof out);
  ASSERT_EQ(model_submesh_texture_name(0, out), 1);
  EXPECT_STREQ(out, "abcdefghijklmnopqrstuvwxyz0123");
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(model_submesh_texture_name(1, out), 0);
  EXPECT_EQ(out[0], 'x');
  EXPECT_EQ(model_submesh_texture_name(MODEL_MAX_SUBMESHES, out), 0);
  EXPECT_EQ(model_submesh_count(), 2);
  EXPECT_EQ(model_submesh_triangle_count(1), 1);
  EXPECT_EQ(model_submesh_positions(1), m.positions[1]);
  model_free_submeshes();
  EXPECT_EQ(model_submesh_count(), 0);
  EXPECT_EQ(m.texture_name[0], nullptr);
  EXPECT_EQ(m.positions[1], nullptr);
  EXPECT_EQ(model_submesh_triangle_count(1), 0);
}

TEST_F(ModelLoad, ObjFileBecomesTexturedParts) {
  ASSERT_TRUE(picture("models/ml_skin.png", 5));
  asset_test::write_text("models/ml_box.obj",
                         "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n# TEX=ml_skin\nf 1/1 2/2 3/3\n");
  ASSERT_EQ(model_load_file(4, "models/ml_box.obj"), 1);
  ASSERT_EQ(g_objects.tri_count[4][0], 1);
  EXPECT_FLOAT_EQ(g_objects.local_tris[4][0][0].p[1].x, 1.0f);
  EXPECT_FLOAT_EQ(g_objects.uvs[4][0][0].uv[5], 1.0f);
  EXPECT_EQ(width_of((int)g_objects.texture[4][0]), 5);
}

}  // namespace
