// The object table: growth, slot and part initial values, geometry, and the
// operations on whole parts and objects.
#include "vartok_engine/scene/object_table.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/terminal.h"

// Zero-initialised: capacity 0 and null arrays until obj_ensure_capacity first grows the table.
ObjectTable g_objects{};

namespace {

// Box integers are clamped to +-2^62; floats reach that only through
// absurd or infinite coordinates.
constexpr int64_t kBoundsIntLimit = int64_t{1} << 62;
// 2^62 is a power of two, so the float holds it exactly and the comparisons below do not round.
constexpr float kBoundsLimit = static_cast<float>(kBoundsIntLimit);  // exact

// Restores the terminal before printing; std::_Exit skips atexit handlers and destructors.
[[noreturn]] void out_of_memory(size_t bytes) {
  terminal_restore();
  std::fprintf(stderr, "object table: out of memory (%zu bytes)\n", bytes);
  std::_Exit(EXIT_FAILURE);  // at once: other threads may still run
}

// realloc to n elements; a failure ends the process with a message.
template <class T>
void resize_array(T*& a, size_t n) {
  // Guards n * sizeof(T) against wrapping; the message then reports SIZE_MAX bytes.
  if (n > SIZE_MAX / sizeof(T)) out_of_memory(SIZE_MAX);
  size_t bytes = n * sizeof(T);
  // A zero size frees the block and nulls the pointer instead of passing 0 to realloc, whose
  // result for 0 is implementation-defined.
  if (bytes == 0) {
    std::free(a);
    a = nullptr;
    return;
  }
  void* p = std::realloc(a, bytes);
  if (!p) out_of_memory(bytes);
  a = static_cast<T*>(p);
}

template <class T>
T* alloc_array(size_t n) {
  T* a = nullptr;
  resize_array(a, n);
  return a;
}

// Sizes a byte buffer such as a skin cache by bytes rather than by elements.
void resize_bytes(uint8_t*& a, size_t bytes) { resize_array(a, bytes); }

// Nulling after free lets a later release or reset of the same slot free it again harmlessly.
template <class T>
void free_ptr(T*& p) {
  std::free(p);
  p = nullptr;
}

// Calls f on every per-object array of the table.
template <class F>
void for_each_object_array(F&& f) {
  // obj_ensure_capacity resizes exactly the arrays listed here, so a per-object array left out of
  // this list would keep its old length after the table grows.
  ObjectTable& t = g_objects;
  f(t.model_name); f(t.has_geometry); f(t.part_capacity); f(t.part_count);
  f(t.pos_x); f(t.pos_y); f(t.pos_z);
  f(t.rot_x); f(t.rot_y); f(t.rot_z);
  f(t.scale_x); f(t.scale_y); f(t.scale_z);
  f(t.visible); f(t.color); f(t.span_limit);
  f(t.rig_kind); f(t.clip); f(t.clip_time); f(t.speed_factor); f(t.playing); f(t.half_rate);
  f(t.pose_offset_scale); f(t.rest_pose); f(t.current_pose);
  f(t.physics); f(t.dynamic); f(t.velocity); f(t.ground_object); f(t.ground_part);
  f(t.motion_target_x); f(t.motion_target_y); f(t.motion_target_z);
  f(t.motion_heading); f(t.motion_speed); f(t.motion_anim_rate); f(t.motion_turn_rate);
  f(t.motion_3d); f(t.waypoints); f(t.waypoint_count);
  f(t.grid_columns); f(t.grid_rows); f(t.grid_cell_size); f(t.grid_inv_cell_size);
  f(t.grid_u_per_cell); f(t.grid_v_per_cell); f(t.grid_default_texture);
  f(t.grid_heights); f(t.grid_colors); f(t.grid_holes); f(t.grid_cell_textures);
  f(t.particle_count); f(t.particles); f(t.particle_mode); f(t.particle_lifetime);
  f(t.particle_size); f(t.particle_spread_x); f(t.particle_spread_y); f(t.particle_spread_z);
  f(t.particle_vel_x); f(t.particle_vel_y); f(t.particle_vel_z); f(t.particle_stopped);
  f(t.local_tris); f(t.world_tris); f(t.uvs); f(t.vertex_colors);
  f(t.tri_count); f(t.tri_capacity); f(t.enabled); f(t.dirty); f(t.compact_pending);
  f(t.texture); f(t.part_color); f(t.light_mode); f(t.light_cast); f(t.light_receive);
  f(t.collide_mode); f(t.collide_changed); f(t.collide_response);
  f(t.live_bounds); f(t.world_bounds); f(t.previous_bounds); f(t.skin_cache);
}

// Calls f on every per-part array of one slot.
template <class F>
void for_each_part_array(int s, F&& f) {
  // Resized together when a slot's part capacity grows, and freed by release_slot after their
  // buffers.
  ObjectTable& t = g_objects;
  f(t.local_tris[s]); f(t.world_tris[s]); f(t.uvs[s]); f(t.vertex_colors[s]);
  f(t.tri_count[s]); f(t.tri_capacity[s]); f(t.enabled[s]); f(t.dirty[s]);
  f(t.compact_pending[s]); f(t.texture[s]); f(t.part_color[s]); f(t.light_mode[s]);
  f(t.light_cast[s]); f(t.light_receive[s]); f(t.collide_mode[s]); f(t.collide_changed[s]);
  f(t.collide_response[s]); f(t.live_bounds[s]); f(t.world_bounds[s]);
  f(t.previous_bounds[s]); f(t.skin_cache[s]);
}

// Calls f on every buffer one part owns: what a cleared or released part
// frees and a new part starts without.
template <class F>
void for_each_part_buffer(int s, int64_t p, F&& f) {
  // init_part nulls these, and obj_clear_part and release_slot free them.
  ObjectTable& t = g_objects;
  f(t.local_tris[s][p]); f(t.world_tris[s][p]); f(t.uvs[s][p]); f(t.vertex_colors[s][p]);
  f(t.skin_cache[s][p]);
}

// The settings of a new part, which a cleared part takes again: no
// triangles, enabled, untextured, colour multipliers 1, no lighting and no
// collision. The per-frame state (dirty byte, pending compaction, collision
// change, boxes) is set only for a new part; a cleared part keeps it for the
// frame that consumes it.
void set_new_part_settings(int s, int64_t p) {
  ObjectTable& t = g_objects;
  t.tri_count[s][p] = 0;
  t.tri_capacity[s][p] = 0;
  t.enabled[s][p] = 1;
  t.part_color[s][p] = Rgba{1, 1, 1, 1};
  t.texture[s][p] = 0;
  t.light_mode[s][p] = 0;
  t.light_cast[s][p] = 0;
  t.light_receive[s][p] = 0;
  t.collide_mode[s][p] = 0;
  t.collide_response[s][p] = 0;
}

// The values of a new part.
void init_part(int s, int64_t p) {
  ObjectTable& t = g_objects;
  for_each_part_buffer(s, p, [](auto*& b) { b = nullptr; });
  set_new_part_settings(s, p);
  t.dirty[s][p] = PART_CLEAN;
  t.compact_pending[s][p] = 0;
  t.collide_changed[s][p] = 0;
  t.live_bounds[s][p] = PartBounds{};
  t.world_bounds[s][p] = PartBounds{};
  t.previous_bounds[s][p] = PartBounds{};
}

// The growth step rises with the table size, and the result always exceeds slot. For example, slot
// 5 gives 13, and slot 995 gives 1515, because 995 + 8 passes 1000.
int64_t next_table_capacity(int64_t slot) {
  if (slot + 8 <= 1000) return slot + 8;
  if (slot + 520 <= 10000) return slot + 520;
  if (slot + 2568 <= 50000) return slot + 2568;
  if (slot + 8568 <= 200000) return slot + 8568;
  return slot + 18568;
}

// For example, old 0 with part 0 gives 1, old 10 with part 10 gives 12, and old 40 with part 40
// gives 50; the result is always above part.
int64_t next_part_capacity(int64_t old_capacity, int64_t part) {
  if (old_capacity <= 4) return part + 1;
  if (old_capacity <= 19) return part + 2;
  return part + old_capacity / 4;
}

// Frees every buffer a slot owns (part arrays, records, names, tables).
void release_slot(int s) {
  // The per-part buffers are freed before the per-part arrays that hold their pointers; the
  // reverse order would lose them.
  ObjectTable& t = g_objects;
  for (int64_t p = 0; p < t.part_capacity[s]; p++)
    for_each_part_buffer(s, p, [](auto*& b) { free_ptr(b); });
  for_each_part_array(s, [](auto*& a) { free_ptr(a); });
  free_ptr(t.model_name[s]);
  free_ptr(t.color[s]);
  free_ptr(t.velocity[s]);
  free_ptr(t.pose_offset_scale[s]);
  free_ptr(t.rest_pose[s]);
  free_ptr(t.current_pose[s]);
  free_ptr(t.waypoints[s]);
  free_ptr(t.grid_heights[s]);
  free_ptr(t.grid_colors[s]);
  free_ptr(t.grid_holes[s]);
  free_ptr(t.grid_cell_textures[s]);
  free_ptr(t.particles[s]);
}

// Copies n floats of one coordinate-kept triangle: axis 0 keeps x and z,
// otherwise y and z.
void copy_kept_coords(Triangle* dst, const Triangle* src, int flatten_axis) {
  // The coordinate that is not copied (y for axis 0, otherwise x) keeps whatever dst already held.
  for (int v = 0; v < 3; v++) {
    if (flatten_axis == 0) {
      dst->p[v].x = src->p[v].x;
    } else {
      dst->p[v].y = src->p[v].y;
    }
    dst->p[v].z = src->p[v].z;
  }
}

}  // namespace

int64_t obj_bounds_int_min(float v) {
  // NaN compares false with both limits, so it is sent to 0 first.
  if (std::isnan(v)) return 0;
  if (v >= kBoundsLimit) return kBoundsIntLimit;
  if (v <= -kBoundsLimit) return -kBoundsIntLimit;
  // The cast truncates toward zero: 2.7 gives 2 and -2.7 gives -2.
  return static_cast<int64_t>(v);
}

// One more than the truncated value: 2.7 gives 3 and 3.0 gives 4, so ihi is always above ilo for
// the same value.
int64_t obj_bounds_int_max(float v) { return obj_bounds_int_min(v) + 1; }

void obj_bounds_update_ints(PartBounds* b) {
  for (int i = 0; i < 3; i++) {
    b->ilo[i] = obj_bounds_int_min(b->lo[i]);
    b->ihi[i] = obj_bounds_int_max(b->hi[i]);
  }
}

// Returns 1 whenever slot and part lie within the limits, because a failed allocation ends the
// process rather than returning. New slots and new parts always get their initial values before
// use.
int obj_ensure_capacity(int slot, int64_t part) {
  if (slot < 0 || slot >= OBJ_MAX_SLOTS || part < 0 || part >= OBJ_MAX_PARTS) return 0;
  ObjectTable& t = g_objects;
  if (slot >= t.capacity) {
    const int32_t old_capacity = t.capacity;
    const int32_t new_capacity = static_cast<int32_t>(next_table_capacity(slot));
    // realloc keeps the existing entries, including each old slot's pointers to its per-part
    // arrays.
    for_each_object_array([&](auto*& a) { resize_array(a, static_cast<size_t>(new_capacity)); });
    t.capacity = new_capacity;
    // New slots start with part capacity 0 and null per-part arrays, so the part step below then
    // allocates them.
    for (int s = old_capacity; s < new_capacity; s++) obj_init_slot(s);
  }
  const int64_t old_parts = t.part_capacity[slot];
  if (part >= old_parts) {
    const int64_t new_parts = next_part_capacity(old_parts, part);
    for_each_part_array(slot, [&](auto*& a) { resize_array(a, static_cast<size_t>(new_parts)); });
    t.part_capacity[slot] = new_parts;
    // Only the added parts are initialised; existing parts keep their buffers.
    for (int64_t p = old_parts; p < new_parts; p++) init_part(slot, p);
  }
  return 1;
}

int obj_ensure_capacity_checked(int slot, int64_t part) {
  // Slot 0 is refused here, though obj_ensure_capacity itself accepts it.
  if (slot <= 0 || part < 0) return 0;
  return obj_ensure_capacity(slot, part);
}

// Writes initial values over every field without freeing anything, so a slot that holds buffers
// must first go through release_slot, as obj_init_slot_checked does.
void obj_init_slot(int s) {
  ObjectTable& t = g_objects;
  t.model_name[s] = nullptr;
  t.has_geometry[s] = 0;
  t.part_capacity[s] = 0;
  t.part_count[s] = 0;
  t.pos_x[s] = t.pos_y[s] = t.pos_z[s] = 0;
  t.rot_x[s] = t.rot_y[s] = t.rot_z[s] = 0;
  t.scale_x[s] = t.scale_y[s] = t.scale_z[s] = 1;
  t.visible[s] = 1;
  // color and velocity are one-element heap records that always exist after this; obj_reset writes
  // through them without a null check.
  t.color[s] = alloc_array<Rgba>(1);
  *t.color[s] = Rgba{1, 1, 1, 1};
  t.span_limit[s] = 0;

  t.rig_kind[s] = 0;
  t.clip[s] = 0;
  t.clip_time[s] = 0;
  t.speed_factor[s] = 1;
  t.playing[s] = 0;
  t.half_rate[s] = 0;
  t.pose_offset_scale[s] = nullptr;
  t.rest_pose[s] = nullptr;
  t.current_pose[s] = nullptr;

  t.physics[s] = 0;
  t.dynamic[s] = 0;
  t.velocity[s] = alloc_array<Vector3d>(1);
  *t.velocity[s] = Vector3d{0, 0, 0};
  t.ground_object[s] = 0;
  // -1 is also the value obj_reset restores.
  t.ground_part[s] = -1;

  // Fields whose owners set them before use are zeroed all the same.
  t.motion_target_x[s] = t.motion_target_y[s] = t.motion_target_z[s] = 0;
  t.motion_heading[s] = 0;
  t.motion_speed[s] = 0;
  t.motion_anim_rate[s] = 0;
  t.motion_turn_rate[s] = 0;
  t.motion_3d[s] = 0;
  t.waypoints[s] = nullptr;
  t.waypoint_count[s] = 0;

  t.grid_columns[s] = 0;
  t.grid_rows[s] = 0;
  t.grid_cell_size[s] = 0;
  t.grid_inv_cell_size[s] = 0;
  t.grid_u_per_cell[s] = 0;
  t.grid_v_per_cell[s] = 0;
  t.grid_default_texture[s] = 0;
  t.grid_heights[s] = nullptr;
  t.grid_colors[s] = nullptr;
  t.grid_holes[s] = nullptr;
  t.grid_cell_textures[s] = nullptr;

  t.particle_count[s] = 0;
  t.particles[s] = nullptr;
  t.particle_mode[s] = 0;
  t.particle_lifetime[s] = 0;
  t.particle_size[s] = 0;
  t.particle_spread_x[s] = t.particle_spread_y[s] = t.particle_spread_z[s] = 0;
  t.particle_vel_x[s] = t.particle_vel_y[s] = t.particle_vel_z[s] = 0;
  t.particle_stopped[s] = 0;

  // Matches part_capacity 0: no part arrays exist yet.
  for_each_part_array(s, [](auto*& a) { a = nullptr; });
}

void obj_init_slot_checked(int slot) {
  if (slot < 0 || slot >= g_objects.capacity) return;
  // A slot that holds something gives its buffers back first.
  release_slot(slot);
  obj_init_slot(slot);
}

void obj_set_part_geometry(int slot, int part, const float* positions, const float* uvs,
                           const float* colors, int texture, int64_t n) {
  // This also creates the part (and slot) when needed.
  if (!obj_ensure_capacity(slot, part)) return;
  if (n < 0) n = 0;
  ObjectTable& t = g_objects;
  const size_t count = static_cast<size_t>(n);
  // A stale capacity can cover n while the arrays are null, so missing arrays also force a resize.
  const bool arrays_missing = n > 0 && (!t.local_tris[slot][part] || !t.world_tris[slot][part]);
  // Arrays are only resized when they must grow or are missing, so a smaller n reuses the larger
  // blocks and keeps the old capacity.
  if (t.tri_capacity[slot][part] < n || arrays_missing) {
    resize_array(t.local_tris[slot][part], count);
    resize_array(t.world_tris[slot][part], count);
    // uv and colour arrays are resized when given or when already present, so an existing one
    // stays indexed like the triangles.
    if (uvs || t.uvs[slot][part]) resize_array(t.uvs[slot][part], count);
    if (colors || t.vertex_colors[slot][part]) resize_array(t.vertex_colors[slot][part], count);
    if (t.skin_cache[slot][part]) resize_bytes(t.skin_cache[slot][part], skin_cache_bytes(n));
    t.tri_capacity[slot][part] = n;
  }
  // Capacity for uv or colour arrays created below; an empty part still gets one element.
  const size_t capacity = static_cast<size_t>(t.tri_capacity[slot][part]);
  if (count > 0) {
    if (positions) {
      std::memcpy(t.local_tris[slot][part], positions, count * sizeof(Triangle));
      std::memcpy(t.world_tris[slot][part], positions, count * sizeof(Triangle));
    } else {
      // Null positions give zeroed triangles of the requested count.
      std::memset(t.local_tris[slot][part], 0, count * sizeof(Triangle));
      std::memset(t.world_tris[slot][part], 0, count * sizeof(Triangle));
    }
  }
  if (uvs) {
    if (!t.uvs[slot][part]) t.uvs[slot][part] = alloc_array<TriangleUv>(capacity > 0 ? capacity : 1);
    if (count > 0) std::memcpy(t.uvs[slot][part], uvs, count * sizeof(TriangleUv));
  }
  if (colors) {
    if (!t.vertex_colors[slot][part])
      t.vertex_colors[slot][part] = alloc_array<TriangleColors>(capacity > 0 ? capacity : 1);
    if (count > 0) std::memcpy(t.vertex_colors[slot][part], colors, count * sizeof(TriangleColors));
  }
  t.tri_count[slot][part] = n;
  // part_count only grows here.
  if (t.part_count[slot] < part + 1) t.part_count[slot] = part + 1;
  t.dirty[slot][part] = PART_CHANGED;
  t.compact_pending[slot][part] = 0;
  t.texture[slot][part] = texture;
  t.has_geometry[slot] = 1;
  // The collision stage is told only when the part collides.
  if (t.collide_mode[slot][part] != 0) t.collide_changed[slot][part] = 1;
  // Byte 0 of the cache marks the pose binding for rebuilding.
  if (t.skin_cache[slot][part]) t.skin_cache[slot][part][0] = SKIN_CACHE_STALE;
}

void obj_set_part_geometry_checked(int slot, int part, const float* positions, const float* uvs,
                                   const float* colors, int texture, int64_t n) {
  // Unlike the unchecked form, which stores an empty part, a count of 0 is ignored here.
  if (slot <= 0 || part < 0 || n <= 0) return;
  obj_set_part_geometry(slot, part, positions, uvs, colors, texture, n);
}

// Returns 1 when count, texture and the presence of uv and colour arrays match, and the positions
// equal either the world or the local copy byte for byte. As bytes are compared, -0 and 0 differ.
int obj_compare_part_geometry(int slot, int part, const float* positions, const float* uvs,
                              const float* colors, int texture, int64_t n) {
  ObjectTable& t = g_objects;
  if (slot < 0 || slot >= t.capacity || part < 0) return 0;
  if (!t.has_geometry[slot] || part >= t.part_count[slot]) return 0;
  if (t.tri_count[slot][part] != n || n < 0 || !positions || t.texture[slot][part] != texture) return 0;
  if (!t.world_tris[slot][part]) return 0;
  if ((uvs != nullptr) != (t.uvs[slot][part] != nullptr)) return 0;
  if ((colors != nullptr) != (t.vertex_colors[slot][part] != nullptr)) return 0;
  const size_t count = static_cast<size_t>(n);
  // Zero triangles with matching attributes count as equal.
  if (count == 0) return 1;
  const size_t pos_bytes = count * sizeof(Triangle);
  const bool same_world = std::memcmp(positions, t.world_tris[slot][part], pos_bytes) == 0;
  const bool same_local =
      t.local_tris[slot][part] && std::memcmp(positions, t.local_tris[slot][part], pos_bytes) == 0;
  if (!same_world && !same_local) return 0;
  if (uvs && std::memcmp(uvs, t.uvs[slot][part], count * sizeof(TriangleUv)) != 0) return 0;
  if (colors && std::memcmp(colors, t.vertex_colors[slot][part], count * sizeof(TriangleColors)) != 0)
    return 0;
  return 1;
}

int obj_compare_part_geometry_checked(int slot, int part, const float* positions, const float* uvs,
                                      const float* colors, int texture, int64_t n) {
  if (slot < 1 || slot >= g_objects.capacity) return 0;
  return obj_compare_part_geometry(slot, part, positions, uvs, colors, texture, n);
}

void obj_set_pose_offset_scale(int slot, float ox, float oy, float oz, float sx, float sy, float sz) {
  ObjectTable& t = g_objects;
  if (slot < 0 || slot >= t.capacity) return;
  // The identity offset and scale are stored as a null record.
  if (ox == 0 && oy == 0 && oz == 0 && sx == 1 && sy == 1 && sz == 1) {
    free_ptr(t.pose_offset_scale[slot]);
    return;
  }
  if (!t.pose_offset_scale[slot]) t.pose_offset_scale[slot] = alloc_array<PoseOffsetScale>(1);
  *t.pose_offset_scale[slot] = PoseOffsetScale{ox, oy, oz, sx, sy, sz};
}

void obj_set_pose_offset_scale_checked(int slot, float ox, float oy, float oz, float sx, float sy,
                                       float sz) {
  if (slot < 1 || slot >= g_objects.capacity) return;
  obj_set_pose_offset_scale(slot, ox, oy, oz, sx, sy, sz);
}

// physics is switched on when any of the four values is nonzero, even if mode clamps to 0; c and
// extra are used only for that test.
void obj_set_part_collision(int slot, int part, int mode, int response, int c, int extra) {
  if (!obj_ensure_capacity(slot, 0)) return;
  ObjectTable& t = g_objects;
  if (mode != 0 || response != 0 || c != 0 || extra != 0) t.physics[slot] = 1;
  if (mode < 0) mode = 0;
  if (mode > 2) mode = 2;
  // A mode change flags the collision stage, and a clean part becomes PART_MOVED so that it is
  // looked at this frame.
  auto treat = [&](int64_t p) {
    if (t.collide_mode[slot][p] != mode) {
      t.collide_changed[slot][p] = 1;
      if (t.dirty[slot][p] == PART_CLEAN) t.dirty[slot][p] = PART_MOVED;
    }
    t.collide_mode[slot][p] = static_cast<int8_t>(mode);
    t.collide_response[slot][p] = static_cast<uint8_t>(response);
  };
  // A negative part applies the setting to every part below part_count.
  if (part < 0) {
    const int64_t count = t.part_count[slot];
    // Makes room for index count, so that even a slot with no parts has part 0.
    obj_ensure_capacity(slot, count);
    for (int64_t p = 0; p < count; p++) treat(p);
  } else {
    if (!obj_ensure_capacity(slot, part)) return;
    treat(part);
  }
}

void obj_set_part_collision_checked(int slot, int part, int mode, int response, int c, int extra) {
  if (slot <= 0) return;
  obj_set_part_collision(slot, part, mode, response, c, extra);
}

int obj_has_geometry(int slot) {
  const ObjectTable& t = g_objects;
  if (slot < 0 || slot >= t.capacity) return 0;
  // A slot whose flag is set but which has no parts counts as empty.
  return t.has_geometry[slot] && t.part_count[slot] > 0 ? 1 : 0;
}

int obj_has_geometry_checked(int slot) {
  if (slot < 1 || slot >= g_objects.capacity) return 0;
  return obj_has_geometry(slot);
}

// Frees the buffers and restores the new-part settings, but keeps part_count and the per-frame
// state. A part with triangles that is drawn is marked changed, so its old triangles get removed.
void obj_clear_part(int slot, int part) {
  ObjectTable& t = g_objects;
  if (slot < 0 || slot >= t.capacity || part < 0) return;
  if (part >= t.part_capacity[slot] || part >= t.part_count[slot]) return;
  if (t.tri_count[slot][part] > 0 && t.visible[slot] && t.enabled[slot][part])
    t.dirty[slot][part] = PART_CHANGED;
  for_each_part_buffer(slot, part, [](auto*& b) { free_ptr(b); });
  set_new_part_settings(slot, part);
}

void obj_clear_part_checked(int slot, int part) {
  if (slot < 1 || slot >= g_objects.capacity || part < 0) return;
  obj_clear_part(slot, part);
}

// Copies the source's world triangles into the destination, flattening one axis.
void obj_copy_geometry(int dest, int src, int skip, int flatten_axis) {
  ObjectTable& t = g_objects;
  if (dest == src || src < 0 || src >= t.capacity) return;
  const int64_t src_parts = t.part_count[src];
  // Grows the destination to the source's part count; with no source parts, only part 0 is
  // ensured.
  if (!obj_ensure_capacity(dest, src_parts > 0 ? src_parts - 1 : 0)) return;
  const int64_t dest_prev_parts = t.part_count[dest];
  for (int64_t j = 0; j < src_parts; j++) {
    const int part = static_cast<int>(j);
    const Triangle* src_world = t.world_tris[src][j];
    if (!src_world) {
      obj_clear_part(dest, part);
      continue;
    }
    const int64_t n = t.tri_count[src][j];
    // The same-size path is taken when tri_capacity equals n. That capacity is set to n below, so
    // repeated copies of a source that keeps its count stay on the same-size path.
    if (n != t.tri_capacity[dest][j] || !t.world_tris[dest][j]) {
      // Sizes differ: make the part anew from the source and flatten it.
      if (n > 0) {
        // Both destination copies get the unflattened source; only the local copy is then
        // flattened (y zeroed for axis 0, otherwise x).
        obj_set_part_geometry(dest, part, &src_world->p[0].x, nullptr, nullptr, 0, n);
      } else {
        t.tri_count[dest][j] = 0;
      }
      t.tri_capacity[dest][j] = n;
      Triangle* local = t.local_tris[dest][j];
      const int64_t count = local ? t.tri_count[dest][j] : 0;
      for (int64_t k = 0; k < count; k++) {
        for (int v = 0; v < 3; v++) {
          if (flatten_axis == 0) {
            local[k].p[v].y = 0;
          } else {
            local[k].p[v].x = 0;
          }
        }
      }
    } else {
      // Same size: rewrite the kept coordinates in place. A changed part
      // gets its local copy written (the transform recomputes the world
      // copy); a clean one is drawn from its world copy as written here.
      Triangle* target = t.dirty[dest][j] != PART_CLEAN && t.local_tris[dest][j]
                             ? t.local_tris[dest][j]
                             : t.world_tris[dest][j];
      // Skipping needs at least 128 floats, that is, 15 triangles or more. For example, skip 1
      // with n 20 gives step 2, copying triangles 0, 2, up to 18, so the count becomes 10.
      const int64_t step = (skip > 0 && n * 9 >= 128) ? static_cast<int64_t>(skip) + 1 : 1;
      int64_t copied = 0;
      for (int64_t k = 0; k < n; k += step) copy_kept_coords(&target[copied++], &src_world[k], flatten_axis);
      t.tri_count[dest][j] = copied;
    }
    // The box is taken from the source as is, not recomputed from the flattened triangles.
    t.world_bounds[dest][j] = t.world_bounds[src][j];
  }
  // Destination parts beyond the source's count are emptied.
  for (int64_t j = src_parts; j < dest_prev_parts; j++) obj_clear_part(dest, static_cast<int>(j));
  t.pos_x[dest] = t.pos_y[dest] = t.pos_z[dest] = 0;
}

void obj_copy_geometry_checked(int dest, int src, int skip, int flatten_axis) {
  if (dest <= 0 || dest == src || src < 1 || src >= g_objects.capacity) return;
  obj_copy_geometry(dest, src, skip, flatten_axis);
}

// Particles, waypoints, motion speed and physics are always reset. The rest happens only for a
// slot with geometry, so a slot without geometry keeps its name, colour, transform and pose
// records.
void obj_reset(int slot) {
  ObjectTable& t = g_objects;
  if (slot < 0 || slot >= t.capacity) return;
  t.visible[slot] = 1;
  t.particle_count[slot] = 0;
  t.particle_stopped[slot] = 0;
  t.particle_vel_x[slot] = t.particle_vel_y[slot] = t.particle_vel_z[slot] = 0;
  t.particle_mode[slot] = 0;
  // The particle records belong to the object and go with the count.
  free_ptr(t.particles[slot]);
  free_ptr(t.waypoints[slot]);
  t.waypoint_count[slot] = 0;
  t.motion_speed[slot] = 0;
  t.dynamic[slot] = 0;
  t.physics[slot] = 0;

  if (!t.has_geometry[slot] || t.part_count[slot] <= 0) return;
  // Each part's buffers are freed, but part_count is left as it was.
  for (int64_t p = 0; p < t.part_count[slot]; p++) obj_clear_part(slot, static_cast<int>(p));
  t.rig_kind[slot] = 0;
  t.speed_factor[slot] = 1;
  t.half_rate[slot] = 0;
  t.clip[slot] = 0;
  t.clip_time[slot] = 0;
  *t.velocity[slot] = Vector3d{0, 0, 0};
  t.ground_object[slot] = 0;
  t.ground_part[slot] = -1;
  free_ptr(t.grid_holes[slot]);
  free_ptr(t.grid_heights[slot]);
  free_ptr(t.grid_colors[slot]);
  free_ptr(t.grid_cell_textures[slot]);
  t.grid_columns[slot] = 0;
  *t.color[slot] = Rgba{1, 1, 1, 1};
  t.pos_x[slot] = t.pos_y[slot] = t.pos_z[slot] = 0;
  t.rot_x[slot] = t.rot_y[slot] = t.rot_z[slot] = 0;
  t.scale_x[slot] = t.scale_y[slot] = t.scale_z[slot] = 1;
  free_ptr(t.model_name[slot]);
  free_ptr(t.rest_pose[slot]);
  free_ptr(t.current_pose[slot]);
  free_ptr(t.pose_offset_scale[slot]);
  t.has_geometry[slot] = 0;
}

void obj_reset_checked(int slot) {
  if (slot < 1 || slot >= g_objects.capacity) return;
  obj_reset(slot);
}

// With b > 0, only part b goes into part a. Otherwise every part except a is appended to a. For
// example, with 3 parts, a 0 and b 0, parts 1 and 2 are appended to part 0 in index order.
void obj_merge_parts(int slot, int a, int b) {
  ObjectTable& t = g_objects;
  if (slot < 0 || slot >= t.capacity || a < 0) return;
  const int64_t parts = t.part_count[slot];
  if (a >= parts || b >= parts) return;
  // b of 0 or below never stops here; it selects the merge-all mode.
  if (b > 0 && b == a) return;  // a part is not merged into itself

  auto in_set = [&](int64_t p) { return b > 0 ? p == b : p != a; };
  // A part with neither position copy contributes no triangles, whatever its count says.
  auto tris_of = [&](int64_t p) -> int64_t {
    if (!t.local_tris[slot][p] && !t.world_tris[slot][p]) return 0;
    return t.tri_count[slot][p];
  };
  int64_t total = tris_of(a);
  bool want_uvs = t.uvs[slot][a] != nullptr;
  bool want_colors = t.vertex_colors[slot][a] != nullptr;
  for (int64_t p = 0; p < parts; p++) {
    if (!in_set(p)) continue;
    total += tris_of(p);
    want_uvs = want_uvs || t.uvs[slot][p] != nullptr;
    want_colors = want_colors || t.vertex_colors[slot][p] != nullptr;
  }

  const size_t size = static_cast<size_t>(total);
  int64_t at = tris_of(a);
  const bool had_uvs = t.uvs[slot][a] != nullptr;
  const bool had_colors = t.vertex_colors[slot][a] != nullptr;
  // Keep part a's own triangles when only one of its two position copies exists.
  if (!t.local_tris[slot][a] && t.world_tris[slot][a]) {
    resize_array(t.local_tris[slot][a], size);
    if (at > 0) std::memcpy(t.local_tris[slot][a], t.world_tris[slot][a], static_cast<size_t>(at) * sizeof(Triangle));
  }
  if (!t.world_tris[slot][a] && t.local_tris[slot][a]) {
    resize_array(t.world_tris[slot][a], size);
    if (at > 0) std::memcpy(t.world_tris[slot][a], t.local_tris[slot][a], static_cast<size_t>(at) * sizeof(Triangle));
  }
  resize_array(t.local_tris[slot][a], size);
  resize_array(t.world_tris[slot][a], size);
  if (want_uvs) {
    resize_array(t.uvs[slot][a], size);
    // If part a had no uvs but another part does, a's own triangles get zero uvs.
    if (!had_uvs && at > 0) std::memset(t.uvs[slot][a], 0, static_cast<size_t>(at) * sizeof(TriangleUv));
  }
  if (want_colors) {
    resize_array(t.vertex_colors[slot][a], size);
    if (!had_colors && at > 0)
      std::memset(t.vertex_colors[slot][a], 0, static_cast<size_t>(at) * sizeof(TriangleColors));
  }
  t.tri_capacity[slot][a] = total;

  for (int64_t p = 0; p < parts; p++) {
    if (!in_set(p)) continue;
    const int64_t n = tris_of(p);
    if (n > 0) {
      const size_t cnt = static_cast<size_t>(n);
      // A part that lacks one copy supplies its other copy for both.
      const Triangle* local = t.local_tris[slot][p] ? t.local_tris[slot][p] : t.world_tris[slot][p];
      const Triangle* world = t.world_tris[slot][p] ? t.world_tris[slot][p] : t.local_tris[slot][p];
      std::memcpy(t.local_tris[slot][a] + at, local, cnt * sizeof(Triangle));
      std::memcpy(t.world_tris[slot][a] + at, world, cnt * sizeof(Triangle));
      if (want_uvs) {
        if (t.uvs[slot][p]) {
          std::memcpy(t.uvs[slot][a] + at, t.uvs[slot][p], cnt * sizeof(TriangleUv));
        } else {
          std::memset(t.uvs[slot][a] + at, 0, cnt * sizeof(TriangleUv));
        }
      }
      if (want_colors) {
        if (t.vertex_colors[slot][p]) {
          std::memcpy(t.vertex_colors[slot][a] + at, t.vertex_colors[slot][p], cnt * sizeof(TriangleColors));
        } else {
          std::memset(t.vertex_colors[slot][a] + at, 0, cnt * sizeof(TriangleColors));
        }
      }
      at += n;
      t.tri_count[slot][a] = at;
    }
    // Only for slot 1 and up is each source part cleared after its triangles are copied; in slot 0
    // the source parts keep their triangles.
    if (slot >= 1) obj_clear_part(slot, static_cast<int>(p));
  }
  t.tri_count[slot][a] = at;
  // The merged part's box and pose binding no longer fit its triangles:
  // have the transform stage recompute both.
  t.dirty[slot][a] = PART_CHANGED;
  if (t.skin_cache[slot][a]) {
    // The cache is resized for the merged count and marked stale.
    resize_bytes(t.skin_cache[slot][a], skin_cache_bytes(total));
    t.skin_cache[slot][a][0] = SKIN_CACHE_STALE;
  }
}

void obj_merge_parts_checked(int slot, int a, int b) {
  if (slot < 1 || slot >= g_objects.capacity) return;
  // Unlike obj_merge_parts, this refuses a slot without geometry.
  if (!obj_has_geometry(slot) || a < 0) return;
  if (b != 0 && b == a) return;
  obj_merge_parts(slot, a, b);
}
