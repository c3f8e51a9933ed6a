// The world transform stage.
#include "vartok_engine/render/world_transform.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/job_threads.h"
#include "vartok_engine/render/change_lists.h"
#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/scene/vec_math.h"

namespace {

constexpr float kMinBoneRadius = 0.0001f;
constexpr float kFlatWiden = 0.0001f;
constexpr int kSharedWindow = 12;
constexpr int kBones = POSE_CHAINS * POSE_POINTS_PER_CHAIN;

// The object transform of one part: scale, rotation about x, y, z, position.
struct ObjectTransform {
  float sx, sy, sz;
  bool scaled;
  float rx, ry, rz;
  float sin_x, cos_x, sin_y, cos_y, sin_z, cos_z;
  float tx, ty, tz;
};

ObjectTransform read_transform(int o) {
  const ObjectTable& t = g_objects;
  ObjectTransform x{};
  x.sx = t.scale_x[o];
  x.sy = t.scale_y[o];
  x.sz = t.scale_z[o];
  x.scaled = x.sx != 1.0f || x.sy != 1.0f || x.sz != 1.0f;
  x.rx = t.rot_x[o];
  x.ry = t.rot_y[o];
  x.rz = t.rot_z[o];
  if (x.rx != 0.0f || x.ry != 0.0f || x.rz != 0.0f) {
    const float ax = math_deg_to_rad(x.rx), ay = math_deg_to_rad(x.ry), az = math_deg_to_rad(x.rz);
    x.sin_x = std::sin(ax);
    x.cos_x = std::cos(ax);
    x.sin_y = std::sin(ay);
    x.cos_y = std::cos(ay);
    x.sin_z = std::sin(az);
    x.cos_z = std::cos(az);
  }
  x.tx = t.pos_x[o];
  x.ty = t.pos_y[o];
  x.tz = t.pos_z[o];
  return x;
}

Vector3 apply_transform(const ObjectTransform& x, Vector3 v) {
  if (x.scaled) {
    v.x *= x.sx;
    v.y *= x.sy;
    v.z *= x.sz;
  }
  if (x.rx != 0.0f) {
    const float y = v.y * x.cos_x - v.z * x.sin_x;
    const float z = v.y * x.sin_x + v.z * x.cos_x;
    v.y = y;
    v.z = z;
  }
  if (x.ry != 0.0f) {
    const float nx = v.x * x.cos_y + v.z * x.sin_y;
    const float z = v.z * x.cos_y - v.x * x.sin_y;
    v.x = nx;
    v.z = z;
  }
  if (x.rz != 0.0f) {
    const float nx = v.x * x.cos_z - v.y * x.sin_z;
    const float y = v.x * x.sin_z + v.y * x.cos_z;
    v.x = nx;
    v.y = y;
  }
  v.x += x.tx;
  v.y += x.ty;
  v.z += x.tz;
  return v;
}

// The running box of a part's world vertices.
struct RunningBox {
  float lo[3] = {0, 0, 0};
  float hi[3] = {0, 0, 0};
  bool grow = false;     // dirty 1: grown by every processed vertex
  bool started = false;  // the first grown vertex sets the box

  void add(const Vector3& v) {
    if (!grow) return;
    const float c[3] = {v.x, v.y, v.z};
    if (!started) {
      for (int i = 0; i < 3; ++i) lo[i] = hi[i] = c[i];
      started = true;
      return;
    }
    for (int i = 0; i < 3; ++i) {
      if (c[i] < lo[i]) lo[i] = c[i];
      if (c[i] > hi[i]) hi[i] = c[i];
    }
  }
};

// A box flat on exactly one axis is widened on that axis; one flat in y and
// z but not in x is widened in z.
void widen_flat(RunningBox& b) {
  const bool flat[3] = {b.lo[0] == b.hi[0], b.lo[1] == b.hi[1], b.lo[2] == b.hi[2]};
  const int count = flat[0] + flat[1] + flat[2];
  for (int i = 0; i < 3; ++i) {
    const bool widen = (count == 1 && flat[i]) || (i == 2 && flat[1] && flat[2] && !flat[0]);
    if (widen) {
      b.lo[i] -= kFlatWiden;
      b.hi[i] += kFlatWiden;
    }
  }
}

void store_box(PartBounds& to, const float lo[3], const float hi[3]) {
  for (int i = 0; i < 3; ++i) {
    to.lo[i] = lo[i];
    to.hi[i] = hi[i];
  }
  obj_bounds_update_ints(&to);
}

#if defined(__SSE2__)
// Four packed vertices (12 floats) as their x, y and z lanes, and back.
inline void load_four(const Vector3* v, __m128& x, __m128& y, __m128& z) {
  const float* f = &v->x;
  const __m128 a = _mm_loadu_ps(f), b = _mm_loadu_ps(f + 4), c = _mm_loadu_ps(f + 8);  // x0y0z0x1 y1z1x2y2 z2x3y3z3
  x = _mm_shuffle_ps(a, _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 3, 0));
  y = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)), _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3)),
                     _MM_SHUFFLE(2, 0, 2, 0));
  z = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)), _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0)),
                     _MM_SHUFFLE(2, 0, 2, 0));
}

inline void store_four(Vector3* v, __m128 x, __m128 y, __m128 z) {
  float* f = &v->x;
  const __m128 xy01 = _mm_unpacklo_ps(x, y), xy23 = _mm_unpackhi_ps(x, y);
  _mm_storeu_ps(f, _mm_shuffle_ps(xy01, _mm_shuffle_ps(z, xy01, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 0, 1, 0)));
  _mm_storeu_ps(f + 4, _mm_shuffle_ps(_mm_shuffle_ps(xy01, z, _MM_SHUFFLE(1, 1, 3, 3)), xy23, _MM_SHUFFLE(1, 0, 2, 0)));
  _mm_storeu_ps(f + 8, _mm_shuffle_ps(_mm_shuffle_ps(z, xy23, _MM_SHUFFLE(2, 2, 2, 2)),
                                      _mm_shuffle_ps(xy23, z, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0)));
}

inline float lane_min(__m128 v) {
  v = _mm_min_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)));
  return _mm_cvtss_f32(_mm_min_ss(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1))));
}

inline float lane_max(__m128 v) {
  v = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)));
  return _mm_cvtss_f32(_mm_max_ss(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1))));
}

// The vertices 0 .. 4k-1 four at a time, each lane with the same steps in
// the same order as apply_transform. When the box grows, each lane keeps
// the minimum and maximum of its own vertices (minps/maxps keep the running
// value on ties and NaN, as RunningBox::add does); the lanes are merged into
// the box at the end. Returns the number of vertices done; `nan` tells
// whether one of them had a NaN coordinate.
int64_t transform_fours(const ObjectTransform& x, const Vector3* from, Vector3* to, int64_t count, RunningBox& box,
                        bool& nan) {
  const int64_t fours = count & ~int64_t{3};
  const __m128 sx = _mm_set1_ps(x.sx), sy = _mm_set1_ps(x.sy), sz = _mm_set1_ps(x.sz);
  const __m128 sin_x = _mm_set1_ps(x.sin_x), cos_x = _mm_set1_ps(x.cos_x);
  const __m128 sin_y = _mm_set1_ps(x.sin_y), cos_y = _mm_set1_ps(x.cos_y);
  const __m128 sin_z = _mm_set1_ps(x.sin_z), cos_z = _mm_set1_ps(x.cos_z);
  const __m128 tx = _mm_set1_ps(x.tx), ty = _mm_set1_ps(x.ty), tz = _mm_set1_ps(x.tz);
  const bool turn_x = x.rx != 0.0f, turn_y = x.ry != 0.0f, turn_z = x.rz != 0.0f;
  const __m128 inf = _mm_set1_ps(INFINITY), neg_inf = _mm_set1_ps(-INFINITY);
  __m128 lo[3] = {inf, inf, inf}, hi[3] = {neg_inf, neg_inf, neg_inf};
  __m128 unordered = _mm_setzero_ps();
  for (int64_t n = 0; n < fours; n += 4) {
    __m128 vx, vy, vz;
    load_four(from + n, vx, vy, vz);
    if (x.scaled) {
      vx = _mm_mul_ps(vx, sx);
      vy = _mm_mul_ps(vy, sy);
      vz = _mm_mul_ps(vz, sz);
    }
    if (turn_x) {
      const __m128 ny = _mm_sub_ps(_mm_mul_ps(vy, cos_x), _mm_mul_ps(vz, sin_x));
      vz = _mm_add_ps(_mm_mul_ps(vy, sin_x), _mm_mul_ps(vz, cos_x));
      vy = ny;
    }
    if (turn_y) {
      const __m128 nx = _mm_add_ps(_mm_mul_ps(vx, cos_y), _mm_mul_ps(vz, sin_y));
      vz = _mm_sub_ps(_mm_mul_ps(vz, cos_y), _mm_mul_ps(vx, sin_y));
      vx = nx;
    }
    if (turn_z) {
      const __m128 nx = _mm_sub_ps(_mm_mul_ps(vx, cos_z), _mm_mul_ps(vy, sin_z));
      vy = _mm_add_ps(_mm_mul_ps(vx, sin_z), _mm_mul_ps(vy, cos_z));
      vx = nx;
    }
    vx = _mm_add_ps(vx, tx);
    vy = _mm_add_ps(vy, ty);
    vz = _mm_add_ps(vz, tz);
    store_four(to + n, vx, vy, vz);
    if (box.grow) {
      lo[0] = _mm_min_ps(vx, lo[0]);
      lo[1] = _mm_min_ps(vy, lo[1]);
      lo[2] = _mm_min_ps(vz, lo[2]);
      hi[0] = _mm_max_ps(vx, hi[0]);
      hi[1] = _mm_max_ps(vy, hi[1]);
      hi[2] = _mm_max_ps(vz, hi[2]);
      unordered = _mm_or_ps(unordered, _mm_or_ps(_mm_cmpunord_ps(vx, vy), _mm_cmpunord_ps(vz, vz)));
    }
  }
  nan = _mm_movemask_ps(unordered) != 0;
  if (box.grow && fours > 0) {
    for (int i = 0; i < 3; ++i) {
      box.lo[i] = lane_min(lo[i]);
      box.hi[i] = lane_max(hi[i]);
    }
    box.started = true;
  }
  return fours;
}
#endif

// Makes a box merged from lanes equal to the one grown vertex by vertex.
// Values that compare equal have the same bits except 0 and -0, where the
// first vertex holding the extreme decides; a NaN, which the lanes would
// keep where the running box drops it, makes the box grow again in order.
void settle_box(RunningBox& box, const Vector3* v, int64_t count, bool nan) {
  if (nan) {
    box.started = false;
    for (int64_t n = 0; n < count; ++n) box.add(v[n]);
    return;
  }
  for (int i = 0; i < 3; ++i) {
    if (box.lo[i] != 0.0f && box.hi[i] != 0.0f) continue;
    for (int64_t n = 0; n < count; ++n) {
      const float c = i == 0 ? v[n].x : i == 1 ? v[n].y : v[n].z;
      if (c == 0.0f) {
        if (box.lo[i] == 0.0f) box.lo[i] = c;
        if (box.hi[i] == 0.0f) box.hi[i] = c;
        break;
      }
    }
  }
}

// Transforms `count` vertices of `from` into `to` (which may be `from`) and
// grows the box by every result, as one vertex after the other would.
void transform_vertices(const ObjectTransform& x, const Vector3* from, Vector3* to, int64_t count, RunningBox& box) {
  int64_t n = 0;
  bool nan = false;
#if defined(__SSE2__)
  n = transform_fours(x, from, to, count, box, nan);
#endif
  const bool merged = n > 0 && box.grow;
  for (; n < count; ++n) {
    to[n] = apply_transform(x, from[n]);
    box.add(to[n]);
  }
  if (merged) settle_box(box, to, count, nan);
}

// ---- Skinning --------------------------------------------------------------

// A moved bone's turn, worked out once per part: the sines and cosines of
// its two angles and, per axis, the coordinates of its ends A (lane 0) and
// B (lane 1) in the rest and the current pose.
struct BoneTurn {
  float sin_a, sin_b, cos_a, cos_b;
  alignas(16) float rest[3][4];
  alignas(16) float current[3][4];
};

// Skinning state of the part being transformed.
struct Skin {
  const PoseTable* rest;
  const PoseTable* current;
  int rig;
  bool rebuild;
  uint8_t* cache;
  uint64_t still;   // bit b: bone b has the same ends in both poses
  // Rebuilding: the bones before their chain's end, the groups of four
  // bones (bit g: bones 4g .. 4g+3) holding any of them, and per bone and
  // axis the box a contained vertex lies in (its ends widened by its radius).
  uint64_t usable;
  uint32_t usable_groups;
  alignas(16) float box_lo[3][kBones];
  alignas(16) float box_hi[3][kBones];
  bool rotation_known[kBones];
  BoneTurn turn[kBones];
};

int32_t cache_triangles(const uint8_t* cache) {
  int32_t n;
  std::memcpy(&n, cache + 4, sizeof n);
  return n;
}

// Makes the part's cache fit its triangle count and says whether it must be
// rebuilt for the object's rig kind and clip. Returns null when no cache
// can be had (the part is then transformed without skinning).
uint8_t* prepare_cache(int o, int p, int32_t triangles, bool* rebuild) {
  ObjectTable& t = g_objects;
  SkinCache*& cache = t.skin_cache[o][p];
  if (cache != nullptr && cache_triangles(cache) != triangles) {
    std::free(cache);
    cache = nullptr;
  }
  if (cache == nullptr) {
    cache = static_cast<SkinCache*>(std::calloc(skin_cache_bytes(triangles), 1));
    if (cache == nullptr) return nullptr;
    cache[0] = SKIN_CACHE_STALE;
    std::memcpy(cache + 4, &triangles, sizeof triangles);
  }
  const uint8_t rig = static_cast<uint8_t>(t.rig_kind[o]);
  const uint8_t clip = static_cast<uint8_t>(t.clip[o]);
  *rebuild = cache[0] != rig || cache[1] != clip;
  if (*rebuild) {
    cache[0] = rig;
    cache[1] = clip;
  }
  return cache;
}

bool same_point(const PosePoint& a, const PosePoint& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Bone b runs from joint b to joint b + 1 (the next chain's first joint for
// the last bone of a chain); the table's last joint starts no bone.
constexpr int kBoneCount = kBones - 1;

// What the part's vertices share: which bones are still and, for a
// rebuild, which bones are tested and their boxes.
void prepare_bones(Skin& s) {
  s.still = 0;
  for (int b = 0; b < kBoneCount; ++b)
    if (same_point(s.rest->p[b], s.current->p[b]) && same_point(s.rest->p[b + 1], s.current->p[b + 1]))
      s.still |= uint64_t{1} << b;
  s.usable = 0;
  s.usable_groups = 0;
  if (!s.rebuild) return;
  for (int j = 0; j < POSE_CHAINS; ++j) {
    const int last_bone = j == POSE_CHAINS - 1 ? POSE_POINTS_PER_CHAIN - 2 : POSE_POINTS_PER_CHAIN - 1;
    for (int k = 0; k <= last_bone; ++k) {
      const int bone = j * POSE_POINTS_PER_CHAIN + k;
      const float radius = s.rest->p[bone + 1].radius;
      if (radius <= kMinBoneRadius) break;  // the chain ends here
      s.usable |= uint64_t{1} << bone;
      s.usable_groups |= 1u << (bone / 4);
    }
  }
  for (int b = 0; b < kBones; ++b) {
    const bool used = b < kBoneCount && (s.usable >> b & 1) != 0;
    const PosePoint& a = s.rest->p[b];
    const PosePoint& e = s.rest->p[used ? b + 1 : b];
    const float radius = used ? e.radius : 0.0f;
    const float ea[3] = {a.x, a.y, a.z}, eb[3] = {e.x, e.y, e.z};
    for (int i = 0; i < 3; ++i) {
      s.box_lo[i][b] = std::min(ea[i] - radius, eb[i] - radius);
      s.box_hi[i][b] = std::max(ea[i] + radius, eb[i] + radius);
    }
  }
}

// The usable bones whose box holds r: a vertex beyond both ends of a bone
// by more than its radius in x or y (and, for rig kind 2, z) is not in it.
uint64_t bones_around(const Skin& s, const Vector3& r) {
  uint64_t hits = 0;
#if defined(__SSE2__)
  const __m128 x = _mm_set1_ps(r.x), y = _mm_set1_ps(r.y), z = _mm_set1_ps(r.z);
  for (uint32_t groups = s.usable_groups; groups != 0; groups &= groups - 1) {
    const int b = 4 * __builtin_ctz(groups);
    __m128 out = _mm_or_ps(_mm_cmpgt_ps(x, _mm_load_ps(&s.box_hi[0][b])), _mm_cmplt_ps(x, _mm_load_ps(&s.box_lo[0][b])));
    out = _mm_or_ps(out, _mm_or_ps(_mm_cmpgt_ps(y, _mm_load_ps(&s.box_hi[1][b])),
                                   _mm_cmplt_ps(y, _mm_load_ps(&s.box_lo[1][b]))));
    if (s.rig == 2)
      out = _mm_or_ps(out, _mm_or_ps(_mm_cmpgt_ps(z, _mm_load_ps(&s.box_hi[2][b])),
                                     _mm_cmplt_ps(z, _mm_load_ps(&s.box_lo[2][b]))));
    hits |= static_cast<uint64_t>(~_mm_movemask_ps(out) & 15) << b;
  }
#else
  const float c[3] = {r.x, r.y, r.z};
  for (uint64_t left = s.usable; left != 0; left &= left - 1) {
    const int b = __builtin_ctzll(left);
    bool in = true;
    for (int i = 0; i < (s.rig == 2 ? 3 : 2); ++i)
      if (c[i] > s.box_hi[i][b] || c[i] < s.box_lo[i][b]) in = false;
    if (in) hits |= uint64_t{1} << b;
  }
#endif
  return hits & s.usable;
}

// Whether r, inside the bone's box, is within the bone's radius R of it:
// for rig kind 2 of the line through its ends, for the others of the
// segment between them in x and y.
bool near_bone(int rig, const PosePoint& a, const PosePoint& b, float radius, const Vector3& r) {
  const float abx = b.x - a.x, aby = b.y - a.y, abz = b.z - a.z;
  const float arx = r.x - a.x, ary = r.y - a.y, arz = r.z - a.z;
  const float r2 = radius * radius;
  if (rig == 2) {
    const float len2 = abx * abx + aby * aby + abz * abz;
    // A bone whose ends coincide has no line: its distance is the one to A.
    if (len2 == 0.0f) return arx * arx + ary * ary + arz * arz < r2;
    const float cx = ary * abz - arz * aby;
    const float cy = arz * abx - arx * abz;
    const float cz = arx * aby - ary * abx;
    return (cx * cx + cy * cy + cz * cz) / len2 < r2;
  }
  const float len2 = abx * abx + aby * aby;
  float tt = len2 == 0.0f ? 0.0f : (arx * abx + ary * aby) / len2;
  if (tt < 0.0f) tt = 0.0f;
  if (tt > 1.0f) tt = 1.0f;
  const float mx = a.x + tt * abx - r.x, my = a.y + tt * aby - r.y;
  return mx * mx + my * my < r2;
}

// The usable bones that contain the local position r.
uint64_t bones_containing(const Skin& s, const Vector3& r) {
  uint64_t hits = bones_around(s, r);
  for (uint64_t left = hits; left != 0; left &= left - 1) {
    const int b = __builtin_ctzll(left);
    if (!near_bone(s.rig, s.rest->p[b], s.rest->p[b + 1], s.rest->p[b + 1].radius, r)) hits &= ~(uint64_t{1} << b);
  }
  return hits;
}

const BoneTurn& bone_turn(Skin& s, int bone) {
  BoneTurn& turn = s.turn[bone];
  if (!s.rotation_known[bone]) {
    const PosePoint& ra = s.rest->p[bone];
    const PosePoint& rb = s.rest->p[bone + 1];
    const PosePoint& ca = s.current->p[bone];
    const PosePoint& cb = s.current->p[bone + 1];
    float a1, a2, c1, c2, roll;
    math_look_at_angles(&a1, &a2, &roll, ra.y, ra.x, ra.z, rb.y, rb.x, rb.z);
    math_look_at_angles(&c1, &c2, &roll, ca.y, ca.x, ca.z, cb.y, cb.x, cb.z);
    const float alpha = math_deg_to_rad(360.0f + a2 - c2);
    const float beta = math_deg_to_rad(360.0f - c1);
    turn.sin_a = std::sin(alpha);
    turn.sin_b = std::sin(beta);
    turn.cos_a = std::cos(alpha);
    turn.cos_b = std::cos(beta);
    const float rest[3][2] = {{ra.x, rb.x}, {ra.y, rb.y}, {ra.z, rb.z}};
    const float now[3][2] = {{ca.x, cb.x}, {ca.y, cb.y}, {ca.z, cb.z}};
    for (int i = 0; i < 3; ++i) {
      turn.rest[i][0] = rest[i][0];
      turn.rest[i][1] = rest[i][1];
      turn.current[i][0] = now[i][0];
      turn.current[i][1] = now[i][1];
      turn.rest[i][2] = turn.rest[i][3] = turn.current[i][2] = turn.current[i][3] = 0.0f;
    }
    s.rotation_known[bone] = true;
  }
  return turn;
}

// Moves q with the bone from its rest to its current pose: q is turned
// about each end of the bone and the two results are averaged.
Vector3 rotate_with_bone(Skin& s, int bone, const Vector3& q) {
  const BoneTurn& t = bone_turn(s, bone);
#if defined(__SSE2__)
  // Both ends at once, end A in lane 0 and end B in lane 1 of each axis.
  __m128 x = _mm_sub_ps(_mm_set1_ps(q.x), _mm_load_ps(t.rest[0]));
  __m128 y = _mm_sub_ps(_mm_set1_ps(q.y), _mm_load_ps(t.rest[1]));
  __m128 z = _mm_sub_ps(_mm_set1_ps(q.z), _mm_load_ps(t.rest[2]));
  if (t.sin_a != 0.0f) {
    const __m128 sa = _mm_set1_ps(t.sin_a), ca = _mm_set1_ps(t.cos_a);
    const __m128 ny = _mm_sub_ps(_mm_mul_ps(y, ca), _mm_mul_ps(z, sa));
    z = _mm_add_ps(_mm_mul_ps(y, sa), _mm_mul_ps(z, ca));
    y = ny;
  }
  if (t.sin_b != 0.0f) {
    const __m128 sb = _mm_set1_ps(t.sin_b), cb = _mm_set1_ps(t.cos_b);
    const __m128 nx = _mm_add_ps(_mm_mul_ps(x, cb), _mm_mul_ps(z, sb));
    z = _mm_sub_ps(_mm_mul_ps(z, cb), _mm_mul_ps(x, sb));
    x = nx;
  }
  x = _mm_add_ps(x, _mm_load_ps(t.current[0]));
  y = _mm_add_ps(y, _mm_load_ps(t.current[1]));
  z = _mm_add_ps(z, _mm_load_ps(t.current[2]));
  // (0 + end A) + end B per axis, halved: the running sum of the two ends.
  const __m128 xy = _mm_unpacklo_ps(x, y);                          // xA yA xB yB
  const __m128 end_a = _mm_movelh_ps(xy, z);                        // xA yA zA .
  const __m128 end_b = _mm_shuffle_ps(xy, z, _MM_SHUFFLE(1, 1, 3, 2));  // xB yB zB .
  const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_setzero_ps(), end_a), end_b);
  alignas(16) float out[4];
  _mm_store_ps(out, _mm_mul_ps(sum, _mm_set1_ps(0.5f)));
  return Vector3{out[0], out[1], out[2]};
#else
  Vector3 sum{0, 0, 0};
  for (int end = 0; end < 2; ++end) {
    float x = q.x - t.rest[0][end], y = q.y - t.rest[1][end], z = q.z - t.rest[2][end];
    if (t.sin_a != 0.0f) {
      const float ny = y * t.cos_a - z * t.sin_a;
      const float nz = y * t.sin_a + z * t.cos_a;
      y = ny;
      z = nz;
    }
    if (t.sin_b != 0.0f) {
      const float nx = x * t.cos_b + z * t.sin_b;
      const float nz = z * t.cos_b - x * t.sin_b;
      x = nx;
      z = nz;
    }
    sum.x += x + t.current[0][end];
    sum.y += y + t.current[1][end];
    sum.z += z + t.current[2][end];
  }
  return Vector3{sum.x * 0.5f, sum.y * 0.5f, sum.z * 0.5f};
#endif
}

// A vertex's eight mask bytes as one word, byte j (chain j) in bits 8j ..
// 8j+7, so that bit b stands for bone b.
static_assert(POSE_CHAINS == 8 && POSE_POINTS_PER_CHAIN == 8, "a vertex's masks are one 64-bit word");

uint64_t load_masks(const uint8_t* masks) {
  uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, masks, sizeof word);
  } else {
    for (int j = 0; j < POSE_CHAINS; ++j) word |= static_cast<uint64_t>(masks[j]) << (8 * j);
  }
  return word;
}

void store_masks(uint8_t* masks, uint64_t word) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(masks, &word, sizeof word);
  } else {
    for (int j = 0; j < POSE_CHAINS; ++j) masks[j] = static_cast<uint8_t>(word >> (8 * j));
  }
}

// The skinned local position of vertex n with local position r. Chain by
// chain, the first bone of the chain that contains r and moved turns q with
// it; on a rebuild every containing bone up to that one (the still ones
// before it) is recorded in the chain's mask, otherwise the masks say which
// bones contain r.
Vector3 skin_vertex(Skin& s, int64_t n, const Vector3& r) {
  uint8_t* masks = s.cache + SKIN_CACHE_HEADER + 8 * n;
  uint64_t contains;
  if (s.rebuild) {
    contains = bones_containing(s, r);
  } else {
    contains = load_masks(masks) & ~(uint64_t{1} << kBoneCount);  // the table's last joint starts no bone
  }
  Vector3 q = r;
  uint64_t recorded = 0;
  for (uint64_t left = contains; left != 0;) {
    const int bone = __builtin_ctzll(left);
    recorded |= uint64_t{1} << bone;
    if (s.still >> bone & 1) {
      left &= left - 1;
      continue;
    }
    q = rotate_with_bone(s, bone, q);
    // The chain is done: on with the next one.
    const int next_chain = bone / POSE_POINTS_PER_CHAIN + 1;
    left = next_chain < POSE_CHAINS ? left & (~uint64_t{0} << (POSE_POINTS_PER_CHAIN * next_chain)) : 0;
  }
  if (s.rebuild) store_masks(masks, recorded);
  return q;
}

static_assert(sizeof(Vector3) == 12 && sizeof(Triangle) == 3 * sizeof(Vector3),
              "vertices are read as one packed array of three floats each");

// The first of the 12 vertices before vertex n (n >= 12) whose bits equal
// vertex n's, or -1 when none does.
int64_t first_equal_before(const Vector3* local, int64_t n) {
#if defined(__SSE2__)
  // The 12 vertices are 36 words; word w is component w % 3 of vertex
  // w / 3. Nine 4-word compares against the vertex's words in that order
  // give a bit per word (bit w), and a vertex matches where its three bits
  // are set. The vertex's words come from one load that starts a word
  // before it (n >= 12, so that word exists).
  const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reinterpret_cast<const char*>(&local[n]) - 4));
  // u = (., a, b, c); the patterns are a b c a, b c a b and c a b c.
  const __m128i p0 = _mm_shuffle_epi32(u, _MM_SHUFFLE(1, 3, 2, 1));
  const __m128i p1 = _mm_shuffle_epi32(u, _MM_SHUFFLE(2, 1, 3, 2));
  const __m128i p2 = _mm_shuffle_epi32(u, _MM_SHUFFLE(3, 2, 1, 3));
  const auto* words = reinterpret_cast<const __m128i*>(&local[n - kSharedWindow]);
  auto eq = [&](int i, __m128i p) { return _mm_cmpeq_epi32(_mm_loadu_si128(words + i), p); };
  // Words 0-15 and 16-31 packed to one byte each, then 32-35.
  auto sixteen = [](__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(bytes)));
  };
  const uint64_t bits = sixteen(eq(0, p0), eq(1, p1), eq(2, p2), eq(3, p0)) |
                        sixteen(eq(4, p1), eq(5, p2), eq(6, p0), eq(7, p1)) << 16 |
                        static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(eq(8, p2)))) << 32;
  const uint64_t whole = bits & (bits >> 1) & (bits >> 2) & 0x249249249ull;
  if (whole == 0) return -1;
  return n - kSharedWindow + __builtin_ctzll(whole) / 3;
#else
  for (int64_t m = n - kSharedWindow; m < n; ++m)
    if (std::memcmp(&local[m], &local[n], sizeof(Vector3)) == 0) return m;
  return -1;
#endif
}

// The shared-vertex shortcut: vertex n (>= 12) equal to one of the 12 before
// it reuses that vertex's world position. Returns true when it did.
bool reuse_shared(Skin& s, const Vector3* local, Vector3* world, int64_t n) {
  if (n < kSharedWindow) return false;
  uint8_t* masks = s.cache + SKIN_CACHE_HEADER + 8 * n;
  if (!s.rebuild) {
    uint64_t any;
    std::memcpy(&any, masks, sizeof any);
    if (any != 0) return false;
  }
  const int64_t m = first_equal_before(local, n);
  if (m < 0) return false;
  world[n] = world[m];
  if (s.rebuild) std::memset(masks, 0, 8);
  return true;
}

// Writes the skinned local position of every vertex of part p of rigged
// object o into `out`; false when the part has no cache (it is then
// transformed without skinning).
bool skin_part(int o, int p, int32_t triangles, const Vector3* local, Vector3* out) {
  const ObjectTable& t = g_objects;
  Skin s;
  s.cache = prepare_cache(o, p, triangles, &s.rebuild);
  if (s.cache == nullptr) return false;
  s.rest = t.rest_pose[o];
  s.current = t.current_pose[o];
  s.rig = t.rig_kind[o];
  std::fill(std::begin(s.rotation_known), std::end(s.rotation_known), false);
  prepare_bones(s);
  const int64_t verts = int64_t{triangles} * 3;
  for (int64_t n = 0; n < verts; ++n) {
    if (reuse_shared(s, local, out, n)) continue;
    out[n] = skin_vertex(s, n, local[n]);
  }
  return true;
}

}  // namespace

void render_transform_part(int o, int p, uint8_t dirty) {
  ObjectTable& t = g_objects;
  const ObjectTransform x = read_transform(o);
  t.previous_bounds[o][p] = t.world_bounds[o][p];

  RunningBox box;
  if (dirty == PART_MOVED) {
    const PartBounds& live = t.live_bounds[o][p];
    for (int i = 0; i < 3; ++i) {
      box.lo[i] = live.lo[i];
      box.hi[i] = live.hi[i];
    }
  } else {
    box.grow = true;
  }

  Triangle* world_tris = t.world_tris[o][p];
  if (world_tris == nullptr) {
    t.world_bounds[o][p] = PartBounds{};
    t.live_bounds[o][p] = PartBounds{};
  } else {
    const Triangle* local_tris = t.local_tris[o][p];
    int64_t tris = t.tri_count[o][p];
    if (tris > t.tri_capacity[o][p]) tris = t.tri_capacity[o][p];
    if (tris < 0 || local_tris == nullptr) tris = 0;
    const int64_t verts = tris * 3;
    const Vector3* local = &local_tris[0].p[0];
    Vector3* world = &world_tris[0].p[0];

    // The skinned local positions go into the world array first and are
    // transformed there. A shared vertex copies an earlier vertex's
    // position, so its world position is that vertex's too; growing the
    // box by such a copy again changes nothing.
    if (verts > 0 && t.rig_kind[o] != 0 && t.rest_pose[o] != nullptr && t.current_pose[o] != nullptr &&
        skin_part(o, p, static_cast<int32_t>(tris), local, world)) {
      transform_vertices(x, world, world, verts, box);
    } else {
      transform_vertices(x, local, world, verts, box);
    }
    widen_flat(box);
    store_box(t.world_bounds[o][p], box.lo, box.hi);
    store_box(t.live_bounds[o][p], box.lo, box.hi);
  }
  if (t.tri_count[o][p] >= 1 && t.collide_mode[o][p] > 1)
    t.collide_mode[o][p] = static_cast<int8_t>(t.collide_mode[o][p] + 10);
}

namespace {

// The dirty flags of the part list entry i names, 0 when it names none.
uint8_t entry_dirty(int32_t i) {
  const ChangeWalk& list = g_change_lists.main;
  const ObjectTable& t = g_objects;
  const int32_t o = list.part_objects[i], p = list.part_parts[i];
  if (o <= 0 || o >= t.capacity || p < 0 || p >= t.part_capacity[o]) return 0;
  return t.dirty[o][p];
}

// Transforms list entry i when it names a part that changed.
void transform_entry(int32_t i) {
  const ChangeWalk& list = g_change_lists.main;
  if (const uint8_t dirty = entry_dirty(i)) render_transform_part(list.part_objects[i], list.part_parts[i], dirty);
}

// The stage's list entries, most triangles first, and the next one to take.
std::vector<int32_t> stage_order;
std::vector<int64_t> stage_weight;
std::atomic<int32_t> stage_next{0};

void transform_taken_entries(int, int) {
  const auto count = static_cast<int32_t>(stage_order.size());
  for (int32_t k = stage_next.fetch_add(1, std::memory_order_relaxed); k < count;
       k = stage_next.fetch_add(1, std::memory_order_relaxed))
    transform_entry(stage_order[static_cast<size_t>(k)]);
}

}  // namespace

void render_transform_parts(int band, int bands) {
  const ChangeWalk& list = g_change_lists.main;
  for (int32_t i = 0; i < list.part_count; ++i)
    if (bands < 2 || i % bands == band) transform_entry(i);
}

void render_transform_stage(int bands) {
  if (bands < 2) {
    render_transform_parts(0, 0);
    return;
  }
  // Parts are independent: the bands take entries until none is left, the
  // largest first, so that one large part late in the list does not keep
  // the stage waiting for the band it fell to.
  const ChangeWalk& list = g_change_lists.main;
  const ObjectTable& t = g_objects;
  stage_order.resize(static_cast<size_t>(std::max(list.part_count, 0)));
  stage_weight.assign(stage_order.size(), 0);
  for (int32_t i = 0; i < list.part_count; ++i) {
    stage_order[static_cast<size_t>(i)] = i;
    if (entry_dirty(i) != 0)
      stage_weight[static_cast<size_t>(i)] = t.tri_count[list.part_objects[i]][list.part_parts[i]];
  }
  std::stable_sort(stage_order.begin(), stage_order.end(), [](int32_t a, int32_t b) {
    return stage_weight[static_cast<size_t>(a)] > stage_weight[static_cast<size_t>(b)];
  });
  stage_next.store(0, std::memory_order_relaxed);
  job_run_bands(0, bands, transform_taken_entries);
}
