// The per-frame message pump of the Windows layer: the thread's window
// messages in bounded portions, keys through the virtual-key table or the
// keyboard layout, the mouse, and the joystick poll.
#include "platform/input.h"
#include "platform/joystick.h"
#include "platform/window.h"
#include "platform/windows/win32_state.h"
#include "platform/windows/win_rules.h"

static_assert(WIN_VK_BACK == VK_BACK && WIN_VK_CLEAR == VK_CLEAR && WIN_VK_RETURN == VK_RETURN &&
              WIN_VK_SHIFT == VK_SHIFT && WIN_VK_CONTROL == VK_CONTROL && WIN_VK_MENU == VK_MENU &&
              WIN_VK_ESCAPE == VK_ESCAPE && WIN_VK_PRIOR == VK_PRIOR && WIN_VK_NEXT == VK_NEXT &&
              WIN_VK_END == VK_END && WIN_VK_HOME == VK_HOME && WIN_VK_LEFT == VK_LEFT &&
              WIN_VK_UP == VK_UP && WIN_VK_RIGHT == VK_RIGHT && WIN_VK_DOWN == VK_DOWN &&
              WIN_VK_PRINT == VK_PRINT && WIN_VK_SNAPSHOT == VK_SNAPSHOT &&
              WIN_VK_INSERT == VK_INSERT && WIN_VK_DELETE == VK_DELETE && WIN_VK_LWIN == VK_LWIN &&
              WIN_VK_RWIN == VK_RWIN && WIN_VK_NUMPAD0 == VK_NUMPAD0 &&
              WIN_VK_MULTIPLY == VK_MULTIPLY && WIN_VK_ADD == VK_ADD &&
              WIN_VK_SUBTRACT == VK_SUBTRACT && WIN_VK_DECIMAL == VK_DECIMAL &&
              WIN_VK_DIVIDE == VK_DIVIDE && WIN_VK_F1 == VK_F1 && WIN_VK_F12 == VK_F12,
              "the virtual-key numbers of the rules are the system's");

namespace {

// Messages handled per pump at most; the rest wait for the next frame.
constexpr int kMessagesPerPump = 65;

// The code of a key message: the table, else the one character the
// current keyboard state gives for it, else 0.
int key_code(int virtual_key, int extended) {
  int character = -1;
  if (input_table_code(virtual_key, extended) < 0) {
    BYTE state[256];
    WORD chars = 0;
    if (GetKeyboardState(state) && ToAscii(static_cast<UINT>(virtual_key), 0, state, &chars, 0) == 1)
      character = chars & 0xFF;
  }
  return input_virtual_key_code(virtual_key, extended, character);
}

WinInputEvent event_of(const MSG& msg) {
  WinInputEvent e;
  switch (msg.message) {
    case WM_MOUSEMOVE:
      e.kind = WinInputKind::kMouseMove;
      e.x = static_cast<short>(LOWORD(msg.lParam));
      e.y = static_cast<short>(HIWORD(msg.lParam));
      break;
    case WM_LBUTTONDOWN: e.kind = WinInputKind::kLeftDown; break;
    case WM_LBUTTONUP: e.kind = WinInputKind::kLeftUp; break;
    case WM_RBUTTONDOWN: e.kind = WinInputKind::kRightDown; break;
    case WM_RBUTTONUP: e.kind = WinInputKind::kRightUp; break;
    case WM_MOUSEWHEEL:
      e.kind = WinInputKind::kWheel;
      e.wheel = static_cast<short>(HIWORD(msg.wParam));
      break;
    // Alt and F10 come as system keys; they are keys like the others.
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
      e.kind = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN ? WinInputKind::kKeyDown
                                                                          : WinInputKind::kKeyUp;
      e.virtual_key = static_cast<int>(msg.wParam & 0xFF);
      e.extended = (msg.lParam >> 24) & 1;
      e.code = key_code(e.virtual_key, e.extended);
      break;
    // Character messages repeat the key that made them: the key message
    // already counted it.
    default: break;
  }
  return e;
}

}  // namespace

void input_update_pointer() {
  g_mouse.screen_dx = 0;
  g_mouse.screen_dy = 0;
  POINT p;
  if (!GetCursorPos(&p)) return;
  if (g_mouse.screen_seen) {
    g_mouse.screen_dx = p.x - g_mouse.screen_x;
    g_mouse.screen_dy = p.y - g_mouse.screen_y;
  } else {
    g_mouse.motion_x = p.x;
    g_mouse.motion_y = p.y;
  }
  g_mouse.screen_x = p.x;
  g_mouse.screen_y = p.y;
}

void input_set_root_capture(int on) { g_input.root_capture = on; }

void input_pump_events() {
  joystick_poll();
  input_begin_pump();
  input_update_pointer();
  g_mouse.screen_seen = 1;
  MSG msg;
  for (int n = 0; n < kMessagesPerPump; ++n) {
    // Plain removal: limiting the peek to input messages would leave the
    // close request of the window manager in the queue.
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) break;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    if (input_apply_event(event_of(msg), g_window.window_width.load(),
                          g_window.window_height.load()))
      break;
  }
  input_end_pump();
}
