// Text setters of the overlay layers: put a text onto a layer or an item of
// the layer table, place and colour it and make it visible. Each text is
// copied into a block owned by the table, so callers may pass temporary or
// shared text. Main thread, between frames.
#pragma once

#include <cstdint>

// Text kinds: 1 = 16-bit units (low byte first, ending in a zero unit);
// 2 = UTF-8, converted and stored as kind 1; 3 = 8-bit text in the bold
// built-in style; any other value = 8-bit text in the normal style.
enum : int {
  TEXT_KIND_UTF16 = 1,
  TEXT_KIND_UTF8 = 2,
  TEXT_KIND_BOLD = 3,
};

// Length of a 16-bit text in bytes: the offset of its first zero unit.
// Used by the setters and the layout.
uint32_t text_length_16(const uint8_t* text);

// Sets the text of a layer (creating the layer) with its position, colour,
// glyph size and text scale, and makes it visible; a null or empty text
// removes the layer's text. Called by the statistics overlay, the wavy texts
// and the productions.
void layer_set_text(uint32_t layer, const void* text, int kind, int option, float x, float y,
                    float r, float g, float b, float a, float size, float scale);
// As layer_set_text, storing flag in the layer's text flag.
void layer_set_text_ex(uint32_t layer, const void* text, int flag, int kind, int option, float x,
                       float y, float r, float g, float b, float a, float size, float scale);
// Sets the text of an item of a layer (creating both); the item keeps its
// width and height. A negative item does nothing.
void layer_item_set_text(uint32_t layer, int32_t item, const void* text, int flag, int kind,
                         int option, float x, float y, float r, float g, float b, float a,
                         float size, float scale);
