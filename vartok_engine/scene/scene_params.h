// The camera: what the rasteriser draws from, the smoothing state that
// moves it, and the plain accessors of its position, angles and
// screen-centre offsets.
#pragma once

// The one camera of the process. Position, angles and screen offsets are
// floats because the renderer reads them every frame; the smoothing state is
// double. Everything starts at 0 except overshoot_allowed (1).
struct Camera {
  float x, y, z;                    // position
  float angle_x, angle_y, angle_z;  // pitch, yaw, roll in degrees
  float screen_offset_x;            // view centre at width x (0.5 + offset)
  float screen_offset_y;            // view centre at height x (0.5 + offset)

  double look_x, look_y, look_z;                       // point looked at now
  double target_x, target_y, target_z;                 // where the position glides to
  double look_target_x, look_target_y, look_target_z;  // where the look-at point glides to
  double vel_x, vel_y, vel_z;                          // per-frame step of the position
  double look_vel_x, look_vel_y, look_vel_z;           // per-frame step of the look-at point
  double speed;    // spring factor per second; <= 0 makes the next update jump
  double damping;  // 0..1, applied to the velocities every update
  int overshoot_allowed;  // 0: a coordinate that would pass its target stops on it

  int mode;           // 0 scene-driven, 1 free look, 2 orbit, 3 smoothed
  double mode_value;  // free-look speed in units per second
  int orbit_object;
  double orbit_distance;
  double orbit_height;
  double orbit_look_ahead;
  double orbit_look_height;
  double orbit_speed;
  double orbit_damping;
  double orbit_probe_size;
};

extern Camera g_camera;

// Camera position components.
float camera_get_x();
float camera_get_y();
float camera_get_z();
// Stores the camera position as given (the glide targets are untouched).
void camera_set_position(float x, float y, float z);
// Camera angles in degrees.
float camera_get_angle_x();
float camera_get_angle_y();
float camera_get_angle_z();
// Stores the camera angles as given (no wrapping).
void camera_set_angles(float x, float y, float z);
// Stores the two screen-centre offsets (fractions added to 0.5).
void camera_set_screen_offset(float x, float y);
