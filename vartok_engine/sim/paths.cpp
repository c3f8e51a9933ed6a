// Waypoint motion of objects along their target queues.
#include "vartok_engine/sim/paths.h"

#include <cmath>
#include <cstdlib>

#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/scene/vec_math.h"
#include "vartok_engine/sim/anim_keyframes.h"

namespace {

// Valid indices run from 0 to capacity-1 and include object 0; the _checked entry points and
// path_snap_to_target/path_stop_here also refuse object 0.
bool in_table(int o) { return o >= 0 && o < g_objects.capacity; }

// Leaves the object with no queue, and path_step then finishes its current move instead of taking
// a next waypoint.
void release_queue(int o) {
  std::free(g_objects.waypoints[o]);
  g_objects.waypoints[o] = nullptr;
  g_objects.waypoint_count[o] = 0;
}

// Replaces only the yaw; the object's pitch and roll are passed back unchanged.
void set_yaw(int o, float yaw) {
  const ObjectTable& t = g_objects;
  obj_set_rotation(o, t.rot_x[o], yaw, t.rot_z[o]);
}

// Walk length of the cycle for a rig kind: 4 keyframes for figures and animals.
float walk_limit(int rig) { return (rig == 1 || rig == 2) ? 4.0f : 0.0f; }

// The walk clip driven by the motion: clip 0 at time t0 + dt x anim rate x r,
// with r the rate of the clip the step began in.
void drive_walk_clip(int o, float t0, float r, float dt) {
  // Clip 0 is posed by hand (playing 0), so its time tracks the distance walked. Example: t0 3.5,
  // dt 0.1, anim rate 10, r 1 gives 4.5, past the limit of 4, so the time wraps to 0. For other
  // rigs the limit is 0, so any forward time becomes 0.
  ObjectTable& t = g_objects;
  t.clip[o] = 0;
  float time = t0 + dt * t.motion_anim_rate[o] * r;
  const float limit = walk_limit(t.rig_kind[o]);
  if (time < 0 || time > limit) time = 0;
  obj_set_anim_time(o, time);
  t.playing[o] = 0;
}

// Speed 0 makes path_step return at once from the next frame on; clip 1 is handed back to normal
// playback.
void stop_motion(int o) {
  ObjectTable& t = g_objects;
  t.clip[o] = 1;
  t.playing[o] = 1;
  t.motion_speed[o] = 0;
  release_queue(o);
}

// Takes the first queued waypoint as the object's motion.
void take_waypoint(int o) {
  ObjectTable& t = g_objects;
  // Copied out before the shift below overwrites slot 0. Callers must make sure the queue is
  // non-empty.
  const Waypoint w = t.waypoints[o][0];
  const int n = t.waypoint_count[o];
  if (n <= 1) {
    release_queue(o);
  } else {
    for (int i = 1; i < n; i++) t.waypoints[o][i - 1] = t.waypoints[o][i];
    t.waypoint_count[o] = n - 1;
    // Shrinking cannot fail in a way that matters: keep the old block on failure.
    if (void* p = std::realloc(t.waypoints[o], sizeof(Waypoint) * static_cast<size_t>(n - 1)))
      t.waypoints[o] = static_cast<Waypoint*>(p);
  }
  t.motion_target_x[o] = w.x;
  t.motion_target_y[o] = w.y;
  t.motion_target_z[o] = w.z;
  t.motion_heading[o] = w.heading;
  t.motion_speed[o] = w.speed;
  t.motion_anim_rate[o] = w.anim_rate;
  t.motion_turn_rate[o] = w.turn_rate;
  // flag3d was queued as a float plus 0.0001, so truncation gives back the integer: 1.0001 becomes
  // 1 and 0.0001 becomes 0.
  t.motion_3d[o] = static_cast<int>(w.flag3d);
}

void turn_toward_target(int o, float ts) {
  const ObjectTable& t = g_objects;
  float pitch, aim, roll;
  math_look_at_angles(&pitch, &aim, &roll, t.pos_x[o], t.pos_y[o], t.pos_z[o], t.motion_target_x[o],
                      t.motion_target_y[o], t.motion_target_z[o]);
  const float yaw = t.rot_y[o];
  const float diff = angle_wrap_180(yaw - aim);
  // Within one step of the aim the yaw snaps to it exactly, so it does not oscillate around the
  // aim. A positive diff means the yaw is ahead of the aim, so it is reduced.
  if (std::fabs(diff) <= std::fabs(ts))
    set_yaw(o, aim);
  else
    set_yaw(o, diff > 0 ? yaw - ts : yaw + ts);
}

void approach_target_y(int o, float step) {
  const ObjectTable& t = g_objects;
  float y = t.pos_y[o];
  const float ty = t.motion_target_y[o];
  // Moves y by at most step and never past the target. After the first branch y is at or above ty,
  // so at most one of the two branches changes y.
  if (y > ty) y = y - step > ty ? y - step : ty;
  if (y < ty) y = y + step < ty ? y + step : ty;
  obj_set_position(o, t.pos_x[o], y, t.pos_z[o]);
}

// The final turn on arrival; true when the object faces its heading and settles.
bool final_turn(int o, float dt, float t0, float r) {
  const ObjectTable& t = g_objects;
  const float h = t.motion_heading[o];
  // A negative or NaN heading means no final turn is wanted.
  if (!(h >= 0)) return true;
  const float ts = dt * t.motion_turn_rate[o];
  const float yaw = t.rot_y[o];
  float diff = h - yaw;
  // The second and third tests accept headings that are within ts of a full turn away, such as h
  // 359 and yaw 0.
  if ((diff >= -ts && diff <= ts) || diff >= 360 - ts || diff <= ts - 360) {
    set_yaw(o, h);
    return true;
  }
  // Example: h 350, yaw 10 gives diff 340, which becomes -20; with ts 5 the yaw turns the short
  // way to 5.
  if (diff > 180)
    diff -= 360;
  else if (diff < -180)
    diff += 360;
  if (std::fabs(ts) > std::fabs(diff)) {
    set_yaw(o, h);
    return true;
  }
  set_yaw(o, diff > 0 ? yaw + ts : yaw - ts);
  drive_walk_clip(o, t0, r, dt);
  return false;
}

void settle(int o, float dt, float t0) {
  ObjectTable& t = g_objects;
  const int rig = t.rig_kind[o];
  const float r = anim_clip_speed(rig, t.clip[o]);
  const float step = dt * t.motion_anim_rate[o] * r;
  float time;
  float limit;
  if (rig == 1 || rig == 2) {
    // Figures and animals finish their cycle at whichever end is nearer. Example: t0 3.9 with step
    // 0.2 gives 4.1, which is past 4 and resets to 0, so the object stops. t0 1 gives 0.8, and the
    // object keeps settling on later frames.
    time = t0 < 2 ? t0 - step : t0 + step;
    limit = 4;
  } else {
    time = t0 + step;
    limit = 0;
  }
  if (t.clip[o] == 0) {
    if (time < 0 || time > limit) time = 0;
    obj_set_anim_time(o, time);
    t.playing[o] = 0;
  }
  // The motion ends only once the walk time has come to rest at 0.
  if (time <= 0.001f) stop_motion(o);
}

}  // namespace

void path_move_forward(int o, float d) {
  // An id at or beyond capacity starts from the origin with no rotation.
  if (o <= 0) return;
  const ObjectTable& t = g_objects;
  float x = 0, y = 0, z = 0, yaw = 0, pitch = 0;
  if (o < t.capacity) {
    x = t.pos_x[o];
    y = t.pos_y[o];
    z = t.pos_z[o];
    yaw = t.rot_y[o];
    pitch = t.rot_x[o];
  }
  const float ya = math_deg_to_rad(yaw), pa = math_deg_to_rad(pitch);
  // Yaw 0 walks along +z and yaw 90 along +x; pitch tilts the step upward. Example: yaw 90, pitch
  // 0, d 2 adds 2 to x.
  x += std::sin(ya) * std::cos(pa) * d;
  y += std::sin(pa) * d;
  z += std::cos(ya) * std::cos(pa) * d;
  obj_set_position(o, x, y, z);
}

void path_move_to(int o, int flag3d, int queue, float x, float y, float z, float speed,
                  float anim_rate, float turn_rate, float heading) {
  if (!in_table(o)) return;
  ObjectTable& t = g_objects;
  // A move is queued only while one is in progress; otherwise the request replaces the current
  // motion.
  if (queue && t.motion_speed[o] == 0.0f) queue = 0;
  if (!(heading < 360.0f)) heading = 0;  // also NaN
  if (queue) {
    const int n = t.waypoint_count[o];
    void* p = std::realloc(t.waypoints[o], sizeof(Waypoint) * (static_cast<size_t>(n) + 1));
    if (!p) return;  // the request is dropped when memory is short
    t.waypoints[o] = static_cast<Waypoint*>(p);
    t.waypoints[o][n] = Waypoint{x, y, z, heading, speed, anim_rate, turn_rate, static_cast<float>(flag3d) + 0.0001f};
    t.waypoint_count[o] = n + 1;
    return;
  }
  release_queue(o);
  // A speed of 0 or less teleports the object, with no walking or animation.
  if (speed <= 0) {
    t.motion_speed[o] = 0;
    obj_set_position(o, x, y, z);
    if (heading >= 0) obj_set_rotation(o, t.rot_x[o], heading, t.rot_z[o]);
    return;
  }
  t.motion_target_x[o] = x;
  t.motion_target_y[o] = y;
  t.motion_target_z[o] = z;
  t.motion_heading[o] = heading;
  t.motion_speed[o] = speed;
  t.motion_anim_rate[o] = anim_rate;
  t.motion_turn_rate[o] = turn_rate;
  t.motion_3d[o] = flag3d;
}

void path_move_to_checked(int o, int flag3d, int queue, float x, float y, float z, float speed,
                          float anim_rate, float turn_rate, float heading) {
  if (o < 1 || o >= g_objects.capacity) return;
  path_move_to(o, flag3d, queue, x, y, z, speed, anim_rate, turn_rate, heading);
}

void path_clear(int o) {
  if (!in_table(o)) return;
  release_queue(o);
  g_objects.motion_speed[o] = 0;
}

void path_clear_checked(int o) {
  if (o < 1 || o >= g_objects.capacity) return;
  path_clear(o);
}

void path_snap_to_target(int o) {
  if (o < 1 || o >= g_objects.capacity) return;
  const ObjectTable& t = g_objects;
  if (t.motion_speed[o] != 0.0f) {
    obj_set_position(o, t.motion_target_x[o], t.motion_target_y[o], t.motion_target_z[o]);
    // Pitch and roll are zeroed here, unlike set_yaw.
    if (t.motion_heading[o] >= 0) obj_set_rotation(o, 0, t.motion_heading[o], 0);
  }
  path_clear(o);
}

void path_stop_here(int o) {
  if (o < 1 || o >= g_objects.capacity) return;
  ObjectTable& t = g_objects;
  // The speed is kept, so the next path_step finds the object at its target and runs the final
  // turn and settle.
  if (t.motion_speed[o] != 0.0f) {
    t.motion_target_x[o] = t.pos_x[o];
    t.motion_target_y[o] = t.pos_y[o];
    t.motion_target_z[o] = t.pos_z[o];
  }
  release_queue(o);
}

void path_step(int o, float dt) {
  if (!in_table(o)) return;
  ObjectTable& t = g_objects;
  const float s = t.motion_speed[o];
  if (s == 0.0f) return;
  // The clip time and clip speed are taken before the step changes them; drive_walk_clip and
  // final_turn then advance from these values.
  const float t0 = static_cast<float>(t.clip_time[o]);
  const float r = anim_clip_speed(t.rig_kind[o], t.clip[o]);

  const float dx = t.pos_x[o] - t.motion_target_x[o];
  const float dz = t.pos_z[o] - t.motion_target_z[o];
  float d2 = dx * dx + dz * dz;
  if (t.motion_3d[o]) {
    const float dy = t.pos_y[o] - t.motion_target_y[o];
    d2 += dy * dy;
  }
  const float reach = s * dt;
  // A distance within one step, or within about 0.03, counts as arrival.
  if (!(d2 <= reach * reach || d2 <= 0.001f)) {
    turn_toward_target(o, dt * t.motion_turn_rate[o]);
    if (t.motion_3d[o]) approach_target_y(o, reach);
    // The object walks along its facing, not straight at the target, so turning happens over
    // several frames.
    path_move_forward(o, reach);
    drive_walk_clip(o, t0, r, dt);
    return;
  }

  if (t.waypoint_count[o] > 0 && t.waypoints[o]) {
    take_waypoint(o);
    // The object moves on at once with the new waypoint's speed, so it does not pause at the
    // waypoint.
    path_move_forward(o, dt * t.motion_speed[o]);
    drive_walk_clip(o, t0, r, dt);
    return;
  }
  // Without flag3d the object keeps its own height.
  if (t.motion_3d[o])
    obj_set_position(o, t.motion_target_x[o], t.motion_target_y[o], t.motion_target_z[o]);
  else
    obj_set_position(o, t.motion_target_x[o], t.pos_y[o], t.motion_target_z[o]);
  if (!final_turn(o, dt, t0, r)) return;
  settle(o, dt, t0);
}
