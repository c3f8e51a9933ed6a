// Stands in for the renderer in the Linux platform tests: records the render
// size that window_follow_size asks for. Remove once the renderer is linked.
#include "tests/platform_linux/renderer_stub.h"

#include "vartok_engine/render/renderer.h"

FrameBuffers g_framebuffers{};
RendererStubCalls g_renderer_stub;

void framebuffer_set_size(int width, int height) {
  ++g_renderer_stub.set_size_calls;
  g_framebuffers.width = width;
  g_framebuffers.height = height;
}
