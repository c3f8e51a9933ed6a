// Terminal output: cell colours, the banded resize and whole frames printed
// to a pseudo-terminal of known size.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/x11_state.h"
#include "platform/terminal.h"
#include "tests/platform_linux/capture.h"
#include "tests/platform_linux/x_server.h"

namespace {

TEST(TerminalColour, EachReferenceHasItsOwnCode) {
  struct Case {
    uint8_t r, g, b;
    const char* sequence;
  } cases[] = {
      {255, 255, 255, "\33[47m"}, {0, 0, 0, "\33[40m"},     {255, 0, 0, "\33[41m"},
      {0, 255, 0, "\33[42m"},     {255, 128, 0, "\33[43m"}, {255, 0, 255, "\33[45m"},
      {0, 255, 255, "\33[46m"},   {77, 0, 0, "\33[41m"},    {0, 77, 0, "\33[42m"},
      {77, 51, 0, "\33[43m"},     {77, 77, 77, "\33[47m"},  {0, 0, 255, "\33[40m"},
      {10, 10, 10, "\33[40m"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(terminal_cell_background(c.r, c.g, c.b), c.sequence)
        << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

std::vector<uint8_t> gradient(int w, int h) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 31 + i / 7);
  return p;
}

TEST(TerminalResize, PicksNearestSourcePixels) {
  auto src = gradient(8, 6);
  std::vector<uint8_t> dst(4 * 3 * 3, 0);
  terminal_resize_rows_rgb(src.data(), 8, 6, 4, 3, dst.data(), 0, 0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(dst[(i * 4 + j) * 3 + k], src[((2 * i) * 8 + 2 * j) * 3 + k]) << j << "," << i;
}

TEST(TerminalResize, BandsTakeRowsModuloTheCountAndMatchOneBand) {
  const int sw = 123, sh = 77, dw = 80, dh = 24;
  auto src = gradient(sw, sh);
  std::vector<uint8_t> one(dw * dh * 3, 0xAB);
  terminal_resize_rows_rgb(src.data(), sw, sh, dw, dh, one.data(), 0, 1);
  for (int bands = 2; bands <= 8; ++bands) {
    std::vector<uint8_t> all(one.size(), 0xAB);
    for (int band = 0; band < bands; ++band) {
      std::vector<uint8_t> alone(one.size(), 0xAB);
      terminal_resize_rows_rgb(src.data(), sw, sh, dw, dh, alone.data(), band, bands);
      for (int i = 0; i < dh; ++i) {
        const bool same = std::memcmp(&alone[i * dw * 3], &one[i * dw * 3], dw * 3) == 0;
        ASSERT_EQ(same, i % bands == band) << band << "/" << bands << " row " << i;
      }
      terminal_resize_rows_rgb(src.data(), sw, sh, dw, dh, all.data(), band, bands);
    }
    EXPECT_EQ(all, one) << bands;
  }
  // The threaded driver gives the same cells.
  auto big = gradient(1024, 512);
  std::vector<uint8_t> single(dw * dh * 3, 0), threaded(dw * dh * 3, 0);
  terminal_resize_rows_rgb(big.data(), 1024, 512, dw, dh, single.data(), 0, 0);
  terminal_resize_frame(big.data(), 1024, 512, dw, dh, threaded.data());
  EXPECT_EQ(single, threaded);
}

TEST(TerminalResize, RgbaWorkerCopiesFourBytes) {
  const uint8_t src[2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t dst[4 * 4] = {};
  terminal_resize_rows_rgba(src, 2, 1, 4, 1, dst, 0, 0);
  const uint8_t want[16] = {1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8};
  EXPECT_EQ(0, std::memcmp(dst, want, sizeof want));
}

TEST(TerminalResize, BandCounts) {
  struct Case {
    int cores;
    long pixels;
    int bands;
  } cases[] = {{8, 1024 * 512, 8}, {8, 512 * 256, 2}, {8, 100 * 100, 1}, {1, 1024 * 512, 1},
               {8, 16383, 1},      {8, 16384, 2},     {8, 200000, 4},    {3, 200000, 3},
               {16, 1024 * 512, 8}, {8, 262144, 8}};
  for (const Case& c : cases)
    EXPECT_EQ(terminal_resize_bands(c.cores, c.pixels), c.bands) << c.cores << " " << c.pixels;
}

TEST(TerminalFrame, EightyByTwentyFourGetsOneFrameOf1920Cells) {
  // Top half red, bottom half white, one pixel per cell after scaling down.
  const int w = 160, h = 48;
  std::vector<uint8_t> image(w * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &image[(y * w + x) * 3];
      p[0] = 255;
      p[1] = p[2] = y < h / 2 ? 0 : 255;
    }
  run_isolated([&] {
    std::string text = print_to_terminal(80, 24, [&] { terminal_present_image(image.data(), w, h); });
    auto cells = cells_of(text);
    ASSERT_EQ(cells.size(), 1920u);
    EXPECT_EQ(cells.front(), "\33[41m");
    EXPECT_EQ(cells[11 * 80 + 79], "\33[41m");
    EXPECT_EQ(cells[12 * 80], "\33[47m");
    EXPECT_EQ(cells.back(), "\33[47m");
  });
}

TEST(TerminalFrame, ResizedTerminalResizesThePicture) {
  std::vector<uint8_t> image(64 * 64 * 3, 255);
  run_isolated([&] {
    auto first = cells_of(print_to_terminal(80, 24, [&] { terminal_present_image(image.data(), 64, 64); }));
    auto second = cells_of(print_to_terminal(40, 10, [&] { terminal_present_image(image.data(), 64, 64); }));
    EXPECT_EQ(first.size(), 1920u);
    EXPECT_EQ(second.size(), 400u);
  });
}

TEST(TerminalFrame, NothingIsPrintedWithoutATerminalSize) {
  std::vector<uint8_t> image(16 * 16 * 3, 255);
  run_isolated([&] {
    // One row or one column is too small; standard input that is no terminal
    // reports no size at all.
    EXPECT_EQ(print_to_terminal(80, 1, [&] { terminal_present_image(image.data(), 16, 16); }), "");
    EXPECT_EQ(print_to_terminal(1, 24, [&] { terminal_present_image(image.data(), 16, 16); }), "");
    int null_in = open("/dev/null", O_RDONLY);
    int saved = dup(STDIN_FILENO);
    dup2(null_in, STDIN_FILENO);
    int out = memfd_create("terminal-out", 0);
    int saved_out = dup(STDOUT_FILENO);
    dup2(out, STDOUT_FILENO);
    terminal_present_image(image.data(), 16, 16);
    dup2(saved_out, STDOUT_FILENO);
    dup2(saved, STDIN_FILENO);
    EXPECT_EQ(lseek(out, 0, SEEK_END), 0);
    close(out);
    close(null_in);
    close(saved);
    close(saved_out);
  });
}

}  // namespace
