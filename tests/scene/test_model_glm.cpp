// The .glm reader: coordinate blocks and their triangles, the name flags
// that rescale and shift, texture lines, normal and texture-coordinate
// blocks, the line-shift mode, and hostile input.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "model_reader_test_util.h"
#include "vartok_engine/scene/model_readers.h"

using model_test::ModelReaderTest;

namespace {

// A file's first line is taken apart by the line-shift test, so every file
// here starts with a harmless comment.
const std::string kHead = "// exported\n";

std::string block(const std::string& header, const std::vector<std::string>& rows) {
  std::string s = header + "\n";
  for (const std::string& r : rows) s += r + "\n";
  return s + "};\n";
}
std::string coords(const std::vector<std::string>& rows) { return block("float a_coords[] = {", rows); }

class GlmReader : public ModelReaderTest {
 protected:
  // The first vertex of submesh 0 after reading the file.
  std::vector<float> first_vertex(const std::string& file) {
    EXPECT_EQ(glm(file), 1);
    const std::vector<float> t = tri(0, 0);
    return t.empty() ? t : std::vector<float>(t.begin(), t.begin() + 3);
  }
};

TEST_F(GlmReader, CoordinateBlockGivesWholeTrianglesInFileOrder) {
  std::vector<std::string> rows;
  for (int i = 1; i <= 7; ++i) rows.push_back(std::to_string(i) + ".0f, " + std::to_string(10 * i) + ", -" + std::to_string(i));
  ASSERT_EQ(glm(kHead + coords(rows)), 1);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(triangles(0), 2);  // the seventh vertex is left over
  EXPECT_EQ(tri(0, 1), (std::vector<float>{4, 40, -4, 5, 50, -5, 6, 60, -6}));
  EXPECT_EQ(model_submesh_uvs(0), nullptr);
  EXPECT_EQ(model_submesh_normals(0), nullptr);
}

TEST_F(GlmReader, FieldsAreSplitAtCommasAndMissingFieldsReadTheFirst) {
  const std::string file = kHead + "// FELTOL_0,5\n" + coords({"1.0,2.0", "{ -2.0, 3, 4, 99", "7", "", "1,2,3", "5"});
  ASSERT_EQ(glm(file), 1);
  ASSERT_EQ(triangles(0), 2);
  EXPECT_EQ(tri(0, 0), (std::vector<float>{1, 2.5f, 1, -2, 3.5f, 4, 7, 7.5f, 7}));
  // An empty line is the vertex (0, height offset, 0).
  EXPECT_EQ(tri(0, 1), (std::vector<float>{0, 0.5f, 0, 1, 2.5f, 3, 5, 5.5f, 5}));
}

TEST_F(GlmReader, ClosingLineMustStartWithABrace) {
  // The indented brace is read as the vertex (0, 0, 0) and the block runs on.
  const std::string file = kHead + "float a_coords[] = {\n1,1,1\n };\n2,2,2\n}\n";
  ASSERT_EQ(glm(file), 1);
  EXPECT_EQ(tri(0, 0), (std::vector<float>{1, 1, 1, 0, 0, 0, 2, 2, 2}));
}

TEST_F(GlmReader, FlagsScaleAndShiftTheFollowingBlocks) {
  struct Case {
    const char* flags;
    const char* vertex;
    std::vector<float> expected;
  };
  const float up = 2.0f + static_cast<float>(0.1), down = 2.0f - static_cast<float>(0.1);
  const Case cases[] = {
      {"// RESCALE_0,5", "8,8,8", {8, 8, 8}},  // not a listed scale
      {"// RESCALE_0.125", "8,8,8", {8, 8, 8}},  // decimal point: not a flag
      {"// RESCALE_0,125", "8,8,8", {1, 1, 1}},  // the longer key wins over RESCALE_0,1
      {"// RESCALE_2,0", "1,1,1", {2, 2, 2}},
      {"// RESCALE_0,17 RESCALE_0,18", "100,100,100", {100 * 0.17f, static_cast<float>(0.17) * 100, 100 * 0.17f}},
      {"// RESCALE_0,18", "100,0,0", {100 * static_cast<float>(0.18), 0, 0}},
      {"// RESCALEY_2", "1,1,1", {1, 2, 1}},
      {"// RESCALEY_3", "1,1,1", {1, 2, 1}},  // the same as RESCALEY_2
      {"// RESCALEY_0,95", "1,1,1", {1, static_cast<float>(0.9), 1}},  // RESCALEY_0,9 is tested later
      {"// RESCALEY_2 FELTOL_0,1", "1,1,1", {1, up, 1}},
      {"// RESCALEY_2 LETOL_0,1", "1,1,1", {1, down, 1}},
      {"// FELTOL_0,1 LETOL_0,1", "0,0,0", {0, -static_cast<float>(0.1), 0}},  // lowering is tested last
      {"// RESCALE_2,0 RESCALEY_1,5", "1,1,1", {2, 3, 2}},  // height scale times scale
      {"// zflip", "1,2,3", {1, 2, -3}},
      {"// zflip\n// ZFLIP", "1,2,3", {1, 2, 3}},  // a second flip turns it back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    model_free_submeshes();
    const std::string file = kHead + c.flags + "\n" + coords({c.vertex, c.vertex, c.vertex});
    EXPECT_EQ(first_vertex(file), c.expected);
  }
}

TEST_F(GlmReader, FlagOnTheHeaderLineAppliesAndFlagsInsideBlocksDoNot) {
  const std::string file = kHead + "float RESCALE_2,0_coords[] = {\n1,1,1\n1,1,1\n1,1,1\n};\n" +
                           coords({"1,1,1 // RESCALE_0,5 RESCALE_4,0", "1,1,1", "1,1,1"});
  ASSERT_EQ(glm(file), 1);
  ASSERT_EQ(count(), 2);
  EXPECT_EQ(tri(0, 0)[0], 2.0f);
  EXPECT_EQ(tri(1, 0)[0], 2.0f);  // the flag stays; the one inside the block is no flag
}

TEST_F(GlmReader, VerticesBeyondAThousandAreDroppedAndLaterOnesMoveUp) {
  ASSERT_EQ(glm(kHead + coords({"1000.5,0,0", "1000,0,0", "0,-1000,0", "0,0,1e9", "1,2,3"})), 1);
  ASSERT_EQ(triangles(0), 1);
  EXPECT_EQ(tri(0, 0), (std::vector<float>{1000, 0, 0, 0, -1000, 0, 1, 2, 3}));
  model_free_submeshes();
  EXPECT_EQ(first_vertex(kHead + "// RESCALE_0,01\n" + coords({"50000,0,0", "0,0,0", "0,0,0"}))[0],
            50000 * static_cast<float>(0.01));
}

TEST_F(GlmReader, BlockWithoutKeptVerticesStillCountsAsSubmesh) {
  ASSERT_EQ(glm(kHead + coords({"5000,0,0"}) + coords({"1,1,1", "2,2,2", "3,3,3"})), 1);
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(model_submesh_positions(0), nullptr);
  EXPECT_EQ(triangles(0), 0);
  EXPECT_EQ(triangles(1), 1);
}

TEST_F(GlmReader, TextureLines) {
  const std::string tri_rows = coords({"1,1,1", "2,2,2", "3,3,3"});
  const std::string file = kHead +
                           "Wood.JPG\r\n" +  // before the first block: names submesh 0, case kept
                           tri_rows +
                           "  stone.tga\n" +  // after it: names the next submesh, blanks kept
                           "skip_MULTI_.png\n" +  // not a texture line
                           "leaf.gif\n" +  // .gif is not recognised
                           tri_rows +
                           "abcdefghijklmnopqrstuvwxyz0123456789.bmp\n" +  // cut to 30 characters
                           tri_rows +
                           "// diffuse texture \"x\"\n" +  // a name under 2 characters is not taken
                           "// diffuse texture Stone.png\n";  // no quotes: nothing
  ASSERT_EQ(glm(file), 1);
  ASSERT_EQ(count(), 3);
  EXPECT_EQ(texture(0), "Wood.JPG");
  EXPECT_EQ(texture(1), "  stone.tga");
  EXPECT_EQ(texture(2), "abcdefghijklmnopqrstuvwxyz0123");
  EXPECT_EQ(texture(3), "");
  model_free_submeshes();
  // A diffuse line names the latest submesh (submesh 0 before any block),
  // lower-cased; a later one replaces it.
  ASSERT_EQ(glm(kHead + "// diffuse texture \"Oak.bmp\"\n" + tri_rows + "// diffuse texture \"Ash.BMP\"\n" +
                tri_rows + "// diffuse texture \"Bark.PNG\" \"Pine.png\"\n"),
            1);
  EXPECT_EQ(texture(0), "ash.bmp");
  EXPECT_EQ(texture(1), "bark.png");
}

TEST_F(GlmReader, NormalAndTextureCoordinateBlocks) {
  const std::string two_tris = coords({"0,0,0", "1,0,0", "0,1,0", "0,0,1", "1,0,1", "0,1,1"});
  const std::string file = kHead + "// mirrorynormals zflip\n" + two_tris +
                           block("float a_normals[] = {", {"1,2,3", "4,5,6", "7,8,9", "1,1,1"}) +
                           block("float a_texcoords[] = {", {"0.5,0.25", "1,1"});
  ASSERT_EQ(glm(file), 1);
  ASSERT_EQ(triangles(0), 2);
  // Normals: y mirrored, z flipped with the geometry; missing ones are zero.
  EXPECT_EQ(normal(0, 0), (std::vector<float>{1, -2, -3, 4, -5, -6, 7, -8, -9}));
  EXPECT_EQ(normal(0, 1), (std::vector<float>{1, -1, -1, 0, 0, 0, 0, 0, 0}));
  // Uvs as written, padded to the triangles.
  EXPECT_EQ(uv(0, 0), (std::vector<float>{0.5f, 0.25f, 1, 1, 0, 0}));
  EXPECT_EQ(uv(0, 1), (std::vector<float>(6, 0.0f)));
  model_free_submeshes();
  ASSERT_EQ(glm(kHead + "// MIRRORNORMALS\n" + coords({"0,0,0", "1,0,0", "0,1,0"}) +
                block("float a_normals[] = {", {"1,2,3", "4,5,6", "7,8,9", "10,11,12"})),
            1);
  EXPECT_EQ(normal(0, 0), (std::vector<float>{-1, -2, -3, -4, -5, -6, -7, -8, -9}));
}

TEST_F(GlmReader, NormalsBeforeAnyGeometryAreOrdinaryLines) {
  // Without a submesh the header is ignored and its rows are plain lines,
  // so the texture line inside it is taken.
  const std::string file = kHead + block("float a_normals[] = {", {"1,2,3", "Rock.bmp"}) +
                           coords({"1,1,1", "2,2,2", "3,3,3"}) + block("float b_texcoords[] = {", {"1,1"});
  ASSERT_EQ(glm(file), 1);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(model_submesh_normals(0), nullptr);
  EXPECT_EQ(texture(0), "Rock.bmp");
  EXPECT_NE(model_submesh_uvs(0), nullptr);
}

TEST_F(GlmReader, IndexBlocksAreReadOver) {
  const std::string file = kHead + block("int a_indices[] = {", {"1,2,3", "Bad.png"}) +
                           block("int a_matindices[] = {", {"4,5,6"}) + coords({"1,1,1", "2,2,2", "3,3,3"});
  ASSERT_EQ(glm(file), 1);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(triangles(0), 1);
  EXPECT_EQ(texture(0), "");
}

TEST_F(GlmReader, FileEndingInsideABlockEndsTheBlock) {
  ASSERT_EQ(glm(kHead + "float a_coords[] = {\n1,1,1\n2,2,2\n3,3,3"), 1);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(triangles(0), 1);
}

TEST_F(GlmReader, ReadingStopsAfterBlock9999) {
  std::string file = kHead;
  for (int i = 0; i < 9998; ++i) file += "a_coords[] = {\n}\n";
  file += coords({"1,1,1", "2,2,2", "3,3,3"});
  file += block("float a_texcoords[] = {", {"1,1"}) + "Late.bmp\n" + coords({"1,1,1", "2,2,2", "3,3,3"});
  ASSERT_EQ(glm(file), 1);
  EXPECT_EQ(count(), 9999);
  EXPECT_EQ(triangles(9998), 1);
  EXPECT_EQ(model_submesh_uvs(9998), nullptr);
  EXPECT_EQ(texture(9999), "");
  EXPECT_EQ(model_submesh_positions(9999), nullptr);
}

// A line as the shift mode stores it: two leading codes giving the shift,
// each character raised by it, and a line end that is dropped when read.
std::string shifted(const std::string& plain, int k) {
  std::string s;
  s += static_cast<char>(248);
  s += static_cast<char>(20 + k);
  for (char c : plain) s += static_cast<char>(static_cast<unsigned char>(c) + k);
  return s + "\n";
}

TEST_F(GlmReader, LineShiftMode) {
  const std::string body = shifted("float a_coords[] = {", 7) + shifted("1,2,3", 30) + "4,5,6\n" +
                           shifted("7,8,9", 0) + "}\n";
  // A first line of more than three characters switches the mode on.
  ASSERT_EQ(glm("// model\n" + body), 1);
  EXPECT_EQ(g_model_submeshes.glm_line_shift, 1);
  ASSERT_EQ(count(), 1);
  EXPECT_EQ(tri(0, 0), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  model_free_submeshes();
  // A first line of an opening brace and its line end does not.
  ASSERT_EQ(glm("{\n" + body), 1);
  EXPECT_EQ(g_model_submeshes.glm_line_shift, 0);
  EXPECT_EQ(count(), 0);
  model_free_submeshes();
  // The first line itself is never shifted, whatever follows its first
  // character, and its fifth character is overwritten.
  ASSERT_EQ(glm(shifted("float a_coords[] = {", 1) + "1,1,1\n2,2,2\n3,3,3\n}\n"), 1);
  EXPECT_EQ(count(), 0);
  ASSERT_EQ(glm("RESCALE_2,0 x_coords[] = {\n1,1,1\n2,2,2\n3,3,3\n}\n"), 1);
  ASSERT_EQ(count(), 1);
  EXPECT_EQ(tri(0, 0)[0], 1.0f);  // "RESCALE_" lost its first letter
  model_glm_clear_line_shift();
  EXPECT_EQ(g_model_submeshes.glm_line_shift, 0);
}

TEST_F(GlmReader, StreamIsReadFromItsPositionAndLeftOpen) {
  EXPECT_EQ(model_read_glm(nullptr), 0);
  std::string file = "skipped line\n" + kHead + coords({"1,1,1", "2,2,2", "3,3,3"});
  FILE* f = fmemopen(file.data(), file.size(), "r");
  ASSERT_NE(f, nullptr);
  char first[64];
  ASSERT_NE(std::fgets(first, sizeof first, f), nullptr);
  EXPECT_EQ(model_read_glm(f), 1);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(std::fclose(f), 0);
}

TEST_F(GlmReader, HostileInputCorpus) {
  const std::string seed = kHead + "// RESCALE_0,5 zflip mirrornormals\nTex.png\n" +
                           coords({"1.5f, 2, 3", "4,5,6", "7,8,9", "1,1,1", "2,2,2", "3,3,3"}) +
                           block("float a_normals[] = {", {"0,1,0", "0,1,0", "0,1,0"}) +
                           block("float a_texcoords[] = {", {"0,0", "1,0", "1,1"}) +
                           "// diffuse texture \"Bark.png\"\n" + block("int a_indices[] = {", {"0,1,2"}) +
                           coords({"1,2,3", "4,5,6", "7,8,9"});
  const std::string shift_seed = "// model\n" + shifted("float a_coords[] = {", 3) + shifted("1,2,3", 9) +
                                 "4,5,6\n7,8,9\n}\n" + block("float a_texcoords[] = {", {"0,0"});
  model_test::run_hostile_corpus({model_test::bytes_of(seed), model_test::bytes_of(shift_seed)}, 3000,
                                 [](const model_test::Bytes& b) { EXPECT_EQ(model_parse_glm(b.data(), b.size()), 1); });
}

}  // namespace
