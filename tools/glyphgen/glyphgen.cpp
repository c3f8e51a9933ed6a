// Glyph generator: builds the compiled-in glyph data of the text layout from
// the installed font packages.
//
//   glyphgen <unifont.hex> <unifont_jp.hex> <normal.pcf[.gz]> <bold.pcf[.gz]> <out dir>
//
// Writes two files into <out dir>:
//   glyphs_bmp.inc      the 16 x 16 table of the Basic Multilingual Plane:
//                       65536 entries of 32 bytes, 16 rows of two bytes,
//                       bit k of a byte = column k (+ 8 for the second byte).
//   glyphs_builtin.inc  the 10 x 10 set of the 8-bit texts (Windows-1250),
//                       normal and bold style; bit k of a row = column k.
#include "pcf_font.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kCodes = 65536;
constexpr int kEntryBytes = 32;
constexpr int kCell = 10;

uint8_t reverse_bits(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b >> i & 1) r |= uint8_t(0x80 >> i);
  return r;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Kana, CJK ideographs and full-width forms: these take the Japanese-style
// pictures.
bool prefers_japanese_form(uint32_t c) {
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

// Codes that never show a picture: the control codes and space, DEL and the
// C1 controls, the surrogates and the two non-characters at the end.
bool has_no_glyph(uint32_t c) {
  return c <= 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF) || c >= 0xFFFE;
}

// Reads a .hex font and stores the entries accepted by keep() into table.
bool read_hex(const std::string& path, std::vector<uint8_t>& table, bool (*keep)(uint32_t)) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "glyphgen: cannot read %s\n", path.c_str());
    return false;
  }
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    uint32_t code = 0;
    bool ok = colon <= 6;
    for (size_t i = 0; i < colon && ok; ++i) {
      int v = hex_value(line[i]);
      ok = v >= 0;
      code = code * 16 + uint32_t(v);
    }
    std::string bits = line.substr(colon + 1);
    if (!ok || (bits.size() != 32 && bits.size() != 64)) {
      std::fprintf(stderr, "glyphgen: %s:%d: malformed entry\n", path.c_str(), line_no);
      return false;
    }
    if (code >= kCodes || !keep(code)) continue;
    uint8_t bytes[32];
    for (size_t i = 0; i < bits.size() / 2; ++i) {
      int hi = hex_value(bits[2 * i]), lo = hex_value(bits[2 * i + 1]);
      if (hi < 0 || lo < 0) {
        std::fprintf(stderr, "glyphgen: %s:%d: malformed entry\n", path.c_str(), line_no);
        return false;
      }
      bytes[i] = uint8_t(hi << 4 | lo);
    }
    uint8_t* entry = &table[size_t(code) * kEntryBytes];
    for (int r = 0; r < 16; ++r) {
      if (bits.size() == 32) {  // 8 columns: one byte per row
        entry[2 * r] = reverse_bits(bytes[r]);
        entry[2 * r + 1] = 0;
      } else {  // 16 columns: two bytes per row, leftmost first
        entry[2 * r] = reverse_bits(bytes[2 * r]);
        entry[2 * r + 1] = reverse_bits(bytes[2 * r + 1]);
      }
    }
  }
  return true;
}

// Writes bytes as one string literal, in lines of moderate length. Octal
// escapes are used for everything outside plain printable characters; a short
// "\0" is used when the next character is not an octal digit.
void write_string_literal(std::ostream& out, const std::vector<uint8_t>& bytes) {
  std::string line;
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint8_t b = bytes[i];
    bool next_is_digit = i + 1 < bytes.size() && bytes[i + 1] >= '0' && bytes[i + 1] <= '7';
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\' && b != '?') {
      line += char(b);
    } else if (b == 0 && !next_is_digit) {
      line += "\\0";
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\%03o", b);
      line += esc;
    }
    if (line.size() >= 120) {
      out << '"' << line << "\"\n";
      line.clear();
    }
  }
  out << '"' << line << '"';
}

// --- Built-in 10 x 10 set ---------------------------------------------------

// The codes of the built-in set and their Unicode characters (Windows-1250).
struct BuiltinCode {
  int code;
  uint32_t unicode;
};

std::vector<BuiltinCode> builtin_codes() {
  std::vector<BuiltinCode> codes;
  for (int c = 33; c <= 126; ++c)
    if (c != 96) codes.push_back({c, uint32_t(c)});
  const BuiltinCode upper[] = {
      {128, 0x20AC}, {163, 0x0141}, {164, 0x00A4}, {179, 0x0142}, {193, 0x00C1},
      {201, 0x00C9}, {205, 0x00CD}, {211, 0x00D3}, {213, 0x0150}, {214, 0x00D6},
      {215, 0x00D7}, {218, 0x00DA}, {219, 0x0170}, {220, 0x00DC}, {223, 0x00DF},
      {225, 0x00E1}, {233, 0x00E9}, {237, 0x00ED}, {243, 0x00F3}, {245, 0x0151},
      {246, 0x00F6}, {247, 0x00F7}, {250, 0x00FA}, {251, 0x0171}, {252, 0x00FC}};
  for (const auto& u : upper) codes.push_back(u);
  return codes;
}

bool is_lower_case(int code) {
  if (code >= 'a' && code <= 'z') return true;
  switch (code) {
    case 179: case 223: case 225: case 233: case 237: case 243:
    case 245: case 246: case 250: case 251: case 252:
      return true;
    default:
      return false;
  }
}

// Rows below the baseline that the cell keeps: the descender glyphs are drawn
// lower by the layout (two pixels for shift 1, one for 'j'), so their tails
// get that many rows at the bottom of the cell.
int cell_descent(int code) {
  switch (code) {
    case ',': case ';': case 'g': case 'p': case 'q': case 'y':
      return 2;
    case 'j':
      return 1;
    default:
      return 0;
  }
}

// One glyph row with its height above the baseline (1 = the row just above).
struct Row {
  uint32_t bits;
  int h;
};

// Removes row i; rows on the far side of the baseline move one row closer.
void remove_row(std::vector<Row>& rows, size_t i) {
  bool above = rows[i].h >= 1;
  for (size_t k = 0; k < rows.size(); ++k) {
    if (above && k < i) rows[k].h -= 1;
    if (!above && k > i) rows[k].h += 1;
  }
  rows.erase(rows.begin() + long(i));
}

// Index of a row in [lo_h, hi_h] equal to its neighbour towards the baseline,
// nearest to the height prefer_h; -1 when there is none.
int find_duplicate(const std::vector<Row>& rows, int lo_h, int hi_h, int prefer_h) {
  int best = -1;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].h < lo_h || rows[i].h > hi_h || rows[i].bits == 0) continue;
    size_t j = rows[i].h >= 1 ? i + 1 : i - 1;  // the neighbour nearer the baseline
    if (j >= rows.size() || (rows[i].h < 1 && i == 0)) continue;
    if (rows[j].bits != rows[i].bits) continue;
    if (best < 0 || std::abs(rows[i].h - prefer_h) < std::abs(rows[size_t(best)].h - prefer_h))
      best = int(i);
  }
  return best;
}

// Fits a font glyph into the 10 x 10 cell: capitals keep their ten rows above
// the baseline, lower-case letters lose one row of their seven-row body so
// that the x-height starts at row 4, descender tails are shortened to the rows
// the cell keeps for them, and whatever is still too tall loses repeated rows,
// then empty gaps, then its outermost rows.
void fit_glyph(const PcfGlyph& g, int code, uint16_t out[kCell]) {
  std::vector<Row> rows;
  for (size_t y = 0; y < g.rows.size(); ++y) {
    uint32_t bits = g.left >= 0 ? g.rows[y] << g.left : g.rows[y] >> -g.left;
    rows.push_back({bits, g.ascent - int(y)});
  }
  while (!rows.empty() && rows.front().bits == 0) rows.erase(rows.begin());
  while (!rows.empty() && rows.back().bits == 0) rows.pop_back();
  if (rows.empty()) return;

  if (is_lower_case(code)) {
    int i = find_duplicate(rows, 1, 7, 4);
    if (i < 0) {
      for (size_t k = 0; k < rows.size(); ++k)
        if (rows[k].h == 4) i = int(k);
    }
    if (i >= 0) remove_row(rows, size_t(i));
  }

  const int descent = cell_descent(code);
  const int ascent = kCell - descent;
  while (rows.front().h > ascent) {
    int i = find_duplicate(rows, 1, 99, 5);
    if (i < 0) {
      for (size_t k = 1; k + 1 < rows.size() && i < 0; ++k)
        if (rows[k].bits == 0 && rows[k].h >= 1) i = int(k);
    }
    remove_row(rows, i < 0 ? 0 : size_t(i));
  }
  // Glyphs that reach below the baseline without being descender glyphs
  // ('_', brackets) move up first as far as the cell allows.
  int overflow = 1 - descent - rows.back().h;
  int room = ascent - rows.front().h;
  if (overflow > 0 && room > 0)
    for (Row& r : rows) r.h += std::min(overflow, room);
  while (rows.back().h <= -descent && rows.size() > 1) {
    int i = find_duplicate(rows, -99, 0, 0);
    if (i < 0) {
      // Keep the bottom of the tail, drop the row just below the baseline.
      for (size_t k = 0; k < rows.size() && i < 0; ++k)
        if (rows[k].h <= 0 && k + 1 < rows.size()) i = int(k);
    }
    remove_row(rows, i < 0 ? rows.size() - 1 : size_t(i));
  }
  for (const Row& r : rows) {
    int cell_row = ascent - r.h;
    if (cell_row >= 0 && cell_row < kCell) out[cell_row] = uint16_t(r.bits & 0x3FF);
  }
}

// The letter 'A' of both styles, ink columns by row, as the glyph set
// defines it.
void set_letter_a(uint16_t normal[kCell], uint16_t bold[kCell]) {
  auto cols = [](std::initializer_list<int> list) {
    uint16_t bits = 0;
    for (int c : list) bits |= uint16_t(1u << c);
    return bits;
  };
  const uint16_t n[kCell] = {cols({5}),       cols({4, 6}),    cols({3, 7}),
                             cols({2, 8}),    cols({1, 8}),    cols({1, 2, 3, 4, 5, 6, 7, 8}),
                             cols({1, 8}),    cols({1, 8}),    cols({1, 8}),
                             cols({1, 8})};
  const uint16_t b[kCell] = {cols({5}),
                             cols({4, 5, 6}),
                             cols({3, 4, 6, 7}),
                             cols({2, 3, 7, 8}),
                             cols({1, 2, 8, 9}),
                             cols({1, 2, 3, 4, 5, 6, 7, 8, 9}),
                             cols({1, 2, 3, 4, 5, 6, 7, 8, 9}),
                             cols({1, 2, 8, 9}),
                             cols({1, 2, 8, 9}),
                             cols({1, 2, 8, 9})};
  for (int r = 0; r < kCell; ++r) {
    normal[r] = n[r];
    bold[r] = b[r];
  }
}

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "glyphgen: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr,
                 "usage: glyphgen <unifont.hex> <unifont_jp.hex> <normal.pcf> <bold.pcf> <out dir>\n");
    return 2;
  }
  const std::string out_dir = argv[5];

  std::vector<uint8_t> table(size_t(kCodes) * kEntryBytes, 0);
  if (!read_hex(argv[1], table, [](uint32_t c) { return !prefers_japanese_form(c); }) ||
      !read_hex(argv[2], table, [](uint32_t c) { return prefers_japanese_form(c); }))
    return 1;
  for (uint32_t c = 0; c < kCodes; ++c)
    if (has_no_glyph(c)) std::fill_n(table.begin() + long(c) * kEntryBytes, kEntryBytes, 0);

  std::ostringstream bmp;
  bmp << "// Generated by tools/glyphgen from the unifont package. Do not edit.\n"
      << "// 65536 entries of 32 bytes: 16 rows of two bytes, bit k = column k.\n"
      << "static const char kGlyphTableBytes[] =\n";
  write_string_literal(bmp, table);
  bmp << ";\n";

  PcfFont fonts[2];
  for (int s = 0; s < 2; ++s) {
    std::string error;
    if (!pcf_read_font(argv[3 + s], fonts[s], error)) {
      std::fprintf(stderr, "glyphgen: %s\n", error.c_str());
      return 1;
    }
  }
  uint16_t cells[2][256][kCell] = {};
  for (const BuiltinCode& bc : builtin_codes()) {
    for (int s = 0; s < 2; ++s) {
      auto it = fonts[s].glyphs.find(bc.unicode);
      if (it == fonts[s].glyphs.end()) {
        std::fprintf(stderr, "glyphgen: %s has no glyph U+%04X\n", argv[3 + s], bc.unicode);
        return 1;
      }
      fit_glyph(it->second, bc.code, cells[s][bc.code]);
    }
  }
  set_letter_a(cells[0]['A'], cells[1]['A']);

  std::ostringstream builtin;
  builtin << "// Generated by tools/glyphgen from a misc-fixed bitmap font. Do not edit.\n"
          << "// [style: 0 normal, 1 bold][Windows-1250 code][row], bit k = column k.\n"
          << "static const unsigned short kBuiltinGlyphRows[2][256][10] = {\n";
  for (int s = 0; s < 2; ++s) {
    builtin << "{\n";
    for (int c = 0; c < 256; ++c) {
      builtin << "{";
      for (int r = 0; r < kCell; ++r) builtin << cells[s][c][r] << (r + 1 < kCell ? "," : "");
      builtin << "},\n";
    }
    builtin << "},\n";
  }
  builtin << "};\n";

  if (!write_file(out_dir + "/glyphs_bmp.inc", bmp.str()) ||
      !write_file(out_dir + "/glyphs_builtin.inc", builtin.str()))
    return 1;
  return 0;
}
