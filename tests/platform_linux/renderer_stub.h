// What the stand-in renderer of the Linux platform tests observed.
#pragma once

struct RendererStubCalls {
  int set_size_calls = 0;
};

extern RendererStubCalls g_renderer_stub;
