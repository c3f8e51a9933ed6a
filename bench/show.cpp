// The show as a user sees it: every built scene of the scene table with the
// stand-in media, the test platform's clock moving a fixed step per
// presented frame, at the show's render size and at 1920x1080, on 1, 2, 3
// and 8 cores. Per scene it prints the median, 99th-percentile and longest
// frame time and the frames per second, the time per stage and a hash of
// every presented frame, which must be the same on every core count: the
// program exits with status 1 when a hash differs or a run ended early.
//
// Each size and core count runs in a child process forked after one
// start-up, so that every run starts from the same state. The child first
// takes its own copy of the pages the start-up left in memory, so that the
// copies a fork makes on the first write to a shared page are not counted in
// the frames (a show that was never forked does not make them).
//
//   bench_show [step seconds] [scene name parts] [core counts] [sizes] [slow ms]
//
// Name parts, core counts and sizes are comma-separated lists (for example
// `bench_show 0.2 01_,22_ 1,8 1024x512`); "-" or nothing takes every scene,
// 1, 2, 3 and 8 cores and both sizes. With a slow-frame limit in ms, every
// frame longer than it is also listed with its stage times and the time
// outside the stages (the scene's own work), before the table of its run.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_args.h"
#include "platform/present_convert.h"
#include "tests/demo/show_test_support.h"
#include "vartok_engine/brelnik/sound_decode.h"
#include "vartok_engine/render/stage_times.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSizes[][2] = {{1024, 512}, {1920, 1080}};
constexpr int kCores[] = {1, 2, 3, 8};
constexpr int kStages = RENDER_STAGE_COUNT + 1;  // the engine's stages and the present conversion
constexpr const char* kStageNames[kStages] = {"transform", "lighting", "raster", "2D", "compose", "present"};
// The present conversion is timed on every n-th frame only.
constexpr int kConvertEvery = 4;

// What one scene of one run measured; sent from the child to the parent.
struct SceneResult {
  int scene;  // index in the scene table
  int frames;
  double median_ms, p99_ms, max_ms, fps;
  double stage_ms[kStages];  // mean per frame
  uint64_t hash;
};

uint64_t hash_bytes(const uint8_t* p, size_t n, uint64_t h) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 0x100000001b3ull;
    h ^= h >> 29;
  }
  for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

// Per-frame records of the scene being run.
struct Recording {
  long double step = 0.1L;
  Clock::time_point frame_start;
  Clock::time_point frame_end;
  std::vector<double> frame_ms;
  double stage_s[kStages] = {};
  int converted = 0;
  uint64_t hash = 1469598103934665603ull;
  std::vector<uint8_t> converted_pixels;
  // Frames longer than slow_ms (0: none) with their stage times.
  double slow_ms = 0;
  struct Slow {
    int frame;
    double ms;
    double stage_ms[RENDER_STAGE_COUNT];
  };
  std::vector<Slow> slow;
};

Recording g_rec;

// Called by the test platform when a frame is presented, before it keeps its
// copy of the frame: the frame's time ends here.
void on_present_begin() { g_rec.frame_end = Clock::now(); }

// Called by the test platform after every presented frame; the checks below
// are not counted.
void on_present() {
  Recording& r = g_rec;
  const Clock::time_point end = r.frame_end;
  const double frame_ms = std::chrono::duration<double, std::milli>(end - r.frame_start).count();
  r.frame_ms.push_back(frame_ms);
  RenderStageTimes& st = g_render_stage_times;
  Recording::Slow slow{static_cast<int>(r.frame_ms.size()) - 1, frame_ms, {}};
  for (int s = 0; s < RENDER_STAGE_COUNT; ++s) {
    r.stage_s[s] += st.seconds[s];
    slow.stage_ms[s] = 1000.0 * st.seconds[s];
    st.seconds[s] = 0;
  }
  if (r.slow_ms > 0 && frame_ms > r.slow_ms) r.slow.push_back(slow);
  const TestFrame& f = testplat_last_frame();
  const size_t bytes = f.pixels.size();
  r.hash = hash_bytes(f.pixels.data(), bytes, r.hash ^ (static_cast<uint64_t>(f.width) << 32 | f.height));
  if (r.frame_ms.size() % kConvertEvery == 1 && f.width > 0) {
    // The conversion a window present does on its thread: RGB24 to 32 bits.
    r.converted_pixels.resize(static_cast<size_t>(f.width) * f.height * 4);
    const Clock::time_point c0 = Clock::now();
    present_copy_rows_rgb32(f.pixels.data(), r.converted_pixels.data(), f.width, 0, f.height, 1);
    r.stage_s[RENDER_STAGE_COUNT] += std::chrono::duration<double>(Clock::now() - c0).count();
    ++r.converted;
  }
  testplat_advance(r.step);
  r.frame_start = Clock::now();
}

SceneResult summarise(int scene) {
  Recording& r = g_rec;
  SceneResult out{};
  out.scene = scene;
  out.hash = r.hash;
  std::vector<double> ms = r.frame_ms;
  out.frames = static_cast<int>(ms.size());
  if (ms.empty()) return out;
  std::sort(ms.begin(), ms.end());
  out.median_ms = ms[ms.size() / 2];
  out.p99_ms = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  out.max_ms = ms.back();
  double total = 0;
  for (double v : ms) total += v;
  out.fps = total > 0 ? 1000.0 * static_cast<double>(ms.size()) / total : 0;
  for (int s = 0; s < RENDER_STAGE_COUNT; ++s) out.stage_ms[s] = 1000.0 * r.stage_s[s] / static_cast<double>(ms.size());
  out.stage_ms[RENDER_STAGE_COUNT] = r.converted ? 1000.0 * r.stage_s[RENDER_STAGE_COUNT] / r.converted : 0;
  return out;
}

// Lists the scene's frames over the slow-frame limit: the frame's number in
// the scene, its time, the engine's stages and what is left outside them.
void print_slow_frames(const char* scene, int width, int height, int cores) {
  for (const Recording::Slow& f : g_rec.slow) {
    std::printf("slow frame: %-27s %dx%d %d cores frame %4d %8.3f ms |", scene, width, height, cores, f.frame, f.ms);
    double staged = 0;
    for (int s = 0; s < RENDER_STAGE_COUNT; ++s) {
      std::printf(" %s %.3f", kStageNames[s], f.stage_ms[s]);
      // 2D runs beside the 3D frame on several cores: not part of the sum.
      if (s != RENDER_STAGE_2D || cores == 1) staged += f.stage_ms[s];
    }
    std::printf(" | other %.3f\n", f.ms - staged);
  }
  std::fflush(stdout);
}

bool scene_selected(const ShowScene& scene, const char* only) {
  if (scene.run == nullptr) return false;
  const std::vector<std::string> parts = bench_list_parts(only);
  if (parts.empty()) return true;
  for (const std::string& part : parts)
    if (std::strstr(scene.name, part.c_str()) != nullptr) return true;
  return false;
}

// One pass over the selected scenes at one size and core count; writes one
// SceneResult per scene to fd. Runs in a child process.
void run_pass(int width, int height, int cores, long double step, const char* only, double slow_ms, int fd) {
  testplat_set_cpu_count(cores);
  g_rec.slow_ms = slow_ms;
  testplat_set_window(1, width, height);
  g_rec.step = step;
  g_render_stage_times = RenderStageTimes{};
  g_render_stage_times.enabled = true;
  testplat_set_present_hook(on_present);
  testplat_set_present_begin_hook(on_present_begin);
  // As a pass of the show loop: the theme, the start time, then the scenes.
  music_play_theme();
  g_show_start_time = static_cast<float>(clock_now());
  for (int i = 0; i < kShowSceneCount; ++i) {
    const ShowScene& scene = kShowScenes[i];
    if (!scene_selected(scene, only)) continue;
    Recording& r = g_rec;
    r.frame_ms.clear();
    std::fill(std::begin(r.stage_s), std::end(r.stage_s), 0.0);
    r.converted = 0;
    r.hash = 1469598103934665603ull;
    r.frame_start = Clock::now();
    r.slow.clear();
    scene.run();
    print_slow_frames(scene.name, width, height, cores);
    const SceneResult res = summarise(i);
    if (write(fd, &res, sizeof res) != static_cast<ssize_t>(sizeof res)) _exit(2);
  }
  testplat_set_present_hook(nullptr);
  testplat_set_present_begin_hook(nullptr);
}

// After a fork the child shares the parent's pages until one side writes
// them; the first write to each then copies it, and on several cores every
// copy also stops the other cores to drop the old page. Writes the child
// makes into memory the start-up filled (the world's triangles, the frame
// buffers) would so be slower than in a show that was never forked, most of
// all in the first frame of a scene. This copies, before anything is timed,
// every page of the private writable mappings that is in memory; pages never
// touched stay untouched, so first touches of fresh memory still count.
// Returns the bytes made private, or -1 where the kernel cannot do it.
long long own_shared_pages() {
#ifdef MADV_POPULATE_WRITE
  std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
  if (FILE* maps = std::fopen("/proc/self/maps", "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
      unsigned long long start = 0, end = 0;
      char perms[8] = {};
      if (std::sscanf(line, "%llx-%llx %7s", &start, &end, perms) != 3) continue;
      if (perms[0] == 'r' && perms[1] == 'w' && perms[3] == 'p' && end > start)
        ranges.emplace_back(static_cast<uintptr_t>(start), static_cast<uintptr_t>(end));
    }
    std::fclose(maps);
  }
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  constexpr uintptr_t kChunk = uintptr_t{1} << 30;
  std::vector<unsigned char> resident(kChunk / page);
  long long bytes = 0;
  for (const auto& [start, end] : ranges) {
    for (uintptr_t at = start; at < end; at += kChunk) {
      const uintptr_t len = std::min(kChunk, end - at);
      if (mincore(reinterpret_cast<void*>(at), len, resident.data()) != 0) continue;
      const size_t pages = len / page;
      for (size_t i = 0; i < pages;) {
        if (!(resident[i] & 1)) {
          ++i;
          continue;
        }
        size_t j = i;
        while (j < pages && (resident[j] & 1)) ++j;
        if (madvise(reinterpret_cast<void*>(at + i * page), (j - i) * page, MADV_POPULATE_WRITE) != 0) return -1;
        bytes += static_cast<long long>((j - i) * page);
        i = j;
      }
    }
  }
  return bytes;
#else
  return -1;
#endif
}

// Forks a child for one pass and collects its results; empty when it failed.
std::vector<SceneResult> run_child(int width, int height, int cores, long double step, const char* only,
                                   double slow_ms) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (own_shared_pages() < 0) std::fprintf(stderr, "show benchmark: shared pages stay shared in the child\n");
    run_pass(width, height, cores, step, only, slow_ms, fds[1]);
    close(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  std::vector<SceneResult> results;
  SceneResult res;
  for (;;) {
    size_t got = 0;
    while (got < sizeof res) {
      const ssize_t n = read(fds[0], reinterpret_cast<char*>(&res) + got, sizeof res - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got < sizeof res) break;
    results.push_back(res);
  }
  close(fds[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return results;
}

void print_header() {
  std::printf("%-27s %-9s %5s %6s %9s %8s %8s %7s |", "scene", "size", "cores", "frames", "median ms", "p99 ms",
              "max ms", "fps");
  for (const char* n : kStageNames) std::printf(" %9s", n);
  std::printf(" | image\n");
}

void print_row(const char* name, const char* size, int cores, const SceneResult& r, const char* same) {
  std::printf("%-27s %-9s %5d %6d %9.3f %8.3f %8.3f %7.1f |", name, size, cores, r.frames, r.median_ms, r.p99_ms,
              r.max_ms, r.fps);
  for (double v : r.stage_ms) std::printf(" %9.3f", v);
  std::printf(" | %s %016llx\n", same, static_cast<unsigned long long>(r.hash));
}

}  // namespace

int main(int argc, char** argv) {
  const long double step = argc > 1 ? std::max(0.001L, std::strtold(argv[1], nullptr)) : 0.2L;
  const char* only = argc > 2 ? argv[2] : nullptr;
  const std::vector<int> cores_list =
      bench_core_counts(argc > 3 ? argv[3] : nullptr, std::vector<int>(std::begin(kCores), std::end(kCores)));
  std::vector<std::pair<int, int>> sizes;
  for (const auto& sz : kSizes) sizes.emplace_back(sz[0], sz[1]);
  if (argc > 4 && !bench_list_parts(argv[4]).empty()) {
    sizes.clear();
    for (const std::string& s : bench_list_parts(argv[4])) {
      int w = 0, h = 0;
      if (std::sscanf(s.c_str(), "%dx%d", &w, &h) == 2 && w >= 128 && h >= 64 && w <= 8192 && h <= 8192)
        sizes.emplace_back(w, h);
    }
  }
  const double slow_ms = argc > 5 ? std::max(0.0, std::atof(argv[5])) : 0.0;
  show_test::WorkDir dir;
  if (!dir.ok()) {
    std::printf("show benchmark: the stand-in media could not be made\n");
    return 1;
  }
  // Start-up as on a machine with several cores: the 1024x512 render size.
  testplat_set_cpu_count(4);
  testplat_set_window(1, 1024, 512);
  const Clock::time_point s0 = Clock::now();
  if (show_test::start_show_at_time_zero() != 0) {
    std::printf("show benchmark: the show did not start\n");
    return 1;
  }
  const double startup_s = std::chrono::duration<double>(Clock::now() - s0).count();
  std::printf("show benchmark: clock step %.3f s per frame, start-up (loading screen) %.2f s\n",
              static_cast<double>(step), startup_s);
  // The theme at the start of each pass: decoded at the first, kept after.
  double theme_ms[2] = {0, 0};
  for (double& ms : theme_ms) {
    const Clock::time_point t0 = Clock::now();
    const PcmSound theme = sound_load_kept(kAudioThemeName);
    ms = theme.samples ? std::chrono::duration<double, std::milli>(Clock::now() - t0).count() : -1;
  }
  std::printf("theme start: first pass %.1f ms (decode), later passes %.1f ms (kept)\n", theme_ms[0], theme_ms[1]);
  std::printf("stage columns: mean ms per frame; 2D runs beside the 3D frame on 2+ cores; present = RGB24 to "
              "32-bit conversion of the frame on one thread (the window's present thread does it)\n");
  print_header();
  bool all_same = true, all_ran = true;
  for (const auto& [width, height] : sizes) {
    char size_text[32];
    std::snprintf(size_text, sizeof size_text, "%dx%d", width, height);
    std::vector<SceneResult> reference;
    for (int cores : cores_list) {
      const std::vector<SceneResult> results = run_child(width, height, cores, step, only, slow_ms);
      if (results.empty()) {
        std::printf("%-27s %-9s %5d  FAILED (the run ended early)\n", "-", size_text, cores);
        all_ran = false;
        continue;
      }
      if (reference.empty()) reference = results;
      SceneResult whole{};
      std::vector<double> all_ms;
      double total_ms = 0;
      int frames = 0;
      for (size_t i = 0; i < results.size(); ++i) {
        const SceneResult& r = results[i];
        const bool same = i < reference.size() && reference[i].hash == r.hash && reference[i].scene == r.scene;
        all_same = all_same && same;
        print_row(kShowScenes[r.scene].name, size_text, cores, r, same ? "same" : "DIFFERS");
        frames += r.frames;
        total_ms += r.frames > 0 ? 1000.0 * r.frames / r.fps : 0;
        whole.max_ms = std::max(whole.max_ms, r.max_ms);
        whole.p99_ms = std::max(whole.p99_ms, r.p99_ms);
        for (int s = 0; s < kStages; ++s) whole.stage_ms[s] += r.stage_ms[s] * r.frames;
      }
      whole.frames = frames;
      whole.fps = total_ms > 0 ? 1000.0 * frames / total_ms : 0;
      whole.median_ms = frames > 0 ? total_ms / frames : 0;
      for (double& v : whole.stage_ms) v = frames > 0 ? v / frames : 0;
      std::printf("%-27s %-9s %5d %6d %9.3f %8.3f %8.3f %7.1f |", "(all scenes: mean, worst p99)", size_text, cores,
                  whole.frames, whole.median_ms, whole.p99_ms, whole.max_ms, whole.fps);
      for (double v : whole.stage_ms) std::printf(" %9.3f", v);
      std::printf(" |\n");
      std::fflush(stdout);
    }
  }
  std::printf(all_same ? "show images identical across core counts\n" : "SHOW IMAGES DIFFER across core counts\n");
  return all_same && all_ran ? 0 : 1;
}
