// The Win32 output window: the window class "ZOVEvoz", a centred window
// grown until its drawing area holds the requested size, a screen-sized
// popup for fullscreen, the title, the drawing-area size and the window
// procedure's close handling.
#include <cstdlib>
#include <cstring>

#include "platform/input.h"
#include "platform/present.h"
#include "platform/window.h"
#include "platform/windows/win32_state.h"
#include "platform/windows/win_rules.h"

Win32Window g_win32;

namespace {

constexpr char kClassName[] = "ZOVEvoz";
// The title of a new window until one is set.
constexpr char kBlankTitle[] = "       ";
// Re-creations of the window while its drawing area is too small.
constexpr int kGrowthPasses = 51;

HINSTANCE module_instance() { return GetModuleHandleA(nullptr); }

void register_class(HINSTANCE instance) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  wc.hIconSm = wc.hIcon;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = kClassName;
  // After the first call the class exists already and this fails; the
  // registered class is the same.
  RegisterClassExA(&wc);
}

// The last title set stays on every re-created window.
const char* current_title() { return g_window.title[0] ? g_window.title : kBlankTitle; }

// Destroys a window with the window-closed flag raised while it goes.
void destroy_raising_closed(HWND window) {
  if (!window) return;
  g_window.window_closed.store(1);
  DestroyWindow(window);
  g_window.window_closed.store(0);
}

void destroy_window() {
  g_window.has_window = 0;
  destroy_raising_closed(g_win32.handle.exchange(nullptr));
}

HWND create_windowed(HINSTANCE instance, int width, int height) {
  const int x = GetSystemMetrics(SM_CXSCREEN) / 2 - width / 2;
  const int y = GetSystemMetrics(SM_CYSCREEN) / 2 - height / 2;
  return CreateWindowExA(WS_EX_OVERLAPPEDWINDOW, kClassName, current_title(), WS_OVERLAPPEDWINDOW, x,
                         y, width, height, nullptr, nullptr, instance, nullptr);
}

void recreate_windowed(HWND* window, HINSTANCE instance, int width, int height) {
  destroy_raising_closed(*window);
  *window = create_windowed(instance, width, height);
}

// A window of outer size W x H grows one pixel per side and pass until its
// drawing area holds W x H; when it never does, it is used at W x H.
HWND create_grown(HINSTANCE instance, int width, int height) {
  int cw = width, ch = height;
  HWND window = create_windowed(instance, cw, ch);
  for (int pass = 0; pass < kGrowthPasses; ++pass) {
    RECT rc;
    if (!window || !GetClientRect(window, &rc)) return window;
    const int dw = std::abs(rc.right - rc.left), dh = std::abs(rc.bottom - rc.top);
    if (dw == 0 || dh == 0) return window;
    if (dw >= width && dh >= height) return window;
    if (dw < width) recreate_windowed(&window, instance, ++cw, ch);
    if (dh < height) recreate_windowed(&window, instance, cw, ++ch);
  }
  recreate_windowed(&window, instance, width, height);
  return window;
}

void open_with_sizes(int window_width, int window_height, int frame_width, int frame_height) {
  present_join_thread();
  g_window.window_width.store(window_width);
  g_window.window_height.store(window_height);
  g_window.frame_width = frame_width;
  g_window.frame_height = frame_height;
  g_window.window_closed.store(0);
  window_create();
  g_win_input.no_core_count = std::getenv("NUMBER_OF_PROCESSORS") == nullptr;
}

}  // namespace

void window_create() {
  // The present thread draws into the window: it ends before the window goes.
  present_join_thread();
  g_win32.recreating.store(1);
  destroy_window();
  const HINSTANCE instance = module_instance();
  register_class(instance);
  HWND window;
  if (g_window.fullscreen) {
    window = CreateWindowExA(WS_EX_APPWINDOW, kClassName, current_title(),
                             WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                             GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr,
                             nullptr, instance, nullptr);
  } else {
    window = create_grown(instance, g_window.window_width.load(), g_window.window_height.load());
  }
  g_win32.handle.store(window);
  if (window) {
    g_window.has_window = 1;
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
  }
  g_window.window_closed.store(0);
  g_win32.recreating.store(0);
}

void window_open(int window_width, int window_height, int depth, int frame_width,
                 int frame_height) {
  open_with_sizes(window_width, window_height, frame_width, frame_height);
}

void window_reopen_sized(int width, int height) {
  open_with_sizes(width, height, g_window.render_width, g_window.render_height);
}

void window_toggle_fullscreen() {
  g_win32.recreating.store(1);
  present_join_thread();
  if (g_window.fullscreen) {
    g_window.window_width.store(g_window.saved_width);
    g_window.window_height.store(g_window.saved_height);
  } else {
    g_window.saved_width = g_window.window_width.load();
    g_window.saved_height = g_window.window_height.load();
  }
  g_window.fullscreen = 1 - g_window.fullscreen;
  g_window.window_closed.store(0);
  g_input.quit_requested.store(0);
  window_create();
  g_window.window_closed.store(0);
  g_input.quit_requested.store(0);
  g_win32.recreating.store(0);
}

void window_client_size(int* width, int* height) {
  *width = 0;
  *height = 0;
  HWND window = g_win32.handle.load();
  RECT rc;
  if (!window || !GetClientRect(window, &rc)) return;
  *width = std::abs(rc.right - rc.left);
  *height = std::abs(rc.bottom - rc.top);
}

void window_set_title(const char* text) {
  std::strncpy(g_window.title, text ? text : "", WINDOW_TITLE_MAX);
  g_window.title[WINDOW_TITLE_MAX] = 0;
  HWND window = g_win32.handle.load();
  if (window) SetWindowTextA(window, g_window.title);
}

void window_set_title_if_open(const char* text) {
  if (g_win32.handle.load()) window_set_title(text);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (g_win32.recreating.load() || (message != WM_CLOSE && message != WM_DESTROY))
    return DefWindowProcA(window, message, wparam, lparam);
  // A close request: the window stays until the show ends the process.
  if (input_close_request_quits()) g_input.quit_requested.store(1);
  g_window.window_closed.store(1);
  return 0;
}
