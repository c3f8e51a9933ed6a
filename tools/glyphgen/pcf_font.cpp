/*
 * Reads a PCF bitmap font, gzip-compressed or plain, into a map from 16-bit character code to
 * glyph metrics with one bit mask per pixel row. pcf_read_font loads the whole file, reads the
 * table of contents, then parses the accelerator, metrics, bitmap and encoding tables in that
 * order. The order matters: bitmaps are matched to the metrics by count and sized from each
 * glyph's box, and the encodings copy the finished metrics entries into font.glyphs. Each table is
 * read through a Cursor bounded to that table's span. Any missing, malformed or truncated table
 * returns false with a message in error.
 */
#include "pcf_font.h"

#include <zlib.h>

#include <cstring>

namespace {

// Table type bits as found in the table of contents; a font may carry either accelerator kind.
constexpr uint32_t kPcfMetrics = 1u << 2;
constexpr uint32_t kPcfBitmaps = 1u << 3;
constexpr uint32_t kPcfEncodings = 1u << 5;
constexpr uint32_t kPcfAccelerators = 1u << 1;
constexpr uint32_t kPcfBdfAccelerators = 1u << 8;

// Metrics are stored compressed when the format's high bits equal this value.
constexpr uint32_t kFormatCompressedMetrics = 0x100;
constexpr uint32_t kFormatMask = 0xFFFFFF00u;

// gzopen also reads an uncompressed file. Bytes are appended to out, and an open or read error
// returns false.
bool read_all(const std::string& path, std::vector<uint8_t>& out) {
  gzFile f = gzopen(path.c_str(), "rb");  // reads plain files as they are
  if (!f) return false;
  uint8_t buf[65536];
  for (;;) {
    int n = gzread(f, buf, sizeof buf);
    if (n < 0) {
      gzclose(f);
      return false;
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  gzclose(f);
  return true;
}

// Bounds-checked reader of one table; every read past the end sets bad.
struct Cursor {
  // pos is an absolute offset into the whole file and end is the exclusive end of the current
  // table. A read that would cross end returns 0 and sets bad instead of touching the data.
  const std::vector<uint8_t>& data;
  size_t pos;
  size_t end;
  bool big_endian = false;
  bool bad = false;

  uint32_t u8() {
    if (pos + 1 > end) { bad = true; return 0; }
    return data[pos++];
  }
  uint32_t u16() {
    if (pos + 2 > end) { bad = true; return 0; }
    uint32_t a = data[pos], b = data[pos + 1];
    pos += 2;
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  }
  // In little-endian order the bytes 01 02 03 04 give 0x04030201; in big-endian order they give
  // 0x01020304.
  uint32_t u32() {
    if (pos + 4 > end) { bad = true; return 0; }
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      uint32_t byte = data[pos + (big_endian ? i : 3 - i)];
      v = v << 8 | byte;
    }
    pos += 4;
    return v;
  }
  // The format word of a table is always little-endian; it selects the
  // byte order of the rest.
  uint32_t format() {
    bool saved = big_endian;
    big_endian = false;
    uint32_t f = u32();
    // Bit value 4 of the format word selects big-endian byte order for the rest of the table.
    big_endian = (f & 4) != 0;
    (void)saved;
    return f;
  }
};

struct TableEntry {
  uint32_t type, format, size, offset;
};

}  // namespace

bool pcf_read_font(const std::string& path, PcfFont& font, std::string& error) {
  std::vector<uint8_t> data;
  if (!read_all(path, data)) {
    error = "cannot read " + path;
    return false;
  }
  // The magic bytes must come first, followed by at least the four-byte table count.
  if (data.size() < 8 || std::memcmp(data.data(), "\1fcp", 4) != 0) {
    error = path + ": not a PCF font";
    return false;
  }
  Cursor head{data, 4, data.size()};
  uint32_t count = head.u32();
  std::vector<TableEntry> tables;
  // The loop stops once the header reads past the file end; that case is reported as missing
  // tables below.
  for (uint32_t i = 0; i < count && !head.bad; ++i) {
    TableEntry t{head.u32(), head.u32(), head.u32(), head.u32()};
    // An offset past the end is rejected, while an oversized size is clamped so every later Cursor
    // stays inside the data.
    if (t.offset > data.size()) {
      error = path + ": table outside the file";
      return false;
    }
    // The last table's size may count padding beyond the end of the file.
    if (t.size > data.size() - t.offset) t.size = uint32_t(data.size() - t.offset);
    tables.push_back(t);
  }
  auto find = [&](uint32_t type) -> const TableEntry* {
    for (const auto& t : tables)
      if (t.type == type) return &t;
    return nullptr;
  };
  const TableEntry* metrics_t = find(kPcfMetrics);
  const TableEntry* bitmaps_t = find(kPcfBitmaps);
  const TableEntry* enc_t = find(kPcfEncodings);
  // The BDF accelerator table takes precedence when both kinds are present.
  const TableEntry* accel_t = find(kPcfBdfAccelerators);
  if (!accel_t) accel_t = find(kPcfAccelerators);
  if (head.bad || !metrics_t || !bitmaps_t || !enc_t) {
    error = path + ": missing tables";
    return false;
  }

  if (accel_t) {
    Cursor c{data, accel_t->offset, size_t(accel_t->offset) + accel_t->size};
    c.format();
    // Eight flag bytes follow the format word, then the font's ascent and descent.
    c.pos += 8;  // eight flag bytes
    font.font_ascent = int32_t(c.u32());
    font.font_descent = int32_t(c.u32());
  }

  // Metrics.
  std::vector<PcfGlyph> metrics;
  {
    Cursor c{data, metrics_t->offset, size_t(metrics_t->offset) + metrics_t->size};
    uint32_t f = c.format();
    // Compressed entries are five bytes, each biased by 0x80, so a stored byte 0x85 means 5.
    // Uncompressed entries are six signed 16-bit fields.
    if ((f & kFormatMask) == kFormatCompressedMetrics) {
      uint32_t n = c.u16();
      for (uint32_t i = 0; i < n && !c.bad; ++i) {
        PcfGlyph g;
        g.left = int(c.u8()) - 0x80;
        g.right = int(c.u8()) - 0x80;
        g.advance = int(c.u8()) - 0x80;
        g.ascent = int(c.u8()) - 0x80;
        g.descent = int(c.u8()) - 0x80;
        metrics.push_back(g);
      }
    } else {
      uint32_t n = c.u32();
      for (uint32_t i = 0; i < n && !c.bad; ++i) {
        PcfGlyph g;
        g.left = int16_t(c.u16());
        g.right = int16_t(c.u16());
        g.advance = int16_t(c.u16());
        g.ascent = int16_t(c.u16());
        g.descent = int16_t(c.u16());
        c.u16();  // attributes
        metrics.push_back(g);
      }
    }
    if (c.bad) {
      error = path + ": truncated metrics";
      return false;
    }
  }

  // Bitmaps.
  {
    Cursor c{data, bitmaps_t->offset, size_t(bitmaps_t->offset) + bitmaps_t->size};
    uint32_t f = c.format();
    uint32_t n = c.u32();
    if (n != metrics.size()) {
      error = path + ": bitmap and metric counts differ";
      return false;
    }
    std::vector<uint32_t> offsets(n);
    for (auto& o : offsets) o = c.u32();
    uint32_t sizes[4];
    for (auto& s : sizes) s = c.u32();
    if (c.bad) {
      error = path + ": truncated bitmaps";
      return false;
    }
    const size_t base = c.pos;
    // Row padding comes from the low two bits. With f & 3 == 2, a 10-pixel-wide glyph needs 2
    // bytes per row, padded to 4.
    const uint32_t pad = 1u << (f & 3);
    const bool msb_bit_first = (f & 8) != 0;
    const bool msb_byte_first = (f & 4) != 0;
    const uint32_t unit = 1u << ((f >> 4) & 3);
    // The table stores four total sizes, one per padding choice, and the one matching this
    // format's padding is used.
    const size_t data_size = sizes[f & 3];
    if (data_size > c.end - base) {
      error = path + ": bitmap data outside the table";
      return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
      PcfGlyph& g = metrics[i];
      int width = g.right - g.left;
      int height = g.ascent + g.descent;
      // Glyphs with an empty box keep empty rows but still take part in the encodings.
      if (width <= 0 || height <= 0) continue;
      if (width > 32) {
        error = path + ": glyph wider than 32 pixels";
        return false;
      }
      uint32_t row_bytes = (uint32_t(width) + 7) / 8;
      row_bytes = (row_bytes + pad - 1) / pad * pad;
      if (offsets[i] > data_size || size_t(row_bytes) * height > data_size - offsets[i]) {
        error = path + ": glyph bitmap outside the table";
        return false;
      }
      const uint8_t* p = data.data() + base + offsets[i];
      g.rows.assign(height, 0);
      for (int y = 0; y < height; ++y) {
        std::vector<uint8_t> row(p + size_t(y) * row_bytes, p + size_t(y + 1) * row_bytes);
        // When byte order and bit order differ, the bytes inside each unit are reversed, after
        // which the bits are read by msb_bit_first alone.
        if (unit > 1 && msb_byte_first != msb_bit_first) {
          for (size_t k = 0; k + unit <= row.size(); k += unit)
            for (uint32_t a = 0, b = unit - 1; a < b; ++a, --b) std::swap(row[k + a], row[k + b]);
        }
        uint32_t bits = 0;
        for (int x = 0; x < width; ++x) {
          uint8_t byte = row[x / 8];
          int bit = msb_bit_first ? 7 - (x % 8) : (x % 8);
          // Bit x of a row mask is pixel column x counted from the left of the glyph box.
          if (byte >> bit & 1) bits |= 1u << x;
        }
        g.rows[y] = bits;
      }
    }
  }

  // Encodings.
  {
    Cursor c{data, enc_t->offset, size_t(enc_t->offset) + enc_t->size};
    c.format();
    // min2/max2 bound the second byte of a code and min1/max1 bound the first; indices follow row
    // by row, with the first byte as the outer loop.
    uint32_t min2 = c.u16(), max2 = c.u16(), min1 = c.u16(), max1 = c.u16();
    c.u16();  // default character
    if (c.bad || max2 < min2 || max1 < min1) {
      error = path + ": bad encoding table";
      return false;
    }
    for (uint32_t b1 = min1; b1 <= max1; ++b1) {
      for (uint32_t b2 = min2; b2 <= max2; ++b2) {
        uint32_t index = c.u16();
        if (c.bad) {
          error = path + ": truncated encoding table";
          return false;
        }
        // 0xFFFF marks a code without a glyph. The key is b1 << 8 | b2, so b1 = 0x01 and b2 = 0x41
        // give 0x0141.
        if (index == 0xFFFF || index >= metrics.size()) continue;
        font.glyphs[b1 << 8 | b2] = metrics[index];
      }
    }
  }
  return true;
}
