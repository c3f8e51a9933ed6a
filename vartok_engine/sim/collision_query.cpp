// Read-only collision queries: terrain height under a point, the vertical
// sweep test, and overlap, touch and contact tests of parts and objects.
// They run inside the physics bands as well, so positions and current boxes
// are read as relaxed atomic values.
#include <cmath>

#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/sim/collision.h"
#include "vartok_engine/sim/physics.h"

namespace {

// This is an index range check only.
bool slot_ok(int o) { return o >= 0 && o < g_objects.capacity; }

bool is_height_grid(int o) { return g_objects.grid_columns[o] != 0; }

int64_t part_limit(int o) {
  const ObjectTable& t = g_objects;
  return t.part_count[o] < t.part_capacity[o] ? t.part_count[o] : t.part_capacity[o];
}

// Closed interval test, where touching intervals count.
bool closed(float a0, float a1, float b0, float b1) { return a0 <= b1 && b0 <= a1; }

// Open interval test, where touching or equal intervals do not count.
bool open(float a0, float a1, float b0, float b1) {
  return (a0 < b0 && b0 < a1) || (a0 < b1 && b1 < a1) || (b0 < a0 && a0 < b1) || (b0 < a1 && a1 < b1);
}

// Integer bounds overlap or touch on all three axes.
bool ints_closed(const PartBounds& a, const PartBounds& b) {
  for (int i = 0; i < 3; i++)
    if (!(a.ilo[i] <= b.ihi[i] && b.ilo[i] <= a.ihi[i])) return false;
  return true;
}

// a enlarged by t on each side overlaps or touches b on all three axes.
bool floats_closed(const PartBounds& a, const PartBounds& b, const float t[3]) {
  for (int i = 0; i < 3; i++)
    if (!closed(a.lo[i] - t[i], a.hi[i] + t[i], b.lo[i], b.hi[i])) return false;
  return true;
}

// Reads the current box of part p through phys_load_box.
PartBounds live(int o, int64_t p) { return phys_load_box(g_objects.live_bounds[o][p]); }

}  // namespace

int collide_terrain_height(int g, float* out, float x, float z) {
  ObjectTable& t = g_objects;
  // An invalid slot yields height 0 and result 0.
  if (!slot_ok(g)) {
    *out = 0;
    return 0;
  }
  *out = phys_load(t.pos_y[g]);
  const int32_t columns = t.grid_columns[g], rows = t.grid_rows[g];
  const float inv = t.grid_inv_cell_size[g];
  // Grid coordinates are in cells from the grid origin: origin x 10, x 13 and inverse cell size
  // 0.5 give u 1.5.
  const float u = (x - phys_load(t.pos_x[g])) * inv;
  if (!(u >= 0)) return 0;  // before the grid, or not a number
  const float v = (z - phys_load(t.pos_z[g])) * inv;
  if (!(v >= 0)) return 0;
  if (columns <= 0 || rows <= 0) return 0;
  // Beyond the far edges (checked before truncating, so no value overflows).
  if (u > static_cast<float>(columns) || v > static_cast<float>(rows)) return 0;
  int32_t i, j;
  float fx, fz;
  // A point exactly on the far edge uses the last cell with fraction 1, so index i+1 stays inside
  // the row of samples.
  if (u == static_cast<float>(columns)) {
    i = columns - 1;
    fx = 1;
  } else {
    i = static_cast<int32_t>(u);
    fx = u - static_cast<float>(i);
  }
  if (v == static_cast<float>(rows)) {
    j = rows - 1;
    fz = 1;
  } else {
    j = static_cast<int32_t>(v);
    fz = v - static_cast<float>(j);
  }
  if (i >= columns || j >= rows) return 0;
  const float* heights = t.grid_heights[g];
  if (heights == nullptr) return 0;
  // Each row holds columns+1 vertex samples.
  const int64_t stride = static_cast<int64_t>(columns) + 1;
  const float h00 = heights[j * stride + i], h10 = heights[j * stride + i + 1];
  const float h01 = heights[(j + 1) * stride + i], h11 = heights[(j + 1) * stride + i + 1];
  float height;
  // The cell is split along its h00-h11 diagonal, and fz > fx picks the triangle holding h01. With
  // fx 0.25, fz 0.5, h00 0, h01 2 and h11 4, the height is 0 + 0.5 + 1 = 1.5.
  if (fz > fx) {
    height = h00 + fx * (h11 - h01) + fz * (h01 - h00);
  } else {
    height = h00 + fx * (h10 - h00) + fz * (h11 - h10);
  }
  *out = height + phys_load(t.pos_y[g]);
  const uint8_t* holes = t.grid_holes[g];
  // Holes hold one byte per cell. A hole returns 0 even though out already holds the height.
  return holes == nullptr || holes[static_cast<int64_t>(j) * columns + i] == 0 ? 1 : 0;
}

int collide_terrain_crosses(int g, int o, int64_t p, float lift, float* h_out) {
  ObjectTable& t = g_objects;
  float h = 0;
  // Sampling uses the object's position, not the part's box. h_out receives the lifted height even
  // when no terrain is found.
  const int found = collide_terrain_height(g, &h, phys_load(t.pos_x[o]), phys_load(t.pos_z[o]));
  h += lift;
  if (h_out != nullptr) *h_out = h;
  if (found == 0) return 0;
  const PartBounds b = live(o, p);
  const PartBounds& older = t.previous_bounds[o][p];
  // A crossing needs the part's bottom below h and h within the span swept since the previous box.
  return b.lo[1] < h && collide_height_in_sweep(h, b.lo[1], b.hi[1], older.lo[1], older.hi[1]) == 1 ? 1 : 0;
}

float collide_terrain_height_at(int object, float x, float z) {
  // Object 0 is rejected along with objects that are not height grids, and both yield height 0.
  if (object < 1 || object >= g_objects.capacity || !is_height_grid(object)) return 0;
  float h = 0;
  collide_terrain_height(object, &h, x, z);
  return h;
}

int collide_height_in_sweep(float h, float lo, float hi, float older_lo, float older_hi) {
  const bool in_now = lo <= h && h <= hi;
  // A previous box of all zeros, or one unchanged from now, means only the current span is tested.
  if ((older_lo == 0 && older_hi == 0) || (older_lo == lo && older_hi == hi)) return in_now ? 1 : 0;
  // When one span encloses the other, the sweep counts for any h.
  if ((older_lo < lo && older_hi > hi) || (older_lo > lo && older_hi < hi)) return 1;
  // When the part moved down, the swept range is lo up to the larger of hi and the old lo. Old
  // [5,6] and now [1,2] give [1,5], so h 4 returns 1.
  if (older_lo > lo && older_hi > hi) return lo <= h && h <= std::fmax(hi, older_lo) ? 1 : 0;
  return in_now ? 1 : 0;
}

// The last argument is ignored. The integer and float bounds must both overlap or touch.
int collide_parts_touch(int a, int part_a, int b, int part_b, double) {
  if (!collide_part_valid(a, part_a) || !collide_part_valid(b, part_b)) return 0;
  const PartBounds pa = live(a, part_a), pb = live(b, part_b);
  const float none[3] = {0, 0, 0};
  return ints_closed(pa, pb) && floats_closed(pa, pb, none) ? 1 : 0;
}

int collide_parts_overlap(int a, int part_a, int b, int part_b, double) {
  if (!collide_part_valid(a, part_a) || !collide_part_valid(b, part_b)) return 0;
  const PartBounds pa = live(a, part_a), pb = live(b, part_b);
  // Integer bounds act as a prefilter before the terrain or float test.
  if (!ints_closed(pa, pb)) return 0;
  if (is_height_grid(b)) return collide_terrain_crosses(b, a, part_a, 0, nullptr) ? 1 : 0;
  if (is_height_grid(a)) return collide_terrain_crosses(a, b, part_b, 0, nullptr) ? 1 : 0;
  // Open tests are used, so parts that only touch a face do not overlap here.
  for (int i = 0; i < 3; i++)
    if (!open(pa.lo[i], pa.hi[i], pb.lo[i], pb.hi[i])) return 0;
  return 1;
}

int collide_objects_near(int a, int b, float tx, float ty, float tz) {
  if (!slot_ok(a) || !slot_ok(b)) return 0;
  const ObjectTable& t = g_objects;
  // Both objects need transformed triangle arrays, and parts without triangles are skipped.
  if (t.world_tris[a] == nullptr || t.world_tris[b] == nullptr) return 0;
  const float tol[3] = {tx, ty, tz};
  for (int64_t pa = 0; pa < part_limit(a); pa++) {
    if (t.world_tris[a][pa] == nullptr) continue;
    const PartBounds ba = live(a, pa);
    for (int64_t pb = 0; pb < part_limit(b); pb++) {
      if (t.world_tris[b][pb] == nullptr) continue;
      // The tolerance enlarges a's part box on each side before the closed test.
      if (floats_closed(ba, live(b, pb), tol)) return 1;
    }
  }
  return 0;
}

int collide_objects_overlap(int a, int b) {
  if (!slot_ok(a) || !slot_ok(b)) return 0;
  const float none[3] = {0, 0, 0};
  for (int64_t pa = 0; pa < part_limit(a); pa++) {
    const PartBounds ba = live(a, pa);
    for (int64_t pb = 0; pb < part_limit(b); pb++) {
      const PartBounds bb = live(b, pb);
      if (!ints_closed(ba, bb)) continue;
      // b is checked as a height grid before a. Plain boxes use closed tests, so touching counts
      // here, unlike collide_parts_overlap.
      if (is_height_grid(b)) {
        if (collide_terrain_crosses(b, a, pa, 0, nullptr)) return 1;
      } else if (is_height_grid(a)) {
        if (collide_terrain_crosses(a, b, pb, 0, nullptr)) return 1;
      } else if (floats_closed(ba, bb, none)) {
        return 1;
      }
    }
  }
  return 0;
}

int collide_objects_overlap_checked(int a, int b) {
  if (!slot_ok(a) || !slot_ok(b)) return 0;
  // collide_objects_overlap repeats the same slot checks.
  return collide_objects_overlap(a, b);
}

int collide_object_contact(int o, int g, int gp, float tx, float ty, float tz) {
  if (!slot_ok(o) || !slot_ok(g)) return 0;
  const float tol[3] = {tx, ty, tz};
  if (gp >= part_limit(g)) gp = -1;  // a part the ground object does not have: any part
  const bool o_grid = is_height_grid(o), g_grid = is_height_grid(g);

  // A named part of a non-grid ground is tested first against every part of o.
  if (gp >= 0 && !g_grid) {
    const PartBounds ground = live(g, gp);
    for (int64_t p = 0; p < part_limit(o); p++) {
      const PartBounds bp = live(o, p);
      if (!ints_closed(bp, ground)) continue;
      if (o_grid) {
        // When o is a height grid, ty raises the terrain height before the crossing test.
        if (collide_terrain_crosses(o, g, gp, ty, nullptr)) return 1;
      } else if (floats_closed(bp, ground, tol)) {
        return 1;
      }
    }
    // A single-part ground whose only part was just tested gives 0 without the full pass.
    if (g_objects.part_count[g] == 1 && gp == 0) return 0;
  }

  for (int64_t p = 0; p < part_limit(o); p++) {
    const PartBounds bp = live(o, p);
    for (int64_t q = 0; q < part_limit(g); q++) {
      if (g_grid) {
        // The ty lift applies here as well, against the ground grid.
        if (collide_terrain_crosses(g, o, p, ty, nullptr)) return 1;
        break;  // the terrain test does not depend on q
      }
      const PartBounds bq = live(g, q);
      if (!ints_closed(bp, bq)) continue;
      if (o_grid) {
        if (collide_terrain_crosses(o, g, q, ty, nullptr)) return 1;
      } else if (floats_closed(bp, bq, tol)) {
        return 1;
      }
    }
  }
  return 0;
}
