/*
 * Tests the asset file helpers: opening through case variants, refusing non-regular files,
 * read-only fallback opening, size and whole-file reads, the in-place folder editors, and the
 * asset path resolver with its two openers. Every test works in a ScopedWorkDir, so relative paths
 * land in a private folder. write_text creates each stored file, and the file's content is often
 * its own path, so a read shows which spelling was opened. The resolver tests first step into a
 * run subfolder. Failure is read only from results: a null stream, 0, -1 or an output buffer left
 * as it was.
 */
#include "vartok_engine/scene/asset_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "asset_test_util.h"

using asset_test::ScopedWorkDir;
using asset_test::write_text;

namespace {

// Drains the stream through read_stream and then closes it, so a test can wrap an open call in one
// expression; fclose is skipped for a null stream.
std::string read_all(FILE* f) {
  auto bytes = asset_test::read_stream(f);
  if (f) std::fclose(f);
  return std::string(bytes.begin(), bytes.end());
}

// Each case stores a file under one spelling, with that spelling as its content, and asks for it
// under another. The content check proves which file opened, and file_exists must agree with the
// open. For example, "DATA/Tex/SKY.JPG" against "data/Tex/SKY.jpg" fails: per its note, "DATA" is
// put back before ".JPG" is rewritten, so no tried spelling has both the lower-case folder and the
// lower-case extension.
TEST(FileOpenCaseVariants, FindsStoredCaseOrFailsAsTheRewritesDictate) {
  struct Case {
    const char* asked;
    const char* stored;
    bool opens;
  };
  const Case cases[] = {
      {"DATA/tex/sky.jpg", "data/tex/sky.jpg", true},    // "DATA" -> "data"
      {"data/tex/SKY.JPG", "DATA/tex/SKY.jpg", true},    // "data" -> "DATA" kept when ".JPG" changes
      {"DATA/Tex/SKY.JPG", "data/Tex/SKY.jpg", false},   // "DATA" restored before ".JPG" changes
      {"data\\tex\\Sky.JPG", "data/tex/sky.jpg", true},  // last component lowered, then slashes
      {"x/RGBA_tree.bmp", "x/rgba_tree.bmp", true},
      {"x/rgba_tree.bmp_ALPHAMAP", "x/RGBA_tree.bmp_alphamap", true},
      {"m/Car.GLM", "m/Car.glm", true},
      {"m/info.TGA", "m/iNFO.tga", true},
      {"m/Tree.PNG", "m/tree.png", true},
      {"m/tree.PNG", "m/tree.Png", false},
      {"Tree.PNG", "tree.png", false},  // no separator: the name is not lowered
  };
  for (const Case& c : cases) {
    // A fresh folder per case, so a file stored by an earlier case cannot satisfy a later lookup.
    ScopedWorkDir dir;
    ASSERT_TRUE(dir.ok());
    write_text(c.stored, c.stored);
    FILE* f = file_open_case_variants(c.asked, "r");
    EXPECT_EQ(f != nullptr, c.opens) << c.asked << " stored as " << c.stored;
    if (f) {
      EXPECT_EQ(read_all(f), c.stored) << c.asked;
    }
    EXPECT_EQ(file_exists(c.asked), c.opens ? 1 : 0) << c.asked;
  }
}

// A 5000-character path, a null path and a null mode must each give no stream.
TEST(FileOpenCaseVariants, OverLongPathIsNotFound) {
  std::string path(5000, 'a');
  EXPECT_EQ(file_open_case_variants(path.c_str(), "r"), nullptr);
  EXPECT_EQ(file_open_case_variants(nullptr, "r"), nullptr);
  EXPECT_EQ(file_open_case_variants("x", nullptr), nullptr);
}

// A FIFO and a directory, both named like pictures, must be refused by every opener and by
// file_exists; /dev/null, a character device, is refused as well. Under POSIX, opening a FIFO for
// reading waits for a writer, so an opener that did not refuse it would stall the test.
TEST(FileOpen, RefusesNonRegularFilesWithoutBlocking) {
  ScopedWorkDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(::mkfifo("pipe.png", 0600), 0);
  std::filesystem::create_directory("folder.png");
  EXPECT_EQ(file_open_regular("pipe.png", "r"), nullptr);
  EXPECT_EQ(file_open_regular("pipe.png", "w"), nullptr);
  EXPECT_EQ(file_exists("pipe.png"), 0);
  EXPECT_EQ(file_exists("folder.png"), 0);
  EXPECT_EQ(file_read_all("pipe.png", 1), nullptr);
  EXPECT_EQ(file_exists("/dev/null"), 0);
  EXPECT_EQ(asset_open("pipe.png", "rb"), nullptr);
}

// Read modes use the case-variant fallback, so "DATA/a.txt" reaches data/a.txt; null arguments
// give null.
TEST(FileOpenWithFallback, ReadModesFallBackWriteModesDoNot) {
  ScopedWorkDir dir;
  ASSERT_TRUE(dir.ok());
  write_text("data/a.txt", "x");
  EXPECT_EQ(file_open_with_fallback(nullptr, "r"), nullptr);
  EXPECT_EQ(file_open_with_fallback("data/a.txt", nullptr), nullptr);
  EXPECT_EQ(read_all(file_open_with_fallback("DATA/a.txt", "rb")), "x");
  // A write mode opens (creates) the path as given only.
  FILE* f = file_open_with_fallback("DATA/a.txt", "w");
  EXPECT_EQ(f, nullptr);  // the folder DATA does not exist
  EXPECT_EQ(file_exists(nullptr), 0);
}

// "hello\nworld" is 11 bytes, and both size functions report 11 through the same case variants; a
// missing or null name gives -1.
TEST(FileSize, ReportsSizeThroughCaseVariantsAndMinusOneWhenMissing) {
  ScopedWorkDir dir;
  ASSERT_TRUE(dir.ok());
  write_text("data/t.txt", "hello\nworld");
  EXPECT_EQ(file_size_binary("DATA/t.txt"), 11);
  EXPECT_EQ(file_size_text("data/t.txt"), 11);
  EXPECT_EQ(file_size_binary("missing"), -1);
  EXPECT_EQ(file_size_binary(nullptr), -1);
}

// The returned buffer is heap memory freed with std::free and holds the bytes followed by two zero
// bytes, so the ten-byte file is read at indices 0..11. An empty file, a missing file or a null
// name gives null.
TEST(FileReadAll, AppendsTwoZeroBytesAndRejectsEmptyFiles) {
  ScopedWorkDir dir;
  ASSERT_TRUE(dir.ok());
  write_text("ten.bin", "0123456789");
  write_text("empty.bin", "");
  write_text("sub/f.txt", "abc");

  char* buf = file_read_all("ten.bin", 1);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(std::memcmp(buf, "0123456789", 10), 0);
  EXPECT_EQ(buf[10], 0);
  EXPECT_EQ(buf[11], 0);
  std::free(buf);

  EXPECT_EQ(file_read_all("empty.bin", 1), nullptr);
  EXPECT_EQ(file_read_all("missing.bin", 0), nullptr);
  EXPECT_EQ(file_read_all(nullptr, 0), nullptr);

  // Backslashes become slashes and the path ends at a newline.
  buf = file_read_all("sub\\f.txt\nrest", 0);
  ASSERT_NE(buf, nullptr);
  EXPECT_STREQ(buf, "abc");
  std::free(buf);
}

// From the cases: keep cuts the text just after the last '/' or '\\' (or the ':' in "c:file"), and
// leaves the text unchanged when there is no separator. Strip drops everything up to that
// separator, but leaves the text unchanged when there is none or when the only one comes first:
// "/sky.png" stays "/sky.png" and "c:file" stays "c:file". A trailing separator strips to "".
TEST(PathEditors, KeepAndStripFolder) {
  struct Case {
    const char* in;
    const char* keep;
    const char* strip;
  };
  const Case cases[] = {
      {"models/car.glm", "models/", "car.glm"},
      {"data/tex/Sky.PNG", "data/tex/", "Sky.PNG"},
      {"data\\tex\\Sky.PNG", "data\\tex\\", "Sky.PNG"},
      {"c:file", "c:", "c:file"},
      {"a/b/", "a/", ""},
      {"dir/", "dir/", ""},
      {"sky.png", "sky.png", "sky.png"},
      {"/sky.png", "/", "/sky.png"},
      {"", "", ""},
      {"/", "/", "/"},
      {"a/", "a/", ""},
      {"ab/c", "ab/", "c"},
  };
  for (const Case& c : cases) {
    // Both editors work in place, so each gets its own writable copy, including the terminator.
    std::vector<char> keep(c.in, c.in + std::strlen(c.in) + 1);
    std::vector<char> strip = keep;
    file_path_keep_folder(keep.data());
    file_path_strip_folder(strip.data());
    EXPECT_STREQ(keep.data(), c.keep) << "keep " << c.in;
    EXPECT_STREQ(strip.data(), c.strip) << "strip " << c.in;
  }
  // Null buffers must be accepted with no effect.
  file_path_keep_folder(nullptr);
  file_path_strip_folder(nullptr);
}

// The resolver runs inside <tmp>/run so that its "../" folders stay inside
// the private temporary folder.
class AssetResolve : public ::testing::Test {
 protected:
  // dir_ is constructed before SetUp runs, so run is created inside the private folder; the
  // resolver's "../" candidates then point into that folder and not above it.
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    std::filesystem::create_directory("run");
    std::filesystem::current_path("run");
  }
  ScopedWorkDir dir_;
};

// The candidate list mirrors the resolver's order: the name with backslashes turned into slashes,
// its base name, the base name under each listed folder, and last the whole name under
// ../DATA/engine/. Each file holds its own path.
TEST_F(AssetResolve, CandidatesAreTriedInOrder) {
  const std::string name = "E:\\work\\tree.glm";
  std::vector<std::string> candidates = {"E:/work/tree.glm", "tree.glm"};
  for (const char* folder :
       {"../DATA/tex/", "../DATA/glm/", "../DATA/map/", "../DATA/aud/", "../data/tex/", "DATA/TEX/",
        "DATA/ENGINE/", "DATA/engine/", "DATA/tex/",    "Data/Engine/", "Data/Tex/",    "data/engine/",
        "data/tex/",    "data/",        "Data/",        "DATA/",        "Data/Glm/",    "data/glm/",
        "DATA/glm/",    "DATA/GLM/",    "DATA/Aud/",    "data/aud/",    "DATA/aud/"})
    candidates.push_back(std::string(folder) + "tree.glm");
  candidates.push_back("../DATA/engine/E:/work/tree.glm");
  for (const std::string& c : candidates) write_text(c, c);

  // Remove the files one after another: every time the result must be the
  // earliest candidate that still exists (directly or through a case
  // variant), reported as it was formed.
  for (size_t i = 0; i < candidates.size(); ++i) {
    // The expected result is the first candidate that file_exists still accepts. Because
    // file_exists follows case variants, a candidate whose exact file was removed can still count
    // through another spelling.
    std::string expected;
    for (const std::string& c : candidates)
      if (file_exists(c.c_str())) {
        expected = c;
        break;
      }
    char out[ASSET_PATH_MAX];
    ASSERT_EQ(asset_resolve_path(name.c_str(), out), 1) << i;
    EXPECT_EQ(std::string(out), expected) << i;
    // The first three rounds pin concrete results: the slash-converted name, then the bare base
    // name, then the first folder candidate.
    if (i == 0) {
      EXPECT_STREQ(out, "E:/work/tree.glm");
    }
    if (i == 1) {
      EXPECT_STREQ(out, "tree.glm");
    }
    if (i == 2) {
      EXPECT_STREQ(out, "../DATA/tex/tree.glm");
    }
    std::filesystem::remove(candidates[i]);
  }
  // By now every candidate file has been removed, and the call with no output buffer still reports
  // 0.
  EXPECT_EQ(asset_resolve_path(name.c_str(), nullptr), 0);
}

// The whole name under ../DATA/engine/ is found only while no base-name candidate exists. Once
// data/x.glm appears, that earlier candidate wins.
TEST_F(AssetResolve, WholeNameUnderEngineFolderIsTheLastResort) {
  write_text("../DATA/engine/models/x.glm", "whole");
  char out[ASSET_PATH_MAX];
  ASSERT_EQ(asset_resolve_path("models\\x.glm", out), 1);
  EXPECT_STREQ(out, "../DATA/engine/models/x.glm");
  write_text("data/x.glm", "base");
  ASSERT_EQ(asset_resolve_path("models\\x.glm", out), 1);
  EXPECT_STREQ(out, "data/x.glm");
}

TEST_F(AssetResolve, NewlineEndsTheNameAndFailureLeavesTheBufferAlone) {
  write_text("data/tex/sky.jpg", "s");
  char out[ASSET_PATH_MAX];
  ASSERT_EQ(asset_resolve_path("sky.jpg\nwhatever", out), 1);
  // The earlier candidate DATA/tex/sky.jpg already finds the file through
  // its case variant and is reported as formed.
  EXPECT_STREQ(out, "DATA/tex/sky.jpg");

  // The buffer is seeded before the failing calls (no file, null name, 9000 characters), so the
  // final check shows that failure writes nothing. A successful call with a null output buffer
  // still returns 1.
  std::strcpy(out, "untouched");
  EXPECT_EQ(asset_resolve_path("nowhere.jpg", out), 0);
  EXPECT_EQ(asset_resolve_path(nullptr, out), 0);
  std::string long_name(9000, 'a');
  EXPECT_EQ(asset_resolve_path(long_name.c_str(), out), 0);
  EXPECT_STREQ(out, "untouched");
  EXPECT_EQ(asset_resolve_path("sky.jpg", nullptr), 1);
}

// asset_open tries the name itself (through case variants) before the resolver. "SKY/sky.jpg" has
// no direct file, so its base name resolves to data/tex/sky.jpg.
TEST_F(AssetResolve, OpenTriesTheNameThenTheResolverAndOnlyReads) {
  write_text("data/tex/sky.jpg", "folder");
  write_text("sub/Sky.jpg", "direct");
  EXPECT_EQ(read_all(asset_open("sub/Sky.jpg", "rb")), "direct");
  EXPECT_EQ(read_all(asset_open("SKY/sky.jpg", "rb")), "folder");
  EXPECT_EQ(read_all(asset_open_resolved("whatever/sky.jpg", "r")), "folder");
  EXPECT_EQ(asset_open("sky.jpg", nullptr), nullptr);
  EXPECT_EQ(asset_open(nullptr, "r"), nullptr);
  EXPECT_EQ(asset_open_resolved("sky.jpg", nullptr), nullptr);
  EXPECT_EQ(asset_open("missing.jpg", "r"), nullptr);
  // Write modes are refused, so a found asset is never truncated.
  EXPECT_EQ(asset_open("sub/Sky.jpg", "wb"), nullptr);
  EXPECT_EQ(asset_open_resolved("sky.jpg", "r+"), nullptr);
  // Re-reading after the refused "wb" open shows that the file was not truncated.
  EXPECT_EQ(read_all(asset_open("sub/Sky.jpg", "rb")), "direct");
}

}  // namespace
