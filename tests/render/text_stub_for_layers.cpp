// Stand-in for the text layout while it is built on another branch: lays a
// text out as one small solid quad at the layer's position so that the layer
// build tests can see that it was called. Removed when the text layout lands.
#include "vartok_engine/render/layer_build.h"
#include "vartok_engine/render/layer_table.h"
#include "vartok_engine/render/sprite_tiles.h"

void text_layout_glyphs(int layer, int item) {
  const LayerFields* f = item < 0 ? layer_record(static_cast<uint32_t>(layer))
                                  : layer_item_record(static_cast<uint32_t>(layer), item);
  if (f == nullptr || f->text == nullptr || f->text[0] == 0) return;
  const float clip[8] = {-100, -100, -100, -100, -100, -100, -100, -100};
  layer_draw_quad(0, 0, 0, 0, f->state.x, f->state.y, f->state.x + 0.01f, f->state.y + 0.01f, 0, 0,
                  1, 1, 1, 1, 1, 1, 0, 0, 0, 0, clip);
}
