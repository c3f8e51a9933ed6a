// The banded animation stage over the animated list.
#include "vartok_engine/sim/anim_stage.h"

#include <cstdint>
#include <cstdlib>

#include "platform/clock.h"
#include "vartok_engine/scene/object_ids.h"
#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/sim/anim_keyframes.h"
#include "vartok_engine/sim/particles.h"
#include "vartok_engine/sim/paths.h"
#include "vartok_engine/sim/sim_stages.h"

namespace {

// One generator state per band of the stage (at most 32 bands in the table).
constexpr int kBandRngCount = 32;
uint64_t band_rng_state[kBandRngCount];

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

void run_object(int o, int index, int band, int bands, float dt) {
  ObjectTable& t = g_objects;
  if (o < 1 || o >= t.capacity) return;
  const bool owns = bands < 2 || index % bands == band;
  const bool has_particles = t.particle_count[o] != 0;
  if (!owns && !has_particles) return;
  if (!t.has_geometry[o]) return;
  if (owns) {
    run_compaction(o);
    if (t.rig_kind[o] != 0 || t.motion_speed[o] != 0.0f) {
      path_step(o, dt);
      anim_step_keyframes(o, 0, 0, dt);
      anim_update_pose(o);
    }
  }
  if (has_particles) particles_step(o, band, bands, dt);
}

template <int K>
void* stage_job(void*) {
  anim_run_stage(static_cast<int>(job_band[K].band), static_cast<int>(job_band[K].count));
  return nullptr;
}

}  // namespace

const ThreadRoutine anim_stage_job[4] = {nullptr, stage_job<1>, stage_job<2>, stage_job<3>};

int anim_band_rand(int band, int bands) {
  if (bands < 2 || band < 0) return std::rand();
  uint64_t& s = band_rng_state[band % kBandRngCount];
  if (s == 0) s = 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(band + 1);
  // xorshift64*: the upper bits give a non-negative 31-bit value like rand().
  s ^= s >> 12;
  s ^= s << 25;
  s ^= s >> 27;
  return static_cast<int>((s * 0x2545F4914F6CDD1Dull) >> 33);
}

void anim_run_stage(int band, int bands) {
  const float dt = frame_timing.capped_step;
  const ActiveLists& lists = g_active_lists;
  for (int i = 0; i < lists.animated_count; i++) run_object(lists.animated[i], i, band, bands, dt);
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
