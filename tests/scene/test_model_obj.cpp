// The .obj reader: the four face forms and faces of any number of corners,
// objects and groups as submeshes, indices outside the lists, texture
// comments, smoothing, and hostile input.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "model_reader_test_util.h"
#include "vartok_engine/scene/model_readers.h"

using model_test::ModelReaderTest;
using V = std::vector<float>;

namespace {

// Four corners of a unit square with their uvs and normals.
const std::string kSquare =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "vn 0 0 1\nvn 0 1 0\nvn 1 0 0\nvn 0 0 -1\n";

class ObjReader : public ModelReaderTest {};

TEST_F(ObjReader, FaceForms) {
  struct Case {
    const char* face;
    int triangles;
    V positions;  // of the last triangle
    V uvs;
    V normals;
  };
  const V zero9(9, 0.0f), zero6(6, 0.0f);
  const Case cases[] = {
      // Position/uv pairs: one triangle with the pairs as written.
      {"f 1/1 2/2 3/3", 1, {0, 0, 0, 1, 0, 0, 1, 1, 0}, {0, 0, 1, 0, 1, 1}, zero9},
      // A quad of pairs: (1, 2, 3) and (1, 3, 4).
      {"f 1/1 2/2 3/3 4/4", 2, {0, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 0, 1, 1, 0, 1}, zero9},
      // Plain indices: a quad gives (2, 3, 4) and (2, 4, 1).
      {"f 2 3 4 1", 2, {1, 0, 0, 0, 1, 0, 0, 0, 0}, zero6, zero9},
      // Five corners: a fan of three triangles from the first corner.
      {"f 1 2 3 4 2", 3, {0, 0, 0, 0, 1, 0, 1, 0, 0}, zero6, zero9},
      // Position/uv/normal triples.
      {"f 4/1/4 3/2/3 2/3/2", 1, {0, 1, 0, 1, 1, 0, 1, 0, 0}, {0, 0, 1, 0, 1, 1}, {0, 0, -1, 1, 0, 0, 0, 1, 0}},
      // A quad of triples: (1, 2, 3) and (1, 3, 4).
      {"f 1/1/1 2/2/2 3/3/3 4/4/4", 2, {0, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 0, 1, 1, 0, 1}, {0, 0, 1, 1, 0, 0, 0, 0, -1}},
      // Position//normal pairs, without uvs: every corner is read.
      {"f 1//1 2//2 3//3", 1, {0, 0, 0, 1, 0, 0, 1, 1, 0}, zero6, {0, 0, 1, 0, 1, 0, 1, 0, 0}},
      {"f 1//1 2//2 3//3 4//4", 2, {0, 0, 0, 1, 1, 0, 0, 1, 0}, zero6, {0, 0, 1, 1, 0, 0, 0, 0, -1}},
      // Upper-case statement letters are read the same.
      {"F 1/1 2/2 3/3", 1, {0, 0, 0, 1, 0, 0, 1, 1, 0}, {0, 0, 1, 0, 1, 1}, zero9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face);
    model_free_submeshes();
    ASSERT_EQ(obj(kSquare + c.face + "\n"), 1);
    ASSERT_EQ(count(), 1);
    ASSERT_EQ(triangles(0), c.triangles);
    EXPECT_EQ(tri(0, c.triangles - 1), c.positions);
    EXPECT_EQ(uv(0, c.triangles - 1), c.uvs);
    EXPECT_EQ(normal(0, c.triangles - 1), c.normals);
  }
  // The quad's first triangle.
  model_free_submeshes();
  ASSERT_EQ(obj(kSquare + "f 1/1 2/2 3/3 4/4\n"), 1);
  EXPECT_EQ(tri(0, 0), (V{0, 0, 0, 1, 0, 0, 1, 1, 0}));
  EXPECT_EQ(uv(0, 0), (V{0, 0, 1, 0, 1, 1}));
}

TEST_F(ObjReader, UnreadOrInvalidIndicesKeepThePreviousFacesValues) {
  // A value that a corner does not name with a valid index stays as the
  // same corner of the previous face left it.
  const std::string file = kSquare +
                           "f 1/1/1 2/2/2 3/3/3\n"
                           "f 4//4 1//1 2//2\n"       // no uvs: those stay
                           "f 9/9/9 0/0/0 -1/2/-3\n"  // outside the lists, except one uv
                           "f 1/1/1 2/2/2 3/3\n"      // the last corner names no normal
                           "f 2\n";                   // one corner: still one triangle
  ASSERT_EQ(obj(file), 1);
  ASSERT_EQ(triangles(0), 5);
  EXPECT_EQ(tri(0, 1), (V{0, 1, 0, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(uv(0, 1), uv(0, 0));
  EXPECT_EQ(normal(0, 1), (V{0, 0, -1, 0, 0, 1, 0, 1, 0}));
  EXPECT_EQ(tri(0, 2), tri(0, 1));
  EXPECT_EQ(uv(0, 2), (V{0, 0, 1, 0, 1, 0}));
  EXPECT_EQ(normal(0, 2), normal(0, 1));
  EXPECT_EQ(tri(0, 3), tri(0, 0));
  EXPECT_EQ(uv(0, 3), uv(0, 0));
  EXPECT_EQ(normal(0, 3), (V{0, 0, 1, 0, 1, 0, 0, 1, 0}));
  EXPECT_EQ(tri(0, 4), (V{1, 0, 0, 1, 0, 0, 1, 1, 0}));
}

TEST_F(ObjReader, ObjectsAndGroupsStartSubmeshesAfterFaces) {
  // As exporters write them: each object lists its own vertices, and its
  // faces count every list from the start of the file.
  const std::string file =
      "o first\n"  // before any face: no new submesh
      "v 1 0 0\nv 2 0 0\nv 3 0 0\nvt 0.25 0\nvn 1 0 0\n"
      "f 1/1/1 2/1/1 3/1/1\n"
      "o second\n"  // new submesh 1; indices go on
      "v 4 0 0\nv 5 0 0\nv 6 0 0\nvt 0.5 0\nvn 0 1 0\n"
      "f 4/2/2 5/2/2 6/2/2\n"
      "g a\ng b\n"  // two groups in a row: one new submesh 2
      "f 3 2 1\n"
      "o c\no d\n"  // two objects in a row: one new submesh 3
      "v 7 0 0\n"
      "f 7 1 4\n";
  ASSERT_EQ(obj(file), 1);
  ASSERT_EQ(count(), 4);
  EXPECT_EQ(tri(0, 0), (V{1, 0, 0, 2, 0, 0, 3, 0, 0}));
  EXPECT_EQ(tri(1, 0), (V{4, 0, 0, 5, 0, 0, 6, 0, 0}));
  EXPECT_EQ(uv(1, 0), (V{0.5f, 0, 0.5f, 0, 0.5f, 0}));
  EXPECT_EQ(normal(1, 0), (V{0, 1, 0, 0, 1, 0, 0, 1, 0}));
  EXPECT_EQ(tri(2, 0), (V{3, 0, 0, 2, 0, 0, 1, 0, 0}));
  EXPECT_EQ(tri(3, 0), (V{7, 0, 0, 1, 0, 0, 4, 0, 0}));
  for (int j = 0; j < 4; ++j) EXPECT_EQ(triangles(j), 1);
}

TEST_F(ObjReader, FileWithoutFacesGivesOneEmptySubmesh) {
  ASSERT_EQ(obj("# nothing\nv 1 2 3\nmtllib x.mtl\nusemtl y\ns 1\n\n"), 1);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(triangles(0), 0);
  model_free_submeshes();
  ASSERT_EQ(obj(""), 1);
  EXPECT_EQ(count(), 1);
}

TEST_F(ObjReader, TextureComments) {
  const std::string file =
      "# TEX=wood.bmp\r\n" + kSquare +
      "f 1 2 3\n"
      "g next\n"
      "# tex=first.png\n"
      "# Tex=abcdefghijklmnopqrstuvwxyz0123456789.png\n"  // replaces, cut to 30 characters
      "f 1 2 3\n"
      "g last\n"
      "#TEX=none.png\n"  // no blank: an ordinary comment
      "# TeX=none.png\n"
      "f 1 2 3\n";
  ASSERT_EQ(obj(file), 1);
  ASSERT_EQ(count(), 3);
  EXPECT_EQ(texture(0), "wood.bmp");
  EXPECT_EQ(texture(1), "abcdefghijklmnopqrstuvwxyz0123");
  EXPECT_EQ(texture(2), "");
}

TEST_F(ObjReader, ValuesAreStoredAsRead) {
  // No axis swap, no flip; a missing value reads 0 and the line still
  // counts as an entry.
  ASSERT_EQ(obj("V 1.5 -2 3e2\nv 7\nvt 0.25 0.75\nVN 0 -1 0\nf 1/1/1 2/1/1 1/1/1\n"), 1);
  EXPECT_EQ(tri(0, 0), (V{1.5f, -2, 300, 7, 0, 0, 1.5f, -2, 300}));
  EXPECT_EQ(uv(0, 0), (V{0.25f, 0.75f, 0.25f, 0.75f, 0.25f, 0.75f}));
  EXPECT_EQ(normal(0, 0), (V{0, -1, 0, 0, -1, 0, 0, -1, 0}));
}

TEST_F(ObjReader, ModeOneAveragesNormalsOfSharedPositions) {
  const std::string file =
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n"
      "vn 1 0 0\nvn 0 1 0\nvn 0 0 1\n"
      "f 1/1/1 2/1/3 3/1/3\n"
      "f 1/1/2 3/1/3 4/1/3\n";
  ASSERT_EQ(obj(file, 0), 1);
  EXPECT_EQ(normal(0, 1), (V{0, 1, 0, 0, 0, 1, 0, 0, 1}));
  model_free_submeshes();
  ASSERT_EQ(obj(file, 1), 1);
  EXPECT_EQ(normal(0, 0), (V{0.5f, 0.5f, 0, 0, 0, 1, 0, 0, 1}));
  EXPECT_EQ(normal(0, 1), (V{0.5f, 0.5f, 0, 0, 0, 1, 0, 0, 1}));
}

TEST_F(ObjReader, ManyTrianglesAndSubmeshesBeyondTheTable) {
  // Growth over many faces keeps every triangle.
  std::string file = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  for (int i = 0; i < 5000; ++i) file += "f 1 2 3 \n";
  ASSERT_EQ(obj(file), 1);
  EXPECT_EQ(triangles(0), 5000);
  EXPECT_EQ(tri(0, 4999), (V{0, 0, 0, 1, 0, 0, 0, 1, 0}));
  model_free_submeshes();
  // Groups past the table's last entry add their faces to it.
  file = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  for (int i = 0; i < MODEL_MAX_SUBMESHES + 5; ++i) file += "f 1 2 3\ng\n";
  ASSERT_EQ(obj(file), 1);
  EXPECT_EQ(count(), MODEL_MAX_SUBMESHES);
  EXPECT_EQ(triangles(MODEL_MAX_SUBMESHES - 2), 1);
  EXPECT_EQ(triangles(MODEL_MAX_SUBMESHES - 1), 6);
}

TEST_F(ObjReader, CountChar) {
  EXPECT_EQ(model_count_char("f 1/2/3 4/5/6", '/'), 4);
  EXPECT_EQ(model_count_char("", '/'), 0);
  EXPECT_EQ(model_count_char(nullptr, '/'), 0);
}

TEST_F(ObjReader, LinesOfAnyLengthAreReadWhole) {
  // A face of 66 corners on one long line: the 64 triangles of its fan,
  // (1, k, k + 1) for k = 2 .. 65.
  std::string file, face = "f";
  for (int k = 1; k <= 66; ++k) {
    file += "v " + std::to_string(k) + " " + std::to_string(2 * k) + " 0\nvt 0 " + std::to_string(k) + "\n";
    face += " " + std::to_string(k) + "/" + std::to_string(k);
  }
  ASSERT_GT(face.size(), 254u);
  ASSERT_EQ(obj(file + face + "\n"), 1);
  ASSERT_EQ(triangles(0), 64);
  for (int t = 0; t < 64; ++t) {
    const float k = static_cast<float>(t + 2);
    EXPECT_EQ(tri(0, t), (V{1, 2, 0, k, 2 * k, 0, k + 1, 2 * k + 2, 0})) << "triangle " << t;
    EXPECT_EQ(uv(0, t), (V{0, 1, 0, k, 0, k + 1})) << "triangle " << t;
  }
  // Text far into a line stays part of it, whatever it looks like.
  const std::string pad(300, ' ');
  const struct {
    const char* what;
    std::string file;
    int triangles;
    V positions;
  } cases[] = {
      {"a vertex line", "v 1 2 3" + pad + "v 4 5 6\nv 7 8 9\nv 10 11 12\nf 1 2 3\n", 1, {1, 2, 3, 7, 8, 9, 10, 11, 12}},
      {"a comment", "v 1 2 3\nv 4 5 6\nv 7 8 9\n#" + pad + "f 1 2 3\n", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    model_free_submeshes();
    ASSERT_EQ(obj(c.file), 1);
    ASSERT_EQ(triangles(0), c.triangles);
    EXPECT_EQ(tri(0, 0), c.positions);
  }
}

TEST_F(ObjReader, FacesAndLinesBeyondTheLimitsRefuseTheFile) {
  // The largest face and the longest line taken, and one more: refused
  // whole, with a line on stderr, rather than read cut short.
  const size_t kCorners = 16384, kLine = size_t{1} << 20;
  const std::string start = kSquare + "f 1 2 3\ng next\n";  // 14 lines
  auto face_of = [](size_t corners) {
    std::string f = "f";
    for (size_t c = 0; c < corners; ++c) f += " " + std::to_string(1 + c % 4);
    return f;
  };
  const std::string long_comment = "#" + std::string(kLine - 1, 'x');
  const struct {
    const char* what;
    std::string file;
    const char* message;  // empty when the file is read
    int last_triangles;
  } cases[] = {
      {"largest face", start + face_of(kCorners) + "\n", "", int(kCorners) - 2},
      {"larger face", start + face_of(kCorners + 1) + "\nf 1 2 3\n",
       ".obj model: line 15 holds a face of more than 16384 corners; the file is not read\n", 0},
      {"longest line", start + long_comment + "\nf 1 2 3\n", "", 1},
      {"longest line, last", start + "f 1 2 3\n" + long_comment, "", 1},
      {"longer line", start + long_comment + "x\nf 1 2 3\n",
       ".obj model: line 15 is longer than 1048576 bytes; the file is not read\n", 0},
      {"longer line, last", start + "f 1 2 3\n" + long_comment + "x",
       ".obj model: line 16 is longer than 1048576 bytes; the file is not read\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    model_free_submeshes();
    const bool refused = c.message[0] != 0;
    ::testing::internal::CaptureStderr();
    const int read = obj(c.file);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    ASSERT_EQ(read, refused ? 0 : 1);
    if (refused) {
      // Nothing is left of the submesh read before.
      EXPECT_EQ(count(), 0);
      EXPECT_EQ(model_submesh_positions(0), nullptr);
      EXPECT_EQ(triangles(0), 0);
      continue;
    }
    ASSERT_EQ(count(), 2);
    EXPECT_EQ(triangles(0), 1);
    EXPECT_EQ(triangles(1), c.last_triangles);
  }
}

TEST_F(ObjReader, StreamIsReadFromItsPositionAndLeftOpen) {
  EXPECT_EQ(model_read_obj(nullptr, 0), 0);
  std::string file = "v 9 9 9\n" + kSquare + "f 1 2 3\n";
  FILE* f = fmemopen(file.data(), file.size(), "r");
  ASSERT_NE(f, nullptr);
  char first[64];
  ASSERT_NE(std::fgets(first, sizeof first, f), nullptr);
  EXPECT_EQ(model_read_obj(f, 0), 1);
  EXPECT_EQ(tri(0, 0), (V{0, 0, 0, 1, 0, 0, 1, 1, 0}));
  EXPECT_EQ(std::fclose(f), 0);
}

TEST_F(ObjReader, HostileInputCorpus) {
  const std::string seed = "# TEX=wood.bmp\n" + kSquare +
                           "f 1/1/1 2/2/2 3/3/3\nf 1/1 2/2 3/3 4/4\no next\nv 1 2 3\nv 4 5 6\nv 7 8 9\n"
                           "f 1 2 3\ng g\nf 3//1 2//1 1//1\nf 99999999999 -2147483649 +3\n";
  model_test::run_hostile_corpus({model_test::bytes_of(seed)}, 3000, [](const model_test::Bytes& b) {
    EXPECT_EQ(model_parse_obj(b.data(), b.size(), 1), 1);
  });
}

}  // namespace
