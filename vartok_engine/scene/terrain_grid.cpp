// Height grids: creation, vertex heights and colours, holes and growth.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/scene/terrain.h"

namespace {

// Grid arrays above this many elements are refused (a grid that large cannot
// be meshed or held anyway).
constexpr uint64_t kMaxGridElements = uint64_t{1} << 32;

// a * b elements of element_size bytes, or 0 when a factor is not positive
// or the array would be too large.
size_t element_count(int64_t a, int64_t b, size_t element_size) {
  // A zero result is also the failure signal, so a negative or zero side and an oversized array
  // look the same to callers. For example, 70000 x 70000 is about 4.9e9 elements, above the 2^32
  // limit, so it gives 0.
  if (a <= 0 || b <= 0) return 0;
  const uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
  // Dividing the limit instead of multiplying keeps the product check itself from wrapping.
  if (ua > kMaxGridElements / ub) return 0;
  const size_t n = static_cast<size_t>(ua * ub);
  if (n > SIZE_MAX / element_size) return 0;
  return n;
}

template <class T>
T* alloc_elements(int64_t a, int64_t b) {
  // The memory comes from malloc uninitialised, so every caller fills what it needs before use.
  const size_t n = element_count(a, b, sizeof(T));
  if (n == 0) return nullptr;
  return static_cast<T*>(std::malloc(n * sizeof(T)));
}

// The grid arrays sized for c columns and r rows, filled with their
// initial values (heights 0, colours 1.0, cells holes when holes_fill).
float* new_heights(int64_t c, int64_t r) {
  // A grid of c cells across has c + 1 vertices across, hence the + 1 on both sides.
  float* h = alloc_elements<float>(c + 1, r + 1);
  if (h) std::memset(h, 0, element_count(c + 1, r + 1, sizeof(float)) * sizeof(float));
  return h;
}

Rgba* new_colors(int64_t c, int64_t r) {
  // Two extra columns and rows beyond the cell count; every record starts as opaque white, so a
  // grid whose colours are never set still meshes white.
  Rgba* k = alloc_elements<Rgba>(c + 2, r + 2);
  if (!k) return nullptr;
  const size_t n = element_count(c + 2, r + 2, sizeof(Rgba));
  for (size_t i = 0; i < n; i++) k[i] = Rgba{1, 1, 1, 1};
  return k;
}

// Allocates (c + 1) x (r + 1) bytes, zeroes them all, then sets only the first c x r bytes, which
// are the cells addressed with a stride of c. For c = 3, r = 2, all 12 bytes become 0 and bytes
// 0..5 become cell_value.
uint8_t* new_holes(int64_t c, int64_t r, uint8_t cell_value) {
  uint8_t* m = alloc_elements<uint8_t>(c + 1, r + 1);
  if (!m) return nullptr;
  std::memset(m, 0, element_count(c + 1, r + 1, 1));
  std::memset(m, cell_value, static_cast<size_t>(c) * static_cast<size_t>(r));
  return m;
}

bool slot_in_table(int slot) { return slot >= 0 && slot < g_objects.capacity; }

bool is_grid(int slot) {
  return slot_in_table(slot) && g_objects.grid_columns[slot] > 0 && g_objects.grid_rows[slot] > 0;
}

// The object is a grid and (x, z) one of its vertices.
bool vertex_ok(int slot, int x, int z) {
  // Vertices run 0..columns inclusive, one more than cells, so the upper bound uses <= here.
  return is_grid(slot) && x >= 0 && z >= 0 && x <= g_objects.grid_columns[slot] &&
         z <= g_objects.grid_rows[slot];
}

size_t vertex_index(int slot, int x, int z) {
  // Row-major with a stride of columns + 1; with 4 columns, vertex (2, 3) is 3 * 5 + 2 = 17.
  return static_cast<size_t>(z) * (static_cast<size_t>(g_objects.grid_columns[slot]) + 1) +
         static_cast<size_t>(x);
}

// Does not check the slot. Zeroing columns and rows makes is_grid fail afterwards, so no other
// function reads the freed pointers.
void release_grid(int slot) {
  ObjectTable& t = g_objects;
  std::free(t.grid_heights[slot]);
  std::free(t.grid_colors[slot]);
  std::free(t.grid_holes[slot]);
  std::free(t.grid_cell_textures[slot]);
  t.grid_heights[slot] = nullptr;
  t.grid_colors[slot] = nullptr;
  t.grid_holes[slot] = nullptr;
  t.grid_cell_textures[slot] = nullptr;
  t.grid_columns[slot] = 0;
  t.grid_rows[slot] = 0;
}

// Grows the grid of slot so that cell (x, z), outside it, lies inside and is
// solid. Returns false (the old grid untouched) when the new size does not
// fit or an allocation fails.
bool grow_to_cell(int slot, int x, int z) {
  ObjectTable& t = g_objects;
  const int64_t cols = t.grid_columns[slot], rows = t.grid_rows[slot];
  // Columns added on the side the cell lies past: x = -3 adds 3 on the left; x = 12 with 10
  // columns adds 12 + 1 - 10 = 3 on the right.
  const int64_t add_c = x < 0 ? -static_cast<int64_t>(x) : (x >= cols ? x + 1 - cols : 0);
  const int64_t add_r = z < 0 ? -static_cast<int64_t>(z) : (z >= rows ? z + 1 - rows : 0);
  const int64_t nc = cols + add_c, nr = rows + add_r;
  // Colour arrays need (nc + 2) x (nr + 2) records addressed by int.
  if (nc > INT32_MAX - 2 || nr > INT32_MAX - 2) return false;
  // L and M shift old content right and down when the grid grows to the left or top, so old cell
  // (0, 0) moves to (L, M).
  const int64_t L = x < 0 ? -static_cast<int64_t>(x) : 0;
  const int64_t M = z < 0 ? -static_cast<int64_t>(z) : 0;

  // Every new cell starts as a hole (1); only the copied cells and the target cell are set below.
  uint8_t* holes = new_holes(nc, nr, 1);
  // Heights and colours are rebuilt only when the grid already had them; otherwise they stay
  // absent and are created on first write.
  float* heights = t.grid_heights[slot] ? new_heights(nc, nr) : nullptr;
  Rgba* colors = t.grid_colors[slot] ? new_colors(nc, nr) : nullptr;
  // free(nullptr) does nothing, so whatever did succeed is released and the old arrays stay in
  // place.
  if (!holes || (t.grid_heights[slot] && !heights) || (t.grid_colors[slot] && !colors)) {
    std::free(holes);
    std::free(heights);
    std::free(colors);
    return false;
  }
  const uint8_t* old_holes = t.grid_holes[slot];
  for (int64_t zz = 0; zz < rows; zz++) {
    for (int64_t xx = 0; xx < cols; xx++) {
      // With no hole array, every old cell was solid, so 0 is copied.
      const uint8_t v = old_holes ? old_holes[zz * cols + xx] : 0;
      holes[(zz + M) * nc + (xx + L)] = v;
    }
  }
  // The requested cell is made solid. With x < 0, x + L is 0, so it lands in the new first column.
  holes[(z + M) * nc + (x + L)] = 0;
  // Vertex loops are inclusive of cols and rows, and old and new strides differ (cols + 1 against
  // nc + 1).
  for (int64_t zz = 0; zz <= rows; zz++) {
    for (int64_t xx = 0; xx <= cols; xx++) {
      const int64_t from = zz * (cols + 1) + xx;
      const int64_t to = (zz + M) * (nc + 1) + (xx + L);
      if (heights) heights[to] = t.grid_heights[slot][from];
      if (colors) colors[to] = t.grid_colors[slot][from];
    }
  }
  std::free(t.grid_holes[slot]);
  std::free(t.grid_heights[slot]);
  std::free(t.grid_colors[slot]);
  t.grid_holes[slot] = holes;
  t.grid_heights[slot] = heights;
  t.grid_colors[slot] = colors;
  t.grid_columns[slot] = static_cast<int32_t>(nc);
  t.grid_rows[slot] = static_cast<int32_t>(nr);
  // Moving the object back by L and M cells keeps old vertices at their world positions. For
  // example, L = 3 and cell size 2 lower x by 6.
  if (slot >= 1) {
    const float cell = t.grid_cell_size[slot];
    obj_set_position(slot, t.pos_x[slot] - static_cast<float>(L) * cell, t.pos_y[slot],
                     t.pos_z[slot] - static_cast<float>(M) * cell);
  }
  return true;
}

}  // namespace

void terrain_create(int slot, int columns, int rows, int default_texture, float cell_size,
                    float u_per_cell, float v_per_cell) {
  // Slot 0 is refused here and in every checked wrapper.
  if (slot < 1 || !obj_ensure_capacity(slot, 0)) return;
  obj_reset(slot);
  // A grid that was never meshed has no geometry, so the reset above leaves
  // its arrays; they go here.
  release_grid(slot);
  // A non-positive size leaves the slot with its grid released and no grid.
  if (columns <= 0 || rows <= 0) return;
  ObjectTable& t = g_objects;
  t.grid_columns[slot] = columns;
  t.grid_rows[slot] = rows;
  t.grid_default_texture[slot] = default_texture;
  t.grid_cell_size[slot] = cell_size;
  // A cell size of zero gives an inverse of 0 instead of dividing by zero.
  t.grid_inv_cell_size[slot] = cell_size != 0 ? 1.0f / cell_size : 0.0f;
  t.grid_u_per_cell[slot] = u_per_cell;
  t.grid_v_per_cell[slot] = v_per_cell;
}

int terrain_get_columns(int slot) {
  if (slot < 1 || slot >= g_objects.capacity) return 0;
  return g_objects.grid_columns[slot];
}

int terrain_get_rows(int slot) {
  // Gives 0 rows whenever the column count is 0, so the pair reads as no grid.
  if (slot < 1 || slot >= g_objects.capacity || g_objects.grid_columns[slot] == 0) return 0;
  return g_objects.grid_rows[slot];
}

void terrain_set_height(int slot, int x, int z, float height) {
  if (!vertex_ok(slot, x, z)) return;
  ObjectTable& t = g_objects;
  // The height array is created on the first write; every other vertex starts at 0.
  if (!t.grid_heights[slot]) {
    t.grid_heights[slot] = new_heights(t.grid_columns[slot], t.grid_rows[slot]);
    if (!t.grid_heights[slot]) return;
  }
  t.grid_heights[slot][vertex_index(slot, x, z)] = height;
}

void terrain_set_height_checked(int slot, int x, int z, float height) {
  // vertex_ok accepts slot 0, so this wrapper is what keeps slot 0 out.
  if (slot < 1) return;
  terrain_set_height(slot, x, z, height);
}

void terrain_set_vertex_color(int slot, int x, int z, float r, float g, float b, float a) {
  if (!vertex_ok(slot, x, z)) return;
  ObjectTable& t = g_objects;
  // The colour array is created on the first write; every other vertex stays white.
  if (!t.grid_colors[slot]) {
    t.grid_colors[slot] = new_colors(t.grid_columns[slot], t.grid_rows[slot]);
    if (!t.grid_colors[slot]) return;
  }
  t.grid_colors[slot][vertex_index(slot, x, z)] = Rgba{r, g, b, a};
}

void terrain_set_vertex_color_checked(int slot, int x, int z, float r, float g, float b, float a) {
  if (slot < 1) return;
  terrain_set_vertex_color(slot, x, z, r, g, b, a);
}

int terrain_get_vertex_color(int slot, int x, int z, float* r, float* g, float* b, float* a) {
  // Every non-null output is set to white first, so on failure the caller still reads 1.0.
  for (float* out : {r, g, b, a}) {
    if (out) *out = 1.0f;
  }
  if (slot < 1 || !vertex_ok(slot, x, z) || !g_objects.grid_colors[slot]) return 0;
  const Rgba& c = g_objects.grid_colors[slot][vertex_index(slot, x, z)];
  if (r) *r = c.r;
  if (g) *g = c.g;
  if (b) *b = c.b;
  if (a) *a = c.a;
  return 1;
}

int terrain_set_hole(int slot, int x, int z, int hole) {
  if (!is_grid(slot)) return 0;
  ObjectTable& t = g_objects;
  const int cols = t.grid_columns[slot], rows = t.grid_rows[slot];
  // Cells run 0..cols-1 and 0..rows-1, one fewer than vertices.
  const bool inside = x >= 0 && z >= 0 && x < cols && z < rows;
  if (inside) {
    const size_t cell = static_cast<size_t>(z) * static_cast<size_t>(cols) + static_cast<size_t>(x);
    if (hole) {
      if (!t.grid_holes[slot]) {
        // A new hole array starts all solid (0), so only this cell becomes a hole.
        t.grid_holes[slot] = new_holes(cols, rows, 0);
        if (!t.grid_holes[slot]) return 0;
      }
      t.grid_holes[slot][cell] = 1;
      return 1;
    }
    // With no hole array there is nothing to clear, and the result is 0 even though the cell is
    // solid.
    if (!t.grid_holes[slot]) return 0;
    t.grid_holes[slot][cell] = 0;
    return 1;
  }
  // A hole outside the grid is refused; a solid cell outside grows the grid to include it.
  if (hole) return 0;
  return grow_to_cell(slot, x, z) ? 1 : 0;
}
