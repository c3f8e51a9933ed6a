// Pixel-format conversion and nearest-neighbour scaling of the presentation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/linux/x11_state.h"
#include "tests/platform_linux/test_images.h"

namespace {

// Reference 5-6-5 packing: red_first puts s[0] in the top five bits and s[2] in the bottom five,
// otherwise the other way round. Example: (255, 0, 0) red first gives (255 >> 3) << 11 = 0xF800.
uint16_t rgb565(const uint8_t* s, int red_first) {
  unsigned hi = red_first ? s[0] : s[2], lo = red_first ? s[2] : s[0];
  return static_cast<uint16_t>(((hi >> 3) << 11) | ((s[1] >> 2) << 5) | (lo >> 3));
}

TEST(PresentConvert, ThirtyTwoBitBothOrders) {
  const int w = 5, h = 4;
  auto src = test_image(w, h);
  for (int red_first : {1, 0}) {
    // The 0xAB fill shows any byte left unwritten, so the fourth byte must really be set to 0. The
    // width is odd, 5, and the source has three bytes per pixel.
    std::vector<uint8_t> dst(w * h * 4, 0xAB);
    // The arguments after the width are the first row, the end row and the channel order.
    present_copy_rows_rgb32(src.data(), dst.data(), w, 0, h, red_first);
    for (int p = 0; p < w * h; ++p) {
      const uint8_t* s = &src[p * 3];
      const uint8_t* d = &dst[p * 4];
      if (red_first) {
        EXPECT_EQ(d[0], s[2]) << p;  // B, G, R, 0 in memory
        EXPECT_EQ(d[2], s[0]) << p;
      } else {
        EXPECT_EQ(d[0], s[0]) << p;  // R, G, B, 0
        EXPECT_EQ(d[2], s[2]) << p;
      }
      EXPECT_EQ(d[1], s[1]) << p;
      EXPECT_EQ(d[3], 0) << p;
    }
  }
}

TEST(PresentConvert, Rgb565BothOrders) {
  // Pure colours show where each channel lands in the word.
  struct Case {
    uint8_t r, g, b;
    int red_first;
    uint16_t word;
  } cases[] = {
      {255, 0, 0, 1, 0xF800}, {0, 255, 0, 1, 0x07E0}, {0, 0, 255, 1, 0x001F},
      {255, 0, 0, 0, 0x001F}, {0, 0, 255, 0, 0xF800}, {255, 255, 255, 1, 0xFFFF},
      {8, 4, 8, 1, 0x0821},   {7, 3, 7, 1, 0x0000},
  };
  // {8, 4, 8} is the smallest step in each channel: 1 << 11 | 1 << 5 | 1 = 0x0821. {7, 3, 7} shows
  // the low bits are cut off, not rounded, giving 0.
  for (const Case& c : cases) {
    const uint8_t src[3] = {c.r, c.g, c.b};
    // Preset so that a word the call never wrote would fail.
    uint16_t word = 0x5555;
    present_copy_rows_rgb565(src, &word, 1, 0, 1, c.red_first);
    EXPECT_EQ(word, c.word) << int(c.r) << "," << int(c.g) << "," << int(c.b) << " order "
                            << c.red_first;
  }
}

TEST(PresentConvert, RowRangesSplitTheImage) {
  // The two halves converted separately equal the whole, and each call
  // touches only its own rows.
  const int w = 7, h = 9;
  auto src = test_image(w, h);
  std::vector<uint8_t> whole(w * h * 4, 0xAB), split(w * h * 4, 0xAB);
  present_copy_rows_rgb32(src.data(), whole.data(), w, 0, h, 1);
  // h / 2 is 4, so the rows from 4 on, starting at byte 4 * 7 * 4 = 112, must still hold 0xAB.
  present_copy_rows_rgb32(src.data(), split.data(), w, 0, h / 2, 1);
  for (size_t i = static_cast<size_t>(h / 2) * w * 4; i < split.size(); ++i)
    ASSERT_EQ(split[i], 0xAB) << "upper half wrote past its rows";
  // Rows 4 to 9 complete the image, so the end row is not itself written: the ranges are
  // half-open.
  present_copy_rows_rgb32(src.data(), split.data(), w, h / 2, h, 1);
  EXPECT_EQ(whole, split);

  std::vector<uint16_t> whole16(w * h, 0x1234), split16(w * h, 0x1234);
  present_copy_rows_rgb565(src.data(), whole16.data(), w, 0, h, 0);
  present_copy_rows_rgb565(src.data(), split16.data(), w, 0, h / 2, 0);
  present_copy_rows_rgb565(src.data(), split16.data(), w, h / 2, h, 0);
  EXPECT_EQ(whole16, split16);
}

TEST(PresentScale, NearestNeighbourColumns) {
  // 2:1 reads column 2j; 1:2 reads trunc(0.4 + j / 2) = 0, 0, 1, 1, 2, ...
  struct Case {
    int sw, dw;
    std::vector<int> columns;
  } cases[] = {
      {8, 4, {0, 2, 4, 6}},
      {4, 8, {0, 0, 1, 1, 2, 2, 3, 3}},
  };
  for (const Case& c : cases) {
    auto src = test_image(c.sw, 1);
    std::vector<uint8_t> dst(c.dw * 4, 0);
    // A single row and one band, so only the column choice is under test. Byte 0 of each
    // destination pixel is compared with byte 0 of the source pixel the rule picks.
    present_scale_rows_rgb32(src.data(), c.sw, 1, dst.data(), c.dw, 1, 0, 1, 0);
    for (int j = 0; j < c.dw; ++j)
      EXPECT_EQ(dst[j * 4], src[c.columns[j] * 3]) << "sw " << c.sw << " column " << j;
  }
}

TEST(PresentScale, MatchesTheRuleAndKeepsTopRowOnTop) {
  struct Size {
    int sw, sh, dw, dh;
  } sizes[] = {{37, 23, 101, 67}, {200, 100, 64, 48}, {16, 16, 16, 40}, {3, 2, 640, 480}};
  for (const Size& s : sizes) {
    auto src = test_image(s.sw, s.sh);
    std::vector<uint8_t> dst(s.dw * s.dh * 4, 0);
    present_scale_rows_rgb32(src.data(), s.sw, s.sh, dst.data(), s.dw, s.dh, 0, 1, 0);
    for (int i = 0; i < s.dh; ++i)
      for (int j = 0; j < s.dw; ++j) {
        // shown_pixel gives the source pixel the rule expects. ASSERT stops at the first wrong
        // pixel of a size.
        const uint8_t* e = shown_pixel(src, s.sw, s.sh, s.dw, s.dh, j, i);
        const uint8_t* d = &dst[(static_cast<size_t>(i) * s.dw + j) * 4];
        ASSERT_TRUE(d[0] == e[0] && d[1] == e[1] && d[2] == e[2])
            << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh << " at " << j << "," << i;
      }
    // The first destination row comes from the first source row (G = y).
    EXPECT_EQ(dst[1], src[1]);
  }
}

TEST(PresentScale, BandsAreByteIdenticalForAnyBandCount) {
  struct Size {
    int sw, sh, dw, dh;
  } sizes[] = {{512, 256, 640, 480}, {37, 23, 101, 67}, {64, 64, 50, 15}};
  for (const Size& s : sizes) {
    auto src = test_image(s.sw, s.sh);
    // The fills differ from the scaled output, so a row a band did not write stays distinguishable
    // from the reference.
    std::vector<uint8_t> one(s.dw * s.dh * 4, 0xAB);
    std::vector<uint16_t> one16(s.dw * s.dh, 0x1234);
    present_scale_rows_rgb32(src.data(), s.sw, s.sh, one.data(), s.dw, s.dh, 0, 1, 1);
    present_scale_rows_rgb565(src.data(), s.sw, s.sh, one16.data(), s.dw, s.dh, 0, 1, 1);
    for (int bands = 2; bands <= 5; ++bands) {
      std::vector<uint8_t> banded(one.size(), 0xAB);
      std::vector<uint16_t> banded16(one16.size(), 0x1234);
      for (int band = 0; band < bands; ++band) {
        std::vector<uint8_t> alone(one.size(), 0xAB);
        present_scale_rows_rgb32(src.data(), s.sw, s.sh, alone.data(), s.dw, s.dh, band, bands, 1);
        // A band writes exactly the rows of its 16-row stripes.
        for (int i = 0; i < s.dh; ++i) {
          // Rows go out in stripes of 16, dealt in turn. With 3 bands, rows 0-15 go to band 0,
          // 16-31 to band 1, 32-47 to band 2 and 48-63 to band 0 again. For dh = 15 only band 0
          // writes anything.
          const bool mine = (i / 16) % bands == band;
          const size_t row = static_cast<size_t>(i) * s.dw * 4;
          const bool same = std::memcmp(&alone[row], &one[row], s.dw * 4) == 0;
          ASSERT_EQ(mine, same) << "band " << band << "/" << bands << " row " << i;
        }
        present_scale_rows_rgb32(src.data(), s.sw, s.sh, banded.data(), s.dw, s.dh, band, bands,
                                 1);
        present_scale_rows_rgb565(src.data(), s.sw, s.sh, banded16.data(), s.dw, s.dh, band,
                                  bands, 1);
      }
      // Written one after another into one buffer, the bands give the same bytes as a single band,
      // for both formats.
      EXPECT_EQ(banded, one) << bands << " bands";
      EXPECT_EQ(banded16, one16) << bands << " bands";
    }
  }
}

TEST(PresentScale, Rgb565PixelsMatchTheUnscaledConversion) {
  auto src = test_image(4, 4);
  std::vector<uint16_t> dst(8 * 8, 0);
  // Scaling 4 x 4 to 8 x 8 doubles each side. The result is compared with the red-first reference
  // packing.
  present_scale_rows_rgb565(src.data(), 4, 4, dst.data(), 8, 8, 0, 1, 1);
  // Destination (3, 5) reads source (1, 2).
  EXPECT_EQ(dst[5 * 8 + 3], rgb565(&src[(2 * 4 + 1) * 3], 1));
}

// The pixel counts sit on either side of 500000 for the split and between 300000 and 307200 for
// two bands. One core never gets a split or more than one band, and 8 cores get 3 bands at 1024 x
// 512.
TEST(PresentThreads, SplitAndBandCounts) {
  struct Case {
    int cores;
    size_t pixels;
    int split, bands;
  } cases[] = {
      {2, 1024 * 512, 1, 2},   {1, 1024 * 512, 0, 1},   {8, 1024 * 512, 1, 3},
      {2, 640 * 480, 0, 2},    {1, 640 * 480, 0, 1},    {4, 1920 * 1080, 1, 3},
      {2, 500000, 0, 2},       {3, 500000, 0, 2},       {3, 500001, 1, 3},
      {2, 300000, 0, 1},       {8, 100 * 100, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(present_unscaled_split(c.cores, c.pixels), c.split) << c.cores << " " << c.pixels;
    EXPECT_EQ(present_scale_bands(c.cores, c.pixels), c.bands) << c.cores << " " << c.pixels;
  }
}

}  // namespace
