// Waypoint paths: objects turn toward a target at a limited rate, walk to it
// along their facing while playing the walk clip, turn to a final heading and
// settle into the standing clip; further targets can be queued.
#pragma once

#include <cmath>

#include "vartok_engine/scene/vec_math.h"

// Brings an angle into 0..360 the way a loop subtracting or adding 360
// would (above 360 stops at 360 or below, below 0 stops at 0 or above).
inline float angle_wrap_360(float v) {
  if (v > 360.0f) {
    v = std::fmod(v, 360.0f);
    if (v == 0.0f) v = 360.0f;
  } else if (v < 0.0f) {
    const float r = std::fmod(v, 360.0f);
    v = r < 0.0f ? r + 360.0f : 0.0f;
  }
  return v;
}

// Brings an angle into -180..180 the way a loop adding or subtracting 360
// would. NaN stays NaN.
inline float angle_wrap_180(float v) { return math_angle_diff(0.0f, v); }

// Starts, replaces or (queue non-zero, object moving) queues a move to
// (x, y, z); speed <= 0 places the object at once. Heading < 0 keeps the
// arrival facing. Called by scenes and the follow chain; needs
// 0 <= object < capacity (anything else is ignored).
void path_move_to(int object, int flag3d, int queue, float x, float y, float z, float speed,
                  float anim_rate, float turn_rate, float heading);
// path_move_to for 1 <= object < capacity only.
void path_move_to_checked(int object, int flag3d, int queue, float x, float y, float z, float speed,
                          float anim_rate, float turn_rate, float heading);
// Empties the queue and stops the motion where the object stands.
void path_clear(int object);
// path_clear for 1 <= object < capacity only.
void path_clear_checked(int object);
// A moving object is placed on its target (and turned to its heading when
// that is >= 0); then path_clear.
void path_snap_to_target(int object);
// A moving object's target becomes its position so that it settles there;
// the queue is emptied and the speed kept.
void path_stop_here(int object);
// One step of motion by dt seconds; run by the animation stage.
void path_step(int object, float dt);
// Moves the object by distance along its yaw and pitch. Object <= 0 does
// nothing; an id beyond the capacity is placed at (0, 0, distance).
void path_move_forward(int object, float distance);
