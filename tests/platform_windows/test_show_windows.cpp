// The Windows programs end to end under Wine on the virtual display:
// quenvari-win64 opens "Quenvari!", shows the loading bar and moving scenes
// and ends with status 0 on Esc and on a close request; quenvari-win64-b
// starts fullscreen and ends with status 0 on Esc.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/win32_include.h"
#include "tests/fixtures/screen_shot.h"

namespace {

using Clock = std::chrono::steady_clock;

// The show started in the stand-in media folder; ended by its handle when
// the test leaves before the show did.
class Show {
 public:
  explicit Show(const char* program) {
    std::string line = std::string("\"") + program + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    ok_ = CreateProcessA(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, VARTOK_TEST_MEDIA,
                         &si, &pi_) != 0;
    if (ok_) CloseHandle(pi_.hThread);
  }
  ~Show() {
    if (!ok_) return;
    if (WaitForSingleObject(pi_.hProcess, 0) != WAIT_OBJECT_0) {
      TerminateProcess(pi_.hProcess, 99);
      WaitForSingleObject(pi_.hProcess, 10000);
    }
    CloseHandle(pi_.hProcess);
  }
  bool ok() const { return ok_; }

  // The visible window of class "ZOVEvoz" that belongs to the show.
  HWND window(double seconds) const {
    for (const auto end = Clock::now() + std::chrono::duration<double>(seconds); Clock::now() < end;) {
      Find f{pi_.dwProcessId, nullptr};
      EnumWindows(
          [](HWND w, LPARAM p) -> BOOL {
            auto* find = reinterpret_cast<Find*>(p);
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            char cls[32] = {};
            GetClassNameA(w, cls, sizeof cls);
            if (pid == find->pid && IsWindowVisible(w) && std::string(cls) == "ZOVEvoz") {
              find->found = w;
              return FALSE;
            }
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&f));
      if (f.found) return f.found;
      Sleep(50);
    }
    return nullptr;
  }

  // True with the exit status when the show ended within the time.
  bool ended(double seconds, DWORD* status) const {
    if (WaitForSingleObject(pi_.hProcess, static_cast<DWORD>(seconds * 1000)) != WAIT_OBJECT_0) return false;
    return GetExitCodeProcess(pi_.hProcess, status) != 0;
  }

 private:
  struct Find {
    DWORD pid;
    HWND found;
  };
  PROCESS_INFORMATION pi_{};
  bool ok_ = false;
};

// The window's drawing area as it is on the screen.
Shot screenshot(HWND w) {
  Shot s;
  RECT rc;
  if (!GetClientRect(w, &rc)) return s;
  POINT origin{0, 0};
  ClientToScreen(w, &origin);
  s.width = rc.right - rc.left;
  s.height = rc.bottom - rc.top;
  if (s.width <= 0 || s.height <= 0) return Shot();
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = s.width;
  info.bmiHeader.biHeight = -s.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dib && bits) {
    HGDIOBJ old = SelectObject(memory, dib);
    BitBlt(memory, 0, 0, s.width, s.height, screen, origin.x, origin.y, SRCCOPY);
    GdiFlush();
    const auto* p = static_cast<const uint32_t*>(bits);
    s.rgb.assign(p, p + static_cast<size_t>(s.width) * s.height);
    for (uint32_t& v : s.rgb) v &= 0xFFFFFF;
    SelectObject(memory, old);
  }
  if (dib) DeleteObject(dib);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return s;
}

void press_escape(HWND w) { PostMessageA(w, WM_KEYDOWN, VK_ESCAPE, 1); }

void sleep_s(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// Asks until the condition holds or the time is up; its last answer.
template <class Condition>
bool wait_for(double seconds, Condition condition) {
  for (const auto end = Clock::now() + std::chrono::duration<double>(seconds); Clock::now() < end;) {
    if (condition()) return true;
    sleep_s(0.05);
  }
  return condition();
}

// The loading bar first, then a lit picture without it.
bool loads_then_shows_scenes(HWND w, bool* bar_seen) {
  return wait_for(90, [&] {
    const Shot s = screenshot(w);
    if (shows_loading_bar(s)) *bar_seen = true;
    return *bar_seen && lit_fraction(s) > 0.05 && !shows_loading_bar(s);
  });
}

}  // namespace

TEST(WindowsShow, OpensLoadsPlaysScenesAndEndsOnEsc) {
  Show show(VARTOK_SHOW_PROGRAM);
  ASSERT_TRUE(show.ok());
  const HWND w = show.window(60);
  ASSERT_NE(w, nullptr) << "no window of the show";
  EXPECT_TRUE(wait_for(10, [&] {
    char title[64] = {};
    GetWindowTextA(w, title, sizeof title);
    return std::string(title) == "Quenvari!";
  }));

  bool bar = false;
  EXPECT_TRUE(loads_then_shows_scenes(w, &bar));
  EXPECT_TRUE(bar) << "the loading bar was not seen";

  // Two lit pictures three seconds apart that differ: the scenes move.
  Shot a, b;
  EXPECT_TRUE(wait_for(60, [&] {
    a = screenshot(w);
    sleep_s(3);
    b = screenshot(w);
    return lit_fraction(a) > 0.05 && lit_fraction(b) > 0.05 && changed_fraction(a, b) > 0.05;
  })) << "lit " << lit_fraction(a) << " and " << lit_fraction(b) << ", changed " << changed_fraction(a, b);

  press_escape(w);
  DWORD status = 99;
  ASSERT_TRUE(show.ended(30, &status)) << "Esc did not end the show";
  EXPECT_EQ(status, 0u);
}

TEST(WindowsShow, ACloseRequestEndsTheShow) {
  Show show(VARTOK_SHOW_PROGRAM);
  ASSERT_TRUE(show.ok());
  const HWND w = show.window(60);
  ASSERT_NE(w, nullptr);
  bool bar = false;
  EXPECT_TRUE(loads_then_shows_scenes(w, &bar));
  PostMessageA(w, WM_CLOSE, 0, 0);
  DWORD status = 99;
  ASSERT_TRUE(show.ended(30, &status)) << "the close request did not end the show";
  EXPECT_EQ(status, 0u);
}

TEST(WindowsShow, TheSinglePassVersionStartsFullscreenAndEndsOnEsc) {
  Show show(VARTOK_SHOW_ONCE_PROGRAM);
  ASSERT_TRUE(show.ok());
  HWND w = nullptr;
  RECT rc{};
  // The window becomes fullscreen right after the title is set.
  EXPECT_TRUE(wait_for(60, [&] {
    w = show.window(1);
    return w && GetWindowRect(w, &rc) && rc.right - rc.left == GetSystemMetrics(SM_CXSCREEN);
  }));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(rc.left, 0);
  EXPECT_EQ(rc.top, 0);
  EXPECT_EQ(rc.right - rc.left, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(rc.bottom - rc.top, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_TRUE(GetWindowLongA(w, GWL_STYLE) & WS_POPUP);
  bool bar = false;
  EXPECT_TRUE(loads_then_shows_scenes(w, &bar));

  press_escape(w);
  DWORD status = 99;
  ASSERT_TRUE(show.ended(30, &status)) << "Esc did not end the show";
  EXPECT_EQ(status, 0u);
}
