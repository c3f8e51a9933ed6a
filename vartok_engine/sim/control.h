// Player control: one object steered from the keyboard and a joystick every
// frame, with its walk animation kept in step with its movement; companion
// objects pinned behind a body or walking after a leader; and rotating rings
// of platforms that carry the player along.
#pragma once

// The player-control settings.
struct ControlState {
  int mode = 0;              // 0 off, 1 turn-and-walk, 2 camera-relative, 3 and 4 with side-steering
  int player = 0;            // object id; below 1 the player step does nothing
  float move_speed = 2.0f;   // distance per second
  float anim_rate = 1.0f;    // keyframes per second of the walk cycle before the clip rate
  float turn_speed = 120.0f; // degrees per second
  int reverse = 0;           // mode 1: the back input walks backwards
  int strafe = 0;            // left and right step sideways instead of turning
  int mouse_animates = 0;    // pointer motion also runs the walk animation
};

// Process-wide player control; read by the camera step and the rings.
extern ControlState g_control;

// Setters of the settings (they only store the value).
void control_set_move_speed(float value);
void control_set_anim_rate(float value);
void control_set_turn_speed(float value);
void control_set_mode(int mode);
void control_set_player(int object);
void control_set_reverse(int flag);
void control_set_strafe(int flag);
void control_set_mouse_animates(int flag);

// One frame of player control; called by a production's main loop.
void control_player_step();
// control_player_step, then control_camera_step.
void control_frame();
// Places up to three companion objects behind a body (wheels, a trailer).
void control_attach_wheels(int body, int wheel_a, int wheel_b, int wheel_c, float distance);
// Makes each follower (negative = none) walk after the one before it.
void control_follow_chain(int leader, int follower1, int follower2, int follower3, float distance);

// Rings of platforms: objects first..end-1 spread around a centre, turned by
// the ring angle and bobbed by the bob angle (both advanced in place by
// their speeds in degrees per second); a player standing on a platform is
// carried along. Variant a: x-z ring bobbing on y; b: x-y ring bobbing on z;
// c: y-z ring bobbing on x. Called by a scene's per-frame code.
void control_ring_step_a(int first, int end, float* ring_angle, float* bob_angle, float ring_speed,
                         float bob_speed, float radius, float bob_height, float cx, float cy, float cz);
void control_ring_step_b(int first, int end, float* ring_angle, float* bob_angle, float ring_speed,
                         float bob_speed, float radius, float bob_height, float cx, float cy, float cz);
void control_ring_step_c(int first, int end, float* ring_angle, float* bob_angle, float ring_speed,
                         float bob_speed, float radius, float bob_height, float cx, float cy, float cz);
