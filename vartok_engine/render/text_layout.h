// Text layout: turns the text of a layer or an item of the layer table into
// one textured quad per inked character of the draw list. 8-bit texts use the
// built-in 10 x 10 glyph set (Windows-1250, normal and bold style); 16-bit
// texts use the 16 x 16 glyph table of the Basic Multilingual Plane. Glyph
// pictures become texture slots the first time a code is shown and live for
// the whole process.
#pragma once

#include <cstdint>

// Glyph sets selected by the text kind.
enum : int {
  GLYPH_SET_NORMAL = 0,   // built-in 10 x 10, normal style
  GLYPH_SET_UNICODE = 1,  // the 16 x 16 glyph table
  GLYPH_SET_BOLD = 2,     // built-in 10 x 10, bold style
};

// Width classes of a glyph (low four bits of the cache's class byte).
enum : int {
  GLYPH_WIDE = 0,
  GLYPH_MEDIUM = 1,
  GLYPH_NARROW = 2,
};

// The 32-byte entry of a code in the glyph table: 16 rows top-down of two
// bytes (columns 0-7, then 8-15); the bit of value 2^k is column k.
const uint8_t* glyph_table_entry(uint16_t code);

// The ink pattern of a code in a set: n rows (10 or 16, returned) from the
// top, bit k of a row = column k. Codes outside the built-in set are empty.
int glyph_pattern(int set, uint16_t code, uint16_t rows[16]);

// Descender shift of a code in a set: 1 for , ; g p q y of the built-in set
// (drawn 0.2 x size lower), 2 for j (0.1 x size lower), else 0.
int glyph_descender_shift(int set, uint16_t code);

// What the glyph cache holds for a code after it was first shown.
struct GlyphInfo {
  bool ink;        // false: no texture and no quad
  int texture;     // texture slot of the glyph picture; 0 = drawn untextured
  int width_class; // GLYPH_WIDE, GLYPH_MEDIUM or GLYPH_NARROW
  int descender;   // descender shift
};

// Looks a code up in the set's glyph cache, building its picture and texture
// on the first request; option and sixteen_bit decide how the width class of
// a newly built glyph is found. Thread of the 2D build only.
GlyphInfo text_glyph_lookup(int set, uint16_t code, int option, bool sixteen_bit);

// Lays out the text of a layer (item < 0) or of an item of the layer into
// the draw list, followed by filler entries up to the next multiple of 128.
// Called by the layer build for every visible layer and item with a text.
void text_layout_glyphs(int layer, int item);
