// Frame benchmark of the rasteriser: fixed scenes built through the object
// API, rendered with render_frame at two sizes on 1, 2, 4 and 8 cores (the
// frame driver sizes every stage by the core count, as on a machine with
// that many). Prints the median and 95th-percentile milliseconds per frame,
// the median processor time of all threads per frame (the work, which stays
// meaningful on a busy machine), and checks that the image and the depth
// buffer are identical for every core count.
//
// Beside each figure it prints the same scene drawn by OpenGL on the
// processor (Mesa's llvmpipe through OSMesa, with as many rasteriser threads
// as cores) and the ratio of the two medians, when the benchmark was built
// with OSMesa. The OpenGL runs happen in forked child processes, as llvmpipe
// takes its thread count from the environment once per process.
//
//   bench_raster_frame [frames] [warm-up frames] [scene name] [ours | narrow | gl]
//                      [core counts] [size]
// Scenes: fill, triangles, mixed, and tiny (one small triangle: the clear
// and the stage's fixed cost).
// ("ours" leaves llvmpipe out, for instruction counts under a profiler;
// "narrow" also draws every span one pixel at a time, without the
// eight-pixel loops, for comparison; "gl" or "-" is the default, both).
// Core counts (comma-separated, e.g. "1" or "1,8") and a size ("1024x512")
// narrow the runs down, for profiling one of them; "-" or nothing takes all.
//
// VARTOK_RASTER_TIMING=1 in the environment also prints, for every run on
// two or more bands, where the raster stage's time went (medians over the
// frames, microseconds from the stage's start): the serial opening (parts
// listed, the runner's share of the band threads woken, clear joined), the
// join, and per band its
// start delay, when it could draw, its busy time in runs, its projections,
// its waits for units, when it ran out of rows and its idle time until the
// stage's end. VARTOK_RASTER_TIMING=raw also prints the first frames' band
// records one by one ([band enter ready out]).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#ifdef VARTOK_HAVE_OSMESA
#define GL_GLEXT_PROTOTYPES 1
#include <GL/osmesa.h>
#include <GL/gl.h>
#include <GL/glext.h>
#endif

#include "bench/cpu_time.h"
#include "tests/platform/test_platform.h"
#include "tests/render/frame_scenes.h"
#include "vartok_engine/render/frame_driver.h"
#include "vartok_engine/render/framebuffer.h"
#include "vartok_engine/render/raster.h"
#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/scene/scene_params.h"
#include "vartok_engine/scene/texture_table.h"

namespace {

// One whole frame on `cores` cores: clear, the scene stages (nothing moves
// in these scenes) and the raster stage.
void frame(int cores) {
  testplat_set_cpu_count(cores);
  render_frame(nullptr, nullptr);
}

// One small triangle: the frame is the clear and the raster stage's fixed
// cost (waking and joining its bands, listing the parts).
void build_tiny() {
  frame_scenes::clear_objects();
  frame_scenes::camera(0, 0, 0, 0);
  frame_scenes::PartBuilder pb;
  const float a[3] = {-0.1f, 0.1f, 5}, b[3] = {0.1f, 0.1f, 5}, c[3] = {0, -0.1f, 5}, uv[2] = {0, 0};
  pb.tri(a, b, c, uv, uv, uv);
  pb.commit(1, 0, 0);
}

// Median of one value over the recorded stages (-1 entries left out).
template <class Get>
double timing_median_us(const std::vector<RasterStageTiming>& recs, Get get) {
  std::vector<double> v;
  for (const RasterStageTiming& r : recs) {
    const double x = static_cast<double>(get(r));
    if (x >= 0) v.push_back(x);
  }
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2] / 1000.0;
}

// When the last band of a recorded stage ran out of rows (-1: none did).
int64_t last_band_out(const RasterStageTiming& r) {
  int64_t m = -1;
  for (int k = 0; k < r.bands; ++k) m = std::max(m, r.band[k].done);
  return m;
}

// Prints where the recorded stages' time went.
void print_stage_timing(const std::vector<RasterStageTiming>& recs, const std::vector<double>& frame_ms) {
  if (recs.empty() || recs.front().bands < 2) {
    std::printf("  stage timing: no staged raster stage (one band)\n");
    return;
  }
  const auto med = [&recs](auto get) { return timing_median_us(recs, get); };
  const char* env = std::getenv("VARTOK_RASTER_TIMING");
  if (env && std::strcmp(env, "raw") == 0)
    for (size_t i = 0; i < recs.size() && i < 8; ++i) {
      std::printf("  raw frame %zu joined %.1f:", i, recs[i].joined / 1000.0);
      for (int k = 0; k < recs[i].bands; ++k)
        std::printf(" [%d %.0f %.0f %.0f]", k, recs[i].band[k].enter / 1000.0, recs[i].band[k].ready / 1000.0,
                    recs[i].band[k].done / 1000.0);
      std::printf("\n");
    }
  std::vector<double> outside;  // frame time outside the stage
  for (size_t i = 0; i < recs.size() && i < frame_ms.size(); ++i)
    outside.push_back(frame_ms[i] * 1000.0 - static_cast<double>(recs[i].joined) / 1000.0);
  std::sort(outside.begin(), outside.end());
  const double last_done = med(last_band_out);
  const double first_done = med([](const RasterStageTiming& r) {
    int64_t m = INT64_MAX;
    for (int k = 0; k < r.bands; ++k)
      if (r.band[k].done >= 0) m = std::min(m, r.band[k].done);
    return m == INT64_MAX ? -1 : m;
  });
  const double join = med([](const RasterStageTiming& r) {
    const int64_t m = last_band_out(r);
    return m < 0 ? -1 : r.joined - m;
  });
  const double busy_sum = med([](const RasterStageTiming& r) {
    int64_t m = 0;
    for (int k = 0; k < r.bands; ++k) m += r.band[k].busy + r.band[k].project;
    return m;
  });
  const double cpu_sum = med([](const RasterStageTiming& r) {
    int64_t m = 0;
    for (int k = 0; k < r.bands; ++k) m += std::max<int64_t>(r.band[k].cpu, 0);
    return m;
  });
  std::printf("  listing us (median): began %.1f, took %.1f, processor time %.1f\n",
              med([](const RasterStageTiming& r) { return r.list_begin; }),
              med([](const RasterStageTiming& r) { return r.listed - r.list_begin; }),
              med([](const RasterStageTiming& r) { return r.list_cpu; }));
  std::printf("  stage us (median): parts listed %.1f, runner's wake-ups posted %.1f, clear joined %.1f, first band out %.1f, "
              "last band out %.1f, joined %.1f (%.1f after the last band); outside the stage %.1f; busy+project of all bands %.1f, "
              "their processor time %.1f\n",
              med([](const RasterStageTiming& r) { return r.listed; }),
              med([](const RasterStageTiming& r) { return r.posted; }),
              med([](const RasterStageTiming& r) { return r.cleared; }), first_done, last_done,
              med([](const RasterStageTiming& r) { return r.joined; }), join,
              outside.empty() ? -1.0 : outside[outside.size() / 2], busy_sum, cpu_sum);
  std::printf("  %4s %9s %9s %9s %9s %9s %9s %9s %9s %6s %6s\n", "band", "enter", "ready", "busy", "project",
              "unit wait", "out", "idle end", "cpu", "runs", "rows");
  for (int k = 0; k < recs.front().bands; ++k) {
    const auto band = [k](int64_t RasterBandTiming::*f) {
      return [k, f](const RasterStageTiming& r) { return r.band[k].*f; };
    };
    std::printf("  %4d %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %6.0f %6.0f\n", k,
                med(band(&RasterBandTiming::enter)), med(band(&RasterBandTiming::ready)),
                med(band(&RasterBandTiming::busy)), med(band(&RasterBandTiming::project)),
                med(band(&RasterBandTiming::unit_wait)), med(band(&RasterBandTiming::done)),
                // idle at the end: from running out of rows to the stage's end
                med([k](const RasterStageTiming& r) { return r.band[k].done < 0 ? -1 : r.joined - r.band[k].done; }),
                med(band(&RasterBandTiming::cpu)),
                med([k](const RasterStageTiming& r) { return static_cast<int64_t>(r.band[k].runs) * 1000; }),
                med([k](const RasterStageTiming& r) { return static_cast<int64_t>(r.band[k].rows) * 1000; }));
  }
}

// Share of pixels not black in an image of `channels` bytes per pixel.
double drawn_share(const uint8_t* px, size_t pixels, int channels) {
  size_t n = 0;
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = px + i * static_cast<size_t>(channels);
    n += (p[0] | p[1] | p[2]) != 0;
  }
  return pixels ? static_cast<double>(n) / static_cast<double>(pixels) : 0;
}

// What an OpenGL run measured.
struct GlResult {
  double median_ms = -1, p95_ms = -1, drawn = 0;
};

#ifdef VARTOK_HAVE_OSMESA

// One part of the object table as OpenGL arrays; drawn from a buffer
// object that holds positions, texture coordinates and colours one after
// the other (uploaded once, as a GL program keeps a static scene).
struct GlPart {
  std::vector<float> pos, uv, col;
  GLuint buffer = 0;
  GLsizei vertices = 0;
  GLuint texture = 0;
  bool blend = false, depth_write = true;
};

// The world-to-clip matrix of the engine's camera and projection (column
// major): camera-space x and y over |perspective * z| + 1, as the rasteriser
// projects, with the depth range 0.05 .. 400 mapped to -1 .. 1.
void gl_camera_matrix(int width, int rows, float* m) {
  const Camera& cam = g_camera;
  RasterView v;
  raster_view_init(&v, width, rows, cam.x, cam.y, cam.z, cam.angle_x, cam.angle_y, cam.angle_z, g_projection,
                   cam.screen_offset_x, cam.screen_offset_y);
  // Camera space from world: d = (x - cx, cy - y, z - cz), then yaw, pitch, roll.
  const double S[3][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
  const double yaw[3][3] = {{v.cos_yaw, 0, -v.sin_yaw}, {0, 1, 0}, {v.sin_yaw, 0, v.cos_yaw}};
  const double pitch[3][3] = {{1, 0, 0}, {0, v.cos_pitch, -v.sin_pitch}, {0, v.sin_pitch, v.cos_pitch}};
  const double roll[3][3] = {{v.cos_roll, -v.sin_roll, 0}, {v.sin_roll, v.cos_roll, 0}, {0, 0, 1}};
  auto mul = [](const double a[3][3], const double b[3][3], double out[3][3]) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  };
  double a[3][3], b[3][3], r[3][3];
  mul(yaw, S, a);
  mul(pitch, a, b);
  mul(roll, b, r);
  const double c[3] = {v.cam_x, v.cam_y, v.cam_z};
  double rows4[3][4];  // camera space as an affine map of world space
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) rows4[i][j] = r[i][j];
    rows4[i][3] = -(r[i][0] * c[0] + r[i][1] * c[1] + r[i][2] * c[2]);
  }
  const double p = v.perspective, zn = 0.05, zf = 400;
  const double za = (p * (zf + zn) + 2) / (zf - zn), zb = -(p * zn + 1) - za * zn;
  const double W = width, R = rows;
  const double ox = 2 * (v.centre_x / W - 0.5), oy = 2 * (v.centre_y / R - 0.5);
  const double kx = 2 * v.scale_px_x / W, ky = 2 * v.scale_px_y / R;
  double clip[4][4];
  for (int j = 0; j < 4; ++j) {
    const double w = p * rows4[2][j] + (j == 3 ? 1 : 0);
    clip[0][j] = kx * rows4[0][j] + ox * w;
    clip[1][j] = -(ky * rows4[1][j] + oy * w);
    clip[2][j] = za * rows4[2][j] + (j == 3 ? zb : 0);
    clip[3][j] = w;
  }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[j * 4 + i] = static_cast<float>(clip[i][j]);
}

// The visible parts of the object table as OpenGL arrays and textures.
std::vector<GlPart> gl_parts() {
  std::vector<GlPart> parts;
  std::vector<GLuint> gl_tex(static_cast<size_t>(tex_capacity()), 0);
  const ObjectTable& t = g_objects;
  for (int i = 1; i < t.capacity; ++i) {
    if (!t.has_geometry[i] || !t.visible[i]) continue;
    const int64_t pc = std::min<int64_t>(static_cast<int32_t>(t.part_count[i]), t.part_capacity[i]);
    const Rgba oc = t.color[i] ? *t.color[i] : Rgba{1, 1, 1, 1};
    for (int64_t p = 0; p < pc; ++p) {
      const Triangle* tris = t.world_tris[i][p];
      const int64_t n = std::min(t.tri_count[i][p], t.tri_capacity[i][p]);
      if (!tris || !t.enabled[i][p] || n <= 0) continue;
      GlPart g;
      const Rgba& m = t.part_color[i][p];
      const Rgba pcol{oc.r * m.r, oc.g * m.g, oc.b * m.b, oc.a * m.a};
      g.pos.assign(&tris[0].p[0].x, &tris[0].p[0].x + 9 * n);
      if (t.uvs[i][p]) g.uv.assign(t.uvs[i][p][0].uv, t.uvs[i][p][0].uv + 6 * n);
      else g.uv.assign(static_cast<size_t>(6 * n), 0.0f);
      g.col.resize(static_cast<size_t>(12 * n));
      for (int64_t k = 0; k < 3 * n; ++k) {
        const float* vc = t.vertex_colors[i][p] ? &t.vertex_colors[i][p][k / 3].c[k % 3].r : nullptr;
        const float f[4] = {pcol.r, pcol.g, pcol.b, pcol.a};
        for (int ch = 0; ch < 4; ++ch) {
          const float value = f[ch] * (vc ? vc[ch] : 1.0f);
          g.col[static_cast<size_t>(4 * k + ch)] = value;
          if (ch == 3 && value < 0.999f) g.blend = true;
        }
      }
      const int64_t slot = t.texture[i][p];
      if (slot > 0 && slot < tex_capacity()) {
        const TextureSlot* ts = tex_slot(static_cast<int>(slot));
        if (ts && ts->pixels && ts->width > 0 && ts->height > 0) {
          GLuint& id = gl_tex[static_cast<size_t>(slot)];
          if (!id) {
            glGenTextures(1, &id);
            glBindTexture(GL_TEXTURE_2D, id);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            const GLenum fmt = ts->bpp == 4 ? GL_RGBA : GL_RGB;
            glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(fmt), static_cast<GLsizei>(ts->width),
                         static_cast<GLsizei>(ts->height), 0, fmt, GL_UNSIGNED_BYTE, ts->pixels);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
          }
          g.texture = id;
          if (ts->bpp == 4) g.blend = true;
        }
      }
      g.depth_write = t.particle_count[i] == 0;
      g.vertices = static_cast<GLsizei>(3 * n);
      glGenBuffers(1, &g.buffer);
      glBindBuffer(GL_ARRAY_BUFFER, g.buffer);
      const size_t pb = g.pos.size() * sizeof(float), ub = g.uv.size() * sizeof(float),
                   cb = g.col.size() * sizeof(float);
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(pb + ub + cb), nullptr, GL_STATIC_DRAW);
      glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(pb), g.pos.data());
      glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(pb), static_cast<GLsizeiptr>(ub), g.uv.data());
      glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(pb + ub), static_cast<GLsizeiptr>(cb), g.col.data());
      parts.push_back(std::move(g));
    }
  }
  return parts;
}

void gl_frame(const std::vector<GlPart>& parts) {
  glDepthMask(GL_TRUE);  // the clear writes depth only through the mask
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  for (const GlPart& g : parts) {
    if (g.texture) {
      glEnable(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, g.texture);
    } else {
      glDisable(GL_TEXTURE_2D);
    }
    if (g.blend) glEnable(GL_BLEND);
    else glDisable(GL_BLEND);
    glDepthMask(g.depth_write ? GL_TRUE : GL_FALSE);
    glBindBuffer(GL_ARRAY_BUFFER, g.buffer);
    const size_t pb = g.pos.size() * sizeof(float), ub = g.uv.size() * sizeof(float);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glTexCoordPointer(2, GL_FLOAT, 0, reinterpret_cast<const void*>(pb));
    glColorPointer(4, GL_FLOAT, 0, reinterpret_cast<const void*>(pb + ub));
    glDrawArrays(GL_TRIANGLES, 0, g.vertices);
  }
  glFinish();
}

// In a child process: draws the object table `frames` times through OSMesa
// with `threads` rasteriser threads.
GlResult gl_measure(int width, int height, int threads, int frames, int warmup) {
  GlResult res;
  char count[16];
  std::snprintf(count, sizeof count, "%d", threads);
  setenv("LP_NUM_THREADS", count, 1);
  setenv("GALLIUM_DRIVER", "llvmpipe", 1);
  OSMesaContext ctx = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
  if (!ctx) return res;
  std::vector<uint8_t> buffer(static_cast<size_t>(width) * height * 4);
  if (!OSMesaMakeCurrent(ctx, buffer.data(), GL_UNSIGNED_BYTE, width, height)) return res;
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (!renderer || !std::strstr(renderer, "llvmpipe")) return res;
  glViewport(0, 0, width, height);
  float m[16];
  gl_camera_matrix(width, height, m);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(m);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 10.0f / 255.0f);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glDisable(GL_CULL_FACE);
  glClearColor(0, 0, 0, 1);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  const std::vector<GlPart> parts = gl_parts();
  for (int i = 0; i < warmup; ++i) gl_frame(parts);
  std::vector<double> ms;
  for (int i = 0; i < frames; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    gl_frame(parts);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  res.median_ms = ms[ms.size() / 2];
  res.p95_ms = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  res.drawn = drawn_share(buffer.data(), static_cast<size_t>(width) * height, 4);
  OSMesaDestroyContext(ctx);
  return res;
}

// The OpenGL figure of the current scene in a forked child.
GlResult gl_run(int width, int height, int threads, int frames, int warmup) {
  GlResult res;
  int fds[2];
  if (pipe(fds) != 0) return res;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const GlResult r = gl_measure(width, height, threads, frames, warmup);
    const bool ok = write(fds[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    _exit(ok ? 0 : 1);
  }
  close(fds[1]);
  if (pid > 0) {
    GlResult r;
    if (read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r)) res = r;
    waitpid(pid, nullptr, 0);
  }
  close(fds[0]);
  return res;
}

#else

GlResult gl_run(int, int, int, int, int) { return GlResult{}; }

#endif

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const int warmup = argc > 2 ? std::max(0, std::atoi(argv[2])) : 20;
  const struct {
    const char* name;
    void (*build)();
  } scenes[] = {{"fill", frame_scenes::build_fill},
                {"triangles", frame_scenes::build_triangles},
                {"mixed", frame_scenes::build_mixed},
                {"tiny", build_tiny}};
  const int sizes[][2] = {{1024, 512}, {1920, 1080}};
  std::vector<int> core_counts = {1, 2, 4, 8};
  if (argc > 5 && std::strcmp(argv[5], "-") != 0) {
    core_counts.clear();
    for (const char* c = argv[5]; *c;) {
      const int n = std::atoi(c);
      if (n >= 1 && n <= 16) core_counts.push_back(n);
      c = std::strchr(c, ',');
      if (!c) break;
      ++c;
    }
    if (core_counts.empty()) core_counts = {1};
  }
  const char* only_size = argc > 6 && std::strcmp(argv[6], "-") != 0 ? argv[6] : nullptr;
  const bool narrow = argc > 4 && std::strcmp(argv[4], "narrow") == 0;
  std::printf("span loops: %s\n", raster_set_wide_spans(!narrow) ? "eight pixels at a time (AVX2)" : "one pixel at a time");
#ifdef VARTOK_HAVE_OSMESA
  const bool with_gl = !(argc > 4 && (std::strcmp(argv[4], "ours") == 0 || narrow));
  std::printf("llvmpipe: Mesa's OpenGL on the processor through OSMesa, as many rasteriser threads as cores, "
              "%d frames; ratio = llvmpipe median / ours\n", std::max(1, frames / 2));
#else
  const bool with_gl = false;
  std::printf("llvmpipe: not measured (built without OSMesa; `make bench` installs it)\n");
#endif
  std::printf("%-10s %-10s %7s %10s %10s %9s %10s %9s %7s | %12s %10s %7s %7s | %s\n", "scene", "size", "cores",
              "median ms", "p95 ms", "speed-up", "cpu ms", "polygons", "drawn", "llvmpipe ms", "p95 ms", "ratio",
              "drawn", "image (hash of colour and depth)");
  const char* timing_env = std::getenv("VARTOK_RASTER_TIMING");
  const bool timing = timing_env && *timing_env && std::strcmp(timing_env, "0") != 0;
  bool all_same = true;
  const char* only = argc > 3 && std::strcmp(argv[3], "-") != 0 ? argv[3] : nullptr;
  for (const auto& sc : scenes) {
    if (only && std::strcmp(only, sc.name) != 0) continue;
    sc.build();
    for (const auto& sz : sizes) {
      char size_text[32];
      std::snprintf(size_text, sizeof size_text, "%dx%d", sz[0], sz[1]);
      if (only_size && std::strcmp(only_size, size_text) != 0) continue;
      framebuffer_set_size(sz[0], sz[1]);
      uint64_t ref = 0;
      double base = 0;
      for (int t : core_counts) {
        for (int i = 0; i < warmup; ++i) frame(t);
        std::vector<double> ms, cpu;
        ms.reserve(static_cast<size_t>(frames));
        cpu.reserve(static_cast<size_t>(frames));
        std::vector<RasterStageTiming> stages;
        RasterStageTiming record{};
        if (timing) raster_set_stage_timing(&record, thread_cpu_ns);
        for (int i = 0; i < frames; ++i) {
          const double c0 = cpu_ms();
          const auto t0 = std::chrono::steady_clock::now();
          frame(t);
          ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
          cpu.push_back(cpu_ms() - c0);
          if (timing && record.bands >= 2) stages.push_back(record);
        }
        raster_set_stage_timing(nullptr);
        const std::vector<double> frame_ms = ms;
        std::sort(ms.begin(), ms.end());
        std::sort(cpu.begin(), cpu.end());
        const double median = ms[ms.size() / 2];
        const double p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
        const FrameBuffers& fb = g_framebuffers;
        const size_t n = static_cast<size_t>(fb.width) * fb.height;
        const uint64_t h = frame_scenes::frame_hash();
        if (t == core_counts.front()) {  // the first run is the reference (1 core unless left out)
          ref = h;
          base = median;
        }
        const bool same = h == ref;
        all_same = all_same && same;
        const double drawn = drawn_share(fb.colour, n, 3);
        const int polygons = g_poly_counters.rendered;
        GlResult gl;
        if (with_gl) gl = gl_run(sz[0], sz[1], t, std::max(1, frames / 2), std::max(2, warmup / 2));
        char gl_text[64] = "           -          -       -       -";
        if (gl.median_ms > 0)
          std::snprintf(gl_text, sizeof gl_text, "%12.3f %10.3f %6.2fx %6.1f%%", gl.median_ms, gl.p95_ms,
                        gl.median_ms / median, 100 * gl.drawn);
        std::printf("%-10s %-10s %7d %10.3f %10.3f %8.2fx %10.3f %9d %6.1f%% | %s | %s %016llx\n", sc.name,
                    size_text, t, median, p95, base / median, cpu[cpu.size() / 2], polygons, 100 * drawn, gl_text,
                    same ? "same" : "DIFFERS", static_cast<unsigned long long>(h));
        if (timing && t > 1) print_stage_timing(stages, frame_ms);
        std::fflush(stdout);
      }
    }
  }
  frame_scenes::clear_objects();
  std::printf(all_same ? "images identical across core counts\n" : "IMAGES DIFFER across core counts\n");
  return all_same ? 0 : 1;
}
