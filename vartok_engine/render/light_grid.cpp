// The light grid and the scene box.
//
// Every light that is on is filed in the g^3 cells its sphere covers, so a
// vertex only visits the lights of its own cell. The grid lies over the light
// box, which follows the scene box (the whole-number bounds of all drawable
// parts) only when that box changes by a large factor; every such move, and
// every change of g, rebuilds the grid.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/job_threads.h"
#include "platform/terminal.h"
#include "vartok_engine/render/change_lists.h"
#include "vartok_engine/render/lights.h"
#include "vartok_engine/scene/object_table.h"

LightGrid g_light_grid{};
SceneBoundsQuarter g_scene_bounds_quarters[4]{};

namespace {

// ---- Allocation ---------------------------------------------------------------

// Grid memory is needed for the frame to go on: a failed allocation is tried
// again a few times and then ends the process with a message.
void* grid_alloc(size_t count, size_t size) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    void* p = std::calloc(count, size);
    if (p != nullptr) return p;
  }
  terminal_restore();
  std::fprintf(stderr, "light grid: out of memory for %zu cells\n", count);
  std::_Exit(EXIT_FAILURE);  // at once: other threads may still run
}

// Resizes a cell's id list to `count` entries (count > 0).
int32_t* resize_list(int32_t* list, int32_t count) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    int32_t* p = static_cast<int32_t*>(std::realloc(list, static_cast<size_t>(count) * sizeof(int32_t)));
    if (p != nullptr) return p;
  }
  terminal_restore();
  std::fprintf(stderr, "light grid: out of memory for a cell list of %d lights\n", count);
  std::_Exit(EXIT_FAILURE);  // at once: other threads may still run
}

// ---- Cells --------------------------------------------------------------------

// Grid size by the number of lights on: the first row whose limit is at least n.
struct GridRow {
  int32_t limit;
  int32_t side;
};
constexpr GridRow kGridRows[] = {
    {9, 3},       {20, 4},      {30, 5},      {100, 6},     {300, 7},     {600, 8},
    {1000, 9},    {2000, 10},   {3000, 11},   {4000, 12},   {7000, 13},   {9000, 14},
    {12000, 15},  {14000, 16},  {15000, 17},  {17500, 18},  {20000, 19},  {23000, 20},
    {25000, 21},  {27000, 22},  {30000, 23},  {35000, 24},  {40000, 25},  {50000, 26},
    {60000, 27},  {70000, 28},  {80000, 29},  {100000, 30}, {120000, 31}, {150000, 32},
    {200000, 33}, {220000, 34}, {280000, 35}, {330000, 36}, {370000, 37},
};
constexpr int32_t kLargestSide = 38;

int32_t side_for_lights(int32_t n) {
  for (const GridRow& row : kGridRows)
    if (n <= row.limit) return row.side;
  return kLargestSide;
}

// Cell coordinate of a value on one axis: the offset from the box times the
// scale, truncated toward zero and clamped to 0..g-1. NaN, infinities (an
// unset box has an infinite scale) and huge values are decided before the
// conversion, so it never leaves the int range.
int32_t cell_coord(float v, int axis) {
  const LightGrid& grid = g_light_grid;
  const float c = (v - grid.box_min[axis]) * grid.scale[axis];
  if (!(c >= 0.0f)) return 0;
  if (c >= static_cast<float>(grid.last_cell)) return grid.last_cell;
  return static_cast<int32_t>(c);
}

bool grid_exists() { return g_light_grid.cell_lights != nullptr && g_light_grid.cell_count != nullptr; }

// The cell box of a sphere: per axis from the cell of centre - r to the cell
// of centre + r.
struct CellBox {
  int32_t lo[3];
  int32_t hi[3];
};

CellBox sphere_cells(const float* centre, float r) {
  CellBox box;
  for (int a = 0; a < 3; ++a) {
    box.lo[a] = cell_coord(centre[a] - r, a);
    box.hi[a] = cell_coord(centre[a] + r, a);
  }
  return box;
}

// Calls visit(cell index) for every cell of the box that belongs to the band,
// z outermost and x innermost.
template <typename Visit>
void for_band_cells(const CellBox& box, int band, int bands, Visit visit) {
  const int64_t g = g_light_grid.cells_per_side;
  for (int64_t z = box.lo[2]; z <= box.hi[2]; ++z)
    for (int64_t y = box.lo[1]; y <= box.hi[1]; ++y)
      for (int64_t x = box.lo[0]; x <= box.hi[0]; ++x) {
        const int64_t cell = (z * g + y) * g + x;
        if (bands > 1 && cell % bands != band) continue;
        visit(cell);
      }
}

void remove_from_cell(int64_t cell, int32_t light) {
  LightGrid& grid = g_light_grid;
  int32_t& count = grid.cell_count[cell];
  int32_t*& list = grid.cell_lights[cell];
  int32_t at = 0;
  while (at < count && list[at] != light) ++at;
  if (at == count) return;
  list[at] = list[count - 1];
  --count;
  if (count == 0) {
    std::free(list);
    list = nullptr;
  } else {
    list = resize_list(list, count);
  }
}

void add_to_cell(int64_t cell, int32_t light) {
  LightGrid& grid = g_light_grid;
  int32_t& count = grid.cell_count[cell];
  int32_t*& list = grid.cell_lights[cell];
  for (int32_t i = 0; i < count; ++i)
    if (list[i] == light) return;
  list = resize_list(list, count + 1);
  list[count] = light;
  ++count;
}

// Frees the cell lists and arrays of the current grid.
void free_grid() {
  LightGrid& grid = g_light_grid;
  const int64_t old_side = grid.allocated_side;
  const int64_t cells = old_side * old_side * old_side;
  if (grid.cell_lights != nullptr)
    for (int64_t c = 0; c < cells; ++c) std::free(grid.cell_lights[c]);
  if (grid.cell_count != nullptr) std::memset(grid.cell_count, 0, static_cast<size_t>(cells) * sizeof(int32_t));
  std::free(grid.cell_lights);
  std::free(grid.cell_count);
  grid.cell_lights = nullptr;
  grid.cell_count = nullptr;
}

// Files one light in the cells of its current sphere (band's cells only).
void insert_light(int32_t light, int band, int bands) {
  const LightTable& t = g_light_table;
  if (t.on[light] == 0 || !(t.radius[light] >= 0.001f)) return;
  const CellBox box = sphere_cells(t.position + 3 * light, t.radius[light]);
  for_band_cells(box, band, bands, [light](int64_t cell) { add_to_cell(cell, light); });
}

}  // namespace

int light_grid_build() {
  LightGrid& grid = g_light_grid;
  const int32_t g = side_for_lights(g_light_table.lights_on);
  grid.cells_per_side = g;
  grid.last_cell = g - 1;
  if (grid.rebuild == 0 && grid_exists() && g == grid.allocated_side) return g;

  grid.rebuild = 1;
  free_grid();
  const size_t cells = static_cast<size_t>(g) * g * g;
  grid.cell_lights = static_cast<int32_t**>(grid_alloc(cells, sizeof(int32_t*)));
  grid.cell_count = static_cast<int32_t*>(grid_alloc(cells, sizeof(int32_t)));
  grid.allocated_side = g;
  for (int a = 0; a < 3; ++a) grid.scale[a] = static_cast<float>(g) / (grid.box_max[a] - grid.box_min[a]);
  return g;
}

int32_t* light_grid_cell_of(float x, float y, float z, int32_t* count) {
  const LightGrid& grid = g_light_grid;
  if (!grid_exists()) {
    if (count != nullptr) *count = 0;
    return nullptr;
  }
  const int64_t g = grid.cells_per_side;
  const int64_t cell = (int64_t{cell_coord(z, 2)} * g + cell_coord(y, 1)) * g + cell_coord(x, 0);
  if (count != nullptr) *count = grid.cell_count[cell];
  return grid.cell_lights[cell];
}

void light_grid_remove_light(int light, int band, int bands) {
  const LightTable& t = g_light_table;
  if (!grid_exists() || light < 0 || light >= t.capacity) return;
  const float r = t.prev_radius[light];
  if (!(r >= 0.0001f)) return;
  const CellBox box = sphere_cells(t.prev_position + 3 * light, r);
  for_band_cells(box, band, bands, [light](int64_t cell) { remove_from_cell(cell, light); });
}

void light_grid_move_lights(int band, int bands) {
  if (!grid_exists()) return;
  const LightTable& t = g_light_table;
  auto move = [&](int32_t light) {
    if (light < 0 || light >= t.capacity) return;
    light_grid_remove_light(light, band, bands);
    insert_light(light, band, bands);
  };
  if (g_light_grid.rebuild != 0) {
    for (int32_t light = 0; light < t.highest_plus_one; ++light) move(light);
    return;
  }
  const ChangeWalk& list = g_change_lists.main;
  for (int32_t i = 0; i < list.light_count; ++i) move(list.light_ids[i]);
}

// ---- Scene box ----------------------------------------------------------------

namespace {

// A part's integer bound kept inside the int range with room for the
// widening of a flat axis by 1 on either side.
int32_t bound_to_int(int64_t v) {
  constexpr int64_t kLimit = INT32_MAX - 1;
  return static_cast<int32_t>(std::clamp<int64_t>(v, -kLimit, kLimit));
}

// Walks objects first..last-1 and their drawable parts: the first sets the
// box, every further one widens it. Returns whether one was found.
bool scan_scene_bounds(int32_t first, int32_t last, int32_t box[6]) {
  const ObjectTable& t = g_objects;
  bool found = false;
  for (int32_t o = std::max(first, 1); o < last && o < t.capacity; ++o) {
    if (t.has_geometry[o] == 0 || t.visible[o] == 0) continue;
    const int64_t parts = std::min(t.part_count[o], t.part_capacity[o]);
    for (int64_t p = 0; p < parts; ++p) {
      if (t.enabled[o][p] == 0 || t.tri_count[o][p] == 0) continue;
      const PartBounds& b = t.world_bounds[o][p];
      for (int a = 0; a < 3; ++a) {
        const int32_t lo = bound_to_int(b.ilo[a]), hi = bound_to_int(b.ihi[a]);
        box[a] = found ? std::min(box[a], lo) : lo;
        box[3 + a] = found ? std::max(box[3 + a], hi) : hi;
      }
      found = true;
    }
  }
  return found;
}

// Object range [first, last) of quarter 1..3 for a table of `capacity` slots.
void quarter_range(int quarter, int32_t capacity, int32_t* first, int32_t* last) {
  const int32_t q = capacity / 4, h = capacity / 2;
  switch (quarter) {
    case 1:
      *first = q;
      *last = h;
      break;
    case 2:
      *first = h;
      *last = h + q;
      break;
    default:
      *first = h + q;
      *last = capacity;
      break;
  }
}

// Objects above this many slots are walked on four threads.
constexpr int32_t kSceneBoundsThreadedSlots = 5000;

}  // namespace

void render_scene_bounds_quarter(int quarter) {
  if (quarter < 1 || quarter > 3) return;
  SceneBoundsQuarter& out = g_scene_bounds_quarters[quarter];
  int32_t first, last;
  quarter_range(quarter, g_objects.capacity, &first, &last);
  out.found = scan_scene_bounds(first, last, out.box) ? 1 : 0;
}

void* render_scene_bounds_job1(void*) {
  render_scene_bounds_quarter(1);
  return nullptr;
}
void* render_scene_bounds_job2(void*) {
  render_scene_bounds_quarter(2);
  return nullptr;
}
void* render_scene_bounds_job3(void*) {
  render_scene_bounds_quarter(3);
  return nullptr;
}

int render_bound_changed(float now, float before) {
  if (now == before) return 0;
  if (now == 0.0f || before == 0.0f) return 1;
  const float q = std::fabs(now / before);
  return (q <= 0.6f || q >= 1.5f) ? 1 : 0;
}

void render_scene_bounds(int threads) {
  const int32_t capacity = g_objects.capacity;
  int32_t old_box[6];
  std::memcpy(old_box, g_scene_box, sizeof(old_box));

  int32_t box[6] = {0, 0, 0, 0, 0, 0};
  bool found;
  if (capacity > kSceneBoundsThreadedSlots && threads != 0) {
    thread_start_job(1, render_scene_bounds_job1);
    thread_start_job(2, render_scene_bounds_job2);
    thread_start_job(3, render_scene_bounds_job3);
    found = scan_scene_bounds(1, capacity / 4, box);
    thread_join_slot(1);
    thread_join_slot(2);
    thread_join_slot(3);
    for (int quarter = 1; quarter <= 3; ++quarter) {
      const SceneBoundsQuarter& q = g_scene_bounds_quarters[quarter];
      if (q.found == 0) continue;
      for (int a = 0; a < 3; ++a) {
        box[a] = found ? std::min(box[a], q.box[a]) : q.box[a];
        box[3 + a] = found ? std::max(box[3 + a], q.box[3 + a]) : q.box[3 + a];
      }
      found = true;
    }
  } else {
    found = scan_scene_bounds(1, capacity, box);
  }
  // An empty scene leaves the scene box and the light box as they are.
  if (!found) return;

  for (int a = 0; a < 3; ++a)
    if (box[a] == box[3 + a]) {
      --box[a];
      ++box[3 + a];
    }
  std::memcpy(g_scene_box, box, sizeof(box));
  for (int i = 0; i < 6; ++i)
    if (render_bound_changed(static_cast<float>(box[i]), static_cast<float>(old_box[i])) != 0)
      g_scene_changed = 1;

  if (g_scene_changed != 0) {
    LightGrid& grid = g_light_grid;
    for (int a = 0; a < 3; ++a) {
      grid.box_min[a] = static_cast<float>(box[a]);
      grid.box_max[a] = static_cast<float>(box[3 + a]);
    }
    grid.rebuild = 1;
  }
}
