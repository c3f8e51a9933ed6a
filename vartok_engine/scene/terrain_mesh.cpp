// Height grids into chunk parts, and height grids from pictures.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/scene/scene_params.h"
#include "vartok_engine/scene/terrain.h"
#include "vartok_engine/scene/texture_table.h"

namespace {

// Chunk edge a is the first entry whose cell limit (a side squared) is at
// least the grid's cell count.
constexpr int64_t kChunkSides[] = {16,   60,   90,    150,   200,   400,   550,   700,
                                   800,  950,  1100,  1500,  2000,  3000,  4000,  5000,
                                   6000, 7000, 8000,  10000, 12000, 13500, 14500, 15000,
                                   16000, 16500, 17000, 17500, 18000, 19000};

// Largest value any colour component may differ from 1.0 in a chunk that is
// handed over without colours.
constexpr float kWhiteTolerance = 0.0002f;

// The triangles of one chunk as gathered before they are written.
struct ChunkBuffers {
  // Three parallel arrays indexed by triangle: positions, uvs and colours; count is the number
  // filled.
  Triangle* pos = nullptr;
  TriangleUv* uv = nullptr;
  TriangleColors* col = nullptr;
  size_t count = 0;
  size_t capacity = 0;

  // Each array is zeroed by calloc. On partial failure the function returns false, and the
  // destructor frees the arrays that were allocated.
  bool allocate(size_t triangles) {
    capacity = triangles;
    pos = static_cast<Triangle*>(std::calloc(triangles, sizeof(Triangle)));
    uv = static_cast<TriangleUv*>(std::calloc(triangles, sizeof(TriangleUv)));
    col = static_cast<TriangleColors*>(std::calloc(triangles, sizeof(TriangleColors)));
    return pos && uv && col;
  }
  ~ChunkBuffers() {
    std::free(pos);
    std::free(uv);
    std::free(col);
  }
};

// State for one meshing pass over a grid. Part p is the next part number to write, and buf gathers
// triangles until they form a part.
struct Mesher {
  int slot;
  int64_t cols, rows;
  float cell, u_per_cell, v_per_cell;
  int texture;
  const float* heights;
  const Rgba* colors;
  const uint8_t* holes;
  bool cull;
  float distance, origin_x, origin_z, camera_x, camera_z;
  ChunkBuffers buf;
  int64_t p = 0;

  float height(int64_t x, int64_t z) const {
    // A grid without heights meshes flat at 0.
    return heights ? heights[z * (cols + 1) + x] : 0.0f;
  }

  // A square test on the cell's (x, z) corner in world space. For cell size 2, origin 0, x = 10
  // and camera x 5, dx is 15, so with distance 10 the cell is culled. Either axis alone is enough.
  bool culled(int64_t x, int64_t z) const {
    if (!cull) return false;
    const float dz = std::fabs(cell * static_cast<float>(z) + origin_z - camera_z);
    const float dx = std::fabs(cell * static_cast<float>(x) + origin_x - camera_x);
    return distance < dz || distance < dx;
  }

  // Appends the two triangles of cell (x, z), its uvs and its colours.
  void add_cell(int64_t x, int64_t z) {
    // When the buffer is full, the cell is dropped without notice.
    if (buf.count + 2 > buf.capacity) return;
    // Both triangles share the corner (0, 0) to (1, 1) diagonal: the first is (0,0),(1,0),(1,1)
    // and the second is (0,0),(1,1),(0,1).
    static constexpr int kCorners[2][3][2] = {{{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 1}, {0, 1}}};
    Triangle* tri = buf.pos + buf.count;
    TriangleUv* uv = buf.uv + buf.count;
    TriangleColors* col = buf.col + buf.count;
    for (int k = 0; k < 2; k++) {
      for (int v = 0; v < 3; v++) {
        const int64_t vx = x + kCorners[k][v][0], vz = z + kCorners[k][v][1];
        // Positions are local to the object; the origin is used only for culling.
        tri[k].p[v] = Vector3{cell * static_cast<float>(vx), height(vx, vz), cell * static_cast<float>(vz)};
        uv[k].uv[2 * v] = static_cast<float>(vx) * u_per_cell;
        uv[k].uv[2 * v + 1] = static_cast<float>(vz) * v_per_cell;
        // Colours are read with the vertex stride cols + 1, as terrain_set_vertex_color writes
        // them.
        col[k].c[v] = colors ? colors[vz * (cols + 1) + vx] : Rgba{1, 1, 1, 1};
      }
    }
    // u and v are wrapped separately, each over all six vertices of the cell.
    wrap_cell_uvs(uv, 0);
    wrap_cell_uvs(uv, 1);
    buf.count += 2;
  }

  // Brings the largest of the cell's six u (or v) values to at most 1.01 by
  // subtracting the same whole number from all six, computed directly.
  static void wrap_cell_uvs(TriangleUv* uv, int component) {
    float most = uv[0].uv[component];
    for (int k = 0; k < 2; k++)
      for (int v = 0; v < 3; v++) most = std::fmax(most, uv[k].uv[2 * v + component]);
    // Non-finite values, or a largest value of 1.01 or less, leave the cell unchanged.
    if (!std::isfinite(most) || !(most > 1.01)) return;
    // For u values 5..6, steps is ceil(6 - 1.01) = 5, so the cell ends up at 0..1. Shifting all
    // six values by the same whole number keeps the cell's span and repeat.
    const double steps = std::ceil(static_cast<double>(most) - 1.01);
    for (int k = 0; k < 2; k++) {
      for (int v = 0; v < 3; v++) {
        float& value = uv[k].uv[2 * v + component];
        value = static_cast<float>(static_cast<double>(value) - steps);
      }
    }
  }

  bool colors_differ_from_white() const {
    if (!colors) return false;
    const float* f = &buf.col[0].c[0].r;
    // Twelve floats per triangle: three vertices of four components each.
    for (size_t i = 0; i < buf.count * 12; i++) {
      if (std::fabs(f[i] - 1.0f) > kWhiteTolerance) return true;
    }
    return false;
  }

  // Writes the gathered triangles to part p unless it already holds them.
  void write_part() {
    const size_t n = buf.count;
    // Colours are tested before count is reset, because the test reads count.
    const bool colored = colors_differ_from_white();
    // The buffer restarts here even when the part number is too large and nothing is written.
    buf.count = 0;
    if (p > INT32_MAX) return;
    const int part = static_cast<int>(p);
    const float* pos = &buf.pos[0].p[0].x;
    const float* uv = buf.uv[0].uv;
    // Chunks within kWhiteTolerance of white are passed without colours.
    const float* col = colored ? &buf.col[0].c[0].r : nullptr;
    const int64_t count = static_cast<int64_t>(n);
    // A part whose stored geometry already matches is left alone, which avoids clearing and
    // rewriting it.
    if (obj_compare_part_geometry(slot, part, pos, uv, col, texture, count)) return;
    obj_clear_part(slot, part);
    obj_set_part_geometry(slot, part, pos, uv, col, texture, count);
  }

  // Ends the part being gathered: written now, p advances.
  void flush() {
    // An empty buffer does not use up a part number.
    if (buf.count == 0) return;
    write_part();
    p += 1;
  }

  void clear_parts(int64_t from, int64_t to) {
    // Part numbers past the int range cannot be addressed and are skipped.
    for (int64_t q = from; q < to && q <= INT32_MAX; q++) obj_clear_part(slot, static_cast<int>(q));
  }

  void run(int64_t a, int64_t remembered) {
    // Spacing moduli: for a = 16, g = 4 and h = 7.
    const int64_t g = a / 5 + 1, h = a / 3 + 2;
    for (int64_t cz = 0; cz < rows; cz += a) {
      for (int64_t cx = 0; cx < cols; cx += a) {
        for (int64_t z = cz; z < cz + a; z++) {
          // Past the last row of a chunk cut off by the grid, the part gathered so far ends here.
          if (z >= rows) {
            flush();
            break;
          }
          for (int64_t x = cx; x < cx + a; x++) {
            // In a chunk cut off by the right edge, each row's cells end their part here, so each
            // such row becomes its own part.
            if (x >= cols) {
              flush();
              break;
            }
            // Holes are skipped without ending the part.
            if (holes && holes[z * cols + x] == 1) continue;
            // A culled cell ends the part, so the cells before and after it go to separate parts.
            if (culled(x, z)) {
              flush();
              continue;
            }
            add_cell(x, z);
          }
        }
        if (buf.count == 0) continue;  // nothing left: no part number, no spacing
        write_part();
        // After writing part p, the next p % g parts are cleared and left empty. For example, with
        // g = 4 and p = 6, parts 7 and 8 are cleared and p becomes 9.
        if (a >= 2) {
          const int64_t skip = p % g;
          clear_parts(p + 1, p + skip + 1);
          p += skip + 1;
        } else {
          p += 1;
        }
      }
      // At the end of each chunk row, p % h more part numbers are cleared and skipped.
      if (a >= 2) {
        const int64_t q = p % h;
        clear_parts(p, p + q);
        p += q;
      }
    }
    // Parts left over from the previous mesh, up to its part count, are cleared.
    clear_parts(p, remembered);
  }
};

void build_mesh(int slot, int chunk_edge, float distance) {
  ObjectTable& t = g_objects;
  if (slot < 1 || slot >= t.capacity) return;
  const int64_t cols = t.grid_columns[slot], rows = t.grid_rows[slot];
  if (cols <= 0 || rows <= 0) return;
  const int64_t cells = cols * rows;
  // terrain_chunk_edge always returns at least 1, so the divisions below are defined.
  const int64_t a = chunk_edge >= 1 ? chunk_edge : terrain_chunk_edge(cells);
  // An estimate of the chunk count, capped below OBJ_MAX_PARTS.
  const int64_t reserve = cells / a / a;
  obj_ensure_capacity(slot, reserve < OBJ_MAX_PARTS ? reserve : OBJ_MAX_PARTS - 1);
  // The part count before meshing, so that run can clear parts the new mesh no longer uses.
  const int64_t remembered = t.part_count[slot];

  Mesher m{};
  m.slot = slot;
  m.cols = cols;
  m.rows = rows;
  m.cell = t.grid_cell_size[slot];
  m.u_per_cell = t.grid_u_per_cell[slot];
  m.v_per_cell = t.grid_v_per_cell[slot];
  m.texture = t.grid_default_texture[slot];
  m.heights = t.grid_heights[slot];
  m.colors = t.grid_colors[slot];
  m.holes = t.grid_holes[slot];
  // Distances of 0.001 or less turn culling off.
  m.cull = distance > 0.001f;
  m.distance = distance;
  m.origin_x = t.pos_x[slot];
  m.origin_z = t.pos_z[slot];
  // The camera is read once per pass.
  m.camera_x = camera_get_x();
  m.camera_z = camera_get_z();
  // A chunk holds at most a x a cells of the grid, two triangles each.
  const uint64_t side_x = static_cast<uint64_t>(a < cols ? a : cols);
  const uint64_t side_z = static_cast<uint64_t>(a < rows ? a : rows);
  // Guards the byte size of the colour buffer, at two triangles per cell, against size_t overflow.
  if (side_x > SIZE_MAX / side_z / 2 / sizeof(TriangleColors)) return;
  // If allocation fails, the existing parts are left as they were.
  if (!m.buf.allocate(static_cast<size_t>(side_x * side_z * 2))) return;
  m.run(a, remembered);
}

struct Picture {
  const TextureSlot* slot = nullptr;  // null when the picture does not count
  // Pictures with fewer than 3 bytes per pixel give no colour or height.
  bool has_pixels() const { return slot && slot->pixels && slot->bpp >= 3; }
  const uint8_t* pixel(long x, long row) const {
    // Pixels are row-major and bpp bytes each.
    return slot->pixels + (static_cast<size_t>(row) * static_cast<size_t>(slot->width) + static_cast<size_t>(x)) *
                              static_cast<size_t>(slot->bpp);
  }
};

Picture picture_of(int texture) {
  Picture p;
  // Texture 0, an index out of range, or a picture with zero size gives an empty Picture.
  if (texture < 1 || texture >= tex_capacity()) return p;
  const TextureSlot* s = tex_slot(texture);
  if (s && s->width > 0 && s->height > 0) p.slot = s;
  return p;
}

}  // namespace

int terrain_chunk_edge(int64_t cells) {
  constexpr int kEntries = static_cast<int>(sizeof(kChunkSides) / sizeof(kChunkSides[0]));
  for (int i = 0; i < kEntries; i++) {
    // Returns the 1-based position of the first entry whose square covers the cell count. For
    // example, 5000 cells pass 16² = 256 and 60² = 3600 but fit in 90² = 8100, giving 3.
    if (cells <= kChunkSides[i] * kChunkSides[i]) return i + 1;
  }
  // Past the table (more than 19000² cells): for example, 400,000,000 cells give sqrt(1025), which
  // truncates to 32.
  return static_cast<int>(std::sqrt(static_cast<float>(cells / 390000)));
}

// Automatic chunk size, with no culling.
void terrain_build_mesh(int slot) { build_mesh(slot, 0, 0.0f); }

void terrain_build_mesh_culled(int slot, int chunk_edge, float distance) {
  build_mesh(slot, chunk_edge, distance);
}

void terrain_build_from_images(int slot, int color_texture, int default_texture, int height_texture,
                               float cell_size, float u_per_cell, float v_per_cell, int flip,
                               int unused, float height_scale) {
  if (slot < 1 || !obj_ensure_capacity(slot, 0)) return;
  obj_reset(slot);
  Picture color = picture_of(color_texture);
  Picture height = picture_of(height_texture);
  // The colour picture sets the grid size when it exists; otherwise the height picture does.
  const Picture& sizing = color.slot ? color : height;
  if (!sizing.slot) return;
  const long width = sizing.slot->width, rows_l = sizing.slot->height;
  if (width > INT32_MAX - 2 || rows_l > INT32_MAX - 2) return;
  // A height picture whose size differs from the colour picture's is ignored.
  if (color.slot && height.slot &&
      (color.slot->width != height.slot->width || color.slot->height != height.slot->height))
    height.slot = nullptr;
  const int cols = static_cast<int>(width), rows = static_cast<int>(rows_l);
  // One cell per pixel, so the grid has one more vertex than pixels each way.
  terrain_create(slot, cols, rows, default_texture, cell_size, u_per_cell, v_per_cell);
  const bool use_color = color.has_pixels();
  const bool use_height = height.has_pixels();
  // Without usable pixels, the grid stays flat and white.
  if (!use_color && !use_height) return;

  for (int z = 0; z < rows; z++) {
    // With flip set, picture rows are read bottom-up.
    const long row = flip ? rows - 1 - z : z;
    for (int x = 0; x < cols; x++) {
      // Defaults of 255 make the colour white when there is no colour picture.
      float r = 255, g = 255, b = 255, a = 255;
      if (use_color) {
        const uint8_t* px = color.pixel(x, row);
        r = px[0];
        g = px[1];
        b = px[2];
        // Alpha comes from a fourth byte only for 4-byte pixels.
        a = color.slot->bpp == 4 ? px[3] : 255;
      }
      float h = 0;
      if (use_height) {
        // The first byte is centred on 128 and scaled by 1/128: 192 gives 0.5 * height_scale, and
        // 0 gives -height_scale.
        h = (static_cast<float>(height.pixel(x, row)[0]) - 128.0f) * 0.0078125f * height_scale;
      } else if (b > 1.15 * g && b > 1.15 * r) {
        h = -0.55f * height_scale;
        a = 200;
      }
      // The extra vertex column and row repeat the last pixel column and row.
      auto put = [&](int vx, int vz) {
        // The height is written even without a height picture, as 0 or the lowered value.
        terrain_set_height(slot, vx, vz, h);
        // Colour bytes are stored as 0..1.
        if (use_color) terrain_set_vertex_color(slot, vx, vz, r / 255, g / 255, b / 255, a / 255);
      };
      put(x, z);
      if (x == cols - 1) put(cols, z);
      if (z == rows - 1) put(x, rows);
    }
  }
}

void terrain_build_from_images_checked(int slot, int color_texture, int default_texture,
                                       int height_texture, float cell_size, float u_per_cell,
                                       float v_per_cell, int flip, int unused, float height_scale) {
  // Slots at or below 0 are turned away before any work is done.
  if (slot <= 0) return;
  terrain_build_from_images(slot, color_texture, default_texture, height_texture, cell_size,
                            u_per_cell, v_per_cell, flip, unused, height_scale);
}
