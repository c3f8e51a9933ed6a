// Camera smoothing, free look and orbit.
#include "vartok_engine/sim/camera.h"

#include <cmath>
#include <cstring>

#include "platform/clock.h"
#include "platform/input.h"
#include "platform/joystick.h"
#include "vartok_engine/scene/frame_state.h"
#include "vartok_engine/scene/object_ids.h"
#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/scene/primitives.h"
#include "vartok_engine/scene/vec_math.h"
#include "vartok_engine/sim/control.h"
#include "vartok_engine/sim/paths.h"
#include "vartok_engine/sim/sim_stages.h"

namespace {

// Moves the global camera once per frame according to its mode. Free look turns and moves the
// camera directly from pointer, keys and joystick axes. Orbit sends a temporary box probe backward
// from the followed object through the physics step to find a camera spot and a look-at point,
// then hands both to the smoothing. Smoothing glides the position and the look-at point toward
// their targets with damped velocities and then recomputes the angles from the two points. Every
// rate is per second and is divided by camera_measured_fps each frame.
double clamp01(double v) { return v > 1 ? 1 : (v < 0 ? 0 : v); }

// One coordinate of the smoothing step.
template <typename T>
void glide(T& current, double target, double& velocity, bool overshoot) {
  // A NaN velocity leaves the coordinate where it is, so one bad value cannot spread into the
  // position.
  if (std::isnan(velocity)) return;
  const double cur = current;
  const T moved = static_cast<T>(cur + velocity);
  // Without overshoot, a step that would pass the target lands exactly on it and zeroes the
  // velocity, which ends the glide on that axis.
  if (!overshoot && ((target > cur && moved > target) || (target <= cur && moved < target))) {
    current = static_cast<T>(target);
    velocity = 0;
  } else {
    current = moved;
  }
}

void update_angles() {
  Camera& c = g_camera;
  // Derives all three angles from the position and the look-at point, so every camera_update
  // leaves the camera facing that point.
  math_look_at_angles(&c.angle_x, &c.angle_y, &c.angle_z, c.x, c.y, c.z, static_cast<float>(c.look_x),
                      static_cast<float>(c.look_y), static_cast<float>(c.look_z));
}

void store_targets(float x, float y, float z, float lx, float ly, float lz) {
  Camera& c = g_camera;
  c.target_x = x;
  c.target_y = y;
  c.target_z = z;
  c.look_target_x = lx;
  c.look_target_y = ly;
  c.look_target_z = lz;
}

// --- Free look --------------------------------------------------------------

bool key(int code) { return g_input.held[code] != 0; }

float freelook_rad(float degrees) { return degrees / 180.0f * 3.14f; }

void free_look() {
  // Free look does nothing while g_scene_changed is 1.
  if (g_scene_changed == 1) return;
  Camera& c = g_camera;
  const float dx = input_pointer_dx(), dy = input_pointer_dy();
  if (dx != 0 || dy != 0) {
    // Pointer motion turns the camera by a third of a degree per unit: vertical motion changes
    // pitch (angle_x) and horizontal motion changes yaw (angle_y).
    c.angle_x += dy / 3;
    c.angle_y += dx / 3;
  }
  c.angle_x = angle_wrap_360(c.angle_x);
  c.angle_y = angle_wrap_360(c.angle_y);
  c.angle_z = angle_wrap_360(c.angle_z);
  // Keeps pitch at most 90 degrees up or down. After wrapping, values in (180, 270) snap to 270
  // and values in (90, 180] snap to 90, so angle_x always ends in [0, 90] or [270, 360).
  if (c.angle_x > 180 && c.angle_x < 270)
    c.angle_x = 270;
  else if (c.angle_x > 90 && c.angle_x <= 180)
    c.angle_x = 90;

  const int* ax = g_joystick.axes;
  // mode_value is a distance per second; with 120 at 60 fps each held direction moves the camera 2
  // units this frame.
  const double step = c.mode_value / camera_measured_fps();
  const float yaw = freelook_rad(c.angle_y), pitch = freelook_rad(c.angle_x);
  // Joystick axes 5 and 3 count only beyond ±6000, and axes 4 and 2 do the same for strafing.
  const bool forward = key(KEYCODE_UP) || key('w') || key('W') || ax[5] < -6000 || ax[3] < -6000;
  const bool back = key(KEYCODE_DOWN) || key('s') || key('S') || ax[5] > 6000 || ax[3] > 6000;
  const bool left = key('A') || key('a') || key(KEYCODE_LEFT) || ax[4] < -6000 || ax[2] < -6000;
  const bool right = key('D') || key('d') || key(KEYCODE_RIGHT) || ax[4] > 6000 || ax[2] > 6000;
  // Forward follows both yaw and pitch, so looking down while moving forward also lowers y.
  // Holding forward and back together cancels out because both moves are applied.
  if (forward) {
    c.x = static_cast<float>(c.x + std::sin(yaw) * std::cos(pitch) * step);
    c.z = static_cast<float>(c.z + std::cos(yaw) * std::cos(pitch) * step);
    c.y = static_cast<float>(c.y - std::sin(pitch) * step);
  }
  // A strafe moves only when exactly one side is held, and it stays level, turning 90 degrees from
  // yaw without using pitch.
  if (left && !right) {
    const float a = freelook_rad(c.angle_y - 90);
    c.x = static_cast<float>(c.x + std::sin(a) * step);
    c.z = static_cast<float>(c.z + std::cos(a) * step);
  }
  if (back) {
    c.x = static_cast<float>(c.x - std::sin(yaw) * std::cos(pitch) * step);
    c.z = static_cast<float>(c.z - std::cos(yaw) * std::cos(pitch) * step);
    c.y = static_cast<float>(c.y + std::sin(pitch) * step);
  }
  if (right && !left) {
    const float a = freelook_rad(c.angle_y + 90);
    c.x = static_cast<float>(c.x + std::sin(a) * step);
    c.z = static_cast<float>(c.z + std::cos(a) * step);
  }
}

// --- Orbit ------------------------------------------------------------------

// A slot that holds nothing at all: no geometry, no name, no particles.
bool slot_unused(int p) {
  const ObjectTable& t = g_objects;
  if (p < 1) return false;
  if (p >= t.capacity) return true;
  // Slot 0 and below never count as unused, and any index at or past the capacity always does.
  return !t.has_geometry[p] && !t.model_name[p] && t.particle_count[p] == 0;
}

// Uses the last table slot when it holds nothing; otherwise asks obj_alloc_id for a slot. Returns
// 0 when neither is unused.
int probe_slot() {
  int p = g_objects.capacity - 1;
  if (p < 1) p = 1;
  if (slot_unused(p)) return p;
  p = obj_alloc_id();
  return slot_unused(p) ? p : 0;
}

// Sets a cube of half size s around the probe's current position into all three boxes of part 0,
// so the physics step tests it where it stands now.
void set_probe_boxes(int p, float s) {
  ObjectTable& t = g_objects;
  PartBounds b{};
  const float pos[3] = {t.pos_x[p], t.pos_y[p], t.pos_z[p]};
  for (int i = 0; i < 3; i++) {
    b.lo[i] = pos[i] - s;
    b.hi[i] = pos[i] + s;
  }
  obj_bounds_update_ints(&b);
  t.live_bounds[p][0] = b;
  t.world_bounds[p][0] = b;
  t.previous_bounds[p][0] = b;
}

// Places the probe on the target (raised by `raise`) with the target's
// rotation; in the camera-relative control modes it faces +z.
void place_on_target(int p, int target, float raise) {
  const ObjectTable& t = g_objects;
  // An out-of-range target puts the probe at the origin with no rotation.
  const bool valid = target >= 1 && target < t.capacity;
  float x = 0, y = 0, z = 0, rx = 0, ry = 0, rz = 0;
  if (valid) {
    x = t.pos_x[target];
    y = t.pos_y[target];
    z = t.pos_z[target];
    rx = t.rot_x[target];
    ry = t.rot_y[target];
    rz = t.rot_z[target];
  }
  obj_set_position(p, x, y + raise, z);
  obj_set_rotation(p, rx, ry, rz);
  const int mode = g_control.mode;
  // These modes are g_control's, not the camera's; in them the y rotation is dropped, so the probe
  // runs along the target's x and z rotation only.
  if ((mode == 2 || mode == 3 || mode == 4) && target >= 1) obj_set_rotation(p, rx, 0, rz);
}

void orbit() {
  Camera& c = g_camera;
  const int target = c.orbit_object;
  const int p = probe_slot();
  if (p == 0) return;  // no slot for the probe: skip this frame
  // Any probe size below 0.01, zero included, becomes 0.1.
  if (c.orbit_probe_size < 0.01) c.orbit_probe_size = 0.1;
  const float s = static_cast<float>(c.orbit_probe_size);
  mesh_build_box_untextured(p, s, s, s);
  ObjectTable& t = g_objects;
  // When the box could not be built the frame is skipped and the probe keeps its current state.
  if (!obj_has_geometry(p)) return;

  place_on_target(p, target, 0);
  // The probe gets collision settings for the sweep; they are set back to all zeros once the sweep
  // is done.
  obj_set_part_collision(p, -1, 1, 1, 0, 0);
  obj_set_position(p, t.pos_x[p], t.pos_y[p] + static_cast<float>(c.orbit_height), t.pos_z[p]);
  set_probe_boxes(p, s);

  // Walks backward in 20 equal steps; a distance of 10 moves the probe 0.5 per step.
  const float step = static_cast<float>(c.orbit_distance / 20);
  int k = 20;
  for (int i = 0; i < 20; i++) {
    path_move_forward(p, -step);
    const int met = phys_step(0, 0, 0, p, -1, 2);
    // Stops at the first object other than the target. From the second step on the probe steps
    // back once, so it stays on the last free spot.
    if (met != 0 && met != target) {
      if (i > 0) path_move_forward(p, step);
      break;
    }
    // k keeps the first step at which the probe touched nothing; it stays 20 when no step was
    // free.
    if (met == 0 && k == 20) k = i;
    set_probe_boxes(p, s);
  }
  const float px = t.pos_x[p], py = t.pos_y[p], pz = t.pos_z[p];

  place_on_target(p, target, static_cast<float>(c.orbit_look_height));
  const double ahead = c.orbit_look_ahead;
  // The look-at point goes forward from the target by less the later the probe got free. With
  // look_ahead 10 and k = 5 it moves 10 - 0.25 * 0.8 * 10 = 8; with k = 20 it moves 2.
  path_move_forward(p, static_cast<float>(ahead - (k / 20.0) * 0.8 * ahead));
  const float lx = t.pos_x[p], ly = t.pos_y[p], lz = t.pos_z[p];

  obj_set_part_collision(p, 0, 0, 0, 0, 0);
  obj_reset(p);
  if (t.part_capacity[p] >= 1) {
    t.dirty[p][0] = 0;
    t.live_bounds[p][0] = PartBounds{};
    t.world_bounds[p][0] = PartBounds{};
    t.previous_bounds[p][0] = PartBounds{};
  }
  // Clearing has_geometry, one of the three things slot_unused checks, leaves the probe slot ready
  // for the next frame's probe_slot.
  t.has_geometry[p] = 0;

  store_targets(px, py, pz, lx, ly, lz);
  c.speed = static_cast<float>(c.orbit_speed);
  // Each orbit frame hands its new targets, speed and damping to the same smoothing step that
  // camera_set_target feeds.
  c.damping = clamp01(static_cast<float>(c.orbit_damping));
  camera_update();
}

}  // namespace

double camera_measured_fps() {
  const double f = frame_timing.fps;
  // f == f is false only for NaN, which becomes 60.
  if (!(f == f)) return 60.0;
  if (f < 1.0) return 1.0;
  if (f > 100000.0) return 100000.0;
  return f;
}

void camera_set_target(float x, float y, float z, float lx, float ly, float lz, float speed,
                       float damping) {
  store_targets(x, y, z, lx, ly, lz);
  g_camera.speed = speed;
  g_camera.damping = clamp01(damping);
}

void camera_update() {
  Camera& c = g_camera;
  // A speed of zero, a negative speed or NaN snaps the camera onto its targets. It then sets speed
  // 0.01 and damping 0; with damping 0 every later smoothing step computes zero velocity, so the
  // camera stays put until new damping is set.
  if (!(c.speed > 0)) {
    c.x = static_cast<float>(c.target_x);
    c.y = static_cast<float>(c.target_y);
    c.z = static_cast<float>(c.target_z);
    c.look_x = c.look_target_x;
    c.look_y = c.look_target_y;
    c.look_z = c.look_target_z;
    c.vel_x = c.vel_y = c.vel_z = 0;
    c.look_vel_x = c.look_vel_y = c.look_vel_z = 0;
    c.speed = 0.01;
    c.damping = 0;
    update_angles();
    return;
  }
  // k is the part of the remaining distance that is added per frame. With speed 6 at 60 fps, k is
  // 0.1, so a velocity of 0, a target 10 ahead and damping 0.5 give a new velocity of (0 + 1) *
  // 0.5 = 0.5.
  const double k = c.speed / camera_measured_fps();
  const double d = c.damping;
  c.vel_x = (c.vel_x + (c.target_x - c.x) * k) * d;
  c.vel_y = (c.vel_y + (c.target_y - c.y) * k) * d;
  c.vel_z = (c.vel_z + (c.target_z - c.z) * k) * d;
  c.look_vel_x = (c.look_vel_x + (c.look_target_x - c.look_x) * k) * d;
  c.look_vel_y = (c.look_vel_y + (c.look_target_y - c.look_y) * k) * d;
  c.look_vel_z = (c.look_vel_z + (c.look_target_z - c.look_z) * k) * d;
  const bool over = c.overshoot_allowed != 0;
  glide(c.x, c.target_x, c.vel_x, over);
  glide(c.y, c.target_y, c.vel_y, over);
  glide(c.z, c.target_z, c.vel_z, over);
  glide(c.look_x, c.look_target_x, c.look_vel_x, over);
  glide(c.look_y, c.look_target_y, c.look_vel_y, over);
  glide(c.look_z, c.look_target_z, c.look_vel_z, over);
  update_angles();
}

void camera_jump_to(float x, float y, float z, float lx, float ly, float lz) {
  store_targets(x, y, z, lx, ly, lz);
  // A negative speed forces the snap branch of camera_update.
  g_camera.speed = -1;
  camera_update();
}

void camera_jump_keep_motion(float x, float y, float z, float lx, float ly, float lz) {
  Camera& c = g_camera;
  // After the jump the position and angles come from the jump. The targets, look-at point,
  // velocities, speed and damping are put back from this copy, so the next update carries on the
  // glide from the new position.
  const Camera saved = c;
  camera_jump_to(x, y, z, lx, ly, lz);
  c.target_x = saved.target_x;
  c.target_y = saved.target_y;
  c.target_z = saved.target_z;
  c.look_target_x = saved.look_target_x;
  c.look_target_y = saved.look_target_y;
  c.look_target_z = saved.look_target_z;
  c.look_x = saved.look_x;
  c.look_y = saved.look_y;
  c.look_z = saved.look_z;
  c.vel_x = saved.vel_x;
  c.vel_y = saved.vel_y;
  c.vel_z = saved.vel_z;
  c.look_vel_x = saved.look_vel_x;
  c.look_vel_y = saved.look_vel_y;
  c.look_vel_z = saved.look_vel_z;
  c.speed = saved.speed;
  c.damping = saved.damping;
}

void camera_stop() {
  Camera& c = g_camera;
  c.vel_x = c.vel_y = c.vel_z = 0;
  c.look_vel_x = c.look_vel_y = c.look_vel_z = 0;
}

void camera_allow_overshoot(int flag) { g_camera.overshoot_allowed = flag; }

void camera_set_mode(int mode, float value) {
  g_camera.mode = mode;
  g_camera.mode_value = value;
}

void camera_set_orbit(int enabled, int object, float distance, float height, float look_ahead,
                      float look_height, float speed, float damping, float probe_size) {
  Camera& c = g_camera;
  c.orbit_object = object;
  c.orbit_distance = distance;
  c.orbit_height = height;
  c.orbit_look_ahead = look_ahead;
  c.orbit_look_height = look_height;
  c.orbit_speed = speed;
  c.orbit_damping = damping;
  c.orbit_probe_size = probe_size;
  // Enabling orbit sets camera mode 2, and disabling sets mode 0, so this call also replaces free
  // look or smoothing.
  c.mode = enabled ? 2 : 0;
}

void camera_set_smooth(int enabled) { g_camera.mode = enabled ? 3 : 0; }

void control_camera_step() {
  // Mode 0 and any other value not handled here leave the camera to the scene.
  switch (g_camera.mode) {
    case 1: free_look(); break;
    case 2: orbit(); break;
    case 3: camera_update(); break;
    default: break;
  }
}
