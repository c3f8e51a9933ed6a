// Hostile picture files: other formats under a .png or .jpg name, sizes far
// beyond what the file can hold, and pictures too large for the engine,
// through every reader: the picture loader, the texture registry with its
// doubling step, and the figure builder by way of the model loader.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>
#include <zlib.h>

#include "tests/scene/asset_test_util.h"
#include "tests/scene/object_table_fixture.h"
#include "vartok_engine/scene/image_io.h"
#include "vartok_engine/scene/model_load.h"
#include "vartok_engine/scene/picmesh.h"
#include "vartok_engine/scene/texture_registry.h"
#include "vartok_engine/scene/texture_table.h"

namespace {

using Bytes = std::vector<uint8_t>;

void be32(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}
void be16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void le16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void text(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

uint32_t crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xffffffffu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void png_chunk(Bytes& b, const char* type, const Bytes& data) {
  be32(b, uint32_t(data.size()));
  const size_t start = b.size();
  text(b, type);
  b.insert(b.end(), data.begin(), data.end());
  be32(b, crc32(&b[start], b.size() - start));
}

// A PNG of the given header whose image data is `rows` (filter bytes
// included), deflated; the declared size need not match.
Bytes png(uint32_t w, uint32_t h, uint8_t colour_type, const Bytes& rows, uint8_t depth = 8) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  be32(ihdr, w);
  be32(ihdr, h);
  ihdr.insert(ihdr.end(), {depth, colour_type, 0, 0, 0});
  png_chunk(b, "IHDR", ihdr);
  if (colour_type == 3) png_chunk(b, "PLTE", Bytes{0, 0, 0, 255, 255, 255});
  uLongf len = compressBound(uLong(rows.size()));
  Bytes z(len);
  compress2(z.data(), &len, rows.data(), uLong(rows.size()), 9);
  z.resize(len);
  png_chunk(b, "IDAT", z);
  png_chunk(b, "IEND", {});
  return b;
}

// A genuine JPEG of 16 x 16 grey pixels with its frame header's height and
// width replaced.
Bytes jpeg(uint16_t w, uint16_t h) {
  Bytes out;
  std::vector<uint8_t> px(16 * 16 * 3, 128);
  stbi_write_jpg_to_func([](void* ctx, void* data, int size) {
    auto* o = static_cast<Bytes*>(ctx);
    o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  }, &out, 16, 16, 3, px.data(), 90);
  for (size_t i = 0; i + 9 < out.size(); ++i)
    if (out[i] == 0xff && out[i + 1] == 0xc0) {
      out[i + 5] = uint8_t(h >> 8);
      out[i + 6] = uint8_t(h);
      out[i + 7] = uint8_t(w >> 8);
      out[i + 8] = uint8_t(w);
      break;
    }
  return out;
}

Bytes ppm(uint32_t w, uint32_t h, size_t data_bytes) {
  Bytes b;
  text(b, "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n");
  b.insert(b.end(), data_bytes, 0x7f);
  return b;
}

Bytes gif(uint16_t w, uint16_t h) {
  Bytes b;
  text(b, "GIF89a");
  le16(b, w);
  le16(b, h);
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255, ',', 0, 0, 0, 0});
  le16(b, w);
  le16(b, h);
  b.insert(b.end(), {0, 2, 2, 0x44, 0x01, 0, ';'});
  return b;
}

Bytes psd(uint32_t w, uint32_t h) {
  Bytes b;
  text(b, "8BPS");
  be16(b, 1);
  b.insert(b.end(), 6, 0);
  be16(b, 3);
  be32(b, h);
  be32(b, w);
  be16(b, 8);
  be16(b, 3);
  b.insert(b.end(), 12, 0);
  be16(b, 0);  // raw channel data follows, none of it here
  return b;
}

Bytes hdr(uint32_t w, uint32_t h) {
  Bytes b;
  text(b, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(h) + " +X " + std::to_string(w) + "\n");
  return b;
}

Bytes pic(uint16_t w, uint16_t h) {
  Bytes b = {0x53, 0x80, 0xf6, 0x34};
  b.insert(b.end(), 84, 0);
  text(b, "PICT");
  be16(b, w);
  be16(b, h);
  b.insert(b.end(), 8, 0);
  b.insert(b.end(), {0, 8, 2, 0xf0});  // last channel packet: raw RGBA
  return b;
}

// Rows of a w x h picture of `comp` zero bytes per pixel with filter bytes.
Bytes zero_rows(uint32_t w, uint32_t h, uint32_t comp) { return Bytes(size_t(h) * (1 + size_t(w) * comp), 0); }

struct Case {
  std::string name;
  Bytes bytes;
  bool loads;
};

// What a check does beyond the common verdicts: stops after the picture
// loader, and makes stricter checks of a picture that loaded (its width,
// height and components).
struct CheckOptions {
  bool picture_only = false;
  std::function<void(int w, int h, int comp)> on_picture;
};

// Runs a picture file through the picture loader, the texture registry with
// two doublings, and the model loader's figure builder.
class HostilePictures : public ObjectTableTest {
 protected:
  void SetUp() override {
    ObjectTableTest::SetUp();
    ASSERT_TRUE(dir_.ok());
  }
  void TearDown() override {
    for (int s = 1; s < tex_capacity(); ++s) tex_free_slot(s);
    tex_set_upscale_count(0);
    ObjectTableTest::TearDown();
  }
  void check(const Case& c, const CheckOptions& options = {}) {
    SCOPED_TRACE(c.name);
    asset_test::write_file(c.name, c.bytes);
    int w = 0, h = 0, comp = 0;
    uint8_t* px = image_load_file(c.name.c_str(), &w, &h, &comp);
    EXPECT_EQ(px != nullptr, c.loads);
    if (px) {
      EXPECT_LE(uint64_t(w) * uint64_t(h), IMAGE_MAX_PIXELS);
      if (options.on_picture) options.on_picture(w, h, comp);
    }
    std::free(px);
    if (options.picture_only) return;

    tex_set_upscale_count(2);
    const int slot = tex_get_or_load(c.name.c_str());
    EXPECT_EQ(tex_has_pixels_checked(slot) == 1, c.loads);
    EXPECT_LE(uint64_t(tex_get_width(slot)) * uint64_t(tex_get_height(slot)), TEX_DOUBLE_MAX_PIXELS);
    tex_free_slot_checked(slot);

    tex_set_upscale_count(1);
    EXPECT_EQ(model_load_file(3, c.name.c_str()) != 0, c.loads);
    tex_set_upscale_count(0);
    for (int s = 1; s < tex_capacity(); ++s) tex_free_slot(s);
    obj_reset(3);
  }
  asset_test::ScopedWorkDir dir_;
};

// Other formats under a .png or .jpg name never reach a decoder.
TEST_F(HostilePictures, OtherFormatsUnderPictureNames) {
  const Bytes rgb(4 * 4 * 3, 90);
  const std::array<std::pair<const char*, Bytes>, 9> files = {{
      {"gif", gif(64, 64)},
      {"psd", psd(64, 64)},
      {"whole ppm", ppm(4, 4, 48)},
      {"truncated ppm", ppm(64, 64, 40)},
      {"hdr", hdr(64, 64)},
      {"pic", pic(64, 64)},
      {"bmp", asset_test::make_bmp(4, 4, rgb)},
      {"tga", asset_test::make_tga(2, 4, 4, 24, rgb)},
      {"empty", Bytes{}},
  }};
  for (const auto& [kind, bytes] : files)
    for (const char* ending : {".png", ".jpg", ".PNG", ".jpeg"})
      check({std::string(kind) + "_as" + ending, bytes, false});
}

// Declared sizes beyond the pixel budget, or beyond what the file's bytes
// could code, are refused before anything is decoded; honest pictures up to
// the budget load, and the doubling step stops at its own limit.
TEST_F(HostilePictures, SizeBombs) {
  const Case cases[] = {
      {"jpeg_32768x4096.jpg", jpeg(32768, 4096), false},
      {"jpeg_2048x2048.jpg", jpeg(2048, 2048), false},
      {"jpeg_65535x1.jpg", jpeg(65535, 1), false},
      {"png_8192x16384.png", png(8192, 16384, 2, zero_rows(64, 64, 3)), false},
      {"png_2048x2048_in_300_bytes.png", png(2048, 2048, 2, zero_rows(8, 8, 3)), false},
      {"png_2049x2048.png", png(2049, 2048, 2, zero_rows(2049, 2048, 3)), false},
      {"png_1bit_2^31.png", png(65536, 32768, 3, zero_rows(16, 16, 1), 1), false},
      {"png_zero_height.png", png(16, 0, 2, {}), false},
      {"jpeg_16x16.jpg", jpeg(16, 16), true},
      {"png_2048x1024.png", png(2048, 1024, 2, zero_rows(2048, 1024, 3)), true},
      {"png_1bit_palette_256x256.png", png(256, 256, 3, zero_rows(32, 256, 1), 1), true},
  };
  for (const Case& c : cases) check(c);

  // BMP and TGA headers beyond the budget, or beyond their file.
  const Bytes rgb(4 * 4 * 3, 90);
  Bytes bmp_big = asset_test::make_bmp(4, 4, rgb);
  asset_test::put_u32(bmp_big, 18, 4096);
  asset_test::put_u32(bmp_big, 22, 4096);
  Bytes bmp_budget = asset_test::make_bmp(1, 1, {1, 2, 3});
  asset_test::put_u32(bmp_budget, 18, 2049);
  asset_test::put_u32(bmp_budget, 22, 2048);
  bmp_budget.resize(54 + size_t(2049) * 2048 * 3, 7);
  const Case headers[] = {
      {"bmp_4096x4096_in_102_bytes.bmp", bmp_big, false},
      {"bmp_over_budget_whole.bmp", bmp_budget, false},
      {"tga_rle_65535x65535.tga", asset_test::make_tga(10, 65535, 65535, 32, Bytes(2000, 0xff)), false},
      {"tga_raw_2048x2048_short.tga", asset_test::make_tga(2, 2048, 2048, 24, Bytes(3000, 1)), false},
  };
  for (const Case& c : headers) check(c);

  // Honest pictures at the budget of 2048 x 2048 pixels load whole, one row
  // more is refused, whatever the shape (the picture loader alone: the
  // figure from the largest picture is built below).
  const Case at_budget[] = {
      {"png_2048x2048.png", png(2048, 2048, 2, zero_rows(2048, 2048, 3)), true},
      {"png_2048x2049.png", png(2048, 2049, 2, zero_rows(2048, 2049, 3)), false},
      {"png_4096x1024.png", png(4096, 1024, 2, zero_rows(4096, 1024, 3)), true},
      {"png_1024x4097.png", png(1024, 4097, 2, zero_rows(1024, 4097, 3)), false},
  };
  const CheckOptions whole_picture = {
      .picture_only = true,
      .on_picture =
          [](int w, int h, int comp) {
            EXPECT_EQ(uint64_t(w) * uint64_t(h), uint64_t(2048) * 2048);
            EXPECT_EQ(comp, 3);
          },
  };
  for (const Case& c : at_budget) check(c, whole_picture);
}

// Figure building over a picture at the budget: the builder's own copies
// and the doubling stay within their limits.
TEST_F(HostilePictures, FigureFromALargePicture) {
  asset_test::write_file("tall_2048x2048.png", png(2048, 2048, 2, zero_rows(2048, 2048, 3)));
  tex_set_upscale_count(3);
  EXPECT_EQ(picmesh_build(4, "tall_2048x2048.png"), 1);
  for (int s = 1; s < tex_capacity(); ++s)
    EXPECT_LE(uint64_t(tex_get_width(s)) * uint64_t(tex_get_height(s)), TEX_DOUBLE_MAX_PIXELS);
  const int slot = tex_find_by_name("tall_2048x2048.png");
  ASSERT_GT(slot, 0);
  EXPECT_EQ(tex_get_width(slot), 4095);  // doubled once, then held at the limit
}

}  // namespace
