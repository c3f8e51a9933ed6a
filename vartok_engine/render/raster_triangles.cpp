// Triangle scan conversion: camera transform, projection, colour classes,
// edge walk and fixed-point spans with depth test, texturing and blending.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "vartok_engine/render/raster.h"
#include "vartok_engine/render/raster_spans.h"
#include "vartok_engine/scene/vec_math.h"

using namespace raster_span;

namespace {

// Screen rows beyond this distance from the image are not walked: the edge
// walk steps row by row from the top vertex, and a row number must fit.
constexpr float ROW_REACH = 16777216.0f;  // 2^24

// Float to integer conversions that never meet an out-of-range value. The
// 64-bit one saturates at +-2^62 so that span ends can still be added to.
constexpr int64_t SPAN_REACH = int64_t{1} << 62;
inline int64_t trunc_i64(double v) {
  if (__builtin_expect(std::fabs(v) < 4.6e18, 1)) return static_cast<int64_t>(v);
  if (!(v == v)) return 0;
  if (v >= 4.6e18) return SPAN_REACH;
  if (v <= -4.6e18) return -SPAN_REACH;
  return static_cast<int64_t>(v);
}

inline int32_t trunc_i32(double v) {
  if (__builtin_expect(std::fabs(v) < 2147483647.0, 1)) return static_cast<int32_t>(v);
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The low 32 bits of the truncated value (texture coordinates wrap).
inline uint32_t trunc_low32(double v) { return static_cast<uint32_t>(static_cast<uint64_t>(trunc_i64(v))); }

// The conversions of a row's start values. Fit: the triangle's vertex
// values are small enough (triangle_fits) that no row value can leave the
// range the checks above test for, so the checks are left out; the results
// are the same.
template <bool Fit>
inline int64_t row_i64(double v) {
  if constexpr (Fit) return static_cast<int64_t>(v);
  else return trunc_i64(v);
}

template <bool Fit>
inline int32_t row_i32(double v) {
  if constexpr (Fit) return static_cast<int32_t>(v);
  else return trunc_i32(v);
}

template <bool Fit>
inline uint32_t row_low32(double v) {
  return static_cast<uint32_t>(static_cast<uint64_t>(row_i64<Fit>(v)));
}

// Edge and vertex channels: screen x, depth, u, v, r, g, b, a.
enum { CH_X = 0, CH_Z, CH_U, CH_V, CH_R, CH_G, CH_B, CH_A, CH_COUNT };

// Channels a triangle reads: all eight for Gouraud ones, x, depth, u, v for
// other textured ones (their colour is constant), and x and depth for the
// rest; channels a triangle does not read are not evaluated.
template <int Cls, int Tex>
constexpr int walk_channels() {
  return Cls == CLASS_GOURAUD ? CH_COUNT : Tex != TEX_NONE ? 4 : 2;
}

// Everything a row needs besides the two edges, set up once per triangle.
struct RowContext {
  const RasterTexture* tex;
  uint8_t* image;        // the target's image and depth rows
  uint32_t* depth;
  std::atomic<uint8_t>* row_locks;
  int width, pixel_bytes;
  int span_limit;
  int64_t j_min;         // trunc(min x)
  int64_t j_end;         // trunc(max x) + 1, at most the image width
  size_t row_bytes;      // image bytes of one row
  double tw, th;         // texture width and height in 16.16 texels
  // A row's span values before its own are filled in: every step 0, and the
  // 16.16 constant colours of flat and plain triangles.
  SpanState base;
  WideSpanFn wide;       // spans of WIDE_SPAN_MIN pixels or more, or null
};

// One edge of a triangle, stored from its upper vertex a down to its lower
// vertex, with the change of every channel along it. Two triangles that
// share an edge set it up from the same two vertices in the same order, so
// they evaluate it with the same operations on the same numbers and meet on
// every row without a gap or a seam.
struct EdgeLine {
  alignas(32) float a[CH_COUNT];
  alignas(32) float d[CH_COUNT];  // lower vertex - upper vertex
  float ya, yb;
  float inv;  // 1 / (yb - ya), 0 for an edge of next to no height
};

inline void lock_row(std::atomic<uint8_t>* lock) {
  while (lock->exchange(1, std::memory_order_acquire)) {
    while (lock->load(std::memory_order_relaxed)) {
    }
  }
}

template <int Cls, int Tex, bool DepthWrite, bool Fit>
[[gnu::always_inline]] inline void draw_row(const RowContext& rc, int row, const float* lv,
                                            const float* rv) {
  constexpr bool textured = Tex != TEX_NONE;
  constexpr bool gouraud = Cls == CLASS_GOURAUD;
  const double xl = lv[CH_X], xr = rv[CH_X];
  int64_t s = row_i64<Fit>(xl + 0.45);
  int64_t e = row_i64<Fit>(xr + 0.55);
  if (rc.span_limit > 0 && e > s + rc.span_limit) e = s + rc.span_limit;
  const int64_t s0 = s < 0 ? 0 : s;
  int64_t j1 = std::min(e, rc.j_end);
  if (j1 <= 0) return;
  const int64_t j0 = std::max(s0, rc.j_min);
  if (j0 >= j1) return;

  const double w = xr - xl;
  SpanState st = rc.base;
  st.z = static_cast<uint32_t>(row_i32<Fit>(1024.0 * lv[CH_Z]));
  const double tw = rc.tw, th = rc.th;
  if constexpr (textured) {
    st.u = row_low32<Fit>(lv[CH_U] * tw);
    st.v = row_low32<Fit>(lv[CH_V] * th);
  }
  if constexpr (gouraud) {
    st.r = static_cast<uint32_t>(row_i32<Fit>(65536.0 * lv[CH_R]));
    st.g = static_cast<uint32_t>(row_i32<Fit>(65536.0 * lv[CH_G]));
    st.b = static_cast<uint32_t>(row_i32<Fit>(65536.0 * lv[CH_B]));
    st.a = static_cast<uint32_t>(row_i32<Fit>(65536.0 * lv[CH_A]));
  }
  // The per-pixel steps are read only when the span goes past its first
  // pixel or starts left of the image. The quotients are taken two at a time
  // (each lane is the same correctly rounded division).
  if (w != 0 && (j1 - j0 > 1 || s < 0)) {
    using D2 = double __attribute__((vector_size(16)));
    const D2 wv = {w, w};
    const double dzn = 1024.0 * (static_cast<double>(rv[CH_Z]) - lv[CH_Z]);
    if constexpr (textured) {
      const D2 q = D2{dzn, (static_cast<double>(rv[CH_U]) - lv[CH_U]) * tw} / wv;
      st.dz = static_cast<uint32_t>(trunc_i32(q[0]));
      st.du = trunc_low32(q[1]);
      if constexpr (gouraud) {
        const D2 q2 = D2{(static_cast<double>(rv[CH_V]) - lv[CH_V]) * th,
                         (static_cast<double>(rv[CH_R]) - lv[CH_R]) * 65536.0} / wv;
        st.dv = trunc_low32(q2[0]);
        st.dr = static_cast<uint32_t>(trunc_i32(q2[1]));
      } else {
        st.dv = trunc_low32((static_cast<double>(rv[CH_V]) - lv[CH_V]) * th / w);
      }
    } else {
      st.dz = static_cast<uint32_t>(trunc_i32(dzn / w));
      if constexpr (gouraud)
        st.dr = static_cast<uint32_t>(trunc_i32((static_cast<double>(rv[CH_R]) - lv[CH_R]) * 65536.0 / w));
    }
    if constexpr (gouraud) {
      const D2 q3 = D2{(static_cast<double>(rv[CH_G]) - lv[CH_G]) * 65536.0,
                       (static_cast<double>(rv[CH_B]) - lv[CH_B]) * 65536.0} / wv;
      st.dg = static_cast<uint32_t>(trunc_i32(q3[0]));
      st.db = static_cast<uint32_t>(trunc_i32(q3[1]));
      st.da = static_cast<uint32_t>(trunc_i32((static_cast<double>(rv[CH_A]) - lv[CH_A]) * 65536.0 / w));
    }
  }
  if (s < 0) {
    // Advance by -s pixels (modular, as stepping pixel by pixel would).
    const uint32_t n = static_cast<uint32_t>(static_cast<uint64_t>(-(s + 1)) + 1);
    span_advance(st, n);
  }
  uint8_t* img = rc.image + static_cast<size_t>(row) * rc.row_bytes;
  uint32_t* dep = rc.depth + static_cast<size_t>(row) * rc.width;
  std::atomic<uint8_t>* lock = rc.row_locks ? &rc.row_locks[row] : nullptr;
  if (lock) lock_row(lock);
  if (rc.wide && j1 - j0 >= WIDE_SPAN_MIN)
    rc.wide(img + static_cast<size_t>(j0) * 3, dep + j0, static_cast<int>(j1 - j0), static_cast<int>(rc.width - j0),
            st, *rc.tex);
  else
    span_kernel<Cls, Tex, DepthWrite>(img, dep, static_cast<int>(j0), static_cast<int>(j1), rc.pixel_bytes, st,
                                      *rc.tex);
  if (lock) lock->store(0, std::memory_order_release);
}

inline float edge_inverse(float ya, float yb) { return yb - ya > 1e-6f ? 1.0f / (yb - ya) : 0.0f; }

// The edge from vertex ends[0] down to vertex ends[1], with its inverse
// height from the set-up.
template <int NC>
[[gnu::always_inline]] inline void edge_line_init(EdgeLine* e, const float (*V)[CH_COUNT], const float* y, const uint8_t* ends,
                           float inv) {
  const float* upper = V[ends[0]];
  const float* lower = V[ends[1]];
  for (int c = 0; c < NC; ++c) {
    e->a[c] = upper[c];
    e->d[c] = lower[c] - upper[c];
  }
  e->ya = y[ends[0]];
  e->yb = y[ends[1]];
  e->inv = inv;
}

// Values of an edge at row centre y, clamped to its ends (rows above or
// below it take the end's values).
template <int NC>
inline void edge_line_at(float* out, const EdgeLine& e, float y) {
  float t = e.inv > 0 ? (y - e.ya) * e.inv : (y < e.yb ? 0.0f : 1.0f);
  // Two one-sided clamps (a minimum and a maximum instruction, no branch).
  t = t < 0.0f ? 0.0f : t;
  t = t > 1.0f ? 1.0f : t;
  for (int c = 0; c < NC; ++c) out[c] = e.a[c] + t * e.d[c];
}

// The rows first..last of one triangle, each drawn between its left and
// right side evaluated at the row's centre. A side is a single edge from the
// top vertex, or, for the side that bends at the middle vertex, that edge
// down to the bend and the lower edge from there. Every row is evaluated on
// its own, so a window gives the same rows whatever rows lie above it.
template <int Cls, int Tex, bool DepthWrite, bool Fit>
void walk_triangle(const RowContext& rc, const RasterSetup& su, const float* y, const float (*V)[CH_COUNT],
                   int first, int last) {
  constexpr int NC = walk_channels<Cls, Tex>();
  EdgeLine left, right, lower;
  edge_line_init<NC>(&left, V, y, su.edge[0], su.inv[0]);
  edge_line_init<NC>(&right, V, y, su.edge[1], su.inv[1]);
  // The first row at or below the bend is the same in every window, so it is
  // worked out once over the whole image and clamped to this window.
  const int bend = std::clamp(su.bend_row, first, last + 1);
  if (bend <= last) edge_line_init<NC>(&lower, V, y, su.edge[2], su.inv[2]);
  float lv[CH_COUNT], rv[CH_COUNT];
  for (int part = 0; part < 2; ++part) {
    const bool below = part == 1;
    const int r0 = below ? bend : first, r1 = below ? last + 1 : bend;
    const EdgeLine& el = below && su.bends == 1 ? lower : left;
    const EdgeLine& er = below && su.bends == 2 ? lower : right;
    for (int r = r0; r < r1; ++r) {
      const float yr = static_cast<float>(r) + 0.5f;
      edge_line_at<NC>(lv, el, yr);
      edge_line_at<NC>(rv, er, yr);
      draw_row<Cls, Tex, DepthWrite, Fit>(rc, r, lv, rv);
    }
  }
}

using WalkFn = void (*)(const RowContext&, const RasterSetup&, const float*, const float (*)[CH_COUNT], int, int);

template <int Cls, int Tex>
constexpr WalkFn pick_dw(bool dw, bool fit) {
  return dw ? (fit ? &walk_triangle<Cls, Tex, true, true> : &walk_triangle<Cls, Tex, true, false>)
            : (fit ? &walk_triangle<Cls, Tex, false, true> : &walk_triangle<Cls, Tex, false, false>);
}

template <int Cls>
constexpr WalkFn pick_tex(int tex, bool dw, bool fit) {
  return tex == TEX_NONE ? pick_dw<Cls, TEX_NONE>(dw, fit)
         : tex == TEX_RGB ? pick_dw<Cls, TEX_RGB>(dw, fit)
                          : pick_dw<Cls, TEX_RGBA>(dw, fit);
}

WalkFn pick_walk(int cls, int tex, bool dw, bool fit) {
  return cls == CLASS_PLAIN  ? pick_tex<CLASS_PLAIN>(tex, dw, fit)
         : cls == CLASS_FLAT ? pick_tex<CLASS_FLAT>(tex, dw, fit)
                             : pick_tex<CLASS_GOURAUD>(tex, dw, fit);
}

// Whether the row start values of a triangle fit their conversions without
// range checks. A side's value on a row is upper + t (lower - upper) with t
// in [0, 1], in floats: it lies within a few roundings (a factor below
// 1 + 2^-21) of the range of the two vertex values. So vertex x within 2^40,
// depth within 2^20 (1024 depth below 2^31), u and v within 2^12 (times a
// texture size below 2^47 in 16.16 texels: below 2^59) and Gouraud colours
// within 2^14 (65536 colour below 2^31) keep every row's x + 0.55, depth,
// texel coordinates and colours inside the checked ranges. Only the channels
// the triangle reads are compared (uv of textured triangles, colours of
// Gouraud ones: col, else null), as the bits of the magnitudes, four at a
// time.
bool triangle_fits(const RasterProjected& p, const float* uv, bool textured, const float (*col)[CH_COUNT]) {
  using I4 = int32_t __attribute__((vector_size(16)));
  constexpr int32_t MAG = 0x7fffffff;
  constexpr auto pow2 = [](int e) { return (127 + e) << 23; };  // the bits of 2^e
  static_assert(offsetof(RasterProjected, z) + 4 * sizeof(float) <= sizeof(RasterProjected));
  // x0 x1 x2 and z0 z1 z2, each with a fourth word that no limit catches.
  I4 x, z;
  __builtin_memcpy(&x, p.x, sizeof x);
  __builtin_memcpy(&z, p.z, sizeof z);
  I4 over = (x & MAG) > I4{pow2(40), pow2(40), pow2(40), MAG};
  over |= (z & MAG) > I4{pow2(20), pow2(20), pow2(20), MAG};
  if (textured && uv) {
    I4 a, b = {0, 0, 0, 0};
    __builtin_memcpy(&a, uv, sizeof a);
    __builtin_memcpy(&b, uv + 4, 2 * sizeof(float));
    over |= (a & MAG) > pow2(12);
    over |= (b & MAG) > pow2(12);
  }
  if (col)
    for (int i = 0; i < 3; ++i) {
      I4 c;
      __builtin_memcpy(&c, &col[i][CH_R], sizeof c);
      over |= (c & MAG) > pow2(14);
    }
  const I4 folded = over | __builtin_shufflevector(over, over, 2, 3, 0, 1);
  return (folded[0] | folded[1]) == 0;
}

// Whether the N consecutive floats at p are all finite: a float is infinite
// or NaN exactly when its exponent bits are all ones. Four at a time, with
// no early exit, so the fixed-length calls compile to a few vector compares.
template <int N>
inline bool finite_all(const void* p) {
  using U4 = uint32_t __attribute__((vector_size(16)));
  using I4 = int32_t __attribute__((vector_size(16)));
  constexpr uint32_t EXP = 0x7f800000u;
  const auto* bytes = static_cast<const unsigned char*>(p);
  constexpr int NV = N / 4 * 4;  // floats taken four at a time
  I4 bad4 = {0, 0, 0, 0};
  for (int i = 0; i < NV; i += 4) {
    U4 b;
    __builtin_memcpy(&b, bytes + 4 * i, sizeof b);
    bad4 |= (b & EXP) == EXP;
  }
  uint32_t bad = 0;
  for (int i = NV; i < N; ++i) {
    uint32_t b;
    __builtin_memcpy(&b, bytes + 4 * i, sizeof b);
    bad |= (b & EXP) == EXP;
  }
  if constexpr (NV > 0) {
    const I4 folded = bad4 | __builtin_shufflevector(bad4, bad4, 2, 3, 0, 1);
    bad |= static_cast<uint32_t>(folded[0] | folded[1]);
  }
  return bad == 0;
}

}  // namespace

void raster_view_init(RasterView* view, int width, int rows, float cam_x, float cam_y, float cam_z,
                      float angle_x, float angle_y, float angle_z, const Projection& proj,
                      float offset_x, float offset_y) {
  RasterView& v = *view;
  v.cam_x = cam_x;
  v.cam_y = cam_y;
  v.cam_z = cam_z;
  v.rotate = angle_x != 0 || angle_y != 0 || angle_z != 0;
  v.roll = angle_z != 0;
  const float py = math_deg_to_rad(angle_y), px = math_deg_to_rad(angle_x), pz = math_deg_to_rad(angle_z);
  v.cos_yaw = std::cos(py);
  v.sin_yaw = std::sin(py);
  v.cos_pitch = std::cos(px);
  v.sin_pitch = std::sin(px);
  v.cos_roll = std::cos(pz);
  v.sin_roll = std::sin(pz);
  v.perspective = proj.perspective;
  const float sx = proj.scale_x == 0 ? 1.0f : proj.scale_x;
  const float sy = proj.scale_y == 0 ? 0.5625f : proj.scale_y;
  const float w = static_cast<float>(width), r = static_cast<float>(rows);
  v.centre_x = w * (0.5f + offset_x);
  v.centre_y = r * (0.5f + offset_y);
  v.scale_px_x = w / sx;
  v.scale_px_y = r / sy;
  v.width = width;
  v.rows = rows;
}

void raster_project_triangle(const RasterView& view, const Triangle& tri, RasterProjected* out) {
  out->skip = 1;
  static_assert(sizeof(Triangle) == 9 * sizeof(float));
  if (!finite_all<9>(&tri)) return;
  // The three vertices side by side in lanes 0-2 (lane 3 repeats vertex 0):
  // each lane takes the operations of one vertex in the same order, each
  // correctly rounded as on its own.
  using F4 = float __attribute__((vector_size(16)));
  using I4 = int32_t __attribute__((vector_size(16)));
  const Vector3* v = tri.p;
  const F4 dx = F4{v[0].x, v[1].x, v[2].x, v[0].x} - view.cam_x;
  const F4 dy = view.cam_y - F4{v[0].y, v[1].y, v[2].y, v[0].y};
  const F4 dz = F4{v[0].z, v[1].z, v[2].z, v[0].z} - view.cam_z;
  F4 cx = dx, cy = dy, cz = dz;  // camera space
  if (view.rotate) {
    const F4 x1 = dx * view.cos_yaw - dz * view.sin_yaw;
    const F4 z1 = dz * view.cos_yaw + dx * view.sin_yaw;
    const F4 y2 = dy * view.cos_pitch - z1 * view.sin_pitch;
    const F4 z2 = dy * view.sin_pitch + z1 * view.cos_pitch;
    cx = x1;
    cy = y2;
    cz = z2;
    if (view.roll) {
      cx = x1 * view.cos_roll - y2 * view.sin_roll;
      cy = y2 * view.cos_roll + x1 * view.sin_roll;
    }
  }
  const F4 pz = view.perspective * cz;
  const F4 d = reinterpret_cast<F4>(reinterpret_cast<I4>(pz) & 0x7fffffff) + 1.0f;  // |pz| + 1
  const F4 sx = view.centre_x + cx * view.scale_px_x / d;
  const F4 sy = view.centre_y + cy * view.scale_px_y / d;
  for (int i = 0; i < 3; ++i) {
    out->x[i] = sx[i];
    out->y[i] = sy[i];
    out->z[i] = cz[i];
  }
  if (out->z[0] < 0 && out->z[1] < 0 && out->z[2] < 0) return;
  static_assert(offsetof(RasterProjected, x) == 0 && offsetof(RasterProjected, y) == 3 * sizeof(float) &&
                offsetof(RasterProjected, z) == 6 * sizeof(float));
  if (!finite_all<9>(out)) return;  // x, y and z
  const float w = static_cast<float>(view.width), r = static_cast<float>(view.rows);
  const float* x = out->x;
  const float* y = out->y;
  if (y[0] < 0 && y[1] < 0 && y[2] < 0) return;
  if (y[0] >= r && y[1] >= r && y[2] >= r) return;
  if (x[0] < 0 && x[1] < 0 && x[2] < 0) return;
  if (x[0] >= w && x[1] >= w && x[2] >= w) return;
  for (int i = 0; i < 3; ++i)
    if (std::fabs(y[i]) > ROW_REACH) return;
  const float ymin = std::min(y[0], std::min(y[1], y[2]));
  const float ymax = std::max(y[0], std::max(y[1], y[2]));
  out->row_min = static_cast<int32_t>(ymin);
  out->row_max = static_cast<int32_t>(static_cast<double>(ymax) + 0.5);
  out->skip = 0;
}

void raster_texture_init(RasterTexture* tex, const uint8_t* pixels, int width, int height, int bpp) {
  if (!pixels || width <= 0 || height <= 0) {
    *tex = RasterTexture{nullptr, 0, 0, 3, 0, 0};
    return;
  }
  tex->pixels = pixels;
  tex->width = width;
  tex->height = height;
  tex->bpp = bpp == 4 ? 4 : 3;
  tex->u_limit = static_cast<uint32_t>(std::min(width, 65535)) * 65535u;
  tex->v_limit = static_cast<uint32_t>(std::min(height, 65535)) * 65535u;
}

// The first row from 0 whose centre lies below y (float row centres, as the
// walk compares them), or rows when none up to rows - 1 does.
static int32_t first_row_below(float y, int rows) {
  if (!(y >= 0.0f)) return 0;
  int r = static_cast<int>(std::min(y, static_cast<float>(rows)));
  while (r > 0 && static_cast<float>(r - 1) + 0.5f > y) --r;
  while (r < rows && !(static_cast<float>(r) + 0.5f > y)) ++r;
  return r;
}

void raster_part_init(RasterPart* part, const Rgba& colour, const RasterTexture& tex, bool depth_write,
                      bool vertex_colours) {
  RasterPart& pt = *part;
  pt.tex = tex;
  pt.colour = colour;
  const float c255[4] = {colour.r * 255.0f, colour.g * 255.0f, colour.b * 255.0f, colour.a * 255.0f};
  for (int c = 0; c < 4; ++c) pt.c255[c] = c255[c];
  pt.csum = colour.r + colour.g + colour.b + colour.a;
  pt.usable = finite_all<4>(c255);
  pt.textured = tex.pixels != nullptr;
  pt.depth_write = depth_write;
  pt.tw = pt.th = 0;
  if (pt.textured) {
    pt.tw = static_cast<double>(tex.width) * 65536.0;
    pt.th = static_cast<double>(tex.height) * 65536.0;
  }
  // Triangles without vertex colours: every vertex has the part's colour.
  pt.plain_class = -1;
  uint32_t* b = pt.plain_colour;
  float sum12 = 0;
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 4; ++c) sum12 += c255[c];
  if (!pt.usable || !std::isfinite(sum12)) {
  } else if (pt.csum > 3.97f) {
    b[0] = b[1] = b[2] = b[3] = 255u << 16;
    pt.plain_class = CLASS_PLAIN;
  } else if (c255[3] >= 4) {
    for (int c = 0; c < 4; ++c) b[c] = static_cast<uint32_t>(trunc_i32(65536.0 * c255[c]));
    // A constant alpha that fails the test or writes nothing leaves every pixel.
    if (b[3] > ALPHA_TEST && (s32(b[3]) >> 16) > 10) pt.plain_class = CLASS_FLAT;
  }
  // The loops of the classes its triangles can take.
  const int texfmt = !pt.textured ? TEX_NONE : tex.bpp == 4 ? TEX_RGBA : TEX_RGB;
  for (int cls = 0; cls < 3; ++cls) {
    pt.wide[cls] = nullptr;
    pt.walk[cls][0] = pt.walk[cls][1] = nullptr;
    if (!pt.usable || (!vertex_colours && cls != pt.plain_class)) continue;
    pt.wide[cls] = reinterpret_cast<void (*)()>(wide_span_for(cls, texfmt, depth_write, tex));
    for (int fit = 0; fit < 2; ++fit)
      pt.walk[cls][fit] = reinterpret_cast<void (*)()>(pick_walk(cls, texfmt, depth_write, fit != 0));
  }
}

void raster_setup_triangle(const RasterProjected& p, const float* uv, const TriangleColors* vcol,
                           const RasterPart& part, int width, int rows, RasterSetup* out) {
  out->walk = nullptr;
  if (!part.usable) return;
  const bool textured = part.textured;
  if (textured && uv && !finite_all<6>(uv)) return;
  float V[3][CH_COUNT];  // colour channels of triangles with vertex colours
  int cls;
  uint32_t* b = out->colour;
  if (!vcol) {
    cls = part.plain_class;
    if (cls < 0) return;
    for (int c = 0; c < 4; ++c) b[c] = part.plain_colour[c];
  } else {
    if (!finite_all<12>(vcol)) return;
    for (int i = 0; i < 3; ++i)
      for (int c = 0; c < 4; ++c) V[i][CH_R + c] = part.c255[c] * (&vcol->c[i].r)[c];
    float sum12 = 0;
    for (int i = 0; i < 3; ++i)
      for (int c = CH_R; c <= CH_A; ++c) sum12 += V[i][c];
    if (!std::isfinite(sum12)) return;
    // Colour class.
    if (part.csum > 3.97f && sum12 > 3020.0f) {
      cls = CLASS_PLAIN;
    } else {
      if (V[0][CH_A] < 4 && V[1][CH_A] < 4 && V[2][CH_A] < 4) return;
      bool differ = false;
      for (int c = CH_R; c <= CH_A; ++c)
        if (V[0][c] != V[1][c] || V[0][c] != V[2][c]) differ = true;
      if (differ) {
        cls = CLASS_GOURAUD;
        for (int i = 0; i < 3; ++i)
          for (int c = CH_R; c <= CH_A; ++c)
            if (V[i][c] < 0.6f) V[i][c] = 0.6f;
      } else {
        cls = CLASS_FLAT;
      }
    }
    if (cls == CLASS_PLAIN) {
      b[0] = b[1] = b[2] = b[3] = 255u << 16;
    } else {
      for (int c = 0; c < 4; ++c) b[c] = static_cast<uint32_t>(trunc_i32(65536.0 * V[0][CH_R + c]));
      // A constant alpha that fails the test or writes nothing leaves every pixel.
      if (cls == CLASS_FLAT && (b[3] <= ALPHA_TEST || (s32(b[3]) >> 16) <= 10)) return;
    }
  }
  const bool gouraud = cls == CLASS_GOURAUD;
  out->gouraud = gouraud;
  const float xmin = std::min(p.x[0], std::min(p.x[1], p.x[2]));
  const float xmax = std::max(p.x[0], std::max(p.x[1], p.x[2]));
  out->col_min = trunc_i64(xmin);
  out->col_end = std::min<int64_t>(trunc_i64(xmax) + 1, width);
  out->wide = part.wide[cls];
  // Untextured triangles never convert u and v, nor others their colours.
  const bool fit = triangle_fits(p, uv, textured, gouraud ? V : nullptr);

  // Vertex order and edges.
  const float* y = p.y;
  const float* x = p.x;
  int top = 0;
  if (y[1] < y[top]) top = 1;
  if (y[2] < y[top]) top = 2;
  const int oa = top == 0 ? 1 : 0;
  const int ob = top == 2 ? 1 : 2;
  const int second = y[ob] < y[oa] ? ob : oa;
  const int third = second == oa ? ob : oa;
  const float same_row = 1.0f / static_cast<float>(width);
  int bottom;
  const auto set_edge = [out, y](int k, int upper, int lower) {
    out->edge[k][0] = static_cast<uint8_t>(upper);
    out->edge[k][1] = static_cast<uint8_t>(lower);
    out->inv[k] = edge_inverse(y[upper], y[lower]);
  };
  if (y[second] - y[top] <= same_row) {
    // Flat top: each top vertex runs straight to the third one.
    const int P = x[second] < x[top] ? second : top;
    const int L = P == top ? second : top;
    set_edge(0, P, third);
    set_edge(1, L, third);
    set_edge(2, third, third);
    out->bends = 0;
    bottom = third;
  } else {
    // The edge leaving the top vertex with the smaller slope is the left
    // one; the side whose vertex comes first bends there towards the other.
    const int P = top;
    const float sa = (x[oa] - x[P]) / (y[oa] - y[P]);
    const float sb = (x[ob] - x[P]) / (y[ob] - y[P]);
    const int L = sb < sa ? ob : oa;
    const int Q = L == oa ? ob : oa;
    set_edge(0, P, L);
    set_edge(1, P, Q);
    out->bends = y[L] < y[Q] ? 1 : y[Q] < y[L] ? 2 : 0;
    if (out->bends == 1) set_edge(2, L, Q);
    else if (out->bends == 2) set_edge(2, Q, L);
    else set_edge(2, Q, Q);
    bottom = y[L] < y[Q] ? Q : L;
  }
  const float yP = y[top];
  out->top_row = static_cast<int32_t>(std::max(0.0f, yP));
  out->end_row = static_cast<int32_t>(static_cast<double>(y[bottom]) + 0.5);
  out->bend_row = out->bends ? first_row_below(y[out->edge[out->bends - 1][1]], rows) : rows;
  out->walk = part.walk[cls][fit ? 1 : 0];
}

void raster_draw_setup(const RasterTarget& target, const RasterProjected& p, const RasterSetup& su,
                       const float* uv, const TriangleColors* vcol, const RasterPart& part, int span_limit) {
  if (!su.walk) return;
  const int first = std::max(target.window_start, su.top_row);
  const int last = std::min(su.end_row, target.window_end - 1);
  if (last < first) return;
  // Vertex channels: u and v are read by textured and Gouraud triangles (as
  // channels between depth and the colours), the colours by Gouraud ones.
  float V[3][CH_COUNT];
  for (int i = 0; i < 3; ++i) {
    V[i][CH_X] = p.x[i];
    V[i][CH_Z] = p.z[i];
  }
  if (part.textured || su.gouraud)
    for (int i = 0; i < 3; ++i) {
      V[i][CH_U] = uv ? uv[2 * i] : 0.0f;
      V[i][CH_V] = uv ? uv[2 * i + 1] : 0.0f;
    }
  if (su.gouraud) {
    for (int i = 0; i < 3; ++i)
      for (int c = 0; c < 4; ++c) {
        float v = part.c255[c];
        if (vcol) v *= (&vcol->c[i].r)[c];
        V[i][CH_R + c] = v < 0.6f ? 0.6f : v;
      }
  }
  RowContext rc;
  rc.tex = &part.tex;
  rc.image = target.image;
  rc.depth = target.depth;
  rc.row_locks = target.row_locks;
  rc.width = target.width;
  rc.pixel_bytes = target.pixel_bytes;
  rc.span_limit = span_limit;
  rc.tw = part.tw;
  rc.th = part.th;
  rc.base = SpanState{};
  rc.base.r = su.colour[0];
  rc.base.g = su.colour[1];
  rc.base.b = su.colour[2];
  rc.base.a = su.colour[3];
  rc.j_min = su.col_min;
  rc.j_end = su.col_end;
  rc.row_bytes = static_cast<size_t>(target.width) * target.pixel_bytes;
  rc.wide = target.pixel_bytes == 3 ? reinterpret_cast<WideSpanFn>(su.wide) : nullptr;
  reinterpret_cast<WalkFn>(su.walk)(rc, su, p.y, V, first, last);
}

void raster_draw_projected(const RasterTarget& target, const RasterProjected& p, const float* uv,
                           const TriangleColors* vcol, const Rgba& colour, const RasterTexture& tex,
                           int span_limit, bool depth_write) {
  if (p.skip) return;
  const int ws = target.window_start, we = target.window_end;
  if (p.row_max < ws || p.row_min >= we) return;
  if (p.y[0] >= we && p.y[1] >= we && p.y[2] >= we) return;
  RasterPart part;
  raster_part_init(&part, colour, tex, depth_write, vcol != nullptr);
  RasterSetup su;
  raster_setup_triangle(p, uv, vcol, part, target.width, target.rows, &su);
  raster_draw_setup(target, p, su, uv, vcol, part, span_limit);
}

void raster_draw_triangles(uint8_t* image, uint32_t* depth, int width, int rows, int bytes_per_pixel,
                           int count, float cam_x, float cam_neg_y, float cam_z, float angle_x,
                           float neg_angle_y, float angle_z, float scale_x, float scale_y,
                           float perspective, const Triangle* tris, const TriangleUv* uvs,
                           const TriangleColors* colors, const uint8_t* const* tri_textures,
                           const int* tri_tex_width, const int* tri_tex_height,
                           const int* tri_tex_bpp, const uint8_t* texture, int tex_width,
                           int tex_height, int tex_bpp, float r, float g, float b, float a,
                           const void* const* span_limit_select, int span_limit,
                           float offset_x, float offset_y, int no_depth_write, int band_index,
                           int band_value) {
  if (!image || !depth || !tris || width <= 0 || rows <= 0 || count <= 0 || bytes_per_pixel < 3) return;
  RasterView view;
  const Projection proj{scale_x, scale_y, perspective};
  raster_view_init(&view, width, rows, cam_x, -cam_neg_y, cam_z, angle_x, -neg_angle_y, angle_z,
                   proj, offset_x, offset_y);
  RasterTarget target{image, depth, width, rows, bytes_per_pixel, 0, rows, nullptr};
  int64_t first_tri = 0, tri_step = 1;
  if (band_value > 1) {
    const int64_t per = rows / band_value;
    const int64_t start = per * band_index;
    const int64_t end = band_index == band_value - 1 ? rows : per * (static_cast<int64_t>(band_index) + 1);
    target.window_start = static_cast<int>(std::clamp<int64_t>(start, 0, rows));
    target.window_end = static_cast<int>(std::clamp<int64_t>(end, 0, rows));
  } else if (band_value < -1) {
    first_tri = band_index;
    tri_step = -static_cast<int64_t>(band_value);
  }
  RasterTexture default_tex;
  raster_texture_init(&default_tex, texture, tex_width, tex_height, tex_bpp == 0 ? 3 : tex_bpp);
  const Rgba colour{r, g, b, a};
  if (span_limit < 0) span_limit = 0;
  if (first_tri < 0) first_tri += (-first_tri + tri_step - 1) / tri_step * tri_step;
  for (int64_t t = first_tri; t < count; t += tri_step) {
    RasterProjected p;
    raster_project_triangle(view, tris[t], &p);
    if (p.skip) continue;
    RasterTexture own;
    const RasterTexture* tex = &default_tex;
    if (tri_textures && tri_textures[t]) {
      raster_texture_init(&own, tri_textures[t], tri_tex_width ? tri_tex_width[t] : tex_width,
                          tri_tex_height ? tri_tex_height[t] : tex_height,
                          tri_tex_bpp ? tri_tex_bpp[t] : (tex_bpp == 0 ? 3 : tex_bpp));
      tex = &own;
    }
    const int limit = span_limit_select && span_limit_select[t] ? 1 : span_limit;
    raster_draw_projected(target, p, uvs ? uvs[t].uv : nullptr, colors ? &colors[t] : nullptr, colour,
                          *tex, limit, no_depth_write == 0);
  }
}
