// The physics step: active lists, velocity integration with gravity and
// damping, the resting test, the move, and the collision phase that hands
// each moved part's grid neighbours to the part-versus-part test.
#include "vartok_engine/sim/physics.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/clock.h"
#include "platform/terminal.h"
#include "vartok_engine/scene/frame_state.h"
#include "vartok_engine/sim/collision.h"

// Rebuilt each 3D frame by phys_build_active_lists; phys_step walks its physics list in ascending
// slot order, and its buffers persist between frames until phys_free_active_lists.
ActiveLists g_active_lists{};
// Starts at 3; phys_set_pass_mode switches it between 3 and 2.
int32_t g_phys_passes = 3;

// After the frees, the struct is zeroed so every pointer is null and every capacity 0; append and
// append_list treat a null list as needing a fresh reserve, so the next build reallocates instead
// of writing into freed memory.
void phys_free_active_lists() {
  ActiveLists& a = g_active_lists;
  std::free(a.physics);
  std::free(a.animated);
  std::free(a.worker_physics);
  std::free(a.worker_animated);
  a = ActiveLists{};
}
int32_t g_phys_pass_index = 0;
int32_t g_phys_gate_counter = 0;
float g_phys_gravity[3] = {0.0f, -9.81f, 0.0f};

namespace {

// ---- Locks --------------------------------------------------------------------

// A fixed table of stripes keyed by slot; it is never reallocated.
constexpr int kLockStripes = 4096;
// Slots that differ by a multiple of 4096 share a mutex, e.g. objects 5 and 4101; phys_lock_pair
// detects that case and locks the shared stripe once.
std::mutex g_locks[kLockStripes];

// The unsigned cast keeps a negative id from giving a negative remainder, e.g. -1 becomes
// 4294967295, which maps to stripe 4095.
int stripe(int object) { return static_cast<int>(static_cast<unsigned>(object) % kLockStripes); }

// ---- Active lists ---------------------------------------------------------------

[[noreturn]] void out_of_memory() {
  terminal_restore();
  std::fprintf(stderr, "physics: out of memory for the active lists\n");
  // std::_Exit skips atexit handlers and static destructors, so threads still running cannot touch
  // objects being torn down.
  std::_Exit(EXIT_FAILURE);  // at once: other threads may still run
}

// realloc keeps the existing entries. Capacity is set one below the allocated entry count, so
// append grows the list before it reaches the last allocated entry.
void reserve(int32_t*& list, int32_t& capacity, int64_t entries) {
  void* p = std::realloc(list, static_cast<size_t>(entries) * sizeof(int32_t));
  if (p == nullptr) out_of_memory();
  list = static_cast<int32_t*>(p);
  capacity = static_cast<int32_t>(entries - 1);
}

void append(int32_t*& list, int32_t& count, int32_t& capacity, int32_t slot) {
  // Growth example: an empty list reserves 2*0+2048+1 = 2049 entries (capacity 2048); at count
  // 2048 it reserves 2*2048+2049 = 6145 (capacity 6144).
  if (list == nullptr || count >= capacity) reserve(list, capacity, 2 * static_cast<int64_t>(count) + 2048 + 1);
  list[count++] = slot;
}

// Appends the worker list to the main list.
void append_list(int32_t*& list, int32_t& count, int32_t& capacity, const int32_t* extra, int32_t n) {
  if (n <= 0) return;
  const int64_t needed = static_cast<int64_t>(count) + n;
  // Example: count 3000, capacity 6144, n 4000 gives needed 7000 > 6144, so 8025 entries are
  // reserved and capacity becomes 8024.
  if (list == nullptr || needed > capacity) reserve(list, capacity, needed + 1025);
  for (int32_t i = 0; i < n; i++) list[count + i] = extra[i];
  count += n;
}

// Points at either the main or the worker fields of g_active_lists, so one scan routine fills
// either set without the two threads sharing a counter.
struct ListTarget {
  int32_t **physics, *physics_count, *physics_capacity;
  int32_t **animated, *animated_count, *animated_capacity;
  int64_t* particles;
};

// Slots are visited in ascending order, so each list stays sorted. An object joins the physics
// list through its physics flag or any compact_pending part within min(part_count, part_capacity);
// it joins the animated list through particles, a rig kind or a non-zero motion speed.
void scan_slots(int32_t first, int32_t end, const ListTarget& out) {
  const ObjectTable& t = g_objects;
  for (int32_t i = first; i < end; i++) {
    bool physics = t.physics[i] != 0;
    if (!physics && t.part_count[i] > 0) {
      const int64_t parts = t.part_count[i] < t.part_capacity[i] ? t.part_count[i] : t.part_capacity[i];
      for (int64_t p = 0; p < parts && !physics; p++) physics = t.compact_pending[i][p] != 0;
    }
    if (physics) append(*out.physics, *out.physics_count, *out.physics_capacity, i);
    const bool particles = t.particle_count[i] != 0;
    if (particles) *out.particles += t.particle_count[i];
    if (particles || t.rig_kind[i] != 0 || t.motion_speed[i] != 0.0f)
      append(*out.animated, *out.animated_count, *out.animated_capacity, i);
  }
}

// Kept apart from particle_total so the worker never writes the total the main thread is adding
// to; it is added only after the join.
int64_t g_worker_particles = 0;

// Scans capacity/2..capacity-1, the half that the main thread skips; appending its lists after the
// join keeps the combined lists in slot order.
void* build_worker(void*) {
  ActiveLists& a = g_active_lists;
  const int32_t capacity = g_objects.capacity;
  g_worker_particles = 0;
  scan_slots(capacity / 2, capacity,
             ListTarget{&a.worker_physics, &a.worker_physics_count, &a.worker_physics_capacity,
                        &a.worker_animated, &a.worker_animated_count, &a.worker_animated_capacity,
                        &g_worker_particles});
  return nullptr;
}

// ---- The step -------------------------------------------------------------------

constexpr double kRestSum = 6e-5;       // below it gravity acts at a tenth
constexpr double kFlipLimit = 1e-4;     // a flipped component is cut below this
constexpr double kMoveSum = 0.0002;     // a velocity sum at or below it moves nothing
constexpr double kContactSum = 1e-5;    // contact cuts the velocity below this
constexpr float kMovedTolerance = 1e-4f;
constexpr float kMaxFps = 1e6f;

// Time step of the frame: not-a-number and negative steps count as 0.
double frame_step() {
  // std::isfinite also rejects infinity, so a NaN, infinite or negative step moves nothing.
  const float dt = frame_timing.capped_step;
  return dt > 0 && std::isfinite(dt) ? dt : 0.0;
}

// Period of the ground bookkeeping: trunc(fps / 3) + 5 frames, the measured
// rate clamped to 0..1e6 first.
int32_t gate_period() {
  // The negated test also catches NaN. Example: 60 fps gives 60/3 = 20, plus 5, a period of 25
  // frames; 0 or NaN gives 5, so the modulo in phys_step never divides by zero.
  float fps = frame_timing.fps;
  if (!(fps > 0)) fps = 0;
  if (fps > kMaxFps) fps = kMaxFps;
  return static_cast<int32_t>(fps / 3.0) + 5;
}

// A component whose sign changed and whose magnitude exceeds 1e-4 is cut by
// factors of 0.01 until it no longer does (a bounded loop; what is still too
// large after it, an infinity, becomes 0).
double sign_flip(double before, double after) {
  // Zero counts as non-negative here. Example: before 2, after -0.05 becomes -0.0005 and then
  // -5e-6, which is returned; a finite double needs at most about 156 cuts, so 200 iterations
  // leave only infinity too large.
  if ((before < 0) == (after < 0)) return after;
  for (int i = 0; i < 200 && std::fabs(after) > kFlipLimit; i++) after *= 0.01;
  return std::fabs(after) > kFlipLimit ? 0.0 : after;
}

// v += gravity x dt x factor, then the sign-flip rule.
void add_gravity(double* v, double dt, double factor) {
  for (int i = 0; i < 3; i++) {
    // gd is rounded to float first; with factor 1 it is added unchanged, and otherwise the product
    // is taken in double.
    const float gd = g_phys_gravity[i] * static_cast<float>(dt);
    const double before = v[i];
    v[i] = sign_flip(before, v[i] + (factor == 1.0 ? static_cast<double>(gd) : gd * factor));
  }
}

double abs_sum(const double* v) { return std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]); }

// The smaller of the count and the allocated capacity, so part loops never index past the
// per-object arrays.
int64_t part_limit(int o) {
  const ObjectTable& t = g_objects;
  return t.part_count[o] < t.part_capacity[o] ? t.part_count[o] : t.part_capacity[o];
}

// Slot 0 and out-of-range ids count as having no geometry.
bool has_geometry(int o) { return o > 0 && o < g_objects.capacity && g_objects.has_geometry[o] != 0; }

// Compares only the float corners; the integer corners are ignored.
bool boxes_agree(const PartBounds& a, const PartBounds& b) {
  for (int i = 0; i < 3; i++)
    if (std::fabs(a.lo[i] - b.lo[i]) > kMovedTolerance || std::fabs(a.hi[i] - b.hi[i]) > kMovedTolerance)
      return false;
  return true;
}

enum class Rest { kFreeFall, kRest, kContact };

// The resting test's verdict for a dynamic object whose velocity is 0.
Rest resting_verdict(int object) {
  ObjectTable& t = g_objects;
  const int ground = t.ground_object[object];
  if (ground <= 0 || ground >= t.capacity || !has_geometry(ground)) return Rest::kFreeFall;
  int gpart = t.ground_part[object];
  if (gpart < 0 || gpart >= part_limit(ground)) gpart = -1;
  const float* g = g_phys_gravity;
  if (collide_object_contact(object, ground, gpart, std::fabs(g[0]) * 0.01f, std::fabs(g[1]) * 0.01f,
                             std::fabs(g[2]) * 0.01f) == 0)
    return Rest::kFreeFall;
  if (gpart < 0) return Rest::kRest;
  int axis = -1;
  for (int i = 0; i < 3; i++)
    if (std::fabs(g[i]) > std::fabs(g[(i + 1) % 3]) + std::fabs(g[(i + 2) % 3])) axis = i;
  if (axis < 0) return Rest::kContact;
  const PartBounds& tr = t.world_bounds[ground][gpart];
  const PartBounds& older = t.previous_bounds[ground][gpart];
  float motion[3];
  for (int i = 0; i < 3; i++) motion[i] = std::fabs(tr.lo[i] - older.lo[i]);
  return motion[axis] > motion[(axis + 1) % 3] + motion[(axis + 2) % 3] ? Rest::kRest : Rest::kContact;
}

// record lets settle_parts store the ground; contact forces the collision phase and settling even
// for a clean part or without a hit.
struct StepFlags {
  bool record;
  bool contact;
};

// Velocity stage and move of one object (pass 0). Returns the flags for the
// collision phase.
StepFlags integrate(int object, int part, bool gate) {
  ObjectTable& t = g_objects;
  StepFlags f{gate, false};
  Vector3d* vel = t.velocity[object];
  if (vel == nullptr) return f;
  double v[3] = {phys_load(vel->x), phys_load(vel->y), phys_load(vel->z)};
  const double dt = frame_step();
  const bool zero = v[0] == 0 && v[1] == 0 && v[2] == 0;
  if (t.dynamic[object] == 0) {
    if (zero) return f;
  } else if (!zero) {
    add_gravity(v, dt, abs_sum(v) < kRestSum ? 0.1 : 1.0);
  } else {
    if (!gate && phys_load(t.dirty[object][0]) == PART_CLEAN) {
      f.record = false;
      return f;
    }
    switch (resting_verdict(object)) {
      case Rest::kFreeFall:
        add_gravity(v, dt, 1.0);
        f.record = true;
        break;
      case Rest::kRest:
        f.record = false;
        break;
      case Rest::kContact:
        add_gravity(v, dt, 1.0);
        // Example at dt 1/60 with default gravity: vy -0.1635 shrinks to -0.001635, -1.635e-5 and
        // then -1.635e-7 in three rounds; the sum is then below kMoveSum, so the object is not
        // moved.
        for (int i = 0; i < 10001 && abs_sum(v) > kContactSum; i++)
          for (double& c : v) c *= 0.01;
        f.record = true;
        f.contact = true;
        break;
    }
  }
  // Stored before the move test so that a velocity cut to near zero persists even when nothing
  // moves this frame.
  phys_store(vel->x, v[0]);
  phys_store(vel->y, v[1]);
  phys_store(vel->z, v[2]);

  // The negated comparison also stops on a NaN sum.
  if (!(abs_sum(v) > kMoveSum)) return f;
  const double d[3] = {v[0] * dt, v[1] * dt, v[2] * dt};
  // The position shifts even when only one part is selected; only that part's live box follows,
  // and only visible objects with enabled parts get their dirty byte marked.
  phys_shift_position(object, d);
  const bool visible = t.visible[object] != 0;
  for (int64_t p = 0; p < part_limit(object); p++) {
    if ((part >= 0 && p != part) || t.tri_count[object][p] <= 0) continue;
    phys_shift_box(t.live_bounds[object][p], d);
    if (visible && t.enabled[object][p] != 0) phys_mark_moved(t.dirty[object][p]);
  }
  return f;
}

// After a pair test: parts marked moved that have not really moved go back
// to clean, and the pair's other side is recorded as the ground.
void settle_parts(int object, int k, int other, int other_part, bool record) {
  ObjectTable& t = g_objects;
  if (g_collision_grid.rebuilt != 0 || phys_load(t.dirty[object][k]) != PART_MOVED) return;
  for (int64_t j = 0; j < part_limit(object); j++) {
    if (phys_load(t.dirty[object][j]) != PART_MOVED || t.tri_count[object][j] <= 0) continue;
    const PartBounds cur = phys_load_box(t.live_bounds[object][j]);
    const PartBounds& tr = t.world_bounds[object][j];
    if (!boxes_agree(t.previous_bounds[object][j], tr) || !boxes_agree(cur, tr)) continue;
    phys_store(t.dirty[object][j], static_cast<uint8_t>(PART_CLEAN));
    if (record) {
      t.ground_object[object] = other;
      t.ground_part[object] = other_part;
    }
  }
}

// Collision phase of part k. Returns the last other object hit (0 if none);
// in mode 1 *stop is set with the first candidate. `banded`: other bands run
// at the same time, so each pair test holds both objects' locks.
int collide_part(int object, int k, int mode, StepFlags f, bool banded, bool* stop) {
  ObjectTable& t = g_objects;
  const CollisionGrid& g = g_collision_grid;
  const PartBounds cur = phys_load_box(t.live_bounds[object][k]);
  const PartBounds& tr = t.world_bounds[object][k];
  const PartBounds& older = t.previous_bounds[object][k];
  if (!f.contact && phys_load(t.dirty[object][k]) == PART_CLEAN) {
    bool moved = false;
    for (int i = 0; i < 3; i++) moved = moved || std::fabs(cur.lo[i] - tr.lo[i]) > kMovedTolerance;
    if (!moved) return 0;
  }
  float box[6] = {cur.lo[0], cur.lo[1], cur.lo[2], cur.hi[0], cur.hi[1], cur.hi[2]};
  collide_box_join(box, tr);
  if (!collide_box_zero(older)) collide_box_join(box, older);
  int64_t lo[3], hi[3];
  collide_grid_cell_range(box, lo, hi);
  const int64_t n = g.cells_per_side;
  // Modes 0 and 2 respond; only mode 0 passes push_other, so player control (mode 2) does not push
  // other objects.
  const int respond = mode == 0 || mode == 2;
  const int push_other = mode == 0;
  int result = 0;
  for (int64_t cz = lo[2]; cz <= hi[2]; cz++)
    for (int64_t cy = lo[1]; cy <= hi[1]; cy++)
      for (int64_t cx = lo[0]; cx <= hi[0]; cx++) {
        // Cells are stored x-fastest: index (cz*n + cy)*n + cx.
        const int64_t c = (cz * n + cy) * n + cx;
        for (int64_t i = 0; i < g.cell_counts[c]; i++) {
          const int32_t other = g.cell_objects[c][i], op = g.cell_parts[c][i];
          if (other == object || !collide_part_valid(other, op) || !has_geometry(other)) continue;
          if (t.tri_count[other][op] <= 0 || t.collide_mode[other][op] == 0) continue;
          if (banded) phys_lock_pair(object, other);
          const int hit = collide_part_pair(object, k, other, op, respond, push_other);
          if (hit != 0 && mode == 1) {
            // The pair lock is released before the early return so no stripe stays held.
            if (banded) phys_unlock_pair(object, other);
            *stop = true;
            return other;
          }
          if (hit != 0) result = other;
          if (mode != 1 && (hit != 0 || f.contact)) settle_parts(object, k, other, op, f.record);
          if (banded) phys_unlock_pair(object, other);
        }
      }
  return result;
}

}  // namespace

// Each entry k reads job_band[k] for its band and band count and steps the whole active list in
// mode 0 with no object or part selected; entry 0 is null, so no routine exists for band 0.
const ThreadRoutine phys_step_job[16] = {
    nullptr,
#define VARTOK_PHYS_JOB(k)                                                                    \
  [](void*) -> void* {                                                                        \
    phys_step(static_cast<int>(job_band[k].band), static_cast<int>(job_band[k].count), 0, -1, \
              -1, 0);                                                                         \
    return nullptr;                                                                           \
  }
    VARTOK_PHYS_JOB(1),  VARTOK_PHYS_JOB(2),  VARTOK_PHYS_JOB(3),  VARTOK_PHYS_JOB(4),
    VARTOK_PHYS_JOB(5),  VARTOK_PHYS_JOB(6),  VARTOK_PHYS_JOB(7),  VARTOK_PHYS_JOB(8),
    VARTOK_PHYS_JOB(9),  VARTOK_PHYS_JOB(10), VARTOK_PHYS_JOB(11), VARTOK_PHYS_JOB(12),
    VARTOK_PHYS_JOB(13), VARTOK_PHYS_JOB(14), VARTOK_PHYS_JOB(15),
#undef VARTOK_PHYS_JOB
};

void phys_lock_object(int object) { g_locks[stripe(object)].lock(); }
void phys_unlock_object(int object) { g_locks[stripe(object)].unlock(); }

// Taking the lower stripe first means two threads locking the same pair in opposite argument order
// cannot deadlock; one shared stripe is locked only once because std::mutex is not recursive.
void phys_lock_pair(int a, int b) {
  const int sa = stripe(a), sb = stripe(b);
  if (sa == sb) {
    g_locks[sa].lock();
    return;
  }
  g_locks[sa < sb ? sa : sb].lock();
  g_locks[sa < sb ? sb : sa].lock();
}

void phys_unlock_pair(int a, int b) {
  const int sa = stripe(a), sb = stripe(b);
  g_locks[sa].unlock();
  if (sb != sa) g_locks[sb].unlock();
}

// One thread does the whole scan unless two are asked for and capacity exceeds 4000. Example at
// capacity 10000: the main thread scans 1..4999 while job slot 1 scans 5000..9999, and it must
// join before appending the worker lists. Worker counts are zeroed afterwards, but their buffers
// are kept.
void phys_build_active_lists(int threads) {
  ActiveLists& a = g_active_lists;
  a.physics_count = a.animated_count = 0;
  a.worker_physics_count = a.worker_animated_count = 0;
  a.particle_total = 0;
  const int32_t capacity = g_objects.capacity;
  if (capacity < 2) return;
  const ListTarget main_target{&a.physics,  &a.physics_count,  &a.physics_capacity, &a.animated,
                               &a.animated_count, &a.animated_capacity, &a.particle_total};
  if (threads != 2 || capacity <= 4000) {
    scan_slots(1, capacity, main_target);
    return;
  }
  thread_start_job(1, build_worker);
  scan_slots(1, capacity / 2, main_target);
  thread_join_slot(1);
  append_list(a.physics, a.physics_count, a.physics_capacity, a.worker_physics, a.worker_physics_count);
  append_list(a.animated, a.animated_count, a.animated_capacity, a.worker_animated,
              a.worker_animated_count);
  a.particle_total += g_worker_particles;
  a.worker_physics_count = a.worker_animated_count = 0;
}

void phys_reset_active_lists() {
  g_active_lists.physics_count = 0;
  g_active_lists.animated_count = 0;
  // Frees the buffers on frames 1000, 3000, 5000 and so on, so lists grown in a busy frame do not
  // stay large forever; particle_total is not reset here.
  if (g_render_frame_number % 2000 == 1000) phys_free_active_lists();
}

int phys_step(int band, int bands, int /*reserved*/, int object, int part, int mode) {
  if (collide_grid_ready() == 0) return 0;
  ObjectTable& t = g_objects;

  const int32_t period = gate_period();
  // Every band reads the same counter. When it is a multiple of the period it is stored back as 0,
  // e.g. 25 with period 25, so the count restarts at 0.
  std::atomic_ref<int32_t> counter(g_phys_gate_counter);
  const int32_t r = counter.load(std::memory_order_relaxed) % period;
  if (r == 0) counter.store(0, std::memory_order_relaxed);
  const bool gate = r == 0;

  const ActiveLists& a = g_active_lists;
  const bool single = object >= 0;
  // A given object is stepped alone, bypassing the list, the band filter and the physics flag
  // test.
  const int32_t entries = single ? 1 : a.physics_count;
  if (entries <= 0 || (!single && a.physics == nullptr)) return 0;
  const bool pass0 = g_phys_pass_index == 0;
  // A call of one band (the frame driver's, player control's) runs alone
  // and takes no locks.
  const bool banded = !single && bands > 1;
  int result = 0;
  for (int32_t e = 0; e < entries; e++) {
    const int o = single ? object : a.physics[e];
    // Example: with 4 bands, object 10 belongs to band 2.
    if (!single && bands > 1 && o % bands != band) continue;
    bool skip = o < 0 || o >= t.capacity || t.part_count[o] <= 0 || t.has_geometry[o] == 0 ||
                (!single && t.physics[o] == 0) || (part >= 0 && part >= part_limit(o));
    if (skip) {
      // With a single object or a selected part, a skipped entry ends the call with 0 instead of
      // going on through the list.
      if (single || part >= 0) return 0;
      continue;
    }
    StepFlags f{gate, false};
    // Only pass 0 integrates and moves; passes 1 and 2 run the collision phase with flags {gate,
    // false}.
    if (pass0) {
      if (banded) phys_lock_object(o);
      f = integrate(o, part, gate);
      if (banded) phys_unlock_object(o);
    }
    for (int64_t k = 0; k < part_limit(o); k++) {
      if (part >= 0 && k != part) continue;
      if (t.tri_count[o][k] <= 0 || t.collide_response[o][k] == 0 || t.collide_mode[o][k] == 0) continue;
      bool stop = false;
      const int hit = collide_part(o, static_cast<int>(k), mode, f, banded, &stop);
      // Mode 1 returns its first candidate at once, skipping the remaining parts and objects.
      if (stop) return hit;
      if (hit != 0) result = hit;
    }
    if (single) return result;
  }
  return result;
}

int phys_step_object_mode2(int object) {
  if (object < 1 || object >= g_objects.capacity) return 0;
  // bands 0 makes the call unbanded, so it takes no locks.
  return phys_step(0, 0, 0, object, -1, 2);
}

int phys_step_object_mode1(int object) {
  if (object < 1 || object >= g_objects.capacity) return 0;
  return phys_step(0, 1, 0, object, -1, 1);
}

namespace {
// Reads the velocity directly, not through phys_load, and returns 0 for slots outside
// 1..capacity-1 or without a velocity.
double velocity_component(int object, int axis) {
  if (object < 1 || object >= g_objects.capacity || g_objects.velocity[object] == nullptr) return 0;
  const Vector3d& v = *g_objects.velocity[object];
  return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}
}  // namespace

double phys_get_velocity_x(int object) { return velocity_component(object, 0); }
double phys_get_velocity_y(int object) { return velocity_component(object, 1); }
double phys_get_velocity_z(int object) { return velocity_component(object, 2); }

void phys_set_velocity(int object, double vx, double vy, double vz) {
  // A slot that obj_ensure_capacity cannot provide is ignored, and so is an object without
  // velocity storage; no storage is created here.
  if (object < 1 || obj_ensure_capacity(object, 0) == 0) return;
  Vector3d*& v = g_objects.velocity[object];
  if (v == nullptr) return;
  *v = Vector3d{vx, vy, vz};
}

void phys_set_gravity(float x, float y, float z) {
  g_phys_gravity[0] = x;
  g_phys_gravity[1] = y;
  g_phys_gravity[2] = z;
}

void phys_set_pass_mode(int value) { g_phys_passes = value >= 0 ? 3 : 2; }

// A NaN compares false with 0, so it yields 1.
int phys_not_negative(double x) { return x < 0 ? 0 : 1; }
