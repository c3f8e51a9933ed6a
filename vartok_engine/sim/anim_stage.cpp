// The banded animation stage over the animated list.
#include "vartok_engine/sim/anim_stage.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "platform/clock.h"
#include "vartok_engine/scene/object_ids.h"
#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/sim/anim_keyframes.h"
#include "vartok_engine/sim/particles.h"
#include "vartok_engine/sim/paths.h"
#include "vartok_engine/sim/sim_stages.h"

namespace {

// The most bands of a split stage (the band table's main entries).
constexpr int kMaxBands = 32;

void run_compaction(int o) {
  ObjectTable& t = g_objects;
  for (int64_t p = 0; p < t.part_count[o]; p++) {
    if (!t.compact_pending[o][p]) continue;
    t.compact_pending[o][p] = 0;
    obj_compact_part(o, static_cast<int>(p));
    // The clean-up left the world copy at the local triangles; the transform
    // stage must place them again, or an object standing away from the
    // origin would be drawn at it until something else moved it.
    t.dirty[o][p] = PART_CHANGED;
  }
}

// Compaction, path motion, keyframes and pose of one object.
void move_object(int o, float dt) {
  const ObjectTable& t = g_objects;
  run_compaction(o);
  if (t.rig_kind[o] != 0 || t.motion_speed[o] != 0.0f) {
    path_step(o, dt);
    anim_step_keyframes(o, 0, 0, dt);
    anim_update_pose(o);
  }
}

// Whether object o of the animated list is a particle system the stage
// steps (run_object steps the particles of these).
bool stepped_system(int o) {
  const ObjectTable& t = g_objects;
  return o >= 1 && o < t.capacity && t.particle_count[o] != 0 && t.has_geometry[o];
}

// With squares_later the particle systems are only moved: their squares
// are built by anim_build_particles once every band has moved. With two
// bands or more, particle systems were moved by anim_move_emitters.
void run_object(int o, int index, int band, int bands, float dt, bool squares_later) {
  ObjectTable& t = g_objects;
  if (o < 1 || o >= t.capacity) return;
  const bool has_particles = t.particle_count[o] != 0;
  const bool owns = bands < 2 || (index % bands == band && !has_particles);
  if (!owns && !has_particles) return;
  if (!t.has_geometry[o]) return;
  if (owns) move_object(o, dt);
  if (!has_particles) return;
  if (squares_later)
    particles_move(o, band, bands, dt);
  else
    particles_step(o, band, bands, dt);
}

void run_list(int band, int bands, bool squares_later) {
  const float dt = frame_timing.capped_step;
  const ActiveLists& lists = g_active_lists;
  for (int i = 0; i < lists.animated_count; i++) run_object(lists.animated[i], i, band, bands, dt, squares_later);
}

// The split stage: its moving bands, each taken by the first thread that
// comes for it, and how many of them are done.
struct SplitStage {
  int moving_bands = 1;
  std::atomic<bool> taken[kMaxBands] = {};
  std::atomic<int> moved{0};
};
SplitStage split_stage;

// Runs the moves of band b unless another thread took them.
void take_moves(int b) {
  SplitStage& s = split_stage;
  if (s.taken[b].exchange(true, std::memory_order_acq_rel)) return;
  run_list(b, s.moving_bands, true);
  s.moved.fetch_add(1, std::memory_order_release);
}

template <int K>
void* stage_job(void*) {
  anim_run_stage(static_cast<int>(job_band[K].band), static_cast<int>(job_band[K].count));
  return nullptr;
}

}  // namespace

const ThreadRoutine anim_stage_job[4] = {nullptr, stage_job<1>, stage_job<2>, stage_job<3>};

void anim_run_stage(int band, int bands) { run_list(band, bands, false); }

void anim_move_emitters(int bands) {
  if (bands < 2) return;
  const ActiveLists& lists = g_active_lists;
  const float dt = frame_timing.capped_step;
  for (int i = 0; i < lists.animated_count; i++) {
    const int o = lists.animated[i];
    if (stepped_system(o)) move_object(o, dt);
  }
}

void anim_split_stage_prepare(int moving_bands) {
  SplitStage& s = split_stage;
  s.moving_bands = std::clamp(moving_bands, 1, kMaxBands);
  for (std::atomic<bool>& t : s.taken) t.store(false, std::memory_order_relaxed);
  s.moved.store(0, std::memory_order_relaxed);
}

void anim_run_split_stage(int thread, int threads) {
  SplitStage& s = split_stage;
  const int bands = s.moving_bands;
  // Its own band first: its part of the squares lies in it when the thread
  // count is a multiple of the band count.
  take_moves(std::max(thread, 0) % bands);
  for (int b = 0; b < bands; b++) take_moves(b);
  // Every band is taken now; the threads that took the others are running
  // them, and the squares of any part may lie in any band.
  int idle = 0;
  while (s.moved.load(std::memory_order_acquire) < bands)
    if (++idle > 64) std::this_thread::yield();
  anim_build_particles(thread, threads);
}

void anim_build_particles(int part, int parts) {
  const ActiveLists& lists = g_active_lists;
  for (int i = 0; i < lists.animated_count; i++) {
    const int o = lists.animated[i];
    if (stepped_system(o)) particles_build(o, part, parts);
  }
}

void anim_run_stage_ex(int unit_step, int o, int band, int bands) {
  if (o == 0) {
    anim_run_stage(band, bands);
    return;
  }
  ObjectTable& t = g_objects;
  if (o < 1 || o >= t.capacity) return;
  const float dt = unit_step ? 1.0f : frame_timing.capped_step;
  path_step(o, dt);
  anim_step_keyframes(o, 0, 0, dt);
  if (t.particle_count[o] != 0) particles_step(o, band, bands, dt);
}

void anim_run_ahead(int o, int steps) {
  ObjectTable& t = g_objects;
  if (o < 1 || o >= t.capacity) return;
  for (int i = 0; i < steps; i++) {
    path_step(o, 1.0f);
    anim_step_keyframes(o, 0, 0, 1.0f);
    // Only the last step's squares are ever drawn.
    if (t.particle_count[o] != 0) particles_step_ex(o, 0, 0, 1.0f, i + 1 == steps);
  }
}
