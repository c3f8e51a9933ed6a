// Procedural primitives: each builds a triangle list in a temporary buffer
// and copies it into a part of an object.
#include "vartok_engine/scene/primitives.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "vartok_engine/scene/object_table.h"

namespace {

// Kept in double; round_point rounds the converted angle to float.
constexpr double kDegToRad = 0.017453292519943295;

// A growing triangle list: 9 position floats and 6 uv floats per triangle.
// An allocation failure leaves it marked failed; a failed list hands over
// nothing.
class TriList {
 public:
  TriList() = default;
  // Copying is deleted because the destructor frees both buffers.
  TriList(const TriList&) = delete;
  TriList& operator=(const TriList&) = delete;
  ~TriList() {
    std::free(pos_);
    std::free(uv_);
  }

  // Makes room for n more triangles; false when that fails (then the list is
  // failed). Each allocation is tried twice.
  bool reserve_more(size_t n) {
    // Failure is sticky: once failed, every reserve and add is refused.
    if (failed_) return false;
    // Rejects n large enough to overflow count_ + n.
    if (n > SIZE_MAX / 2 - count_) return fail();
    const size_t need = count_ + n;
    if (need <= capacity_) return true;
    // Capacity starts at 16 and doubles; past SIZE_MAX / 4 it jumps straight to need. For example,
    // count 16, capacity 16 and n = 1 grow to 32.
    size_t cap = capacity_ < 16 ? 16 : capacity_;
    while (cap < need) cap = cap > SIZE_MAX / 4 ? need : cap * 2;
    if (cap > SIZE_MAX / sizeof(Triangle)) return fail();
    // capacity_ is updated only when both buffers have grown. A partial growth still leaves the
    // list failed.
    if (!grow(pos_, cap * 9) || !grow(uv_, cap * 6)) return fail();
    capacity_ = cap;
    return true;
  }

  // Appends a triangle (uv may be null: zeros).
  void add(const float* p, const float* uv) {
    // When reserving fails, the triangle is dropped without notice.
    if (!reserve_more(1)) return;
    std::memcpy(pos_ + 9 * count_, p, 9 * sizeof(float));
    if (uv) {
      std::memcpy(uv_ + 6 * count_, uv, 6 * sizeof(float));
    } else {
      std::memset(uv_ + 6 * count_, 0, 6 * sizeof(float));
    }
    count_ += 1;
  }

  // Appends the two triangles of the flat cell (x0, y0)-(x1, y1) with uvs
  // u0..u1 and v0 (at y0) .. v1 (at y1).
  void add_cell(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
    // Both triangles lie at z = 0 and share the diagonal (x0, y0)-(x1, y1).
    const float a[9] = {x0, y0, 0, x1, y0, 0, x1, y1, 0};
    const float ua[6] = {u0, v0, u1, v0, u1, v1};
    const float b[9] = {x0, y0, 0, x1, y1, 0, x0, y1, 0};
    const float ub[6] = {u0, v0, u1, v1, u0, v1};
    add(a, ua);
    add(b, ub);
  }

  // Appends the triangle of three points.
  void add_points(const float* a, const float* b, const float* c) {
    const float p[9] = {a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]};
    add(p, nullptr);
  }

  // Subtracts dx from every x and dy from every y.
  void shift(float dx, float dy) {
    // Walks every stored vertex, three per triangle. z is untouched.
    for (size_t i = 0; i < count_ * 3; i++) {
      pos_[3 * i] -= dx;
      pos_[3 * i + 1] -= dy;
    }
  }

  // A failed list reports 0, so hand_over sends nothing and place_face moves nothing.
  size_t count() const { return failed_ ? 0 : count_; }
  float* positions() { return pos_; }
  float* uvs() { return uv_; }

  // Copies the list into the part when slot >= 1, part >= 0 and it holds
  // triangles.
  void hand_over(int slot, int part, bool with_uvs, int texture) const {
    if (slot < 1 || part < 0 || count() == 0) return;
    // count_ equals count() here, since a zero count has already returned. No third array is
    // passed.
    obj_set_part_geometry(slot, part, pos_, with_uvs ? uv_ : nullptr, nullptr, texture,
                          static_cast<int64_t>(count_));
  }

 private:
  bool fail() {
    failed_ = true;
    return false;
  }
  static bool grow(float*& a, size_t floats) {
    for (int attempt = 0; attempt < 2; attempt++) {
      // realloc leaves the old buffer intact on failure, so the retry and the destructor still see
      // a valid pointer.
      void* p = std::realloc(a, floats * sizeof(float));
      if (p) {
        a = static_cast<float*>(p);
        return true;
      }
    }
    return false;
  }

  // Positions hold 9 floats per triangle and uvs 6.
  float* pos_ = nullptr;
  float* uv_ = nullptr;
  size_t count_ = 0;
  // capacity_ counts triangles, not floats.
  size_t capacity_ = 0;
  bool failed_ = false;
};

// Point at angle deg (degrees, converted in single precision) on radius r at
// height z of a round shape.
void round_point(float* out, double deg, float r, float z) {
  // 0 degrees points along +y, and angles turn toward +x. For example, 90 degrees at r = 0.3 gives
  // (0.3, about 0, z).
  const float a = static_cast<float>(deg * kDegToRad);
  out[0] = r * std::sin(a);
  out[1] = r * std::cos(a);
  out[2] = z;
}

// The box template: a unit box with x, z in -0.5..0.5 and y in 0..1.
constexpr float kBoxTemplate[12][9] = {
    {0.5f, 0, -0.5f, -0.5f, 0, -0.5f, -0.5f, 0, 0.5f},  {-0.5f, 0, 0.5f, 0.5f, 0, 0.5f, 0.5f, 0, -0.5f},
    {0.5f, 1, -0.5f, 0.5f, 1, 0.5f, -0.5f, 1, 0.5f},    {-0.5f, 1, 0.5f, -0.5f, 1, -0.5f, 0.5f, 1, -0.5f},
    {0.5f, 1, 0.5f, 0.5f, 0, 0.5f, -0.5f, 0, 0.5f},     {-0.5f, 0, 0.5f, -0.5f, 1, 0.5f, 0.5f, 1, 0.5f},
    {0.5f, 1, -0.5f, 0.5f, 0, -0.5f, 0.5f, 0, 0.5f},    {0.5f, 0, 0.5f, 0.5f, 1, 0.5f, 0.5f, 1, -0.5f},
    {-0.5f, 1, -0.5f, -0.5f, 0, -0.5f, 0.5f, 0, -0.5f}, {0.5f, 0, -0.5f, 0.5f, 1, -0.5f, -0.5f, 1, -0.5f},
    {-0.5f, 1, 0.5f, -0.5f, 0, 0.5f, -0.5f, 0, -0.5f},  {-0.5f, 0, -0.5f, -0.5f, 1, -0.5f, -0.5f, 1, 0.5f},
};
// The box template pairs each face's triangles: even ones get uvs (0,0),(0,1),(1,1) and odd ones
// the reverse.
constexpr float kBoxUvEven[6] = {0, 0, 0, 1, 1, 1};
constexpr float kBoxUvOdd[6] = {1, 1, 1, 0, 0, 0};

// The quad template at z = 0.5.
constexpr float kQuadTemplate[2][9] = {
    {0.5f, 1, 0.5f, 0.5f, 0, 0.5f, -0.5f, 0, 0.5f},
    {-0.5f, 0, 0.5f, -0.5f, 1, 0.5f, 0.5f, 1, 0.5f},
};
constexpr float kQuadUv[2][6] = {{1, 0, 1, 1, 0, 1}, {0, 1, 0, 0, 1, 0}};

// The box template with every vertex passed through f(x, y, z, out).
template <class F>
void build_box_template(TriList& list, F&& f) {
  // Triangles keep the template order, and each gets the uv set of its parity.
  for (int k = 0; k < 12; k++) {
    float p[9];
    for (int v = 0; v < 3; v++) f(kBoxTemplate[k][3 * v], kBoxTemplate[k][3 * v + 1], kBoxTemplate[k][3 * v + 2], p + 3 * v);
    list.add(p, k % 2 == 0 ? kBoxUvEven : kBoxUvOdd);
  }
}

void build_scaled_box(int slot, int texture, float sx, float sy, float sz) {
  TriList list;
  build_box_template(list, [&](float x, float y, float z, float* out) {
    out[0] = x * sx;
    // Centres the 0..1 template height on 0. For example, sy = 2 spans y from -1 to 1.
    out[1] = (y - 0.5f) * sy;
    out[2] = z * sz;
  });
  list.hand_over(slot, 0, true, texture);
}

void build_quad(int slot, int texture, bool base, float w, float h) {
  TriList list;
  for (int k = 0; k < 2; k++) {
    float p[9];
    for (int v = 0; v < 3; v++) {
      const float* t = kQuadTemplate[k] + 3 * v;
      p[3 * v] = t[0] * w;
      // With base set, y runs 0..h; otherwise it is centred. z comes out as 0 because the template
      // z is 0.5.
      p[3 * v + 1] = base ? t[1] * h : (t[1] - 0.5f) * h;
      p[3 * v + 2] = t[2] - 0.5f;
    }
    list.add(p, kQuadUv[k]);
  }
  list.hand_over(slot, 0, true, texture);
}

// --- Flat shapes, built centred unless said otherwise ---

void flat_rows(TriList& list, int rows, int cells_per_row, float w, float h) {
  // Rows of equal height. One cell per row spans u 0..1; with ten cells, as the callers pass, u
  // steps by 0.1 up to 1.
  if (rows <= 0) return;
  const float fr = static_cast<float>(rows), fc = static_cast<float>(cells_per_row);
  for (int i = 0; i < rows; i++) {
    const float y0 = h * static_cast<float>(i) / fr, y1 = h * static_cast<float>(i + 1) / fr;
    // v runs from 1 at y = 0 to 0 at y = h.
    const float v0 = 1.0f - static_cast<float>(i) / fr, v1 = 1.0f - static_cast<float>(i + 1) / fr;
    for (int j = 0; j < cells_per_row; j++) {
      float x0, x1, u0, u1;
      if (cells_per_row == 1) {
        x0 = 0;
        x1 = w;
        u0 = 0;
        u1 = 1;
      } else {
        x0 = w * static_cast<float>(j) / fc;
        x1 = w * static_cast<float>(j + 1) / fc;
        u0 = 0.1f * static_cast<float>(j);
        u1 = 0.1f * static_cast<float>(j + 1);
      }
      list.add_cell(x0, y0, x1, y1, u0, v0, u1, v1);
    }
  }
  // The shift centres the shape on the origin in x and y.
  list.shift(w / 2, h / 2);
}

void flat_columns(TriList& list, int columns, float w, float h) {
  if (columns <= 0) return;
  const float fc = static_cast<float>(columns);
  for (int i = 0; i < columns; i++) {
    const float x0 = w * static_cast<float>(i) / fc, x1 = w * static_cast<float>(i + 1) / fc;
    // Each column covers the full height with v = 1 at y = 0 and v = 0 at y = h, and u from i /
    // columns to (i + 1) / columns.
    list.add_cell(x0, 0, x1, h, static_cast<float>(i) / fc, 1.0f, static_cast<float>(i + 1) / fc, 0.0f);
  }
  list.shift(w / 2, h / 2);
}

// nx x ny grid; centred on x, and on y unless base is set.
void flat_grid(TriList& list, int nx, int ny, float w, float h, bool base) {
  if (nx <= 0 || ny <= 0) return;
  const float fx = static_cast<float>(nx), fy = static_cast<float>(ny);
  // Reserves all 2 * nx * ny triangles at once, so a failure adds none of them.
  if (!list.reserve_more(2 * static_cast<size_t>(nx) * static_cast<size_t>(ny))) return;
  for (int i = 0; i < ny; i++) {
    const float y0 = h * static_cast<float>(i) / fy, y1 = h * static_cast<float>(i + 1) / fy;
    const float v0 = 1.0f - static_cast<float>(i) / fy, v1 = 1.0f - static_cast<float>(i + 1) / fy;
    for (int j = 0; j < nx; j++) {
      const float x0 = w * static_cast<float>(j) / fx, x1 = w * static_cast<float>(j + 1) / fx;
      list.add_cell(x0, y0, x1, y1, static_cast<float>(j) / fx, v0, static_cast<float>(j + 1) / fx, v1);
    }
  }
  // With base set, y keeps 0..h and only x is centred.
  list.shift(w / 2, base ? 0.0f : h / 2);
}

// Moves a flat face (x, y, 0) into place as a face of a W x H x D box.
void place_face(TriList& list, int face, float W, float H, float D) {
  float* p = list.positions();
  for (size_t i = 0; i < list.count() * 3; i++) {
    float* v = p + 3 * i;
    const float x = v[0], y = v[1];
    switch (face) {
      case BOX_FACE_FRONT: v[2] = -D / 2; break;
      case BOX_FACE_BACK: v[2] = D / 2; break;
      case BOX_FACE_TOP: v[1] = H / 2; v[2] = y; break;
      case BOX_FACE_BOTTOM: v[1] = -H / 2; v[2] = y; break;
      case BOX_FACE_LEFT: v[0] = -W / 2; v[1] = x; v[2] = y; break;
      case BOX_FACE_RIGHT: v[0] = W / 2; v[1] = x; v[2] = y; break;
      default: break;
    }
  }
}

// Shapes a box-of-faces builder puts on a face.
enum class Flat { Rows, Rows10, Columns, Grid };

// Each face goes into the part numbered by its face id, untextured. n2 is read only by the grid
// kind.
void build_face(int slot, int face, Flat kind, int n1, int n2, float w, float h, float W, float H,
                float D) {
  TriList list;
  switch (kind) {
    case Flat::Rows: flat_rows(list, n1, 1, w, h); break;
    case Flat::Rows10: flat_rows(list, n1, 10, w, h); break;
    case Flat::Columns: flat_columns(list, n1, w, h); break;
    case Flat::Grid: flat_grid(list, n1, n2, w, h, false); break;
  }
  place_face(list, face, W, H, D);
  list.hand_over(slot, face, true, 0);
}

void merge_faces(int slot, int merge) {
  // Merges only when asked, for a slot inside the object table that already has geometry.
  if (merge && slot >= 1 && slot < g_objects.capacity && obj_has_geometry(slot)) obj_merge_parts(slot, 0, 0);
}

void build_sphere(int slot, int segments, int texture, int mode, float sx, float sy, float sz) {
  // Fewer than 3 segments are raised to 3.
  const int n = segments < 3 ? 3 : segments;
  // Grid points (n + 1)^2 with positions and uvs, then 2 n^2 triangles.
  const size_t side = static_cast<size_t>(n) + 1;
  if (side > 46340) return;  // (n + 1)^2 points must stay addressable as int
  const size_t points = side * side;
  float* pts = nullptr;
  float* uvs = nullptr;
  // Each attempt retries only the buffer still missing. If either buffer is still missing after
  // two attempts, nothing is built and both are freed.
  for (int attempt = 0; attempt < 2 && (!pts || !uvs); attempt++) {
    if (!pts) pts = static_cast<float*>(std::malloc(points * 3 * sizeof(float)));
    if (!uvs) uvs = static_cast<float*>(std::malloc(points * 2 * sizeof(float)));
  }
  TriList list;
  if (pts && uvs && list.reserve_more(2 * static_cast<size_t>(n) * static_cast<size_t>(n))) {
    const float fn = static_cast<float>(n);
    for (int i = 0; i <= n; i++) {
      // theta is the latitude angle, 0..pi by row, and phi the longitude angle, 0..2pi by column.
      // y = sin(theta - pi/2) runs from -sy at row 0 to +sy at row n.
      const float theta = (static_cast<float>(i) / fn) * 3.1415927f;
      for (int j = 0; j <= n; j++) {
        const float phi = (static_cast<float>(j) / fn) * 6.2831855f;
        float* p = pts + 3 * (static_cast<size_t>(i) * side + static_cast<size_t>(j));
        p[0] = std::cos(phi) * std::sin(theta) * sx;
        p[1] = std::sin(theta - 1.5707964f) * sy;
        p[2] = std::sin(phi) * std::sin(theta) * sz;
        // Mode 0 wraps u once around the sphere. Mode 1 rises to 1 halfway and falls back,
        // mirroring the texture; for example, n = 8 and j = 6 give t = 1.5 and u = 0.5. Mode 2
        // uses the scaled-free x position.
        float u = 0;  // modes other than 0, 1, 2 leave it 0
        if (mode == 0) {
          u = static_cast<float>(j) / fn;
        } else if (mode == 1) {
          const float t = 2.0f * static_cast<float>(j) / fn;
          u = t < 1.0f ? t : 2.0f - t;
        } else if (mode == 2) {
          u = std::cos(phi) * std::sin(theta) * 0.5f + 0.5f;
        }
        float* uv = uvs + 2 * (static_cast<size_t>(i) * side + static_cast<size_t>(j));
        uv[0] = u;
        // v is 1 at the bottom pole and 0 at the top.
        uv[1] = 1.0f - static_cast<float>(i) / fn;
      }
    }
    auto at = [&](int i, int j) { return static_cast<size_t>(i) * side + static_cast<size_t>(j); };
    auto add = [&](size_t a, size_t b, size_t c) {
      float p[9], uv[6];
      const size_t idx[3] = {a, b, c};
      for (int v = 0; v < 3; v++) {
        std::memcpy(p + 3 * v, pts + 3 * idx[v], 3 * sizeof(float));
        std::memcpy(uv + 2 * v, uvs + 2 * idx[v], 2 * sizeof(float));
      }
      list.add(p, uv);
    };
    // Two triangles per grid quad, matching the 2 * n * n reserved. Column n repeats column 0's
    // positions but with its own u.
    for (int i = 0; i < n; i++) {
      for (int j = 0; j < n; j++) {
        add(at(i, j), at(i, j + 1), at(i + 1, j + 1));
        add(at(i + 1, j), at(i, j), at(i + 1, j + 1));
      }
    }
    list.hand_over(slot, 0, true, texture);
  }
  std::free(pts);
  std::free(uvs);
}

}  // namespace

// The ring is the 16-step annulus with rims: its steps end at the whole
// degrees 22, 45, 67, ..., 360 as the disc's do.
void mesh_build_ring(int slot) { mesh_build_disc(slot, 0, 16, 0.3f, 0.27f, 0.05f); }

void mesh_build_sphere(int slot, int segments, int texture, float sx, float sy, float sz) {
  // Slots below 1 are refused before any buffers are allocated.
  if (slot < 1) return;
  build_sphere(slot, segments, texture, 0, sx, sy, sz);
}

void mesh_build_sphere_uv_mode(int slot, int segments, int texture, int uv_mode, float sx, float sy,
                               float sz) {
  if (slot < 1) return;
  build_sphere(slot, segments, texture, uv_mode, sx, sy, sz);
}

// The caller picks the part; the slot and part checks happen in hand_over.
void mesh_build_plane_rows(int slot, int part, int rows, float w, float h) {
  TriList list;
  flat_rows(list, rows, 1, w, h);
  list.hand_over(slot, part, true, 0);
}

void mesh_build_plane_rows_10cols(int slot, int part, int rows, float w, float h) {
  TriList list;
  flat_rows(list, rows, 10, w, h);
  list.hand_over(slot, part, true, 0);
}

void mesh_build_plane_columns(int slot, int part, int columns, float w, float h) {
  TriList list;
  flat_columns(list, columns, w, h);
  list.hand_over(slot, part, true, 0);
}

void mesh_build_plane_grid(int slot, int part, int nx, int ny, float w, float h) {
  TriList list;
  flat_grid(list, nx, ny, w, h, false);
  list.hand_over(slot, part, true, 0);
}

// An n by n grid, with y starting at 0 when base is nonzero, else centred.
void mesh_build_square_grid(int slot, int texture, int n, int base, float w, float h) {
  TriList list;
  flat_grid(list, n, n, w, h, base != 0);
  list.hand_over(slot, 0, true, texture);
}

void mesh_build_box(int slot, int texture, float sx, float sy, float sz) {
  build_scaled_box(slot, texture, sx, sy, sz);
}

void mesh_build_box_untextured(int slot, float sx, float sy, float sz) {
  build_scaled_box(slot, 0, sx, sy, sz);
}

void mesh_build_tapered_box(int slot, int texture, float top_sx, float top_sy, float top_sz,
                            float bottom_sx, float bottom_sy, float bottom_sz) {
  TriList list;
  build_box_template(list, [&](float x, float y, float z, float* out) {
    // Template y of 0 marks the bottom vertices, which take the bottom x scale. After centring, yc
    // is -0.5 there, choosing bottom_sy. For example, top_sy = 2 puts the top at y = 1.
    out[0] = x * (y < 0.01f ? bottom_sx : top_sx);
    const float yc = y - 0.5f;
    out[1] = yc * (yc < 0.01f ? bottom_sy : top_sy);
    // z picks its scale from the already scaled y, so it agrees with the x choice while both y
    // scales are positive.
    out[2] = z * (out[1] < 0.01f ? bottom_sz : top_sz);
  });
  list.hand_over(slot, 0, true, texture);
}

// Always base-aligned, so y runs 0..h.
void mesh_build_quad(int slot, int texture, float w, float h) { build_quad(slot, texture, true, w, h); }

void mesh_build_quad_base_aligned(int slot, int texture, int base, float w, float h) {
  build_quad(slot, texture, base != 0, w, h);
}

void mesh_build_grid_face(int slot, int face, int nx, int ny, float w, float h, float W, float H,
                          float D) {
  build_face(slot, face, Flat::Grid, nx, ny, w, h, W, H, D);
}

// Five faces of a 0.2 cube, each one cell in its own part. The bottom face is not built.
void mesh_build_small_box(int slot) {
  if (slot < 1) return;
  constexpr float s = 0.2f;
  for (int face : {BOX_FACE_FRONT, BOX_FACE_TOP, BOX_FACE_BACK, BOX_FACE_LEFT, BOX_FACE_RIGHT})
    build_face(slot, face, Flat::Rows, 1, 0, s, s, s, s, s);
}

void mesh_build_box_grids_unit(int slot, int c1, int c2, int c3, int merge) {
  if (slot < 1) return;
  // The front and back grids are c1 by c2, the top is c1 by c3, and the sides are c2 by c3.
  build_face(slot, BOX_FACE_FRONT, Flat::Grid, c1, c2, 1, 1, 1, 1, 1);
  build_face(slot, BOX_FACE_TOP, Flat::Grid, c1, c3, 1, 1, 1, 1, 1);
  build_face(slot, BOX_FACE_BACK, Flat::Grid, c1, c2, 1, 1, 1, 1, 1);
  build_face(slot, BOX_FACE_LEFT, Flat::Grid, c2, c3, 1, 1, 1, 1, 1);
  build_face(slot, BOX_FACE_RIGHT, Flat::Grid, c2, c3, 1, 1, 1, 1, 1);
  merge_faces(slot, merge);
}

void mesh_build_box_row_strips(int slot, int c1, int c2, int merge, float sx, float sy, float sz) {
  if (slot < 1) return;
  build_face(slot, BOX_FACE_FRONT, Flat::Rows10, c1, 0, sx, sy, sx, sy, sz);
  build_face(slot, BOX_FACE_TOP, Flat::Rows10, c2, 0, sx, sz, sx, sy, sz);
  build_face(slot, BOX_FACE_BACK, Flat::Rows10, c1, 0, sx, sy, sx, sy, sz);
  // Side faces use flat widths sy and sz, which place_face turns into the y and z extents.
  build_face(slot, BOX_FACE_LEFT, Flat::Grid, c1, c2, sy, sz, sx, sy, sz);
  build_face(slot, BOX_FACE_RIGHT, Flat::Grid, c1, c2, sy, sz, sx, sy, sz);
  merge_faces(slot, merge);
}

void mesh_build_box_column_strips(int slot, int c1, int c2, int merge, float sx, float sy, float sz) {
  if (slot < 1) return;
  build_face(slot, BOX_FACE_FRONT, Flat::Columns, c1, 0, sx, sy, sx, sy, sz);
  build_face(slot, BOX_FACE_TOP, Flat::Grid, c1, c2, sx, sz, sx, sy, sz);
  build_face(slot, BOX_FACE_BACK, Flat::Columns, c1, 0, sx, sy, sx, sy, sz);
  build_face(slot, BOX_FACE_LEFT, Flat::Rows, c2, 0, sy, sz, sx, sy, sz);
  build_face(slot, BOX_FACE_RIGHT, Flat::Rows, c2, 0, sy, sz, sx, sy, sz);
  merge_faces(slot, merge);
}

// Each segment spans half-steps a..b on radius r1, with a middle edge at angle m on radius r2. It
// adds a top and a bottom triangle plus four side triangles joining the r1 corners to the r2
// middle edge. No uvs are passed.
void mesh_build_cylinder_wall(int slot, int part, int segments, float r1, float r2, float height) {
  if (slot < 1 || part < 0 || segments <= 0) return;
  TriList list;
  const int64_t n = segments;
  const float top = height / 2, bottom = -height / 2;
  // Room for six triangles is reserved per segment. A failed reserve ends the loop, and the
  // earlier triangles are still handed over.
  for (int64_t i = 0; i < n && list.reserve_more(6); i++) {
    const double a_deg = (static_cast<double>(i) - 0.5) * 360.0 / static_cast<double>(n);
    const double b_deg = (static_cast<double>(i) + 0.5) * 360.0 / static_cast<double>(n);
    // Integer division truncates the middle angle. For example, n = 7 and i = 1 give 51 rather
    // than 51.43.
    const double m_deg = static_cast<double>(i * 360 / n);
    float at[3], ab[3], bt[3], bb[3], mt[3], mb[3];
    round_point(at, a_deg, r1, top);
    round_point(ab, a_deg, r1, bottom);
    round_point(bt, b_deg, r1, top);
    round_point(bb, b_deg, r1, bottom);
    round_point(mt, m_deg, r2, top);
    round_point(mb, m_deg, r2, bottom);
    list.add_points(at, bt, mt);
    list.add_points(ab, bb, mb);
    list.add_points(at, mt, mb);
    list.add_points(at, mb, ab);
    list.add_points(bt, mt, mb);
    list.add_points(bt, mb, bb);
  }
  list.hand_over(slot, part, false, 0);
}

void mesh_build_disc(int slot, int part, int segments, float outer_radius, float inner_radius,
                     float thickness) {
  if (slot < 1 || part < 0 || segments <= 0) return;
  TriList list;
  const int64_t n = segments;
  const float top = thickness / 2, bottom = -thickness / 2;
  for (int64_t j = 0; j < n && list.reserve_more(8); j++) {
    // Step ends are whole degrees by integer division. For example, n = 16 gives 0, 22, 45, 67 and
    // so on.
    const double t0 = static_cast<double>(360 * j / n), t1 = static_cast<double>(360 * (j + 1) / n);
    float o0t[3], o1t[3], i0t[3], i1t[3], o0b[3], o1b[3], i0b[3], i1b[3];
    round_point(o0t, t0, outer_radius, top);
    round_point(o1t, t1, outer_radius, top);
    round_point(i0t, t0, inner_radius, top);
    round_point(i1t, t1, inner_radius, top);
    list.add_points(o0t, i0t, o1t);
    list.add_points(i0t, o1t, i1t);
    // Zero thickness builds only the top annulus.
    if (thickness == 0) continue;
    round_point(o0b, t0, outer_radius, bottom);
    round_point(o1b, t1, outer_radius, bottom);
    round_point(i0b, t0, inner_radius, bottom);
    round_point(i1b, t1, inner_radius, bottom);
    list.add_points(o0b, i0b, o1b);
    list.add_points(i0b, o1b, i1b);
    // The outer rim is always built. The inner rim is built only when the inner radius is nonzero,
    // so a full disc has no inner wall.
    list.add_points(o0t, o1t, o1b);
    list.add_points(o0t, o1b, o0b);
    if (inner_radius != 0) {
      list.add_points(i0t, i1t, i1b);
      list.add_points(i0t, i1b, i0b);
    }
  }
  list.hand_over(slot, part, false, 0);
}
