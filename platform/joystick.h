// One joystick or game pad: its last reported buttons and axes, the device
// reading of each platform, and the accessors that both platforms share.
#pragma once

constexpr int JOYSTICK_BUTTONS = 64;
constexpr int JOYSTICK_AXES = 6;     // x, y, z, r, u, v
constexpr int JOYSTICK_DIRECTION_THRESHOLD = 6000;

// Process-wide joystick state.
struct JoystickState {
  int device = -1;                   // open device, or -1 not tried yet, -2 no device (never tried again)
  int buttons[JOYSTICK_BUTTONS] = {};  // last value per button, 0 released
  int axes[JOYSTICK_AXES] = {};      // last value per axis, about -32767..32767
  long double last_poll_time = 0;    // clock_now of the last poll
};

extern JoystickState g_joystick;

// Reads one device event: -2 no device, 0 nothing read, 3 a big change, 4 any other event; the pump calls it.
int joystick_read();
// Drains device events at most every 0.03 s, stopping at the first big change; the event pump does the same inline.
void joystick_poll();

// Shared accessors, read by the player control and the camera.
int joystick_button(int index);        // raw value of a button, 0 for an index above 63
int joystick_button_down(int index);   // 1 when the button is pressed
void joystick_clear_button(int index); // forgets a press
float joystick_axis_x();               // axes normalised to -1..1
float joystick_axis_y();
float joystick_axis_z();
float joystick_axis_r();
float joystick_axis_u();
float joystick_axis_v();
int joystick_up();                     // digital directions: axis beyond +-6000
int joystick_down();
int joystick_left();
int joystick_right();
int joystick_stick2_up();
int joystick_stick2_down();
int joystick_stick2_left();
int joystick_stick2_right();
int joystick_stick3_up();
int joystick_stick3_down();
int joystick_stick3_left();
int joystick_stick3_right();
