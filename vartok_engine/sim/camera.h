// The smoothed camera: the position and a look-at point glide toward their
// targets with damped velocities, and the angles follow so that the camera
// looks at that point. The camera step moves the camera once per frame by
// its mode: free look, orbit behind an object, or plain smoothing.
#pragma once

#include "vartok_engine/scene/scene_params.h"

// Stores the position and look-at targets, the speed and the damping
// (clamped to 0..1). Called by scenes before camera_update.
void camera_set_target(float x, float y, float z, float look_x, float look_y, float look_z,
                       float speed, float damping);
// One smoothing step toward the targets, then the angles. Once per frame.
void camera_update();
// Lands the camera on the given position and look-at point at once.
void camera_jump_to(float x, float y, float z, float look_x, float look_y, float look_z);
// Jumps like camera_jump_to but keeps the glide in progress (targets,
// look-at point, velocities, speed, damping) for the next update.
void camera_jump_keep_motion(float x, float y, float z, float look_x, float look_y, float look_z);
// Sets all six velocities to 0.
void camera_stop();
// 0: a coordinate that would pass its target stops on it.
void camera_allow_overshoot(int flag);
// Stores the camera mode (0 scene, 1 free look, 2 orbit, 3 smoothed) and its value.
void camera_set_mode(int mode, float value);
// Stores the orbit fields; mode 2 when enabled, else 0.
void camera_set_orbit(int enabled, int object, float distance, float height, float look_ahead,
                      float look_height, float speed, float damping, float probe_size);
// Mode 3 when enabled, else 0.
void camera_set_smooth(int enabled);
// Moves the camera for its mode; called by control_frame, scenes and the
// side production's loop once per frame.
void control_camera_step();

// The measured frames per second, clamped to 1..100000 (60 when unknown),
// for the per-second rates of the camera, the player control and the rings.
double camera_measured_fps();
