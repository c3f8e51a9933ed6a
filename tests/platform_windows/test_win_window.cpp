// The Win32 window, GDI presentation and the message pump under Wine on a
// virtual display: opening, title, fullscreen, minimising, frames in the
// window, close requests and keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/input.h"
#include "platform/present.h"
#include "platform/window.h"
#include "platform/windows/win32_state.h"
#include "platform/windows/win_rules.h"
#include "vartok_engine/render/framebuffer.h"

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255),
                   kWhite = RGB(255, 255, 255);

HWND window() { return g_win32.handle.load(); }

SIZE client() {
  RECT rc{};
  GetClientRect(window(), &rc);
  return {rc.right - rc.left, rc.bottom - rc.top};
}

// A frame of w x h whose four quadrants are red, green (top), blue, white
// (bottom).
std::vector<uint8_t> quadrants(int w, int h) {
  std::vector<uint8_t> f(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const COLORREF c = y < h / 2 ? (x < w / 2 ? kRed : kGreen) : (x < w / 2 ? kBlue : kWhite);
      uint8_t* p = &f[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = GetRValue(c);
      p[1] = GetGValue(c);
      p[2] = GetBValue(c);
    }
  return f;
}

// The window's pixels at a quarter and three quarters of each side.
void expect_quadrants(const char* what) {
  SCOPED_TRACE(what);
  const SIZE s = client();
  HDC dc = GetDC(window());
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetPixel(dc, s.cx / 4, s.cy / 4), kRed);
  EXPECT_EQ(GetPixel(dc, s.cx * 3 / 4, s.cy / 4), kGreen);
  EXPECT_EQ(GetPixel(dc, s.cx / 4, s.cy * 3 / 4), kBlue);
  EXPECT_EQ(GetPixel(dc, s.cx * 3 / 4, s.cy * 3 / 4), kWhite);
  ReleaseDC(window(), dc);
}

void pump() { input_pump_events(); }

// Whether the pointer is still where the test put it after a pump.
bool cursor_at(int x, int y) {
  POINT p;
  return GetCursorPos(&p) && p.x == x && p.y == y;
}

}  // namespace

TEST(WinWindow, OpensAWindowOfTheClassWhoseDrawingAreaHoldsTheRequestedSize) {
  window_open(640, 400, 32, 640, 400);
  ASSERT_NE(window(), nullptr);
  EXPECT_EQ(g_window.has_window, 1);
  char cls[32] = {};
  GetClassNameA(window(), cls, sizeof cls);
  EXPECT_STREQ(cls, "ZOVEvoz");
  EXPECT_TRUE(IsWindowVisible(window()));
  const SIZE s = client();
  EXPECT_GE(s.cx, 640);
  EXPECT_GE(s.cy, 400);
  int w = 0, h = 0;
  window_client_size(&w, &h);
  EXPECT_EQ(w, s.cx);
  EXPECT_EQ(h, s.cy);

  window_set_title("Quenvari!");
  char title[64] = {};
  GetWindowTextA(window(), title, sizeof title);
  EXPECT_STREQ(title, "Quenvari!");
  window_set_title_if_open("Again");
  GetWindowTextA(window(), title, sizeof title);
  EXPECT_STREQ(title, "Again");
  EXPECT_EQ(window_closed(), 0);
}

TEST(WinWindow, FullscreenCoversTheScreenAndTogglingTwiceRestoresTheWindow) {
  window_open(640, 400, 32, 640, 400);
  window_set_title("Quenvari!");
  const SIZE before = client();
  // A present still running is finished before its window goes.
  const auto running = quadrants(1024, 512);
  ASSERT_EQ(present_frame_async(running.data(), 1024, 512), 0);
  window_toggle_fullscreen();
  ASSERT_NE(window(), nullptr);
  EXPECT_EQ(g_window.fullscreen, 1);
  EXPECT_EQ(client().cx, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(client().cy, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_TRUE(GetWindowLongA(window(), GWL_STYLE) & WS_POPUP);
  char title[64] = {};
  GetWindowTextA(window(), title, sizeof title);
  EXPECT_STREQ(title, "Quenvari!") << "the new window keeps the title";
  // A frame shown fullscreen is enlarged to the whole screen.
  const auto frame = quadrants(64, 32);
  present_frame_sized(frame.data(), 64, 32);
  expect_quadrants("fullscreen");

  window_toggle_fullscreen();
  EXPECT_EQ(g_window.fullscreen, 0);
  EXPECT_EQ(client().cx, before.cx);
  EXPECT_EQ(client().cy, before.cy);
  EXPECT_EQ(window_closed(), 0);
  EXPECT_EQ(input_quit_requested(), 0);
}

TEST(WinPresent, FramesAreShownScaledToTheDrawingAreaTopRowAtTheTop) {
  window_open(320, 200, 32, 320, 200);
  pump();
  const SIZE s = client();
  int used_w = s.cx, used_h = s.cy;
  present_fix_blit_size(&used_w, &used_h);

  const auto same = quadrants(used_w, used_h);
  present_frame_sized(same.data(), used_w, used_h);
  expect_quadrants("same size");
  EXPECT_EQ(g_window.window_width.load(), used_w);

  const auto small = quadrants(8, 4);
  g_window.frame_width = 8;
  g_window.frame_height = 4;
  present_frame(small.data());
  expect_quadrants("enlarged");

  // The asynchronous present shows its own copy: the caller's image may
  // change at once.
  auto frame = quadrants(16, 8);
  ASSERT_EQ(present_frame_async(frame.data(), 16, 8), 0);
  std::fill(frame.begin(), frame.end(), 0);
  present_join_thread();
  expect_quadrants("asynchronous");

  // A large area converts on two threads.
  window_open(800, 600, 32, 800, 600);
  pump();
  const auto big = quadrants(1024, 512);
  ASSERT_EQ(present_frame_async(big.data(), 1024, 512), 0);
  present_join_thread();
  expect_quadrants("two threads");

  // The float picture is shown at the render size it was made for.
  framebuffer_set_size(4, 2);
  std::vector<float> floats(4 * 2 * 3, 0.0f);
  const COLORREF colours[8] = {kRed, kRed, kGreen, kGreen, kBlue, kBlue, kWhite, kWhite};
  for (int i = 0; i < 8; ++i) {
    floats[i * 3] = GetRValue(colours[i]) / 255.0f * 1.5f;  // above 1 saturates
    floats[i * 3 + 1] = GetGValue(colours[i]) / 255.0f;
    floats[i * 3 + 2] = GetBValue(colours[i]) / 255.0f;
  }
  g_window.frame_width = 1024;
  g_window.frame_height = 512;
  present_frame_float(floats.data());
  expect_quadrants("float");
}

TEST(WinWindow, ReopeningTakesTheRenderSizeAsTheFrameSize) {
  window_open(320, 200, 32, 320, 200);
  const HWND first = window();
  framebuffer_set_size(16, 8);
  window_reopen_sized(400, 300);
  EXPECT_NE(window(), first) << "a new window";
  EXPECT_FALSE(IsWindow(first));
  EXPECT_GE(client().cx, 400);
  EXPECT_GE(client().cy, 300);
  EXPECT_EQ(g_window.frame_width, 16);
  EXPECT_EQ(g_window.frame_height, 8);
  const auto frame = quadrants(16, 8);
  present_frame(frame.data());
  expect_quadrants("reopened");
}

TEST(WinPresent, AMinimisedWindowShowsNothingAndKeepsTheRenderSize) {
  window_open(320, 200, 32, 320, 200);
  framebuffer_set_size(320, 200);
  ShowWindow(window(), SW_MINIMIZE);
  pump();
  const auto frame = quadrants(320, 200);
  present_frame_sized(frame.data(), 320, 200);
  EXPECT_EQ(present_frame_async(frame.data(), 320, 200), 0);
  present_join_thread();
  int w = -1, h = -1;
  window_client_size(&w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  window_follow_size();
  EXPECT_EQ(g_framebuffers.width, 320);
  EXPECT_EQ(g_framebuffers.height, 200);
  ShowWindow(window(), SW_RESTORE);
  pump();
  present_frame_sized(frame.data(), 320, 200);
  expect_quadrants("restored");
}

TEST(WinWindow, ACloseRequestSetsTheQuitAndClosedFlagsAndKeepsTheWindow) {
  window_open(320, 200, 32, 320, 200);
  ASSERT_TRUE(PostMessageA(window(), WM_CLOSE, 0, 0));
  pump();
  EXPECT_EQ(input_quit_requested(), 1);
  EXPECT_EQ(window_closed(), 1);
  EXPECT_TRUE(IsWindow(window()));
}

TEST(WinWindow, ACloseRequestWhileTheWindowIsRecreatedChangesNoFlag) {
  window_open(320, 200, 32, 320, 200);
  g_win32.recreating.store(1);
  SendMessageA(window(), WM_CLOSE, 0, 0);
  g_win32.recreating.store(0);
  EXPECT_EQ(input_quit_requested(), 0);
  EXPECT_EQ(window_closed(), 0);
}

TEST(WinWindow, WithoutACoreCountACloseRightAfterEscDoesNotQuit) {
  _putenv("NUMBER_OF_PROCESSORS=");
  window_open(320, 200, 32, 320, 200);
  EXPECT_EQ(g_win_input.no_core_count, 1);
  PostMessageA(window(), WM_KEYDOWN, VK_ESCAPE, 0);
  pump();
  EXPECT_EQ(g_input.held[KEYCODE_ESCAPE], 1);
  PostMessageA(window(), WM_CLOSE, 0, 0);
  pump();
  EXPECT_EQ(window_closed(), 1);
  EXPECT_EQ(input_quit_requested(), 0);
}

TEST(WinInput, KeysThroughTheTableAndTheLayoutPressedOnlyWhenTheyGoDown) {
  window_open(320, 200, 32, 320, 200);
  pump();
  // The arrow keys come with the extended-key flag (bit 24).
  constexpr LPARAM kExtended = 1 << 24;
  PostMessageA(window(), WM_KEYDOWN, 'P', 0);
  PostMessageA(window(), WM_KEYDOWN, VK_LEFT, kExtended);
  pump();
  EXPECT_EQ(g_input.pressed['p'], 1);
  EXPECT_EQ(g_input.held['p'], 1);
  // The character message that follows the key is not a key: 'p' has the
  // number of F1's virtual key and would mark it.
  EXPECT_EQ(g_input.held[KEYCODE_F1], 0);
  EXPECT_EQ(g_input.held[KEYCODE_LEFT], 0) << "a new key ends the pump";
  pump();
  EXPECT_EQ(g_input.pressed['p'], 0);
  EXPECT_EQ(g_input.pressed[KEYCODE_LEFT], 1);
  EXPECT_EQ(g_input.held[KEYCODE_F1], 0);

  // Repeats keep the key held without pressing it again.
  PostMessageA(window(), WM_KEYDOWN, 'P', 1 << 30);
  PostMessageA(window(), WM_KEYDOWN, 'P', 1 << 30);
  pump();
  EXPECT_EQ(g_input.pressed['p'], 0);
  EXPECT_EQ(g_input.held['p'], 1);
  PostMessageA(window(), WM_KEYUP, 'P', 0);
  PostMessageA(window(), WM_KEYUP, VK_LEFT, kExtended);
  pump();
  EXPECT_EQ(g_input.held['p'], 0);
  EXPECT_EQ(g_input.held[KEYCODE_LEFT], 0);

  // Keypad 4 with NumLock off sends the same virtual key without the flag:
  // it is the keypad's '4', as on Linux; Ctrl+Enter is Enter.
  PostMessageA(window(), WM_KEYDOWN, VK_LEFT, 0);
  pump();
  EXPECT_EQ(g_input.pressed['4'], 1);
  EXPECT_EQ(g_input.held[KEYCODE_LEFT], 0);
  PostMessageA(window(), WM_KEYUP, VK_LEFT, 0);
  pump();
  EXPECT_EQ(g_input.held['4'], 0);
  BYTE control[256] = {};
  control[VK_CONTROL] = 0x80;
  SetKeyboardState(control);
  PostMessageA(window(), WM_KEYDOWN, VK_RETURN, 0);
  pump();
  EXPECT_EQ(g_input.pressed[KEYCODE_ENTER], 1);
  EXPECT_EQ(g_input.held[10], 0);
  PostMessageA(window(), WM_KEYUP, VK_RETURN, 0);
  pump();
  EXPECT_EQ(g_input.held[KEYCODE_ENTER], 0);

  // Shift+h goes down as 'H'; with Shift let go first it comes up as 'h'.
  BYTE state[256] = {};
  state[VK_SHIFT] = 0x80;
  SetKeyboardState(state);
  PostMessageA(window(), WM_KEYDOWN, 'H', 0);
  pump();
  EXPECT_EQ(g_input.pressed['H'], 1);
  state[VK_SHIFT] = 0;
  SetKeyboardState(state);
  PostMessageA(window(), WM_KEYUP, 'H', 0);
  pump();
  EXPECT_EQ(g_input.held['H'], 0);
  EXPECT_EQ(g_input.held['h'], 0);
}

TEST(WinInput, AButtonPressEndsThePumpAndTheRestWaitsForTheNext) {
  window_open(320, 200, 32, 320, 200);
  pump();
  PostMessageA(window(), WM_MOUSEMOVE, 0, MAKELPARAM(80, 50));
  PostMessageA(window(), WM_LBUTTONDOWN, 0, 0);
  PostMessageA(window(), WM_KEYDOWN, 'A', 0);
  pump();
  EXPECT_EQ(g_mouse.left, 1);
  EXPECT_GT(g_mouse.pointer_x_norm, 0.0f);
  EXPECT_EQ(g_input.held['a'], 0);
  pump();
  EXPECT_EQ(g_input.pressed['a'], 1);
  PostMessageA(window(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
  pump();
  EXPECT_EQ(g_mouse.wheel_down, 1);
  pump();
  EXPECT_EQ(g_mouse.wheel_down, 0);
}

TEST(WinInput, PointerDeltasFollowTheCursorBetweenPumps) {
  window_open(320, 200, 32, 320, 200);
  // The pointer belongs to the whole display, which the other Windows tests
  // share and may move it on (a window of theirs opening): a pass in which
  // the pointer was not where this test put it after every pump is made
  // again, and the deltas of the first undisturbed pass are checked.
  float dx = 0, dy = 0, dx_still = 0;
  bool undisturbed = false;
  for (int attempt = 0; attempt < 10 && !undisturbed; ++attempt) {
    ASSERT_TRUE(SetCursorPos(100, 100));
    pump();
    EXPECT_EQ(g_mouse.screen_seen, 1);
    if (!cursor_at(100, 100)) continue;
    ASSERT_TRUE(SetCursorPos(130, 90));
    pump();
    dx = input_pointer_dx();
    dy = input_pointer_dy();
    if (!cursor_at(130, 90)) continue;
    pump();
    dx_still = input_pointer_dx();
    undisturbed = cursor_at(130, 90);
  }
  ASSERT_TRUE(undisturbed) << "the pointer was moved by something else in every pass";
  EXPECT_EQ(dx, 30.0f);
  EXPECT_EQ(dy, -10.0f);
  EXPECT_EQ(dx_still, 0.0f) << "no movement since the last pump";
}
