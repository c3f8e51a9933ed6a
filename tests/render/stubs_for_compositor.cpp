// Stand-ins for the frame buffers and render settings while the frame driver
// is built on another branch; removed when it lands.
#include "vartok_engine/render/renderer.h"

FrameBuffers g_framebuffers{nullptr, nullptr, 0, 0, 0.0f, 0.0f, 0, 0, 1};
Projection g_projection{0.5f, 0.25f, 2.0f};
EffectSettings g_effects = [] {
  EffectSettings e{};
  e.glow_radius = 0.03f;
  e.glow_threshold = 0.9f;
  e.raster_boost = 1;
  e.physics_passes = 3;
  return e;
}();
PolyCounters g_poly_counters{0, 0};
