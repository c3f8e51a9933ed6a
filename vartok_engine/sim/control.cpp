// Player control, companion objects and rings of platforms.
#include "vartok_engine/sim/control.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/clock.h"
#include "platform/input.h"
#include "platform/joystick.h"
#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/scene/scene_params.h"
#include "vartok_engine/scene/vec_math.h"
#include "vartok_engine/sim/anim_keyframes.h"
#include "vartok_engine/sim/camera.h"
#include "vartok_engine/sim/collision.h"
#include "vartok_engine/sim/paths.h"

// Shared settings read by every control step. The setters below only store values.
ControlState g_control;

void control_set_move_speed(float value) { g_control.move_speed = value; }
void control_set_anim_rate(float value) { g_control.anim_rate = value; }
void control_set_turn_speed(float value) { g_control.turn_speed = value; }
void control_set_mode(int mode) { g_control.mode = mode; }
void control_set_player(int object) { g_control.player = object; }
void control_set_reverse(int flag) { g_control.reverse = flag; }
void control_set_strafe(int flag) { g_control.strafe = flag; }
void control_set_mouse_animates(int flag) { g_control.mouse_animates = flag; }

namespace {

// Full axis deflection for the analog magnitude (the Windows build uses 65530).
constexpr float kAxisSpan = 65534.0f;
// A joystick axis must pass this value in either direction to count as pressed.
constexpr int kAxisThreshold = 6000;

// One row of the input table: a digital press or an analog magnitude.
struct Input {
  bool digital = false;
  float analog = 0;  // 0 = none
  bool active() const { return digital || analog > 0; }
  float magnitude() const { return digital ? 1.0f : analog; }
};

// g_input.held is indexed directly by key code.
bool held(int code) { return g_input.held[code] != 0; }

// Magnitude of an analog axis past the threshold: 1 above 0.85, none at or below 0.1.
float shape_magnitude(float s) {
  if (s > 0.85f) return 1.0f;
  if (s <= 0.1f) return 0.0f;
  // Values between the cut-offs pass through unchanged, so 0.5 stays 0.5.
  return s;
}

Input make_input(bool digital, int axis_value, bool axis_past) {
  Input in;
  in.digital = digital;
  // Analog magnitude is used only when no digital source is held: an axis of 20000 gives
  // 20000*2/65534, about 0.61.
  if (!digital && axis_past) in.analog = shape_magnitude(std::fabs(static_cast<float>(axis_value)) * 2 / kAxisSpan);
  return in;
}

struct Inputs {
  Input forward, back, left, right;
};

Inputs read_inputs(int mode) {
  const int* ax = g_joystick.axes;
  Inputs in;
  in.forward = make_input(held('8') || held('w') || held(KEYCODE_UP) || ax[3] < -kAxisThreshold, ax[5],
                          ax[5] < -kAxisThreshold);
  // In mode 1, axis 5 pushed positive counts as a full digital back press. In other modes it
  // supplies an analog magnitude.
  in.back = make_input(held('2') || held('s') || held(KEYCODE_DOWN) || ax[3] > kAxisThreshold ||
                           (mode == 1 && ax[5] > kAxisThreshold),
                       ax[5], ax[5] > kAxisThreshold);
  in.left = make_input(held('4') || held('a') || held(KEYCODE_LEFT) || ax[2] < -kAxisThreshold, ax[4],
                       ax[4] < -kAxisThreshold);
  in.right = make_input(held('6') || held('d') || held(KEYCODE_RIGHT) || ax[2] > kAxisThreshold, ax[4],
                        ax[4] > kAxisThreshold);
  return in;
}

void set_yaw(int p, float yaw) {
  const ObjectTable& t = g_objects;
  // Only yaw changes, and the x and z rotations are kept.
  obj_set_rotation(p, t.rot_x[p], yaw, t.rot_z[p]);
}

// Moves along the heading and puts the height back, so walking stays level.
void walk_level(int p, float d) {
  // The height is saved before the move and restored afterwards.
  const float y = g_objects.pos_y[p];
  path_move_forward(p, d);
  const ObjectTable& t = g_objects;
  obj_set_position(p, t.pos_x[p], y, t.pos_z[p]);
}

// A sideways step of length d: to the left for side -1, to the right for +1.
void side_step(int p, int side, float d) {
  const float yaw = g_objects.rot_y[p];
  // Turns 90 degrees, steps backward along that heading, then turns back by reading the new yaw,
  // so the heading returns to where it started.
  set_yaw(p, yaw - 90.0f * static_cast<float>(side));
  path_move_forward(p, -d);
  set_yaw(p, g_objects.rot_y[p] + 90.0f * static_cast<float>(side));
}

bool turn_and_walk(int p, const Inputs& in, float dt) {
  const ControlState& c = g_control;
  bool moved = false;
  // Backing up runs at full speed whatever the magnitude, and only when reverse is set. Unlike
  // forward, it does not restore the height.
  if (in.back.active() && c.reverse) {
    path_move_forward(p, -(c.move_speed * dt));
    moved = true;
  }
  if (in.forward.active()) {
    walk_level(p, in.forward.magnitude() * c.move_speed * dt);
    moved = true;
  }
  if (in.left.active()) {
    const float m = in.left.magnitude();
    if (c.strafe)
      side_step(p, -1, m * c.move_speed * dt);
    else
      set_yaw(p, g_objects.rot_y[p] - m * c.turn_speed * dt);
    moved = true;
  }
  if (in.right.active()) {
    const float m = in.right.magnitude();
    if (c.strafe)
      side_step(p, 1, m * c.move_speed * dt);
    else
      set_yaw(p, g_objects.rot_y[p] + m * c.turn_speed * dt);
    moved = true;
  }
  return moved;
}

// Steering toward the side of the screen centre that the player is on.
float side_steering(int p, float x) {
  const Camera& cam = g_camera;
  const ObjectTable& t = g_objects;
  const float px = t.pos_x[p], py = t.pos_y[p], pz = t.pos_z[p];
  const float ex = cam.x + cam.screen_offset_x - px, ey = cam.y + cam.screen_offset_y - py, ez = cam.z - pz;
  // e is the distance from the player to the camera point with its screen offsets, and w is the
  // player's x distance from the camera. With w 2 and e 12, a is 0.75.
  const float e = std::sqrt(ex * ex + ey * ey + ez * ez);
  const float w = std::fabs(px - cam.x);
  const float a = e < 5 * w ? 1.0f : e < 15 * w ? 0.75f : e < 20 * w ? 0.25f : 0.0f;
  const float pitch = cam.angle_x;
  const float flat = g_control.mode == 4 ? 5.0f : 20.0f;
  // b falls as the camera pitches down. The flattest band ends at 5 degrees in mode 4 and at 20
  // otherwise.
  const float b = pitch <= flat ? 1.5f : pitch <= 60 ? 1.0f : pitch <= 75 ? 0.5f : 0.0f;
  // The steering is x/8 scaled by a and b. Its sign follows which side of the camera x the player
  // is on, and it is 0 when they line up.
  const float k = a * b * x * 0.125f;
  if (cam.x > px) return -k;
  if (px > cam.x) return k;
  return 0.0f;
}

bool camera_relative(int p, const Inputs& in, float dt) {
  const ControlState& c = g_control;
  // Only modes 2 to 4 read input, so other modes leave the player still.
  const bool reads_input = c.mode >= 2 && c.mode <= 4;
  float x = 0, y = 0;
  if (reads_input) {
    if (in.forward.active()) x = in.forward.magnitude();
    // Back overrides forward, and left or right override the computed steering.
    if (in.back.active()) x = -in.back.magnitude();
    if ((c.mode == 3 || c.mode == 4) && std::fabs(x) >= 0.1f) y = side_steering(p, x);
    if (in.left.active()) y = -in.left.magnitude();
    if (in.right.active()) y = in.right.magnitude();
  }
  if (x == 0 && y == 0) return false;
  const float m = std::sqrt(x * x + y * y);
  // Inputs whose combined magnitude is at or below 0.1 do nothing.
  if (m <= 0.1f) return false;

  Vector3 v{y, x, 0};
  math_normalize_vec3(&v);
  float pitch, input_yaw, roll;
  // Steering goes into x and forward into z of the look target, so input_yaw is the heading the
  // input points to.
  math_look_at_angles(&pitch, &input_yaw, &roll, 0, 0, 0, v.x, 0, v.y);
  const float a = angle_wrap_360(g_objects.rot_y[p] + g_camera.angle_y);
  // d is the signed gap between the camera-relative heading and input_yaw, wrapped to [-180,180].
  const float d = angle_wrap_180(a - input_yaw);
  // The player walks only when roughly facing the input: a turn_speed of 100 allows 40 degrees.
  float b = std::fabs(d) < c.turn_speed / 2.5f ? m : 0.0f;
  bool moved = false;
  const float turn = c.turn_speed * dt;
  // A dead zone of 1.03 degrees on each side. A turn that would overshoot this frame snaps
  // straight to input_yaw.
  if (d > 1.03f) {
    set_yaw(p, turn > std::fabs(d) ? input_yaw : g_objects.rot_y[p] - turn);
    moved = true;
  } else if (d < -1.03f) {
    if (turn > std::fabs(d))
      set_yaw(p, input_yaw);
    else if (c.strafe)
      side_step(p, 1, c.move_speed * dt);
    else
      set_yaw(p, g_objects.rot_y[p] + turn);
    moved = true;
  }
  // Shaping makes any magnitude above 0.85 a full step.
  b = shape_magnitude(b);
  if (b != 0) {
    walk_level(p, b * c.move_speed * dt);
    moved = true;
  }
  return moved;
}

// Rigs 1 and 2 have a walk clip 4 units long. Any other rig wraps every positive time to 0.
float walk_limit(int rig) { return (rig == 1 || rig == 2) ? 4.0f : 0.0f; }

void start_idle(int p) {
  // Clip 1 is started as the idle clip.
  g_objects.clip[p] = 1;
  g_objects.playing[p] = 1;
}

void walk_animation(int p, bool moved, float t, float g, float dt) {
  const ControlState& c = g_control;
  ObjectTable& ot = g_objects;
  const int rig = ot.rig_kind[p];
  // Mouse motion counts as movement only when mouse_animates is set.
  const bool mouse = (g_mouse.motion_sum_x > 0.9f || g_mouse.motion_sum_y > 0.9f) && c.mouse_animates;
  if (rig == 1 || rig == 2) {
    if (moved || mouse) {
      ot.clip[p] = 0;
      t += c.anim_rate * dt * g;
    } else {
      // With no input, only the walk clip (clip 0) settles. Below time 2 it runs back while the
      // player drifts back, and from 2 it advances to finish the stride.
      if (ot.clip[p] != 0) return;
      if (t < 2) {
        if (t > 0.1f) path_move_forward(p, -0.3f * c.move_speed * dt * g);
        t -= 1.5f * c.anim_rate * dt * g;
      } else {
        path_move_forward(p, 0.5f * c.move_speed * dt * g);
        t += 2.5f * c.anim_rate * dt * g;
      }
    }
  }
  if (t < 0) t = 0;
  // Once another clip has been selected, the walk time is left alone.
  if (ot.clip[p] != 0) return;
  if (t > walk_limit(rig)) t = 0;
  obj_set_anim_time(p, t);
  ot.playing[p] = 0;
  // Idle starts when the time is near zero and nothing moved.
  if (!(t > 0.001f || moved || mouse)) start_idle(p);
}

void settle_walk(int p, float t, float g, float dt) {
  const ControlState& c = g_control;
  ObjectTable& ot = g_objects;
  // Mode 0 finishes a stride with no input, and only while clip 0 is selected.
  if (ot.clip[p] != 0) return;
  float h;
  if (t < 2) {
    if (t > 0.1f) path_move_forward(p, 0.3f * c.move_speed * dt * g);
    h = t - 1.5f * c.anim_rate * dt * g;
  } else {
    path_move_forward(p, 0.5f * c.move_speed * dt);
    h = t + 2.5f * c.anim_rate * dt * g;
  }
  // Settling past either end of the clip resets the time to 0 and starts idle.
  if (h < 0 || h > walk_limit(ot.rig_kind[p])) {
    obj_set_anim_time(p, 0);
    start_idle(p);
    return;
  }
  obj_set_anim_time(p, h);
  ot.playing[p] = 0;
  if (h <= 1e-4f) start_idle(p);
}

// Places an object on another one's position and rotation.
void copy_placement(int dst, int src) {
  const ObjectTable& t = g_objects;
  const float x = t.pos_x[src], y = t.pos_y[src], z = t.pos_z[src];
  const float rx = t.rot_x[src], ry = t.rot_y[src], rz = t.rot_z[src];
  obj_set_position(dst, x, y, z);
  obj_set_rotation(dst, rx, ry, rz);
}

// Index 0 is excluded as well as slots past capacity.
bool valid_with_geometry(int o) { return o >= 1 && o < g_objects.capacity && obj_has_geometry(o); }

float flat_distance(int a, int b) {
  const ObjectTable& t = g_objects;
  const float dx = t.pos_x[a] - t.pos_x[b], dz = t.pos_z[a] - t.pos_z[b];
  return std::sqrt(dx * dx + dz * dz);
}

void follow(int ahead, int f, float distance) {
  ObjectTable& t = g_objects;
  if (ahead < 0 || ahead >= t.capacity || f >= t.capacity) return;
  // A follower more than four distances away is placed on the leader, then moved one distance
  // back.
  if (flat_distance(ahead, f) > 4 * distance) {
    copy_placement(f, ahead);
    path_move_forward(f, -distance);
  }
  // r is measured again after any jump.
  const float r = flat_distance(ahead, f);
  const ControlState& c = g_control;
  if (r > distance) {
    // Speed is the factor over 1.45 times move_speed: about 1.1 times beyond twice the distance,
    // and about 1.0 times otherwise.
    const float factor = r > 2 * distance ? 1.6f : 1.444f;
    path_move_to(f, 0, 0, t.pos_x[ahead], t.pos_y[ahead], t.pos_z[ahead], factor * c.move_speed / 1.45f,
                 c.anim_rate, 2 * c.turn_speed, -1);
  }
  // A close follower still in motion is stopped. Its target becomes its own position and its
  // waypoint list is released with std::free.
  if (r < distance / 1.3f && t.motion_speed[f] != 0.0f) {
    t.motion_target_x[f] = t.pos_x[f];
    t.motion_target_y[f] = t.pos_y[f];
    t.motion_target_z[f] = t.pos_z[f];
    std::free(t.waypoints[f]);
    t.waypoints[f] = nullptr;
    t.waypoint_count[f] = 0;
  }
}

// --- Rings ---

enum class RingPlane { XZ, XY, YZ };

// Angles are in degrees. The bob runs from 2h at phi 0 down to 0 at phi 180, along the axis that
// the plane leaves free.
void ring_position(RingPlane plane, double a_deg, double phi_deg, float radius, float h, float cx,
                   float cy, float cz, double out[3]) {
  const double a = a_deg * MATH_DEG_TO_RAD;
  const double bob = h * (1.0 + std::cos(phi_deg * MATH_DEG_TO_RAD));
  switch (plane) {
    case RingPlane::XZ:
      out[0] = cx + radius * std::sin(a);
      out[1] = cy + bob;
      out[2] = cz + radius * std::cos(a);
      break;
    case RingPlane::XY:
      out[0] = cx + radius * std::sin(a);
      out[1] = cy + radius * std::cos(a);
      out[2] = cz + bob;
      break;
    case RingPlane::YZ:
      out[0] = cx + bob;
      out[1] = cy + radius * std::cos(a);
      out[2] = cz + radius * std::sin(a);
      break;
  }
}

void ring_step(RingPlane plane, bool integer_step, int first, int end, float* theta, float* phi,
               float omega, float beta, float radius, float h, float cx, float cy, float cz) {
  const int n = end > first ? end - first : 0;
  float step = 0;
  // With integer_step the spacing uses integer division, so 7 objects are spaced 51 degrees apart
  // rather than about 51.43.
  if (n > 0) step = integer_step ? static_cast<float>(360 / n) : 360.0f * (1.0f / static_cast<float>(n));
  std::vector<double> old(static_cast<size_t>(n) * 3);
  // Positions before the step are kept so each platform's displacement can be applied to the
  // player.
  for (int k = 0; k < n; k++)
    ring_position(plane, *theta + static_cast<float>(k + 1) * step, *phi, radius, h, cx, cy, cz, &old[3 * k]);

  // Angles advance by omega and beta divided by the measured frame rate, so they are rates per
  // second.
  const double f = camera_measured_fps();
  *theta = static_cast<float>(*theta + omega / f);
  *phi = static_cast<float>(*phi + beta / f);

  ObjectTable& t = g_objects;
  for (int k = 0; k < n; k++) {
    const int i = first + k;
    double now[3];
    ring_position(plane, *theta + static_cast<float>(k + 1) * step, *phi, radius, h, cx, cy, cz, now);
    const float nx = static_cast<float>(now[0]), ny = static_cast<float>(now[1]), nz = static_cast<float>(now[2]);
    // An index below 1 is not moved but is still tested against the player.
    if (i >= 1) obj_set_position(i, nx, ny, nz);
    const int p = g_control.player;
    if (p < 1 || p >= t.capacity) continue;
    const float px = t.pos_x[p], py = t.pos_y[p], pz = t.pos_z[p];
    // The player is probed 0.1 lower. If that overlaps the platform, the player is carried by the
    // platform's displacement from the original height; otherwise the position is restored.
    obj_set_position(p, px, py - 0.1f, pz);
    if (i >= 0 && i < t.capacity && collide_objects_overlap(p, i)) {
      obj_set_position(p, static_cast<float>(px + nx - old[3 * k]), static_cast<float>(py + ny - old[3 * k + 1]),
                       static_cast<float>(pz + nz - old[3 * k + 2]));
    } else {
      obj_set_position(p, px, py, pz);
    }
  }
}

}  // namespace

void control_player_step() {
  ObjectTable& ot = g_objects;
  const int p = g_control.player;
  if (p < 1 || p >= ot.capacity) return;
  // t is the current clip time. g is the clip's speed times the object's speed factor.
  const float t = static_cast<float>(ot.clip_time[p]);
  const float g = anim_clip_speed(ot.rig_kind[p], ot.clip[p]) * ot.speed_factor[p];
  const float dt = frame_timing.capped_step;
  const int mode = g_control.mode;
  if (mode == 0) {
    settle_walk(p, t, g, dt);
    return;
  }
  const Inputs in = read_inputs(mode);
  // Mode 1 steers tank-style. Every other non-zero mode steers relative to the camera.
  const bool moved = mode == 1 ? turn_and_walk(p, in, dt) : camera_relative(p, in, dt);
  walk_animation(p, moved, t, g, dt);
}

void control_frame() {
  // The player moves before control_camera_step runs, so the camera step sees this frame's
  // movement.
  control_player_step();
  control_camera_step();
}

void control_attach_wheels(int body, int a, int b, int c, float distance) {
  ObjectTable& t = g_objects;
  // The body must be valid, have geometry and have at least one part. Its path is cleared even
  // when no wheel is valid.
  if (body < 1 || body >= t.capacity || !t.has_geometry[body] || t.part_count[body] < 1) return;
  path_clear(body);
  if (!valid_with_geometry(a)) return;
  if (valid_with_geometry(b)) {
    const int wheels[2] = {a, b};
    const float angles[2] = {-50.0f, 50.0f};
    for (int k = 0; k < 2; k++) {
      const int w = wheels[k];
      path_clear(w);
      copy_placement(w, body);
      // Each of the two wheels turns 50 degrees to one side, steps back by distance, then takes
      // the body's rotation.
      obj_set_rotation(w, 0, t.rot_y[w] + angles[k], 0);
      path_move_forward(w, -distance);
      obj_set_rotation(w, t.rot_x[body], t.rot_y[body], t.rot_z[body]);
    }
  } else {
    path_clear(a);
    copy_placement(a, body);
    // A single wheel sits directly behind the body at distance/1.3.
    path_move_forward(a, -distance / 1.3f);
  }
  if (c >= 1) {
    // c is placed like the single wheel, but its path is cleared only when c is below capacity.
    if (c < t.capacity) path_clear(c);
    copy_placement(c, body);
    path_move_forward(c, -distance / 1.3f);
  }
}

void control_follow_chain(int leader, int f1, int f2, int f3, float distance) {
  const int chain[4] = {leader, f1, f2, f3};
  for (int k = 1; k < 4; k++) {
    // A negative id ends the chain: with f2 at -1, only f1 follows the leader.
    if (chain[k] < 0) return;
    follow(chain[k - 1], chain[k], distance);
  }
}

void control_ring_step_a(int first, int end, float* theta, float* phi, float omega, float beta, float radius,
                         float h, float cx, float cy, float cz) {
  // Ring in the XZ plane with fractional spacing, bobbing in y.
  ring_step(RingPlane::XZ, false, first, end, theta, phi, omega, beta, radius, h, cx, cy, cz);
}

void control_ring_step_b(int first, int end, float* theta, float* phi, float omega, float beta, float radius,
                         float h, float cx, float cy, float cz) {
  // Ring in the XY plane with integer-degree spacing, bobbing in z.
  ring_step(RingPlane::XY, true, first, end, theta, phi, omega, beta, radius, h, cx, cy, cz);
}

void control_ring_step_c(int first, int end, float* theta, float* phi, float omega, float beta, float radius,
                         float h, float cx, float cy, float cz) {
  // Ring in the YZ plane with integer-degree spacing, bobbing in x.
  ring_step(RingPlane::YZ, true, first, end, theta, phi, omega, beta, radius, h, cx, cy, cz);
}
