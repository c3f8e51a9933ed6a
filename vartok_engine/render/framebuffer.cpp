// The render target, the projection and the effect settings, and the
// half-height line doubling.
#include "vartok_engine/render/framebuffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/job_threads.h"
#include "platform/window.h"

// The target starts with no buffers and a zero size. needs_clear starts at 1, so the first frame
// clears.
FrameBuffers g_framebuffers{nullptr, nullptr, 0, 0, 0.0f, 0.0f, 0, 0, 1};
Projection g_projection{0.5f, 0.25f, 2.0f};
// Every other effect field starts at zero: effects off, clearing on and no thread cap. Only the
// glow radius, the glow threshold and the raster boost get non-zero defaults.
EffectSettings g_effects = [] {
  EffectSettings e{};
  e.glow_radius = 0.03f;
  e.glow_threshold = 0.9f;
  e.raster_boost = 1;
  return e;
}();

namespace {

// The window's drawing area sets the render size through the platform's
// window record (window_follow_size); g_window is constant-initialised, so
// it is ready before this runs.
const bool g_window_follows = [] {
  // This installs framebuffer_set_size as the window's resize callback during static
  // initialisation; the bool only makes the lambda run once.
  g_window.set_render_size = framebuffer_set_size;
  return true;
}();

// a * b * c elements of `size` bytes, or 0 when the product does not fit.
size_t checked_bytes(size_t a, size_t b, size_t size) {
  // Each product is checked against SIZE_MAX before it is formed, so 0 can signal overflow. The
  // callers' factors are all at least 1, so a real product is never 0.
  if (a != 0 && b > SIZE_MAX / a) return 0;
  const size_t n = a * b;
  if (n != 0 && size > SIZE_MAX / n) return 0;
  return n * size;
}

}  // namespace

void framebuffer_set_size(int w, int h) {
  FrameBuffers& fb = g_framebuffers;
  // A size equal to the live allocation returns before any other check, so repeated calls from the
  // window cost nothing.
  if (w == fb.allocated_width && h == fb.allocated_height) return;
  // A size below 1 has no image; it is refused and the old buffers stay.
  if (w < 1 || h < 1) return;
  const size_t uw = static_cast<size_t>(w), uh = static_cast<size_t>(h);
  // Both buffers get spare rows and columns. For 320x200 that is 202 x 321 x 3 = 194526 colour
  // bytes and 203 x 322 x 4 = 261464 depth bytes.
  const size_t colour_bytes = checked_bytes(uh + 2, uw + 1, 3);
  const size_t depth_bytes = checked_bytes(uh + 3, uw + 2, sizeof(uint32_t));
  if (colour_bytes == 0 || depth_bytes == 0) return;
  auto* colour = static_cast<uint8_t*>(std::malloc(colour_bytes));
  auto* depth = static_cast<uint32_t*>(std::malloc(depth_bytes));
  // Both allocations must succeed before either old buffer is freed, so a failure leaves the
  // previous target intact.
  if (colour == nullptr || depth == nullptr) {
    std::free(colour);
    std::free(depth);
    return;
  }
  // Old content is not carried over. The next frame is told to clear through needs_clear below.
  std::free(fb.colour);
  std::free(fb.depth);
  fb.colour = colour;
  fb.depth = depth;
  // Only the first allocation is pre-filled: colour with zeros and depth words with 0xFFFF0000.
  // Later reallocations start uninitialised.
  if (fb.allocated_width <= 0) {
    std::memset(colour, 0, (uh + 1) * (uw + 1) * 3);
    const size_t words = (uh + 2) * (uw + 2);
    for (size_t i = 0; i < words; ++i) depth[i] = 0xFFFF0000u;
  }
  fb.width = w;
  fb.height = h;
  // The window record mirrors the render size so platform code reads the same dimensions.
  g_window.render_width = w;
  g_window.render_height = h;
  fb.allocated_width = w;
  fb.allocated_height = h;
  fb.inv_width = 1.0f / static_cast<float>(w);
  fb.inv_height = 1.0f / static_cast<float>(h);
  thread_set_stack_size(JOB_STACK_SIZE);
  fb.needs_clear = 1;
}

void framebuffer_set_size_api(int width, int height) { framebuffer_set_size(width, height); }

void render_set_projection(float scale_x, float scale_y, float perspective) {
  g_projection = Projection{scale_x, scale_y, perspective};
}

void render_set_background_color(float r, float g, float b) {
  g_effects.background[0] = r;
  g_effects.background[1] = g;
  g_effects.background[2] = b;
}

void render_set_no_clear(int flag) { g_effects.no_clear = flag; }

void render_set_half_height(int flag) { g_effects.half_height = flag; }

void render_set_thread_options(int thread_cap, int raster_boost, int geometry_thread_mode,
                               int layer_thread_mode) {
  g_effects.thread_cap = thread_cap;
  g_effects.raster_boost = raster_boost;
  g_effects.geometry_thread_mode = geometry_thread_mode;
  g_effects.layer_thread_mode = layer_thread_mode;
}

void render_set_raster_split(int mode) { g_effects.raster_split = mode; }

void compose_set_focus_blur(int enabled, float size, float param, float near_dist, float far_dist) {
  (void)param;
  g_effects.focus_enabled = enabled;
  g_effects.focus_size = size;
  g_effects.focus_near = near_dist;
  g_effects.focus_far = far_dist;
}

void compose_set_glow(int enabled, int passes, float radius, float threshold) {
  // The radius is clamped before it is stored, so 0.25 becomes 0.1. Passes and threshold are
  // stored as given.
  if (radius < 0.0f) radius = 0.0f;
  if (radius > 0.1f) radius = 0.1f;
  g_effects.glow_enabled = enabled;
  g_effects.glow_passes = passes;
  g_effects.glow_radius = radius;
  g_effects.glow_threshold = threshold;
}

void compose_set_motion_blur(float amount) {
  g_effects.motion_blur = amount;
  // Turning motion blur off marks the history invalid, so turning it back on does not reuse
  // history kept from before.
  if (amount <= 0.0f) g_effects.motion_history_valid = 0;
}

void compose_set_effect_scale(float scale, float limit) {
  // The on flag is recomputed on every call. Scale 0.5 with limit 0.8 turns it on, and scale 0.5
  // with limit 1.0 turns it off; the scale is stored either way.
  g_effects.effect_scale_on = 0;
  g_effects.effect_scale = scale;
  if (scale > 0.0f && limit < 1.0f) g_effects.effect_scale_on = 1;
}

void compose_set_edge_smoothing(int flag) { g_effects.edge_smoothing = flag; }

namespace {

// Output row c takes a copy of drawn row h/4 + c/2 (and its depth row when
// an effect reads depth).
void double_row(int c, bool with_depth) {
  const FrameBuffers& fb = g_framebuffers;
  const size_t w = static_cast<size_t>(fb.width);
  // With height 200, output rows 0..99 read rows 50..99, each twice: c=0 and c=1 read 50, c=98 and
  // c=99 read 99.
  const size_t src = static_cast<size_t>(fb.height / 4 + c / 2);
  const size_t dst = static_cast<size_t>(c);
  std::memmove(fb.colour + dst * w * 3, fb.colour + src * w * 3, w * 3);
  if (with_depth) std::memmove(fb.depth + dst * w, fb.depth + src * w, w * sizeof(uint32_t));
}

}  // namespace

void render_double_lines(int part) {
  const FrameBuffers& fb = g_framebuffers;
  if (fb.colour == nullptr || fb.depth == nullptr) return;
  const int h = fb.height;
  const bool with_depth = g_effects.focus_enabled != 0 || g_effects.effect_scale_on != 0 ||
                          g_effects.edge_smoothing != 0;
  if (part == 0 || part == 1)
    for (int c = 0; c < h / 2; ++c) double_row(c, with_depth);
  if (part == 0 || part == 2)
    for (int c = h - 1; c >= h - h / 2; --c) double_row(c, with_depth);
}

void* render_double_lines_job(void*) {
  // This is the bottom half as a job entry, so part 1 can run on the calling thread meanwhile.
  render_double_lines(2);
  return nullptr;
}
