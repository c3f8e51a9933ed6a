/*
 * Keeps the process-wide table of overlay layers and their items, with setters, getters and clear
 * operations over it. Setters first call layer_ensure or layer_item_ensure, which resize the
 * vectors in steps toward the limits. Getters, redraw requests and clears go through layer_record
 * or layer_item_record and leave missing layers alone; layer_get_visible is the one getter that
 * grows. Layers and items share the LayerFields helpers in the anonymous namespaces, so zoom,
 * rotation, colour, target and clip follow the same rules for both. Text blocks come from the text
 * setters and are released here with layer_free_text.
 */
#include "vartok_engine/render/layer_table.h"

#include <algorithm>
#include <cstdlib>

LayerTable& g_layer_table = *new LayerTable;

namespace {

// Growth step shared by layers and items: by 4 up to 1024 entries, by 64
// beyond, never past the limit.
uint64_t grown_capacity(uint64_t old_capacity, uint64_t wanted, uint64_t limit) {
  // The step is added to the wanted index, not to the old size, and the branch is chosen by the
  // old size. Size 10 and n = 10 gives 14 entries; size 1030 and n = 2000 gives 2064. Size 1030
  // and n = 65535 gives 65599, clamped to 65536, which still contains n because callers reject n
  // at or past the limit.
  uint64_t next = old_capacity <= 1024 ? wanted + 4 : wanted + 64;
  return std::min(next, limit);
}

// Returns the record as its LayerFields base and never grows the table, so it yields null for a
// missing layer.
LayerFields* fields_of(uint32_t layer) {
  return layer_record(layer);
}

// Restores the member initialisers of the header. State, texture, clip and text are kept.
void reset_transform(LayerFields& f) {
  f.angle = 0;
  f.rotation_anim = {0, 0};
  f.zoom = 0;
  f.zoom_anim = {0, -1};
}

void set_zoom(LayerFields& f, float zoom, float speed) {
  // Zoom is stored minus 1, so zoom 2 becomes 1. A negative speed sets the zoom at once and leaves
  // the animation untouched. A positive speed only sets the animation. Speed 0 does both.
  if (speed <= 0) f.zoom = zoom - 1;
  if (speed >= 0) f.zoom_anim = {speed, zoom - 1};
}

void set_rotation(LayerFields& f, float angle, float speed) {
  // Same split as set_zoom: speed 0 both sets the angle and stops the animation with that angle as
  // its target.
  if (speed <= 0) f.angle = angle;
  if (speed >= 0) f.rotation_anim = {speed, angle};
}

void set_color(LayerFields& f, float r, float g, float b, float a) {
  LayerState& s = f.state;
  // The target is set together with the current value, so a running colour animation does not pull
  // the channel back.
  s.r = s.target_r = r;
  s.g = s.target_g = g;
  s.b = s.target_b = b;
  s.a = s.target_a = a;
}

void set_target(LayerFields& f, float tx, float ty, float speed, float tr, float tg, float tb,
                float ta) {
  LayerState& s = f.state;
  s.target_x = tx;
  s.target_y = ty;
  s.speed = speed;
  // Only exactly -1 skips a channel here; any other value, -2 included, is stored as the new
  // target.
  if (tr != -1) s.target_r = tr;
  if (tg != -1) s.target_g = tg;
  if (tb != -1) s.target_b = tb;
  if (ta != -1) s.target_a = ta;
}

void set_clip(LayerFields& f, int enabled, const float (&c)[8]) {
  // Disabling writes -100 into every corner, and a first value of -100 turns clipping off.
  for (int i = 0; i < 8; ++i) f.clip[i] = enabled != 0 ? c[i] : -100.0f;
}

}  // namespace

uint64_t layer_capacity() {
  return g_layer_table.layers.size();
}

bool layer_ensure(uint32_t n) {
  auto& layers = g_layer_table.layers;
  if (n < layers.size()) return true;
  // Checked only after the existing-layer test, so layers already in the table stay reachable.
  if (n >= kLayerLimit) return false;
  // Resizing can reallocate the vector, so any LayerRecord or LayerFields pointer obtained earlier
  // must not be used after a growing setter.
  layers.resize(grown_capacity(layers.size(), n, kLayerLimit));
  return true;
}

bool layer_item_ensure(uint32_t n, int32_t m) {
  // m is checked before layer_ensure, so a negative or oversized item does not grow the layer
  // table.
  if (m < 0 || m >= kLayerItemLimit || !layer_ensure(n)) return false;
  auto& items = g_layer_table.layers[n].items;
  if (!items.empty() && static_cast<size_t>(m) < items.size()) return true;
  items.resize(grown_capacity(items.size(), static_cast<uint64_t>(m), kLayerItemLimit));
  return true;
}

LayerRecord* layer_record(uint32_t layer) {
  auto& layers = g_layer_table.layers;
  // Never grows: a layer past the table gives null.
  return layer < layers.size() ? &layers[layer] : nullptr;
}

LayerFields* layer_item_record(uint32_t layer, int32_t item) {
  LayerRecord* rec = layer_record(layer);
  if (rec == nullptr || item < 0 || static_cast<size_t>(item) >= rec->items.size()) return nullptr;
  return &rec->items[static_cast<size_t>(item)];
}

void layer_free_text(LayerFields& fields) {
  // free on null does nothing, so this can run on a layer that has no text.
  std::free(fields.text);
  fields.text = nullptr;
}

// ---- layer setters and getters ----

void layer_set_visible(uint32_t layer, int visible) {
  if (layer_ensure(layer)) g_layer_table.layers[layer].visible = visible;
}

int layer_get_visible(uint32_t layer) {
  // Unlike the float getters, this grows the table even for a read.
  if (!layer_ensure(layer)) return 0;
  return g_layer_table.layers[layer].visible;
}

void layer_set_texture(uint32_t layer, int texture) {
  if (!layer_ensure(layer)) return;
  LayerRecord& rec = g_layer_table.layers[layer];
  // A hidden layer ignores the texture, so callers set visibility first.
  if (rec.visible != 0) rec.texture = texture;
}

int layer_get_texture(uint32_t layer) {
  const LayerFields* f = fields_of(layer);
  return f ? f->texture : 0;
}

void layer_set_position(uint32_t layer, float x, float y) {
  if (!layer_ensure(layer)) return;
  LayerState& s = g_layer_table.layers[layer].state;
  // Setting the target too stops the layer from moving back toward an older target.
  s.x = s.target_x = x;
  s.y = s.target_y = y;
}

void layer_set_size(uint32_t layer, float width, float height) {
  if (!layer_ensure(layer)) return;
  LayerState& s = g_layer_table.layers[layer].state;
  s.width = width;
  s.height = height;
}

void layer_set_color(uint32_t layer, float r, float g, float b, float a) {
  if (layer_ensure(layer)) set_color(g_layer_table.layers[layer], r, g, b, a);
}

void layer_set_target(uint32_t layer, float target_x, float target_y, float speed, float target_r,
                      float target_g, float target_b, float target_a) {
  if (layer_ensure(layer))
    set_target(g_layer_table.layers[layer], target_x, target_y, speed, target_r, target_g,
               target_b, target_a);
}

void layer_set_zoom(uint32_t layer, float zoom, float speed) {
  if (layer_ensure(layer)) set_zoom(g_layer_table.layers[layer], zoom, speed);
}

void layer_set_rotation(uint32_t layer, float angle, float speed) {
  if (layer_ensure(layer)) set_rotation(g_layer_table.layers[layer], angle, speed);
}

float layer_get_rotation(uint32_t layer) {
  const LayerFields* f = fields_of(layer);
  return f ? f->angle : 0.0f;
}

void layer_set_clip(uint32_t layer, int enabled, float c1, float c2, float c3, float c4, float c5,
                    float c6, float c7, float c8) {
  if (layer_ensure(layer))
    set_clip(g_layer_table.layers[layer], enabled, {c1, c2, c3, c4, c5, c6, c7, c8});
}

void layer_request_redraw(uint32_t layer) {
  // Only marks existing layers; a missing layer is not created.
  if (LayerFields* f = fields_of(layer)) f->redraw = 1;
}

// Each getter returns 0 for a layer past the table and never grows it.
#define VARTOK_LAYER_GETTER(name, field)           \
  float name(uint32_t layer) {                     \
    const LayerFields* f = fields_of(layer);       \
    return f ? f->state.field : 0.0f;              \
  }
VARTOK_LAYER_GETTER(layer_get_x, x)
VARTOK_LAYER_GETTER(layer_get_y, y)
VARTOK_LAYER_GETTER(layer_get_width, width)
VARTOK_LAYER_GETTER(layer_get_height, height)
VARTOK_LAYER_GETTER(layer_get_red, r)
VARTOK_LAYER_GETTER(layer_get_green, g)
VARTOK_LAYER_GETTER(layer_get_blue, b)
VARTOK_LAYER_GETTER(layer_get_alpha, a)
#undef VARTOK_LAYER_GETTER

void layer_set_fade(float alpha) {
  if (!layer_ensure(1)) return;
  LayerRecord& rec = g_layer_table.layers[1];
  LayerState& s = rec.state;
  // Covers the whole render area (0..1) with an untextured black quad; speed 0 stops any movement
  // left over from earlier targets.
  s.x = s.y = s.target_x = s.target_y = 0;
  s.width = s.height = 1;
  set_color(rec, 0, 0, 0, alpha);
  s.speed = 0;
  rec.visible = 1;
  rec.texture = 0;
  // Drops any text so only the veil is built on layer 1.
  layer_free_text(rec);
}

// ---- item setters ----

namespace {

// Grows the layer and its item list, unlike layer_item_record.
LayerFields* ensured_item(uint32_t layer, int32_t item) {
  if (!layer_item_ensure(layer, item)) return nullptr;
  return &g_layer_table.layers[layer].items[static_cast<size_t>(item)];
}

}  // namespace

void layer_item_set_position(uint32_t layer, int32_t item, float x, float y) {
  if (LayerFields* f = ensured_item(layer, item)) {
    f->state.x = f->state.target_x = x;
    f->state.y = f->state.target_y = y;
  }
}

void layer_item_set_color(uint32_t layer, int32_t item, float r, float g, float b, float a) {
  if (LayerFields* f = ensured_item(layer, item)) set_color(*f, r, g, b, a);
}

void layer_item_set_target(uint32_t layer, int32_t item, float target_x, float target_y,
                           float speed, float target_r, float target_g, float target_b,
                           float target_a) {
  if (LayerFields* f = ensured_item(layer, item))
    set_target(*f, target_x, target_y, speed, target_r, target_g, target_b, target_a);
}

void layer_item_set_zoom(uint32_t layer, int32_t item, float zoom, float speed) {
  if (LayerFields* f = ensured_item(layer, item)) set_zoom(*f, zoom, speed);
}

void layer_item_set_rotation(uint32_t layer, int32_t item, float angle, float speed) {
  if (LayerFields* f = ensured_item(layer, item)) set_rotation(*f, angle, speed);
}

void layer_item_set_clip(uint32_t layer, int32_t item, int enabled, float c1, float c2, float c3,
                         float c4, float c5, float c6, float c7, float c8) {
  if (LayerFields* f = ensured_item(layer, item))
    set_clip(*f, enabled, {c1, c2, c3, c4, c5, c6, c7, c8});
}

// ---- reset and clear ----

void layer_reset_transform(uint32_t layer) {
  if (LayerFields* f = fields_of(layer)) reset_transform(*f);
}

void layer_reset_transforms_from(int32_t first) {
  const uint64_t capacity = layer_capacity();
  // A negative first is clamped to 0, so every layer is reset.
  for (uint64_t l = static_cast<uint64_t>(std::max(first, 0)); l < capacity; ++l)
    reset_transform(g_layer_table.layers[l]);
}

void layer_item_reset_transform(int32_t layer, int32_t item) {
  // A negative layer returns early instead of being converted to a huge unsigned index.
  if (layer < 0) return;
  if (LayerFields* f = layer_item_record(static_cast<uint32_t>(layer), item)) reset_transform(*f);
}

void layer_item_clear(uint32_t layer, int32_t item, int reset) {
  LayerFields* f = layer_item_record(layer, item);
  if (f == nullptr) return;
  f->visible = 0;
  // Visibility is cleared whether or not the transform is reset.
  if (reset != 0) reset_transform(*f);
  layer_free_text(*f);
}

void layer_clear_ex(uint32_t layer, int reset, int clear_items) {
  LayerRecord* rec = layer_record(layer);
  if (rec == nullptr) return;
  rec->visible = 0;
  if (reset != 0) reset_transform(*rec);
  if (clear_items != 0) {
    // Only items that hold text are cleared; items without text keep their visibility and
    // transform.
    for (size_t i = 0; i < rec->items.size(); ++i)
      if (rec->items[i].text != nullptr) layer_item_clear(layer, static_cast<int32_t>(i), reset);
  }
  layer_free_text(*rec);
}

void layer_clear(uint32_t layer) {
  // Resets the transform and clears the items that hold text.
  layer_clear_ex(layer, 1, 1);
}

void layer_clear_fade(int reset, int clear_items) {
  layer_clear_ex(1, reset, clear_items);
}

void layer_clear_from(int32_t first, int full) {
  const uint64_t capacity = layer_capacity();
  for (uint64_t l = static_cast<uint64_t>(std::max(first, 0)); l < capacity; ++l)
    layer_clear_ex(static_cast<uint32_t>(l), full, 1);
}
