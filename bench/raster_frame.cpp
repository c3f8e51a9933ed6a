// Frame benchmark of the rasteriser: fixed scenes built through the object
// API, rendered with render_frame at two sizes on 1, 2, 4 and 8 cores (the
// frame driver sizes every stage by the core count, as on a machine with
// that many). Prints the median and 95th-percentile milliseconds per frame,
// the median processor time of all threads per frame (the work, which stays
// meaningful on a busy machine), and checks that the image and the depth
// buffer are identical for every core count.
//
//   bench_raster_frame [frames] [warm-up frames] [scene name]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "tests/platform/test_platform.h"
#include "tests/render/frame_scenes.h"
#include "vartok_engine/render/renderer.h"

namespace {

// One whole frame on `cores` cores: clear, the scene stages (nothing moves
// in these scenes) and the raster stage.
void frame(int cores) {
  testplat_set_cpu_count(cores);
  render_frame(nullptr, nullptr);
}

// Processor time of the whole process (all threads) in milliseconds.
double cpu_ms() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  const int warmup = argc > 2 ? std::max(0, std::atoi(argv[2])) : 20;
  const struct {
    const char* name;
    void (*build)();
  } scenes[] = {{"fill", frame_scenes::build_fill},
                {"triangles", frame_scenes::build_triangles},
                {"mixed", frame_scenes::build_mixed}};
  const int sizes[][2] = {{1024, 512}, {1920, 1080}};
  const int core_counts[] = {1, 2, 4, 8};
  std::printf("%-10s %-10s %7s %10s %10s %9s %10s %9s  %s\n", "scene", "size", "cores", "median ms",
              "p95 ms", "speed-up", "cpu ms", "polygons", "image (hash of colour and depth)");
  bool all_same = true;
  const char* only = argc > 3 ? argv[3] : nullptr;
  for (const auto& sc : scenes) {
    if (only && std::strcmp(only, sc.name) != 0) continue;
    sc.build();
    for (const auto& sz : sizes) {
      framebuffer_set_size(sz[0], sz[1]);
      uint64_t ref = 0;
      double base = 0;
      for (int t : core_counts) {
        for (int i = 0; i < warmup; ++i) frame(t);
        std::vector<double> ms, cpu;
        ms.reserve(static_cast<size_t>(frames));
        cpu.reserve(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i) {
          const double c0 = cpu_ms();
          const auto t0 = std::chrono::steady_clock::now();
          frame(t);
          ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
          cpu.push_back(cpu_ms() - c0);
        }
        std::sort(ms.begin(), ms.end());
        std::sort(cpu.begin(), cpu.end());
        const double median = ms[ms.size() / 2];
        const double p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
        const uint64_t h = frame_scenes::frame_hash();
        if (t == 1) {
          ref = h;
          base = median;
        }
        const bool same = h == ref;
        all_same = all_same && same;
        char size_text[32];
        std::snprintf(size_text, sizeof size_text, "%dx%d", sz[0], sz[1]);
        std::printf("%-10s %-10s %7d %10.3f %10.3f %8.2fx %10.3f %9d  %s %016llx\n", sc.name, size_text, t,
                    median, p95, base / median, cpu[cpu.size() / 2], g_poly_counters.rendered,
                    same ? "same" : "DIFFERS", static_cast<unsigned long long>(h));
        std::fflush(stdout);
      }
    }
  }
  frame_scenes::clear_objects();
  std::printf(all_same ? "images identical across core counts\n" : "IMAGES DIFFER across core counts\n");
  return all_same ? 0 : 1;
}
