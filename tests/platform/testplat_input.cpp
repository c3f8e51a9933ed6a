// Input of the test platform: key, mouse and close events queued by the test
// and applied by the next input_pump_events, as a real pump would.
#include <vector>

#include "platform/input.h"
#include "platform/joystick.h"
#include "platform/window.h"
#include "tests/platform/test_window.h"

namespace {

struct KeyEvent {
  int code;
  int down;
};

struct TestMouse {
  int left, right, wheel_up, wheel_down;
  float x_norm, y_norm;
  int dx, dy;
};

struct TestInput {
  std::vector<KeyEvent> keys;
  bool mouse_queued = false;
  TestMouse mouse{};
  bool close = false;
};

TestInput ti;

bool valid(int code) { return code >= 0 && code < KEYCODE_COUNT; }

}  // namespace

void testplat_press_key(int code) {
  if (valid(code)) ti.keys.push_back({code, 1});
}

void testplat_release_key(int code) {
  if (valid(code)) ti.keys.push_back({code, 0});
}

void testplat_set_mouse(int left, int right, int wheel_up, int wheel_down, float x_norm,
                        float y_norm, int dx, int dy) {
  ti.mouse = {left, right, wheel_up, wheel_down, x_norm, y_norm, dx, dy};
  ti.mouse_queued = true;
}

void testplat_request_close() { ti.close = true; }

void testplat_reset_input() {
  ti = TestInput{};
  g_input.quit_requested.store(0);
  g_window.window_closed.store(0);
  for (int i = 0; i < KEYCODE_COUNT; ++i) g_input.pressed[i] = g_input.held[i] = 0;
  g_mouse = MouseState{};
}

// Applies the queued events. A press and its release queued before the same
// pump behave as on the real platform: the press shows for this pump and the
// release is applied at the next one.
void input_pump_events() {
  input_clear_wheel();
  input_clear_pressed();
  g_mouse.screen_dx = 0;
  g_mouse.screen_dy = 0;
  if (ti.mouse_queued) {
    g_mouse.left = ti.mouse.left;
    g_mouse.right = ti.mouse.right;
    g_mouse.wheel_up = ti.mouse.wheel_up;
    g_mouse.wheel_down = ti.mouse.wheel_down;
    g_mouse.pointer_x_norm = ti.mouse.x_norm;
    g_mouse.pointer_y_norm = ti.mouse.y_norm;
    g_mouse.screen_dx = ti.mouse.dx;
    g_mouse.screen_dy = ti.mouse.dy;
    ti.mouse_queued = false;
  }
  if (ti.close) {
    g_window.window_closed.store(1);
    g_input.quit_requested.store(1);
    ti.close = false;
  }
  size_t taken = 0;
  bool went_down = false;
  for (; taken < ti.keys.size(); ++taken) {
    const KeyEvent& e = ti.keys[taken];
    if (e.down) {
      if (!g_input.held[e.code]) went_down = true;
      g_input.held[e.code] = 1;
      g_input.pressed[e.code] = 1;
    } else {
      if (went_down) break;
      g_input.held[e.code] = 0;
      g_input.pressed[e.code] = 0;
    }
  }
  ti.keys.erase(ti.keys.begin(), ti.keys.begin() + static_cast<long>(taken));
}

void input_update_pointer() {}
void input_set_root_capture(int on) { g_input.root_capture = on; }

// The test platform has no joystick device; tests write g_joystick directly.
int joystick_read() { return -2; }
void joystick_poll() {}
