// The overlay layer table: numbered 2D layers (fades, pictures, texts, the
// statistics lines, the loading bar), each with a list of items that carry the
// same set of values. Scenes and the text setters write it between frames on
// the main thread; the layer build walks it once per frame.
#pragma once

#include <cstdint>
#include <vector>

// Position, colour, targets, speed and size of a layer or an item. Positions
// and sizes are fractions of the render area (for an item: of its layer's
// rectangle); colour channels run 0..1.
struct LayerState {
  float x = 0, y = 0;
  float r = 0, g = 0, b = 0, a = 0;
  float target_x = 0, target_y = 0;
  float speed = 0;  // per second, position and colour alike; moves only above 0.002
  float width = 0, height = 0;
  float target_r = 0, target_g = 0, target_b = 0, target_a = 0;  // <= -1 leaves the channel alone
};

// A rate and a target: the rotation animation (degrees per second, angle) and
// the zoom animation (rate per second, zoom minus 1).
struct LayerAnimation {
  float rate = 0;
  float target = 0;
};

// The fourteen columns shared by layers and items.
struct LayerFields {
  LayerState state;
  int32_t visible = 0;  // built when greater than 0
  int32_t texture = 0;  // texture id of the picture; 0 = untextured rectangle
  LayerAnimation rotation_anim{0, 0};
  float angle = 0;  // current angle in degrees
  LayerAnimation zoom_anim{0, -1};
  float zoom = 0;  // current zoom minus 1 (0 = natural size)
  // The text block: malloc'd by the text setters, owned by the table and
  // released with layer_free_text. 8-bit text ending in a zero byte, or
  // 16-bit units (low byte first) ending in a zero unit; null = no text.
  unsigned char* text = nullptr;
  float text_size = 0;    // glyph size; the layout reads <= 0.0001 as 0.005
  int32_t text_kind = 0;  // 1 = 16-bit units, 3 = 8-bit bold, else 8-bit normal
  int8_t text_option = 0; // 0 = proportional spacing, other values fixed width
  uint8_t text_flag = 0;  // stored by layer_set_text_ex; read by nobody
  float text_scale = 1.0f;  // the layout reads <= 0.0001 as 1.0
  uint8_t redraw = 0;       // 1 = next build emits the quad as changed
  // Clip quadrilateral: top-left, top-right, bottom-left, bottom-right (x, y);
  // clips only when the first value is above -1.
  float clip[8] = {-100, -100, -100, -100, -100, -100, -100, -100};
};

// One layer: its own columns and its items.
struct LayerRecord : LayerFields {
  std::vector<LayerFields> items;  // item capacity = items.size()
};

struct LayerTable {
  std::vector<LayerRecord> layers;  // capacity = layers.size()
  int64_t drawn_this_frame = 0;     // set by the 2D build job when a layer was visible
};

// The process-wide table; written by the main thread between frames only.
// It lives until the process ends and is never destroyed, so the text blocks
// its records point to stay owned while exit handlers run.
extern LayerTable& g_layer_table;

// Highest number of layers, and of items per layer, that the table will hold.
// Setters beyond these limits do nothing instead of allocating billions of
// records.
constexpr uint32_t kLayerLimit = 1u << 16;
constexpr int32_t kLayerItemLimit = 1 << 16;

// Number of layers in the table; read by the layer build each frame.
uint64_t layer_capacity();
// Grows the table so that layer n exists (by 4 up to 1024 layers, by 64
// beyond); called by every layer setter. False when n is past kLayerLimit.
bool layer_ensure(uint32_t n);
// Grows layer n and its items so that item m exists; called by item setters.
// False for a negative m or numbers past the limits.
bool layer_item_ensure(uint32_t n, int32_t m);
// The record of an existing layer, or null; never grows the table. Used by
// the layer build and the text layout.
LayerRecord* layer_record(uint32_t layer);
// The columns of an existing item, or null; never grows anything.
LayerFields* layer_item_record(uint32_t layer, int32_t item);
// Frees the text block of a layer or an item and sets the column to null.
void layer_free_text(LayerFields& fields);

// Layer setters and getters (main thread, between frames).
void layer_set_visible(uint32_t layer, int visible);
int layer_get_visible(uint32_t layer);  // grows the table first
void layer_set_texture(uint32_t layer, int texture);  // only while visible != 0
int layer_get_texture(uint32_t layer);
void layer_set_position(uint32_t layer, float x, float y);
void layer_set_size(uint32_t layer, float width, float height);
void layer_set_color(uint32_t layer, float r, float g, float b, float a);
void layer_set_target(uint32_t layer, float target_x, float target_y, float speed, float target_r,
                      float target_g, float target_b, float target_a);
void layer_set_zoom(uint32_t layer, float zoom, float speed);
void layer_set_rotation(uint32_t layer, float angle, float speed);
float layer_get_rotation(uint32_t layer);
void layer_set_clip(uint32_t layer, int enabled, float c1, float c2, float c3, float c4, float c5,
                    float c6, float c7, float c8);
void layer_request_redraw(uint32_t layer);  // only for an existing layer
float layer_get_x(uint32_t layer);
float layer_get_y(uint32_t layer);
float layer_get_width(uint32_t layer);
float layer_get_height(uint32_t layer);
float layer_get_red(uint32_t layer);
float layer_get_green(uint32_t layer);
float layer_get_blue(uint32_t layer);
float layer_get_alpha(uint32_t layer);
// Makes layer 1 a full-screen black veil of the given alpha; called by scenes.
void layer_set_fade(float alpha);

// Item setters: the same meanings for the item's own columns; a negative item
// does nothing.
void layer_item_set_position(uint32_t layer, int32_t item, float x, float y);
void layer_item_set_color(uint32_t layer, int32_t item, float r, float g, float b, float a);
void layer_item_set_target(uint32_t layer, int32_t item, float target_x, float target_y,
                           float speed, float target_r, float target_g, float target_b,
                           float target_a);
void layer_item_set_zoom(uint32_t layer, int32_t item, float zoom, float speed);
void layer_item_set_rotation(uint32_t layer, int32_t item, float angle, float speed);
void layer_item_set_clip(uint32_t layer, int32_t item, int enabled, float c1, float c2, float c3,
                         float c4, float c5, float c6, float c7, float c8);

// Reset and clear operations: they hide and free texts, keeping state,
// texture and clip.
void layer_reset_transform(uint32_t layer);
void layer_reset_transforms_from(int32_t first);
void layer_item_reset_transform(int32_t layer, int32_t item);
void layer_item_clear(uint32_t layer, int32_t item, int reset);
void layer_clear_ex(uint32_t layer, int reset, int clear_items);
void layer_clear(uint32_t layer);
void layer_clear_fade(int reset, int clear_items);
void layer_clear_from(int32_t first, int full);
