#include "vartok_engine/render/utf8_text.h"

#include <cstdlib>

namespace {

// The conversion buffer: a block of 16-bit units (stored as bytes, low byte
// first) with its capacity in units; it has room for 8 units more than the
// capacity.
uint8_t* g_convert_block = nullptr;
int g_convert_capacity = 0;

constexpr int kResetCapacity = 100000;

bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

void set_length(int* out_length, int n) {
  if (out_length) *out_length = n;
}

}  // namespace

int text_utf8_decode_char(const uint8_t* bytes, int* out_length) {
  if (!bytes) {
    set_length(out_length, 0);
    return 32;
  }
  const uint8_t b0 = bytes[0];
  if (b0 < 0x80) {
    set_length(out_length, 1);
    return b0;
  }
  int follow;  // number of continuation bytes the lead byte asks for
  int value;
  if (b0 < 0xC0) {
    set_length(out_length, 1);
    return 32;
  } else if (b0 < 0xE0) {
    follow = 1;
    value = b0 & 0x1F;
  } else if (b0 < 0xF0) {
    follow = 2;
    value = b0 & 0x0F;
  } else if (b0 < 0xF8) {
    follow = 3;
    value = b0 & 0x07;
  } else {
    set_length(out_length, 1);
    return 32;
  }
  // Each following byte is read only after the one before it proved to be a
  // continuation byte; a zero terminator is not one, so reading stops there.
  for (int k = 1; k <= follow; ++k) {
    const uint8_t b = bytes[k];
    if (!is_continuation(b)) {
      set_length(out_length, k);
      return 32;
    }
    value = value * 64 + (b & 0x3F);
  }
  set_length(out_length, follow + 1);
  return value;
}

const uint8_t* text_utf8_to_utf16(const char* text) {
  if (!text) return nullptr;
  if (g_convert_capacity > kResetCapacity) {
    std::free(g_convert_block);
    g_convert_block = nullptr;
    g_convert_capacity = 0;
  }
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  for (int i = 0;; ++i) {
    if (i + 4 >= g_convert_capacity) {
      const size_t bytes = 4 * size_t(i) + 144;
      void* grown = std::realloc(g_convert_block, bytes);
      if (!grown) return nullptr;
      g_convert_block = static_cast<uint8_t*>(grown);
      g_convert_capacity = 2 * i + 64;
    }
    int length = 0;
    int code = *p ? text_utf8_decode_char(p, &length) : 0;
    if (code == 0) {
      g_convert_block[2 * i] = 0;
      g_convert_block[2 * i + 1] = 0;
      return g_convert_block;
    }
    p += length;
    uint32_t unit = uint32_t(code) & 0xFFFF;
    if (unit == 0) unit = 32;  // U+10000, U+20000, ...: keep the text going
    g_convert_block[2 * i] = uint8_t(unit & 0xFF);
    g_convert_block[2 * i + 1] = uint8_t(unit >> 8);
  }
}

int text_utf8_buffer_capacity() { return g_convert_capacity; }
