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

struct Shot {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB, rows top-down
  uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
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

bool bright(uint32_t p) { return ((p >> 16) & 255) > 200 && ((p >> 8) & 255) > 200 && (p & 255) > 200; }

// The loading bar's frame row (at 43 % of the height) is white across.
bool shows_loading_bar(const Shot& s) {
  if (s.width == 0) return false;
  const int y = s.height * 43 / 100;
  int white = 0;
  for (int x = 0; x < s.width; ++x) white += bright(s.at(x, y));
  return white > s.width * 95 / 100;
}

double lit_fraction(const Shot& s) {
  size_t lit = 0;
  for (uint32_t p : s.rgb) lit += p != 0;
  return s.rgb.empty() ? 0 : static_cast<double>(lit) / s.rgb.size();
}

double changed_fraction(const Shot& a, const Shot& b) {
  if (a.width != b.width || a.height != b.height || a.rgb.empty()) return 1;
  size_t changed = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) changed += a.rgb[i] != b.rgb[i];
  return static_cast<double>(changed) / a.rgb.size();
}

void press_escape(HWND w) { PostMessageA(w, WM_KEYDOWN, VK_ESCAPE, 1); }

void sleep_s(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

}  // namespace

TEST(WindowsShow, OpensLoadsPlaysScenesAndEndsOnEsc) {
  Show show(VARTOK_SHOW_PROGRAM);
  ASSERT_TRUE(show.ok());
  const HWND w = show.window(60);
  ASSERT_NE(w, nullptr) << "no window of the show";
  char title[64] = {};
  for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end && !title[0];) {
    GetWindowTextA(w, title, sizeof title);
    if (std::string(title) != "Quenvari!") title[0] = 0, sleep_s(0.05);
  }
  EXPECT_STREQ(title, "Quenvari!");

  bool bar = false;
  for (auto end = Clock::now() + std::chrono::seconds(90); Clock::now() < end;) {
    const Shot s = screenshot(w);
    if (shows_loading_bar(s)) bar = true;
    else if (bar && lit_fraction(s) > 0.05) break;
  }
  EXPECT_TRUE(bar) << "the loading bar was not seen";

  sleep_s(3);
  const Shot a = screenshot(w);
  sleep_s(3);
  const Shot b = screenshot(w);
  EXPECT_GT(lit_fraction(a), 0.05);
  EXPECT_GT(lit_fraction(b), 0.05);
  EXPECT_GT(changed_fraction(a, b), 0.05) << "the scenes move";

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
  // Past the loading screen, while a scene runs.
  for (auto end = Clock::now() + std::chrono::seconds(90); Clock::now() < end;)
    if (lit_fraction(screenshot(w)) > 0.05 && !shows_loading_bar(screenshot(w))) break;
  sleep_s(1);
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
  for (auto end = Clock::now() + std::chrono::seconds(60); Clock::now() < end; sleep_s(0.05)) {
    w = show.window(60);
    if (w && GetWindowRect(w, &rc) && rc.right - rc.left == GetSystemMetrics(SM_CXSCREEN)) break;
  }
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(rc.left, 0);
  EXPECT_EQ(rc.top, 0);
  EXPECT_EQ(rc.right - rc.left, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(rc.bottom - rc.top, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_TRUE(GetWindowLongA(w, GWL_STYLE) & WS_POPUP);
  for (auto end = Clock::now() + std::chrono::seconds(90); Clock::now() < end;)
    if (lit_fraction(screenshot(w)) > 0.05) break;
  EXPECT_GT(lit_fraction(screenshot(w)), 0.05);

  press_escape(w);
  DWORD status = 99;
  ASSERT_TRUE(show.ended(30, &status)) << "Esc did not end the show";
  EXPECT_EQ(status, 0u);
}
