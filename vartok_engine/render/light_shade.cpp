// The two lighting stages of a frame.
//
// The shadow stage lets every changed shadow-casting part mark, in the shadow
// volumes of the lights around it, the voxels behind it as seen from each
// light. The shade stage then colours every vertex of the lit parts from the
// global light colour and the lights of the vertex's grid cell, skipping the
// lights whose volume marks the vertex, and afterwards keeps the collision
// grid up to date for the parts that changed.
//
// Both stages run in bands: shade bands own runs of 4096 floats of a part's
// triangle array, shadow bands own triangles in the same runs. Shade bands
// write disjoint vertex colours; shadow bands may mark the same voxel, always
// with the same value, through relaxed atomic byte stores.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/clock.h"
#include "platform/job_threads.h"
#include "vartok_engine/render/change_lists.h"
#include "vartok_engine/render/lights.h"
#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/scene/vec_math.h"
#include "vartok_engine/sim/collision.h"
#include "vartok_engine/sim/sim_stages.h"

namespace {

// Largest relight period; keeps an absurd frame rate from giving a period
// that does not fit the integer.
constexpr int64_t kMaxRelightPeriod = 1000000000;

// Relight period N = max(4, trunc(long-window rate / 6)).
int64_t relight_period() {
  const float q = frame_timing.long_fps / 6.0f;
  if (!(q >= 4.0f)) return 4;
  if (q >= static_cast<float>(kMaxRelightPeriod)) return kMaxRelightPeriod;
  return static_cast<int64_t>(q);
}

// Truncation toward zero of a colour sum term; NaN gives 0 and values beyond
// any sensible colour are clamped before the conversion (the sums are clamped
// to 0..255 afterwards anyway).
int64_t trunc_term(float v) {
  constexpr float kLimit = 1099511627776.0f;  // 2^40
  if (!(v == v)) return 0;
  if (v >= kLimit) return static_cast<int64_t>(kLimit);
  if (v <= -kLimit) return -static_cast<int64_t>(kLimit);
  return static_cast<int64_t>(v);
}

// Truncation toward zero of a non-negative distance measure into 64 bits;
// NaN and negative values give 0, huge ones a cap far beyond any scene.
uint64_t trunc_measure(float v) {
  constexpr float kLimit = 4611686018427387904.0f;  // 2^62
  if (!(v > 0.0f)) return 0;
  if (v >= kLimit) return static_cast<uint64_t>(kLimit);
  return static_cast<uint64_t>(v);
}

// Light factor 0..255 for a vertex at distance d inside radius r: 255 minus
// trunc(d x 65500) / trunc(r x 256), never below 0. Computed in 64 bits so
// that large lights do not overflow; a light too small for the divisor
// (r below 1/256) adds nothing.
int32_t distance_factor(float d, float r) {
  const uint64_t divisor = trunc_measure(r * 256.0f);
  if (divisor == 0) return 0;
  const uint64_t q = trunc_measure(d * 65500.0f) / divisor;
  return q >= 255 ? 0 : static_cast<int32_t>(255 - q);
}

// Voxel index 0..S-1 of a voxel coordinate truncated toward zero, or -1 when
// it falls outside the volume (NaN and infinities included).
int32_t voxel_index(float w, uint32_t side) {
  if (!(w > -1.0f && w < static_cast<float>(side))) return -1;
  return static_cast<int32_t>(w);
}

// A march box bound: truncated toward zero, raised to 0, lowered to S-1.
// Returns false for NaN.
bool voxel_bound(float v, uint32_t side, int32_t* out) {
  if (!(v == v)) return false;
  if (v <= 0.0f) *out = 0;
  else if (v >= static_cast<float>(side)) *out = static_cast<int32_t>(side) - 1;
  else *out = static_cast<int32_t>(v);
  return true;
}

// 1 when the point (given relative to the light) lies in a marked voxel of
// the light's volume.
bool in_shadow(int32_t light, float dx, float dy, float dz) {
  const LightTable& t = g_light_table;
  const uint32_t side = t.shadow_side[light];
  const uint8_t* volume = t.shadow_volume[light];
  if (side == 0 || volume == nullptr) return false;
  const float h = static_cast<float>(side >> 1);
  const float k = h / t.radius[light];
  const int32_t ix = voxel_index(dx * k + h, side);
  const int32_t iy = voxel_index(dy * k + h, side);
  const int32_t iz = voxel_index(dz * k + h, side);
  if (ix < 0 || iy < 0 || iz < 0) return false;
  const size_t s = side;
  return volume[static_cast<size_t>(ix) + s * (static_cast<size_t>(iy) + s * static_cast<size_t>(iz))] != 0;
}

// Colour of one vertex at p: base plus every reaching, unshadowed light of
// its cell, clamped to 0..255 and stored as a fraction of 255.
void light_vertex(const float* p, bool receive, const int64_t base[3], float* out) {
  const LightTable& t = g_light_table;
  int32_t count = 0;
  const int32_t* ids = light_grid_cell_of(p[0], p[1], p[2], &count);
  int64_t sum[3] = {base[0], base[1], base[2]};
  for (int32_t i = 0; i < count; ++i) {
    const int32_t id = ids[i];
    if (id < 0 || id >= t.capacity || t.on[id] == 0) continue;
    const float* lp = t.position + 3 * id;
    const float dx = p[0] - lp[0], dy = p[1] - lp[1], dz = p[2] - lp[2];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float r = t.radius[id];
    if (!(r > d)) continue;
    if (receive && in_shadow(id, dx, dy, dz)) continue;
    const float f = static_cast<float>(distance_factor(d, r));
    const float* c = t.color + 3 * id;
    for (int a = 0; a < 3; ++a) sum[a] += trunc_term(c[a] * f);
  }
  for (int a = 0; a < 3; ++a) {
    const int64_t v = std::clamp<int64_t>(sum[a], 0, 255);
    out[a] = static_cast<float>(static_cast<double>(v) * 0.00392156863);
  }
}

// Number of triangles of a part that both its triangle and colour arrays hold.
int64_t usable_triangles(int object, int part) {
  const ObjectTable& t = g_objects;
  return std::min(t.tri_count[object][part], t.tri_capacity[object][part]);
}

bool part_exists(int object, int part) {
  const ObjectTable& t = g_objects;
  return object >= 0 && object < t.capacity && part >= 0 && part < t.part_capacity[object] &&
         t.light_mode[object] != nullptr;
}

// Parts 0..n-1 of an object that the stages walk.
int64_t walk_parts(int object) {
  const ObjectTable& t = g_objects;
  if (t.light_mode[object] == nullptr) return 0;
  return std::max<int64_t>(0, std::min(t.part_count[object], t.part_capacity[object]));
}

// The run of 4096 floats that a float offset lies in, offset by object and
// part, decides its band.
bool in_band(int object, int part, int64_t first_float, int band, int bands) {
  if (bands <= 1) return true;
  return (int64_t{object} + part + (first_float >> 12)) % bands == band;
}

}  // namespace

int light_relight_due(int offset) {
  const uint64_t frame = g_render_frame_number + static_cast<uint64_t>(static_cast<int64_t>(offset));
  return frame % static_cast<uint64_t>(relight_period()) == 0 ? 1 : 0;
}

void light_shade_part(int object, int part, int band, int bands) {
  if (!part_exists(object, part)) return;
  const ObjectTable& t = g_objects;
  const uint8_t mode = t.light_mode[object][part];
  if (mode == 0) return;
  if (mode == 2 && g_light_grid.rebuild == 0 && light_relight_due(0) == 0) return;
  const Triangle* tris = t.world_tris[object][part];
  TriangleColors* colours = t.vertex_colors[object][part];
  const int64_t triangles = usable_triangles(object, part);
  // A part without colours is not lit: there is nowhere to write them.
  if (tris == nullptr || colours == nullptr || triangles <= 0) return;

  int64_t base[3];
  for (int a = 0; a < 3; ++a) base[a] = trunc_term(g_light_global_color[a] * 255.0f);
  const bool receive = t.light_receive[object][part] != 0;
  const float* pos = &tris[0].p[0].x;
  float* col = &colours[0].c[0].r;
  const int64_t vertices = 3 * triangles;
  int64_t run = 0;
  for (int64_t v = 0; v < vertices; ++v) {
    if (!in_band(object, part, 3 * v, band, bands)) {
      run = 0;
      continue;
    }
    const float* p = pos + 3 * v;
    float* out = col + 4 * v;
    bool reused = false;
    for (int64_t back = std::min<int64_t>(run, LIGHT_REUSE_WINDOW); back >= 1; --back) {
      if (std::memcmp(p, p - 3 * back, 3 * sizeof(float)) == 0) {
        std::memcpy(out, out - 4 * back, 3 * sizeof(float));
        reused = true;
        break;
      }
    }
    if (!reused) light_vertex(p, receive, base, out);
    run = std::min<int64_t>(run + 1, LIGHT_REUSE_WINDOW + 1);
  }
}

namespace {

// Marks the voxels behind one triangle (centroid c, half-extents e) in the
// volume of one light at distance d from c.
void march_shadow(int32_t light, const float c[3], const float e[3], float d) {
  const LightTable& t = g_light_table;
  const uint32_t side = t.shadow_side[light];
  uint8_t* volume = t.shadow_volume[light];
  if (side == 0 || volume == nullptr) return;
  const float* lp = t.position + 3 * light;
  const float r = t.radius[light];
  const float h = static_cast<float>(side >> 1);
  const float k = h / r;
  float w[3];
  for (int a = 0; a < 3; ++a) {
    w[a] = (c[a] - lp[a]) * k + h;
    if (voxel_index(w[a], side) < 0) return;
  }

  float pitch, yaw, roll;
  math_look_at_angles(&pitch, &yaw, &roll, lp[0], lp[1], lp[2], c[0], c[1], c[2]);
  float u[3] = {0.0f, 0.0f, 1.0f};
  math_rotate_point(&u[0], &u[1], &u[2], 0, pitch, yaw, roll);

  const double steps = (1.0 - static_cast<double>(d) / r) * static_cast<double>(h) + 1.0;
  const int32_t n = steps >= 1.0 ? static_cast<int32_t>(std::min(steps, static_cast<double>(h) + 1.0)) : 0;
  float P[3] = {w[0] + u[0], w[1] + u[1], w[2] + u[2]};
  const size_t s = side;
  for (int32_t step = 0; step < n; ++step) {
    for (int a = 0; a < 3; ++a) P[a] += u[a];
    // The march point is in voxel units and the light in scene units; the
    // growth factor compares them as they stand.
    const float fx = P[0] - lp[0], fy = P[1] - lp[1], fz = P[2] - lp[2];
    const float f = std::sqrt(fx * fx + fy * fy + fz * fz) / d;
    int32_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      float low = P[a] - f * e[a], high = P[a] + f * e[a];
      if (std::fabs(u[a]) > 0.2f) {
        if (u[a] > 0.0f) low = P[a];
        else if (u[a] < 0.0f) high = P[a];
      }
      if (!voxel_bound(low, side, &lo[a]) || !voxel_bound(high, side, &hi[a])) return;
    }
    if (lo[2] > hi[2]) return;
    bool marked = false;
    for (int32_t z = lo[2]; z <= hi[2]; ++z)
      for (int32_t y = lo[1]; y <= hi[1]; ++y)
        for (int32_t x = lo[0]; x <= hi[0]; ++x) {
          const size_t at = static_cast<size_t>(x) + s * (static_cast<size_t>(y) + s * static_cast<size_t>(z));
          std::atomic_ref<uint8_t>(volume[at]).store(LIGHT_SHADOW_MARK, std::memory_order_relaxed);
          marked = true;
        }
    if (!marked) return;
  }
}

}  // namespace

void light_cast_part_shadow(int object, int part, int band, int bands) {
  if (!part_exists(object, part)) return;
  const ObjectTable& t = g_objects;
  const Triangle* tris = t.world_tris[object][part];
  const int64_t triangles = usable_triangles(object, part);
  if (tris == nullptr || triangles <= 0) return;
  const uint8_t cast = t.light_cast[object][part];
  if (cast == 0) return;
  if (cast >= 3 && light_relight_due(0) == 0) return;

  const LightTable& lt = g_light_table;
  for (int64_t tri = 0; tri < triangles; ++tri) {
    if (!in_band(object, part, 9 * tri, band, bands)) continue;
    const float* v = &tris[tri].p[0].x;
    float c[3], e[3];
    for (int a = 0; a < 3; ++a) {
      c[a] = (v[a] + v[3 + a] + v[6 + a]) * 0.333333f;
      e[a] = std::max({std::fabs(c[a] - v[a]), std::fabs(c[a] - v[3 + a]), std::fabs(c[a] - v[6 + a])});
    }
    int32_t count = 0;
    const int32_t* ids = light_grid_cell_of(c[0], c[1], c[2], &count);
    for (int32_t i = 0; i < count; ++i) {
      const int32_t id = ids[i];
      if (id < 0 || id >= lt.capacity || lt.on[id] == 0) continue;
      const float* lp = lt.position + 3 * id;
      const float dx = c[0] - lp[0], dy = c[1] - lp[1], dz = c[2] - lp[2];
      const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
      // A triangle centred on the light has no "behind": nothing to mark.
      if (!(lt.radius[id] > d) || !(d > 0.0f)) continue;
      march_shadow(id, c, e, d);
    }
  }
}

void light_shadow_stage(int band, int bands) {
  if (g_light_table.highest_plus_one == 0 && g_change_lists.main.light_count == 0) return;
  const ObjectTable& t = g_objects;
  for (int32_t o = 0; o < t.capacity; ++o) {
    const int64_t parts = walk_parts(o);
    for (int64_t p = 0; p < parts; ++p)
      if (t.dirty[o][p] != 0 && t.light_cast[o][p] != 0)
        light_cast_part_shadow(o, static_cast<int>(p), band, bands);
  }
}

void light_shade_stage(int band, int bands) {
  const ObjectTable& t = g_objects;
  const ChangeWalk& list = g_change_lists.main;
  if (list.light_count > 0 || g_light_grid.rebuild != 0) {
    for (int32_t o = 0; o < t.capacity; ++o) {
      const int64_t parts = walk_parts(o);
      for (int64_t p = 0; p < parts; ++p)
        if (t.light_mode[o][p] != 0) light_shade_part(o, static_cast<int>(p), band, bands);
    }
  }

  // Collision upkeep of the changed parts.
  if (g_collision_grid.rebuilt != 0) {
    collide_grid_insert_part(-1, -1, band, bands);
    return;
  }
  if (g_collision_upkeep == 0) return;
  for (int32_t i = 0; i < list.part_count; ++i) {
    const int32_t o = list.part_objects[i], p = list.part_parts[i];
    if (o <= 0 || o >= t.capacity || p < 0 || p >= t.part_capacity[o] || t.dirty[o] == nullptr) continue;
    if (t.dirty[o][p] == 0 || t.world_tris[o][p] == nullptr) continue;
    if (t.collide_mode[o][p] != 0) {
      if (t.collide_changed[o][p] != 0 || collide_grid_part_changed(o, p) != 0) {
        collide_grid_remove_part(o, p, band, bands);
        collide_grid_insert_part(o, p, band, bands);
      }
    } else if (t.collide_changed[o][p] != 0) {
      collide_grid_remove_part(o, p, band, bands);
    }
  }
}

namespace {

void run_band_entry(void (*stage)(int, int), int entry) {
  const JobBand b = job_band[entry];
  stage(static_cast<int>(b.band), static_cast<int>(b.count));
}

}  // namespace

void* light_shadow_stage_job1(void*) {
  run_band_entry(light_shadow_stage, 1);
  return nullptr;
}
void* light_shadow_stage_job2(void*) {
  run_band_entry(light_shadow_stage, 2);
  return nullptr;
}
void* light_shadow_stage_job3(void*) {
  run_band_entry(light_shadow_stage, 3);
  return nullptr;
}
void* light_shade_stage_job1(void*) {
  run_band_entry(light_shade_stage, 1);
  return nullptr;
}
void* light_shade_stage_job2(void*) {
  run_band_entry(light_shade_stage, 2);
  return nullptr;
}
void* light_shade_stage_job3(void*) {
  run_band_entry(light_shade_stage, 3);
  return nullptr;
}
