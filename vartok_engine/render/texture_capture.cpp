// Frame capture into a named texture: renders a frame and hands it to the
// texture registry's frame store.
#include "vartok_engine/render/texture_capture.h"

#include "vartok_engine/render/frame_driver.h"
#include "vartok_engine/scene/texture_registry.h"

uint8_t* tex_capture_frame(const char* name) {
  int w = 0, h = 0;
  uint8_t* image = render_frame(&w, &h);
  return tex_store_frame(name, image, w, h);
}
