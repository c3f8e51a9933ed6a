// show_sheet: plays the show's start-up and every built scene of the scene
// table once on the test platform (stand-in media, a 1024 x 512 window, the
// clock moving a fixed step per presented frame) and writes one PNG contact
// sheet: the last loading-screen frame, then the frame from the middle of
// each built scene, each at half size under a label with its number and
// name. While it plays it prints a line per scene with the mean brightness
// (0..255, over all pixels and channels) of its frames: of the middle frame,
// the lowest, the mean and the highest over the scene, the seconds it spends
// near white (a frame mean of 220 or more) and the mean of each second.
//
//   show_sheet [out.png [scene:seconds...]]
//
// The sheet goes to out.png (default: show_sheet.png in the working folder).
// Each scene:seconds (for example 17:7.5) also writes that scene's first
// frame at or after that many seconds at full size, as out-17-7.5.png.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <stb/stb_image_write.h>

#include "demo/show.h"
#include "tests/demo/show_test_support.h"
#include "vartok_engine/render/text_layout.h"

namespace {

constexpr int kWidth = 1024, kHeight = 512;
constexpr long double kStep = 0.1L;  // clock step per presented frame
constexpr int kCellWidth = kWidth / 2, kCellHeight = kHeight / 2;
constexpr int kLabelHeight = 20, kColumns = 4, kGap = 4;

struct Cell {
  std::string label;
  TestFrame frame;
};

struct Capture {
  const ShowScene* scene = nullptr;  // null during the loading screen
  long double scene_start = 0;
  bool taken = false;
  TestFrame loading;
  TestFrame middle;
  // mean brightness of each presented frame of the scene, with its time
  std::vector<std::pair<double, double>> brightness;
  // full-size frames asked for: scene number, seconds, file, written
  struct Wanted {
    int scene;
    double seconds;
    std::string path;
    bool written;
  };
  std::vector<Wanted> wanted;
  int scene_number = 0;
};
Capture g_capture;

double mean_brightness(const TestFrame& f) {
  if (f.pixels.empty()) return 0;
  uint64_t sum = 0;
  for (uint8_t v : f.pixels) sum += v;
  return static_cast<double>(sum) / static_cast<double>(f.pixels.size());
}

void on_present() {
  Capture& c = g_capture;
  if (!c.scene) {
    if (show_test::loading_bar_percent() >= 0) c.loading = testplat_last_frame();
  } else {
    const double t = static_cast<double>(clock_now() - c.scene_start);
    const TestFrame& f = testplat_last_frame();
    c.brightness.emplace_back(t, mean_brightness(f));
    for (Capture::Wanted& w : c.wanted)
      if (!w.written && w.scene == c.scene_number && t >= w.seconds && !f.pixels.empty()) {
        w.written = true;
        if (!stbi_write_png(w.path.c_str(), f.width, f.height, 3, f.pixels.data(), f.width * 3))
          std::fprintf(stderr, "show_sheet: cannot write %s\n", w.path.c_str());
        else
          std::printf("%s: scene %d at %.2f s\n", w.path.c_str(), w.scene, t);
      }
    if (!c.taken && clock_now() - c.scene_start >= c.scene->duration / 2.0L) {
      c.middle = testplat_last_frame();
      c.taken = true;
    }
  }
  testplat_advance(kStep);
}

// One line of the brightness table for the scene just played.
void print_brightness(const char* label, const Capture& c) {
  double lo = 255, hi = 0, sum = 0;
  int white = 0;
  std::vector<double> second_sum, second_count;
  for (const auto& [t, b] : c.brightness) {
    lo = std::min(lo, b);
    hi = std::max(hi, b);
    sum += b;
    white += b >= 220;
    const size_t s = static_cast<size_t>(std::max(0.0, t));
    if (s >= second_sum.size()) second_sum.resize(s + 1), second_count.resize(s + 1);
    second_sum[s] += b;
    second_count[s] += 1;
  }
  const size_t n = c.brightness.size();
  std::printf("%-28s %6.1f %6.1f %6.1f %6.1f %6.1f  ", label, mean_brightness(c.middle), n ? lo : 0.0,
              n ? sum / static_cast<double>(n) : 0.0, hi, white * static_cast<double>(kStep));
  for (size_t s = 0; s < second_sum.size(); ++s)
    std::printf(" %3.0f", second_count[s] > 0 ? second_sum[s] / second_count[s] : 0.0);
  std::printf("\n");
  std::fflush(stdout);
}

// A label in the glyph table's 16 x 16 cells (8 columns a character for
// the Latin letters), white on the sheet's dark background.
void draw_label(std::vector<uint8_t>& sheet, int sheet_width, int x0, int y0, const std::string& text) {
  int x = x0;
  for (unsigned char ch : text) {
    uint16_t rows[16];
    glyph_pattern(GLYPH_SET_UNICODE, ch, rows);
    for (int r = 0; r < 16; ++r)
      for (int col = 0; col < 8; ++col)
        if (rows[r] >> col & 1) {
          uint8_t* p = &sheet[(static_cast<size_t>(y0 + r) * sheet_width + x + col) * 3];
          p[0] = p[1] = p[2] = 255;
        }
    x += 8;
  }
}

// The frame scaled to the cell by averaging 2 x 2 pixels (any other size is
// sampled at the nearest pixel).
void draw_frame(std::vector<uint8_t>& sheet, int sheet_width, int x0, int y0, const TestFrame& f) {
  if (f.width <= 0 || f.height <= 0) return;
  for (int y = 0; y < kCellHeight; ++y)
    for (int x = 0; x < kCellWidth; ++x) {
      int sum[3] = {0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        const int sx = (2 * x + (k & 1)) * f.width / kWidth;
        const int sy = (2 * y + (k >> 1)) * f.height / kHeight;
        const uint8_t* s = &f.pixels[(static_cast<size_t>(sy) * f.width + sx) * 3];
        for (int c = 0; c < 3; ++c) sum[c] += s[c];
      }
      uint8_t* d = &sheet[(static_cast<size_t>(y0 + y) * sheet_width + x0 + x) * 3];
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(sum[c] / 4);
    }
}

int write_sheet(const std::vector<Cell>& cells, const std::string& path) {
  const int rows = (static_cast<int>(cells.size()) + kColumns - 1) / kColumns;
  const int pitch_x = kCellWidth + kGap, pitch_y = kLabelHeight + kCellHeight + kGap;
  const int width = kColumns * pitch_x + kGap, height = rows * pitch_y + kGap;
  std::vector<uint8_t> sheet(static_cast<size_t>(width) * height * 3, 40);
  for (size_t i = 0; i < cells.size(); ++i) {
    const int x = kGap + static_cast<int>(i % kColumns) * pitch_x;
    const int y = kGap + static_cast<int>(i / kColumns) * pitch_y;
    draw_label(sheet, width, x + 2, y + 2, cells[i].label);
    draw_frame(sheet, width, x, y + kLabelHeight, cells[i].frame);
  }
  return stbi_write_png(path.c_str(), width, height, 3, sheet.data(), width * 3) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  // The working folder changes to the private media folder below.
  const std::string out = fs::absolute(argc > 1 ? argv[1] : "show_sheet.png").string();
  const std::string stem = out.size() > 4 && out.ends_with(".png") ? out.substr(0, out.size() - 4) : out;
  for (int a = 2; a < argc; ++a) {
    int scene = 0;
    double seconds = 0;
    if (std::sscanf(argv[a], "%d:%lf", &scene, &seconds) != 2 || scene < 1 || scene > kShowSceneCount) {
      std::fprintf(stderr, "show_sheet: %s is not scene:seconds\n", argv[a]);
      return 2;
    }
    const std::string at = std::string(argv[a]).substr(std::string(argv[a]).find(':') + 1);
    g_capture.wanted.push_back({scene, seconds, stem + "-" + std::to_string(scene) + "-" + at + ".png", false});
  }

  show_test::WorkDir dir;
  if (!dir.ok()) {
    std::fprintf(stderr, "show_sheet: the stand-in media could not be made (is make_media built?)\n");
    return 1;
  }
  testplat_set_cpu_count(4);
  testplat_set_window(1, kWidth, kHeight);
  testplat_set_present_hook(on_present);
  testplat_reset_clock();
  std::printf("show_sheet: loading the stand-in media\n");
  std::fflush(stdout);
  if (show_startup() != 0) return 1;
  std::printf("%-28s %6s %6s %6s %6s %6s   %s\n", "mean brightness of scene", "middle", "lowest", "mean", "top",
              "white", "each second");

  std::vector<Cell> cells;
  cells.push_back({"loading screen", g_capture.loading});
  for (int i = 0; i < kShowSceneCount; ++i) {
    const ShowScene& scene = kShowScenes[i];
    if (!scene.run) continue;
    g_capture.scene = &scene;
    g_capture.scene_start = clock_now();
    g_capture.taken = false;
    g_capture.brightness.clear();
    g_capture.scene_number = i + 1;
    scene.run();
    char label[96];
    std::snprintf(label, sizeof label, "%d %s", i + 1, scene.name);
    print_brightness(label, g_capture);
    cells.push_back({label, g_capture.middle});
  }
  if (write_sheet(cells, out) != 0) {
    std::fprintf(stderr, "show_sheet: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("%s: %zu frames\n", out.c_str(), cells.size());
  return 0;
}
