/*
 * Tests the wavy-text writers, which lay out each UTF-8 character as ten consecutive layers: a
 * hidden base layer, eight outline copies shifted by d around it and the glyph on top. Each test
 * calls one writer through the Layer2dTest fixture, then reads the records back with layer_record.
 * expect_character checks placement, colour, alpha and the one-unit UTF-16 text of a character.
 * The tests cover the fixed entry points at 1000, 1500 and 2000, the layer-addressed and styled
 * forms, the wave phase, empty input and layers reused by shorter text.
 */
#include "vartok_engine/render/wavy_text.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/render/layer_fixture.h"
#include "vartok_engine/render/layer_table.h"
#include "vartok_engine/render/layer_text.h"

namespace {

using WavyText = layer_test::Layer2dTest;

constexpr float kTol = 1e-6f;

struct Copy {
  int offset;
  float dx, dy;  // in units of the outline offset d
  // Fraction of the character's alpha that this copy gets: 0.25 on the diagonals, 0.5 on the four
  // sides and 1 for the glyph at offset 9.
  float alpha_share;
};

// The eight outline copies and the glyph of one character.
const Copy kCopies[] = {{1, 1, -1, 0.25f}, {2, 1, 1, 0.25f},  {3, -1, -1, 0.25f},
                        {4, -1, 1, 0.25f}, {5, 0, -1, 0.5f},  {6, 0, 1, 0.5f},
                        {7, 1, 0, 0.5f},   {8, -1, 0, 0.5f},  {9, 0, 0, 1.0f}};

// Checks the ten layers of one character against the expected placement.
void expect_character(uint32_t base, uint16_t unit, float x, float y, float size, float d,
                      float alpha, const float glyph[3], const float outline[3], float scale) {
  // The base layer holds no text and stays hidden; only the nine layers after it draw.
  const LayerRecord* b = layer_record(base);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->text, nullptr);
  EXPECT_EQ(b->visible, 0);
  for (const Copy& c : kCopies) {
    const LayerRecord* rec = layer_record(base + c.offset);
    ASSERT_NE(rec, nullptr) << c.offset;
    ASSERT_NE(rec->text, nullptr) << c.offset;
    // The text is one UTF-16 unit, low byte first, then a two-byte zero; for U+5922 that is 0x22,
    // 0x59, 0, 0.
    EXPECT_EQ(rec->text[0], unit & 0xFF);
    EXPECT_EQ(rec->text[1], unit >> 8);
    EXPECT_EQ(rec->text[2], 0);
    EXPECT_EQ(rec->text[3], 0);
    EXPECT_EQ(rec->text_kind, TEXT_KIND_UTF16);
    EXPECT_EQ(rec->text_option, 0);
    EXPECT_EQ(rec->visible, 1);
    EXPECT_NEAR(rec->state.x, x + c.dx * d, kTol) << c.offset;
    EXPECT_NEAR(rec->state.y, y + c.dy * d, kTol) << c.offset;
    EXPECT_NEAR(rec->text_size, size, kTol) << c.offset;
    EXPECT_FLOAT_EQ(rec->text_scale, scale);
    EXPECT_FLOAT_EQ(rec->state.a, alpha * c.alpha_share) << c.offset;
    // Only offset 9 takes the glyph colour; the eight copies take the outline colour.
    const float* colour = c.offset == 9 ? glyph : outline;
    EXPECT_FLOAT_EQ(rec->state.r, colour[0]) << c.offset;
    EXPECT_FLOAT_EQ(rec->state.g, colour[1]) << c.offset;
    EXPECT_FLOAT_EQ(rec->state.b, colour[2]) << c.offset;
  }
}

const float kWhite[3] = {1, 1, 1};

TEST_F(WavyText, SingleKanjiAtLayer2500) {
  text_wavy_at(2500, "\xE5\xA4\xA2", 0.1f, 0.2f, 0.2f, 0.2f, 0.2f, 1.0f, 0.26f, 0.3f, 0.0f);
  const float outline[3] = {0.2f, 0.2f, 0.2f};
  // The outline offset d is 0.01 × size, so a size of 0.26 gives 0.0026.
  expect_character(2500, 0x5922, 0.1f, 0.2f, 0.26f, 0.0026f, 1.0f, kWhite, outline, 0.5f);
  EXPECT_FLOAT_EQ(layer_record(2500)->angle, 25.0f);
  const LayerRecord* next = layer_record(2510);  // nothing beyond the one character
  EXPECT_TRUE(next == nullptr || (next->text == nullptr && next->visible == 0));
}

TEST_F(WavyText, WaveRunsThroughTheLine) {
  const float x = 0.1f, y = 0.4f, s = 0.1f, f = 0.5f;
  text_wavy_2000("abc", x, y, 0.1f, 0.2f, 0.3f, 0.8f, s, f, 0.014f, 0.0f);
  const float outline[3] = {0.1f, 0.3f, 0.2f};
  // Character j gets wave w = 0.014 · sin(30° · j) at phase 0: 0 for 'a', 0.007 for 'b', 0.014 ·
  // sin 60° for 'c'.
  const float w1 = 0.007f;
  const float w2 = 0.014f * std::sin(60.0f * 0.017453292519943295f);
  expect_character(2000, 'a', x, y, s, 0.01f * s, 0.8f, kWhite, outline, 0.5f);
  // A wave w grows the size by w and moves the character by -w/4 in x and -w/2 in y; each
  // character advances f · s.
  expect_character(2010, 'b', x + f * s - 0.25f * w1, y - 0.5f * w1, s + w1, 0.01f * s, 0.8f,
                   kWhite, outline, 0.5f);
  expect_character(2020, 'c', x + 2 * f * s - 0.25f * w2, y - 0.5f * w2, s + w2, 0.01f * s,
                   0.8f, kWhite, outline, 0.5f);
  for (uint32_t base : {2000u, 2010u, 2020u}) EXPECT_FLOAT_EQ(layer_record(base)->angle, 25.0f);
}

TEST_F(WavyText, OutlineColoursOfTheMembers) {
  text_wavy_1000("a", 0, 0, 0.5f, 1.0f, 1, 0.1f, 0.3f, 90);
  text_wavy_1500("a", 0, 0, 0.5f, 0.25f, 1, 0.1f, 0.3f, 0.02f, 90);
  text_wavy_at(500, "a", 0, 0, 0.5f, 0.5f, 0.4f, 1, 0.1f, 0.3f, 0);
  struct Case {
    uint32_t layer;
    float r, g, b;
  } cases[] = {{1001, 1, 1, 0.5f}, {1501, 1, 0.25f, 0.5f}, {501, 0.5f, 0.4f, 0.5f}};
  for (const auto& c : cases) {
    const LayerState& s = layer_record(c.layer)->state;
    EXPECT_FLOAT_EQ(s.r, c.r) << c.layer;
    EXPECT_FLOAT_EQ(s.g, c.g) << c.layer;
    EXPECT_FLOAT_EQ(s.b, c.b) << c.layer;
  }
  // Amplitude of 1500 is its argument: phase 90 gives the full 0.02.
  EXPECT_NEAR(layer_record(1509)->text_size, 0.12f, kTol);
  // The 1000 member adds 0.014 at phase 90, so 0.1 + 0.014, whatever the amplitude argument given
  // to 1500.
  EXPECT_NEAR(layer_record(1009)->text_size, 0.114f, kTol);
}

TEST_F(WavyText, EmptyTextChangesNothing) {
  text_wavy_at(500, "", 0, 0, 1, 1, 1, 1, 0.1f, 0.3f, 0);
  text_wavy_1000(nullptr, 0, 0, 1, 1, 1, 0.1f, 0.3f, 0);
  // Empty or null text reserves no layers, so the capacity stays 0.
  EXPECT_EQ(layer_capacity(), 0u);
}

TEST_F(WavyText, StyledWithoutWaveKeepsPlaces) {
  const WavyStyle style{0.9f, 0.2f, 0.7f, 0.4f, 0.0f, 0.05f, 0.03f, 90.0f, 90.0f};
  text_wavy_styled(300, "ab", 0, 0.1f, 0.3f, 0.9f, 0.8f, 0.7f, 0.1f, 0.2f, 0.3f, style);
  const float glyph[3] = {0.9f, 0.8f, 0.7f};
  const float outline[3] = {0.1f, 0.3f, 0.2f};
  // j = 0: sin(90) = 1; j = 1: sin(180) = 0.
  expect_character(300, 'a', 0.1f, 0.3f, 0.23f, 0.01f, 0.9f, glyph, outline, 0.7f);
  expect_character(310, 'b', 0.1f + 0.08f, 0.3f, 0.2f, 0.01f, 0.9f, glyph, outline, 0.7f);
  // The base layer is cleared with its transform; angle 0 sets nothing after.
  EXPECT_FLOAT_EQ(layer_record(300)->angle, 0.0f);
  WavyStyle turned = style;
  turned.angle = 15.0f;
  // With angle 15 the angle is set on each character's base layer, which is checked here on 310.
  text_wavy_styled(300, "ab", 1, 0.1f, 0.3f, 0.9f, 0.8f, 0.7f, 0.1f, 0.2f, 0.3f, turned);
  EXPECT_FLOAT_EQ(layer_record(310)->angle, 15.0f);
}

TEST_F(WavyText, ShorterTextKeepsTheOldTail) {
  text_wavy_1000("abc", 0, 0, 1, 1, 1, 0.1f, 0.3f, 0);
  text_wavy_1000("x", 0, 0, 1, 1, 1, 0.1f, 0.3f, 0);
  // The second call writes only the first ten layers, so 'b' and 'c' remain at 1010 to 1029.
  EXPECT_EQ(layer_record(1009)->text[0], 'x');
  EXPECT_EQ(layer_record(1019)->text[0], 'b');
  EXPECT_EQ(layer_record(1029)->text[0], 'c');
}

}  // namespace
