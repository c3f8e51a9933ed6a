/*
 * Tests how texts are set on layers and items: they are copied into a block of their own with four
 * zero bytes after them, UTF-8 is stored as 16-bit units, and a null or empty text only removes
 * the text. The tests also check which position, colour and size fields each text setter writes,
 * and when an item's text block is reused. Results are read back through layer_record and
 * layer_item_record from the layer table.
 */
#include "vartok_engine/render/layer_text.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/render/layer_fixture.h"
#include "vartok_engine/render/layer_table.h"

namespace {

using LayerText = layer_test::Layer2dTest;

// Copies exactly n bytes so that comparisons also check the zero bytes after the text.
std::vector<uint8_t> bytes_of(const unsigned char* p, size_t n) { return {p, p + n}; }

TEST_F(LayerText, EightBitTextIsCopiedWithFourZeroBytes) {
  layer_set_size(5, 0.3f, 0.4f);
  // This target has speed 0.5; storing the text sets the speed back to 0 and moves the target to
  // the text's position.
  layer_set_target(5, 0.9f, 0.9f, 0.5f, 0, 0, 0, 0);
  char text[] = "abc";
  layer_set_text(5, text, 0, 0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.05f, 2.0f);
  text[0] = 'X';  // the layer holds its own copy
  const LayerRecord* rec = layer_record(5);
  ASSERT_NE(rec, nullptr);
  ASSERT_NE(rec->text, nullptr);
  // The three characters are followed by four zero bytes, seven bytes in all.
  EXPECT_EQ(bytes_of(rec->text, 7), (std::vector<uint8_t>{'a', 'b', 'c', 0, 0, 0, 0}));
  EXPECT_EQ(rec->text_kind, 0);
  EXPECT_EQ(rec->text_flag, 0);
  EXPECT_EQ(rec->text_option, 0);
  EXPECT_EQ(rec->visible, 1);
  EXPECT_FLOAT_EQ(rec->text_size, 0.05f);
  EXPECT_FLOAT_EQ(rec->text_scale, 2.0f);
  const LayerState& s = rec->state;
  EXPECT_EQ(s.speed, 0);
  EXPECT_EQ(s.width, 0);  // a layer's size is reset, an item's is kept
  EXPECT_EQ(s.height, 0);
  EXPECT_FLOAT_EQ(s.x, 0.1f);
  EXPECT_FLOAT_EQ(s.target_x, 0.1f);
  EXPECT_FLOAT_EQ(s.target_y, 0.2f);
  EXPECT_FLOAT_EQ(s.target_r, 0.3f);
  EXPECT_FLOAT_EQ(s.target_a, 0.6f);
  EXPECT_FLOAT_EQ(s.a, 0.6f);
}

// Kind 2 stores the converted units (not the UTF-8 bytes) as kind 1.
TEST_F(LayerText, Utf8TextIsStoredConverted) {
  // The two-byte UTF-8 sequence becomes the single unit 0xE9, stored as 16-bit little-endian
  // units, and the kind is recorded as UTF16.
  layer_set_text(7, "A\xC3\xA9", TEXT_KIND_UTF8, 0, 0, 0, 1, 1, 1, 1, 0.1f, 1);
  const LayerRecord* rec = layer_record(7);
  ASSERT_NE(rec->text, nullptr);
  EXPECT_EQ(rec->text_kind, TEXT_KIND_UTF16);
  EXPECT_EQ(bytes_of(rec->text, 8), (std::vector<uint8_t>{0x41, 0, 0xE9, 0, 0, 0, 0, 0}));

  const uint8_t units[] = {0x22, 0x59, 0x42, 0x30, 0, 0};
  // The extended setter stores the flag (9) and the option (-1) as given, and copies 16-bit units
  // up to their zero unit, then adds four zero bytes.
  layer_set_text_ex(8, units, 9, TEXT_KIND_UTF16, -1, 0, 0, 1, 1, 1, 1, 0.1f, 1);
  rec = layer_record(8);
  EXPECT_EQ(rec->text_kind, TEXT_KIND_UTF16);
  EXPECT_EQ(rec->text_flag, 9);
  EXPECT_EQ(rec->text_option, -1);
  EXPECT_EQ(bytes_of(rec->text, 8), (std::vector<uint8_t>{0x22, 0x59, 0x42, 0x30, 0, 0, 0, 0}));
}

// Null, empty texts of each kind and an overlong UTF-8 zero all remove the text, but the layer
// stays visible and keeps its position and text size from the first call.
TEST_F(LayerText, NullOrEmptyTextRemovesOnlyTheText) {
  struct Case {
    const char* name;
    const void* text;
    int kind;
  } cases[] = {
      {"null", nullptr, 0}, {"empty 8-bit", "", 0}, {"empty utf-8", "", TEXT_KIND_UTF8},
      {"empty 16-bit", "\0\0", TEXT_KIND_UTF16}, {"overlong zero", "\xC0\x80", TEXT_KIND_UTF8},
  };
  for (const auto& c : cases) {
    layer_set_text(3, "abc", 0, 0, 0.25f, 0.5f, 1, 1, 1, 1, 0.1f, 1);
    layer_set_text(3, c.text, c.kind, 1, 0.75f, 0.9f, 0, 0, 0, 0, 0.2f, 3);
    const LayerRecord* rec = layer_record(3);
    EXPECT_EQ(rec->text, nullptr) << c.name;
    EXPECT_EQ(rec->visible, 1) << c.name;
    EXPECT_FLOAT_EQ(rec->state.x, 0.25f) << c.name;
    EXPECT_FLOAT_EQ(rec->text_size, 0.1f) << c.name;
  }
}

TEST_F(LayerText, ItemTextKeepsItemSizeAndReusesBlock) {
  // The arguments after the text are flag, kind and option, then position, colour, size and scale.
  layer_item_set_text(4, 2, "a longer text", 3, 3, 1, 0.5f, 0.5f, 1, 0, 0, 1, 0.1f, 1);
  LayerFields* item = layer_item_record(4, 2);
  ASSERT_NE(item, nullptr);
  item->state.width = 0.3f;
  item->state.height = 0.2f;
  unsigned char* block = item->text;
  // The stored "short" plus its four zero bytes fits the block of the longer text, so the same
  // block is reused; the item's size is not reset, unlike a layer's.
  layer_item_set_text(4, 2, "short", 5, 0, 0, 0.1f, 0.2f, 0, 1, 0, 1, 0.2f, 1);
  item = layer_item_record(4, 2);
  EXPECT_EQ(item->text, block);  // fits: reused
  EXPECT_EQ(bytes_of(item->text, 9), (std::vector<uint8_t>{'s', 'h', 'o', 'r', 't', 0, 0, 0, 0}));
  EXPECT_FLOAT_EQ(item->state.width, 0.3f);
  EXPECT_FLOAT_EQ(item->state.height, 0.2f);
  EXPECT_EQ(item->visible, 1);
  EXPECT_EQ(item->text_flag, 5);
  EXPECT_EQ(item->text_kind, 0);
  EXPECT_FLOAT_EQ(item->state.target_x, 0.1f);

  // Kind 2 with a null text removes the item's text; a negative item is ignored.
  layer_item_set_text(4, 2, nullptr, 0, TEXT_KIND_UTF8, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(layer_item_record(4, 2)->text, nullptr);
  const uint64_t capacity = layer_capacity();
  // Item -1 is refused before layer 9000 is created, so the capacity does not change.
  layer_item_set_text(9000, -1, "x", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(layer_capacity(), capacity);
}

// An 8-bit text of odd length counted as 16-bit units comes out one byte
// longer than its block; the new 16-bit text of that length must get a new
// block instead of overrunning the old one (AddressSanitizer watches).
TEST_F(LayerText, ItemBlockReuseNeverOverruns) {
  // The stored "abcde" takes nine bytes: five characters and four zero bytes.
  layer_item_set_text(6, 0, "abcde", 0, 0, 0, 0, 0, 1, 1, 1, 1, 0.1f, 1);
  const uint8_t units[] = {'x', 0, 'y', 0, 'z', 0, 0, 0};
  // Three 16-bit units plus four zero bytes need ten bytes, one more than the stored "abcde", so a
  // new block is needed.
  layer_item_set_text(6, 0, units, 0, TEXT_KIND_UTF16, 0, 0, 0, 1, 1, 1, 1, 0.1f, 1);
  const LayerFields* item = layer_item_record(6, 0);
  EXPECT_EQ(item->text_kind, TEXT_KIND_UTF16);
  EXPECT_EQ(bytes_of(item->text, 10),
            (std::vector<uint8_t>{'x', 0, 'y', 0, 'z', 0, 0, 0, 0, 0}));
}

}  // namespace
