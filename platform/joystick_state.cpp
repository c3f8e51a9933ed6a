// Joystick state shared by every platform layer and its accessors.
#include "platform/joystick.h"

JoystickState g_joystick;

namespace {

// Scales by 2/range and clamps the result to -1..1. For example, 32767 * 2 / 65534 gives 1.0, and
// -32768 gives about -1.00003, which clamps to -1.
float axis_norm(int value, float range) {
  float v = static_cast<float>(value) * 2.0f / range;
  if (v < -1.0f) return -1.0f;
  if (v > 1.0f) return 1.0f;
  return v;
}

}  // namespace

int joystick_button(int index) {
  // The cast to unsigned turns a negative index into a large value, so negative indices and
  // indices from 64 up both return 0.
  if (static_cast<unsigned>(index) >= JOYSTICK_BUTTONS) return 0;
  return g_joystick.buttons[index];
}

int joystick_button_down(int index) { return joystick_button(index) != 0; }

void joystick_clear_button(int index) {
  // Indices outside 0..63 are ignored, by the same unsigned cast.
  if (static_cast<unsigned>(index) < JOYSTICK_BUTTONS) g_joystick.buttons[index] = 0;
}

// The first stick divides by 65534, the others by 65530.
float joystick_axis_x() { return axis_norm(g_joystick.axes[0], 65534.0f); }
float joystick_axis_y() { return axis_norm(g_joystick.axes[1], 65534.0f); }
float joystick_axis_z() { return axis_norm(g_joystick.axes[2], 65530.0f); }
float joystick_axis_r() { return axis_norm(g_joystick.axes[3], 65530.0f); }
float joystick_axis_u() { return axis_norm(g_joystick.axes[4], 65530.0f); }
float joystick_axis_v() { return axis_norm(g_joystick.axes[5], 65530.0f); }

// The comparisons are strict, so a value of exactly ±6000 counts as no direction. Negative y means
// up.
int joystick_up() { return g_joystick.axes[1] < -JOYSTICK_DIRECTION_THRESHOLD; }
int joystick_down() { return g_joystick.axes[1] > JOYSTICK_DIRECTION_THRESHOLD; }
int joystick_left() { return g_joystick.axes[0] < -JOYSTICK_DIRECTION_THRESHOLD; }
int joystick_right() { return g_joystick.axes[0] > JOYSTICK_DIRECTION_THRESHOLD; }
// The second stick reads up/down from axes[3] and left/right from axes[2]. The third stick
// likewise uses axes[5] and axes[4].
int joystick_stick2_up() { return g_joystick.axes[3] < -JOYSTICK_DIRECTION_THRESHOLD; }
int joystick_stick2_down() { return g_joystick.axes[3] > JOYSTICK_DIRECTION_THRESHOLD; }
int joystick_stick2_left() { return g_joystick.axes[2] < -JOYSTICK_DIRECTION_THRESHOLD; }
int joystick_stick2_right() { return g_joystick.axes[2] > JOYSTICK_DIRECTION_THRESHOLD; }
int joystick_stick3_up() { return g_joystick.axes[5] < -JOYSTICK_DIRECTION_THRESHOLD; }
int joystick_stick3_down() { return g_joystick.axes[5] > JOYSTICK_DIRECTION_THRESHOLD; }
int joystick_stick3_left() { return g_joystick.axes[4] < -JOYSTICK_DIRECTION_THRESHOLD; }
int joystick_stick3_right() { return g_joystick.axes[4] > JOYSTICK_DIRECTION_THRESHOLD; }
