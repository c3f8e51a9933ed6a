// Baked merging, wheels, the grid-faced box and planar texture coordinates.
#include "vartok_engine/scene/compound_mesh.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vartok_engine/scene/object_ids.h"
#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/scene/primitives.h"

namespace {

// Multiplies degrees into radians, so 90 degrees gives about 1.5708.
constexpr double kDegToRad = 0.017453292519943295;

struct SinCos {
  float s, c;
};

SinCos sin_cos(float degrees) {
  const float a = static_cast<float>(degrees * kDegToRad);
  return SinCos{std::sin(a), std::cos(a)};
}

// The source's transform as baked into copied vertices.
struct Bake {
  float px, py, pz, sx, sy, sz;
  float rx, ry, rz;
  // Sine and cosine of each rotation angle; they are filled only when some angle is nonzero, and
  // apply reads a pair only for a nonzero angle, so zeroed pairs are never used.
  SinCos x, y, z;

  // Lets obj_merge_baked hand source vertices over unchanged, without a temporary copy.
  bool identity() const {
    return rx == 0 && ry == 0 && rz == 0 && sx == 1 && sy == 1 && sz == 1 && px == 0 && py == 0 &&
           pz == 0;
  }

  // Scales, then turns about x, y and z in that order, then translates; translating first would
  // swing the offset around the origin. With rz = 90 and the other rotations zero, (1, 0, 0)
  // becomes (0, 1, 0) before the position is added.
  void apply(Vector3& v) const {
    if (sx != 1 || sy != 1 || sz != 1) {
      v.x *= sx;
      v.y *= sy;
      v.z *= sz;
    }
    if (rx != 0) {
      const float y2 = x.c * v.y - x.s * v.z, z2 = x.s * v.y + x.c * v.z;
      v.y = y2;
      v.z = z2;
    }
    if (ry != 0) {
      const float x2 = y.c * v.x + y.s * v.z, z2 = y.c * v.z - y.s * v.x;
      v.x = x2;
      v.z = z2;
    }
    if (rz != 0) {
      const float x2 = z.c * v.x - z.s * v.y, y2 = z.s * v.x + z.c * v.y;
      v.x = x2;
      v.y = y2;
    }
    v.x += px;
    v.y += py;
    v.z += pz;
  }
};

// Builds n crossing bars on a temporary slot, each turned about z by
// angle_of(i) and baked into the slot, which must already hold geometry or
// get it from the bars. No bars when no temporary slot can be had.
template <class Angle>
void add_bars(int slot, int n, float length, float width, float depth, Angle&& angle_of) {
  // A temporary equal to the target would build each bar box over the target itself, so no bars
  // are added in that case.
  const int t = obj_alloc_id();
  if (t < 1 || t == slot) return;
  for (int i = 0; i < n; i++) {
    // The box is rebuilt on each pass because the merge reads it, and obj_reset clears it before
    // the next bar.
    mesh_build_box_untextured(t, length, width, depth);
    obj_set_rotation(t, 0, 0, angle_of(i));
    // Each merge appends after the target's current part count, so n bars add n parts.
    obj_merge_baked(slot, t);
    if (t < g_objects.capacity) obj_reset(t);
  }
}

// The planar projection reads only local triangles, so a part counts here only when it has them
// and a positive count.
bool part_has_vertices(int slot, int64_t p) {
  const ObjectTable& tb = g_objects;
  return tb.local_tris[slot][p] && tb.tri_count[slot][p] > 0;
}

// Maps lo..hi onto 0..1; 3 in [2, 6] gives 0.25, and a zero extent gives 0 instead of dividing by
// zero.
float planar(float value, float lo, float hi) {
  const float extent = hi - lo;
  return extent != 0 ? (value - lo) / extent : 0.0f;
}

}  // namespace

void obj_merge_baked(int destination, int source) {
  ObjectTable& t = g_objects;
  const int d = destination, s = source;
  if (d < 1 || s < 0 || s >= t.capacity) return;
  Bake b{};
  b.px = t.pos_x[s];
  b.py = t.pos_y[s];
  b.pz = t.pos_z[s];
  b.sx = t.scale_x[s];
  b.sy = t.scale_y[s];
  b.sz = t.scale_z[s];
  b.rx = t.rot_x[s];
  b.ry = t.rot_y[s];
  b.rz = t.rot_z[s];
  // Sines and cosines are computed only when a rotation is set, which spares the trigonometry for
  // unrotated sources.
  if (b.rx != 0 || b.ry != 0 || b.rz != 0) {
    b.x = sin_cos(b.rx);
    b.y = sin_cos(b.ry);
    b.z = sin_cos(b.rz);
  }
  int64_t first = 0;
  // A destination with 3 parts merging a 2-part source receives parts 3 and 4; without geometry it
  // receives parts 0 and 1.
  if (d < t.capacity && t.has_geometry[d] && t.part_count[d] > 0) first = t.part_count[d];
  const int64_t parts = t.part_count[s];
  if (parts <= 0) return;
  const bool identity = b.identity();
  // Source parts are bounded by its part capacity, and target indices by OBJ_MAX_PARTS; parts past
  // that limit are dropped.
  for (int64_t j = 0; j < parts && j < t.part_capacity[s]; j++) {
    const int64_t i = first + j;
    if (i >= OBJ_MAX_PARTS) break;
    const int64_t n = t.tri_count[s][j];
    // Local triangles are preferred; world triangles serve when a part has none.
    const Triangle* src = t.local_tris[s][j] ? t.local_tris[s][j] : t.world_tris[s][j];
    if (n <= 0 || !src) continue;
    const float* uv = t.uvs[s][j] ? t.uvs[s][j][0].uv : nullptr;
    const float* col = t.vertex_colors[s][j] ? &t.vertex_colors[s][j][0].c[0].r : nullptr;
    const int texture = static_cast<int>(t.texture[s][j]);
    if (identity) {
      obj_set_part_geometry(d, static_cast<int>(i), &src[0].p[0].x, uv, col, texture, n);
      continue;
    }
    const size_t count = static_cast<size_t>(n);
    // The copy is transformed and then freed once it has been handed over; a failed allocation
    // skips only this part.
    Triangle* baked = static_cast<Triangle*>(std::malloc(count * sizeof(Triangle)));
    if (!baked) continue;
    std::memcpy(baked, src, count * sizeof(Triangle));
    for (size_t k = 0; k < count; k++)
      for (Vector3& v : baked[k].p) b.apply(v);
    obj_set_part_geometry(d, static_cast<int>(i), &baked[0].p[0].x, uv, col, texture, n);
    std::free(baked);
  }
}

void mesh_build_spoked_wheel(int slot, float r) {
  if (slot < 1) return;
  // Hub disc as part 0 and rim ring as part 1, so the bars append from part 2.
  mesh_build_disc(slot, 0, 20, r, 0, 0.05f);
  mesh_build_disc(slot, 1, 20, 0.33f, 0.3f, 0.02f);
  // Twelve bars 15 degrees apart span 0 to 165 degrees.
  add_bars(slot, 12, 0.63f, r, 0.02f, [](int k) { return 15.0f * static_cast<float>(k); });
}

void mesh_build_wheel(int slot, int wall1_segments, int wall2_segments, int bars, int disc_segments,
                      float rim_outer, float rim_inner, float thickness, float wall1_inner,
                      float unused_f, float wall2_inner, float hub_radius, float wall2_height,
                      float hub_thickness, int unused_i) {
  if (slot < 1) return;
  // p is the next free part. With a hub, the hub is part 0 and the rim part 1, so walls start at
  // 2; without one, the rim is part 0 and walls start at 1.
  int p = 1;
  int rim_part = 0;
  if (hub_radius != 0 || hub_thickness != 0) {
    mesh_build_disc(slot, 0, disc_segments, hub_radius, 0, hub_thickness);
    p = 2;
    rim_part = 1;
  }
  mesh_build_disc(slot, rim_part, disc_segments, rim_outer, rim_inner, thickness);
  if (wall1_segments != 0 && wall1_inner != 0) {
    mesh_build_cylinder_wall(slot, p, wall1_segments, rim_outer, wall1_inner, thickness);
    p += 1;
  }
  if (wall2_segments != 0 && wall2_inner != 0) {
    mesh_build_cylinder_wall(slot, p, wall2_segments, hub_radius, wall2_inner, wall2_height);
    p += 1;
  }
  // Zero or one bar closes the wheel with a disc from rim_inner down to hub_radius instead.
  if (bars == 0 || bars == 1) {
    mesh_build_disc(slot, p, disc_segments, rim_inner, hub_radius, thickness);
    return;
  }
  if (bars < 0) return;
  add_bars(slot, bars, rim_outer + rim_inner, hub_radius, thickness,
           [bars](int i) { return static_cast<float>(180 * static_cast<int64_t>(i) / bars); });
}

void mesh_build_box_grids(int slot, int c1, int c2, int c3, int open_bottom, int merge, float sx,
                          float sy, float sz) {
  if (slot < 1) return;
  mesh_build_grid_face(slot, BOX_FACE_FRONT, c1, c2, sx, sy, sx, sy, sz);
  mesh_build_grid_face(slot, BOX_FACE_TOP, c1, c3, sx, sz, sx, sy, sz);
  mesh_build_grid_face(slot, BOX_FACE_BACK, c1, c2, sx, sy, sx, sy, sz);
  if (!open_bottom) mesh_build_grid_face(slot, BOX_FACE_BOTTOM, c1, c3, sx, sz, sx, sy, sz);
  mesh_build_grid_face(slot, BOX_FACE_LEFT, c2, c3, sy, sz, sx, sy, sz);
  mesh_build_grid_face(slot, BOX_FACE_RIGHT, c2, c3, sy, sz, sx, sy, sz);
  // Merging runs only on a slot inside the table that has geometry.
  if (merge && slot < g_objects.capacity && obj_has_geometry(slot)) obj_merge_parts(slot, 0, 0);
}

void obj_generate_planar_uvs(int slot, int part, int mode) {
  ObjectTable& t = g_objects;
  if (slot < 0 || slot >= t.capacity) return;
  // Only parts that are both counted and allocated are visited.
  const int64_t parts = t.part_count[slot] < t.part_capacity[slot] ? t.part_count[slot] : t.part_capacity[slot];
  int64_t from = 0, to = parts;
  if (part >= 0) {
    if (part >= parts) return;
    from = part;
    to = part + 1;
  }
  // Bounding box over the selected parts' vertices; parts without triangles
  // take no part.
  float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  bool any = false;
  for (int64_t p = from; p < to; p++) {
    if (!part_has_vertices(slot, p)) continue;
    const Triangle* tris = t.local_tris[slot][p];
    for (int64_t k = 0; k < t.tri_count[slot][p]; k++) {
      for (const Vector3& v : tris[k].p) {
        const float c[3] = {v.x, v.y, v.z};
        for (int a = 0; a < 3; a++) {
          // The first vertex seeds both lo and hi, so an all-negative box is not held at 0.
          if (!any || c[a] < lo[a]) lo[a] = c[a];
          if (!any || c[a] > hi[a]) hi[a] = c[a];
        }
        any = true;
      }
    }
  }
  if (!any) return;
  for (int64_t p = from; p < to; p++) {
    if (!part_has_vertices(slot, p)) continue;
    const int64_t n = t.tri_count[slot][p];
    // The uv array is sized to at least the triangle capacity, so a count within that capacity
    // finds room.
    const int64_t room = n > t.tri_capacity[slot][p] ? n : t.tri_capacity[slot][p];
    TriangleUv*& uv = t.uvs[slot][p];
    // Taken before realloc, which replaces the pointer.
    const bool fresh = uv == nullptr;
    void* grown = std::realloc(uv, static_cast<size_t>(room) * sizeof(TriangleUv));
    // On failure realloc leaves the old array in place, and the part keeps its previous uvs.
    if (!grown) continue;
    uv = static_cast<TriangleUv*>(grown);
    // A fresh array has no v values to keep in the u-only modes.
    if (fresh) std::memset(uv, 0, static_cast<size_t>(room) * sizeof(TriangleUv));
    const Triangle* tris = t.local_tris[slot][p];
    for (int64_t k = 0; k < n; k++) {
      for (int v = 0; v < 3; v++) {
        const Vector3& q = tris[k].p[v];
        // u always comes from x; mode 0 takes v from y, mode 1 takes v from z, and any other mode
        // leaves v as it was.
        uv[k].uv[2 * v] = planar(q.x, lo[0], hi[0]);
        if (mode == 0) uv[k].uv[2 * v + 1] = planar(q.y, lo[1], hi[1]);
        if (mode == 1) uv[k].uv[2 * v + 1] = planar(q.z, lo[2], hi[2]);
      }
    }
  }
}
