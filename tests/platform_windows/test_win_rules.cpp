// The Windows layer's rules that need no system call: blit sizes and the
// DIB row conversion, key and mouse handling, the joystick reading, the
// sound command texts, command-line quoting, the listing pattern, the core
// count and the processor name. Built natively and for Windows.
#include "platform/windows/win_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "platform/input.h"
#include "platform/joystick.h"
#include "tests/fixtures/key_table.h"

namespace {

// --- Presentation -------------------------------------------------------------

TEST(BlitSize, KnownWidthsAndOtherWidthsDownToAMultipleOfFour) {
  struct Case {
    int w, h, want_w, want_h;
  };
  // Some sizes map to set ones: 646 x 505 becomes 640 x 500, and 808 and 776 lose four columns
  // although both are already multiples of four. Other widths fall to the multiple of four at or
  // below them, so 805 becomes 804, 801 becomes 800 and 3 becomes 0, and their heights stay as
  // given.
  const Case cases[] = {
      {646, 505, 640, 500}, {646, 480, 644, 480},  {1012, 600, 1012, 600}, {806, 500, 804, 500},
      {805, 10, 804, 10},   {808, 10, 804, 10},    {776, 300, 772, 300},   {801, 500, 800, 500},
      {1013, 7, 1012, 7},   {1024, 512, 1024, 512}, {3, 40, 0, 40},        {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE adds the case's size to every failure message, since all cases fail at the same
    // two checks.
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    int w = c.w, h = c.h;
    // The function rewrites width and height in place, so it is given copies and the const table
    // stays as it is.
    present_fix_blit_size(&w, &h);
    EXPECT_EQ(w, c.want_w);
    EXPECT_EQ(h, c.want_h);
  }
}

TEST(BlitSize, DibRowsArePaddedToFourBytes) {
  // Each pair is a width in pixels and the expected row length in bytes, which is three bytes a
  // pixel rounded up to a multiple of four. Width 5 gives 15 and then 16, width 7 gives 21 and
  // then 24, and 1012 gives 3036 with no padding.
  const std::pair<int, size_t> cases[] = {{0, 0}, {1, 4}, {4, 12}, {5, 16}, {1012, 3036}, {7, 24}};
  for (const auto& [width, stride] : cases) EXPECT_EQ(present_dib_stride(width), stride) << width;
}

// An RGB24 frame whose pixel (x, y) is (x, y, 7), exactly as large as it
// must be, so that a read past it is caught by the address sanitizer.
std::vector<uint8_t> coordinate_frame(int w, int h) {
  // The frame holds exactly w * h * 3 bytes with no row padding, and the size_t cast makes the
  // product unsigned before it grows.
  std::vector<uint8_t> f(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &f[(static_cast<size_t>(y) * w + x) * 3];
      // Coordinates are stored as single bytes, so columns and rows past 255 wrap, which is why
      // the large-frame checks mask with 255.
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      // The constant third byte lets convert check that each DIB pixel starts with it.
      p[2] = 7;
    }
  return f;
}

// The frame column and row that DIB pixel j of DIB row i shows (bytes B, G, R).
std::vector<std::pair<int, int>> convert(const std::vector<uint8_t>& frame, int fw, int fh, int w,
                                         int h, int i) {
  // Every byte starts as 0xEE, so a DIB pixel that the conversion leaves unwritten fails the blue
  // check instead of passing by chance.
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3, 0xEE);
  // The arguments are the source frame and its size, then the DIB size, then the index of the DIB
  // row to fill.
  present_convert_row(frame.data(), fw, fh, w, h, i, row.data());
  std::vector<std::pair<int, int>> out;
  for (int j = 0; j < w; ++j) {
    EXPECT_EQ(row[j * 3], 7) << "blue comes first";
    // The DIB stores blue, green, red, so byte 2 holds the frame's first byte, the column, and
    // byte 1 holds the row, which makes each pair (column, row).
    out.emplace_back(row[j * 3 + 2], row[j * 3 + 1]);
  }
  return out;
}

TEST(DibConversion, SameSizeCopiesWithTheTopFrameRowAtTheTop) {
  const auto frame = coordinate_frame(3, 2);
  // DIB row 0 is the bottom row on screen: frame row 1.
  EXPECT_EQ(convert(frame, 3, 2, 3, 2, 0), (std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {2, 1}}));
  // With a height of 2, DIB row 1 is the top of the screen and shows frame row 0.
  EXPECT_EQ(convert(frame, 3, 2, 3, 2, 1), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}}));
}

TEST(DibConversion, DoubleSizeRepeatsEveryPixelTwiceBothWays) {
  // A 4 x 2 frame on an 8 x 4 DIB makes each frame pixel a 2 x 2 block, so DIB rows 0 and 1 both
  // show frame row 1 and rows 2 and 3 show frame row 0.
  const auto frame = coordinate_frame(4, 2);
  const std::vector<std::pair<int, int>> bottom = {{0, 1}, {0, 1}, {1, 1}, {1, 1},
                                                   {2, 1}, {2, 1}, {3, 1}, {3, 1}};
  EXPECT_EQ(convert(frame, 4, 2, 8, 4, 0), bottom);
  EXPECT_EQ(convert(frame, 4, 2, 8, 4, 1), bottom);
  // DIB row 2 starts the upper half, which shows frame row 0 from column 0, and row 3 ends at
  // column 3.
  EXPECT_EQ(convert(frame, 4, 2, 8, 4, 2)[0], std::make_pair(0, 0));
  EXPECT_EQ(convert(frame, 4, 2, 8, 4, 3)[7], std::make_pair(3, 0));
}

TEST(DibConversion, LargeEnlargementsStayInsideTheFrame) {
  // Stepping from 0.4 by 2/7 reaches column 2 of a 2-column frame.
  const auto narrow = coordinate_frame(2, 1);
  // With seven DIB pixels from two columns, the expected row gives column 0 three times and column
  // 1 four times, and the step that would pass column 1 still shows column 1.
  EXPECT_EQ(convert(narrow, 2, 1, 7, 3, 2),
            (std::vector<std::pair<int, int>>{{0, 0}, {0, 0}, {0, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}}));
  // A 1024 x 512 frame on a 2560 x 1440 screen: the last column and the
  // top row are the frame's last ones, never beyond them.
  const auto frame = coordinate_frame(1024, 512);
  // DIB row 0 is the bottom of the screen and so shows frame row 511, while row 1439 is the top
  // and shows frame row 0.
  for (int i : {0, 1439}) {
    const auto row = convert(frame, 1024, 512, 2560, 1440, i);
    // The last of the 2560 DIB pixels must show column 1023, which the byte-sized coordinate
    // stores as 1023 & 255, that is 255.
    EXPECT_EQ(row.back().first, 1023 & 255);
    EXPECT_EQ(row.back().second, (i == 0 ? 511 : 0) & 255);
  }
}

TEST(DibConversion, HelperRowsAreTheRowsWithBitSevenSet) {
  int helper = 0;
  // Among rows 0 to 511, the rows with the 128 bit set are 128 to 255 and 384 to 511, 256 in all.
  // Rows 127 and 256 lie just outside the first run, and 128 and 255 are its ends.
  for (int i = 0; i < 512; ++i) helper += present_row_of_helper(i);
  EXPECT_EQ(helper, 256);
  EXPECT_FALSE(present_row_of_helper(127));
  EXPECT_TRUE(present_row_of_helper(128));
  EXPECT_TRUE(present_row_of_helper(255));
  EXPECT_FALSE(present_row_of_helper(256));
}

// --- Keyboard and mouse ---------------------------------------------------------

// The keys both layers know give the same code here as on Linux.
TEST(VirtualKeys, OneCodePerKeyOnBothPlatforms) {
  // Each fixture row gives a virtual key, its extended flag, the layout's character and the
  // expected code, and k.key labels a failed row.
  for (const KeyCodeCase& k : kKeyCodeCases)
    EXPECT_EQ(input_virtual_key_code(k.virtual_key, k.extended, k.win_character), k.code) << k.key;
}

TEST(VirtualKeys, TableKeysHaveTheirCodesAndOthersGoToTheLayout) {
  // Each tuple is a virtual key, its extended flag and the table's code, with -1 where the table
  // has none. Up with the extended flag gives KEYCODE_UP and without it '8'. The extended Return
  // gives KEYCODE_ENTER. F13, the letter H, 0 and the extended right Windows key are outside the
  // table.
  const std::tuple<int, int, int> cases[] = {
      {WIN_VK_F12 + 1, 0, -1} /* F13 */, {'H', 0, -1}, {0, 0, -1}, {WIN_VK_RWIN, 1, -1},
      {WIN_VK_UP, 1, KEYCODE_UP},        {WIN_VK_UP, 0, '8'}, {WIN_VK_RETURN, 1, KEYCODE_ENTER},
      {WIN_VK_NUMPAD0 + 3, 0, '3'},
  };
  for (const auto& [vk, extended, code] : cases)
    EXPECT_EQ(input_table_code(vk, extended), code) << "vk " << vk << " extended " << extended;
  // Beyond the table: the layout's one character, or 0.
  EXPECT_EQ(input_virtual_key_code('H', 0, 'h'), 'h');
  EXPECT_EQ(input_virtual_key_code('H', 0, -1), 0);
  EXPECT_EQ(input_virtual_key_code('H', 0, 300), 0);
}

// Each test starts and ends with the input globals cleared, because input_apply_event and the pump
// calls write the shared g_input, g_mouse and g_win_input, and a key left held by one test would
// change the next.
class PumpRules : public testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    std::memset(g_input.pressed, 0, sizeof g_input.pressed);
    std::memset(g_input.held, 0, sizeof g_input.held);
    // quit_requested is reset through its store() call rather than by byte-filling like the plain
    // arrays above.
    g_input.quit_requested.store(0);
    g_mouse = MouseState();
    g_win_input = WinInputState();
  }
  // Builds a keyboard event with every other field at its default, so extended stays unset unless
  // a test changes it.
  static WinInputEvent key(WinInputKind kind, int vk, int code) {
    WinInputEvent e;
    e.kind = kind;
    e.virtual_key = vk;
    e.code = code;
    return e;
  }
  // Both helpers apply the event with a 640 x 480 window and return whether that event ends the
  // current pump.
  static bool down(int vk, int code) { return input_apply_event(key(WinInputKind::kKeyDown, vk, code), 640, 480); }
  static bool up(int vk, int code) { return input_apply_event(key(WinInputKind::kKeyUp, vk, code), 640, 480); }
};

TEST_F(PumpRules, AHeldKeyIsPressedOnlyInThePumpThatSawItGoDown) {
  input_begin_pump();
  EXPECT_TRUE(down('F', 'f')) << "a new key ends the pump";
  // The first down in a pump sets both arrays: pressed holds for this pump, and held lasts until
  // the release.
  EXPECT_EQ(g_input.pressed['f'], 1);
  EXPECT_EQ(g_input.held['f'], 1);
  // The new pump clears the earlier press, while held stays 1 through the repeats below.
  input_begin_pump();
  // Auto-repeat: held, not pressed again, and the pump goes on.
  EXPECT_FALSE(down('F', 'f'));
  EXPECT_FALSE(down('F', 'f'));
  EXPECT_EQ(g_input.pressed['f'], 0);
  EXPECT_EQ(g_input.held['f'], 1);
  // The release clears held and, unlike a new key, does not end the pump.
  EXPECT_FALSE(up('F', 'f'));
  EXPECT_EQ(g_input.held['f'], 0);
  input_begin_pump();
  EXPECT_TRUE(down('F', 'f')) << "down again after the release";
  EXPECT_EQ(g_input.pressed['f'], 1);
}

TEST_F(PumpRules, AReleaseClearsTheCodeTheKeyWentDownAs) {
  // Shift+h goes down as 'H'; Shift is let go first, so h comes up as 'h'.
  input_begin_pump();
  down(WIN_VK_SHIFT, KEYCODE_SHIFT);
  down('H', 'H');
  up(WIN_VK_SHIFT, KEYCODE_SHIFT);
  // The up message brings 'h', yet held['H'] becomes 0, so the release clears the code recorded
  // when this virtual key went down, not the code it arrives with.
  up('H', 'h');
  EXPECT_EQ(g_input.held['H'], 0);
  EXPECT_EQ(g_input.held['h'], 0);
  EXPECT_EQ(g_input.held[KEYCODE_SHIFT], 0);
  // The release also takes back the press of the current pump.
  EXPECT_EQ(g_input.pressed['H'], 0);
}

TEST_F(PumpRules, AKeyRepeatingUnderANewCodeLetsGoOfTheOldOne) {
  input_begin_pump();
  down('H', 'h');
  down('H', 'H');  // Shift went down while h was held
  // A second down for virtual key 'H' under a new code drops the old code from held, since its
  // later release arrives as 'H' and 'h' would otherwise never be let go.
  EXPECT_EQ(g_input.held['h'], 0);
  EXPECT_EQ(g_input.held['H'], 1);
  up('H', 'H');
  EXPECT_EQ(g_input.held['H'], 0);
}

TEST_F(PumpRules, HomeAndKeypadSevenAreTwoKeys) {
  // Both send the Home virtual key; only the extended flag tells them apart.
  WinInputEvent home = key(WinInputKind::kKeyDown, WIN_VK_HOME, KEYCODE_HOME);
  // Only the Home event carries the extended flag, and seven keeps the default.
  home.extended = 1;
  WinInputEvent seven = key(WinInputKind::kKeyDown, WIN_VK_HOME, '7');
  input_begin_pump();
  EXPECT_TRUE(input_apply_event(home, 640, 480));
  EXPECT_TRUE(input_apply_event(seven, 640, 480));
  EXPECT_EQ(g_input.held[KEYCODE_HOME], 1);
  EXPECT_EQ(g_input.held['7'], 1);
  // The same event reused as a release lets go of '7' alone.
  seven.kind = WinInputKind::kKeyUp;
  input_apply_event(seven, 640, 480);
  EXPECT_EQ(g_input.held[KEYCODE_HOME], 1) << "Home is still down";
  EXPECT_EQ(g_input.held['7'], 0);
}

TEST_F(PumpRules, MouseMessages) {
  input_begin_pump();
  WinInputEvent move;
  move.kind = WinInputKind::kMouseMove;
  move.x = 10;
  move.y = 20;
  // Before the first move, and with an empty window size, the normalised
  // position stays -1.
  EXPECT_FALSE(input_apply_event(move, 0, 0));
  EXPECT_EQ(g_mouse.pointer_x_norm, -1.0f);
  move.x = 320;
  move.y = 120;
  // The second move at 320, 120 in a 640 x 480 window gives 320 / 640 = 0.5 and 120 / 480 = 0.25,
  // and the motion sums are then expected to be 320 and 120.
  EXPECT_FALSE(input_apply_event(move, 640, 480));
  EXPECT_FLOAT_EQ(g_mouse.pointer_x_norm, 0.5f);
  EXPECT_FLOAT_EQ(g_mouse.pointer_y_norm, 0.25f);
  EXPECT_FLOAT_EQ(g_mouse.motion_sum_x, 320.0f);
  EXPECT_FLOAT_EQ(g_mouse.motion_sum_y, 120.0f);

  struct Case {
    WinInputKind kind;
    int wheel;
    bool ends;
    int left, right, wheel_up, wheel_down;
  };
  // g_mouse is not reset between rows, so each row expects the state the earlier rows left. The
  // releases put left and right back to 0, and after the -120 turn wheel_up is still 1 beside
  // wheel_down. Button downs and both wheel turns end the pump, while releases do not.
  const Case cases[] = {
      {WinInputKind::kLeftDown, 0, true, 1, 0, 0, 0},  {WinInputKind::kLeftUp, 0, false, 0, 0, 0, 0},
      {WinInputKind::kRightDown, 0, true, 0, 1, 0, 0}, {WinInputKind::kRightUp, 0, false, 0, 0, 0, 0},
      {WinInputKind::kWheel, 120, true, 0, 0, 1, 0},   {WinInputKind::kWheel, -120, true, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    WinInputEvent e;
    e.kind = c.kind;
    e.wheel = c.wheel;
    EXPECT_EQ(input_apply_event(e, 640, 480), c.ends);
    EXPECT_EQ(g_mouse.left, c.left);
    EXPECT_EQ(g_mouse.right, c.right);
    EXPECT_EQ(g_mouse.wheel_up, c.wheel_up);
    EXPECT_EQ(g_mouse.wheel_down, c.wheel_down);
  }
  // A new pump clears the wheel flags and the summed motion.
  input_begin_pump();
  EXPECT_EQ(g_mouse.wheel_up + g_mouse.wheel_down, 0) << "wheel flags last one pump";
  EXPECT_EQ(g_mouse.motion_sum_x, 0.0f);
}

TEST_F(PumpRules, CloseRequestsQuitAtOnceWhenTheCoreCountIsKnown) {
  // There is no begin_pump here, and no_core_count is left as WinInputState() sets it, so ending
  // the pump with Esc held starts no countdown and every close request quits.
  down(0x1B, KEYCODE_ESCAPE);
  input_end_pump();
  EXPECT_EQ(g_win_input.close_countdown, 0);
  EXPECT_TRUE(input_close_request_quits());
  EXPECT_TRUE(input_close_request_quits());
}

TEST_F(PumpRules, WithoutACoreCountEnterOrEscHoldOffCloseRequests) {
  // Setting no_core_count switches the countdown on: ending a pump with Esc held sets it to 2, and
  // it stays there for each pump while the key stays down.
  g_win_input.no_core_count = 1;
  input_begin_pump();
  down(0x1B, KEYCODE_ESCAPE);
  input_end_pump();
  EXPECT_EQ(g_win_input.close_countdown, 2);
  input_end_pump();
  EXPECT_EQ(g_win_input.close_countdown, 2) << "holding Esc keeps it at 2";
  EXPECT_FALSE(input_close_request_quits());
  EXPECT_EQ(g_win_input.close_countdown, 2);

  // The next key message only resets the countdown and ends the pump.
  EXPECT_TRUE(down('A', 'a'));
  EXPECT_EQ(g_win_input.close_countdown, 0);
  // That key message is spent on the reset, so 'a' is not recorded as held.
  EXPECT_EQ(g_input.held['a'], 0);

  up(0x1B, KEYCODE_ESCAPE);
  // With Esc released the countdown is set back to 2 by hand, and each pump end with neither Enter
  // nor Esc held takes one off, going from 2 to 1 to 0.
  g_win_input.close_countdown = 2;
  input_end_pump();
  EXPECT_EQ(g_win_input.close_countdown, 1);
  input_end_pump();
  EXPECT_EQ(g_win_input.close_countdown, 0);
  // A close request now quits and starts the countdown anew.
  EXPECT_TRUE(input_close_request_quits());
  EXPECT_EQ(g_win_input.close_countdown, 2);
  // The countdown has just restarted at 2, so a second request at once is refused.
  EXPECT_FALSE(input_close_request_quits());
}

// --- Joystick -------------------------------------------------------------------

TEST(JoystickRules, DeadZoneAroundTheCentre) {
  // Raw readings run from 0 to 65535 around the centre 32768. A reading less than 800 from the
  // centre gives 0, as with 31969 and 33567, which are 799 away. Any other reading gives raw -
  // 32768, so 31968 gives -800 and 65535 gives 32767.
  const std::pair<unsigned, int> cases[] = {{0, -32768},     {31968, -800}, {31969, 0}, {32768, 0},
                                            {33567, 0},      {33568, 800},  {65535, 32767}};
  for (const auto& [raw, value] : cases) EXPECT_EQ(joystick_axis_value(raw), value) << raw;
}

// The six axes go in the order x, y, z, r, u, v, and buttons is a bit mask whose bit 31 later
// shows up as buttons[31].
WinJoystickReading reading(unsigned x, unsigned y, unsigned z, unsigned r, unsigned u, unsigned v,
                           unsigned buttons = 0) {
  WinJoystickReading rd;
  const unsigned axes[JOYSTICK_AXES] = {x, y, z, r, u, v};
  for (int i = 0; i < JOYSTICK_AXES; ++i) rd.axes[i] = axes[i];
  rd.buttons = buttons;
  return rd;
}

TEST(JoystickRules, MovementsAndButtonsAreActivity) {
  JoystickState state;
  WinJoystickFlags flags;
  const unsigned c = 32768;
  // The first read moves z, r, u and v from 0 to the far end.
  EXPECT_EQ(joystick_apply_reading(reading(c, c, 0, 0, 0, 0), &flags, &state), 3);
  // z, r, u and v are away from the centre on this first read, so neither pair is marked absent,
  // and axis 2 reads the far end, -32768.
  EXPECT_FALSE(flags.zr_absent);
  EXPECT_FALSE(flags.uv_absent);
  EXPECT_EQ(state.axes[2], -32768);
  struct Case {
    WinJoystickReading r;
    int result;
  };
  // The same reading again, or x moved by only 900, gives 4. A larger x move, a move of z or v, or
  // bit 31 newly set in the buttons gives 3. The same buttons once more give 4.
  const Case cases[] = {
      {reading(c, c, 0, 0, 0, 0), 4},
      {reading(c + 900, c, 0, 0, 0, 0), 4},   // x moved by 900 only
      {reading(40000, c, 0, 0, 0, 0), 3},     // x moved by more than 1000
      {reading(40900, c, 0, 0, 0, 0), 4},     // by 900
      {reading(40900, c, 2000, 0, 0, 0), 3},  // z
      {reading(40900, c, 2000, 0, 0, 1500), 3},  // v
      {reading(40900, c, 2000, 0, 0, 1500, 1u << 31), 3},
      {reading(40900, c, 2000, 0, 0, 1500, 1u << 31), 4},
  };
  for (const Case& k : cases) EXPECT_EQ(joystick_apply_reading(k.r, &flags, &state), k.result);
  // x ends at 40900 - 32768 = 8132 and v at 1500 - 32768 = -31268, both outside the dead zone.
  EXPECT_EQ(state.axes[0], 40900 - 32768);
  EXPECT_EQ(state.axes[5], 1500 - 32768);
  EXPECT_NE(state.buttons[31], 0);
  EXPECT_EQ(state.buttons[0], 0);
}

TEST(JoystickRules, PairsRestingAtTheCentreOnTheFirstReadAreNeverRead) {
  JoystickState state;
  WinJoystickFlags flags;
  const unsigned c = 32768;
  // On this first read z and r rest at the centre, so zr_absent is set, while u and v at 1000 are
  // off centre, so uv_absent stays clear.
  joystick_apply_reading(reading(c, c, c, c, 1000, 1000), &flags, &state);
  EXPECT_TRUE(flags.zr_absent);
  EXPECT_FALSE(flags.uv_absent);
  // z, r and then u, v too stay untouched whatever they report.
  EXPECT_EQ(joystick_apply_reading(reading(c, c, 0, 0, 60000, 60000), &flags, &state), 4);
  // Axes 2 to 5 are z, r, u and v, and all of them still read 0 after the jump to 0 and 60000.
  for (int i = 2; i < JOYSTICK_AXES; ++i) EXPECT_EQ(state.axes[i], 0) << i;
}

// --- Sound ----------------------------------------------------------------------

TEST(SoundRules, NamesThatPlayAndHowTheyPlay) {
  struct Case {
    const char* name;
    bool plays, pcm;
    const char* type;
  };
  // Each row gives a name, whether it plays, whether it counts as PCM and the expected device
  // type, null for none. Extensions match in any case, as .MID and .WAV show. x.STOPSIG.wav does
  // not play, yet it still counts as PCM.
  const Case cases[] = {
      {"NUL", false, false, nullptr},           {nullptr, false, false, nullptr},
      {"NULL", true, false, nullptr},  // a name like others, which no file has
      {"a.ogg", true, true, "MPEGVideo"},       {"x.STOPSIG.wav", false, true, "waveaudio"},
      {"data\\theme.ogg", true, true, "MPEGVideo"}, {"x.mp3", true, false, "MPEGVideo"},
      {"song.MID", true, false, "sequencer"},   {"beep.WAV", true, true, "waveaudio"},
      {"notes.txt", true, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_EQ(audio_name_plays(c.name), c.plays);
    EXPECT_EQ(audio_name_is_pcm(c.name), c.pcm);
    // EXPECT_STREQ treats two null pointers as equal, so the rows with no type check that the
    // function returns null.
    const char* type = audio_mci_device_type(c.name);
    EXPECT_STREQ(type, c.type);
  }
}

TEST(SoundRules, MediaCommandsQuoteThePathAndRefuseWhatWouldBreakOut) {
  std::string command = "untouched";
  EXPECT_TRUE(audio_mci_open_command("", "x.mp3", "MPEGVideo", "5", &command));
  EXPECT_EQ(command, "open \"x.mp3\" type MPEGVideo alias 5");
  EXPECT_TRUE(audio_mci_open_command("DATA\\aud\\", "my song.mid", "sequencer", "3", &command));
  EXPECT_EQ(command, "open \"DATA\\aud\\my song.mid\" type sequencer alias 3");

  command = "untouched";
  // A quote in the name or the prefix, a blank in the alias, or an empty alias each make the call
  // return false, and the output string keeps its old text.
  EXPECT_FALSE(audio_mci_open_command("", "a\" type waveaudio alias x.mp3", "MPEGVideo", "5", &command));
  EXPECT_FALSE(audio_mci_open_command("D\"", "x.mp3", "MPEGVideo", "5", &command));
  EXPECT_FALSE(audio_mci_open_command("", "x.mp3", "MPEGVideo", "5 wait", &command));
  EXPECT_FALSE(audio_mci_open_command("", "x.mp3", "MPEGVideo", "", &command));
  EXPECT_EQ(command, "untouched");

  EXPECT_EQ(audio_mci_alias_command("play", "5"), "play 5");
  EXPECT_EQ(audio_mci_alias_command("play", "3", "repeat"), "play 3 repeat");
  EXPECT_EQ(audio_mci_alias_command("close", "63"), "close 63");
  // An alias holding a blank gives an empty command instead of one with a further word after the
  // alias.
  EXPECT_EQ(audio_mci_alias_command("close", "all wait"), "");
}

TEST(SoundRules, EveryFolderFormTakesTheNameOnce) {
  // Runs the same checks over both folder tables, each paired with its count.
  for (const auto& [folders, count] : {std::make_pair(kAudioFileFolders, kAudioFileFolderCount),
                                       std::make_pair(kAudioMciFolders, kAudioMciFolderCount)}) {
    ASSERT_GT(count, 0u);
    for (size_t i = 0; i < count; ++i) {
      const std::string f = folders[i];
      // Both searches land on size - 2, so the first "%s" and the first '%' are the same two
      // characters at the end, each form has a single '%', and the name goes after the folder.
      EXPECT_EQ(f.find("%s"), f.size() - 2) << f;
      EXPECT_EQ(f.find('%'), f.size() - 2) << f;
    }
  }
  EXPECT_STREQ(kAudioFileFolders[0], "../DATA/aud/%s");
  EXPECT_STREQ(kAudioFileFolders[kAudioFileFolderCount - 1], "/Data/Engine/%s");
  EXPECT_STREQ(kAudioMciPrefixes[kAudioMciPrefixCount - 1], "DATA\\aud\\");
}

// --- Launcher and listing -------------------------------------------------------

TEST(CommandLine, ArgumentsAreQuotedByTheSplittingRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir\\file", "C:\\dir\\file"},
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"x & del y", "\"x & del y\""},
  };
  for (const auto& [arg, quoted] : cases) EXPECT_EQ(launcher_quote_argument(arg), quoted) << arg;
}

TEST(CommandLine, BatchFilesAreKnownByTheirExtension) {
  // Each name is paired with whether it counts as a batch file. .bat and .cmd match in any case,
  // and trailing dots and blanks are ignored. A bare .bat counts, and only the last path part
  // matters, so run.bat\x does not.
  const std::pair<const char*, bool> cases[] = {
      {"run.bat", true},      {"RUN.BAT", true},   {"run.Cmd", true},      {"C:\\x y\\run.cmd", true},
      {"run.bat.", true},     {"run.bat . ", true}, {"run.exe", false},    {"run.bat.exe", false},
      {"bat", false},         {".bat", true},      {"", false},            {"run.bat\\x", false},
  };
  for (const auto& [name, batch] : cases) EXPECT_EQ(launcher_is_batch(name), batch) << name;
}

TEST(CommandLine, BatchArgumentsStayInsideQuotesForTheInterpreter) {
  // Every accepted line starts with this fixed interpreter call and an opening pair of quotes.
  // /v:off keeps ! as plain text, and /s makes the interpreter drop only the outermost quotes, so
  // the script name sits inside the inner pair.
  const std::string start = "cmd.exe /d /e:on /v:off /s /c \"\"";
  // Each tail is the script name closing its quotes, then the argument, then the closing outer
  // quote. A plain argument, or one ending in a backslash, stays bare, and an empty one becomes
  // "". Any argument with a blank or an operator such as &, |, ^, < or > goes in quotes.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"run.bat", nullptr, "run.bat\"\""},
      {"run.bat", "plain-1.txt", "run.bat\" plain-1.txt\""},
      {"run.bat", "C:\\dir\\", "run.bat\" C:\\dir\\\""},
      {"run.bat", "", "run.bat\" \"\"\""},
      {"run.bat", "two words", "run.bat\" \"two words\"\""},
      {"run.bat", "x&echo.>injected.txt", "run.bat\" \"x&echo.>injected.txt\"\""},
      {"run.bat", "a|b^c<d>e", "run.bat\" \"a|b^c<d>e\"\""},
      // A quote is doubled, so the text after it is still quoted.
      {"run.bat", "a\"&calc", "run.bat\" \"a\"\"&calc\"\""},
      {"run.bat", "\"", "run.bat\" \"\"\"\"\""},
      // % never starts a variable.
      {"run.bat", "%OS%", "run.bat\" \"%%cd:~,%OS%%cd:~,%\"\""},
      {"C:\\50% off\\run.cmd", "x", "C:\\50%%cd:~,% off\\run.cmd\" x\""},
  };
  for (const auto& [script, arg, tail] : cases) {
    std::string line;
    // ASSERT ends the test at the first refusal, since the line would then hold nothing to
    // compare.
    ASSERT_TRUE(launcher_batch_command_line(script, arg, &line)) << script << " " << (arg ? arg : "(none)");
    EXPECT_EQ(line, start + tail) << (arg ? arg : "(none)");
  }
  // What no quoting can pass is refused.
  const std::pair<const char*, const char*> refused[] = {
      {"run.bat", "line\nend&calc"}, {"run.bat", "cr\rx"}, {"a\"b.bat", "x"}, {"", "x"}, {"a\nb.bat", nullptr},
  };
  for (const auto& [script, arg] : refused) {
    std::string line = "unchanged";
    EXPECT_FALSE(launcher_batch_command_line(script, arg, &line)) << script;
    EXPECT_EQ(line, "unchanged");
  }
}

TEST(DirListRules, PatternAndGrowth) {
  // A trailing slash or backslash of either kind is kept and only * is added. A null or empty
  // folder stands for the current one, and a bare drive such as C: gets \*.
  const std::pair<const char*, const char*> patterns[] = {
      {nullptr, ".\\*"},       {"", ".\\*"},          {"data", "data\\*"},  {"data/", "data/*"},
      {"data\\", "data\\*"},   {"a\\b\\\\", "a\\b\\\\*"}, {"C:", "C:\\*"},
      // The root of the drive: never a doubled separator, which would start
      // a network path.
      {"\\", "\\*"},          {"/", "/*"},             {"C:\\", "C:\\*"},  {"C:/", "C:/*"},
  };
  for (const auto& [folder, pattern] : patterns)
    EXPECT_EQ(dir_list_pattern(folder), pattern) << (folder ? folder : "(null)");
  // A folder of 12000 characters gives a pattern of 9999 + 2 characters, which matches the folder
  // cut to 9999 characters plus the two added ones.
  EXPECT_EQ(dir_list_pattern(std::string(12000, 'a').c_str()).size(), 9999u + 2);

  // Below 1500 the capacity grows by 500, so 64 becomes 564 and 1499 becomes 1999. From 1500 on it
  // grows by 1500, so 1500 becomes 3000 and 1564 becomes 3064.
  const std::pair<size_t, size_t> growth[] = {{64, 564}, {564, 1064}, {1064, 1564}, {1499, 1999},
                                              {1500, 3000}, {1564, 3064}};
  for (const auto& [from, to] : growth) EXPECT_EQ(dir_list_grown_capacity(from), to) << from;
}

// --- System information ---------------------------------------------------------

TEST(SystemRules, CoreCountFromTheEnvironmentText) {
  // Unset, zero, negative or non-numeric text counts as 1 core. Leading digits are read up to the
  // first non-digit, as in "12 cores", and an overlong number gives 1 << 20, that is 1048576.
  const std::pair<const char*, int> cases[] = {
      {nullptr, 1}, {"8", 8}, {"1", 1}, {"0", 1}, {"letters", 1}, {"-4", 1}, {"12 cores", 12},
      {"99999999999999999999", 1 << 20},
  };
  for (const auto& [text, count] : cases) EXPECT_EQ(sysinfo_count_from_text(text), count) << (text ? text : "(unset)");
}

TEST(SystemRules, ProcessorNameIsVendorBlankName) {
  // Zero-initialised, so every text field starts empty before the call fills it.
  CpuInfo info{};
  sysinfo_compose_name("GenuineIntel", "Some CPU @ 3GHz", &info);
  // name is the vendor, one blank and the model, while vendor and model each keep their own part.
  EXPECT_STREQ(info.name, "GenuineIntel Some CPU @ 3GHz");
  EXPECT_STREQ(info.vendor, "GenuineIntel");
  EXPECT_STREQ(info.model, "Some CPU @ 3GHz");
  EXPECT_EQ(info.six_core_opteron, 0);

  // The same info is reused, and this model text makes the call set six_core_opteron, as the next
  // check shows.
  sysinfo_compose_name("", "Six-Core AMD Opteron(tm) 2435", &info);
  EXPECT_STREQ(info.name, " Six-Core AMD Opteron(tm) 2435") << "an unreadable vendor leaves the blank";
  EXPECT_EQ(info.six_core_opteron, 1);

  // A 400-character model fills name and model up to their last byte, each cut one short of its
  // size to leave room for the terminator.
  const std::string long_model(400, 'm');
  sysinfo_compose_name("V", long_model.c_str(), &info);
  EXPECT_EQ(std::strlen(info.name), sizeof info.name - 1);
  EXPECT_EQ(std::strlen(info.model), sizeof info.model - 1);
}

}  // namespace
