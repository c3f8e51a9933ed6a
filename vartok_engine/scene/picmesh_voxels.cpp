// The volumetric half of the picture-to-mesh builder: projection of the
// pictures into the voxel grid, background removal, silhouette analysis,
// depth extrusion, the animal leg split, the shell marks and hollowing.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "vartok_engine/scene/picmesh.h"

// Shared builder state read and written by every step in this file: the RGBA voxel grid, the front
// and back picture copies, the shell marks, the head mask, the mode and back_flag.
PicmeshState g_picmesh;
// Start-up values. picmesh_analyse_silhouette resets top_row to 23 and recomputes most fields, but
// bottom_level and foot_limit keep their old values when no solid cell is found.
PicmeshFeatures g_picmesh_features = {.top_row = 23, .bottom_level = 0.0f, .foot_limit = 0.1f, .ramp_start = 0.07f, .foot_rule = 1, .neck_rule = 1};

namespace {

// Each grid side has N cells, so a grid holds N*N*N cells of four bytes each.
constexpr int N = PICMESH_N;
// M serves as the front picture's z slice and as the centre column in x for the silhouette tests.
// M + 1 is the back picture's slice.
constexpr int M = PICMESH_M;
// Each RGB channel must differ by less than this, so at most 9, for two colours to count as
// similar.
constexpr int kColourTolerance = 10;

// Cells are laid out with x varying fastest, then y, then z in slabs of N*N. cell() multiplies the
// index by 4 to reach the RGBA bytes.
inline int cell_index(int x, int y, int z) { return z * N * N + y * N + x; }
inline uint8_t* cell(int x, int y, int z) { return g_picmesh.grid.cells + 4 * cell_index(x, y, z); }
inline bool inside(int x, int y) { return x >= 0 && y >= 0 && x < N && y < N; }
inline bool occupied(int x, int y, int z) { return cell(x, y, z)[3] != 0; }
// Solid for the silhouette analysis: alpha above 2, in the middle slice;
// cells outside the grid are never solid.
inline bool solid(int x, int y) { return inside(x, y) && cell(x, y, M)[3] > 2; }

// Splits row or slice work into interleaved bands. For example, bands = 3 and band = 1 selects
// indices 1, 4, 7 and so on; bands of 0 or 1 selects every index.
bool in_band(int index, int band, int bands) { return bands <= 1 || index % bands == band; }

// Byte offset of a sample, wrapped past the last pixel to the picture's
// start. A 1x1 picture has no room to wrap into and samples its one pixel.
int64_t wrap_offset(int64_t o, int64_t limit) {
  if (o < limit) return o;
  return limit > 0 ? o % limit : 0;
}

// Bilinear sample of a picture copy at (u, v) in pixels.
void sample(const PicmeshPicture& pic, float u, float v, uint8_t out[4]) {
  const int64_t P = pic.w, Q = pic.h;
  const int ix = (int)std::floor(u), iy = (int)std::floor(v);
  const float fx = u - (float)ix, fy = v - (float)iy;
  // This is the byte offset of the last pixel. The four neighbour offsets are taken modulo it from
  // there on, so samples past the right column or bottom row read pixels near the picture's start.
  const int64_t limit = 4 * P * Q - 4;
  const int64_t o00 = wrap_offset(4 * (P * iy + ix), limit);
  const int64_t o10 = wrap_offset(4 * (P * iy + ix) + 4, limit);
  const int64_t o01 = wrap_offset(4 * (P * iy + ix) + 4 * P, limit);
  const int64_t o11 = wrap_offset(4 * (P * iy + ix) + 4 * P + 4, limit);
  for (int c = 0; c < 4; ++c) {
    const float p00 = pic.px[o00 + c], p10 = pic.px[o10 + c], p01 = pic.px[o01 + c], p11 = pic.px[o11 + c];
    // fx weights the right column and fy weights the lower row. For example, u = 1.25 at fy = 0
    // gives 0.75 * p00 + 0.25 * p10.
    const float value = fy * (fx * p11 + (1 - fx) * p01) + (1 - fy) * (fx * p10 + (1 - fx) * p00);
    // The cast truncates toward zero, so 200.9 becomes 200.
    out[c] = (uint8_t)(int)value;
  }
}

// Fills one z slice: grid cell (x, y) samples the picture at (x / N * w, y / N * h). The slice is
// written whole, including transparent samples.
void project(const PicmeshPicture& pic, int slice, int band, int bands) {
  // The front copy must exist even when the back picture is projected.
  if (!g_picmesh.front.px || !pic.px || pic.w < 1 || pic.h < 1 || !g_picmesh.grid.cells) return;
  for (int y = 0; y < N; ++y) {
    if (!in_band(y, band, bands)) continue;
    for (int x = 0; x < N; ++x) {
      uint8_t rgba[4];
      sample(pic, (float)((double)x / N) * (float)pic.w, (float)((double)y / N) * (float)pic.h, rgba);
      // A nearly transparent corner sample (alpha 63 or less) is retried at the cell centre. The
      // centre sample replaces it only if its alpha is above 64.
      if (rgba[3] <= 63) {
        uint8_t centre[4];
        sample(pic, (float)((x + 0.5) / N) * (float)pic.w, (float)((y + 0.5) / N) * (float)pic.h, centre);
        if (centre[3] > 64) std::memcpy(rgba, centre, 4);
      }
      std::memcpy(cell(x, y, slice), rgba, 4);
    }
  }
}

// Compares RGB only; alpha is ignored.
bool similar(const uint8_t* a, const uint8_t* b) {
  return std::abs(a[0] - b[0]) < kColourTolerance && std::abs(a[1] - b[1]) < kColourTolerance &&
         std::abs(a[2] - b[2]) < kColourTolerance;
}

// Alpha of the front copy's pixel (x, y); a position outside a small
// picture reads its nearest edge pixel.
int front_alpha(int x, int y) {
  const PicmeshPicture& f = g_picmesh.front;
  if (!f.px || f.w < 1 || f.h < 1) return 0;
  x = std::min(x, f.w - 1);
  y = std::min(y, f.h - 1);
  return f.px[4 * ((size_t)y * f.w + x) + 3];
}

// First and last cell of every run of occupied cells along one line of the
// grid: cells base + k * step for k = 0..N-1.
void mark_runs(int base, int step) {
  const uint8_t* c = g_picmesh.grid.cells;
  uint8_t* marks = g_picmesh.grid.shell;
  for (int k = 0; k < N; ++k) {
    const int i = base + k * step;
    if (c[4 * i + 3] == 0) continue;
    // A cell starts a run at the line's first cell or after an empty cell, and ends one at the
    // last cell or before an empty cell. A lone cell is both and is marked once.
    const bool first = k == 0 || c[4 * (i - step) + 3] == 0;
    const bool last = k == N - 1 || c[4 * (i + step) + 3] == 0;
    if (first || last) marks[i] = 1;
  }
}

}  // namespace

// The front picture goes into slice M and the back picture into slice M + 1, the two slabs the
// background clearing works on.
void picmesh_project_front(int band, int bands) { project(g_picmesh.front, M, band, bands); }

void picmesh_project_back(int band, int bands) { project(g_picmesh.back, M + 1, band, bands); }

// Depth-first from (x, y); a visited cell joins when its colour is close to
// the cell it was reached from. Only alpha changes, so the cleared set is
// the whole similar-colour component and an explicit stack gives the same
// cells as recursion without its depth.
void picmesh_flood_clear(int64_t x0, int64_t y0, int slab) {
  if (!g_picmesh.grid.cells || x0 < 0 || y0 < 0 || x0 >= N || y0 >= N) return;
  // Slab 0 selects the front slice; any other value selects the back slice.
  const int slice = slab == 0 ? M : M + 1;
  struct Point {
    int x, y;
  };
  // A cell is pushed only when its alpha drops from nonzero to zero, so at most N*N cells are
  // pushed. The seed, which is not cleared first, can be pushed once more; hence N*N + 1.
  Point stack[N * N + 1];
  int top = 0;
  stack[top++] = {(int)x0, (int)y0};
  while (top > 0) {
    const Point p = stack[--top];
    // The popped cell's alpha may already be 0, but its colour is intact, so it still works as the
    // comparison colour.
    const uint8_t* here = cell(p.x, p.y, slice);
    for (int i = p.x - 1; i <= p.x + 1; ++i) {
      if (i < 0 || i >= N) continue;
      for (int j = p.y - 1; j <= p.y + 1; ++j) {
        // All eight neighbours, diagonals included, are visited.
        if (j < 0 || j >= N || (i == p.x && j == p.y)) continue;
        uint8_t* other = cell(i, j, slice);
        // Each cell is compared with its predecessor rather than with the seed, so the clear can
        // follow a gradual colour gradient far from the seed colour.
        if (other[3] == 0 || !similar(here, other)) continue;
        other[3] = 0;
        stack[top++] = {i, j};
      }
    }
  }
}

// Returns 1 only for negative coordinates, which are left untouched. Coordinates past the grid's
// far edge still return 0, though flood_clear ignores them.
int picmesh_flood_clear_checked(int64_t x, int64_t y, int slab) {
  if (x < 0 || y < 0) return 1;
  picmesh_flood_clear(x, y, slab);
  return 0;
}

// Every border cell of the slab seeds a flood clear, removing the colour regions that touch the
// grid edge.
void picmesh_clear_background(int slab) {
  if (!g_picmesh.grid.cells) return;
  const int slice = slab == 0 ? M : M + 1;
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      if (x != 0 && y != 0 && x != N - 1 && y != N - 1) continue;
      uint8_t* seed = cell(x, y, slice);
      // A seed needs alpha above 1 in the slab and in the front picture at pixel (x, y). The front
      // picture is read at grid coordinates without scaling.
      if (seed[3] > 1 && front_alpha(x, y) > 1) {
        picmesh_flood_clear(x, y, slab);
        // The flood clears only cells reached from another cell, so the seed itself is cleared
        // here.
        seed[3] = 0;
      }
    }
}

// Derives body landmarks from the front slice M and stores them in g_picmesh_features. Rows and
// columns stay grid indices; the other positions are divided by N. Here y grows upward, so the top
// is the largest solid y.
void picmesh_analyse_silhouette() {
  PicmeshFeatures& f = g_picmesh_features;
  const int mode = g_picmesh.mode;
  // Hands, elbows and legs are zeroed first, so a missing grid or failed search leaves them at 0.
  f.hand_a_x = f.hand_a_y = f.hand_b_x = f.hand_b_y = 0;
  f.elbow_a_x = f.elbow_a_y = f.elbow_b_x = f.elbow_b_y = 0;
  f.left_leg = f.right_leg = 0;
  f.top_row = 23;
  std::free(g_picmesh.head_mask);
  // The head mask is reallocated zeroed on every call. If allocation fails it is null, and the
  // marking step below is skipped.
  g_picmesh.head_mask = (uint8_t*)std::calloc(PICMESH_HEAD_MASK_BYTES, 1);
  if (!g_picmesh.grid.cells) return;

  bool found_top = false;
  // top_row becomes the highest solid cell in the centre column. If there is none, it stays at 23.
  for (int y = N - 1; y >= 0; --y)
    if (solid(M, y)) {
      f.top_row = y;
      found_top = true;
      break;
    }

  uint8_t* mask = g_picmesh.head_mask;
  // The head mask is built only for the figure mode without a back picture.
  if (mask && found_top && mode == PICMESH_FIGURE && !g_picmesh.back_flag) {
    const int top = f.top_row, q = N / 4;
    int c = 0;
    // Marks rows from the top down to just above half the top row. c grows by one on each row
    // index divisible by 3, narrowing the marked width as the rows descend.
    for (int j = top; j >= top / 2 + 1; --j) {
      if (j % 3 == 0) ++c;
      // Marks the right side up to M + q - c. The scan stops at the first empty cell of the top
      // row, not of row j, past the centre. Rows of the mask are 256 bytes apart.
      for (int x = M; x <= M + q - 1; ++x) {
        if (x <= M + q - c) mask[j * 256 + x] = 1;
        if (!occupied(x, top, M) && x != M) break;
      }
      // The left side marks x and x - 1, so it reaches one cell further out than the right side.
      for (int x = M; x >= M - q + 1; --x) {
        if (x >= M - q + c) {
          mask[j * 256 + x] = 1;
          mask[j * 256 + x - 1] = 1;
        }
        if (!occupied(x, top, M) && x != M) break;
      }
    }
  }

  int bottom = N - 1;
  bool found_bottom = false;
  // bottom is the lowest row holding any solid cell in any column.
  for (int y = 0; y < N && !found_bottom; ++y)
    for (int x = 0; x < N; ++x)
      if (solid(x, y)) {
        bottom = y;
        found_bottom = true;
        break;
      }
  if (found_bottom) {
    // The level sits half a cell below that row: bottom = 4 gives 3.5 / N. foot_limit lies 0.1
    // above it.
    f.bottom_level = (float)((bottom - 0.5) / N);
    f.foot_limit = f.bottom_level + 0.1f;
  }

  const int top = f.top_row;
  // neck_high lies 84% of the way from bottom to top. neck_low is 94% of neck_high when bottom is
  // 0, rising toward 100% as bottom nears N. For example, N = 100, bottom = 0 and top = 50 give
  // 0.42 and 0.3948.
  f.neck_high = (float)bottom / N + 0.84f * (float)(top - bottom) / N;
  f.neck_low = f.neck_high * (0.94f + 0.06f * (float)bottom / N);

  // Leg gap: an empty column with solid cells k to either side.
  const int max_k = mode == PICMESH_ANIMAL ? 9 : 5;
  float gap_left[2] = {0, 0}, gap_right[2] = {0, 0};
  bool gap_found[2] = {false, false};
  // Two rows just above the bottom are searched. Within each row the smallest gap half-width k
  // wins, and for that k the leftmost column in M-4..M+4 wins.
  const int rows[2] = {bottom + 3, bottom + 2};
  for (int r = 0; r < 2; ++r) {
    const int y = rows[r];
    if (y >= N) continue;
    for (int k = 1; k <= max_k && !gap_found[r]; ++k)
      for (int col = M - 4; col <= M + 4; ++col) {
        if (col - k < 0 || col + k > N - 1 || col < 0 || col > N - 1) continue;
        if (!solid(col, y) && solid(col - k, y) && solid(col + k, y)) {
          gap_left[r] = (float)(col - k) / N;
          gap_right[r] = (float)(col + k) / N;
          gap_found[r] = true;
          break;
        }
      }
  }
  // Two found gaps are averaged, one found gap is used alone, and with none both legs stay 0.
  if (gap_found[0] && gap_found[1]) {
    f.left_leg = (gap_left[0] + gap_left[1]) / 2;
    f.right_leg = (gap_right[0] + gap_right[1]) / 2;
  } else if (gap_found[0] || gap_found[1]) {
    const int r = gap_found[0] ? 0 : 1;
    f.left_leg = gap_left[r];
    f.right_leg = gap_right[r];
  }

  // For animals, mid_row becomes the lowest solid centre-column cell instead of the halfway row.
  f.mid_row = (bottom + top) / 2 - 1;
  if (mode == PICMESH_ANIMAL)
    for (int y = 0; y < N; ++y)
      if (solid(M, y)) {
        f.mid_row = y;
        break;
      }

  // Hands: the longest ray from the shoulder point that ends on a solid cell.
  const int o = (int)std::floor(f.neck_low * N) - 1;
  for (int side = 0; side < 2; ++side) {
    bool hit = false;
    // Radii run from M down to 3, and the first radius with any hit wins. For each radius, angles
    // run from -90 to 89 degrees. Positive angles move the row down from o. Each side is offset 2
    // columns from the centre and mirrored.
    for (int t = M; t >= 3 && !hit; --t)
      for (int u = -90; u <= 89; ++u) {
        const float a = (float)(u * 0.017453292519943295);
        const int iv = (int)(std::cos(a) * (float)t);
        const int e = (int)((float)o - std::sin(a) * (float)t);
        const int x = side == 0 ? M - iv - 2 : M + iv + 2;
        // Rows up to 3 below mid_row are accepted. Below mid_row, a hit needs a horizontal reach
        // iv above 2.
        if ((e >= f.mid_row || iv > 2) && e >= 0 && e < N && e + 3 >= f.mid_row && x >= 0 && x < N && solid(x, e)) {
          const float hx = (x + 0.5f) / N, hy = (float)e / N;
          if (side == 0) {
            f.hand_a_x = hx;
            f.hand_a_y = hy;
          } else {
            f.hand_b_x = hx;
            f.hand_b_y = hy;
          }
          hit = true;
          break;
        }
      }
  }
  const float shoulder = (float)o / N;
  // Hands above the shoulder row are lifted half a cell.
  if (f.hand_a_y > shoulder) f.hand_a_y += 0.5f / N;
  if (f.hand_b_y > shoulder) f.hand_b_y += 0.5f / N;

  // Elbows: half-way between shoulder and hand, snapped to a solid cell.
  {
    // Midpoint between the shoulder (o, M - 2) and the hand. hand_a_x * N is x + 0.5. If that cell
    // is not solid, one and then two diagonal steps toward the centre and down are tried;
    // otherwise the midpoint is kept.
    int r = (int)std::floor((f.hand_a_y * N + o) * 0.5f);
    int c = (int)std::floor((f.hand_a_x * N + M - 2) * 0.5f);
    if (!solid(c, r)) {
      if (solid(c + 1, r - 1)) {
        c += 1;
        r -= 1;
      } else if (solid(c + 2, r - 2)) {
        c += 2;
        r -= 2;
      }
    }
    f.elbow_a_x = (float)c / N;
    f.elbow_a_y = (float)r / N;
  }
  {
    // Mirror of the elbow above: the shoulder is at M + 2, and the snap steps go left and down.
    int c = (int)std::floor((M + 2 + f.hand_b_x * N) * 0.5f);
    int r = (int)std::floor((f.hand_b_y * N + o) * 0.5f);
    if (!solid(c, r)) {
      if (solid(c - 1, r - 1)) {
        c -= 1;
        r -= 1;
      } else if (solid(c - 2, r - 2)) {
        c -= 2;
        r -= 2;
      }
    }
    f.elbow_b_x = (float)c / N;
    f.elbow_b_y = (float)r / N;
  }
  // L is half a cell. Elbows above the shoulder are lifted by L, and both x values move L toward
  // the centre.
  const float L = 0.5f / N;
  if (f.elbow_a_y > shoulder) f.elbow_a_y += L;
  if (f.elbow_b_y > shoulder) f.elbow_b_y += L;
  f.elbow_a_x += L;
  f.elbow_b_x -= L;

  const bool figure = mode == PICMESH_FIGURE;
  // Only the figure mode enables the foot and neck rules; it also starts the depth ramp earlier.
  f.ramp_start = figure ? 0.07f : 0.1f;
  f.foot_rule = f.neck_rule = figure ? 1 : 0;
}

// Fills slices away from M by copying a source cell when its neighbours at in-plane distance h are
// occupied, which rounds off thin parts as depth grows.
void picmesh_extrude(int band, int bands) {
  if (!g_picmesh.front.px || !g_picmesh.grid.cells) return;
  const PicmeshFeatures& f = g_picmesh_features;
  const bool back = g_picmesh.back_flag != nullptr;
  const bool animal = g_picmesh.mode == PICMESH_ANIMAL;

  int targets[2 * N];
  int n_targets = 0;
  // Targets run outward from M, first behind, then in front. Each slice is therefore done before
  // the continuity test of a farther slice reads it.
  for (int e = M; e <= 2 * M - 1; ++e) targets[n_targets++] = e;
  for (int e = M; e >= 0; --e) targets[n_targets++] = e;

  for (int ti = 0; ti < n_targets; ++ti) {
    const int e = targets[ti];
    // With a back picture, slice M + 1 holds its projection and is never overwritten. Slices
    // behind it copy from it instead of from M.
    if (back && e == M + 1) continue;
    const int src = (e > M && back) ? M + 1 : M;
    const int dist = std::abs(e - M);
    const float d = (float)dist / N;
    for (int y = 0; y < N; ++y) {
      if (!in_band(y, band, bands)) continue;
      const float yn = (float)y / N;
      for (int x = 0; x < N; ++x) {
        if (!occupied(x, y, src)) continue;
        int h = dist;
        // Past ramp_start, h is scaled by (d - ramp_start) * 10 + 1. For example, N = 100 and dist
        // = 20 give d = 0.2, a factor of 2.3 and h = 46.
        if (d > f.ramp_start) h = (int)std::floor(((d - f.ramp_start) * 10 + 1) * (float)h);
        // In front slices, rows between bottom_level and foot_limit test 0.1 * N cells nearer (at
        // least 1), so feet extrude further.
        if (f.foot_rule && e <= M && f.foot_limit > -0.01f && f.bottom_level <= yn && yn <= f.foot_limit)
          h = std::max(1, (int)std::floor((float)h - 0.1f * N));
        // The subtracted fraction floors h to h - 1 (at least 1) when N is 5 or more. For example,
        // h = 6 and N = 100 give floor(5.96) = 5.
        if (animal && y <= f.mid_row + 2) h = std::max(1, (int)std::floor((float)h - 4.01f / N));
        const float xn = (float)x / N;
        // In the middle 16% of columns within the neck band, for slices with e at or below 0.92 *
        // (N / 2), h is at least 1. In the band's lower half h is doubled, so the neck extrudes
        // less.
        if (f.neck_rule && f.neck_high > -0.01f && (float)e <= 0.92f * (N / 2) && xn >= 0.42f && xn <= 0.58f &&
            f.neck_low <= yn && yn <= f.neck_high) {
          h = std::max(h, 1);
          if (yn <= (f.neck_low + f.neck_high) / 2) h *= 2;
        }

        // Every slice between M (M + 1 behind) and e must already be occupied at (x, y), so no
        // detached cells appear.
        bool continuous = true;
        if (e < M) {
          for (int k = e + 1; k < M && continuous; ++k) continuous = occupied(x, y, k);
        } else if (e > M) {
          for (int k = M + 1; k < e && continuous; ++k) continuous = occupied(x, y, k);
        }
        if (!continuous) continue;

        auto test = [&](int cx, int cy) { return occupied(cx, cy, src) ? 1 : 0; };
        // Out-of-grid tests count -1. The sum must exceed 2, so left, right and down must all be
        // occupied.
        int l = x - h < 0 ? -1 : test(x - h, y);
        int r = x + h > N - 1 ? -1 : test(x + h, y);
        int dn = y - h < 0 ? -1 : test(x, y - h);
        int threshold = 2;
        // The slice just in front of M also tests half distances and needs more than 4. For
        // example, l = 2, r = 2 and dn = 1 give 5, which copies the cell.
        if (e == M - 1) {
          const int half = h / 2;
          if (l != -1) l += test(x - half, y);
          if (r != -1) r += test(x + half, y);
          if (dn != -1) dn += test(x, y - half);
          threshold = 4;
        }
        if (l + r + dn > threshold) std::memcpy(cell(x, y, e), cell(x, y, src), 4);
      }
    }
  }
}

void picmesh_split_animal_legs() {
  if (!g_picmesh.front.px || !g_picmesh.grid.cells) return;
  // Clears the centre slice for rows 0..mid_row + 1, capped at N - 1. Cells in every other slice
  // are kept.
  const int last = std::min(g_picmesh_features.mid_row + 1, N - 1);
  for (int y = 0; y <= last; ++y)
    for (int x = 0; x < N; ++x) cell(x, y, M)[3] = 0;
}

void picmesh_mark_shell() {
  if (!g_picmesh.front.px || !g_picmesh.grid.cells) return;
  std::free(g_picmesh.grid.shell);
  // Marks are rebuilt from scratch, one byte per cell. If allocation fails, the shell stays null
  // and picmesh_hollow returns at once.
  g_picmesh.grid.shell = (uint8_t*)std::calloc(PICMESH_BUFFER_CELLS, 1);
  if (!g_picmesh.grid.shell) return;
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) mark_runs(cell_index(x, y, 0), N * N);
  for (int z = 0; z < N; ++z)
    for (int x = 0; x < N; ++x) mark_runs(cell_index(x, 0, z), N);
  for (int z = 0; z < N; ++z)
    for (int y = 0; y < N; ++y) mark_runs(cell_index(0, y, z), 1);
}

// Clears every occupied, unmarked cell in the band's z slices. The marks must cover the whole grid
// before any band is hollowed, because hollowing changes the runs.
void picmesh_hollow(int band, int bands) {
  if (!g_picmesh.front.px || !g_picmesh.grid.cells || !g_picmesh.grid.shell) return;
  for (int z = 0; z < N; ++z) {
    if (!in_band(z, band, bands)) continue;
    for (int i = z * N * N; i < (z + 1) * N * N; ++i)
      if (g_picmesh.grid.cells[4 * i + 3] != 0 && g_picmesh.grid.shell[i] == 0) g_picmesh.grid.cells[4 * i + 3] = 0;
  }
}
