// The per-frame event pump of the Linux layer: X keyboard and mouse events of
// the output window into the shared key and mouse tables, with auto-repeat
// filtering, plus the joystick poll.
#include "platform/linux/x11_include.h"

#include <cstring>

#include "platform/input.h"
#include "platform/joystick.h"
#include "platform/linux/x11_state.h"
#include "platform/window.h"

namespace {

// Engine code that each X key code gave when it went down, so that its
// release clears it even when a modifier changed in between.
int press_codes[256];
bool press_codes_ready = false;

struct KeysymCode {
  unsigned long keysym;
  int code;
};

const KeysymCode kKeysyms[] = {
    {0xff0d, KEYCODE_ENTER},  {0xff8d, KEYCODE_ENTER},     {0xff1b, KEYCODE_ESCAPE},
    {0xff52, KEYCODE_UP},     {0xff54, KEYCODE_DOWN},      {0xff53, KEYCODE_RIGHT},
    {0xff51, KEYCODE_LEFT},   {0xff56, KEYCODE_PAGE_DOWN}, {0xff55, KEYCODE_PAGE_UP},
    {0xff50, KEYCODE_HOME},   {0xff57, KEYCODE_END},       {0xff63, KEYCODE_INSERT},
    {0xffff, KEYCODE_DELETE},
    {0xffe1, KEYCODE_SHIFT},  {0xffe2, KEYCODE_SHIFT},     {0xffe3, KEYCODE_CONTROL},
    {0xffe4, KEYCODE_CONTROL}, {0xffe9, KEYCODE_ALT},      {0xffea, KEYCODE_ALT},
    {0xff08, KEYCODE_BACKSPACE}, {0xff61, KEYCODE_PRINT},  {0xffeb, KEYCODE_SUPER},
    // The keypad gives the characters of its digits and operators.
    {0xff95, '7'}, {0xff96, '4'}, {0xff97, '8'}, {0xff98, '6'}, {0xff99, '2'},
    {0xff9a, '9'}, {0xff9b, '3'}, {0xff9c, '1'}, {0xff9d, '5'}, {0xff9e, '0'},
    {0xff9f, ','}, {0xffaa, '*'}, {0xffab, '+'}, {0xffad, '-'}, {0xffaf, '/'},
};

constexpr unsigned long kOdoubleacute = 501;
constexpr unsigned long kUdoubleacute = 507;

// Upper/lower-case pairs whose held flags a release clears together.
const int kCasePairs[][2] = {{129, 154}, {130, 144}, {138, 139}, {146, 161}, {148, 153},
                             {160, 181}, {162, 224}, {163, 233}, {235, 251}};

void clear_key(int code) {
  if (code < 0 || code >= KEYCODE_COUNT) return;
  g_input.held[code] = 0;
  g_input.pressed[code] = 0;
}

int shift_held() { return g_input.held[KEYCODE_SHIFT] != 0; }

int translate(XKeyEvent* key, unsigned long* keysym_out) {
  unsigned long keysym = XLookupKeysym(key, 0);
  char buf[4];
  int n = XLookupString(key, buf, 1, nullptr, nullptr);
  *keysym_out = keysym;
  return input_translate_keysym(keysym, n > 0 ? static_cast<unsigned char>(buf[0]) : -1,
                                shift_held());
}

}  // namespace

int input_translate_keysym(unsigned long keysym, int character, int shift) {
  // F1..F12; the same keys give the same codes on Windows.
  if (keysym >= 0xffbe && keysym <= 0xffc9) return KEYCODE_F1 + static_cast<int>(keysym - 0xffbe);
  for (const KeysymCode& k : kKeysyms)
    if (k.keysym == keysym) return k.code;
  if (character >= 0 && character <= 255) return character;
  if (keysym == kOdoubleacute) return shift ? 153 : 139;
  if (keysym == kUdoubleacute) return shift ? 235 : 251;
  return 0;
}

void input_release_key(unsigned long keysym, int code, int pressed_code, int shift) {
  if (keysym == kOdoubleacute) {
    const int lower = shift ? 148 : 138, upper = shift ? 153 : 139;
    g_input.pressed[upper] = 0;
    g_input.held[lower] = 0;
    g_input.held[upper] = 0;
  } else if (keysym == kUdoubleacute) {
    g_input.pressed[shift ? 235 : 251] = 0;
    g_input.held[235] = 0;
    g_input.held[251] = 0;
  } else {
    clear_key(code);
    for (const auto& pair : kCasePairs)
      if (pair[0] == code || pair[1] == code) {
        g_input.held[pair[0]] = 0;
        g_input.held[pair[1]] = 0;
      }
  }
  if (pressed_code >= 0 && pressed_code != code) clear_key(pressed_code);
}

void input_update_pointer() {
  Display* d = g_x11.events;
  g_mouse.screen_dx = 0;
  g_mouse.screen_dy = 0;
  if (!d) return;
  Window root_out, child;
  int x, y, wx, wy;
  unsigned mask;
  if (!XQueryPointer(d, RootWindow(d, DefaultScreen(d)), &root_out, &child, &x, &y, &wx, &wy,
                     &mask))
    return;
  if (g_mouse.screen_seen) {
    g_mouse.screen_dx = x - g_mouse.screen_x;
    g_mouse.screen_dy = y - g_mouse.screen_y;
  } else {
    g_mouse.motion_x = x;
    g_mouse.motion_y = y;
  }
  g_mouse.screen_x = x;
  g_mouse.screen_y = y;
  g_mouse.screen_seen = 1;
}

void input_set_root_capture(int on) { g_input.root_capture = on; }

void input_pump_events() {
  joystick_poll();
  g_mouse.wheel_up = 0;
  g_mouse.wheel_down = 0;
  Display* d = g_x11.events;
  if (!d) return;
  if (!press_codes_ready) {
    std::memset(press_codes, -1, sizeof press_codes);
    press_codes_ready = true;
  }
  std::memset(g_input.pressed, 0, sizeof g_input.pressed);
  input_update_pointer();
  g_mouse.motion_sum_x = 0;
  g_mouse.motion_sum_y = 0;
  if (!g_x11.drawing || !g_x11.window) return;

  const int root_capture = g_input.root_capture;
  const Window target = root_capture ? RootWindow(d, DefaultScreen(d)) : g_x11.window;
  XSelectInput(d, target, X11_EVENT_MASK);
  int key_went_down = 0;
  for (int n = 0; n < 128 && XPending(d) > 0; ++n) {
    XEvent ev;
    if (g_input.auto_repeat_suppression && key_went_down) {
      XPeekEvent(d, &ev);
      if (ev.type == KeyRelease) return;  // taken at the next pump: the press stays visible
    }
    if (root_capture)
      XPeekEvent(d, &ev);
    else
      XNextEvent(d, &ev);
    switch (ev.type) {
      case ClientMessage:
        g_window.window_closed.store(1);
        g_input.quit_requested.store(1);
        break;
      case DestroyNotify:
        // The window was destroyed from outside: as good as closed.
        if (ev.xdestroywindow.window == g_x11.window) {
          g_window.window_closed.store(1);
          g_input.quit_requested.store(1);
        }
        break;
      case MotionNotify: {
        const int x = ev.xmotion.x, y = ev.xmotion.y;
        g_mouse.motion_sum_x += static_cast<float>(x - g_mouse.motion_x);
        g_mouse.motion_sum_y += static_cast<float>(y - g_mouse.motion_y);
        g_mouse.motion_x = x;
        g_mouse.motion_y = y;
        const int w = g_window.window_width.load(), h = g_window.window_height.load();
        if (w > 0) g_mouse.pointer_x_norm = static_cast<float>(x) / static_cast<float>(w);
        if (h > 0) g_mouse.pointer_y_norm = static_cast<float>(y) / static_cast<float>(h);
        break;
      }
      case ButtonPress:
        switch (ev.xbutton.button) {
          case 1: g_mouse.left = 1; break;
          case 2: g_mouse.middle = 1; break;
          case 3: g_mouse.right = 1; break;
          case 4: g_mouse.wheel_up = 1; break;
          case 5: g_mouse.wheel_down = 1; break;
        }
        return;  // a click ends the pump; later events wait for the next one
      case ButtonRelease:
        switch (ev.xbutton.button) {
          case 1: g_mouse.left = 0; break;
          case 2: g_mouse.middle = 0; break;
          case 3: g_mouse.right = 0; break;
          case 4: g_mouse.wheel_up = 0; break;
          case 5: g_mouse.wheel_down = 0; break;
        }
        break;
      case KeyPress: {
        unsigned long keysym;
        const int c = translate(&ev.xkey, &keysym);
        // Only a key that was up counts as pressed, so that the presses of
        // auto-repeat do not show again while the key is held.
        if (!g_input.held[c]) {
          key_went_down = 1;
          g_input.pressed[c] = 1;
        }
        g_input.held[c] = 1;
        press_codes[ev.xkey.keycode & 0xff] = c;
        break;
      }
      case KeyRelease: {
        unsigned long keysym;
        if (g_input.auto_repeat_suppression && XPending(d) > 0) {
          XEvent next;
          XPeekEvent(d, &next);
          // An auto-repeat pair (same key, same time stamp): the key stays
          // down. A real release followed by a new press counts both.
          if (next.type == KeyPress && next.xkey.time == ev.xkey.time &&
              XLookupKeysym(&next.xkey, 0) == XLookupKeysym(&ev.xkey, 0))
            break;
        }
        const int c = translate(&ev.xkey, &keysym);
        int& pressed_code = press_codes[ev.xkey.keycode & 0xff];
        input_release_key(keysym, c, pressed_code, shift_held());
        pressed_code = -1;
        break;
      }
    }
  }
}
