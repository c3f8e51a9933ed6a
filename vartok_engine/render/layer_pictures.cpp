// Layer pictures, the frame echo and the input widgets.
#include "vartok_engine/render/layer_pictures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/input.h"
#include "vartok_engine/render/framebuffer.h"
#include "vartok_engine/render/layer_table.h"
#include "vartok_engine/scene/texture_registry.h"
#include "vartok_engine/scene/texture_table.h"

namespace {

// The echo's pacing and capture numbering; they persist for the process.
long double echo_last_capture = -1000;
// echo_counter numbers the capture slots and wraps according to the run length.
int echo_counter = 0;

// Texture slot of a picture name for a layer: never enlarged on load; 0 for
// a null name.
int unscaled_picture(const char* name) {
  if (name == nullptr) return 0;
  // The global upscale count is zeroed for this one load and then restored, so other loads keep
  // their setting.
  const int saved = tex_get_upscale_count();
  tex_set_upscale_count(0);
  const int texture = tex_get_or_load(name);
  tex_set_upscale_count(saved);
  return texture;
}

// A settled, visible picture in the given colour, without text.
void show_picture(LayerFields& f, int texture, float x, float y, float width, float height, float r,
                  float g, float b, float a) {
  LayerState& s = f.state;
  // Each value is set together with its target and speed is set to 0, so the layer build's glide
  // leaves the picture where it is.
  s.x = s.target_x = x;
  s.y = s.target_y = y;
  s.speed = 0;
  s.width = width;
  s.height = height;
  s.r = s.target_r = r;
  s.g = s.target_g = g;
  s.b = s.target_b = b;
  s.a = s.target_a = a;
  f.visible = 1;
  f.texture = texture;
  // The text is freed because the layer build would lay out a text instead of drawing the picture.
  layer_free_text(f);
}

// Alpha of the copy in layer c of an echo run of `count` layers.
float echo_alpha(float copied, int64_t c, int first, int count, int fade_mode) {
  // Fade mode spreads alpha by position in the run. With first 10 and count 5, layer 12 gets (1 -
  // 2/5) / 4 = 0.15.
  if (fade_mode != 0 && count >= 3) {
    const float age = 1.0f - static_cast<float>(c - first) / static_cast<float>(count);
    return age / static_cast<float>(count == 3 ? 3 : count - 1);
  }
  // Otherwise each copy is fainter than its source by 1/(2*count), or by 1/2 for runs of two or
  // fewer. Count 4 with a copied alpha of 0.5 gives 0.375; the result never drops below 0.
  const float d = count > 2 ? 2.0f * static_cast<float>(count) : 2.0f;
  return std::max(0.0f, copied - 1.0f / d);
}

// Layer c takes the picture of layer c - 1, grown around the centre and
// fainter; nothing but the clear when c - 1 shows no named texture.
void echo_shift(int64_t c, int first, int count, int fade_mode, float growth) {
  const uint32_t layer = static_cast<uint32_t>(c);
  layer_clear(layer);
  const LayerRecord* before = layer_record(layer - 1);
  // A hidden or untextured predecessor leaves layer c just cleared.
  if (before == nullptr || before->visible == 0 || before->texture == 0) return;
  const TextureSlot* slot = tex_slot(before->texture);
  if (slot == nullptr || slot->name == nullptr) return;
  const std::string name = slot->name;
  const LayerState copied = before->state;
  const int texture = unscaled_picture(name.c_str());
  if (!layer_ensure(layer)) return;
  LayerRecord& rec = *layer_record(layer);
  LayerState& s = rec.state;
  s = copied;
  s.speed = 0;
  s.width = copied.width * growth;
  s.height = copied.height * growth;
  // The grown copy is re-centred on the screen: width 0.8 grown by 1.1 becomes 0.88 and starts at
  // x 0.06.
  s.x = s.target_x = (1.0f - s.width) / 2;
  s.y = s.target_y = (1.0f - s.height) / 2;
  s.a = s.target_a = echo_alpha(copied.a, c, first, count, fade_mode);
  rec.visible = 1;
  rec.texture = texture;
  layer_free_text(rec);
  layer_request_redraw(layer);
}

// The character a pressed key gives in a text, or -1: unrestricted 32..255
// (127 only where allowed), restricted 0-9, '_', a-z and '{'.
int text_character(int code, int restricted, bool allow_127) {
  // Unrestricted input takes codes 32..255; with allow_127 false, 127 alone is refused.
  if (restricted == 0) return code >= 32 && code <= 255 && (allow_127 || code != 127) ? code : -1;
  const bool ok = (code >= '0' && code <= '9') || code == '_' || (code >= 'a' && code <= 'z') || code == '{';
  return ok ? code : -1;
}

// Restricted input folds a pressed capital onto its lower-case key, which
// the scan reaches later.
void fold_capital(unsigned char* pressed, int code, int restricted, bool is_pressed) {
  if (restricted != 0 && is_pressed && code >= 'A' && code <= 'Z') {
    // For example, a press on 'A' (65) moves to 'a' (97).
    pressed[code + 32] = pressed[code];
    pressed[code] = 0;
  }
}

void consume(unsigned char* pressed, int code) { pressed[code] = 0; }

}  // namespace

void layer_set_picture(uint32_t layer, const char* name, float x, float y, float width,
                       float height) {
  layer_set_picture_tinted(layer, name, x, y, width, height, 1, 1, 1, 1);
}

void layer_set_picture_tinted(uint32_t layer, const char* name, float x, float y, float width,
                              float height, float r, float g, float b, float a) {
  // Nothing happens when the layer cannot be ensured. A null name gives texture 0, a plain
  // untextured rectangle, as the loading bar uses.
  if (!layer_ensure(layer)) return;
  const int texture = unscaled_picture(name);
  show_picture(*layer_record(layer), texture, x, y, width, height, r, g, b, a);
}

void layer_item_set_picture(int32_t layer, int32_t item, const char* name, float x, float y,
                            float width, float height, float r, float g, float b, float a) {
  if (layer < 0 || item < 0) return;
  const uint32_t n = static_cast<uint32_t>(layer);
  if (!layer_item_ensure(n, item)) return;
  // Item pictures load through tex_get_or_load directly, so the current upscale setting applies to
  // them.
  const int texture = name != nullptr ? tex_get_or_load(name) : 0;
  show_picture(*layer_item_record(n, item), texture, x, y, width, height, r, g, b, a);
}

void layer_echo_frame(int first, int count, int fade_mode, float interval, float growth) {
  if (first < 0 || static_cast<uint32_t>(first) >= kLayerLimit) return;
  const long double now = clock_now();
  // echo_last_capture starts at -1000, so the first call captures. The negated test also refuses a
  // NaN clock or interval.
  if (!(now > echo_last_capture + interval)) return;
  // The run ends at the last layer the table can hold.
  count = static_cast<int>(std::min<int64_t>(count, static_cast<int64_t>(kLayerLimit) - first));

  // The shift runs from the last layer down so each layer copies its predecessor before that
  // predecessor is replaced. First 10 with count 4 moves 12 to 13, then 11 to 12, then 10 to 11.
  for (int64_t c = static_cast<int64_t>(first) + count - 1; c >= static_cast<int64_t>(first) + 1; --c)
    echo_shift(c, first, count, fade_mode, growth);

  ++echo_counter;
  // The counter runs 1..count+1 and then wraps to 0, so count + 2 names rotate; count 4 uses
  // numbers 0..5.
  if (echo_counter > count + 1) echo_counter = 0;
  char name[32];
  std::snprintf(name, sizeof name, "f_b%d#1", echo_counter);
  // Names the slot and, once a frame exists, stores a copy of it there.
  tex_store_frame(name, g_framebuffers.colour, g_framebuffers.width, g_framebuffers.height);

  // An empty slot would show as a plain white screen: the first layer
  // shows the capture only once it holds a frame.
  const int slot = tex_find_by_name(name);
  if (slot > 0 && tex_has_pixels(slot) != 0) {
    // The fresh capture gets alpha 0.4 in fade mode with count above 3, 0.5 for count above 2, and
    // 1 otherwise.
    const float alpha = fade_mode != 0 && count > 3 ? 0.4f : count > 2 ? 0.5f : 1.0f;
    layer_set_picture_tinted(static_cast<uint32_t>(first), name, 0, 0, 1, 1, 1, 1, 1, alpha);
    layer_request_redraw(static_cast<uint32_t>(first));
  }
  // The time is recorded even when the capture had no pixels, so the next attempt waits a full
  // interval.
  echo_last_capture = now;
}

int layer_hit_test(uint32_t layer) {
  const LayerRecord* rec = layer_record(layer);
  if (rec == nullptr) return 0;
  const float px = input_pointer_x_norm(), py = input_pointer_y_norm();
  const LayerState& s = rec->state;
  // The comparisons are strict, so a pointer exactly on an edge is outside. Only the stored
  // rectangle is tested; angle and zoom are ignored.
  return s.x < px && px < s.x + s.width && s.y < py && py < s.y + s.height ? 1 : 0;
}

int layer_slider_value(uint8_t vertical, int steps, int* value, float* knob, float px, float py,
                       float left, float top, float right, float bottom) {
  const bool inside = left < px && px < right && top < py && py < bottom;
  int v = value != nullptr ? *value : 0;
  // With steps of 0 or less the value is pinned at 0 and the knob sits at the start (left, or
  // bottom when vertical).
  if (steps <= 0) {
    v = 0;
  } else if (inside) {
    // Vertical sliders grow upward, so along is 1 at the top. Scaling by steps + 1 gives each
    // value an equal share of the track: steps 4 with along 0.5 gives 2.5, which becomes 2, and
    // along 0.9 gives 4.5, which is capped at 4.
    const double along = vertical != 0 ? 1.0 - (static_cast<double>(py) - top) / (static_cast<double>(bottom) - top)
                                       : (static_cast<double>(px) - left) / (static_cast<double>(right) - left);
    const double scaled = along * (static_cast<double>(steps) + 1.0);
    v = scaled >= steps ? steps : static_cast<int>(scaled);
  }
  // Clamping also brings an out-of-range value passed in back into range when the pointer is
  // outside.
  v = std::clamp(v, 0, std::max(steps, 0));
  if (value != nullptr) *value = v;
  if (knob != nullptr) {
    // The knob sits at the value's share of the track: steps 4, value 1 and a horizontal track
    // from 0.2 to 0.6 give 0.3.
    const float share = steps > 0 ? static_cast<float>(v) / static_cast<float>(steps) : 0.0f;
    *knob = vertical != 0 ? (1.0f - share) * (bottom - top) + top : left + (right - left) * share;
  }
  // The result reports only whether the pointer was inside, not whether the value changed.
  return inside ? 1 : 0;
}

void text_input_append(char* buffer, int maximum, int restricted) {
  if (buffer == nullptr) return;
  unsigned char* pressed = input_pressed_keys();
  // maximum 0 means 256 and a negative maximum means 0. The limit counts characters, so the buffer
  // needs limit + 1 bytes.
  const size_t limit = maximum == 0 ? 256 : static_cast<size_t>(std::max(maximum, 0));
  size_t length = std::strlen(buffer);
  for (int code = 0; code <= 255 && length < limit; ++code) {
    // Only entries exactly equal to 1 are taken here, while text_field_edit takes any non-zero
    // entry.
    fold_capital(pressed, code, restricted, pressed[code] == 1);
    if (pressed[code] != 1) continue;
    const int ch = text_character(code, restricted, true);
    if (ch < 0) continue;
    buffer[length++] = static_cast<char>(ch);
    buffer[length] = 0;
    // Each accepted key is cleared in the shared pressed array, so a later call in the same frame
    // does not take it again.
    consume(pressed, code);
  }
  // Backspace is handled after the scan, so it can remove a character typed in the same frame.
  if (pressed[KEYCODE_BACKSPACE] != 0 && length > 0) {
    buffer[length - 1] = 0;
    consume(pressed, KEYCODE_BACKSPACE);
  }
}

void text_field_edit(char* buffer, int* cursor, int size, int restricted, char* display) {
  if (buffer == nullptr) return;
  unsigned char* pressed = input_pressed_keys();
  int length = static_cast<int>(std::strlen(buffer));
  // A null cursor starts at the end of the text.
  int at = cursor != nullptr ? *cursor : length;
  if (pressed[KEYCODE_LEFT] != 0) {
    --at;
    consume(pressed, KEYCODE_LEFT);
  }
  if (pressed[KEYCODE_RIGHT] != 0) {
    ++at;
    consume(pressed, KEYCODE_RIGHT);
  }
  // The clamp comes after the arrow keys, so a stored cursor beyond the text ends up at its end.
  at = std::clamp(at, 0, length);

  // Insert only while the new character and the terminator fit.
  for (int code = 0; code <= 255 && length + 2 <= size; ++code) {
    fold_capital(pressed, code, restricted, pressed[code] != 0);
    if (pressed[code] == 0) continue;
    const int ch = text_character(code, restricted, false);
    if (ch < 0) continue;
    // This shifts the tail, terminator included, one byte right. For 'abc' with at 1, typing 'x'
    // gives 'axbc' with the cursor at 2.
    std::memmove(buffer + at + 1, buffer + at, static_cast<size_t>(length - at) + 1);
    buffer[at++] = static_cast<char>(ch);
    ++length;
    consume(pressed, code);
  }
  // Backspace deletes before the cursor; Delete removes the character at it.
  if (pressed[KEYCODE_BACKSPACE] != 0 && length > 0 && at > 0) {
    std::memmove(buffer + at - 1, buffer + at, static_cast<size_t>(length - at) + 1);
    --at;
    --length;
    consume(pressed, KEYCODE_BACKSPACE);
  }
  // Delete at the end of the text changes nothing but is still consumed.
  if (pressed[KEYCODE_DELETE] != 0 && length > 0) {
    if (at < length) {
      // length - at bytes include the terminator, because the tail starts one byte past the
      // removed character.
      std::memmove(buffer + at, buffer + at + 1, static_cast<size_t>(length - at));
      --length;
    }
    consume(pressed, KEYCODE_DELETE);
  }
  if (cursor != nullptr) *cursor = at;

  if (display == nullptr || size <= 0) return;
  // quarter counts quarter seconds, so the caret alternates every half second between '|' and
  // character code 255.
  const long long quarter = static_cast<long long>(clock_now() * 4);
  const std::string before(buffer, static_cast<size_t>(at));
  if (quarter % 4 < 2) std::snprintf(display, static_cast<size_t>(size), "%s|%s", before.c_str(), buffer + at);
  else std::snprintf(display, static_cast<size_t>(size), "%s%c%s", before.c_str(), 255, buffer + at);
  // An empty display becomes a single space.
  if (display[0] == 0 && size >= 2) std::strcpy(display, " ");
}
