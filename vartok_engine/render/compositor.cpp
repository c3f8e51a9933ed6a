// Post effects, sprite overlay and motion blur of the finished frame.
//
// A composition runs an optional effects pass (edge smoothing, focus blur and
// the glow variant that counts a bright channel's excess over the threshold)
// and then a final pass (the glow variant with full channel values, edge
// smoothing, sprite alpha-over, motion blur), each row by row from the top
// and in place: the effects pass of a row reads the rows above it as that
// pass left them and the rows below as they were. compose_image runs both
// passes on the calling thread. The shared composition gives the same image
// on several threads: the effects rows that read rows above them run in
// chains of every d-th row (d the nearest row above that they read, at most
// 16), each chain taken whole by one thread, and the final pass runs in
// groups of rows once the effects rows that read them are done.
#include "vartok_engine/render/compositor.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/clock.h"
#include "platform/job_threads.h"
#include "platform/terminal.h"
#include "vartok_engine/render/frame_driver.h"
#include "vartok_engine/render/framebuffer.h"
#include "vartok_engine/render/sprite_tiles.h"

const char kComposeSizeMessage[] =
    "A SPRITEBUFFER ES KEPBUFFER OSSZEFUTTATO MERETENEK EGYEZNIE KELL A SPRITEBUFFER "
    "FELBONTASAVAL, MERT MASKULONBEN NEM TUNT BIZALOMGERJESZTONEK AZ A PIPELINE, SZTEM SZARRA "
    "FOG SZALLNI, ES LUSTA VOLTAM MEGIRNI. ELVILEG KISZEDTEM A FUGGVENYT IS, AMIVEL EZT AT "
    "LEHETNE ALLITTANI, HOGY A FASZOMBA ALLITODOTT AT, HOGY TRIGGERELODJON EZ AZ ESEMENY? NEM "
    "LESZ KEPED, VAZZEGH!";

namespace {

// Truncates toward zero into [lo, hi]; NaN gives lo.
int64_t trunc_clamped(double v, int64_t lo, int64_t hi) {
  if (!(v == v)) return lo;
  if (v <= static_cast<double>(lo)) return lo;
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<int64_t>(v);
}

// Effect sizes and switches, derived once per call from the settings.
struct ComposeParams {
  int w = 0, h = 0;
  const uint32_t* depth = nullptr;  // null when the depth buffer is not the image's
  bool effects_pass = false;
  bool glow_in_effects = false, glow_in_final = false;
  bool edge_in_effects = false, edge_in_final = false;
  bool focus = false;        // focus blur active (and depth present)
  bool focus_sized = false;  // focus_size > 0: the four-neighbour blur, else the 2 x 2 blur
  bool sprite_empty = false;  // the sprite buffer holds no 2D content: the overlay is skipped
  int64_t q = 0;             // brightness threshold
  int n = 0, l = 0;          // glow window and look-ahead
  int64_t s = 0;             // glow sums at or below this add nothing
  double inv_two_n = 0;      // 1 / (2 n)
  int gain_shift = 0;
  int u = 0, v = 0, t = 0, a = 0;  // blur reaches: large (columns, rows), small
  int64_t zn = 0, zf = 0;
};

// The projection's ratio of vertical to horizontal scale, reading zero
// scales the way the rasteriser does.
double projection_ratio() {
  double sx = g_projection.scale_x, sy = g_projection.scale_y;
  if (sx == 0) sx = 1.0;
  if (sy == 0) sy = 0.5625;
  return sy / sx;
}

ComposeParams derive_params(int w, int h, const uint8_t* sprite) {
  const EffectSettings& e = g_effects;
  ComposeParams p;
  p.w = w;
  p.h = h;
  // The frame's own sprite buffer while no frame drew 2D content into it
  // is all zero: every pixel would leave the image as it is.
  p.sprite_empty = sprite != nullptr && sprite == g_sprite_buffer.pixels && g_sprite_buffer_used == 0;
  const double r = projection_ratio();
  const FrameBuffers& fb = g_framebuffers;
  if (fb.depth != nullptr && fb.width == w && fb.height == h) p.depth = fb.depth;

  // Glow sizes; the window stays inside the row whatever the scales are.
  p.q = trunc_clamped(255.0 * static_cast<double>(e.glow_threshold), -(1 << 20), 1 << 20);
  const int64_t wr = trunc_clamped(static_cast<double>(w) * e.glow_radius, 0, w);
  p.n = static_cast<int>(trunc_clamped(static_cast<double>(wr) * r, 0, w));
  p.l = (3 * p.n) / 5;
  if (p.n > 0) p.inv_two_n = 1.0 / (2.0 * p.n);
  const int passes = std::clamp(e.glow_passes, -1, 16);
  p.s = static_cast<int64_t>(65535 >> (passes + 1));
  p.gain_shift = 16 - passes;
  const bool glow_active = e.glow_enabled != 0 &&
                           trunc_clamped(static_cast<double>(e.glow_radius) * h, -1, 1) != 0 &&
                           p.n != 0 && p.q < 255;

  // Focus blur reaches, bounded by the image.
  if (e.focus_size > 0) {
    const int64_t ws = trunc_clamped(static_cast<double>(w) * e.focus_size, 0, w);
    p.u = static_cast<int>(trunc_clamped(static_cast<double>(ws) * r, 0, w));
    p.v = static_cast<int>(trunc_clamped(static_cast<double>(h) * e.focus_size, 0, h));
    p.t = p.u / 2;
    p.a = p.v / 2;
    p.focus_sized = true;
  } else {
    p.u = p.v = 2;
    p.t = p.a = 1;
  }
  p.zn = trunc_clamped(static_cast<double>(e.focus_near) * 1024.0, INT64_MIN / 2, INT64_MAX / 2);
  p.zf = trunc_clamped(static_cast<double>(e.focus_far) * 1024.0, INT64_MIN / 2, INT64_MAX / 2);
  const bool focus_active = e.focus_enabled != 0 && (p.u > 1 || p.v > 1);

  const bool scale_active =
      e.effect_scale_on != 0 &&
      (trunc_clamped(static_cast<double>(h) * e.effect_scale, -1, 1) > 0 ||
       trunc_clamped(static_cast<double>(trunc_clamped(static_cast<double>(w) * e.effect_scale,
                                                       INT32_MIN, INT32_MAX)) *
                         r,
                     -1, 1) > 0);
  const bool edge = e.edge_smoothing != 0;

  // Which pass runs which effect.
  if (e.focus_enabled == 0 && e.effect_scale_on == 0 &&
      static_cast<int64_t>(e.glow_enabled) + e.edge_smoothing < 2) {
    p.glow_in_final = glow_active;
    p.edge_in_final = edge;
  } else if (focus_active && glow_active) {
    p.effects_pass = true;
    p.glow_in_final = true;
    p.edge_in_effects = edge;
  } else if (focus_active || scale_active || glow_active) {
    p.effects_pass = true;
    p.glow_in_effects = glow_active;
    p.edge_in_effects = edge;
  } else {
    p.edge_in_final = edge;
  }
  p.focus = focus_active && p.effects_pass;

  // Smoothing and blur read depth; without the image's depth buffer they rest.
  if (p.depth == nullptr) {
    p.edge_in_effects = p.edge_in_final = false;
    p.focus = false;
  }
  return p;
}

// Motion-blur weights of a frame (16.16 fractions); off when `on` is false.
struct MotionWeights {
  bool on = false;
  uint32_t cw = 65536, hw = 0;
};

struct CopyArgs {
  const uint8_t* sprite = nullptr;
  int width = 0, height = 0;
  uint8_t* image = nullptr;
};
CopyArgs copy_args;

void band_rows(int height, int band, int bands, int* first, int* end) {
  if (bands < 2) {
    *first = 0;
    *end = height;
    return;
  }
  const int per = height / bands;
  *first = per * band;
  *end = band == bands - 1 ? height : per * (band + 1);
}

[[noreturn]] void size_mismatch() {
  terminal_restore();
  std::fputs(kComposeSizeMessage, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  std::exit(EXIT_FAILURE);
}

// Decides the motion-blur weights of a frame; marks the history invalid when
// the frame takes longer than the blur amount.
MotionWeights decide_motion(int width, int height) {
  EffectSettings& e = g_effects;
  MotionWeights m;
  if (!(e.motion_blur > 0) || e.motion_history == nullptr) return m;
  if (static_cast<int64_t>(e.motion_history_width) * e.motion_history_height <
      static_cast<int64_t>(width) * height)
    return m;
  const double f = frame_timing.fps;
  const double amount = e.motion_blur;
  const double w = 1.0 / (amount * f);
  if (!(f > 0) || 1.0 / f > amount || !(w <= 1.0)) {
    e.motion_history_valid = 0;
    return m;
  }
  m.on = true;
  if (e.motion_history_valid == 0) {
    m.cw = 65536;
    m.hw = 0;
  } else if (w < 0.0001) {
    m.cw = 6;
    m.hw = 65529;
  } else {
    m.cw = static_cast<uint32_t>(w * 65536.0);
    m.hw = static_cast<uint32_t>((1.0 - w) * 65536.0);
  }
  return m;
}

// The rows a pass writes, [first, end), and the rows it reads, every row of
// the image in place (null outside the image).
struct BandView {
  uint8_t* image;
  size_t stride;
  int first, end;
  int height;

  const uint8_t* row(int y) const {
    return y >= 0 && y < height ? image + static_cast<size_t>(y) * stride : nullptr;
  }
  uint8_t* own_row(int y) const {
    return y >= first && y < end ? image + static_cast<size_t>(y) * stride : nullptr;
  }
};

inline uint8_t add_sat(uint8_t c, int64_t add) {
  const int64_t v = c + add;
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

inline bool bright(const uint8_t* px, int64_t q) { return px[0] > q || px[1] > q || px[2] > q; }

inline uint32_t depth_gap(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

// num / d truncated toward zero, as the integer division gives it, for a
// divisor d > 0 whose reciprocal is inv = 1.0 / d: the estimate from the
// reciprocal is off by at most one while |num| stays below 2^52, and the
// remainder puts it right. Larger numerators take the integer division.
inline int64_t div_by(int64_t num, int64_t d, double inv) {
  constexpr int64_t kExact = int64_t{1} << 52;
  if (num >= kExact || num <= -kExact) return num / d;
  int64_t q = static_cast<int64_t>(static_cast<double>(num) * inv);
  const int64_t r = num - q * d;
  if (num >= 0) {
    if (r < 0) --q;
    else if (r >= d) ++q;
  } else {
    if (r > 0) ++q;
    else if (r <= -d) --q;
  }
  return q;
}

// Running sums of the glow along one row, signed and never below 0.
struct GlowSums {
  int64_t c[3] = {0, 0, 0};

  void start(const uint8_t* row, const ComposeParams& p) {
    for (int i = 0; i < p.n && i < p.w; i += 3) {
      const uint8_t* px = row + 3 * i;
      if (!bright(px, p.q)) continue;
      for (int k = 0; k < 3; ++k) c[k] += static_cast<int64_t>(px[k]) * 65536 / p.n;
    }
    refresh(p);
  }
  // Takes one sample; `excess` counts a bright channel's amount over the threshold.
  void take(const uint8_t* px, const ComposeParams& p, bool excess) {
    const bool b = bright(px, p.q);
    if (!b && (c[0] | c[1] | c[2]) == 0) return;  // stays 0
    const int64_t two_n = 2 * static_cast<int64_t>(p.n);
    for (int k = 0; k < 3; ++k) {
      const int64_t e = b ? (excess ? px[k] - p.q : px[k]) : 0;
      const int64_t v = div_by(c[k] * (two_n - 3) + e * 65536, two_n, p.inv_two_n);
      c[k] = v < 0 ? 0 : v;
    }
    refresh(p);
  }
  // What the sums add to a channel: a sum above s, shifted; else nothing.
  int64_t add[3] = {0, 0, 0};
  void refresh(const ComposeParams& p) {
    for (int k = 0; k < 3; ++k) add[k] = c[k] > p.s ? c[k] >> p.gain_shift : 0;
  }
  void add_to(uint8_t* px) const {
    if ((add[0] | add[1] | add[2]) == 0) return;
    for (int k = 0; k < 3; ++k) px[k] = add_sat(px[k], add[k]);
  }
};

void smooth_edges(uint8_t* row, const uint32_t* z, int w) {
  for (int x = 0; x + 1 < w; ++x) {
    if (depth_gap(z[x], z[x + 1]) <= 15) continue;
    uint8_t* px = row + 3 * x;
    for (int k = 0; k < 3; ++k) px[k] = static_cast<uint8_t>((px[k] + px[k + 3]) >> 1);
  }
}

// x / count for the focus blur's sums (x < 2048, count 1 to 5) as a
// multiplication: the reciprocals rounded up are exact over that range.
constexpr uint32_t kBlurReciprocal[6] = {0, 65536, 32768, 21846, 16384, 13108};
constexpr bool blur_reciprocals_exact() {
  for (uint32_t d = 1; d <= 5; ++d)
    for (uint32_t x = 0; x < 2048; ++x)
      if ((x * kBlurReciprocal[d]) >> 16 != x / d) return false;
  return true;
}
static_assert(blur_reciprocals_exact());

inline uint8_t blur_mean(int x, int count) {
  return static_cast<uint8_t>((static_cast<uint32_t>(x) * kBlurReciprocal[count]) >> 16);
}

// The focus blur at pixel x of row y (it changes pixel x + 1).
void focus_blur_pixel(const ComposeParams& p, const BandView& view, uint8_t* row, int x, int y,
                      int* skip) {
  const uint32_t* z = p.depth;
  const size_t zw = static_cast<size_t>(p.w);
  const uint32_t* zrow = z + static_cast<size_t>(y) * zw;
  if (static_cast<int64_t>(zrow[x]) < p.zn) return;
  const int pp = x + 1;
  uint8_t* target = row + 3 * pp;
  if (!p.focus_sized) {
    if (x <= 0 || y <= 0) return;
    const uint8_t* up = view.row(y - 1);
    if (up == nullptr) return;
    const uint8_t* a = row + 3 * x;
    const uint8_t* b = row + 3 * (x + 1);
    if (static_cast<int64_t>(zrow[x]) >= p.zf) {
      for (int k = 0; k < 3; ++k)
        target[k] = static_cast<uint8_t>((a[k] + b[k] + up[3 * x + k] + up[3 * (x + 1) + k]) >> 2);
    } else {
      // Past the row's end the last pixel stands in for x + 2.
      const uint8_t* c = row + 3 * std::min(x + 2, p.w - 1);
      for (int k = 0; k < 3; ++k)
        target[k] = static_cast<uint8_t>((a[k] + b[k] + c[k] + up[3 * (x + 1) + k]) >> 2);
    }
    return;
  }
  if (*skip > 0) {
    --*skip;
    return;
  }
  const bool far = static_cast<int64_t>(zrow[x]) >= p.zf;
  const int rx = far ? p.u : p.t;
  const int ry = far ? p.v : p.a;
  int sum[3] = {0, 0, 0};
  int count = 1;
  auto take = [&](const uint8_t* px) {
    for (int k = 0; k < 3; ++k) sum[k] += px[k];
    ++count;
  };
  if (x >= rx && static_cast<int64_t>(zrow[x - rx]) > p.zn) take(row + 3 * (pp - rx));
  // The right neighbour counts only while it lies in the row.
  if (pp + rx < p.w && static_cast<int64_t>(zrow[x + rx]) > p.zn) take(row + 3 * (pp + rx));
  if (y >= ry && static_cast<int64_t>(z[static_cast<size_t>(y - ry) * zw + pp]) > p.zn) {
    const uint8_t* up = view.row(y - ry);
    if (up != nullptr) take(up + 3 * pp);
  }
  if (y < p.h - ry && static_cast<int64_t>(z[static_cast<size_t>(y + ry) * zw + pp]) > p.zn) {
    const uint8_t* down = view.row(y + ry);
    if (down != nullptr) take(down + 3 * pp);
  }
  for (int k = 0; k < 3; ++k) target[k] = blur_mean(target[k] + sum[k], count);
  if (x < p.w - 2 && static_cast<int64_t>(zrow[x + 2]) > p.zn) {
    for (int j = pp + 1; j <= pp + 2 && j < p.w; ++j) {
      uint8_t* px = row + 3 * j;
      for (int k = 0; k < 3; ++k) px[k] = blur_mean(px[k] + sum[k], count);
    }
    *skip = 2;
  }
}

// The focus blur with reaches of its own (focus_blur_pixel's sized variant)
// over row y, for an effects pass that runs nothing else. Everything the
// loop reads besides the pixels is held in locals, and the rows it reads
// above and below are looked up once per row.
void focus_sized_row(const ComposeParams& p, const BandView& view, int y) {
  uint8_t* const row = view.own_row(y);
  const int w = p.w;
  const size_t zw = static_cast<size_t>(w);
  const uint32_t* const zrow = p.depth + static_cast<size_t>(y) * zw;
  const int64_t zn = p.zn, zf = p.zf;
  // Per reach, [0] between the limits and [1] beyond far: the column
  // distance, and the rows at the row distance above and below with their
  // depths (null where the row is outside the image).
  const int rxs[2] = {p.t, p.u};
  const uint8_t* ups[2] = {nullptr, nullptr};
  const uint8_t* downs[2] = {nullptr, nullptr};
  const uint32_t* zups[2] = {nullptr, nullptr};
  const uint32_t* zdowns[2] = {nullptr, nullptr};
  for (int k = 0; k < 2; ++k) {
    const int ry = k ? p.v : p.a;
    if (y >= ry && (ups[k] = view.row(y - ry)) != nullptr) zups[k] = p.depth + static_cast<size_t>(y - ry) * zw;
    if (y < p.h - ry && (downs[k] = view.row(y + ry)) != nullptr)
      zdowns[k] = p.depth + static_cast<size_t>(y + ry) * zw;
  }
  int skip = 0;
  for (int x = 0; x + 1 < w; ++x) {
    const int64_t zx = zrow[x];
    if (zx < zn) continue;
    if (skip > 0) {
      --skip;
      continue;
    }
    const int k = zx >= zf ? 1 : 0;
    const int rx = rxs[k];
    const int pp = x + 1;
    uint32_t s0 = 0, s1 = 0, s2 = 0;
    int count = 1;
    auto take = [&](const uint8_t* q) {
      s0 += q[0];
      s1 += q[1];
      s2 += q[2];
      ++count;
    };
    if (x >= rx && static_cast<int64_t>(zrow[x - rx]) > zn) take(row + 3 * (pp - rx));
    if (pp + rx < w && static_cast<int64_t>(zrow[x + rx]) > zn) take(row + 3 * (pp + rx));
    if (zups[k] != nullptr && static_cast<int64_t>(zups[k][pp]) > zn) take(ups[k] + 3 * pp);
    if (zdowns[k] != nullptr && static_cast<int64_t>(zdowns[k][pp]) > zn) take(downs[k] + 3 * pp);
    // With no neighbour taken the mean is the pixel itself: nothing changes.
    const uint32_t rcp = kBlurReciprocal[count];
    uint8_t* q = row + 3 * pp;
    const bool three = x < w - 2 && static_cast<int64_t>(zrow[x + 2]) > zn;
    if (count > 1) {
#if defined(__SSE2__)
      if (three && pp + 2 < w) {
        // Pixels pp .. pp + 2 at once: eight bytes as 16-bit lanes (the
        // means stay below 2^16 and the reciprocals of 2 to 5 fit sixteen
        // bits, so the high half of the product is the shifted mean), the
        // ninth on its own.
        const __m128i sums = _mm_set_epi16(static_cast<short>(s1), static_cast<short>(s0), static_cast<short>(s2),
                                           static_cast<short>(s1), static_cast<short>(s0), static_cast<short>(s2),
                                           static_cast<short>(s1), static_cast<short>(s0));
        const __m128i px = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)), _mm_setzero_si128());
        const __m128i mean = _mm_mulhi_epu16(_mm_add_epi16(px, sums), _mm_set1_epi16(static_cast<short>(rcp)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q), _mm_packus_epi16(mean, mean));
        q[8] = static_cast<uint8_t>(((q[8] + s2) * rcp) >> 16);
      } else
#endif
      {
        q[0] = static_cast<uint8_t>(((q[0] + s0) * rcp) >> 16);
        q[1] = static_cast<uint8_t>(((q[1] + s1) * rcp) >> 16);
        q[2] = static_cast<uint8_t>(((q[2] + s2) * rcp) >> 16);
        if (three) {
          // The sums serve the next two pixels as well (the second only
          // inside the row).
          uint8_t* n1 = q + 3;  // pixel pp + 1, inside the row as x < w - 2
          n1[0] = static_cast<uint8_t>(((n1[0] + s0) * rcp) >> 16);
          n1[1] = static_cast<uint8_t>(((n1[1] + s1) * rcp) >> 16);
          n1[2] = static_cast<uint8_t>(((n1[2] + s2) * rcp) >> 16);
          if (pp + 2 < w) {
            uint8_t* n2 = q + 6;
            n2[0] = static_cast<uint8_t>(((n2[0] + s0) * rcp) >> 16);
            n2[1] = static_cast<uint8_t>(((n2[1] + s1) * rcp) >> 16);
            n2[2] = static_cast<uint8_t>(((n2[2] + s2) * rcp) >> 16);
          }
        }
      }
    }
    if (three) {
      // The steps at the next two pixels not nearer than the near limit are
      // passed over.
      if (static_cast<int64_t>(zrow[x + 1]) >= zn && static_cast<int64_t>(zrow[x + 2]) >= zn)
        x += 2;
      else
        skip = 2;
    }
  }
}

void effects_pass_row(const ComposeParams& p, const BandView& view, int y) {
  if (p.focus && p.focus_sized && !p.edge_in_effects && !p.glow_in_effects) {
    focus_sized_row(p, view, y);
    return;
  }
  uint8_t* row = view.own_row(y);
  uint8_t* below = view.own_row(y + 1);
  const uint32_t* zrow = p.depth ? p.depth + static_cast<size_t>(y) * p.w : nullptr;
  const bool glow = p.glow_in_effects && (y & 1) == 0;
  GlowSums sums;
  if (glow) sums.start(row, p);
  int skip = 0;
  for (int x = 0; x + 1 < p.w; ++x) {
    if (p.edge_in_effects && depth_gap(zrow[x], zrow[x + 1]) > 15) {
      uint8_t* px = row + 3 * x;
      for (int k = 0; k < 3; ++k) px[k] = static_cast<uint8_t>((px[k] + px[k + 3]) >> 1);
    }
    if (p.focus) focus_blur_pixel(p, view, row, x, y, &skip);
    if (glow) {
      if ((x & 1) == 1 && x < p.w - p.n) sums.take(row + 3 * (x + p.l), p, true);
      sums.add_to(row + 3 * x);
      if (below != nullptr) sums.add_to(below + 3 * x);
    }
  }
}

// Sprite pixels [x0, x1) over the row: alpha 254 and 255 copy, 0 leaves
// the image, the rest blend.
inline void sprite_over_pixels(uint8_t* row, const uint8_t* sprite, int x0, int x1) {
  const uint8_t* s = sprite + static_cast<size_t>(x0) * 4;
  for (int x = x0; x < x1; ++x, s += 4) {
    uint8_t* px = row + 3 * x;
    const unsigned alpha = s[3];
    if (alpha >= 254) {
      px[0] = s[0];
      px[1] = s[1];
      px[2] = s[2];
    } else if (alpha != 0) {
      for (int k = 0; k < 3; ++k) px[k] = static_cast<uint8_t>((s[k] * alpha + px[k] * (255 - alpha)) / 255);
    }
  }
}

#if defined(__SSE2__)
// sprite_over_pixels for the four pixels from x, with 16 image bytes
// readable from pixel x. With alpha 254 and 255 taken as 255, every pixel
// is (sprite a + image (255 - a)) / 255: alpha 255 gives the sprite, 0 the
// image, exactly. The sums stay below 65536, and x / 255 there is
// (x * 0x8081) >> 23.
inline void sprite_over_four(uint8_t* px, const uint8_t* s) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i sp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  __m128i a = _mm_srli_epi32(sp, 24);
  a = _mm_or_si128(a, _mm_and_si128(_mm_cmpgt_epi32(a, _mm_set1_epi32(253)), _mm_set1_epi32(1)));
  const __m128i a16 = _mm_packs_epi32(a, a);      // a0 a1 a2 a3 a0 a1 a2 a3
  const __m128i pairs = _mm_unpacklo_epi16(a16, a16);  // a0 a0 a1 a1 a2 a2 a3 a3
  const __m128i a_lo = _mm_unpacklo_epi32(pairs, pairs), a_hi = _mm_unpackhi_epi32(pairs, pairs);
  const __m128i full = _mm_set1_epi16(255);
  // The image's four three-byte pixels as the low three bytes of four words.
  const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
  const __m128i im = _mm_unpacklo_epi64(_mm_unpacklo_epi32(raw, _mm_srli_si128(raw, 3)),
                                        _mm_unpacklo_epi32(_mm_srli_si128(raw, 6), _mm_srli_si128(raw, 9)));
  const __m128i div = _mm_set1_epi16(static_cast<short>(0x8081));
  auto mix = [&](__m128i s16, __m128i i16, __m128i a16x) {
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(s16, a16x), _mm_mullo_epi16(i16, _mm_sub_epi16(full, a16x)));
    return _mm_srli_epi16(_mm_mulhi_epu16(sum, div), 7);
  };
  const __m128i out = _mm_packus_epi16(mix(_mm_unpacklo_epi8(sp, zero), _mm_unpacklo_epi8(im, zero), a_lo),
                                       mix(_mm_unpackhi_epi8(sp, zero), _mm_unpackhi_epi8(im, zero), a_hi));
  // Back to twelve bytes: the words' fourth bytes dropped, the second and
  // fourth words moved down next to the first and third, then the second
  // half next to the first.
  const __m128i rgb = _mm_and_si128(out, _mm_set1_epi32(0x00FFFFFF));
  const __m128i odd = _mm_set_epi32(-1, 0, -1, 0);
  const __m128i q = _mm_or_si128(_mm_andnot_si128(odd, rgb), _mm_srli_epi64(_mm_and_si128(odd, rgb), 8));
  const __m128i packed = _mm_or_si128(_mm_and_si128(q, _mm_set_epi32(0, 0, 0x0000FFFF, -1)),
                                      _mm_and_si128(_mm_srli_si128(q, 2), _mm_set_epi32(0, -1, static_cast<int>(0xFFFF0000u), 0)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(px), packed);
  const uint32_t tail = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 8)));
  std::memcpy(px + 8, &tail, 4);
}
#endif

// The sprite row over the image row. Sprite rows are mostly empty: runs of
// sixteen pixels with alpha 0 are passed over sixteen at a time, and the
// others go four pixels at a time while the row has room to read ahead.
void sprite_over_row(uint8_t* row, const uint8_t* sprite, int w) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i zero = _mm_setzero_si128();
  for (; x + 16 <= w; x += 16) {
    const __m128i* s = reinterpret_cast<const __m128i*>(sprite + static_cast<size_t>(x) * 4);
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(s), _mm_loadu_si128(s + 1)),
                                     _mm_or_si128(_mm_loadu_si128(s + 2), _mm_loadu_si128(s + 3)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(any, alpha), zero)) == 0xFFFF) continue;
    // Four pixels read 16 image bytes: pixels x + 12 .. x + 17 must exist.
    if (x + 18 > w) {
      sprite_over_pixels(row, sprite, x, x + 16);
      continue;
    }
    for (int k = 0; k < 16; k += 4)
      sprite_over_four(row + 3 * static_cast<size_t>(x + k), sprite + 4 * static_cast<size_t>(x + k));
  }
#endif
  sprite_over_pixels(row, sprite, x, w);
}

// Motion blur of n bytes: each becomes (history hw + image cw) >> 16 (its
// low eight bits), in the image and the history. Sixteen bytes at a time
// while both weights fit sixteen bits.
void motion_blend_row(uint8_t* row, uint8_t* hist, int n, const MotionWeights& m) {
  // A history that starts afresh weighs the image alone: the row stays and
  // becomes the history.
  if (m.cw == 65536 && m.hw == 0) {
    std::memcpy(hist, row, static_cast<size_t>(std::max(n, 0)));
    return;
  }
  int i = 0;
#if defined(__SSE2__)
  if (m.hw < 65536 && m.cw < 65536) {
    const __m128i hw = _mm_set1_epi16(static_cast<short>(m.hw)), cw = _mm_set1_epi16(static_cast<short>(m.cw));
    const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi16(255), one = _mm_set1_epi16(1);
    // (h hw + r cw) >> 16 of eight 16-bit lanes, as eight 16-bit lanes: the
    // high halves of the two products and the carry out of their low
    // halves' sum (which wrapped where it differs from the saturated sum).
    auto blend8 = [&](__m128i h, __m128i r) {
      const __m128i hl = _mm_mullo_epi16(h, hw), hh = _mm_mulhi_epu16(h, hw);
      const __m128i rl = _mm_mullo_epi16(r, cw), rh = _mm_mulhi_epu16(r, cw);
      const __m128i carry = _mm_andnot_si128(_mm_cmpeq_epi16(_mm_add_epi16(hl, rl), _mm_adds_epu16(hl, rl)), one);
      return _mm_and_si128(_mm_add_epi16(_mm_add_epi16(hh, rh), carry), low);
    };
    for (; i + 16 <= n; i += 16) {
      const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
      const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hist + i));
      const __m128i v = _mm_packus_epi16(blend8(_mm_unpacklo_epi8(h, zero), _mm_unpacklo_epi8(r, zero)),
                                         blend8(_mm_unpackhi_epi8(h, zero), _mm_unpackhi_epi8(r, zero)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), v);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(hist + i), v);
    }
  }
#endif
  for (; i < n; ++i) {
    const uint8_t v = static_cast<uint8_t>((hist[i] * m.hw + row[i] * m.cw) >> 16);
    row[i] = v;
    hist[i] = v;
  }
}

// dst[i] = min(dst[i] + add[i], 255) over n bytes.
void add_saturated(uint8_t* dst, const uint8_t* add, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    __m128i* d = reinterpret_cast<__m128i*>(dst + i);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add + i));
    _mm_storeu_si128(d, _mm_adds_epu8(_mm_loadu_si128(d), a));
  }
#endif
  for (; i < n; ++i) dst[i] = add_sat(dst[i], add[i]);
}

// num / d truncated for 0 <= num < 2^52 (div_by without the sign cases).
inline int64_t div_nonneg(int64_t num, int64_t d, double inv) {
  int64_t q = static_cast<int64_t>(static_cast<double>(num) * inv);
  const int64_t r = num - q * d;
  if (r < 0) --q;
  else if (r >= d) ++q;
  return q;
}

// Division of numerators in [0, 2^52) by one divisor d >= 2. Where 128-bit
// products are at hand and d <= 2^14, numerators below 2^50 take the high
// half of a product with m = ceil(2^64 / d) instead: m d - 2^64 = e is
// below d, so x m / 2^64 = x / d + x e / (d 2^64) stays less than 1 / d
// above x / d (x e < 2^64), and the floor is the same.
struct NonNegDivider {
  int64_t d;
  double inv;
#if defined(__SIZEOF_INT128__)
  uint64_t m;
  int64_t fast_below;  // numerators below this take the product
#endif

  NonNegDivider(int64_t divisor, double inverse) : d(divisor), inv(inverse) {
#if defined(__SIZEOF_INT128__)
    m = UINT64_MAX / static_cast<uint64_t>(d) + 1;
    fast_below = d <= (int64_t{1} << 14) ? int64_t{1} << 50 : 0;
#endif
  }
  int64_t operator()(int64_t num) const {
#if defined(__SIZEOF_INT128__)
    if (num < fast_below)
      return static_cast<int64_t>((static_cast<unsigned __int128>(num) * m) >> 64);
#endif
    return div_nonneg(num, d, inv);
  }
};

#if defined(__SSE2__)
// Whether none of the bytes 0..14 from p is above q (0 <= q <= 254): no
// glow sample among the pixels whose channels lie there is bright.
inline bool dark_15(const uint8_t* p, __m128i q16) {
  const __m128i over = _mm_subs_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), q16);
  return (_mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())) & 0x7FFF) == 0x7FFF;
}
#endif

// Scratch memory of a thread doing compose work, held in a list the process
// keeps for its whole life. A thread's own storage holds only a pointer into
// the list (nothing to destroy when the thread ends), so the scratch of
// parked job threads stays reachable, also in a forked child where those
// threads do not exist. Compose work runs on the job slots' threads, which
// are kept between frames, so the list stays as long as the slots in use.
struct ComposeScratch {
  std::vector<uint8_t> glow_adds;
  int64_t decay_keep = -1, decay_two_n = 0, decay_s = -1;
  std::vector<uint16_t> decay_next;
};

ComposeScratch& compose_scratch() {
  struct Pool {
    std::mutex lock;
    std::vector<std::unique_ptr<ComposeScratch>> all;
  };
  static Pool* const pool = new Pool;
  thread_local ComposeScratch* mine = nullptr;
  if (mine == nullptr) {
    std::lock_guard<std::mutex> g(pool->lock);
    pool->all.push_back(std::make_unique<ComposeScratch>());
    mine = pool->all.back().get();
  }
  return *mine;
}

// c * keep / two_n for every sum c from 0 to s (at most 32767), made once
// per thread for each glow setting; null when s is larger. A sum at or below
// s stays there through a dark sample, so the table serves whole runs of
// them.
const uint16_t* glow_decay_table(int64_t keep, int64_t two_n, int64_t s) {
  if (s < 0 || s > 32767 || keep < 0 || two_n <= 0) return nullptr;
  ComposeScratch& t = compose_scratch();
  if (t.decay_keep != keep || t.decay_two_n != two_n || t.decay_s != s) {
    t.decay_next.resize(static_cast<size_t>(s) + 1);
    for (int64_t c = 0; c <= s; ++c) t.decay_next[static_cast<size_t>(c)] = static_cast<uint16_t>(c * keep / two_n);
    t.decay_keep = keep;
    t.decay_two_n = two_n;
    t.decay_s = s;
  }
  return t.decay_next.data();
}

// The final pass's glow on an even row and the row below it (null past
// the last row). Each step takes the sample ahead of the pixels it
// adds to, so the sums read the row as it was before any addition: what
// they add is gathered for the whole row first (an addition saturates at
// 255, so adding at most 255 gives the same bytes) and then added to both
// rows sixteen bytes at a time.
//
// The sums are never negative and stay below 2^24 (each step keeps less
// than all of a sum and adds at most 255 * 65536 / 3), so with a window of
// two or more (a positive keep) every division has a numerator in
// [0, 2^52) and takes NonNegDivider. While the sums are 0 the steps only look
// for the next bright sample, three at a time where sixteen bytes show none.
template <bool kPositiveKeep>
bool glow_gather(const uint8_t* row, uint8_t* out, const ComposeParams& p) {
  bool any = false;
  GlowSums sums;
  sums.start(row, p);
  // GlowSums::take without excess, with the sums in locals (the byte stores
  // would otherwise make the compiler read the members again); what they
  // add is worked out again only when they change.
  int64_t c0 = sums.c[0], c1 = sums.c[1], c2 = sums.c[2];
  const int64_t q = p.q, s = p.s, two_n = 2 * static_cast<int64_t>(p.n), keep = two_n - 3;
  const double inv = p.inv_two_n;
  const int shift = p.gain_shift;
  const NonNegDivider nonneg(two_n, inv);
  auto div = [&](int64_t num) {
    if constexpr (kPositiveKeep) return nonneg(num);
    return std::max<int64_t>(div_by(num, two_n, inv), 0);
  };
  // What the sums add, as the bytes of two pixels and two zero bytes, the
  // first byte lowest; 0 when they add nothing.
  uint64_t pattern = 0;
  auto refresh = [&] {
    const auto v0 = static_cast<uint64_t>(std::min<int64_t>(c0 > s ? c0 >> shift : 0, 255));
    const auto v1 = static_cast<uint64_t>(std::min<int64_t>(c1 > s ? c1 >> shift : 0, 255));
    const auto v2 = static_cast<uint64_t>(std::min<int64_t>(c2 > s ? c2 >> shift : 0, 255));
    const uint64_t pixel = v0 | v1 << 8 | v2 << 16;
    pattern = pixel | pixel << 24;
  };
  refresh();
  const int w = p.w;
  // The stores of the step at x: pixels x + 1 and x + 2 while both lie in
  // the row (eight bytes; the two past them are still 0, as the pixel after
  // is stored later if at all), else pixel x + 1 if it does. Steps that
  // take a sample (x < w - n, n >= 2) always store both.
  auto store_both = [&](int x) {
    uint8_t* d = out + 3 * static_cast<size_t>(x + 1);
    if constexpr (std::endian::native == std::endian::little)
      std::memcpy(d, &pattern, 8);
    else
      for (int i = 0; i < 8; ++i) d[i] = static_cast<uint8_t>(pattern >> (8 * i));
  };
  auto store = [&](int x) {
    if (pattern == 0) return;
    any = true;
    if (x + 2 < w) {
      store_both(x);
    } else if (x + 1 < w) {
      uint8_t* d = out + 3 * static_cast<size_t>(x + 1);
      for (int i = 0; i < 3; ++i) d[i] = static_cast<uint8_t>(pattern >> (8 * i));
    }
  };
  const int take_end = std::max(2, w - p.n);
  int x = 2;
#if defined(__SSE2__)
  const bool can_skip = q >= 0 && q <= 254;
  const __m128i q16 = _mm_set1_epi8(static_cast<char>(can_skip ? q : 0));
  // The last step whose sixteen bytes from its sample lie in the row.
  const int skip_end = std::min(take_end - 4, w - p.l - 1 - 6);
#endif
  // Sums at or below s add nothing, and a dark sample only makes them
  // smaller: while all three are there, a dark step looks its sums up.
  const uint16_t* const decay = kPositiveKeep ? glow_decay_table(keep, two_n, s) : nullptr;
  for (; x < take_end; x += 2) {
    const uint8_t* sample = row + 3 * (x + 1 + p.l);
    if ((c0 | c1 | c2) == 0) {
#if defined(__SSE2__)
      if (can_skip) {
        // Steps x, x + 2 and x + 4 sample pixels at bytes 0, 6 and 12.
        while (x < skip_end && dark_15(sample, q16)) {
          x += 6;
          sample += 18;
        }
        if (x >= take_end) break;
      }
#endif
      if (!(sample[0] > q || sample[1] > q || sample[2] > q)) continue;
    }
    const bool b = sample[0] > q || sample[1] > q || sample[2] > q;
    if (!b && decay != nullptr && c0 <= s && c1 <= s && c2 <= s) {
      c0 = decay[c0];
      c1 = decay[c1];
      c2 = decay[c2];
      continue;
    }
    const int64_t e0 = b ? sample[0] : 0, e1 = b ? sample[1] : 0, e2 = b ? sample[2] : 0;
    c0 = div(c0 * keep + e0 * 65536);
    c1 = div(c1 * keep + e1 * 65536);
    c2 = div(c2 * keep + e2 * 65536);
    refresh();
    if (!kPositiveKeep) {
      store(x);
    } else if (pattern != 0) {
      any = true;
      store_both(x);
    }
  }
  // Past the last sample the sums stay.
  for (; x < w; x += 2) store(x);
  return any;
}

void glow_final_rows(uint8_t* row, uint8_t* below, const ComposeParams& p) {
  std::vector<uint8_t>& adds = compose_scratch().glow_adds;
  const size_t bytes = static_cast<size_t>(p.w) * 3;
  adds.assign(bytes + 8, 0);
  const bool any = p.n >= 2 ? glow_gather<true>(row, adds.data(), p) : glow_gather<false>(row, adds.data(), p);
  if (!any) return;
  add_saturated(row, adds.data(), bytes);
  if (below != nullptr) add_saturated(below, adds.data(), bytes);
}

void final_pass_row(const ComposeParams& p, const BandView& view, const uint8_t* sprite,
                    const MotionWeights& m, int y) {
  uint8_t* row = view.own_row(y);
  if (p.glow_in_final && (y & 1) == 0) glow_final_rows(row, view.own_row(y + 1), p);
  if (p.edge_in_final) smooth_edges(row, p.depth + static_cast<size_t>(y) * p.w, p.w);

  if (!p.sprite_empty) sprite_over_row(row, sprite + static_cast<size_t>(y) * p.w * 4, p.w);
  if (m.on) motion_blend_row(row, g_effects.motion_history + static_cast<size_t>(y) * p.w * 3, p.w * 3, m);
}

void compose_rows(uint8_t* image, const uint8_t* sprite, const ComposeParams& p, const MotionWeights& m) {
  const BandView view{image, static_cast<size_t>(p.w) * 3, 0, p.h, p.h};
  if (p.effects_pass)
    for (int y = 0; y < p.h; ++y) effects_pass_row(p, view, y);
  for (int y = 0; y < p.h; ++y) final_pass_row(p, view, sprite, m, y);
}

// ---- A composition shared by the threads of a band family ------------------
//
// The image is cut into row bands whose boundaries fall on even rows, so
// that a glow row and the row below it that it adds to stay in one band;
// but the threads do not keep to one band each, and the image is the one a
// single band gives, whatever the band and thread counts: each band hands
// out its effects-pass rows one at a time and its final-pass rows in
// groups, each in order from the top, and a thread takes whichever is ready
// in any band: a row or group is handed out only once what it waits for is
// done (the effects rows) or handed out (the final groups), so a thread
// never waits behind a row that another thread has not begun, and a band
// that the family takes back finds the work all done.
//
// As in one pass from the top, the effects pass reads the rows above a row
// as that pass left them and the rows below as they were, in this band or
// the next: a row waits for the rows above it that it reads, which also
// keeps the rows below it from changing before it read them. The final pass
// of a row waits for the effects pass of the rows that read it.
//
// With the focus blur or the effects-pass glow, whose rows read or change
// rows above them, handing the effects rows out one at a time would move
// every row's pixels from core to core. They are cut instead into chains:
// with d the nearest row above that a row reads (at most 16: past that, d
// is 16 and a row reads rows of other chains), chain c holds the rows c,
// c + d, c + 2d, ..., each reading the one before it in its own chain. A
// thread takes a whole chain and runs its rows from the top while they are
// ready, so that the rows it reads stay in its cache; when a row waits for
// another chain it hands its chain back after a short wait for another
// thread (or itself) to take up later. The others run the final groups
// behind the chains.

inline void cpu_pause() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

constexpr int kFinalTaskRows = 8;  // rows of a final-pass group (even)

constexpr int kMaxEffectChains = 16;

// An effects chain: its rows below `progress` are done, progress,
// progress + chains, ... are left. Only the thread that holds the chain
// (taken) runs its rows and moves progress on.
struct alignas(64) EffectChain {
  std::atomic<bool> taken{false};
  std::atomic<int> progress{0};
};

// A band's next rows to hand out, on a cache line of its own.
struct alignas(64) BandCursor {
  std::atomic<int> effect{0};  // next effects-pass row
  std::atomic<int> final{0};   // first row of the next final-pass group
};

struct SharedRun {
  ComposeParams p;
  MotionWeights m;
  uint8_t* image = nullptr;
  const uint8_t* sprite = nullptr;
  int bands = 0;
  int first[kComposeMaxBands] = {}, end[kComposeMaxBands] = {};  // per band: its rows
  int deps[2] = {0, 0};  // distances of the rows above that a row's effects read
  int dep_count = 0;
  int reach = 0;         // the farthest of them, at least 1
  // The effects chains (0 when the effects rows read no row above them and
  // are handed out one at a time).
  int chains = 0;
  EffectChain chain[kMaxEffectChains];
  // Per row: the run's stamp once its effects pass is done.
  std::unique_ptr<std::atomic<uint32_t>[]> done;
  size_t done_size = 0;
  uint32_t stamp = 0;
  BandCursor cursor[kComposeMaxBands];
};

SharedRun shared_run;

// Lays out the work of a shared composition of `bands` bands.
void plan_shared_run(SharedRun& r, uint8_t* image, const uint8_t* sprite, const ComposeParams& p,
                     int bands) {
  r.p = p;
  r.image = image;
  r.sprite = sprite;
  r.bands = bands;
  const int per = (p.h / bands) & ~1;
  for (int k = 0; k < bands; ++k) {
    r.first[k] = per * k;
    r.end[k] = k == bands - 1 ? p.h : per * (k + 1);
    // Without an effects pass a band starts with its final pass.
    r.cursor[k].effect.store(p.effects_pass ? r.first[k] : r.end[k], std::memory_order_relaxed);
    r.cursor[k].final.store(r.first[k], std::memory_order_relaxed);
  }
  // What a row's effects read above it: the focus blur's reaches, the row
  // above for the small blur; the effects-pass glow adds to the row below,
  // so with it the rows of a band go in order.
  r.dep_count = 0;
  if (p.effects_pass) {
    if (p.glow_in_effects || (p.focus && !p.focus_sized)) {
      r.deps[r.dep_count++] = 1;
    } else if (p.focus) {
      if (p.a > 0) r.deps[r.dep_count++] = p.a;
      if (p.v > 0 && p.v != p.a) r.deps[r.dep_count++] = p.v;
    }
  }
  r.reach = 1;
  for (int d = 0; d < r.dep_count; ++d) r.reach = std::max(r.reach, r.deps[d]);
  r.chains = 0;
  if (r.dep_count > 0) {
    int nearest = r.deps[0];
    for (int d = 1; d < r.dep_count; ++d) nearest = std::min(nearest, r.deps[d]);
    r.chains = std::clamp(std::min(nearest, p.h), 1, kMaxEffectChains);
  }
  for (int c = 0; c < r.chains; ++c) {
    r.chain[c].progress.store(c, std::memory_order_relaxed);
    r.chain[c].taken.store(false, std::memory_order_relaxed);
  }
  if (r.done_size < static_cast<size_t>(p.h)) {
    r.done.reset(new std::atomic<uint32_t>[static_cast<size_t>(p.h)]);
    for (size_t y = 0; y < static_cast<size_t>(p.h); ++y) r.done[y].store(0, std::memory_order_relaxed);
    r.done_size = static_cast<size_t>(p.h);
    r.stamp = 0;
  }
  if (++r.stamp == 0) {
    for (size_t y = 0; y < r.done_size; ++y) r.done[y].store(0, std::memory_order_relaxed);
    r.stamp = 1;
  }
}

// The end of the final-pass group that starts at row y of band k: groups
// start at the band's first row and then on even rows, so that a glow row
// and the row below it that it adds to stay in one group.
int final_group_end(const SharedRun& r, int k, int y) {
  const int next = y == r.first[k] ? ((y + 2) & ~1) : y + kFinalTaskRows;
  return std::min(next, r.end[k]);
}

bool effects_done(const SharedRun& r, int y) {
  if (r.chains > 0) return r.chain[y % r.chains].progress.load(std::memory_order_acquire) > y;
  return r.done[y].load(std::memory_order_acquire) == r.stamp;
}

// Whether the effects pass of row y may start: the rows above it that it
// reads, in any band, are done.
bool effect_row_ready(const SharedRun& r, int y) {
  for (int d = 0; d < r.dep_count; ++d)
    if (y - r.deps[d] >= 0 && !effects_done(r, y - r.deps[d])) return false;
  return true;
}

// Whether the final pass of rows [y0, y1) may start: the effects pass of
// those rows and of the rows below that read them, in any band, is done.
bool final_group_ready(const SharedRun& r, int y0, int y1) {
  if (!r.p.effects_pass) return true;
  const int last = std::min(y1 + r.reach, r.p.h);
  if (r.chains > 0) {
    // Every chain has a row in [y0, last) (it is longer than the nearest
    // reach): all are done when every chain's progress has passed last.
    for (int c = 0; c < r.chains; ++c)
      if (r.chain[c].progress.load(std::memory_order_acquire) < last) return false;
    return true;
  }
  for (int y = y0; y < last; ++y)
    if (!effects_done(r, y)) return false;
  return true;
}

void run_effect_row(SharedRun& r, int k, int y) {
  const BandView view{r.image, static_cast<size_t>(r.p.w) * 3, r.first[k], r.end[k], r.p.h};
  effects_pass_row(r.p, view, y);
  if (r.chains == 0) r.done[y].store(r.stamp, std::memory_order_release);
}

void run_final_group(SharedRun& r, int k, int y0, int y1) {
  const BandView view{r.image, static_cast<size_t>(r.p.w) * 3, r.first[k], r.end[k], r.p.h};
  for (int y = y0; y < y1; ++y) final_pass_row(r.p, view, r.sprite, r.m, y);
}

// The band that holds row y.
int band_of_row(const SharedRun& r, int y) {
  for (int k = 0; k < r.bands; ++k)
    if (y >= r.first[k] && y < r.end[k]) return k;
  return r.bands - 1;
}

// Runs the rows of chain c that are ready, from its next row, on the thread
// that took it; a row that waits for another chain is waited for a little
// before the chain is handed back. Returns whether a row was run.
bool run_effect_chain(SharedRun& r, int c) {
  EffectChain& ch = r.chain[c];
  bool ran = false;
  int y = ch.progress.load(std::memory_order_relaxed);
  for (int spins = 0; y < r.p.h;) {
    if (!effect_row_ready(r, y)) {
      if (++spins > 256) break;
      cpu_pause();
      continue;
    }
    spins = 0;
    run_effect_row(r, band_of_row(r, y), y);
    ran = true;
    y += r.chains;
    ch.progress.store(y, std::memory_order_release);
  }
  ch.taken.store(false, std::memory_order_release);
  return ran;
}

// Takes one piece of ready work and does it: the ready rows of an effects
// chain that no thread holds; else, when the effects rows read no row
// above them, one of the band with the most effects rows left; else a
// final group. Returns 1 after work, 0 when nothing
// was ready, -1 when nothing is left to hand out.
int take_ready_work(SharedRun& r, int start) {
  for (int i = 0; i < r.chains; ++i) {
    const int c = (start + i) % r.chains;
    EffectChain& ch = r.chain[c];
    if (ch.progress.load(std::memory_order_relaxed) >= r.p.h || ch.taken.load(std::memory_order_relaxed) ||
        ch.taken.exchange(true, std::memory_order_acquire))
      continue;
    if (run_effect_chain(r, c)) return 1;
  }
  bool left = false;
  int best = -1, best_left = 0, best_y = 0;
  for (int k = 0; r.chains == 0 && k < r.bands; ++k) {
    const int y = r.cursor[k].effect.load(std::memory_order_relaxed);
    if (y >= r.end[k]) continue;
    left = true;
    if (r.end[k] - y > best_left && effect_row_ready(r, y)) {
      best = k;
      best_left = r.end[k] - y;
      best_y = y;
    }
  }
  if (best >= 0) {
    int y = best_y;
    if (r.cursor[best].effect.compare_exchange_strong(y, y + 1, std::memory_order_relaxed))
      run_effect_row(r, best, best_y);
    return 1;
  }
  for (int j = 0; j < r.bands; ++j) {
    const int k = (start + j) % r.bands;
    int y0 = r.cursor[k].final.load(std::memory_order_relaxed);
    if (y0 >= r.end[k]) continue;
    left = true;
    const int y1 = final_group_end(r, k, y0);
    if (!final_group_ready(r, y0, y1)) continue;
    if (r.cursor[k].final.compare_exchange_strong(y0, y1, std::memory_order_relaxed)) run_final_group(r, k, y0, y1);
    return 1;
  }
  return left ? 0 : -1;
}

void shared_worker(int band, int) {
  SharedRun& r = shared_run;
  // Threads start their search for final groups at bands of their own.
  const int start = band % std::max(r.bands, 1);
  int spins = 0;
  for (int got; (got = take_ready_work(r, start)) >= 0;) {
    if (got > 0) {
      spins = 0;
      continue;
    }
    // Waits longer the longer nothing was ready, so that idle threads do not
    // keep pulling the lines that the working threads write.
    ++spins;
    for (int i = std::min(spins, 16); i > 0; --i) cpu_pause();
    if (spins > 64) std::this_thread::yield();
  }
}

}  // namespace

void compose_image(uint8_t* image, int width, int height, uint8_t* sprite, int sprite_width,
                   int sprite_height) {
  if (sprite_width != width || sprite_height != height) size_mismatch();
  if (image == nullptr || sprite == nullptr || width <= 0 || height <= 0) return;
  const ComposeParams p = derive_params(width, height, sprite);
  const MotionWeights m = decide_motion(width, height);
  compose_rows(image, sprite, p, m);
  if (m.on) g_effects.motion_history_valid = 1;
}

void compose_run_bands(uint8_t* image, int width, int height, uint8_t* sprite, int sprite_width,
                       int sprite_height, int bands) {
  compose_run_shared(image, width, height, sprite, sprite_width, sprite_height, bands, bands);
}

void compose_run_shared(uint8_t* image, int width, int height, uint8_t* sprite, int sprite_width,
                        int sprite_height, int bands, int workers) {
  bands = std::clamp(bands, 1, kComposeMaxBands);
  workers = std::clamp(workers, bands, kComposeMaxBands);
  if (workers < 2) {
    compose_image(image, width, height, sprite, sprite_width, sprite_height);
    return;
  }
  if (sprite_width != width || sprite_height != height) size_mismatch();
  if (image == nullptr || sprite == nullptr || width <= 0 || height <= 0) return;
  SharedRun& r = shared_run;
  plan_shared_run(r, image, sprite, derive_params(width, height, sprite), bands);
  r.m = decide_motion(width, height);
  job_run_bands(0, workers, shared_worker);
  if (r.m.on) g_effects.motion_history_valid = 1;
}

void compose_copy_sprite_rows(const uint8_t* sprite, int width, int height, uint8_t* image,
                              int band, int bands) {
  if (sprite == nullptr || image == nullptr || width <= 0 || height <= 0) return;
  int first, end;
  band_rows(height, band, bands, &first, &end);
  if (bands >= 2 && (band < 0 || band >= bands)) return;
  for (int y = first; y < end; ++y) {
    const uint8_t* s = sprite + static_cast<size_t>(y) * width * 4;
    uint8_t* d = image + static_cast<size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x, s += 4, d += 3) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
}

void compose_set_copy_args(const uint8_t* sprite, int width, int height, uint8_t* image) {
  copy_args = CopyArgs{sprite, width, height, image};
}

void* compose_copy_sprite_job(void*) {
  compose_copy_sprite_rows(copy_args.sprite, copy_args.width, copy_args.height, copy_args.image,
                           1, 2);
  return nullptr;
}
