// Stand-in for the frame buffers and effect settings while the frame driver
// that defines them is built on another branch; the 2D tests set the render
// size themselves. Removed when the frame driver lands.
#include "vartok_engine/render/renderer.h"

FrameBuffers g_framebuffers{};
EffectSettings g_effects{};
