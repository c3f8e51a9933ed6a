// Key translation and the clearing of released keys.
#include <gtest/gtest.h>

#include "platform/input.h"
#include "platform/linux/x11_state.h"
#include "tests/fixtures/key_table.h"

namespace {

// The keys both layers know give the same code here as on Windows.
TEST(KeyTranslation, OneCodePerKeyOnBothPlatforms) {
  for (const KeyCodeCase& k : kKeyCodeCases)
    EXPECT_EQ(input_translate_keysym(k.keysym, k.x_character, k.shift), k.code) << k.key;
}

TEST(KeyTranslation, KeysymsAndCharacters) {
  struct Case {
    unsigned long keysym;
    int character;  // what the keyboard mapping gives, -1 none
    int shift;
    int code;
  } cases[] = {
      {0xff9a, '9', 0, '9'},            {0xff9a, -1, 0, '9'},  // keypad 9 (Prior)
      {'a', 'a', 0, 'a'},               {'a', 'A', 1, 'A'},  // Shift+a gives 65
      {0xe9, 0xe9, 0, 0xe9},            // Latin-1 byte
      {501, -1, 0, 139},                {501, -1, 1, 153},  // o double acute
      {507, -1, 0, 251},                {507, -1, 1, 235},  // u double acute
      {0xffca, -1, 0, 0},               // F13
      {0x1234567, -1, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(input_translate_keysym(c.keysym, c.character, c.shift), c.code)
        << std::hex << c.keysym;
}

class ReleasedKeys : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    for (int i = 0; i < KEYCODE_COUNT; ++i) g_input.held[i] = g_input.pressed[i] = 0;
  }
  static void down(int code) { g_input.held[code] = g_input.pressed[code] = 1; }
};

TEST_F(ReleasedKeys, ClearsTheCodeAndItsCasePair) {
  const int pairs[][2] = {{129, 154}, {130, 144}, {138, 139}, {146, 161}, {148, 153},
                          {160, 181}, {162, 224}, {163, 233}, {235, 251}};
  for (const auto& p : pairs)
    for (int side = 0; side < 2; ++side) {
      down(p[0]);
      down(p[1]);
      input_release_key(p[side], p[side], -1, 0);
      EXPECT_FALSE(g_input.held[p[0]] || g_input.held[p[1]]) << p[0] << "/" << p[1];
      EXPECT_EQ(g_input.pressed[p[side]], 0);
      clear();
    }
  // Ordinary letters are no pair: releasing 'a' leaves 'A' alone.
  down('a');
  down('A');
  input_release_key('a', 'a', -1, 0);
  EXPECT_EQ(g_input.held['a'], 0);
  EXPECT_EQ(g_input.held['A'], 1);
}

TEST_F(ReleasedKeys, DoubleAcuteLetters) {
  struct Case {
    unsigned long keysym;
    int shift;
    int pressed_cleared;
    int held_cleared[2];
  } cases[] = {{501, 0, 139, {138, 139}}, {501, 1, 153, {148, 153}},
               {507, 0, 251, {235, 251}}, {507, 1, 235, {235, 251}}};
  for (const Case& c : cases) {
    for (int code : {138, 139, 148, 153, 235, 251}) down(code);
    input_release_key(c.keysym, input_translate_keysym(c.keysym, -1, c.shift), -1, c.shift);
    EXPECT_EQ(g_input.pressed[c.pressed_cleared], 0) << c.keysym << " shift " << c.shift;
    for (int code : c.held_cleared) EXPECT_EQ(g_input.held[code], 0) << code;
    clear();
  }
}

TEST_F(ReleasedKeys, KeyReleasedAfterItsModifierDoesNotStayHeld) {
  // Shift down, 'a' down (65), Shift up, 'a' up: the release translates to
  // 97, and the code given at the press is cleared too.
  down(KEYCODE_SHIFT);
  down('A');
  input_release_key(0xffe1, KEYCODE_SHIFT, KEYCODE_SHIFT, 1);
  input_release_key('a', 'a', 'A', 0);
  EXPECT_EQ(g_input.held['A'], 0);
  EXPECT_EQ(g_input.held[KEYCODE_SHIFT], 0);
}

}  // namespace
