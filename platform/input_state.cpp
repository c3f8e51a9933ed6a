// Key and mouse state shared by every platform layer, and its accessors.
#include "platform/input.h"

#include <cstring>

// The event pump fills these; the engine reads them between pumps through the accessors below.
InputState g_input;
MouseState g_mouse;

unsigned char* input_pressed_keys() { return g_input.pressed; }
unsigned char* input_held_keys() { return g_input.held; }
// Clears all 512 entries; held keys keep their held state.
void input_clear_pressed() { std::memset(g_input.pressed, 0, sizeof g_input.pressed); }
int input_left_button() { return g_mouse.left; }
void input_clear_left_button() { g_mouse.left = 0; }
int input_right_button() { return g_mouse.right; }
void input_clear_right_button() { g_mouse.right = 0; }
int input_wheel_up() { return g_mouse.wheel_up; }
int input_wheel_down() { return g_mouse.wheel_down; }
void input_clear_wheel() {
  g_mouse.wheel_up = 0;
  g_mouse.wheel_down = 0;
}
// An atomic read, since a close request can set the flag from the present thread.
int input_quit_requested() { return g_input.quit_requested.load(); }
void input_clear_quit() { g_input.quit_requested.store(0); }
float input_pointer_x_norm() { return g_mouse.pointer_x_norm; }
float input_pointer_y_norm() { return g_mouse.pointer_y_norm; }
// The screen-pointer delta of the last pump, as a float.
float input_pointer_dx() { return static_cast<float>(g_mouse.screen_dx); }
float input_pointer_dy() { return static_cast<float>(g_mouse.screen_dy); }
