// Keyboard and mouse state in the engine's own key code space, filled once
// per frame by the event pump and read directly by the engine.
#pragma once
#include <atomic>

// Index 0..511 into the key tables: characters by their byte value (Latin-1),
// special keys from 256.
using KeyCode = int;

constexpr int KEYCODE_COUNT = 512;
constexpr KeyCode KEYCODE_ENTER = 13;
constexpr KeyCode KEYCODE_ESCAPE = 27;
constexpr KeyCode KEYCODE_UP = 256;
constexpr KeyCode KEYCODE_DOWN = 257;
constexpr KeyCode KEYCODE_RIGHT = 258;
constexpr KeyCode KEYCODE_LEFT = 259;
constexpr KeyCode KEYCODE_PAGE_DOWN = 260;
constexpr KeyCode KEYCODE_PAGE_UP = 261;
constexpr KeyCode KEYCODE_HOME = 262;
constexpr KeyCode KEYCODE_END = 263;
constexpr KeyCode KEYCODE_INSERT = 264;
constexpr KeyCode KEYCODE_DELETE = 265;
constexpr KeyCode KEYCODE_SHIFT = 266;
constexpr KeyCode KEYCODE_F1 = 267;   // F1..F12 are 267..278
constexpr KeyCode KEYCODE_F10 = 276;
constexpr KeyCode KEYCODE_F11 = 277;
constexpr KeyCode KEYCODE_F12 = 278;
constexpr KeyCode KEYCODE_CONTROL = 279;
constexpr KeyCode KEYCODE_ALT = 280;
constexpr KeyCode KEYCODE_BACKSPACE = 281;
constexpr KeyCode KEYCODE_PRINT = 282;
constexpr KeyCode KEYCODE_SUPER = 283;

// Process-wide key state.
struct InputState {
  unsigned char pressed[KEYCODE_COUNT] = {};  // 1 when the key went down during the current pump
  unsigned char held[KEYCODE_COUNT] = {};     // 1 while the key is down
  std::atomic<int> quit_requested{0};         // set by a close request, also from the present thread
  int auto_repeat_suppression = 1;            // a held key gives one press
  int root_capture = 0;                       // read events of the root window instead of the output window
};

// Process-wide mouse state.
struct MouseState {
  int left = 0, middle = 0, right = 0;        // buttons held
  int wheel_up = 0, wheel_down = 0;           // wheel turned during the current pump
  int screen_x = 0, screen_y = 0;             // last pointer position on the screen
  int screen_dx = 0, screen_dy = 0;           // pointer movement between the last two pumps
  int screen_seen = 0;                        // the screen pointer was read at least once
  int motion_x = 0, motion_y = 0;             // window position of the last motion event
  float motion_sum_x = 0, motion_sum_y = 0;   // motion summed over the current pump
  float pointer_x_norm = -1.0f;               // window position / window size; -1 before the first motion
  float pointer_y_norm = -1.0f;
};

extern InputState g_input;
extern MouseState g_mouse;

// Reads the pending window, keyboard, mouse and joystick events; the hotkey handling calls it once per frame.
void input_pump_events();
// Reads the screen pointer position and its delta; part of the pump, callable on its own from the main thread.
void input_update_pointer();
// Makes the pump watch the root window instead of the output window; nothing in the show turns it on.
void input_set_root_capture(int on);

// Accessors of the shared key and mouse state, read by the engine between pumps.
unsigned char* input_pressed_keys();   // the pressed table
unsigned char* input_held_keys();      // the held table
void input_clear_pressed();            // zeroes the pressed table
int input_left_button();
void input_clear_left_button();
int input_right_button();
void input_clear_right_button();
int input_wheel_up();
int input_wheel_down();
void input_clear_wheel();              // clears both wheel flags
int input_quit_requested();
void input_clear_quit();
float input_pointer_x_norm();
float input_pointer_y_norm();
float input_pointer_dx();              // screen-pointer delta x of the last pump
float input_pointer_dy();              // screen-pointer delta y of the last pump
