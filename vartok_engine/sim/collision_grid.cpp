// The broad-phase collision grid: n^3 cells over the scene box, each holding
// the (object, part) pairs whose boxes reach into it.
#include <cmath>
#include <cstdlib>

#include "vartok_engine/scene/frame_state.h"
#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/scene/vec_math.h"
#include "vartok_engine/sim/collision.h"
#include "vartok_engine/sim/sim_stages.h"

// Keeps a broad-phase grid of n^3 cells over the scene box, where each cell lists the (object,
// part) pairs whose boxes reach into it. collide_grid_resize picks n from part counts and rebuilds
// the grid empty. The per-part stage then removes and re-inserts parts through
// collide_grid_part_changed, remove and insert. Banded calls touch only the cells whose index mod
// bands equals their band, so two bands never write the same cell. rebuilt starts at 1, so the
// first resize always builds the grid.
CollisionGrid g_collision_grid = [] {
  CollisionGrid g{};
  g.rebuilt = 1;
  return g;
}();

namespace {

// cells_for_parts never returns more than this, so a full grid has at most 160^3 cells.
constexpr int64_t kMaxCellsPerSide = 160;
constexpr int64_t kCountAllCapacity = 20001;  // above it the capacity stands for the part count
constexpr int64_t kCountLimit = 170000;       // summing stops past it

int64_t cells_for_parts(int64_t a) {
  // Small scenes get fixed sizes, and the count jumps from 4 to 14 cells per side at 21 parts.
  // Above 81 parts the count is sqrt(parts) + 7, truncated: 100 parts give 17 cells per side, and
  // from 23409 parts on it is capped at 160.
  if (a <= 6) return 2;
  if (a <= 10) return 3;
  if (a <= 20) return 4;
  if (a <= 81) return 14;
  const float n = std::sqrt(static_cast<float>(a)) + 7.0f;
  if (!(n < static_cast<float>(kMaxCellsPerSide))) return kMaxCellsPerSide;
  return static_cast<int64_t>(n);
}

// The capacity step for a cell whose count has just reached its capacity.
int64_t cell_growth(int64_t new_count) {
  // Growth scales with how full the cell is, so crowded cells are reallocated less often.
  if (new_count <= 8) return 3;
  if (new_count <= 64) return 9;
  if (new_count <= 512) return 33;
  if (new_count <= 4096) return 257;
  return 2049;
}

// With bands < 2 every cell belongs to the caller.
bool cell_in_band(int64_t cell, int band, int bands) { return bands < 2 || cell % bands == band; }

// Box of a part as the grid enters it: the current box, joined with the
// transformed box unless that is all zero.
void entry_box(int object, int part, float box[6]) {
  const ObjectTable& t = g_objects;
  const PartBounds& cur = t.live_bounds[object][part];
  for (int i = 0; i < 3; i++) {
    box[i] = cur.lo[i];
    box[i + 3] = cur.hi[i];
  }
  const PartBounds& tr = t.world_bounds[object][part];
  // A transformed box that is all zero counts as not yet set and is left out of the union.
  if (!collide_box_zero(tr)) collide_box_join(box, tr);
}

// Calls f(cell index) for every cell of the box's ranges, z outer, then y, x.
template <class F>
void for_each_cell(const float box[6], F&& f) {
  // Cells are numbered (z * n + y) * n + x; with n = 4, the cell at x 1, y 2, z 3 is (3 * 4 + 2) *
  // 4 + 1 = 57.
  const int64_t n = g_collision_grid.cells_per_side;
  int64_t lo[3], hi[3];
  collide_grid_cell_range(box, lo, hi);
  for (int64_t z = lo[2]; z <= hi[2]; z++)
    for (int64_t y = lo[1]; y <= hi[1]; y++)
      for (int64_t x = lo[0]; x <= hi[0]; x++) f((z * n + y) * n + x);
}

void insert_one(int object, int part, int band, int bands) {
  CollisionGrid& g = g_collision_grid;
  // Parts with collide_mode 0 or an all-zero current box are never entered.
  if (g_objects.collide_mode[object][part] == 0) return;
  if (collide_box_zero(g_objects.live_bounds[object][part])) return;
  float box[6];
  entry_box(object, part, box);
  for_each_cell(box, [&](int64_t c) {
    if (!cell_in_band(c, band, bands)) return;
    const int64_t count = g.cell_counts[c];
    // The arrays always hold capacity + 1 entries. The first insert into an empty cell (count 0,
    // capacity 0) reallocs from null to capacity 3, which is 4 entries.
    if (count + 1 >= g.cell_capacities[c]) {
      const int64_t capacity = count + cell_growth(count + 1);
      const size_t bytes = static_cast<size_t>(capacity + 1) * sizeof(int32_t);
      int32_t* objects = static_cast<int32_t*>(std::realloc(g.cell_objects[c], bytes));
      // A failed realloc skips only this cell; the other cells of the box are still filled.
      if (objects == nullptr) return;  // the cell keeps what it had
      g.cell_objects[c] = objects;
      int32_t* parts = static_cast<int32_t*>(std::realloc(g.cell_parts[c], bytes));
      if (parts == nullptr) return;
      g.cell_parts[c] = parts;
      g.cell_capacities[c] = capacity;
    }
    g.cell_objects[c][count] = object;
    g.cell_parts[c][count] = part;
    g.cell_counts[c] = count + 1;
  });
}

}  // namespace

int collide_part_valid(int object, int64_t part) {
  const ObjectTable& t = g_objects;
  if (object < 0 || object >= t.capacity || part < 0) return 0;
  // The part must be below both the part count and the part capacity, because either one may lag
  // behind the other.
  return part < t.part_count[object] && part < t.part_capacity[object] ? 1 : 0;
}

int collide_box_zero(const PartBounds& b) {
  // A real box of zero size at the origin also reads as unset.
  return b.lo[0] == 0 && b.lo[1] == 0 && b.lo[2] == 0 && b.hi[0] == 0 && b.hi[1] == 0 && b.hi[2] == 0;
}

void collide_box_join(float box[6], const PartBounds& b) {
  for (int i = 0; i < 3; i++) {
    if (b.lo[i] < box[i]) box[i] = b.lo[i];
    if (b.hi[i] > box[i + 3]) box[i + 3] = b.hi[i];
  }
}

void collide_grid_free_cells() {
  CollisionGrid& g = g_collision_grid;
  // Uses the current cells_per_side to count the cells, so it must run before the side is changed;
  // resize calls it first.
  const int64_t cells = g.cells_per_side * g.cells_per_side * g.cells_per_side;
  // The per-cell arrays are freed only when both pointer tables exist; the tables themselves are
  // freed in any case.
  if (g.cell_objects != nullptr && g.cell_parts != nullptr) {
    for (int64_t c = 0; c < cells; c++) {
      if (g.cell_objects[c] != nullptr) std::free(g.cell_objects[c]);
      if (g.cell_parts[c] != nullptr) std::free(g.cell_parts[c]);
    }
  }
  std::free(g.cell_objects);
  std::free(g.cell_parts);
  std::free(g.cell_counts);
  std::free(g.cell_capacities);
  g.cell_objects = nullptr;
  g.cell_parts = nullptr;
  g.cell_counts = nullptr;
  g.cell_capacities = nullptr;
  g.cells_per_side = 0;
}

int collide_grid_ready() {
  const CollisionGrid& g = g_collision_grid;
  return g.cell_objects != nullptr && g.cell_parts != nullptr && g.cell_counts != nullptr &&
                 g.cell_capacities != nullptr && g.cells_per_side >= 2
             ? 1
             : 0;
}

int64_t collide_grid_cell(int axis, float v) {
  const CollisionGrid& g = g_collision_grid;
  const int64_t n = g.cells_per_side;
  const float lo = g.box[axis], hi = g.box[axis + 3];
  if (v < lo) return 0;
  if (v > hi) return n - 1;
  // A zero-width axis of the scene box puts everything in cell 0.
  if (hi - lo == 0) return 0;
  const float c = math_remap(lo, hi, static_cast<float>(n), v);
  if (!(c >= 0)) return 0;  // also not-a-number
  // The remapped value is truncated and kept within 0..n-1.
  if (!(c < static_cast<float>(n))) return n - 1;
  const int64_t cell = static_cast<int64_t>(c);
  return cell < n ? cell : n - 1;
}

void collide_grid_cell_range(const float box[6], int64_t lo[3], int64_t hi[3]) {
  for (int i = 0; i < 3; i++) {
    lo[i] = collide_grid_cell(i, box[i]);
    hi[i] = collide_grid_cell(i, box[i + 3]);
  }
}

void collide_grid_resize(int64_t parts) {
  CollisionGrid& g = g_collision_grid;
  const ObjectTable& t = g_objects;
  int64_t n;
  if (parts == -1) {
    if (t.capacity > kCountAllCapacity) {
      n = cells_for_parts(t.capacity);
    } else {
      int64_t sum = 0;
      // Slot 0 is skipped. Summing stops once the sum passes 170000, so it may overshoot by one
      // object's parts.
      for (int32_t o = 1; o < t.capacity && sum <= kCountLimit; o++)
        if (t.physics[o] != 0 && t.part_count[o] > 0) sum += t.part_count[o];
      n = cells_for_parts(sum);
    }
  } else {
    n = cells_for_parts(parts);
  }
  // Keeps the grid when the new size is within 2 of the built one; a grid of 17 stays when 19 is
  // asked for. An unbuilt grid or a set rebuilt flag forces the rebuild.
  if (std::llabs(n - g.cells_per_side) <= 2 && g.cells_per_side != 0 && g.rebuilt == 0) return;

  // The scene box is copied only here, so later changes to it reach the grid only through a
  // rebuild.
  for (int i = 0; i < 6; i++) g.box[i] = static_cast<float>(g_scene_box[i]);
  g.rebuilt = 1;
  collide_grid_free_cells();
  const size_t cells = static_cast<size_t>(n * n * n);
  g.cells_per_side = n;
  g.cell_objects = static_cast<int32_t**>(std::calloc(cells, sizeof(int32_t*)));
  g.cell_parts = static_cast<int32_t**>(std::calloc(cells, sizeof(int32_t*)));
  g.cell_counts = static_cast<int64_t*>(std::calloc(cells, sizeof(int64_t)));
  g.cell_capacities = static_cast<int64_t*>(std::calloc(cells, sizeof(int64_t)));
  // After a failed allocation cells_per_side is 0, so collide_grid_ready returns 0 and both insert
  // and remove do nothing.
  if (collide_grid_ready() == 0) {  // out of memory: no grid, so nothing moves
    collide_grid_free_cells();
  }
}

void collide_grid_insert_part(int object, int part, int band, int bands) {
  if (collide_grid_ready() == 0) return;
  const ObjectTable& t = g_objects;
  auto insert_object = [&](int o) {
    if (o < 0 || o >= t.capacity || t.part_count[o] <= 0) return;
    if (part >= 0) {
      if (collide_part_valid(o, part)) insert_one(o, part, band, bands);
      return;
    }
    // With part -1 every part below both the count and the capacity is entered.
    const int64_t count = t.part_count[o] < t.part_capacity[o] ? t.part_count[o] : t.part_capacity[o];
    for (int64_t p = 0; p < count; p++) insert_one(o, static_cast<int>(p), band, bands);
  };
  if (object >= 0) {
    insert_object(object);
    return;
  }
  const ActiveLists& a = g_active_lists;
  if (a.physics == nullptr) return;
  // Object -1 enters every object of the active physics list.
  for (int32_t i = 0; i < a.physics_count; i++) insert_object(a.physics[i]);
}

void collide_grid_remove_part(int object, int part, int band, int bands) {
  if (collide_grid_ready() == 0 || collide_part_valid(object, part) == 0) return;
  CollisionGrid& g = g_collision_grid;
  if (collide_box_zero(g_objects.live_bounds[object][part])) return;
  float box[6];
  // Uses the same box shape as insertion (current box joined with the transformed box), so it
  // reaches the cells the pair was entered in only while those boxes are unchanged since then.
  entry_box(object, part, box);
  for_each_cell(box, [&](int64_t c) {
    if (!cell_in_band(c, band, bands) || g.cell_counts[c] <= 0) return;
    int32_t* objects = g.cell_objects[c];
    int32_t* parts = g.cell_parts[c];
    // When the cell's only entry is the pair, both arrays are freed and the capacity goes to 0, so
    // the next insert reallocates from null.
    if (g.cell_counts[c] == 1) {
      if (objects[0] != object || parts[0] != part) return;
      std::free(objects);
      std::free(parts);
      g.cell_objects[c] = nullptr;
      g.cell_parts[c] = nullptr;
      g.cell_counts[c] = 0;
      g.cell_capacities[c] = 0;
      return;
    }
    int64_t count = g.cell_counts[c];
    // Swap-remove: the last entry fills the hole and i is not advanced, so the moved entry is
    // checked too. Every copy of the pair leaves the cell, the order of the others is not kept,
    // and the arrays are not shrunk.
    for (int64_t i = 0; i < count;) {
      if (objects[i] == object && parts[i] == part) {
        objects[i] = objects[count - 1];
        parts[i] = parts[count - 1];
        count--;
      } else {
        i++;
      }
    }
    g.cell_counts[c] = count;
  });
}

int collide_grid_part_changed(int object, int part) {
  if (collide_part_valid(object, part) == 0) return 0;
  const ObjectTable& t = g_objects;
  const PartBounds& cur = t.live_bounds[object][part];
  const PartBounds& tr = t.world_bounds[object][part];
  // A part with an unset current or transformed box always counts as changed.
  if (collide_box_zero(cur) || collide_box_zero(tr)) return 1;
  if (g_collision_grid.cells_per_side < 2) return 0;
  float box[6] = {cur.lo[0], cur.lo[1], cur.lo[2], cur.hi[0], cur.hi[1], cur.hi[2]};
  int64_t r1lo[3], r1hi[3], r2lo[3], r2hi[3], r3lo[3], r3hi[3];
  // Compares three cell ranges: the current box alone, joined with the older box, and then also
  // with the transformed box. If the current box spans cells 3..3 in x and the older box reaches
  // cell 2, the second range starts at 2 and the part counts as changed.
  collide_grid_cell_range(box, r1lo, r1hi);
  collide_box_join(box, t.previous_bounds[object][part]);
  collide_grid_cell_range(box, r2lo, r2hi);
  collide_box_join(box, tr);
  collide_grid_cell_range(box, r3lo, r3hi);
  for (int i = 0; i < 3; i++)
    if (r1lo[i] != r2lo[i] || r1hi[i] != r2hi[i] || r1lo[i] != r3lo[i] || r1hi[i] != r3hi[i]) return 1;
  return 0;
}
