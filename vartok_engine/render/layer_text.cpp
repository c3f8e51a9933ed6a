#include "vartok_engine/render/layer_text.h"

#include <cstdlib>
#include <cstring>

#include "vartok_engine/render/layer_table.h"
#include "vartok_engine/render/utf8_text.h"

namespace {

uint32_t length_8(const uint8_t* text) {
  return uint32_t(std::strlen(reinterpret_cast<const char*>(text)));
}

// A text ready to be stored: its bytes and length, or nothing (null bytes)
// when the text is to be removed.
struct TextToStore {
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  bool sixteen_bit = false;
};

// Resolves the text argument of a setter. Kind 2 is converted and then read
// from the conversion buffer; converted is false when the conversion failed.
TextToStore resolve_text(const void* text, int kind, bool& converted) {
  TextToStore t;
  converted = true;
  if (!text) return t;
  if (kind == TEXT_KIND_UTF8) {
    const uint8_t* units = text_utf8_to_utf16(static_cast<const char*>(text));
    if (!units) {
      converted = false;
      return t;
    }
    t.bytes = units;
    t.sixteen_bit = true;
  } else {
    t.bytes = static_cast<const uint8_t*>(text);
    t.sixteen_bit = kind == TEXT_KIND_UTF16;
  }
  t.length = t.sixteen_bit ? text_length_16(t.bytes) : length_8(t.bytes);
  if (t.length == 0) t.bytes = nullptr;
  return t;
}

// Copies the text and four zero bytes into block (length + 5 bytes).
void fill_block(uint8_t* block, const TextToStore& t) {
  std::memcpy(block, t.bytes, t.length + 1);
  std::memset(block + t.length, 0, 5);
}

// Places, colours and shows a layer or item that just got a text, and stores
// the text's values (kind 2 is stored as kind 1).
void set_shown_text(LayerFields& f, int flag, int kind, int option, float x, float y, float r,
                    float g, float b, float a, float size, float scale) {
  LayerState& s = f.state;
  s.x = s.target_x = x;
  s.y = s.target_y = y;
  s.r = s.target_r = r;
  s.g = s.target_g = g;
  s.b = s.target_b = b;
  s.a = s.target_a = a;
  s.speed = 0;
  f.visible = 1;
  f.text_size = size;
  f.text_kind = kind == TEXT_KIND_UTF8 ? TEXT_KIND_UTF16 : kind;
  f.text_option = int8_t(option);
  f.text_flag = uint8_t(flag);
  f.text_scale = scale;
}

void set_layer_text(uint32_t layer, const void* text, int flag, int kind, int option, float x,
                    float y, float r, float g, float b, float a, float size, float scale) {
  if (!layer_ensure(layer)) return;
  bool converted;
  TextToStore t = resolve_text(text, kind, converted);
  if (!converted) return;  // kind 2 whose conversion failed: nothing changes
  LayerRecord& rec = *layer_record(layer);
  if (!t.bytes) {
    layer_free_text(rec);
    return;
  }
  void* block = std::realloc(rec.text, size_t(t.length) + 5);
  if (!block) return;  // out of memory: the layer keeps its old text
  rec.text = static_cast<unsigned char*>(block);
  fill_block(rec.text, t);

  set_shown_text(rec, flag, kind, option, x, y, r, g, b, a, size, scale);
  rec.state.width = 0;
  rec.state.height = 0;
}

}  // namespace

uint32_t text_length_16(const uint8_t* text) {
  uint32_t n = 0;
  while (text[n] != 0 || text[n + 1] != 0) n += 2;
  return n;
}

void layer_set_text(uint32_t layer, const void* text, int kind, int option, float x, float y,
                    float r, float g, float b, float a, float size, float scale) {
  set_layer_text(layer, text, 0, kind, option, x, y, r, g, b, a, size, scale);
}

void layer_set_text_ex(uint32_t layer, const void* text, int flag, int kind, int option, float x,
                       float y, float r, float g, float b, float a, float size, float scale) {
  set_layer_text(layer, text, flag, kind, option, x, y, r, g, b, a, size, scale);
}

void layer_item_set_text(uint32_t layer, int32_t item, const void* text, int flag, int kind,
                         int option, float x, float y, float r, float g, float b, float a,
                         float size, float scale) {
  if (item < 0 || !layer_item_ensure(layer, item)) return;
  bool converted;
  TextToStore t = resolve_text(text, kind, converted);
  LayerFields& it = *layer_item_record(layer, item);
  if (!t.bytes) {  // null, empty or failed conversion: the item's text goes
    layer_free_text(it);
    return;
  }
  // Reuse the old block when its text, counted the way the new text is
  // counted, is at least as long. An 8-bit text counted in units can come out
  // one byte longer than its block holds, so the block must also fit by the
  // length it was stored with.
  if (it.text) {
    uint32_t as_new = t.sixteen_bit ? text_length_16(it.text) : length_8(it.text);
    uint32_t as_stored =
        it.text_kind == TEXT_KIND_UTF16 ? text_length_16(it.text) : length_8(it.text);
    if (as_new < t.length || as_stored < t.length) layer_free_text(it);
  }
  if (!it.text) {
    void* block;
    while (!(block = std::malloc(size_t(t.length) + 5))) {
    }
    it.text = static_cast<unsigned char*>(block);
  }
  fill_block(it.text, t);

  set_shown_text(it, flag, kind, option, x, y, r, g, b, a, size, scale);
}
