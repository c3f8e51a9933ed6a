// Triangle scan conversion: camera transform, projection, colour classes,
// edge walk and fixed-point spans with depth test, texturing and blending.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include <emmintrin.h>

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

// One edge of a triangle, stored from its upper vertex a down to its lower
// vertex, with the change of every channel along it, four channels to a
// vector (NV vectors: x, depth, u, v, then r, g, b, a). Two triangles that
// share an edge set it up from the same two vertices in the same order, so
// they evaluate it with the same operations on the same numbers and meet on
// every row without a gap or a seam.
template <int NV>
struct EdgeLine {
  __m128 a[NV];
  __m128 d[NV];  // lower vertex - upper vertex
  float ya, yb;
  float inv;  // 1 / (yb - ya), 0 for an edge of next to no height
};

inline void lock_row(std::atomic<uint8_t>* lock) {
  while (lock->exchange(1, std::memory_order_acquire)) {
    while (lock->load(std::memory_order_relaxed)) {
    }
  }
}

// Conversions of two values at once. Fit: both are known to lie inside the
// 32-bit range, so one packed truncation gives them. Else a lane that the
// packed truncation cannot convert (it gives INT32_MIN for those, and for
// values that truncate to INT32_MIN) is converted again on its own, with
// its range checks; every other lane is the same as the checked one gives.
template <bool Fit>
inline __m128i pair_i32(__m128d v) {
  __m128i r = _mm_cvttpd_epi32(v);
  if constexpr (!Fit) {
    if (__builtin_expect(_mm_movemask_epi8(_mm_cmpeq_epi32(r, _mm_set1_epi32(INT32_MIN))) & 0xff, 0)) {
      alignas(16) double lanes[2];
      _mm_store_pd(lanes, v);
      r = _mm_setr_epi32(trunc_i32(lanes[0]), trunc_i32(lanes[1]), 0, 0);
    }
  }
  return r;
}

// The low 32 bits of two truncated values (texture coordinates wrap): a
// value that fits 32 bits converts as one, any other on its own.
inline __m128i pair_low32(__m128d v) {
  __m128i r = _mm_cvttpd_epi32(v);
  if (__builtin_expect(_mm_movemask_epi8(_mm_cmpeq_epi32(r, _mm_set1_epi32(INT32_MIN))) & 0xff, 0)) {
    alignas(16) double lanes[2];
    _mm_store_pd(lanes, v);
    r = _mm_setr_epi32(static_cast<int32_t>(trunc_low32(lanes[0])), static_cast<int32_t>(trunc_low32(lanes[1])), 0, 0);
  }
  return r;
}

inline uint32_t lane0(__m128i v) { return static_cast<uint32_t>(_mm_cvtsi128_si32(v)); }
inline uint32_t lane1(__m128i v) { return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(v, 1))); }

// What stays the same from row to row of one walk: the target's, part's
// and set-up's values (kept apart from the span values whose address the
// span loops take, so that their calls do not make them be read again).
template <int Cls, int Tex, bool DepthWrite, bool Fit>
struct RowWalk {
  static constexpr bool textured = Tex != TEX_NONE;
  static constexpr bool gouraud = Cls == CLASS_GOURAUD;
  const RasterTexture* tex;
  WideSpanFn wide;  // spans of WIDE_SPAN_MIN pixels or more, or null
  int64_t j_min;    // trunc(min x), at least 0
  int64_t j_end;    // trunc(max x) + 1, at most the image width
  int64_t reach;    // the span limit, or (with Fit) a length no row reaches
  int width, pixel_bytes;
  size_t row_bytes;
  __m128d twh;  // texture width and height in 16.16 texels
  uint8_t* image;  // the target's image, depth and row locks (or null)
  uint32_t* depth;
  std::atomic<uint8_t>* locks;

  [[gnu::always_inline]] RowWalk(const RasterTarget& target, const RasterSetup& su, const RasterPart& part,
                                 int span_limit_)
      : tex(&part.tex), wide(target.pixel_bytes == 3 ? reinterpret_cast<WideSpanFn>(su.wide) : nullptr),
        j_min(std::max<int64_t>(su.col_min, 0)), j_end(su.col_end),
        reach(span_limit_ > 0 || !Fit ? span_limit_ : int64_t{1} << 40), width(target.width),
        pixel_bytes(target.pixel_bytes), row_bytes(static_cast<size_t>(target.width) * target.pixel_bytes),
        twh(_mm_setr_pd(part.tw, part.th)), image(target.image), depth(target.depth), locks(target.row_locks) {}

  // Row `row` between the left values l (x, depth, u, v; lc: r, g,
  // b, a) and the right values r, rc. The span values st start with every
  // step 0 and the 16.16 constant colours of flat and plain triangles; every
  // value that a row reads is written for it (start values and steps), the
  // constant colours staying.
  [[gnu::always_inline]] void draw(int row, SpanState& st, __m128 l, __m128 r, __m128 lc, __m128 rc) {
    const __m128d l01 = _mm_cvtps_pd(l), r01 = _mm_cvtps_pd(r);  // x, depth
    int64_t s, e;
    if constexpr (Fit) {
      const __m128i se = _mm_cvttpd_epi32(_mm_add_pd(_mm_unpacklo_pd(l01, r01), _mm_setr_pd(0.45, 0.55)));
      s = s32(lane0(se));
      e = s32(lane1(se));
    } else {
      s = trunc_i64(_mm_cvtsd_f64(l01) + 0.45);
      e = trunc_i64(_mm_cvtsd_f64(r01) + 0.55);
    }
    // With Fit both ends lie inside 32 bits, so a limit of 2^40 never cuts
    // a span and the limit is applied without a test.
    if constexpr (Fit) e = std::min(e, s + reach);
    else if (reach > 0 && e > s + reach) e = s + reach;
    // j0 >= 0, so a span ending at or left of the image's left edge ends here too.
    const int64_t j1 = std::min(e, j_end);
    const int64_t j0 = std::max(s, j_min);
    if (j0 >= j1) return;

    // Right minus left: the width and the change of depth.
    const __m128d diff01 = _mm_sub_pd(r01, l01);
    const double w = _mm_cvtsd_f64(diff01);
    st.z = static_cast<uint32_t>(row_i32<Fit>(1024.0 * _mm_cvtsd_f64(_mm_unpackhi_pd(l01, l01))));
    __m128d l23{}, r23{}, lc01{}, lc23{};
    if constexpr (textured || gouraud) {
      l23 = _mm_cvtps_pd(_mm_movehl_ps(l, l));  // u, v
      r23 = _mm_cvtps_pd(_mm_movehl_ps(r, r));
    }
    if constexpr (textured) {
      const __m128d uv = _mm_mul_pd(l23, twh);
      st.u = row_low32<Fit>(_mm_cvtsd_f64(uv));
      st.v = row_low32<Fit>(_mm_cvtsd_f64(_mm_unpackhi_pd(uv, uv)));
    }
    const __m128d c65536 = _mm_set1_pd(65536.0);
    if constexpr (gouraud) {
      lc01 = _mm_cvtps_pd(lc);
      lc23 = _mm_cvtps_pd(_mm_movehl_ps(lc, lc));
      const __m128i rg = pair_i32<Fit>(_mm_mul_pd(lc01, c65536));
      const __m128i ba = pair_i32<Fit>(_mm_mul_pd(lc23, c65536));
      st.r = lane0(rg);
      st.g = lane1(rg);
      st.b = lane0(ba);
      st.a = lane1(ba);
    }
    // The per-pixel steps are needed only when the span goes past its first
    // pixel or starts left of the image. Each quotient is the same correctly
    // rounded division, two to a vector.
    // One branch for the three tests (a short span's outcome is hard to foresee).
    if ((w != 0) & ((j1 - j0 > 1) | (s < 0))) {
      const __m128d wv = _mm_set1_pd(w);
      const double dzn = 1024.0 * _mm_cvtsd_f64(_mm_unpackhi_pd(diff01, diff01));
      st.dz = static_cast<uint32_t>(trunc_i32(dzn / w));
      if constexpr (textured) {
        const __m128i duv = pair_low32(_mm_div_pd(_mm_mul_pd(_mm_sub_pd(r23, l23), twh), wv));
        st.du = lane0(duv);
        st.dv = lane1(duv);
      }
      if constexpr (gouraud) {
        const __m128d rc01 = _mm_cvtps_pd(rc), rc23 = _mm_cvtps_pd(_mm_movehl_ps(rc, rc));
        const __m128i drg = pair_i32<false>(_mm_div_pd(_mm_mul_pd(_mm_sub_pd(rc01, lc01), c65536), wv));
        const __m128i dba = pair_i32<false>(_mm_div_pd(_mm_mul_pd(_mm_sub_pd(rc23, lc23), c65536), wv));
        st.dr = lane0(drg);
        st.dg = lane1(drg);
        st.db = lane0(dba);
        st.da = lane1(dba);
      }
    } else {
      st.dz = 0;
      if constexpr (textured) st.du = st.dv = 0;
      if constexpr (gouraud) st.dr = st.dg = st.db = st.da = 0;
    }
    if (s < 0) {
      // Advance by -s pixels (modular, as stepping pixel by pixel would;
      // constant colours have steps 0).
      const uint32_t n = static_cast<uint32_t>(static_cast<uint64_t>(-(s + 1)) + 1);
      span_advance(st, n);
    }
    // The row's addresses, worked out only for rows that draw.
    uint8_t* const img = image + static_cast<size_t>(row) * row_bytes;
    uint32_t* const dep = depth + static_cast<size_t>(row) * width;
    std::atomic<uint8_t>* const lock = locks ? locks + row : nullptr;
    if (lock) lock_row(lock);
    if (wide && j1 - j0 >= WIDE_SPAN_MIN)
      wide(img + static_cast<size_t>(j0) * 3, dep + j0, static_cast<int>(j1 - j0), static_cast<int>(width - j0), st,
           *tex);
    else
      span_kernel<Cls, Tex, DepthWrite>(img, dep, static_cast<int>(j0), static_cast<int>(j1), pixel_bytes, st, *tex);
    if (lock) lock->store(0, std::memory_order_release);
  }
};

// The channels of a vertex that a walk reads: x and depth alone (the other
// two lanes 0), four, or all eight.
// The edge from vertex ends[0] down to vertex ends[1] (channel vectors V of
// the three vertices, screen y), with its inverse height from the set-up.
template <int NV>
[[gnu::always_inline]] inline void edge_line_init(EdgeLine<NV>* e, const __m128 (*V)[NV], const float* y,
                                                  const uint8_t* ends, float inv) {
  for (int k = 0; k < NV; ++k) {
    e->a[k] = V[ends[0]][k];
    e->d[k] = _mm_sub_ps(V[ends[1]][k], V[ends[0]][k]);
  }
  e->ya = y[ends[0]];
  e->yb = y[ends[1]];
  e->inv = inv;
}

// The start and inverse height with which an edge's t at row centre y is
// (y - start) * inverse clamped to [0, 1] as max(0, min(t, 1)), where the
// minimum takes 1 for a NaN. For an edge of some height these are its
// upper end and inverse height (t is finite, and either order of the two
// clamps gives the same). An edge of next to no height has t 0 above its
// lower end yb and 1 from there on: start yb and an inverse of +infinity
// give -infinity (0) above it, +infinity (1) below it and NaN (1) at it.
template <int NV>
inline void edge_t_form(const EdgeLine<NV>& e, float* start, float* inverse) {
  const bool sloped = e.inv > 0;
  *start = sloped ? e.ya : e.yb;
  *inverse = sloped ? e.inv : INFINITY;
}

// The rows first..last of one triangle, each drawn between its left and
// right side evaluated at the row's centre. A side is a single edge from the
// top vertex, or, for the side that bends at the middle vertex, that edge
// down to the bend and the lower edge from there. Every row is evaluated on
// its own, so a window gives the same rows whatever rows lie above it.
//
// A side's values at row centre y are a + t d with t = (y - ya) / height,
// clamped to [0, 1] (rows above or below the edge take its end's values;
// an edge of next to no height gives 0 above its lower end and 1 from
// there on). The two sides' t are worked out side by side in one vector.
template <int Cls, int Tex, bool DepthWrite, bool Fit>
[[gnu::always_inline]] inline void walk_rows(const RasterTarget& target, const RasterProjected& p,
                                             const RasterSetup& su, const float* uv, const TriangleColors* vcol,
                                             const RasterPart& part, int span_limit, int first, int last) {
  constexpr int NC = walk_channels<Cls, Tex>();
  constexpr int NV = NC > 4 ? 2 : 1;
  // Vertex channels, four to a vector: x, depth, then u and v (read by
  // textured and Gouraud triangles; 0 without uv), then the colours of
  // Gouraud ones (part colour times vertex colour, at least 0.6).
  __m128 V[3][NV];
  {
    const __m128 x = _mm_loadu_ps(p.x), z = _mm_loadu_ps(p.z);  // x0 x1 x2 y0, z0 z1 z2 (row_min)
    const __m128 xz01 = _mm_unpacklo_ps(x, z), xz2 = _mm_unpackhi_ps(x, z);
    __m128 uv01 = _mm_setzero_ps(), uv2 = _mm_setzero_ps();
    if (NC > 2 && uv) {
      uv01 = _mm_loadu_ps(uv);
      double uv_last;  // u2 and v2 (floats, so an 8-byte read that may be unaligned)
      __builtin_memcpy(&uv_last, uv + 4, sizeof uv_last);
      uv2 = _mm_castpd_ps(_mm_set_sd(uv_last));
    }
    V[0][0] = _mm_movelh_ps(xz01, uv01);
    V[1][0] = _mm_shuffle_ps(xz01, uv01, _MM_SHUFFLE(3, 2, 3, 2));
    V[2][0] = _mm_movelh_ps(xz2, uv2);
  }
  if constexpr (NV > 1) {
    const __m128 c255 = _mm_loadu_ps(part.c255), low = _mm_set1_ps(0.6f);
    for (int i = 0; i < 3; ++i) {
      const __m128 c = vcol ? _mm_mul_ps(c255, _mm_loadu_ps(&vcol->c[i].r)) : c255;
      V[i][1] = _mm_max_ps(low, c);  // c < 0.6 ? 0.6 : c
    }
  }
  const float* y = p.y;
  EdgeLine<NV> left, right, lower;
  edge_line_init<NV>(&left, V, y, su.edge[0], su.inv[0]);
  edge_line_init<NV>(&right, V, y, su.edge[1], su.inv[1]);
  // The first row at or below the bend is the same in every window, so it is
  // worked out once over the whole image and clamped to this window.
  const int bend = std::clamp(su.bend_row, first, last + 1);
  if (bend <= last) edge_line_init<NV>(&lower, V, y, su.edge[2], su.inv[2]);
  RowWalk<Cls, Tex, DepthWrite, Fit> walk(target, su, part, span_limit);
  SpanState st = span_start<Cls, Tex>(su.colour, part.tex);
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  for (int part = 0; part < 2; ++part) {
    const bool below = part == 1;
    const int r0 = below ? bend : first, r1 = below ? last + 1 : bend;
    if (r0 >= r1) continue;
    const EdgeLine<NV>& el = below && su.bends == 1 ? lower : left;
    const EdgeLine<NV>& er = below && su.bends == 2 ? lower : right;
    float ta[2], tinv[2];
    edge_t_form(el, &ta[0], &tinv[0]);
    edge_t_form(er, &ta[1], &tinv[1]);
    const __m128 ya = _mm_setr_ps(ta[0], ta[1], ta[0], ta[1]);
    const __m128 inv = _mm_setr_ps(tinv[0], tinv[1], tinv[0], tinv[1]);
    // Row centres r + 0.5 (exact in floats for every row of an image).
    __m128 yr = _mm_set1_ps(static_cast<float>(r0) + 0.5f);
    for (int r = r0; r < r1; ++r, yr = _mm_add_ps(yr, one)) {
      __m128 t = _mm_mul_ps(_mm_sub_ps(yr, ya), inv);
      t = _mm_max_ps(zero, _mm_min_ps(t, one));  // t < 1 ? t : 1 (1 for NaN), then 0 > t ? 0 : t
      const __m128 tl = _mm_shuffle_ps(t, t, 0x00), tr = _mm_shuffle_ps(t, t, 0x55);
      const __m128 l = _mm_add_ps(el.a[0], _mm_mul_ps(tl, el.d[0]));
      const __m128 rv = _mm_add_ps(er.a[0], _mm_mul_ps(tr, er.d[0]));
      __m128 lcol = zero, rcol = zero;
      if constexpr (NV > 1) {
        lcol = _mm_add_ps(el.a[1], _mm_mul_ps(tl, el.d[1]));
        rcol = _mm_add_ps(er.a[1], _mm_mul_ps(tr, er.d[1]));
      }
      walk.draw(r, st, l, rv, lcol, rcol);
    }
  }
}

#define RASTER_WALK_ARGS                                                                                    \
  const RasterTarget &target, const RasterProjected &p, const RasterSetup &su, const float *uv,           \
      const TriangleColors *vcol, const RasterPart &part, int span_limit, int first, int last
#define RASTER_WALK_PASS target, p, su, uv, vcol, part, span_limit, first, last

template <int Cls, int Tex, bool DepthWrite, bool Fit>
void walk_triangle(RASTER_WALK_ARGS) {
  walk_rows<Cls, Tex, DepthWrite, Fit>(RASTER_WALK_PASS);
}

// The same walk in the three-operand (VEX) encoding of the same 128-bit
// instructions, for processors with AVX2 where the eight-pixel span loops
// are in use: fewer register copies, the same operations on the same
// numbers, so the same pixels.
#if defined(__x86_64__) && !defined(_WIN32) && defined(__GNUC__)
#define RASTER_WALK_VEX 1
template <int Cls, int Tex, bool DepthWrite, bool Fit>
[[gnu::target("avx2")]] void walk_triangle_vex(RASTER_WALK_ARGS) {
  walk_rows<Cls, Tex, DepthWrite, Fit>(RASTER_WALK_PASS);
}
#endif

using WalkFn = void (*)(RASTER_WALK_ARGS);

template <int Cls, int Tex, bool DepthWrite, bool Fit>
constexpr WalkFn pick_encoding(bool vex) {
#ifdef RASTER_WALK_VEX
  if (vex) return &walk_triangle_vex<Cls, Tex, DepthWrite, Fit>;
#endif
  (void)vex;
  return &walk_triangle<Cls, Tex, DepthWrite, Fit>;
}

template <int Cls, int Tex>
constexpr WalkFn pick_dw(bool dw, bool fit, bool vex) {
  return dw ? (fit ? pick_encoding<Cls, Tex, true, true>(vex) : pick_encoding<Cls, Tex, true, false>(vex))
            : (fit ? pick_encoding<Cls, Tex, false, true>(vex) : pick_encoding<Cls, Tex, false, false>(vex));
}

template <int Cls>
constexpr WalkFn pick_tex(int tex, bool dw, bool fit, bool vex) {
  return tex == TEX_NONE ? pick_dw<Cls, TEX_NONE>(dw, fit, vex)
         : tex == TEX_RGB ? pick_dw<Cls, TEX_RGB>(dw, fit, vex)
                          : pick_dw<Cls, TEX_RGBA>(dw, fit, vex);
}

WalkFn pick_walk(int cls, int tex, bool dw, bool fit, bool vex) {
  return cls == CLASS_PLAIN  ? pick_tex<CLASS_PLAIN>(tex, dw, fit, vex)
         : cls == CLASS_FLAT ? pick_tex<CLASS_FLAT>(tex, dw, fit, vex)
                             : pick_tex<CLASS_GOURAUD>(tex, dw, fit, vex);
}

// Whether the row start values of a triangle fit their conversions without
// range checks. A side's value on a row is upper + t (lower - upper) with t
// in [0, 1], in floats: it lies within a few roundings (a factor below
// 1 + 2^-21) of the range of the two vertex values. So vertex x within 2^30,
// depth within 2^20 (1024 depth below 2^31), u and v within 2^12 (times a
// texture size below 2^47 in 16.16 texels: below 2^59) and Gouraud colours
// within 2^14 (65536 colour below 2^31) keep every row's x + 0.55 (inside
// 32 bits, so a row's two ends convert together), depth, texel coordinates
// and colours inside the checked ranges. Only the channels
// the triangle reads are compared (uv of textured triangles, colours of
// Gouraud ones: col, else null), as the bits of the magnitudes, four at a
// time.
bool triangle_fits(const RasterProjected& p, const float* uv, bool textured, const float (*col)[4]) {
  using I4 = int32_t __attribute__((vector_size(16)));
  constexpr int32_t MAG = 0x7fffffff;
  constexpr auto pow2 = [](int e) { return (127 + e) << 23; };  // the bits of 2^e
  static_assert(offsetof(RasterProjected, z) + 4 * sizeof(float) <= sizeof(RasterProjected));
  // x0 x1 x2 and z0 z1 z2, each with a fourth word that no limit catches.
  I4 x, z;
  __builtin_memcpy(&x, p.x, sizeof x);
  __builtin_memcpy(&z, p.z, sizeof z);
  I4 over = (x & MAG) > I4{pow2(30), pow2(30), pow2(30), MAG};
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
      __builtin_memcpy(&c, col[i], sizeof c);
      over |= (c & MAG) > pow2(14);
    }
  const I4 folded = over | __builtin_shufflevector(over, over, 2, 3, 0, 1);
  return (folded[0] | folded[1]) == 0;
}

// Whether the N consecutive floats at p are all finite: a float is infinite
// or NaN exactly when its exponent bits are all ones. Four at a time (a
// last pair as one 8-byte read), with no early exit, so the fixed-length
// calls compile to a few vector compares and one mask test.
template <int N>
inline bool finite_all(const void* p) {
  static_assert(N % 2 == 0);
  const auto* bytes = static_cast<const unsigned char*>(p);
  const __m128i exp = _mm_set1_epi32(0x7f800000);
  __m128i bad = _mm_setzero_si128();
  const auto add = [&](__m128i v) { bad = _mm_or_si128(bad, _mm_cmpeq_epi32(_mm_and_si128(v, exp), exp)); };
  constexpr int NV = N / 4 * 4;  // floats taken four at a time
  for (int i = 0; i < NV; i += 4) add(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * i)));
  if constexpr (N % 4 == 2) {
    add(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + 4 * NV)));  // the other two lanes 0: finite
  }
  return _mm_movemask_epi8(bad) == 0;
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
  using F4 = float __attribute__((vector_size(16)));
  using I4 = int32_t __attribute__((vector_size(16)));
  // The nine coordinates as x0 y0 z0 x1, y1 z1 x2 y2 and z2; non-finite
  // ones (exponent bits all ones) draw nothing.
  const float* c9 = &tri.p[0].x;
  const __m128 a = _mm_loadu_ps(c9), b = _mm_loadu_ps(c9 + 4), c = _mm_load_ss(c9 + 8);
  const I4 exp_bits = I4{} + 0x7f800000;
  const auto inf_nan = [&exp_bits](__m128 v) { return (reinterpret_cast<I4>(v) & exp_bits) == exp_bits; };
  if (_mm_movemask_ps(reinterpret_cast<__m128>(inf_nan(a) | inf_nan(b) | inf_nan(c)))) return;
  // The three vertices side by side in lanes 0-2 (lane 3 repeats vertex 2):
  // each lane takes the operations of one vertex in the same order, each
  // correctly rounded as on its own.
  const __m128 y0011 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)), z0011 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2));
  const F4 vx = reinterpret_cast<F4>(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 2, 3, 0)));
  const F4 vy = reinterpret_cast<F4>(_mm_shuffle_ps(y0011, b, _MM_SHUFFLE(3, 3, 2, 0)));
  const F4 vz = reinterpret_cast<F4>(_mm_shuffle_ps(z0011, c, _MM_SHUFFLE(0, 0, 2, 0)));
  const F4 dx = vx - view.cam_x;
  const F4 dy = view.cam_y - vy;
  const F4 dz = vz - view.cam_z;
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
  // x and y side by side, then z: the fourth lane of each store is written
  // over by the next one, or left out.
  static_assert(offsetof(RasterProjected, x) == 0 && offsetof(RasterProjected, y) == 3 * sizeof(float) &&
                offsetof(RasterProjected, z) == 6 * sizeof(float));
  _mm_storeu_ps(out->x, reinterpret_cast<__m128>(sx));
  _mm_storeu_ps(out->y, reinterpret_cast<__m128>(sy));
  for (int i = 0; i < 3; ++i) out->z[i] = cz[i];
  // The culls, on all three vertices at once (lane 3 repeats vertex 2, so
  // it never changes an answer): all depths negative; a value that is not
  // finite; wholly above, below, left or right of the image; a row beyond
  // the reach of the edge walk.
  const F4 zero = {0, 0, 0, 0};
  const F4 w = reinterpret_cast<F4>(_mm_set1_ps(static_cast<float>(view.width)));
  const F4 r = reinterpret_cast<F4>(_mm_set1_ps(static_cast<float>(view.rows)));
  const auto all = [](I4 m) { return _mm_movemask_ps(reinterpret_cast<__m128>(m)) == 0xf; };
  if (all(cz < zero)) return;
  const auto m128 = [](F4 v) { return reinterpret_cast<__m128>(v); };
  if (_mm_movemask_ps(reinterpret_cast<__m128>(inf_nan(m128(sx)) | inf_nan(m128(sy)) | inf_nan(m128(cz))))) return;
  if (all(sy < zero) || all(sy >= r) || all(sx < zero) || all(sx >= w)) return;
  const F4 ay = reinterpret_cast<F4>(reinterpret_cast<I4>(sy) & 0x7fffffff);
  if (_mm_movemask_ps(reinterpret_cast<__m128>(ay > ROW_REACH))) return;
  // The least and greatest y over the lanes (a zero's sign may differ from
  // a pairwise minimum's; it converts to the same row).
  const __m128 y4 = reinterpret_cast<__m128>(sy);
  __m128 lo = _mm_min_ps(y4, _mm_shuffle_ps(y4, y4, _MM_SHUFFLE(2, 3, 0, 1)));
  __m128 hi = _mm_max_ps(y4, _mm_shuffle_ps(y4, y4, _MM_SHUFFLE(2, 3, 0, 1)));
  lo = _mm_min_ss(lo, _mm_movehl_ps(lo, lo));
  hi = _mm_max_ss(hi, _mm_movehl_ps(hi, hi));
  out->row_min = static_cast<int32_t>(_mm_cvtss_f32(lo));
  out->row_max = static_cast<int32_t>(static_cast<double>(_mm_cvtss_f32(hi)) + 0.5);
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
  // The walks in the VEX encoding go with the eight-pixel loops: on where
  // those are (AVX2, and not switched off).
  const bool vex = wide_span_for(CLASS_PLAIN, TEX_NONE, true, RasterTexture{}) != nullptr;
  for (int cls = 0; cls < 3; ++cls) {
    pt.wide[cls] = nullptr;
    pt.walk[cls][0] = pt.walk[cls][1] = nullptr;
    if (!pt.usable || (!vertex_colours && cls != pt.plain_class)) continue;
    pt.wide[cls] = reinterpret_cast<void (*)()>(wide_span_for(cls, texfmt, depth_write, tex));
    for (int fit = 0; fit < 2; ++fit)
      pt.walk[cls][fit] = reinterpret_cast<void (*)()>(pick_walk(cls, texfmt, depth_write, fit != 0, vex));
  }
}

void raster_setup_triangle(const RasterProjected& p, const float* uv, const TriangleColors* vcol,
                           const RasterPart& part, int width, int rows, RasterSetup* out) {
  out->walk = nullptr;
  if (!part.usable) return;
  const bool textured = part.textured;
  if (textured && uv && !finite_all<6>(uv)) return;
  // Vertex colours times the part's colour x 255: r, g, b, a of each vertex.
  alignas(16) float col[3][4];
  int cls;
  uint32_t* b = out->colour;
  if (!vcol) {
    cls = part.plain_class;
    if (cls < 0) return;
    for (int c = 0; c < 4; ++c) b[c] = part.plain_colour[c];
  } else {
    if (!finite_all<12>(vcol)) return;
    const __m128 c255 = _mm_loadu_ps(part.c255);
    __m128 cv[3];
    for (int i = 0; i < 3; ++i) {
      cv[i] = _mm_mul_ps(c255, _mm_loadu_ps(&vcol->c[i].r));
      _mm_store_ps(col[i], cv[i]);
    }
    float sum12 = 0;  // added up one by one, vertex by vertex
    for (int i = 0; i < 3; ++i)
      for (int c = 0; c < 4; ++c) sum12 += col[i][c];
    if (!std::isfinite(sum12)) return;
    // Colour class.
    if (part.csum > 3.97f && sum12 > 3020.0f) {
      cls = CLASS_PLAIN;
    } else {
      if (col[0][3] < 4 && col[1][3] < 4 && col[2][3] < 4) return;
      const bool differ =
          _mm_movemask_ps(_mm_or_ps(_mm_cmpneq_ps(cv[0], cv[1]), _mm_cmpneq_ps(cv[0], cv[2]))) != 0;
      if (differ) {
        cls = CLASS_GOURAUD;
        const __m128 low = _mm_set1_ps(0.6f);
        for (int i = 0; i < 3; ++i) {
          cv[i] = _mm_max_ps(low, cv[i]);  // c < 0.6 ? 0.6 : c
          _mm_store_ps(col[i], cv[i]);
        }
      } else {
        cls = CLASS_FLAT;
      }
    }
    if (cls == CLASS_PLAIN) {
      b[0] = b[1] = b[2] = b[3] = 255u << 16;
    } else {
      const __m128d c65536 = _mm_set1_pd(65536.0);
      const __m128i rg = pair_i32<false>(_mm_mul_pd(c65536, _mm_cvtps_pd(cv[0])));
      const __m128i ba = pair_i32<false>(_mm_mul_pd(c65536, _mm_cvtps_pd(_mm_movehl_ps(cv[0], cv[0]))));
      b[0] = lane0(rg);
      b[1] = lane1(rg);
      b[2] = lane0(ba);
      b[3] = lane1(ba);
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
  const bool fit = triangle_fits(p, uv, textured, gouraud ? col : nullptr);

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
  // The two slopes from the top vertex and the height of a row's width in
  // one division (each lane the same correctly rounded quotient).
  const __m128 q = _mm_div_ps(_mm_setr_ps(x[oa] - x[top], x[ob] - x[top], 1.0f, 1.0f),
                              _mm_setr_ps(y[oa] - y[top], y[ob] - y[top], static_cast<float>(width), 1.0f));
  alignas(16) float quot[4];
  _mm_store_ps(quot, q);
  const float same_row = quot[2];
  int bottom;
  uint8_t(&edge)[3][2] = out->edge;
  const auto set_edge = [&edge](int k, int upper, int lower) {
    edge[k][0] = static_cast<uint8_t>(upper);
    edge[k][1] = static_cast<uint8_t>(lower);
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
    const float sa = quot[0], sb = quot[1];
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
  // The inverse heights of the three edges in one division: 1 / (yb - ya),
  // 0 for an edge of next to no height.
  {
    const __m128 h = _mm_setr_ps(y[edge[0][1]] - y[edge[0][0]], y[edge[1][1]] - y[edge[1][0]],
                                 y[edge[2][1]] - y[edge[2][0]], 1.0f);
    const __m128 inv = _mm_and_ps(_mm_cmpgt_ps(h, _mm_set1_ps(1e-6f)), _mm_div_ps(_mm_set1_ps(1.0f), h));
    alignas(16) float inv4[4];
    _mm_store_ps(inv4, inv);
    for (int k = 0; k < 3; ++k) out->inv[k] = inv4[k];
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
  reinterpret_cast<WalkFn>(su.walk)(target, p, su, uv, vcol, part, span_limit, first, last);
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
