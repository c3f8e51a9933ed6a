// Clip stepping and pose blending of rigged objects.
#include "vartok_engine/sim/anim_keyframes.h"

#include <cmath>
#include <cstdlib>

#include "vartok_engine/scene/frame_state.h"
#include "vartok_engine/scene/object_table.h"

namespace {

// Clip times closer than this count as unchanged (the single-precision 1e-6).
constexpr double kTimeEpsilon = static_cast<double>(1e-6f);

// The last usable time of a clip of F frames: F - 0.0001 in single precision.
double clip_end_time(int frames) { return static_cast<double>(static_cast<float>(frames) - 0.0001f); }

// Half-rate figures in the standing clips re-pose on alternate 3D frames,
// objects of different (o + (o >> 4)) parity taking turns.
bool skip_marking(int o) {
  const ObjectTable& t = g_objects;
  if (t.rig_kind[o] != 1 || !t.half_rate[o]) return false;
  const int clip = t.clip[o];
  if (clip != 1 && clip != 8 && clip != 11) return false;
  const uint64_t parity = static_cast<uint64_t>(o) + static_cast<uint64_t>(o >> 4) + g_render_frame_number;
  return (parity & 1u) != 0;
}

// Library entry mapped into the object's local space.
void mapped_entry(PosePoint* out, int rig, int clip, int key, int chain, int point,
                  const PoseOffsetScale* m) {
  anim_pose_entry(out, rig, clip, key, chain, point);
  if (!m) return;
  out->x = out->x * m->scale_x + m->offset_x;
  out->y = out->y * m->scale_y + m->offset_y;
  out->z = out->z * m->scale_z + m->offset_z;
}

// Allocates and fills a pose table from keyframe 0 of the current clip.
// Returns null when memory is short (the object then stays unposed this frame).
PoseTable* build_table(int o) {
  auto* table = static_cast<PoseTable*>(std::malloc(sizeof(PoseTable)));
  if (!table) return nullptr;
  const ObjectTable& t = g_objects;
  for (int c = 0; c < POSE_CHAINS; c++)
    for (int p = 0; p < POSE_POINTS_PER_CHAIN; p++)
      mapped_entry(&table->p[c * POSE_POINTS_PER_CHAIN + p], t.rig_kind[o], t.clip[o], 0, c, p,
                   t.pose_offset_scale[o]);
  return table;
}

bool any_part_dirty(int o) {
  const ObjectTable& t = g_objects;
  if (!t.dirty[o]) return false;
  for (int64_t p = 0; p < t.part_count[o]; p++)
    if (t.dirty[o][p] != PART_CLEAN) return true;
  return false;
}

}  // namespace

void anim_step_keyframes(int o, int band, int bands, float dt) {
  if (bands > 1 && o % bands != band) return;
  ObjectTable& t = g_objects;
  if (o < 0 || o >= t.capacity) return;
  const int rig = t.rig_kind[o];
  if (rig == 0 || !t.has_geometry[o]) return;
  const int frames = anim_clip_frame_count(rig, t.clip[o]);
  if (frames == 0) return;
  const bool skip = skip_marking(o);

  const double t0 = t.clip_time[o];
  double time = t0;
  const float rate = anim_clip_speed(rig, t.clip[o]) * t.speed_factor[o];
  if (t.playing[o] && rate != 0.0f) {
    time = t0 + static_cast<double>(dt) * static_cast<double>(rate);
    t.clip_time[o] = time;
  }
  const bool loops = anim_clip_loops(rig, t.clip[o]) != 0;
  if (time > frames) {
    time = loops ? 0.0 : clip_end_time(frames);
    t.clip_time[o] = time;
  } else if (time < 0) {
    time = loops ? clip_end_time(frames) : 0.0;
    t.clip_time[o] = time;
  }

  if (std::fabs(t0 - time) > kTimeEpsilon && !skip) {
    for (int64_t p = 0; p < t.part_count[o]; p++)
      if (t.tri_count[o][p] != 0) t.dirty[o][p] = PART_CHANGED;
  }
}

void anim_update_pose(int o) {
  ObjectTable& t = g_objects;
  if (o < 0 || o >= t.capacity) return;
  if (!t.rest_pose[o]) t.rest_pose[o] = build_table(o);
  if (!t.current_pose[o]) t.current_pose[o] = build_table(o);
  if (!t.rest_pose[o] || !t.current_pose[o]) return;
  if (!any_part_dirty(o)) return;

  const int rig = t.rig_kind[o];
  const int clip = t.clip[o];
  const int frames = anim_clip_frame_count(rig, clip);
  const double time = t.clip_time[o];
  // Keyframe index and blend factor; NaN and huge times fall back to keyframe 0.
  int k = 0;
  float f = 0.0f;
  if (std::isfinite(time) && time >= 0 && time < 2147483647.0) {
    k = static_cast<int>(time);
    f = static_cast<float>(time - k);
  } else if (std::isfinite(time) && time >= 2147483647.0) {
    k = frames;
  }
  if (k == 0) {
    if (f <= 0.00005f || frames <= 0) f = 0.0f;
  } else if (k >= frames) {
    k = frames - 1 > 0 ? frames - 1 : 0;
    f = 0.0f;
  }

  const PoseTable& rest = *t.rest_pose[o];
  PoseTable& cur = *t.current_pose[o];
  const PoseOffsetScale* m = t.pose_offset_scale[o];
  for (int c = 0; c < POSE_CHAINS; c++) {
    for (int p = 0; p < POSE_POINTS_PER_CHAIN; p++) {
      const int i = c * POSE_POINTS_PER_CHAIN + p;
      if (!(rest.p[i].radius > 0)) break;
      PosePoint a, b;
      mapped_entry(&a, rig, clip, k, c, p, m);
      mapped_entry(&b, rig, clip, k + 1, c, p, m);
      const float g = 1.0f - f;
      cur.p[i].x = a.x * g + b.x * f;
      cur.p[i].y = a.y * g + b.y * f;
      cur.p[i].z = a.z * g + b.z * f;
    }
  }
}
