// Physics: the per-frame active lists, the physics step with its passes,
// gravity and resting test, and the per-object locks and relaxed atomic
// access that let the physics bands push each other's objects.
//
// Threading: the frame driver runs each pass in one band, since pushes
// between bands would land in the order the threads happen to reach them
// and objects would end in places that differ from run to run. phys_step
// can still run in bands: band b owns the objects whose slot modulo the
// band count is b. A pair test may push an object of another band, so then
// every object has a lock in a fixed striped table (it never moves); a
// thread holds at most two, taken in ascending stripe order (a call of one
// band takes none). Positions,
// velocities, current part boxes and dirty bytes are read and written as
// relaxed atomic values during the passes, so that a lock-free reader (the
// follow-up scan of a pair test) sees each value either before or after a
// concurrent update. The object table is never grown during the passes.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/job_threads.h"
#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/scene/scene_types.h"
#include "vartok_engine/sim/sim_stages.h"

// Gravity in units/s^2, initially (0, -9.81, 0).
extern float g_phys_gravity[3];
// Physics passes per frame: 3 (passes 0, 1, 2) or 2 (passes 0 and 2); set by
// phys_set_pass_mode, read by the frame driver.
extern int32_t g_phys_passes;

// Rebuilds the active lists on 1 or 2 threads. Called once per 3D frame.
void phys_build_active_lists(int threads);
// Physics step of the band's objects for the published pass; bands < 2 means
// all objects. Returns the last object hit (mode 1: the first candidate).
int phys_step(int band, int bands, int reserved, int object, int part, int mode);
// Thread routines of bands 1..15: entry k runs phys_step for job_band[k];
// entry 0 is null. Started by a pass driver in job slots 1..n-1.
extern const ThreadRoutine phys_step_job[16];
// Steps one object, pushing against others without pushing them (player control).
int phys_step_object_mode2(int object);
// Integrates one object and returns the first other object in the cells of
// a moved colliding part, without any exact test.
int phys_step_object_mode1(int object);
// Velocity components; 0 for an object outside 1..capacity-1.
double phys_get_velocity_x(int object);
double phys_get_velocity_y(int object);
double phys_get_velocity_z(int object);
// Stores the velocity (grows the table to the slot); ignored for object < 1.
void phys_set_velocity(int object, double vx, double vy, double vz);
// Stores the gravity vector.
void phys_set_gravity(float x, float y, float z);
// Physics passes per frame: 3 when value >= 0, else 2.
void phys_set_pass_mode(int value);
// Zeroes both list counts; frees the lists on the periodic frame.
void phys_reset_active_lists();
// Frees the active-object lists (the next build reallocates them).
void phys_free_active_lists();
// 0 when x < 0, else 1 (also for not-a-number).
int phys_not_negative(double x);

// ---- Per-object locks ---------------------------------------------------------

// Locks / unlocks the object's stripe of the fixed lock table.
void phys_lock_object(int object);
void phys_unlock_object(int object);
// Locks both objects' stripes in ascending order (one stripe once); the
// unlock releases what phys_lock_pair took.
void phys_lock_pair(int a, int b);
void phys_unlock_pair(int a, int b);

// ---- Relaxed atomic access ----------------------------------------------------

template <class T>
inline T phys_load(T& v) {
  return std::atomic_ref<T>(v).load(std::memory_order_relaxed);
}
template <class T>
inline void phys_store(T& v, T value) {
  std::atomic_ref<T>(v).store(value, std::memory_order_relaxed);
}

// A copy of a box read value by value.
inline PartBounds phys_load_box(PartBounds& b) {
  PartBounds r;
  for (int i = 0; i < 3; i++) {
    r.lo[i] = phys_load(b.lo[i]);
    r.hi[i] = phys_load(b.hi[i]);
    r.ilo[i] = phys_load(b.ilo[i]);
    r.ihi[i] = phys_load(b.ihi[i]);
  }
  return r;
}

// Adds d (per axis, double precision) to a box's floats and recomputes its
// integers, value by value.
inline void phys_shift_box(PartBounds& b, const double d[3]) {
  for (int i = 0; i < 3; i++) {
    const float lo = static_cast<float>(phys_load(b.lo[i]) + d[i]);
    const float hi = static_cast<float>(phys_load(b.hi[i]) + d[i]);
    phys_store(b.lo[i], lo);
    phys_store(b.hi[i], hi);
    phys_store(b.ilo[i], obj_bounds_int_min(lo));
    phys_store(b.ihi[i], obj_bounds_int_max(hi));
  }
}

// Adds d to the object's position (double precision, stored as floats).
inline void phys_shift_position(int object, const double d[3]) {
  ObjectTable& t = g_objects;
  float* pos[3] = {&t.pos_x[object], &t.pos_y[object], &t.pos_z[object]};
  for (int i = 0; i < 3; i++)
    if (d[i] != 0) phys_store(*pos[i], static_cast<float>(phys_load(*pos[i]) + d[i]));
}

// Sets a clean part's dirty byte to 2 (position only).
inline void phys_mark_moved(uint8_t& dirty) {
  if (phys_load(dirty) == PART_CLEAN) phys_store(dirty, static_cast<uint8_t>(PART_MOVED));
}
