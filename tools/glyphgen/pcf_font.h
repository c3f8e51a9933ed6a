// Reader for X11 PCF bitmap fonts (optionally gzip-compressed), used by the
// glyph generator to take the built-in 8-bit glyphs from a font package.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct PcfGlyph {
  int left = 0;      // left side bearing: first bitmap column relative to the origin
  int right = 0;     // right side bearing
  int advance = 0;   // character width
  int ascent = 0;    // rows above the baseline
  int descent = 0;   // rows below the baseline
  // Ink rows from the top of the glyph (ascent + descent rows); bit k of a
  // row is bitmap column k, counted from the left side bearing.
  std::vector<uint32_t> rows;
};

struct PcfFont {
  int font_ascent = 0;
  int font_descent = 0;
  std::map<uint32_t, PcfGlyph> glyphs;  // by encoding (Unicode for iso10646 fonts)
};

// Reads the font at path; returns false with a message in error on failure.
bool pcf_read_font(const std::string& path, PcfFont& font, std::string& error);
