/*
 * Tests image_load_file and the helpers around it: finding a picture through case variants and
 * data folders, PNG and JPEG decoding with channel and width limits, BMP depths, row padding and
 * channel masks, the alpha rules for names beginning RGBA_, TGA raw and run-length reading,
 * damaged files, row flipping and the BMP writer. Pictures are built in memory by the asset_test
 * makers and written into a ScopedWorkDir, then read through load(). Every loaded buffer is heap
 * memory freed with std::free. A failed load is seen as a null buffer with the size outputs left
 * as they were.
 */
#include "vartok_engine/scene/image_io.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "asset_test_util.h"
#include "vartok_engine/scene/asset_files.h"

using asset_test::make_bmp;
using asset_test::make_tga;
using asset_test::ScopedWorkDir;
using asset_test::write_file;

namespace {

// Owns a loaded buffer and its outputs. The -1 defaults show when the loader wrote nothing, and
// bytes() copies w*h*c bytes, or nothing when there is no buffer.
struct Loaded {
  std::unique_ptr<uint8_t, decltype(&std::free)> px{nullptr, &std::free};
  int w = -1, h = -1, c = -1;
  std::vector<uint8_t> bytes() const {
    if (!px) return {};
    return std::vector<uint8_t>(px.get(), px.get() + (size_t)w * h * c);
  }
};

// Wraps a raw load, so the buffer is freed even when an assertion returns early.
Loaded load(const char* name) {
  Loaded l;
  l.px.reset(image_load_file(name, &l.w, &l.h, &l.c));
  return l;
}

// Writes a flat grey JPEG at quality 90. JPEG is lossy, so the tests check only its size and
// channel count.
void write_jpg(const std::string& path, int w, int h) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::vector<uint8_t> px((size_t)w * h * 3, 128);
  ASSERT_NE(stbi_write_jpg(path.c_str(), w, h, 3, px.data(), 90), 0) << path;
}

// "DATA\\Tex\\Sky.JPG" reaches data/tex/sky.jpg through slash and case rewriting.
// "models/Tree.png" reaches only Data/Tex/Tree.png, which is found by its base name under a data
// folder.
TEST(ImageLoad, PictureSearchFindsLowerCaseAndFolderCandidates) {
  ScopedWorkDir dir;
  ASSERT_TRUE(dir.ok());
  write_jpg("data/tex/sky.jpg", 8, 4);
  ASSERT_TRUE(asset_test::write_png("Data/Tex/Tree.png", 3, 5, 4));

  Loaded sky = load("DATA\\Tex\\Sky.JPG");
  ASSERT_TRUE(sky.px);
  EXPECT_EQ(sky.w, 8);
  EXPECT_EQ(sky.h, 4);
  EXPECT_EQ(sky.c, 3);

  // Only the base name with its own letter case under Data/Tex finds it.
  Loaded tree = load("models/Tree.png");
  ASSERT_TRUE(tree.px);
  EXPECT_EQ(tree.w, 3);
  EXPECT_EQ(tree.h, 5);
  EXPECT_EQ(tree.c, 4);

  // A newline ends the name.
  EXPECT_TRUE(load("sky.jpg\nignored").px);
  EXPECT_FALSE(load("nothing.png").px);
  EXPECT_FALSE(load(nullptr).px);
}

// The files sit under DATA/tex while the names ask for data/tex. The decoders must read from the
// stream that the case-variant open returned, not reopen the spelling that was asked for.
TEST(ImageLoad, DecodesFromTheStreamTheCaseVariantOpened) {
  ScopedWorkDir dir;
  ASSERT_TRUE(dir.ok());
  write_jpg("DATA/tex/sky.jpg", 6, 3);
  write_file("DATA/tex/box.bmp", make_bmp(1, 1, {1, 2, 3}));
  Loaded sky = load("data/tex/sky.jpg");
  ASSERT_TRUE(sky.px);
  EXPECT_EQ(sky.w, 6);
  Loaded box = load("data/tex/box.bmp");
  ASSERT_TRUE(box.px);
  EXPECT_EQ(box.bytes(), (std::vector<uint8_t>{1, 2, 3}));
}

// One-channel grey is refused even with a transparency key; two, three and four channels load. A
// width of 32768 loads and 32769 does not. An RGB picture with a tRNS key loads as 4 channels.
TEST(ImageLoad, ComponentCountsAndSizeLimits) {
  ScopedWorkDir dir;
  ASSERT_TRUE(dir.ok());
  struct Case {
    const char* name;
    int w, h, comp;
    bool loads;
    int transparent_key = -1;  // a tRNS chunk with this key in every channel
    int loaded_comp = 0;       // when not the written count
  };
  const Case cases[] = {
      {"grey.png", 4, 4, 1, false},
      {"greyalpha.png", 4, 4, 2, true},
      {"rgb.png", 4, 4, 3, true},
      {"rgba.png", 4, 4, 4, true},
      {"wide.png", 32768, 10, 2, true},
      {"toowide.png", 32769, 10, 2, false},
      // RGB with a transparency key: the decoder gives the alpha it makes.
      {"rgb_key.png", 4, 4, 3, true, 100, 4},
      {"rgb_other_key.png", 4, 4, 3, true, 7, 4},
      // Grey stays refused with a transparency key too.
      {"grey_key.png", 4, 4, 1, false, 100},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(asset_test::write_png(c.name, c.w, c.h, c.comp));
    // Rewrites the PNG with a tRNS chunk that has one sample for grey and three for RGB, all set
    // to the key.
    if (c.transparent_key >= 0) {
      FILE* f = std::fopen(c.name, "rb");
      std::vector<uint8_t> png = asset_test::read_stream(f);
      std::fclose(f);
      write_file(c.name, asset_test::png_with_transparency(
                             png, std::vector<uint16_t>(c.comp == 1 ? 1 : 3, (uint16_t)c.transparent_key)));
    }
    // -7 sentinels show whether a failed load touched the outputs.
    int w = -7, h = -7, comp = -7;
    uint8_t* px = image_load_file(c.name, &w, &h, &comp);
    EXPECT_EQ(px != nullptr, c.loads) << c.name;
    const int want_comp = c.loaded_comp ? c.loaded_comp : c.comp;
    if (c.loads) {
      EXPECT_EQ(w, c.w) << c.name;
      EXPECT_EQ(h, c.h) << c.name;
      EXPECT_EQ(comp, want_comp) << c.name;
    } else {
      // Outputs are written only on success.
      EXPECT_EQ(w, -7) << c.name;
      EXPECT_EQ(h, -7) << c.name;
      EXPECT_EQ(comp, -7) << c.name;
    }
    // Key 100 matches the fill, so every alpha is 0; key 7 matches nothing, so every alpha is 255.
    // The first red byte stays 100.
    if (px && c.transparent_key >= 0 && comp == 4) {
      // Every pixel holds the fill 100: transparent where the key matches.
      const uint8_t alpha = c.transparent_key == 100 ? 0 : 255;
      for (int i = 0; i < w * h; ++i) ASSERT_EQ(px[i * 4 + 3], alpha) << c.name << " pixel " << i;
      EXPECT_EQ(px[0], 100) << c.name;
    }
    std::free(px);
  }
}

TEST(ImageBmp, DepthsAndRowPadding) {
  ScopedWorkDir dir;
  ASSERT_TRUE(dir.ok());
  // Distinct byte values (i*7+1), so a swapped channel or row shows in the comparison.
  auto pixels = [](size_t n) {
    std::vector<uint8_t> rgb(n * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = (uint8_t)(i * 7 + 1);
    return rgb;
  };
  const std::vector<uint8_t> rgb4x2 = pixels(8), rgb3x2 = pixels(6);
  // Overwrites a 2- or 4-byte little-endian header field, for example the bit depth at 28 or the
  // compression at 30.
  auto with_field = [](std::vector<uint8_t> b, size_t at, uint32_t v, int width) {
    if (width == 2) asset_test::put_u16(b, at, v);
    else asset_test::put_u32(b, at, v);
    return b;
  };
  // A 32-bit file whose masks (after the 40-byte header) name the channels.
  auto masked = [&](uint32_t r, uint32_t g, uint32_t b) {
    std::vector<uint8_t> f = asset_test::make_bmp(3, 2, rgb3x2, 32, 0xFF);
    std::vector<uint8_t> masks(12);
    asset_test::put_u32(masks, 0, r);
    asset_test::put_u32(masks, 4, g);
    asset_test::put_u32(masks, 8, b);
    f.insert(f.begin() + 54, masks.begin(), masks.end());
    asset_test::put_u32(f, 10, 66);
    asset_test::put_u32(f, 30, 3);
    return f;
  };
  // A 3-pixel row is 9 bytes padded to 12. Cutting 3 bytes drops the padding of the last row in
  // the file, and the loader still accepts the file.
  std::vector<uint8_t> unpadded_end = asset_test::make_bmp(3, 2, rgb3x2);
  unpadded_end.resize(unpadded_end.size() - 3);
  // The oldest header: 12 bytes, 16-bit sizes, no compression field.
  std::vector<uint8_t> core = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, 3, 0, 2, 0, 1, 0, 24, 0};
  core.resize(26 + 2 * 12, 9);

  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<uint8_t> rgb;  // top row first; empty = refused
    int w, h;
  };
  const Case cases[] = {
      {"rows_of_12.bmp", asset_test::make_bmp(4, 2, rgb4x2), rgb4x2, 4, 2},
      {"padded_rows.bmp", asset_test::make_bmp(3, 2, rgb3x2), rgb3x2, 3, 2},
      {"last_row_unpadded.bmp", unpadded_end, rgb3x2, 3, 2},
      {"bgrx32.bmp", asset_test::make_bmp(3, 2, rgb3x2, 32, 0x55), rgb3x2, 3, 2},
      {"bgra32_masks.bmp", masked(0x00FF0000u, 0x0000FF00u, 0x000000FFu), rgb3x2, 3, 2},
      {"rgba32_masks.bmp", masked(0x000000FFu, 0x0000FF00u, 0x00FF0000u), {}, 0, 0},
      {"palette8.bmp", with_field(asset_test::make_bmp(3, 2, rgb3x2), 28, 8, 2), {}, 0, 0},
      {"depth16.bmp", with_field(asset_test::make_bmp(3, 2, rgb3x2), 28, 16, 2), {}, 0, 0},
      {"rle.bmp", with_field(asset_test::make_bmp(4, 2, rgb4x2), 30, 1, 4), {}, 0, 0},
      {"core_header.bmp", core, {}, 0, 0},
  };
  // Each file is loaded under its plain name and under an RGBA_ name. The plain load gives 3
  // channels, while the RGBA_ load gives 4 channels whose colour bytes must equal the plain ones.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(c.name, c.file);
    Loaded plain = load(c.name);
    const std::string rgba_name = std::string("RGBA_") + c.name;
    write_file(rgba_name, c.file);
    Loaded alpha = load(rgba_name.c_str());
    if (c.rgb.empty()) {
      EXPECT_FALSE(plain.px);
      EXPECT_FALSE(alpha.px);
      continue;
    }
    ASSERT_TRUE(plain.px);
    EXPECT_EQ(plain.w, c.w);
    EXPECT_EQ(plain.h, c.h);
    EXPECT_EQ(plain.c, 3);
    EXPECT_EQ(plain.bytes(), c.rgb);
    ASSERT_TRUE(alpha.px);
    EXPECT_EQ(alpha.c, 4);
    std::vector<uint8_t> colours;
    for (size_t i = 0; i < c.rgb.size() / 3; ++i)
      colours.insert(colours.end(), alpha.px.get() + i * 4, alpha.px.get() + i * 4 + 3);
    EXPECT_EQ(colours, c.rgb);
  }
}

// The ramp maps R+G+B to alpha: sums up to 6 give 0, 7 gives 235, each further step adds 4 up to
// 12 and 255, and larger sums stay at 255.
TEST(ImageBmp, BrightnessRampGivesAlphaWithoutAlphaMap) {
  const std::pair<int, int> ramp[] = {{0, 0},    {6, 0},    {7, 235},  {8, 239},   {9, 243},
                                      {10, 247}, {11, 251}, {12, 255}, {300, 255}, {765, 255}};
  for (auto [sum, alpha] : ramp) EXPECT_EQ(image_alpha_from_brightness(sum), alpha) << sum;

  ScopedWorkDir dir;
  ASSERT_TRUE(dir.ok());
  // Top row: black, sum 7, sum 12; bottom row: white, sum 6, sum 11.
  std::vector<uint8_t> rgb = {0, 0, 0, 3, 2, 2, 4, 4, 4, 255, 255, 255, 2, 2, 2, 5, 5, 1};
  write_file("RGBA_leaf.bmp", make_bmp(3, 2, rgb));
  Loaded l = load("RGBA_leaf.bmp");
  ASSERT_TRUE(l.px);
  EXPECT_EQ(l.c, 4);
  std::vector<int> alphas;
  for (int i = 0; i < 6; ++i) alphas.push_back(l.px.get()[i * 4 + 3]);
  // Traced by sum: black 0 gives 0, 7 gives 235, 12 gives 255, white 765 gives 255, 6 gives 0 and
  // 11 gives 251, listed top row first.
  EXPECT_EQ(alphas, (std::vector<int>{0, 235, 255, 255, 0, 251}));
  EXPECT_EQ(l.px.get()[4], 3);  // colours stay R, G, B
}

// With no bright-ramp rule, an RGBA-prefixed picture takes its alpha from the file named
// <picture>_alphamap. The map's pixels are taken in file order, which starts at the picture's
// bottom row, so the expected lists (top row first) show map values moved to the end.
TEST(ImageBmp, AlphaMapsAreReadPixelByPixelInFileOrder) {
  ScopedWorkDir dir;
  ASSERT_TRUE(dir.ok());
  const std::vector<uint8_t> map_rgb = {30, 30, 30, 60, 90, 120, 10, 20, 0, 3, 3, 3};
  // Setting the depth field at 28 to 8 makes a map of another depth, which must refuse the whole
  // picture.
  std::vector<uint8_t> palette_map = make_bmp(4, 1, map_rgb);
  asset_test::put_u16(palette_map, 28, 8);
  struct Case {
    const char* what;
    std::vector<uint8_t> map;
    std::vector<int> alphas;  // of the 2 x 2 picture, top row first; empty = refused
  };
  // Map pixels in file order give the picture's pixels in file order
  // (bottom row first), then the picture is flipped to top-down.
  const Case cases[] = {
      {"a shorter map (a padded row of 3) repeats its last value",
       make_bmp(3, 1, std::vector<uint8_t>(map_rgb.begin(), map_rgb.begin() + 9)),
       {10, 10, 30, 90}},
      {"a 32-bit map", make_bmp(4, 1, map_rgb, 32, 0xEE), {10, 3, 30, 90}},
      {"a map of another depth refuses the picture", palette_map, {}},
  };
  // A 2 x 2 picture with every byte 200; only its alpha depends on the map.
  write_file("rgba_x.bmp", make_bmp(2, 2, std::vector<uint8_t>(12, 200)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("rgba_x.bmp_alphamap", c.map);
    Loaded l = load("rgba_x.bmp");
    ASSERT_EQ((bool)l.px, !c.alphas.empty());
    if (!l.px) continue;
    std::vector<int> alphas;
    for (int i = 0; i < 4; ++i) alphas.push_back(l.px.get()[i * 4 + 3]);
    EXPECT_EQ(alphas, c.alphas);
  }
}

// make_tga takes the type (2 raw, 10 run-length), width, height, depth and pixel bytes. Pixels are
// stored B, G, R(, A) and come back as R, G, B(, A). In a run-length packet, a header with the
// high bit set repeats one pixel (low bits + 1) times: 129 gives 2 and 130 gives 3. Otherwise the
// header starts a raw packet of that many pixels plus one. A packet that runs past the picture or
// past the data, depth 16, zero size, very large sizes and a cut header are all refused.
TEST(ImageTga, RawAndRunLengthPictures) {
  ScopedWorkDir dir;
  ASSERT_TRUE(dir.ok());
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    bool loads;
    std::vector<uint8_t> pixels;
    int comp;
  };
  const Case cases[] = {
      {"raw32.tga", make_tga(2, 1, 1, 32, {10, 20, 30, 40}), true, {30, 20, 10, 40}, 4},
      {"raw24.tga", make_tga(2, 2, 1, 24, {1, 2, 3, 4, 5, 6}), true, {3, 2, 1, 6, 5, 4}, 3},
      // run of 2 then a raw packet of 1 that ends exactly at the last pixel
      {"rle_exact.tga", make_tga(10, 3, 1, 24, {129, 1, 2, 3, 0, 7, 8, 9}), true, {3, 2, 1, 3, 2, 1, 9, 8, 7}, 3},
      // a run of 3 into a picture of 2 pixels
      {"rle_over.tga", make_tga(10, 2, 1, 24, {130, 1, 2, 3}), false, {}, 0},
      // a raw packet of 2 after one pixel of a 2-pixel picture
      {"rle_over_raw.tga", make_tga(10, 2, 1, 24, {0, 1, 2, 3, 1, 4, 5, 6, 7, 8, 9}), false, {}, 0},
      {"rle_short.tga", make_tga(10, 4, 1, 24, {1, 1, 2, 3}), false, {}, 0},
      {"raw_short.tga", make_tga(2, 2, 2, 24, {1, 2, 3}), false, {}, 0},
      {"depth16.tga", make_tga(2, 1, 1, 16, {1, 2}), false, {}, 0},
      {"zero.tga", make_tga(2, 0, 1, 24, {}), false, {}, 0},
      {"huge.tga", make_tga(2, 65535, 65535, 32, {1, 2, 3, 4}), false, {}, 0},
      {"huge_rle.tga", make_tga(10, 20000, 20000, 32, {255, 1, 2, 3, 4}), false, {}, 0},
      {"header.tga", {0, 0, 2, 0, 0}, false, {}, 0},
      {"empty.tga", {}, false, {}, 0},
  };
  for (const Case& c : cases) {
    write_file(c.name, c.file);
    Loaded l = load(c.name);
    EXPECT_EQ((bool)l.px, c.loads) << c.name;
    if (c.loads) {
      EXPECT_EQ(l.c, c.comp) << c.name;
      EXPECT_EQ(l.bytes(), c.pixels) << c.name;
    }
  }
  // A non-zero ID length or colour map field is refused; the origin
  // fields (bytes 8-11) change nothing in the pixels read.
  const struct {
    const char* name;
    size_t at;
    bool loads;
  } fields[] = {
      {"id.tga", 0, false},
      {"map.tga", 1, false},
      {"map_length.tga", 5, false},
      {"origin_x.tga", 8, true},
      {"origin_x_high.tga", 9, true},
      {"origin_y.tga", 10, true},
      {"origin_y_high.tga", 11, true},
  };
  for (const auto& f : fields)
    for (uint8_t type : {2, 10}) {
      SCOPED_TRACE(std::string(f.name) + (type == 2 ? " raw" : " run-length"));
      std::vector<uint8_t> file =
          type == 2 ? make_tga(2, 2, 1, 24, {1, 2, 3, 4, 5, 6}) : make_tga(10, 2, 1, 24, {1, 1, 2, 3, 4, 5, 6});
      file[f.at] = 0x40;
      write_file(f.name, file);
      Loaded l = load(f.name);
      ASSERT_EQ((bool)l.px, f.loads);
      if (!l.px) continue;
      EXPECT_EQ(l.bytes(), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
    }
}

// All refusals here must leave w at -1. The BMP fields changed are the pixel offset (10), the
// width (18) and the height (22): 0xFFFFFFFE is -2 read as signed, 32768 and 32769 widths exceed
// the 2 x 2 data, and zero width is refused. RGBA_ names go through the alpha path with a cut file
// or a height of 30000.
TEST(ImageMalformed, DamagedFilesFailCleanly) {
  ScopedWorkDir dir;
  ASSERT_TRUE(dir.ok());
  std::vector<uint8_t> good = make_bmp(2, 2, std::vector<uint8_t>(12, 9));
  auto with_u32 = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> b = good;
    asset_test::put_u32(b, at, v);
    return b;
  };
  ASSERT_TRUE(asset_test::write_png("ok.png", 16, 16, 3));
  std::vector<uint8_t> png;
  {
    FILE* f = std::fopen("ok.png", "rb");
    png = asset_test::read_stream(f);
    std::fclose(f);
  }
  // Only the first 40 bytes of a valid PNG remain.
  std::vector<uint8_t> png_head(png.begin(), png.begin() + 40);
  std::vector<uint8_t> png_huge = png;
  asset_test::put_u32(png_huge, 16, 0x00007fff);  // big-endian width field: 0x7fff0000
  png_huge[16] = 0x7f;

  const std::pair<const char*, std::vector<uint8_t>> files[] = {
      {"short.bmp", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
      {"nodata.bmp", std::vector<uint8_t>(good.begin(), good.begin() + 54 + 5)},
      {"huge.bmp", with_u32(18, 32768)},
      {"wide.bmp", with_u32(18, 32769)},
      {"topdown.bmp", with_u32(22, 0xFFFFFFFEu)},
      {"offset.bmp", with_u32(10, 0xFFFFFF00u)},
      {"zero.bmp", with_u32(18, 0)},
      {"RGBA_short.bmp", std::vector<uint8_t>(good.begin(), good.begin() + 60)},
      {"RGBA_huge.bmp", with_u32(22, 30000)},
      {"cut.png", png_head},
      {"huge.png", png_huge},
      {"junk.png", std::vector<uint8_t>(100, 0xAB)},
      {"junk.jpg", std::vector<uint8_t>(100, 0xFF)},
      {"empty.png", {}},
  };
  for (const auto& [name, bytes] : files) {
    write_file(name, bytes);
    int w = -1, h = -1, c = -1;
    uint8_t* px = image_load_file(name, &w, &h, &c);
    EXPECT_EQ(px, nullptr) << name;
    EXPECT_EQ(w, -1) << name;
    std::free(px);
  }
}

// Arguments are buffer, width, height and channels. A single row stays the same, and an odd middle
// row stays in place. The checked form must accept a null buffer and a zero height with no effect.
TEST(ImageFlip, SwapsRowsAroundTheMiddle) {
  std::vector<uint8_t> one = {1, 2, 3, 4};
  image_flip_vertical(one.data(), 2, 1, 2);
  EXPECT_EQ(one, (std::vector<uint8_t>{1, 2, 3, 4}));
  std::vector<uint8_t> three = {1, 1, 2, 2, 3, 3};
  image_flip_vertical(three.data(), 1, 3, 2);
  EXPECT_EQ(three, (std::vector<uint8_t>{3, 3, 2, 2, 1, 1}));
  std::vector<uint8_t> four = {1, 2, 3, 4};
  image_flip_vertical(four.data(), 1, 4, 1);
  EXPECT_EQ(four, (std::vector<uint8_t>{4, 3, 2, 1}));
  image_flip_vertical_checked(nullptr, 1, 4, 1);
  image_flip_vertical_checked(four.data(), 1, 0, 1);
  EXPECT_EQ(four, (std::vector<uint8_t>{4, 3, 2, 1}));
}

// A 2 x 1 picture is 6 bytes per row, padded to 8, so the file is 54 + 8 = 62 bytes. The header
// holds the pixel offset 54, header size 40, width 2, height 1, planes 1, depth 24 and data size
// 8. The pixels are written B, G, R, then 2 zero padding bytes.
TEST(ImageWriteBmp, WritesTheDocumentedLayoutAndReadsBack) {
  ScopedWorkDir dir;
  ASSERT_TRUE(dir.ok());
  const uint8_t two[] = {10, 20, 30, 40, 50, 60};
  // A row of 2 pixels: 6 bytes, padded to 8.
  ASSERT_EQ(image_write_bmp("two.bmp", 2, 1, two), 0);
  FILE* f = std::fopen("two.bmp", "rb");
  std::vector<uint8_t> b = asset_test::read_stream(f);
  std::fclose(f);
  ASSERT_EQ(b.size(), 62u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(b[2] | b[3] << 8 | b[4] << 16 | b[5] << 24, 62);
  EXPECT_EQ(b[10], 54);
  EXPECT_EQ(b[14], 40);
  EXPECT_EQ(b[18], 2);
  EXPECT_EQ(b[22], 1);
  EXPECT_EQ(b[26], 1);
  EXPECT_EQ(b[28], 24);
  EXPECT_EQ(b[34], 8);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 54, b.end()), (std::vector<uint8_t>{30, 20, 10, 60, 50, 40, 0, 0}));

  // Widths that are and are not a multiple of 4 read back (the readers
  // here and elsewhere take the padded rows), and equal what the test
  // writer makes.
  for (int w : {4, 5, 1}) {
    SCOPED_TRACE(w);
    std::vector<uint8_t> rgb((size_t)w * 3 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = (uint8_t)(i * 5);
    ASSERT_EQ(image_write_bmp("round.bmp", w, 3, rgb.data()), 0);
    Loaded l = load("round.bmp");
    ASSERT_TRUE(l.px);
    EXPECT_EQ(l.bytes(), rgb);
    FILE* g = std::fopen("round.bmp", "rb");
    std::vector<uint8_t> written = asset_test::read_stream(g);
    std::fclose(g);
    EXPECT_EQ(written, asset_test::make_bmp((uint32_t)w, 3, rgb));
  }

  // A missing folder, zero width or null pixels must each return non-zero.
  EXPECT_NE(image_write_bmp("no/such/folder/x.bmp", 2, 1, two), 0);
  EXPECT_NE(image_write_bmp("zero.bmp", 0, 1, two), 0);
  EXPECT_NE(image_write_bmp("null.bmp", 1, 1, nullptr), 0);
}

}  // namespace
