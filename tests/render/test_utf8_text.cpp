#include "vartok_engine/render/utf8_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct DecodeCase {
  std::vector<uint8_t> bytes;  // followed by a zero byte
  int code;
  int length;
};

TEST(Utf8Decode, SequencesAndInvalidForms) {
  const DecodeCase cases[] = {
      {{0x41}, 65, 1},
      {{0xC3, 0xA9}, 233, 2},
      {{0xE2, 0x82, 0xAC}, 8364, 3},
      {{0xF0, 0x9F, 0x98, 0x80}, 128512, 4},
      {{0x80}, 32, 1},
      {{0xBF}, 32, 1},
      {{0xC3, 0x41}, 32, 1},
      {{0xC3, 0xC3}, 32, 1},              // a lead byte is no continuation
      {{0xE2, 0xE2, 0x82, 0xAC}, 32, 1},
      {{0xE2, 0x41}, 32, 1},
      {{0xE2, 0x82, 0x41}, 32, 2},
      {{0xF0, 0x41}, 32, 1},
      {{0xF0, 0x9F, 0x41}, 32, 2},
      {{0xF0, 0x9F, 0x98, 0x41}, 32, 3},
      {{0xF8}, 32, 1},
      {{0xFF, 0x80}, 32, 1},
      {{0xC0, 0x80}, 0, 2},              // overlong zero decodes like any other
      {{0xED, 0xA0, 0x80}, 0xD800, 3},   // surrogate value decodes as is
      {{0xF7, 0xBF, 0xBF, 0xBF}, 0x1FFFFF, 4},
      {{}, 0, 1},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> text = c.bytes;
    text.push_back(0);
    int length = -1;
    EXPECT_EQ(text_utf8_decode_char(text.data(), &length), c.code) << "first byte " << int(text[0]);
    EXPECT_EQ(length, c.length) << "first byte " << int(text[0]);
  }
  int length = -1;
  EXPECT_EQ(text_utf8_decode_char(nullptr, &length), 32);
  EXPECT_EQ(length, 0);
}

// A truncated sequence at the very end of a block: the decoder must stop at
// the terminating zero byte and never look at the bytes after it (the block is
// exactly as long as the text, so AddressSanitizer catches any overread).
TEST(Utf8Decode, TruncatedSequenceStopsAtTerminator) {
  const std::vector<std::vector<uint8_t>> texts = {
      {0xC3, 0}, {0xE2, 0}, {0xE2, 0x82, 0}, {0xF0, 0}, {0xF0, 0x9F, 0}, {0xF0, 0x9F, 0x98, 0}};
  for (const auto& t : texts) {
    auto* block = new uint8_t[t.size()];
    std::memcpy(block, t.data(), t.size());
    int length = -1;
    EXPECT_EQ(text_utf8_decode_char(block, &length), 32);
    EXPECT_EQ(length, int(t.size()) - 1);
    delete[] block;
  }
}

std::vector<uint8_t> converted(const char* text) {
  const uint8_t* out = text_utf8_to_utf16(text);
  std::vector<uint8_t> bytes;
  if (!out) return bytes;
  for (size_t i = 0;; i += 2) {
    bytes.push_back(out[i]);
    bytes.push_back(out[i + 1]);
    if (out[i] == 0 && out[i + 1] == 0) break;
  }
  return bytes;
}

TEST(Utf8Convert, UnitsLowByteFirst) {
  struct Case {
    const char* text;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"A\xC3\xA9", {0x41, 0, 0xE9, 0, 0, 0}},
      {"\xF0\x9F\x98\x80", {0x00, 0xF6, 0, 0}},          // low 16 bits of U+1F600
      {"a\xC0\x80" "b", {0x61, 0, 0, 0}},                // overlong zero ends the text
      {"", {0, 0}},
      {"\xE5\xA4\xA2", {0x22, 0x59, 0, 0}},              // U+5922
      {"\xF0\x90\x80\x80x", {0x20, 0, 0x78, 0, 0, 0}},   // U+10000 does not end the text
      {"\xF0\xA0\x80\x80" "y", {0x20, 0, 0x79, 0, 0, 0}},  // U+20000 neither
      {"a\xC3", {0x61, 0, 0x20, 0, 0, 0}},               // truncated sequence at the end
      {"\xC3\xC3\xA9", {0x20, 0, 0xE9, 0, 0, 0}},          // a broken sequence keeps the next
      {"\xE2\xE2\x82\xAC", {0x20, 0, 0xAC, 0x20, 0, 0}},  // character whole
  };
  for (const auto& c : cases) EXPECT_EQ(converted(c.text), c.bytes) << c.text;
  EXPECT_EQ(text_utf8_to_utf16(nullptr), nullptr);
}

TEST(Utf8Convert, BufferGrowthAndReset) {
  // Drive the buffer beyond the reset size, then check that the next call
  // starts again from the first block.
  std::string longest(70000, 'a');
  ASSERT_NE(text_utf8_to_utf16(longest.c_str()), nullptr);
  EXPECT_GT(text_utf8_buffer_capacity(), 100000);
  ASSERT_NE(text_utf8_to_utf16(""), nullptr);
  EXPECT_EQ(text_utf8_buffer_capacity(), 64);

  // Unit 60 is the first that needs more room: 2 x 60 + 64 units.
  std::string fifty_nine(59, 'b');
  text_utf8_to_utf16(fifty_nine.c_str());
  EXPECT_EQ(text_utf8_buffer_capacity(), 64);
  std::string sixty(60, 'b');
  const uint8_t* out = text_utf8_to_utf16(sixty.c_str());
  EXPECT_EQ(text_utf8_buffer_capacity(), 184);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out[2 * 59], 'b');
  EXPECT_EQ(out[2 * 60], 0);
  EXPECT_EQ(out[2 * 60 + 1], 0);

  // The buffer never shrinks below what it has reached.
  text_utf8_to_utf16("c");
  EXPECT_EQ(text_utf8_buffer_capacity(), 184);
}

}  // namespace
