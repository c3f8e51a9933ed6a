// The object table: the scene as parallel per-slot arrays.
//
// An object is a slot number 1..capacity-1 (slot 0 is created but never an
// object). Per-object fields are one element per slot; per-part fields are,
// per slot, a pointer to an array of part_capacity[slot] elements. Arrays
// grow only through obj_ensure_capacity and never shrink.
//
// Other subsystems read and write these arrays directly by slot and part;
// the functions below create, fill, compare, copy, merge and empty parts and
// objects, and set transforms and appearance with the dirty-marking rules
// the renderer relies on.
#pragma once

#include <cstdint>

#include "vartok_engine/scene/scene_types.h"

// Ids from callers are bounded: slots at or above OBJ_MAX_SLOTS and parts at
// or above OBJ_MAX_PARTS are refused instead of growing the table.
constexpr int32_t OBJ_MAX_SLOTS = 1 << 22;
constexpr int64_t OBJ_MAX_PARTS = 1 << 16;

// obj_hide_all / obj_show_all walk slots 1..OBJ_HIDE_LAST, skipping the
// show's figure range and its picture-object range.
constexpr int OBJ_HIDE_LAST = 2099;
constexpr int OBJ_HIDE_SKIP1_FIRST = 200, OBJ_HIDE_SKIP1_LAST = 299;
constexpr int OBJ_HIDE_SKIP2_FIRST = 2051, OBJ_HIDE_SKIP2_LAST = 2057;

struct ObjectTable {
  int32_t capacity;  // slots; 0 until the first use

  // --- Identity and parts ---
  char** model_name;       // owned text or null; no name and no geometry = free slot
  uint8_t* has_geometry;   // 1 after obj_set_part_geometry, 0 after obj_reset
  int64_t* part_capacity;  // length of the slot's per-part arrays
  int64_t* part_count;     // high-water mark: 1 + highest part ever given geometry

  // --- Transform and appearance ---
  float *pos_x, *pos_y, *pos_z;
  float *rot_x, *rot_y, *rot_z;        // degrees, stored unwrapped
  float *scale_x, *scale_y, *scale_z;  // initial 1
  uint8_t* visible;                    // initial 1
  Rgba** color;                        // record owned by the slot, initial 1,1,1,1
  uint8_t* span_limit;                 // 0 = full spans, n = first n pixels of each span

  // --- Animation (AnimState) ---
  int32_t* rig_kind;  // 0 none, 1 figure, 2 animal
  int32_t* clip;
  double* clip_time;  // in keyframes
  float* speed_factor;  // initial 1
  uint8_t* playing;
  uint8_t* half_rate;
  PoseOffsetScale** pose_offset_scale;  // null = identity
  PoseTable** rest_pose;                // owned, allocated on demand
  PoseTable** current_pose;             // owned, allocated on demand

  // --- Physics (PhysicsState) ---
  uint8_t* physics;      // takes part in physics
  uint8_t* dynamic;      // gravity acts on it
  Vector3d** velocity;   // record owned by the slot, initial 0,0,0
  int32_t* ground_object;  // initial 0
  int32_t* ground_part;    // initial -1

  // --- Motion along waypoints (ObjectMotion) ---
  float *motion_target_x, *motion_target_y, *motion_target_z;
  float* motion_heading;
  float* motion_speed;  // initial 0 = not moving
  float* motion_anim_rate;
  float* motion_turn_rate;
  int32_t* motion_3d;
  Waypoint** waypoints;  // owned queue, initial null
  int32_t* waypoint_count;

  // --- Height grid (HeightGrid) ---
  int32_t* grid_columns;  // initial 0 = not a height grid
  int32_t* grid_rows;
  float* grid_cell_size;
  float* grid_inv_cell_size;
  float* grid_u_per_cell;
  float* grid_v_per_cell;
  int32_t* grid_default_texture;
  float** grid_heights;          // (columns+1) x (rows+1), owned, initial null
  Rgba** grid_colors;            // owned, initial null
  uint8_t** grid_holes;          // owned, initial null
  int32_t** grid_cell_textures;  // owned, initial null (never created)

  // --- Particles (ParticleEmitter) ---
  int32_t* particle_count;  // non-zero makes a particle object
  Particle** particles;     // owned, initial null
  int32_t* particle_mode;
  float* particle_lifetime;
  float* particle_size;
  float *particle_spread_x, *particle_spread_y, *particle_spread_z;
  float *particle_vel_x, *particle_vel_y, *particle_vel_z;  // emitter velocity, initial 0
  uint8_t* particle_stopped;

  // --- Parts (ObjectPart): per slot, arrays of part_capacity elements ---
  Triangle*** local_tris;            // object space, set by obj_set_part_geometry
  Triangle*** world_tris;            // world space, rewritten by the transform stage
  TriangleUv*** uvs;                 // optional
  TriangleColors*** vertex_colors;   // optional; also created by the lighting
  int64_t** tri_count;
  int64_t** tri_capacity;
  uint8_t** enabled;                  // initial 1
  PartDirty** dirty;
  uint8_t** compact_pending;
  int64_t** texture;                  // texture table slot, 0 = none
  Rgba** part_color;                  // colour multipliers, initial 1,1,1,1
  uint8_t** light_mode;               // lighting mode
  uint8_t** light_cast;               // lighting flag b (shadow pass)
  uint8_t** light_receive;            // lighting flag c (skip occupied light volumes)
  int8_t** collide_mode;              // 0 none, 1 or 2; the renderer adds work marks
  uint8_t** collide_changed;
  uint8_t** collide_response;         // 0 none, 1 stop, 2 bounce
  PartBounds** live_bounds;           // current box: shifted at once by obj_set_position
  PartBounds** world_bounds;          // transformed box: written by the transform stage
  PartBounds** previous_bounds;       // older box: world_bounds before the latest transform
  SkinCache*** skin_cache;           // pose binding cache, owned by the transform stage
};

extern ObjectTable g_objects;

// Integer box value of a float minimum: truncated toward zero. Non-finite
// and out-of-range values are clamped (NaN gives 0) so they never reach an
// undefined float-to-integer conversion.
int64_t obj_bounds_int_min(float v);
// Integer box value of a float maximum: truncated toward zero plus 1, with
// the same clamping.
int64_t obj_bounds_int_max(float v);
// Recomputes the six integers of a box from its floats.
void obj_bounds_update_ints(PartBounds* b);

// ---------------------------------------------------------------------------
// Table, parts and geometry. Unchecked forms: callers pass slot >= 0 and
// part >= 0; most grow the table first.

// Grows the table so that slot < capacity, and the slot's part arrays so that
// part < part capacity. Returns 1 when both exist afterwards, 0 when the slot
// or part is negative or beyond OBJ_MAX_SLOTS / OBJ_MAX_PARTS (then nothing
// grows). Aborts with a message when memory runs out.
int obj_ensure_capacity(int slot, int64_t part);
// Gives a slot that holds nothing its initial values (used by table growth).
void obj_init_slot(int slot);
// Copies a triangle list into a part (positions 9 floats, uvs 6, colours 12
// per triangle; null positions give zero triangles) and marks it changed.
void obj_set_part_geometry(int slot, int part, const float* positions, const float* uvs,
                           const float* colors, int texture, int64_t triangles);
// 1 when the part already holds exactly this geometry, else 0.
int obj_compare_part_geometry(int slot, int part, const float* positions, const float* uvs,
                              const float* colors, int texture, int64_t triangles);
// Sets the figure pose offset and scale; 0,0,0,1,1,1 drops the record.
void obj_set_pose_offset_scale(int slot, float ox, float oy, float oz, float sx, float sy, float sz);
// Sets collision mode (clamped to 0..2) and response of one part, or of every
// part for part < 0; c and extra only count towards the physics flag.
void obj_set_part_collision(int slot, int part, int mode, int response, int c, int extra);
// 1 when the has-geometry flag is set and the part count is above 0.
int obj_has_geometry(int slot);
// Frees a part's arrays and gives it the values of a new part.
void obj_clear_part(int slot, int part);
// Copies the source's world triangles, flattened (axis 0: y = 0, else x = 0),
// into the destination: the per-frame shadow copies.
void obj_copy_geometry(int dest, int src, int skip, int flatten_axis);
// Empties an object and gives back its initial transform, colour and state.
void obj_reset(int slot);
// Appends part b, or every other part when b < 1, to part a.
void obj_merge_parts(int slot, int a, int b);

// Checked forms: do nothing (or return 0) unless their id test holds.
void obj_init_slot_checked(int slot);
int obj_ensure_capacity_checked(int slot, int64_t part);
int obj_compare_part_geometry_checked(int slot, int part, const float* positions, const float* uvs,
                                      const float* colors, int texture, int64_t triangles);
void obj_set_part_geometry_checked(int slot, int part, const float* positions, const float* uvs,
                                   const float* colors, int texture, int64_t triangles);
void obj_set_pose_offset_scale_checked(int slot, float ox, float oy, float oz, float sx, float sy,
                                       float sz);
void obj_set_part_collision_checked(int slot, int part, int mode, int response, int c, int extra);
int obj_has_geometry_checked(int slot);
void obj_clear_part_checked(int slot, int part);
void obj_copy_geometry_checked(int dest, int src, int skip, int flatten_axis);
void obj_reset_checked(int slot);
void obj_merge_parts_checked(int slot, int a, int b);

// ---------------------------------------------------------------------------
// Transform and appearance. part < 0 means every part 0..part count - 1.
// Unchecked setters accept any slot >= 0 and grow the table; unchecked
// getters need slot < capacity. Checked setters need slot >= 1; checked
// getters need 1 <= slot < capacity and return 0 otherwise.

// Stores the position; a visible object that moved marks its clean enabled
// parts PART_MOVED; the live boxes of all parts shift by the difference.
void obj_set_position(int slot, float x, float y, float z);
void obj_set_position_checked(int slot, float x, float y, float z);
// Stores the rotation (degrees); a visible object whose rotation changed
// marks its enabled parts PART_CHANGED.
void obj_set_rotation(int slot, float x, float y, float z);
void obj_set_rotation_checked(int slot, float x, float y, float z);
// Stores the per-axis scale, marking like obj_set_rotation.
void obj_set_scale(int slot, float x, float y, float z);
void obj_set_scale_checked(int slot, float x, float y, float z);
// Position components (checked).
float obj_get_position_x(int slot);
float obj_get_position_y(int slot);
float obj_get_position_z(int slot);
// Rotation components: unchecked x and y, checked x, y and z.
float obj_get_rotation_x(int slot);
float obj_get_rotation_y(int slot);
float obj_get_rotation_x_checked(int slot);
float obj_get_rotation_y_checked(int slot);
float obj_get_rotation_z(int slot);
// Turns the object from its position toward a point (needs slot < capacity).
void obj_look_at(int slot, float x, float y, float z);
void obj_look_at_checked(int slot, float x, float y, float z);
// Moves the object by distance d along its heading: order >= 0 turns
// (0, 0, 1) by its rotation in that axis order; order < 0 uses the
// pitch-raises form.
void obj_move_forward(int slot, int order, float d);

// Stores the visible flag; a change marks every part PART_CHANGED.
void obj_set_visible(int slot, uint8_t visible);
void obj_set_visible_checked(int slot, uint8_t visible);
// Visible flag (checked).
int obj_get_visible(int slot);
// Hides / shows every object with geometry in slots 1..2099 except
// 200..299 and 2051..2057.
void obj_hide_all();
void obj_show_all();
// Stores a part's enabled byte (slot >= 1); a change on a visible object
// marks the part PART_CHANGED.
void obj_set_part_enabled(int slot, int part, uint8_t enabled);
// Object colour record (marks nothing).
void obj_set_color(int slot, float r, float g, float b, float a);
void obj_set_color_checked(int slot, float r, float g, float b, float a);
// Part colour multipliers (marks nothing).
void obj_set_part_color(int slot, int part, float r, float g, float b, float a);
void obj_set_part_color_checked(int slot, int part, float r, float g, float b, float a);
// Part texture slot (marks nothing); the checked form also needs texture >= 0.
void obj_set_part_texture(int slot, int part, uint32_t texture);
void obj_set_part_texture_checked(int slot, int part, int texture);
// Lighting bytes: a byte changes only between zero and non-zero; clearing
// flag c (receive) frees the part's vertex colours.
void obj_set_part_lighting(int slot, int part, uint8_t mode, uint8_t cast, uint8_t receive);
// Checked form; its fourth argument is ignored.
void obj_set_part_lighting_checked(int slot, int part, uint8_t mode, int ignored, uint8_t cast,
                                   uint8_t receive);
// Span limit (slot >= 1).
void obj_set_span_limit(int slot, uint8_t n);

// Clip time in keyframes; a change on a visible object marks its enabled
// parts PART_CHANGED.
void obj_set_anim_time(int slot, float t);
void obj_set_anim_time_checked(int slot, float t);
float obj_get_anim_time(int slot);            // checked
float obj_get_anim_time_unchecked(int slot);
// Playback fields (each ignores slot < 1; none marks parts).
void obj_set_anim_playing(int slot, uint8_t playing);
void obj_set_anim_clip(int slot, int clip);
int obj_get_anim_clip(int slot);              // checked
void obj_set_anim_speed(int slot, float speed);
void obj_set_anim_half_rate(int slot, uint8_t half_rate);
// Dynamic flag (slot >= 1); a non-zero value also sets the physics flag.
void obj_set_dynamic(int slot, uint8_t dynamic);
