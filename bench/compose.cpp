// The composition of a finished frame on its own: the effect mixes the
// show's scenes use (the focus blur with its own reaches, alone and with the
// final glow; the small focus blur; the effects-pass glow with edge
// smoothing; the final glow with motion blur) over a patterned image and
// depth buffer, at the show's render size and at 1920x1080, on 1, 2, 3 and
// 8 cores with the band count the frame driver chooses. Prints per run the
// median and fastest milliseconds of one composition (the fastest stays
// meaningful on a busy machine), the processor time of all threads per
// composition and a hash of the composed images, which must be the same on
// every core count: the program exits with status 1 when one differs.
//
//   bench_compose [compositions per run] [core counts, comma-separated]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_args.h"
#include "bench/cpu_time.h"
#include "platform/clock.h"
#include "tests/platform/test_platform.h"
#include "vartok_engine/render/compositor.h"
#include "vartok_engine/render/frame_driver.h"
#include "vartok_engine/render/framebuffer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSizes[][2] = {{1024, 512}, {1920, 1080}};

struct Mix {
  const char* name;
  int focus;
  float focus_size;  // 0: the small blur
  int glow, edge;
  float motion;
};

// 0.01 of the height gives the reaches 2 and 5 rows at 1024x512.
constexpr Mix kMixes[] = {
    {"focus blur", 1, 0.01f, 0, 0, 0},
    {"focus blur, final glow", 1, 0.01f, 1, 0, 0},
    {"small focus blur", 1, 0, 0, 0, 0},
    {"effects glow, smoothing", 0, 0, 1, 1, 0},
    {"final glow, motion blur", 0, 0, 1, 0, 0.3f},
};

struct Frame {
  int w = 0, h = 0;
  std::vector<uint8_t> image, sprite, history;
  std::vector<uint32_t> depth;
};

// Bright and dark pixels, near, middle and far depths in patches, and a
// sprite layer of mostly empty pixels with some text-like runs.
Frame make_frame(int w, int h) {
  Frame f;
  f.w = w;
  f.h = h;
  const size_t n = static_cast<size_t>(w) * h;
  f.image.resize(n * 3);
  f.sprite.assign(n * 4, 0);
  f.depth.resize(n);
  f.history.resize(n * 3);
  uint32_t s = 12345;
  auto next = [&s] {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      const uint32_t r = next();
      const bool bright_patch = ((x / 40) + (y / 30)) % 5 == 0;
      for (int k = 0; k < 3; ++k)
        f.image[i * 3 + k] = static_cast<uint8_t>(bright_patch ? 200 + (r >> (4 * k)) % 56 : (r >> (4 * k)) % 160);
      const int band = ((x / 64) + (y / 48)) % 4;
      f.depth[i] = band == 0 ? 0x7F7F7F7Fu : static_cast<uint32_t>(2000 + band * 6000 + r % 3000);
      if ((y / 8) % 6 == 0 && (x / 5) % 3 != 0) {
        f.sprite[i * 4] = 255;
        f.sprite[i * 4 + 1] = 240;
        f.sprite[i * 4 + 2] = 200;
        f.sprite[i * 4 + 3] = static_cast<uint8_t>(r % 2 ? 255 : 128);
      }
      for (int k = 0; k < 3; ++k) f.history[i * 3 + k] = static_cast<uint8_t>(r >> (3 * k));
    }
  return f;
}

void set_effects(const Mix& m, Frame& f) {
  g_effects.focus_enabled = m.focus;
  g_effects.focus_size = m.focus_size;
  g_effects.focus_near = 5.0f;
  g_effects.focus_far = 15.0f;
  g_effects.glow_enabled = m.glow;
  g_effects.glow_passes = 2;
  g_effects.glow_radius = 0.02f;
  g_effects.glow_threshold = 0.7f;
  g_effects.edge_smoothing = m.edge;
  g_effects.effect_scale_on = 0;
  g_effects.motion_blur = m.motion;
  g_effects.motion_history = f.history.data();
  g_effects.motion_history_width = f.w;
  g_effects.motion_history_height = f.h;
}

struct RunResult {
  double median_ms, fastest_ms, cpu_ms_each;
  uint64_t hash;
};

RunResult run(const Mix& mix, const Frame& start, int cores, int count) {
  Frame f = start;
  g_framebuffers.width = f.w;
  g_framebuffers.height = f.h;
  g_framebuffers.depth = f.depth.data();
  const int bands = render_threads_compose(cores, f.w, f.h, 1, 0);
  const int workers = std::min(cores, kComposeMaxBands);
  std::vector<double> ms;
  uint64_t hash = 1469598103934665603ull;
  double cpu = 0;
  for (int i = 0; i < count; ++i) {
    // Every composition starts from the same image and history.
    f.image = start.image;
    f.history = start.history;
    set_effects(mix, f);
    g_effects.motion_history_valid = 1;
    g_framebuffers.colour = f.image.data();
    const double c0 = cpu_ms();
    const Clock::time_point t0 = Clock::now();
    compose_run_shared(f.image.data(), f.w, f.h, f.sprite.data(), f.w, f.h, bands, workers);
    const Clock::time_point t1 = Clock::now();
    cpu += cpu_ms() - c0;
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    if (i == 0)
      for (uint8_t b : f.image) hash = (hash ^ b) * 0x100000001b3ull;
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front(), cpu / count, hash};
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 100000) : 40;
  const std::vector<int> cores = bench_core_counts(argc > 2 ? argv[2] : nullptr, {1, 2, 3, 8});
  frame_timing.fps = 60;
  frame_timing.step = 1.0f / 60;
  std::printf("composition of one frame: %d per run; ms (median, fastest), processor ms of all threads each\n",
              count);
  std::printf("%-24s %-9s %5s %5s | %9s %9s | %9s | image\n", "effects", "size", "cores", "bands", "median",
              "fastest", "cpu");
  bool differ = false;
  for (const auto& size : kSizes) {
    const Frame start = make_frame(size[0], size[1]);
    for (const Mix& mix : kMixes) {
      uint64_t first = 0;
      for (size_t c = 0; c < cores.size(); ++c) {
        testplat_set_cpu_count(cores[c]);
        const RunResult r = run(mix, start, cores[c], count);
        if (c == 0) first = r.hash;
        const bool same = r.hash == first;
        differ = differ || !same;
        char size_text[32];
        std::snprintf(size_text, sizeof size_text, "%dx%d", size[0], size[1]);
        std::printf("%-24s %-9s %5d %5d | %9.3f %9.3f | %9.3f | %s %016llx\n", mix.name, size_text, cores[c],
                    render_threads_compose(cores[c], size[0], size[1], 1, 0), r.median_ms, r.fastest_ms,
                    r.cpu_ms_each, same ? "same" : "DIFFERS", static_cast<unsigned long long>(r.hash));
      }
    }
  }
  g_effects.motion_history = nullptr;
  g_framebuffers = FrameBuffers{};
  if (differ) {
    std::printf("COMPOSED IMAGES DIFFER across core counts\n");
    return 1;
  }
  std::printf("composed images identical across core counts\n");
  return 0;
}
