// Stand-ins for the frame driver while it is built on another branch (the
// frame buffers and effect settings stand in renderer_stub_for_layers.cpp);
// removed when the frame driver lands.
#include <cstdlib>

#include "tests/render/frame_stub.h"
#include "vartok_engine/render/renderer.h"

Projection g_projection{0.5f, 0.25f, 2.0f};
PolyCounters g_poly_counters{0, 0};
int32_t g_sprite_buffer_used = 0;

int frame_stub_calls = 0;

// Allocates the colour and depth arrays of the size, keeping them when the
// size is the same.
void framebuffer_set_size(int width, int height) {
  FrameBuffers& fb = g_framebuffers;
  if (width == fb.allocated_width && height == fb.allocated_height) return;
  if (width < 1 || height < 1) return;
  std::free(fb.colour);
  std::free(fb.depth);
  fb.colour = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(height + 2) * (width + 1) * 3, 1));
  fb.depth = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(height + 3) * (width + 2), 4));
  fb.width = fb.allocated_width = width;
  fb.height = fb.allocated_height = height;
  fb.inv_width = 1.0f / width;
  fb.inv_height = 1.0f / height;
  fb.needs_clear = 1;
}

// A full frame stand-in: fills the image with the call count and ticks the clock.
uint8_t* render_frame(int* width, int* height) {
  ++frame_stub_calls;
  FrameBuffers& fb = g_framebuffers;
  if (fb.colour != nullptr)
    for (size_t i = 0; i < static_cast<size_t>(fb.width) * fb.height * 3; ++i)
      fb.colour[i] = static_cast<uint8_t>(frame_stub_calls);
  if (width != nullptr) *width = fb.width;
  if (height != nullptr) *height = fb.height;
  return fb.colour;
}
