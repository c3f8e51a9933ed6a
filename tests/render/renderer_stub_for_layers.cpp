// Stand-in for the frame buffers and render settings while the frame driver
// is built on another branch: the 2D tests set the render size and the
// thread mode here. Removed when the frame driver lands.
#include "vartok_engine/render/renderer.h"

FrameBuffers g_framebuffers;
EffectSettings g_effects;
