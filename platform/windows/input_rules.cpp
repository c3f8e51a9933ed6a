// Key, mouse and joystick rules of the Windows pump: the virtual-key table,
// the message handling on the shared input tables, the close countdown and
// the joystick reading.
#include <cstdlib>
#include <cstring>

#include "platform/input.h"
#include "platform/windows/win_rules.h"

WinInputState g_win_input;

namespace {

struct VirtualKeyCode {
  int virtual_key;
  KeyCode code;         // the key's code
  KeyCode keypad_code;  // the code when the key message is not extended: the
                        // same virtual key from the keypad (NumLock off)
};

// The keypad gives the characters of its digits and operators whatever
// NumLock says: with NumLock off its keys send the cursor keys' virtual
// keys without the extended flag. Enter and Esc have their code whatever
// the modifiers (the layout gives 10 for Ctrl+Enter).
constexpr VirtualKeyCode kVirtualKeys[] = {
    {WIN_VK_UP, KEYCODE_UP, '8'},           {WIN_VK_DOWN, KEYCODE_DOWN, '2'},
    {WIN_VK_RIGHT, KEYCODE_RIGHT, '6'},     {WIN_VK_LEFT, KEYCODE_LEFT, '4'},
    {WIN_VK_NEXT, KEYCODE_PAGE_DOWN, '3'},  {WIN_VK_PRIOR, KEYCODE_PAGE_UP, '9'},
    {WIN_VK_HOME, KEYCODE_HOME, '7'},       {WIN_VK_END, KEYCODE_END, '1'},
    {WIN_VK_INSERT, KEYCODE_INSERT, '0'},   {WIN_VK_DELETE, KEYCODE_DELETE, ','},
    {WIN_VK_CLEAR, '5', '5'},
    {WIN_VK_SHIFT, KEYCODE_SHIFT, KEYCODE_SHIFT},       {WIN_VK_CONTROL, KEYCODE_CONTROL, KEYCODE_CONTROL},
    {WIN_VK_MENU, KEYCODE_ALT, KEYCODE_ALT},            {WIN_VK_BACK, KEYCODE_BACKSPACE, KEYCODE_BACKSPACE},
    {WIN_VK_PRINT, KEYCODE_PRINT, KEYCODE_PRINT},       {WIN_VK_SNAPSHOT, KEYCODE_PRINT, KEYCODE_PRINT},
    {WIN_VK_LWIN, KEYCODE_SUPER, KEYCODE_SUPER},        {WIN_VK_RETURN, KEYCODE_ENTER, KEYCODE_ENTER},
    {WIN_VK_ESCAPE, KEYCODE_ESCAPE, KEYCODE_ESCAPE},
    {WIN_VK_MULTIPLY, '*', '*'},   {WIN_VK_ADD, '+', '+'},   {WIN_VK_SUBTRACT, '-', '-'},
    {WIN_VK_DIVIDE, '/', '/'},     {WIN_VK_DECIMAL, ',', ','},
};

constexpr int kCountdownFrames = 2;
constexpr int kAxisActivity = 1000;

bool code_valid(int code) { return code >= 0 && code < KEYCODE_COUNT; }

void clear_code(int code) {
  if (!code_valid(code)) return;
  g_input.held[code] = 0;
  g_input.pressed[code] = 0;
}

void key_codes_prepare() {
  if (g_win_input.key_codes_ready) return;
  for (int& c : g_win_input.key_codes) c = -1;
  g_win_input.key_codes_ready = 1;
}

// The key_codes slot of a key: its virtual key, the extended ones apart
// (Home and keypad 7 share a virtual key).
int& remembered_code(int virtual_key, int extended) {
  key_codes_prepare();
  return g_win_input.key_codes[(virtual_key & 255) | (extended ? 256 : 0)];
}

// Key down: the code is held; it is pressed only when it was up, so that
// the repeats of a held key do not press it again. The message ends the pump
// only then.
bool key_down(int virtual_key, int extended, int code) {
  if (!code_valid(code)) return false;
  int& remembered = remembered_code(virtual_key, extended);
  // The same key repeating under another code (a modifier changed while it
  // was held) lets go of the old code.
  if (remembered >= 0 && remembered != code) g_input.held[remembered] = 0;
  remembered = code;
  if (g_input.held[code]) return false;
  g_input.held[code] = 1;
  g_input.pressed[code] = 1;
  return true;
}

// Key up: clears the code the release translates to and the one the key
// went down as (Shift released first turns 'H' into 'h').
void key_up(int virtual_key, int extended, int code) {
  int& remembered = remembered_code(virtual_key, extended);
  clear_code(code);
  if (remembered >= 0) clear_code(remembered);
  remembered = -1;
}

bool moved(int now, int before) { return std::abs(now - before) > kAxisActivity; }

// Stores an axis pair; true when either axis moved by more than the limit.
bool store_pair(int* stored, int a, int b) {
  const bool activity = moved(a, stored[0]) || moved(b, stored[1]);
  stored[0] = a;
  stored[1] = b;
  return activity;
}

}  // namespace

int input_table_code(int virtual_key, int extended) {
  if (virtual_key >= WIN_VK_F1 && virtual_key <= WIN_VK_F12)
    return KEYCODE_F1 + (virtual_key - WIN_VK_F1);
  if (virtual_key >= WIN_VK_NUMPAD0 && virtual_key <= WIN_VK_NUMPAD0 + 9)
    return '0' + (virtual_key - WIN_VK_NUMPAD0);
  for (const VirtualKeyCode& k : kVirtualKeys)
    if (k.virtual_key == virtual_key) return extended ? k.code : k.keypad_code;
  return -1;
}

int input_virtual_key_code(int virtual_key, int extended, int character) {
  const int code = input_table_code(virtual_key, extended);
  if (code >= 0) return code;
  return character >= 0 && character <= 255 ? character : 0;
}

void input_begin_pump() {
  std::memset(g_input.pressed, 0, sizeof g_input.pressed);
  g_mouse.wheel_up = 0;
  g_mouse.wheel_down = 0;
  g_mouse.motion_sum_x = 0;
  g_mouse.motion_sum_y = 0;
}

bool input_apply_event(const WinInputEvent& e, int window_width, int window_height) {
  switch (e.kind) {
    case WinInputKind::kMouseMove:
      g_mouse.motion_sum_x += static_cast<float>(e.x - g_mouse.motion_x);
      g_mouse.motion_sum_y += static_cast<float>(e.y - g_mouse.motion_y);
      g_mouse.motion_x = e.x;
      g_mouse.motion_y = e.y;
      if (window_width > 0 && window_height > 0) {
        g_mouse.pointer_x_norm = static_cast<float>(e.x) / static_cast<float>(window_width);
        g_mouse.pointer_y_norm = static_cast<float>(e.y) / static_cast<float>(window_height);
      }
      return false;
    case WinInputKind::kLeftDown:
      g_mouse.left = 1;
      return true;
    case WinInputKind::kLeftUp:
      g_mouse.left = 0;
      return false;
    case WinInputKind::kRightDown:
      g_mouse.right = 1;
      return true;
    case WinInputKind::kRightUp:
      g_mouse.right = 0;
      return false;
    case WinInputKind::kWheel:
      if (e.wheel < 0) g_mouse.wheel_down = 1;
      if (e.wheel > 0) g_mouse.wheel_up = 1;
      return true;
    case WinInputKind::kKeyDown:
      if (g_win_input.close_countdown != 0) {
        g_win_input.close_countdown = 0;
        return true;
      }
      return key_down(e.virtual_key, e.extended, e.code);
    case WinInputKind::kKeyUp:
      key_up(e.virtual_key, e.extended, e.code);
      return false;
    case WinInputKind::kOther:
      break;
  }
  return false;
}

void input_end_pump() {
  if (!g_win_input.no_core_count) return;
  if (g_win_input.close_countdown > 0) --g_win_input.close_countdown;
  if (g_input.held[KEYCODE_ENTER] || g_input.held[KEYCODE_ESCAPE])
    g_win_input.close_countdown = kCountdownFrames;
}

bool input_close_request_quits() {
  if (!g_win_input.no_core_count) return true;
  if (g_win_input.close_countdown != 0) return false;
  g_win_input.close_countdown = kCountdownFrames;
  return true;
}

int joystick_axis_value(unsigned raw) {
  if (raw >= 31969 && raw <= 33567) return 0;
  return static_cast<int>(raw) - 32768;
}

int joystick_apply_reading(const WinJoystickReading& reading, WinJoystickFlags* flags,
                           JoystickState* state) {
  int axis[JOYSTICK_AXES];
  for (int i = 0; i < JOYSTICK_AXES; ++i) axis[i] = joystick_axis_value(reading.axes[i]);
  bool activity = store_pair(&state->axes[0], axis[0], axis[1]);
  // At the first data read an axis pair resting at the centre counts as
  // missing for the rest of the run.
  if (!flags->first_read_done) {
    if (axis[2] == 0 && axis[3] == 0) flags->zr_absent = 1;
    if (axis[4] == 0 && axis[5] == 0) flags->uv_absent = 1;
  }
  if (!flags->zr_absent) activity |= store_pair(&state->axes[2], axis[2], axis[3]);
  if (!flags->zr_absent && !flags->uv_absent)
    activity |= store_pair(&state->axes[4], axis[4], axis[5]);
  for (int i = 0; i < 32; ++i) {
    const int value = static_cast<int>(reading.buttons & (1u << i));
    if (value != state->buttons[i]) activity = true;
    state->buttons[i] = value;
  }
  flags->first_read_done = 1;
  return activity ? 3 : 4;
}
