// Controls of the frame-driver stand-in (stubs_for_compositor.cpp); removed
// with it when the frame driver lands.
#pragma once

#include <cstdint>

// Number of render_frame calls; each fills the image with this count.
extern int frame_stub_calls;
// Set when the sprite buffer holds 2D content.
extern int32_t g_sprite_buffer_used;
