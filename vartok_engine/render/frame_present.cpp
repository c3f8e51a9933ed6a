// Frame finish and presentation.
#include "vartok_engine/render/frame_present.h"

#include "platform/clock.h"
#include "platform/job_threads.h"
#include "platform/present.h"
#include "platform/sysinfo.h"
#include "platform/window.h"
#include "vartok_engine/render/compositor.h"
#include "vartok_engine/render/frame_driver.h"
#include "vartok_engine/render/framebuffer.h"
#include "vartok_engine/render/layer_build.h"
#include "vartok_engine/render/sprite_tiles.h"
#include "vartok_engine/render/tile_render.h"

namespace {

// Job slot of the lower half of a two-band sprite copy.
constexpr int kCopySlot = 1;

// The overlay-only frame: builds the visible layers, draws them into the
// sprite buffer and copies it over the image; the image keeps its content
// when no layer is visible.
void overlay_frame() {
  const int drawn = layer_build_all(0);
  if (drawn == 0) {
    clock_frame_tick();
    return;
  }
  g_sprite_buffer_used = 1;
  layer_render_stage();
  clock_frame_tick();
  const FrameBuffers& fb = g_framebuffers;
  const SpriteBuffer& sb = g_sprite_buffer;
  // The copy reads the sprite buffer as rows of the image's width.
  if (fb.colour == nullptr || sb.pixels == nullptr || sb.allocated_width != fb.width ||
      sb.allocated_height != fb.height)
    return;
  const int64_t pixels = static_cast<int64_t>(sb.allocated_width) * sb.allocated_height;
  if (pixels <= kOverlayCopyOneBandPixels || sysinfo_cpu_count() < 2) {
    compose_copy_sprite_rows(sb.pixels, fb.width, fb.height, fb.colour, 0, 0);
    return;
  }
  compose_set_copy_args(sb.pixels, fb.width, fb.height, fb.colour);
  thread_start_job(kCopySlot, compose_copy_sprite_job);
  compose_copy_sprite_rows(sb.pixels, fb.width, fb.height, fb.colour, 0, 2);
  thread_join_slot(kCopySlot);
}

}  // namespace

void present_rendered_image(const uint8_t* image, int width, int height) {
  if (image == nullptr) return;
  if (sysinfo_cpu_count() > 1) {
    present_frame_async(image, width, height);
    return;
  }
  present_frame_sized(image, width, height);
}

void render_and_present() {
  int width = 0, height = 0;
  const uint8_t* image = render_frame(&width, &height);
  present_rendered_image(image, width, height);
}

uint8_t* render_overlay_frame(int, int* width, int* height) {
  overlay_frame();
  if (width != nullptr) *width = g_framebuffers.width;
  if (height != nullptr) *height = g_framebuffers.height;
  return g_framebuffers.colour;
}

void render_and_present_overlay() {
  overlay_frame();
  present_rendered_image(g_framebuffers.colour, g_framebuffers.width, g_framebuffers.height);
}
