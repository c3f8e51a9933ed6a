// The 2D build of the show's text scenes on its own: wavy outlined texts as
// the opening, title and sky scenes write them (three members of one line on
// top of each other, a second line, a half-transparent fade veil), moving
// and waving a little every frame, built by the layer build and drawn by the
// tile renderer at two sizes on 1, 2, 4 and 8 cores. Prints per run the
// median and 95th-percentile milliseconds of the layer build and of the 2D
// stage, the processor time of all threads per frame (the work, which stays
// meaningful on a busy machine) and a hash of every frame's sprite buffer,
// which must be the same for every core count.
//
//   bench_text_2d [frames] [core counts, comma-separated]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "bench/cpu_time.h"
#include "platform/clock.h"
#include "tests/platform/test_platform.h"
#include "vartok_engine/render/framebuffer.h"
#include "vartok_engine/render/layer_build.h"
#include "vartok_engine/render/layer_table.h"
#include "vartok_engine/render/sprite_tiles.h"
#include "vartok_engine/render/tile_render.h"
#include "vartok_engine/render/wavy_text.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSizes[][2] = {{1024, 512}, {1920, 1080}};

void set_size(int w, int h) {
  g_framebuffers.width = w;
  g_framebuffers.height = h;
  g_framebuffers.inv_width = 1.0f / static_cast<float>(w);
  g_framebuffers.inv_height = 1.0f / static_cast<float>(h);
}

// The texts of frame f, 0.2 s of show time after frame f - 1.
void write_texts(int f) {
  const float t = 0.2f * static_cast<float>(f), u = 0.01f * t, phase = -100 * t;
  text_wavy_2000("Farhold", 0.3f - u, 0.4f - 0.2f * u, 0.5f, 0.5f, 0.5f, 1, 0.13f, 0.3f, 0.014f, phase);
  text_wavy_1500("Farhold", 0.305f - 1.5f * u, 0.405f - 0.3f * u, 1, 1, 0.1f, 0.15f, 0.3f, 0.014f, phase);
  text_wavy_1000("Farhold", 0.31f - 2 * u, 0.41f - 0.4f * u, 1, 1, 0.05f, 0.25f, 0.3f, phase);
  text_wavy_at(2500, "\xE9\x9F\xB3 \xE6\xA5\xBD :Tamberlin", 0.1f + u, 0.65f - 0.2f * u, 0.5f, 0.5f,
               0.5f, 1, 0.16f, 0.3f, 2 * phase);
}

uint64_t hash_sprites(uint64_t h) {
  const SpriteBuffer& sb = g_sprite_buffer;
  const size_t n = static_cast<size_t>(sb.allocated_width) * sb.allocated_height * 4;
  for (size_t i = 0; i < n; ++i) h = (h ^ sb.pixels[i]) * 0x100000001b3ull;
  return h;
}

struct RunResult {
  double build_median, build_p95, stage_median, stage_p95, cpu_per_frame;
  uint64_t hash;
};

double at_share(std::vector<double> v, double share) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(static_cast<double>(v.size()) * share))];
}

RunResult run(int width, int height, int cores, int frames) {
  set_size(width, height);
  testplat_set_cpu_count(cores);
  // A fresh overlay: every layer cleared, the sprite buffer redrawn whole.
  for (uint32_t l = 1; l < 3000; ++l) layer_clear(l);
  layer_set_fade(0.2f);
  layer_reset_draw_list();
  layer_build_all(0);
  layer_render_stage();
  std::free(g_sprite_buffer.pixels);
  g_sprite_buffer = SpriteBuffer{};
  std::vector<double> build_ms, stage_ms;
  uint64_t hash = 1469598103934665603ull;
  const double cpu0 = cpu_ms();
  for (int f = 0; f < frames; ++f) {
    write_texts(f);
    const Clock::time_point t0 = Clock::now();
    layer_reset_draw_list();
    layer_build_all(0);
    const Clock::time_point t1 = Clock::now();
    layer_render_stage();
    const Clock::time_point t2 = Clock::now();
    build_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    stage_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    hash = hash_sprites(hash);
  }
  const double cpu = (cpu_ms() - cpu0) / frames;
  return {at_share(build_ms, 0.5), at_share(build_ms, 0.95), at_share(stage_ms, 0.5),
          at_share(stage_ms, 0.95), cpu, hash};
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 100000) : 50;
  const std::vector<int> cores = bench_core_counts(argc > 2 ? argv[2] : nullptr, {1, 2, 4, 8});
  frame_timing.fps = 60;
  frame_timing.step = 1.0f / 60;
  g_effects.layer_thread_mode = 0;
  std::printf("2D build of the text scenes: %d frames per run; ms per frame (median, p95), processor ms of "
              "all threads per frame\n",
              frames);
  std::printf("%-9s %5s | %12s %9s | %12s %9s | %9s | sprites\n", "size", "cores", "build median", "p95",
              "stage median", "p95", "cpu ms");
  bool same = true;
  for (const auto& sz : kSizes) {
    uint64_t reference = 0;
    for (size_t i = 0; i < cores.size(); ++i) {
      const RunResult r = run(sz[0], sz[1], cores[i], frames);
      if (i == 0) reference = r.hash;
      same = same && r.hash == reference;
      std::printf("%4dx%-4d %5d | %12.3f %9.3f | %12.3f %9.3f | %9.3f | %s %016llx\n", sz[0], sz[1], cores[i],
                  r.build_median, r.build_p95, r.stage_median, r.stage_p95, r.cpu_per_frame,
                  r.hash == reference ? "same" : "DIFFERS", static_cast<unsigned long long>(r.hash));
      std::fflush(stdout);
    }
  }
  std::printf(same ? "sprite buffers identical across core counts\n" : "SPRITE BUFFERS DIFFER across core counts\n");
  return same ? 0 : 1;
}
