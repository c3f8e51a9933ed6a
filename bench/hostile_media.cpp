// Load time and memory of the largest media files the readers accept, and
// of refused picture bombs: no file under 1 MB may take more than 1 s or
// 512 MB to load through any reader, figure building included. The
// max_rss_mb counter is the process's peak resident size so far.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/sound_files.h"
#include "tests/hostile/ogg_streams.h"
#include "vartok_engine/brelnik/sound_decode.h"
#include "vartok_engine/scene/picmesh.h"
#include "vartok_engine/scene/texture_registry.h"
#include "vartok_engine/scene/texture_table.h"

namespace {

using sound_fixtures::Bytes;

double max_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0;
}

// A private working folder for the picture files, removed at exit.
struct Folder {
  std::string path;
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vartok_bench_XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
    if (!path.empty()) std::filesystem::current_path(path);
  }
  ~Folder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};
Folder& folder() {
  static Folder f;
  return f;
}

void write(const std::string& name, const Bytes& bytes) {
  FILE* f = std::fopen((folder().path + "/" + name).c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

uint32_t crc32_of(const Bytes& b, size_t from) {
  return uint32_t(crc32(0, b.data() + from, uInt(b.size() - from)));
}

void chunk(Bytes& out, const char* type, const Bytes& data) {
  for (int i = 3; i >= 0; --i) out.push_back(uint8_t(data.size() >> (8 * i)));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uint32_t c = crc32_of(out, start);
  for (int i = 3; i >= 0; --i) out.push_back(uint8_t(c >> (8 * i)));
}

// An RGB PNG of w x h pixels of one colour declaring `declared_w` columns.
Bytes flat_png(uint32_t w, uint32_t h, uint32_t declared_w) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  for (uint32_t v : {declared_w, h})
    for (int i = 3; i >= 0; --i) ihdr.push_back(uint8_t(v >> (8 * i)));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  Bytes rows(size_t(h) * (1 + size_t(w) * 3), 90);
  for (size_t r = 0; r < h; ++r) rows[r * (1 + size_t(w) * 3)] = 0;
  uLongf len = compressBound(uLong(rows.size()));
  Bytes z(len);
  compress2(z.data(), &len, rows.data(), uLong(rows.size()), 9);
  z.resize(len);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  return out;
}

// Silence repeated to about `seconds` of 44100 Hz stereo.
Bytes long_silence(int seconds) {
  const Bytes two = sound_fixtures::make_ogg(2, 44100, 88200, [](long, int) { return 0.0f; });
  const std::vector<ogg_streams::Packet> p = ogg_streams::split(two);
  std::vector<ogg_streams::Packet> out(p.begin(), p.begin() + 3);
  for (int t = 0; t < seconds / 2; ++t)
    for (size_t i = 3; i < p.size(); ++i)
      out.push_back({p[i].data, p[i].granule < 0 ? -1 : p[i].granule + 88200LL * t});
  return ogg_streams::join(out);
}

void BM_OggNearTheLengthCap(benchmark::State& state) {
  const Bytes file = long_silence(int(state.range(0)));
  for (auto _ : state) {
    PcmSound pcm = sound_decode_ogg_memory(file.data(), file.size());
    benchmark::DoNotOptimize(pcm.samples);
    std::free(pcm.samples);
  }
  state.counters["file_kb"] = double(file.size()) / 1024.0;
  state.counters["max_rss_mb"] = max_rss_mb();
}
BENCHMARK(BM_OggNearTheLengthCap)->Arg(370)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 2048 x 2048 picture (the budget) loaded and doubled once by the registry;
// the 2049-column one is refused from its header.
void BM_PictureAtTheBudget(benchmark::State& state) {
  const std::string name = state.range(0) ? "wide.png" : "budget.png";
  write(name, flat_png(2048, 2048, state.range(0) ? 2049 : 2048));
  for (auto _ : state) {
    tex_set_upscale_count(2);
    const int slot = tex_get_or_load(name.c_str());
    benchmark::DoNotOptimize(slot);
    tex_free_slot_checked(slot);
    tex_set_upscale_count(0);
  }
  state.counters["max_rss_mb"] = max_rss_mb();
}
BENCHMARK(BM_PictureAtTheBudget)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A figure built from a picture at the budget, doubled as far as allowed.
void BM_FigureFromAPictureAtTheBudget(benchmark::State& state) {
  write("figure.png", flat_png(2048, 2048, 2048));
  for (auto _ : state) {
    tex_set_upscale_count(2);
    benchmark::DoNotOptimize(picmesh_build(0, "figure.png"));
    for (int s = 1; s < tex_capacity(); ++s) tex_free_slot(s);
    tex_set_upscale_count(0);
  }
  state.counters["max_rss_mb"] = max_rss_mb();
}
BENCHMARK(BM_FigureFromAPictureAtTheBudget)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
