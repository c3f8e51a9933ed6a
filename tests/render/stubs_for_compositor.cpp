// Stand-ins for the render settings while the frame driver is built on
// another branch (the frame buffers and effect settings stand in
// renderer_stub_for_layers.cpp); removed when the frame driver lands.
#include "vartok_engine/render/renderer.h"

Projection g_projection{0.5f, 0.25f, 2.0f};
PolyCounters g_poly_counters{0, 0};
