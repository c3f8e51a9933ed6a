// Fixed scenes for whole frames of the renderer, built through the object
// API: screen-filling textured layers, a dense field of small textured
// triangles, and a terrain with props and particles under a tilted camera.
// The frame benchmark times them; the raster image test pins their images.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vartok_engine/render/framebuffer.h"
#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/scene/scene_params.h"
#include "vartok_engine/scene/texture_table.h"

namespace frame_scenes {

struct Rng {
  uint32_t s = 12345;
  float f(float lo, float hi) {
    s = s * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(s >> 8) / 16777216.0f;
  }
};

inline int next_texture = 1;

// A texture slot holding a generated picture.
inline int make_texture(int size, int bpp, uint32_t seed) {
  std::vector<uint8_t> px(static_cast<size_t>(size) * size * bpp);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * size + x) * bpp];
      p[0] = static_cast<uint8_t>((x * 7 + seed) ^ (y * 3));
      p[1] = static_cast<uint8_t>((y * 5 + seed * 3) ^ x);
      p[2] = static_cast<uint8_t>(((x ^ y) * 9) + seed);
      if (bpp == 4) p[3] = static_cast<uint8_t>(128 + ((x * y) & 127));
    }
  // Never over a slot in use: an earlier test in the same process may have
  // left textures (glyphs, for one) that later tests still draw with.
  int slot = next_texture++;
  while (slot < tex_capacity() && tex_slot(slot)->name) slot = next_texture++;
  tex_set_pixels(slot, 0, px.data(), size, size, bpp, 0, 0);
  return slot;
}

struct PartBuilder {
  std::vector<float> pos, uv, col;
  void tri(const float* a, const float* b, const float* c, const float* uva, const float* uvb,
           const float* uvc, const float* rgba = nullptr) {
    for (const float* v : {a, b, c}) pos.insert(pos.end(), v, v + 3);
    for (const float* t : {uva, uvb, uvc}) uv.insert(uv.end(), t, t + 2);
    if (rgba)
      for (int k = 0; k < 3; ++k) col.insert(col.end(), rgba + 4 * k, rgba + 4 * k + 4);
  }
  void quad(const float* a, const float* b, const float* c, const float* d, const float* rgba = nullptr) {
    static const float u00[2] = {0, 0}, u10[2] = {1, 0}, u11[2] = {1, 1}, u01[2] = {0, 1};
    tri(a, b, c, u00, u10, u11, rgba);
    tri(a, c, d, u00, u11, u01, rgba);
  }
  // Stores the part and the box the world transform stage would write.
  void commit(int obj, int part, int texture) {
    const int64_t n = static_cast<int64_t>(pos.size() / 9);
    obj_set_part_geometry(obj, part, pos.data(), uv.data(), col.empty() ? nullptr : col.data(), texture, n);
    PartBounds& b = g_objects.world_bounds[obj][part];
    for (int c = 0; c < 3; ++c) {
      b.lo[c] = 1e30f;
      b.hi[c] = -1e30f;
    }
    for (size_t i = 0; i < pos.size(); ++i) {
      b.lo[i % 3] = std::min(b.lo[i % 3], pos[i]);
      b.hi[i % 3] = std::max(b.hi[i % 3], pos[i]);
    }
    obj_bounds_update_ints(&b);
    pos.clear();
    uv.clear();
    col.clear();
  }
};

inline void clear_objects() {
  for (int i = 1; i < g_objects.capacity; ++i)
    if (g_objects.has_geometry[i]) {
      g_objects.particle_count[i] = 0;
      obj_reset(i);
    }
}

inline void camera(float x, float y, float z, float pitch) {
  g_camera.x = x;
  g_camera.y = y;
  g_camera.z = z;
  g_camera.angle_x = pitch;
  g_camera.angle_y = g_camera.angle_z = 0;
  g_camera.screen_offset_x = g_camera.screen_offset_y = 0;
}

// Four screen-filling textured quads from back to front: plain, modulated,
// blended and an RGBA picture.
inline void build_fill() {
  clear_objects();
  camera(0, 0, 0, 0);
  const int t_rgb = make_texture(256, 3, 1), t_rgba = make_texture(128, 4, 2);
  const struct {
    float z;
    Rgba c;
    int tex;
  } layers[] = {{8, {1, 1, 1, 1}, t_rgb}, {7, {0.8f, 0.9f, 1, 1}, t_rgb}, {6, {1, 1, 1, 0.7f}, t_rgb},
                {5, {1, 1, 1, 1}, t_rgba}};
  int id = 1;
  for (const auto& l : layers) {
    PartBuilder pb;
    const float a[3] = {-6, 4, l.z}, b[3] = {6, 4, l.z}, c[3] = {6, -4, l.z}, d[3] = {-6, -4, l.z};
    pb.quad(a, b, c, d);
    pb.commit(id, 0, l.tex);
    obj_set_color(id, l.c.r, l.c.g, l.c.b, l.c.a);
    ++id;
  }
}

// About 100 000 small textured triangles over the screen, in parts of 2048.
inline void build_triangles() {
  clear_objects();
  camera(0, 0, 0, 0);
  const int tex = make_texture(64, 3, 3);
  const int n = 224;
  PartBuilder pb;
  int id = 1, in_part = 0;
  Rng r;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const float x0 = -5.3f + 10.6f * i / n, x1 = -5.3f + 10.6f * (i + 1) / n;
      const float y0 = 2.65f - 5.3f * j / n, y1 = 2.65f - 5.3f * (j + 1) / n;
      const float z = 10 + r.f(-0.05f, 0.05f);
      const float a[3] = {x0, y0, z}, b[3] = {x1, y0, z}, c[3] = {x1, y1, z}, d[3] = {x0, y1, z};
      pb.quad(a, b, c, d);
      if (++in_part == 1024) {
        pb.commit(id++, 0, tex);
        in_part = 0;
      }
    }
  if (in_part) pb.commit(id, 0, tex);
}

// A textured terrain grid with vertex colours, 300 props and a particle
// object of 2000 blended quads.
inline void build_mixed() {
  clear_objects();
  camera(0, 4, -12, 12);
  const int t_ground = make_texture(256, 3, 4), t_prop = make_texture(64, 3, 5), t_spark = make_texture(16, 4, 6);
  auto height = [](float x, float z) { return 0.8f * std::sin(x * 0.3f) * std::cos(z * 0.23f) - 0.5f; };
  // Terrain: 128 x 128 cells over 80 x 80 units, parts of 16 x 16 cells.
  const int cells = 128, block = 16;
  const float extent = 80, step = extent / cells;
  int id = 1;
  Rng r;
  for (int bj = 0; bj < cells; bj += block)
    for (int bi = 0; bi < cells; bi += block) {
      PartBuilder pb;
      for (int j = bj; j < bj + block; ++j)
        for (int i = bi; i < bi + block; ++i) {
          const float x0 = -extent / 2 + i * step, x1 = x0 + step;
          const float z0 = -extent / 2 + j * step + 20, z1 = z0 + step;
          const float a[3] = {x0, height(x0, z0), z0}, b[3] = {x1, height(x1, z0), z0};
          const float c[3] = {x1, height(x1, z1), z1}, d[3] = {x0, height(x0, z1), z1};
          float rgba[12];
          for (int k = 0; k < 3; ++k) {
            rgba[4 * k] = r.f(0.6f, 1);
            rgba[4 * k + 1] = r.f(0.6f, 1);
            rgba[4 * k + 2] = r.f(0.5f, 0.9f);
            rgba[4 * k + 3] = 1;
          }
          pb.quad(a, b, c, d, rgba);
        }
      pb.commit(id++, 0, t_ground);
    }
  // Props: boxes standing on the ground.
  for (int p = 0; p < 300; ++p) {
    const float x = r.f(-30, 30), z = r.f(0, 55), s = r.f(0.2f, 0.8f), h = r.f(0.3f, 2.5f);
    const float y = height(x, z);
    PartBuilder pb;
    const float v[8][3] = {{x - s, y, z - s},     {x + s, y, z - s},     {x + s, y + h, z - s}, {x - s, y + h, z - s},
                           {x - s, y, z + s},     {x + s, y, z + s},     {x + s, y + h, z + s}, {x - s, y + h, z + s}};
    const int f[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 3, 7}, {1, 5, 6, 2}, {3, 2, 6, 7}, {4, 5, 1, 0}};
    for (const auto& q : f) pb.quad(v[q[0]], v[q[1]], v[q[2]], v[q[3]]);
    pb.commit(id, 0, t_prop);
    obj_set_color(id, r.f(0.5f, 1), r.f(0.5f, 1), r.f(0.5f, 1), 1);
    ++id;
  }
  // Particles: 2000 small quads facing the camera, coloured and blended.
  PartBuilder pb;
  for (int p = 0; p < 2000; ++p) {
    const float x = r.f(-3, 3), y = r.f(0, 5), z = r.f(4, 10), s = 0.06f;
    const float a[3] = {x - s, y + s, z}, b[3] = {x + s, y + s, z}, c[3] = {x + s, y - s, z}, d[3] = {x - s, y - s, z};
    const float cr = r.f(0.5f, 1), cg = r.f(0.3f, 1), al = r.f(0.4f, 1);
    const float rgba[12] = {cr, cg, 0.2f, al, cr, cg, 0.2f, al, cr, cg, 0.2f, al};
    pb.quad(a, b, c, d, rgba);
  }
  pb.commit(id, 0, t_spark);
  g_objects.particle_count[id] = 2000;
}

// FNV-1a over bytes, chained through h.
inline uint64_t fnv(const void* data, size_t n, uint64_t h = 1469598103934665603ull) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// The hash of the frame image's colour bytes followed by its depth words.
// In half-height mode only the middle half of the depth rows belongs to the
// frame (the line doubling copies colour only), so only those rows count.
inline uint64_t frame_hash() {
  const FrameBuffers& fb = g_framebuffers;
  const size_t n = static_cast<size_t>(fb.width) * fb.height;
  const int first = g_effects.half_height ? fb.height / 4 : 0;
  const int rows = g_effects.half_height ? fb.height / 2 : fb.height;
  return fnv(fb.depth + static_cast<size_t>(first) * fb.width, static_cast<size_t>(rows) * fb.width * 4,
             fnv(fb.colour, n * 3));
}

}  // namespace frame_scenes
