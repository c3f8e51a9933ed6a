// The .3ds reader: objects as submeshes with y and z swapped, materials and
// their textures, the chunk walk's limits, truncated and malformed files,
// and hostile input.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "model_reader_test_util.h"
#include "vartok_engine/scene/model_readers.h"

using namespace model_test;
using V = std::vector<float>;

namespace {

// A cube: vertex k is (k, 10 + k, 20 + k) in the file; 12 faces.
const std::vector<float> kCubeVertices = [] {
  std::vector<float> v;
  for (int k = 0; k < 8; ++k) v.insert(v.end(), {float(k), float(10 + k), float(20 + k)});
  return v;
}();
const std::vector<unsigned> kCubeFaces = {0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4, 0, 1, 5, 5, 4, 0,
                                          2, 3, 7, 7, 6, 2, 0, 3, 7, 7, 4, 0, 1, 2, 6, 6, 5, 1};
const std::vector<float> kCubeMapping = {0, 0, 1, 0, 1, 1, 0, 1, 0.5f, 0.5f, 0.25f, 0.75f, 0.125f, 1, 1, 0.125f};

Bytes cube_object(const Bytes& face_nested = {}) {
  return named_object("cube", mesh({vertex_list(kCubeVertices), face_list(kCubeFaces, face_nested),
                                    mapping_list(kCubeMapping)}));
}

// The file's vertex k as the engine stores it.
V engine_vertex(int k) { return {float(k), float(20 + k), float(10 + k)}; }
V corners(int a, int b, int c) {
  V out;
  for (int k : {a, b, c}) {
    const V v = engine_vertex(k);
    out.insert(out.end(), v.begin(), v.end());
  }
  return out;
}

class TdsReader : public ModelReaderTest {};

TEST_F(TdsReader, CubeBecomesOneSubmeshWithYAndZSwapped) {
  ASSERT_EQ(tds(scene({cube_object()})), 1);
  ASSERT_EQ(count(), 1);
  ASSERT_EQ(triangles(0), 12);
  for (int t = 0; t < 12; ++t)
    EXPECT_EQ(tri(0, t), corners(kCubeFaces[3 * t], kCubeFaces[3 * t + 1], kCubeFaces[3 * t + 2])) << t;
  // Uvs as stored, per corner.
  EXPECT_EQ(uv(0, 3), (V{0.125f, 1, 1, 0.125f, 0.5f, 0.5f}));
  // Mode 2 leaves the normals out; no material, no texture.
  EXPECT_EQ(model_submesh_normals(0), nullptr);
  EXPECT_EQ(texture(0), "");
}

TEST_F(TdsReader, NormalsPointAgainstTheCrossProduct) {
  // Stored corners (0,0,0), (2,0,0), (0,2,0): the cross product is +z.
  const Bytes vertices = vertex_list({0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 2, 0});
  ASSERT_EQ(tds(scene({named_object("tri", mesh({vertices, face_list({0, 1, 2, 0, 0, 3})}))}), 0), 1);
  EXPECT_EQ(normal(0, 0), (V{0, 0, -1, 0, 0, -1, 0, 0, -1}));
  // A triangle without area gets no direction.
  EXPECT_EQ(normal(0, 1), V(9, 0.0f));
  model_free_submeshes();
  // Mode 1 averages the normals of equal positions: the second triangle,
  // stored (0,0,0), (0,0,2), (2,0,0), faces -y and shares two corners.
  ASSERT_EQ(tds(scene({named_object("tri", mesh({vertices, face_list({0, 1, 2, 0, 3, 1})}))}), 1), 1);
  EXPECT_EQ(normal(0, 0), (V{0, -0.5f, -0.5f, 0, -0.5f, -0.5f, 0, 0, -1}));
  EXPECT_EQ(normal(0, 1), (V{0, -0.5f, -0.5f, 0, -1, 0, 0, -0.5f, -0.5f}));
}

TEST_F(TdsReader, ObjectWithoutMeshIsAnEmptySubmesh) {
  const Bytes lamp = named_object("lamp", chunk(0x4600, Bytes(12, 0)));
  ASSERT_EQ(tds(scene({lamp, cube_object()})), 1);
  ASSERT_EQ(count(), 2);
  EXPECT_EQ(triangles(0), 0);
  EXPECT_EQ(model_submesh_positions(0), nullptr);
  EXPECT_EQ(triangles(1), 12);
}

TEST_F(TdsReader, MeshChildrenItDoesNotReadArePassedByTheirLength) {
  const Bytes flags = chunk(0x4111, Bytes(8, 1));
  Bytes runs_out = flags;  // claims more bytes than its object holds
  runs_out[2] = 0;
  runs_out[4] = 1;
  Bytes short_length = flags;  // shorter than a chunk header
  short_length[2] = 5;
  struct Case {
    const char* what;
    Bytes object;
    int triangles;
    bool uvs;
  };
  const Case cases[] = {
      {"vertex flags after the vertex list",
       named_object("cube", mesh({vertex_list(kCubeVertices), flags, face_list(kCubeFaces)})), 12, false},
      {"colour and texture placement before the mapping list",
       named_object("cube", mesh({vertex_list(kCubeVertices), face_list(kCubeFaces), chunk(0x4165, Bytes(1, 7)),
                                  chunk(0x4170, Bytes(92, 0)), mapping_list(kCubeMapping)})),
       12, true},
      {"smoothing groups and local axes",
       named_object("cube", mesh({chunk(0x4160, Bytes(48, 0)), vertex_list(kCubeVertices),
                                  face_list(kCubeFaces, chunk(0x4150, Bytes(48, 0)))})),
       12, false},
      {"a child running out of its object ends the mesh",
       named_object("cube", mesh({vertex_list(kCubeVertices), runs_out, face_list(kCubeFaces)})), 0, false},
      {"a child shorter than its header ends the mesh",
       named_object("cube", mesh({vertex_list(kCubeVertices), short_length, face_list(kCubeFaces)})), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model_free_submeshes();
    // The object after it is read in every case.
    ASSERT_EQ(tds(scene({c.object, cube_object()})), 1);
    ASSERT_EQ(count(), 2);
    EXPECT_EQ(triangles(0), c.triangles);
    if (c.triangles) {
      EXPECT_EQ(tri(0, 11), corners(kCubeFaces[33], kCubeFaces[34], kCubeFaces[35]));
    }
    if (c.uvs) {
      EXPECT_EQ(uv(0, 3), (V{0.125f, 1, 1, 0.125f, 0.5f, 0.5f}));
    }
    EXPECT_EQ(triangles(1), 12);
  }
}

TEST_F(TdsReader, TextureOfTheLastMatchingMaterialWins) {
  struct Case {
    const char* what;
    std::vector<Bytes> materials;
    Bytes face_materials;
    std::string expected;
  };
  const Case cases[] = {
      {"faces use two materials: the one named last",
       {material("red", "Red.bmp"), material("blue", "Blue.png")},
       cat({face_material("blue", 1), face_material("red", 1)}),
       "Red.bmp"},
      {"two materials of the same name: the later",
       {material("red", "Red.bmp"), material("red", "Crimson.tga")},
       face_material("red", 2),
       "Crimson.tga"},
      {"the later match has no picture",
       {material("red", "Red.bmp"), material("red", "")},
       face_material("red", 2),
       ""},
      {"names compare case-sensitively", {material("Red", "Red.bmp")}, face_material("red", 1), ""},
      {"an empty face material", {material("", "Red.bmp")}, face_material("", 1), ""},
      {"a picture name is cut to 14 characters",
       {material("red", "abcdefghijklmnop.png")},
       face_material("red", 1),
       "abcdefghijklmn"},
      {"any letter case of the ending", {material("red", "Brick.JPG")}, face_material("red", 1), "Brick.JPG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model_free_submeshes();
    Bytes editor;
    for (const Bytes& m : c.materials) editor = cat({editor, m});
    ASSERT_EQ(tds(chunk(0x4D4D, chunk(0x3D3D, cat({editor, cube_object(c.face_materials)})))), 1);
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(texture(0), c.expected);
  }
}

TEST_F(TdsReader, MaterialNamesAreBounded) {
  ASSERT_EQ(tds(scene({material("averyveryverylongname", "Wall.bmp"), cube_object()})), 1);
  EXPECT_EQ(g_model_submeshes.material_count, 1);
  EXPECT_STREQ(g_model_submeshes.material_name[0], "averyveryveryl");
  EXPECT_STREQ(g_model_submeshes.material_texture[0], "Wall.bmp");
}

TEST_F(TdsReader, OutOfRangeIndicesGiveZeroTriangles) {
  // Index 8 equals the vertex count; mapping has only 4 pairs.
  const Bytes object = named_object(
      "cube", mesh({vertex_list(kCubeVertices), face_list({0, 1, 8, 0, 1, 2, 4, 5, 6}),
                    mapping_list({1, 2, 3, 4, 5, 6, 7, 8})}));
  ASSERT_EQ(tds(scene({object})), 1);
  ASSERT_EQ(triangles(0), 3);
  EXPECT_EQ(tri(0, 0), V(9, 0.0f));
  EXPECT_EQ(tri(0, 1), corners(0, 1, 2));
  EXPECT_EQ(uv(0, 1), (V{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(uv(0, 2), V(6, 0.0f));
}

TEST_F(TdsReader, SkippedChunksEndTheWalkAfter1024) {
  for (int skipped : {1024, 1025}) {
    SCOPED_TRACE(skipped);
    model_free_submeshes();
    Bytes body;
    for (int i = 0; i < skipped; ++i) body = cat({body, chunk(0x0002, Bytes(4, 3))});
    ASSERT_EQ(tds(chunk(0x4D4D, cat({body, chunk(0x3D3D, cube_object())}))), 1);
    EXPECT_EQ(count(), skipped == 1024 ? 1 : 0);
  }
}

TEST_F(TdsReader, AcceptanceByMainChunkOrSize) {
  Bytes file = scene({cube_object()});
  // Another first id, but the size field matches the file: accepted.
  file[0] = 0x34;
  ASSERT_EQ(tds(file), 1);
  EXPECT_EQ(count(), 1);
  model_free_submeshes();
  // Neither: read, nothing found.
  file.push_back(0);
  ASSERT_EQ(tds(file), 1);
  EXPECT_EQ(count(), 0);
  // Too short to hold a chunk.
  ASSERT_EQ(tds({0x4D, 0x4D, 6, 0, 0, 0}), 1);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(tds({}), 0);
}

TEST_F(TdsReader, TruncatedFilesKeepWhatFits) {
  // The face list is last and cut inside the indices of its third face:
  // the two whole faces stay.
  const Bytes object =
      named_object("cube", mesh({vertex_list(kCubeVertices), face_list({1, 2, 3, 4, 5, 6, 7, 6, 5, 3, 2, 1})}));
  Bytes file = scene({object});
  file.resize(file.size() - 8 - 3);
  ASSERT_EQ(tds(file), 1);
  ASSERT_EQ(triangles(0), 2);
  EXPECT_EQ(tri(0, 0), corners(1, 2, 3));
  EXPECT_EQ(tri(0, 1), corners(4, 5, 6));
  model_free_submeshes();
  // A vertex list cut inside its fourth vertex keeps three; a face using
  // the fourth is out of range.
  const Bytes late = named_object("cube", mesh({face_list({0, 1, 2, 1, 2, 3}), vertex_list(kCubeVertices)}));
  file = scene({late});
  file.resize(file.size() - 4 * 12 - 5);
  ASSERT_EQ(tds(file), 1);
  ASSERT_EQ(triangles(0), 2);
  EXPECT_EQ(tri(0, 0), corners(0, 1, 2));
  EXPECT_EQ(tri(0, 1), V(9, 0.0f));
  model_free_submeshes();
  // A mapping list running past the end keeps the pairs that fit.
  Bytes mapped = scene({named_object("cube", mesh({vertex_list(kCubeVertices), face_list({0, 1, 2, 1, 2, 3}),
                                                     mapping_list(kCubeMapping)}))});
  mapped.resize(mapped.size() - 4 * 8 - 1);
  ASSERT_EQ(tds(mapped), 1);
  EXPECT_EQ(uv(0, 0), (V{0, 0, 1, 0, 1, 1}));
  EXPECT_EQ(uv(0, 1), V(6, 0.0f));
}

TEST_F(TdsReader, CountsThatShareBytesDoNotMultiplyTheTables) {
  // Each object's face list claims 65535 faces and brings none, so its
  // count reaches over the objects after it. Together the lists take no
  // more faces than the file has bytes for.
  Bytes objects;
  Bytes claim;
  put16(claim, 0xFFFF);
  const Bytes object = named_object("o", mesh({chunk(0x4120, claim)}));
  for (int i = 0; i < 300; ++i) objects = cat({objects, object});
  const Bytes file = chunk(0x4D4D, chunk(0x3D3D, objects));
  ASSERT_EQ(tds(file), 1);
  ASSERT_EQ(count(), 300);
  int64_t total = 0;
  for (int j = 0; j < count(); ++j) total += triangles(j);
  EXPECT_GT(triangles(0), 0);
  EXPECT_LE(total, static_cast<int64_t>(file.size() / 8));
}

TEST_F(TdsReader, ChunksOfLengthZeroDoNotStall) {
  const Bytes zero_length = {0x02, 0x00, 0, 0, 0, 0};
  const Bytes zero_smooth = {0x50, 0x41, 0, 0, 0, 0};
  // At the walk level the walk ends; what came before stays.
  ASSERT_EQ(tds(chunk(0x4D4D, cat({chunk(0x3D3D, cube_object()), zero_length, cube_object()}))), 1);
  EXPECT_EQ(count(), 1);
  model_free_submeshes();
  // Inside a mesh and a material they end that mesh or material.
  const Bytes object = named_object("cube", mesh({vertex_list(kCubeVertices), face_list(kCubeFaces), zero_smooth,
                                                  mapping_list(kCubeMapping)}));
  const Bytes mat = chunk(0xAFFF, cat({Bytes{0x00, 0xA1, 0, 0, 0, 0}, chunk(0xA000, text("red"))}));
  ASSERT_EQ(tds(scene({mat, object})), 1);
  EXPECT_EQ(triangles(0), 12);
  EXPECT_EQ(uv(0, 0), V(6, 0.0f));
  EXPECT_EQ(g_model_submeshes.material_name[0], nullptr);
}

TEST_F(TdsReader, ObjectsBeyondTheTableAreNotStored) {
  Bytes body;
  const Bytes lamp = named_object("l", chunk(0x4600, {}));
  for (int i = 0; i < MODEL_MAX_SUBMESHES + 3; ++i) body.insert(body.end(), lamp.begin(), lamp.end());
  body = cat({body, cube_object()});
  ASSERT_EQ(tds(chunk(0x4D4D, chunk(0x3D3D, body))), 1);
  EXPECT_EQ(count(), MODEL_MAX_SUBMESHES);
  EXPECT_EQ(triangles(MODEL_MAX_SUBMESHES - 1), 0);
}

TEST_F(TdsReader, StreamIsReadWholeAndLeftOpen) {
  EXPECT_EQ(model_read_3ds(nullptr, 2), 0);
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(model_read_3ds(f, 2), 0);  // empty
  const Bytes file = scene({cube_object()});
  ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size());
  ASSERT_EQ(std::fseek(f, 10, SEEK_SET), 0);
  EXPECT_EQ(model_read_3ds(f, 2), 1);
  EXPECT_EQ(triangles(0), 12);
  EXPECT_EQ(g_model_submeshes.file_image, nullptr);
  EXPECT_EQ(std::fclose(f), 0);
}

TEST_F(TdsReader, ChunkHeaderOfTheHeldImage) {
  uint16_t id = 0;
  uint32_t length = 0;
  EXPECT_EQ(model_3ds_chunk_header(0, &id, &length), 0);  // no image held
  Bytes file = scene({cube_object()});
  g_model_submeshes.file_image = file.data();
  g_model_submeshes.file_size = static_cast<int64_t>(file.size());
  EXPECT_EQ(model_3ds_chunk_header(6, &id, &length), 1);
  EXPECT_EQ(id, 0x3D3D);
  EXPECT_EQ(length, file.size() - 6);
  EXPECT_EQ(model_3ds_chunk_header(static_cast<int64_t>(file.size()) - 5, &id, &length), 0);
  EXPECT_EQ(model_3ds_chunk_header(-1, &id, &length), 0);
  g_model_submeshes.file_image = nullptr;
  g_model_submeshes.file_size = 0;
}

TEST_F(TdsReader, HostileInputCorpus) {
  const Bytes full = scene({material("red", "Red.bmp"), material("blue", "Blue.png"),
                            cube_object(cat({face_material("red", 2), face_material("blue", 1)})),
                            named_object("lamp", chunk(0x4600, Bytes(12, 0))), cube_object()});
  const Bytes small = scene({named_object("t", mesh({vertex_list({0, 0, 0, 1, 0, 0, 0, 0, 1}), face_list({0, 1, 2}),
                                                      mapping_list({0, 0, 1, 0, 0, 1})}))});
  run_hostile_corpus({full, small}, 4000, [](const Bytes& b) {
    // Modes 0 and 2 (smoothing is quadratic in a face count the file sets).
    EXPECT_EQ(model_parse_3ds(b.data(), b.size(), b.size() % 2 ? 0 : 2), b.empty() ? 0 : 1);
  });
}

}  // namespace
