// Stands in until the frame driver lands: the renderer's globals and the
// buffer allocation the raster tests need. Weak, so the real definitions
// take over when they are linked.
#include <cstdlib>
#include <cstring>

#include "vartok_engine/render/renderer.h"

__attribute__((weak)) FrameBuffers g_framebuffers{nullptr, nullptr, 0, 0, 0, 0, 0, 0, 1};
__attribute__((weak)) Projection g_projection{0.5f, 0.25f, 2.0f};
__attribute__((weak)) EffectSettings g_effects = [] {
  EffectSettings e{};
  e.glow_radius = 0.03f;
  e.glow_threshold = 0.9f;
  e.raster_boost = 1;
  e.physics_passes = 3;
  return e;
}();
__attribute__((weak)) PolyCounters g_poly_counters{0, 0};

__attribute__((weak)) void framebuffer_set_size(int w, int h) {
  FrameBuffers& fb = g_framebuffers;
  if (w == fb.allocated_width && h == fb.allocated_height) return;
  auto* colour = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(h + 2) * (w + 1) * 3));
  auto* depth = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(h + 3) * (w + 2) * 4));
  if (!colour || !depth) {
    std::free(colour);
    std::free(depth);
    return;
  }
  std::free(fb.colour);
  std::free(fb.depth);
  fb.colour = colour;
  fb.depth = depth;
  fb.width = fb.allocated_width = w;
  fb.height = fb.allocated_height = h;
  fb.inv_width = 1.0f / w;
  fb.inv_height = 1.0f / h;
  fb.needs_clear = 1;
}

__attribute__((weak)) void render_set_projection(float sx, float sy, float k) {
  g_projection = Projection{sx, sy, k};
}
