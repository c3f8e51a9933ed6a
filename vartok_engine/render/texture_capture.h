// Frame capture into a named texture: the renderer's side of the texture
// registry's frame store.
#pragma once

#include <cstdint>

// Renders one frame without presenting it and stores it under the name, as
// tex_store_frame.
uint8_t* tex_capture_frame(const char* name);
