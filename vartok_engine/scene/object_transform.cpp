// Per-object setters and getters: transform, visibility, appearance,
// lighting switches and animation playback, with the dirty marking the
// transform stage relies on.
#include <cmath>
#include <cstdlib>

#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/scene/vec_math.h"

namespace {

// A slot counts as in the table from 1 up to capacity - 1, so slot 0 is excluded; the getters that
// use this test return 0 for any slot outside that range.
bool in_table(int slot) { return slot >= 1 && slot < g_objects.capacity; }

// Runs f on one part, or on every part 0..part count - 1 for part < 0,
// after growing the part arrays the way every part setter does.
template <class F>
void for_parts(int slot, int part, F&& f) {
  // Slot storage is grown before any part is touched; if that growth fails, nothing is called. A
  // negative part count also means no call at all.
  if (!obj_ensure_capacity(slot, 0)) return;
  if (part < 0) {
    const int64_t count = g_objects.part_count[slot];
    if (count < 0) return;
    obj_ensure_capacity(slot, count);
    for (int64_t p = 0; p < count; p++) f(p);
  } else {
    if (!obj_ensure_capacity(slot, part)) return;
    f(static_cast<int64_t>(part));
  }
}

// Marks every enabled part of a visible object changed.
void mark_enabled_changed(int slot) {
  ObjectTable& t = g_objects;
  // Hidden objects keep their parts' dirty marks as they are. Becoming visible marks every part
  // changed anyway (see obj_set_visible).
  if (!t.visible[slot]) return;
  for (int64_t p = 0; p < t.part_count[slot]; p++)
    if (t.enabled[slot][p]) t.dirty[slot][p] = PART_CHANGED;
}

void set_visible_range(uint8_t visible) {
  // Walks slots 1 to OBJ_HIDE_LAST, stopping early at capacity, and skips both reserved ranges and
  // every slot without geometry or parts. Each remaining slot goes through obj_set_visible, so
  // only real changes mark parts.
  for (int s = 1; s <= OBJ_HIDE_LAST && s < g_objects.capacity; s++) {
    if (s >= OBJ_HIDE_SKIP1_FIRST && s <= OBJ_HIDE_SKIP1_LAST) continue;
    if (s >= OBJ_HIDE_SKIP2_FIRST && s <= OBJ_HIDE_SKIP2_LAST) continue;
    if (!g_objects.has_geometry[s] || g_objects.part_count[s] < 1) continue;
    obj_set_visible(s, visible);
  }
}

}  // namespace

void obj_set_position(int slot, float x, float y, float z) {
  if (!obj_ensure_capacity(slot, 0)) return;
  ObjectTable& t = g_objects;
  const float ox = t.pos_x[slot], oy = t.pos_y[slot], oz = t.pos_z[slot];
  const int64_t parts = t.part_count[slot];
  // A move marks only clean parts as PART_MOVED, so a part already marked PART_CHANGED is never
  // downgraded to the weaker mark.
  if (t.visible[slot] && (x != ox || y != oy || z != oz)) {
    for (int64_t p = 0; p < parts; p++)
      if (t.enabled[slot][p] && t.dirty[slot][p] == PART_CLEAN) t.dirty[slot][p] = PART_MOVED;
  }
  // Bounds are shifted by the difference between the new and old position, whether or not the
  // object is visible. For example, x going from 2 to 5 gives d = 3, which moves lo 1 and hi 3 to
  // 4 and 6. The position is stored last because the difference needs the old values.
  const float d[3] = {x - ox, y - oy, z - oz};
  for (int64_t p = 0; p < parts; p++) {
    PartBounds& b = t.live_bounds[slot][p];
    for (int i = 0; i < 3; i++) {
      b.lo[i] += d[i];
      b.hi[i] += d[i];
    }
    obj_bounds_update_ints(&b);
  }
  t.pos_x[slot] = x;
  t.pos_y[slot] = y;
  t.pos_z[slot] = z;
}

void obj_set_position_checked(int slot, float x, float y, float z) {
  // Checked variants refuse slot 0 and negative slots before the table is grown.
  if (slot < 1) return;
  obj_set_position(slot, x, y, z);
}

void obj_set_rotation(int slot, float x, float y, float z) {
  if (!obj_ensure_capacity(slot, 0)) return;
  ObjectTable& t = g_objects;
  // Any change in a component marks every enabled part PART_CHANGED, not just moved. Storing an
  // identical rotation marks nothing.
  if (x != t.rot_x[slot] || y != t.rot_y[slot] || z != t.rot_z[slot]) mark_enabled_changed(slot);
  t.rot_x[slot] = x;
  t.rot_y[slot] = y;
  t.rot_z[slot] = z;
}

void obj_set_rotation_checked(int slot, float x, float y, float z) {
  if (slot < 1) return;
  obj_set_rotation(slot, x, y, z);
}

void obj_set_scale(int slot, float x, float y, float z) {
  if (!obj_ensure_capacity(slot, 0)) return;
  ObjectTable& t = g_objects;
  if (x != t.scale_x[slot] || y != t.scale_y[slot] || z != t.scale_z[slot]) mark_enabled_changed(slot);
  t.scale_x[slot] = x;
  t.scale_y[slot] = y;
  t.scale_z[slot] = z;
}

void obj_set_scale_checked(int slot, float x, float y, float z) {
  if (slot < 1) return;
  obj_set_scale(slot, x, y, z);
}

float obj_get_position_x(int slot) { return in_table(slot) ? g_objects.pos_x[slot] : 0.0f; }
float obj_get_position_y(int slot) { return in_table(slot) ? g_objects.pos_y[slot] : 0.0f; }
float obj_get_position_z(int slot) { return in_table(slot) ? g_objects.pos_z[slot] : 0.0f; }

// These getters do no range check, so the caller must pass a slot inside the table.
float obj_get_rotation_x(int slot) { return g_objects.rot_x[slot]; }
float obj_get_rotation_y(int slot) { return g_objects.rot_y[slot]; }
float obj_get_rotation_x_checked(int slot) { return in_table(slot) ? g_objects.rot_x[slot] : 0.0f; }
float obj_get_rotation_y_checked(int slot) { return in_table(slot) ? g_objects.rot_y[slot] : 0.0f; }
float obj_get_rotation_z(int slot) { return in_table(slot) ? g_objects.rot_z[slot] : 0.0f; }

void obj_look_at(int slot, float x, float y, float z) {
  // Slot 0 is accepted here. The angles point from the current position toward (x, y, z) and are
  // applied through obj_set_rotation, so dirty marking follows the usual rule.
  if (slot < 0 || slot >= g_objects.capacity) return;
  float pitch, yaw, roll;
  math_look_at_angles(&pitch, &yaw, &roll, g_objects.pos_x[slot], g_objects.pos_y[slot],
                      g_objects.pos_z[slot], x, y, z);
  obj_set_rotation(slot, pitch, yaw, roll);
}

void obj_look_at_checked(int slot, float x, float y, float z) {
  if (!in_table(slot)) return;
  obj_look_at(slot, x, y, z);
}

void obj_move_forward(int slot, int order, float d) {
  if (slot < 1) return;
  const ObjectTable& t = g_objects;
  const bool exists = slot < t.capacity;
  // For a slot beyond capacity, movement starts from the origin.
  const float x = exists ? t.pos_x[slot] : 0.0f;
  const float y = exists ? t.pos_y[slot] : 0.0f;
  const float z = exists ? t.pos_z[slot] : 0.0f;
  // With order >= 0, the unit vector (0, 0, 1) is rotated by the stored angles in that order; a
  // slot beyond capacity moves along +z unrotated.
  if (order >= 0) {
    float vx = 0, vy = 0, vz = 1;
    if (exists) math_rotate_point(&vx, &vy, &vz, order, t.rot_x[slot], t.rot_y[slot], t.rot_z[slot]);
    obj_set_position(slot, x + d * vx, y + d * vy, z + d * vz);
    return;
  }
  if (!exists) {
    obj_set_position(slot, 0, 0, d);
    return;
  }
  // Otherwise only pitch (rot_x) and yaw (rot_y), in degrees, are used and roll is ignored. For
  // example, pitch 0, yaw 90 and d 2 add about 2 to x and about 0 to z.
  const float p = math_deg_to_rad(t.rot_x[slot]);
  const float q = math_deg_to_rad(t.rot_y[slot]);
  obj_set_position(slot, x + d * std::sin(q) * std::cos(p), y + d * std::sin(p),
                   z + d * std::cos(q) * std::cos(p));
}

void obj_set_visible(int slot, uint8_t visible) {
  if (!obj_ensure_capacity(slot, 0)) return;
  ObjectTable& t = g_objects;
  if (t.visible[slot] == visible) return;
  // A change of visibility marks every part changed, enabled or not. Setting the same value
  // returns without marking anything.
  for (int64_t p = 0; p < t.part_count[slot]; p++) t.dirty[slot][p] = PART_CHANGED;
  t.visible[slot] = visible;
}

void obj_set_visible_checked(int slot, uint8_t visible) {
  if (slot < 1) return;
  obj_set_visible(slot, visible);
}

int obj_get_visible(int slot) { return in_table(slot) ? g_objects.visible[slot] : 0; }

void obj_hide_all() { set_visible_range(0); }
void obj_show_all() { set_visible_range(1); }

void obj_set_part_enabled(int slot, int part, uint8_t enabled) {
  if (slot < 1) return;
  for_parts(slot, part, [&](int64_t p) {
    ObjectTable& t = g_objects;
    // Parts are marked only when the object is visible and the flag actually flips. Passing part <
    // 0 applies the flag to every part.
    if (t.visible[slot] && t.enabled[slot][p] != enabled) t.dirty[slot][p] = PART_CHANGED;
    t.enabled[slot][p] = enabled;
  });
}

void obj_set_color(int slot, float r, float g, float b, float a) {
  // An object colour change marks no part dirty.
  if (!obj_ensure_capacity(slot, 0)) return;
  *g_objects.color[slot] = Rgba{r, g, b, a};
}

void obj_set_color_checked(int slot, float r, float g, float b, float a) {
  if (slot < 1) return;
  obj_set_color(slot, r, g, b, a);
}

void obj_set_part_color(int slot, int part, float r, float g, float b, float a) {
  for_parts(slot, part, [&](int64_t p) { g_objects.part_color[slot][p] = Rgba{r, g, b, a}; });
}

void obj_set_part_color_checked(int slot, int part, float r, float g, float b, float a) {
  if (slot < 1) return;
  obj_set_part_color(slot, part, r, g, b, a);
}

void obj_set_part_texture(int slot, int part, uint32_t texture) {
  for_parts(slot, part, [&](int64_t p) { g_objects.texture[slot][p] = static_cast<int64_t>(texture); });
}

void obj_set_part_texture_checked(int slot, int part, int texture) {
  // Negative textures are rejected here because the value is cast to unsigned next.
  if (slot < 1 || texture < 0) return;
  obj_set_part_texture(slot, part, static_cast<uint32_t>(texture));
}

void obj_set_part_lighting(int slot, int part, uint8_t mode, uint8_t cast, uint8_t receive) {
  for_parts(slot, part, [&](int64_t p) {
    ObjectTable& t = g_objects;
    // A non-zero byte keeps its value (the renderer keeps its own states
    // there); only a switch between zero and non-zero is stored.
    if ((t.light_mode[slot][p] == 0) != (mode == 0)) t.light_mode[slot][p] = mode;
    if ((t.light_cast[slot][p] == 0) != (cast == 0)) t.light_cast[slot][p] = cast;
    // Switching receive off frees the part's vertex colours and nulls the pointer, so a later free
    // or test sees no stale buffer.
    if (receive == 0 && t.light_receive[slot][p] != 0) {
      std::free(t.vertex_colors[slot][p]);
      t.vertex_colors[slot][p] = nullptr;
      t.light_receive[slot][p] = 0;
    } else if (receive != 0 && t.light_receive[slot][p] == 0) {
      t.light_receive[slot][p] = receive;
    }
  });
}

void obj_set_part_lighting_checked(int slot, int part, uint8_t mode, int ignored, uint8_t cast,
                                   uint8_t receive) {
  if (slot < 1) return;
  obj_set_part_lighting(slot, part, mode, cast, receive);
}

void obj_set_span_limit(int slot, uint8_t n) {
  if (slot < 1 || !obj_ensure_capacity(slot, 0)) return;
  g_objects.span_limit[slot] = n;
}

void obj_set_anim_time(int slot, float time) {
  if (!obj_ensure_capacity(slot, 0)) return;
  ObjectTable& t = g_objects;
  const double v = time;
  // Time is widened to double before the comparison and the store, so the getters narrow it back
  // to float.
  if (v != t.clip_time[slot]) mark_enabled_changed(slot);
  t.clip_time[slot] = v;
}

void obj_set_anim_time_checked(int slot, float time) {
  if (slot < 1) return;
  obj_set_anim_time(slot, time);
}

float obj_get_anim_time(int slot) {
  return in_table(slot) ? static_cast<float>(g_objects.clip_time[slot]) : 0.0f;
}

float obj_get_anim_time_unchecked(int slot) { return static_cast<float>(g_objects.clip_time[slot]); }

void obj_set_anim_playing(int slot, uint8_t playing) {
  if (slot < 1 || !obj_ensure_capacity(slot, 0)) return;
  g_objects.playing[slot] = playing;
}

void obj_set_anim_clip(int slot, int clip) {
  if (slot < 1 || !obj_ensure_capacity(slot, 0)) return;
  g_objects.clip[slot] = clip;
}

int obj_get_anim_clip(int slot) { return in_table(slot) ? g_objects.clip[slot] : 0; }

void obj_set_anim_speed(int slot, float speed) {
  if (slot < 1 || !obj_ensure_capacity(slot, 0)) return;
  g_objects.speed_factor[slot] = speed;
}

void obj_set_anim_half_rate(int slot, uint8_t half_rate) {
  if (slot < 1 || !obj_ensure_capacity(slot, 0)) return;
  g_objects.half_rate[slot] = half_rate;
}

void obj_set_dynamic(int slot, uint8_t dynamic) {
  if (slot < 1 || !obj_ensure_capacity(slot, 0)) return;
  g_objects.dynamic[slot] = dynamic;
  // Turning dynamic on forces physics to 1; turning it off leaves physics as it was.
  if (dynamic) g_objects.physics[slot] = 1;
}
