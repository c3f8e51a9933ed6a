// The clip table and the built-in pose library of the two figure rigs.
//
// The library is kept as data in the same shape as its reference tables: a
// rest pose per rig, then per clip and keyframe the joint points whose
// x, y, z differ from that clip's keyframe 0 (c.p = point p of chain c).
// Keyframe 0 of a clip is the rest pose of its rig unless a row for
// keyframe 0 lists its differences from the rest pose. Radii of keyframes
// other than 0 are never read by the pose update; they are returned as the
// clip's keyframe 0 radii.
#include "vartok_engine/scene/pose_library.h"

namespace {

constexpr int kClipCount = 12;

// --- Clip table -----------------------------------------------------------
// Rate in keyframes per second; frames = keyframe intervals.

struct ClipRow {
  float rate_rig1, rate_rig2;
  int frames_rig1, frames_rig2;
};

constexpr ClipRow kClips[kClipCount] = {
    //        rate rig 1, rate rig 2, frames rig 1, frames rig 2
    /*  0 */ {1.0f, 1.0f, 4, 4},
    /*  1 */ {0.8f, 0.8f, 4, 4},
    /*  2 */ {1.5f, 1.5f, 1, 1},
    /*  3 */ {1.0f, 1.0f, 1, 1},
    /*  4 */ {4.0f, 4.0f, 3, 3},
    /*  5 */ {0.0f, 0.0f, 0, 0},
    /*  6 */ {0.0f, 0.0f, 0, 0},
    /*  7 */ {3.0f, 3.0f, 2, 2},
    /*  8 */ {0.7f, 0.7f, 2, 2},
    /*  9 */ {3.0f, 3.0f, 4, 4},
    /* 10 */ {1.0f, 0.0f, 1, 0},
    /* 11 */ {0.8f, 0.0f, 3, 0},
};

// Loop bits by clip number (bit c = clip c loops).
constexpr unsigned kLoopMaskRig1 = 0x993;  // clips 0, 1, 4, 7, 8, 11
constexpr unsigned kLoopMaskRig2 = 0x193;  // clips 0, 1, 4, 7, 8

// --- Rest poses (keyframe 0 of clip 0) --------------------------------------
// Chains 0..4, three points each; a chain of two points leaves point 2 empty.
// Every point of a chain carries the chain's radius.

struct RestPoint {
  float x, y, z, radius;
};

constexpr RestPoint kRestRig1[5][3] = {
    /* 0 leg   */ {{0.101f, 0.4f, 0, 0.1f}, {0.101f, 0.25f, 0, 0.1f}, {0.101f, 0, 0, 0.1f}},
    /* 1 leg   */ {{-0.101f, 0.4f, 0, 0.1f}, {-0.101f, 0.25f, 0, 0.1f}, {-0.101f, 0, 0, 0.1f}},
    /* 2 arm   */ {{0.151f, 0.8f, 0, 0.09f}, {0.181f, 0.65f, 0, 0.09f}, {0.221f, 0.5f, 0, 0.09f}},
    /* 3 arm   */ {{-0.151f, 0.8f, 0, 0.09f}, {-0.181f, 0.65f, 0, 0.09f}, {-0.221f, 0.5f, 0, 0.09f}},
    /* 4 trunk */ {{0, 1, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}},
};

constexpr RestPoint kRestRig2[5][3] = {
    /* 0 leg   */ {{0.131f, 0.4f, 0.15f, 0.13f}, {0.131f, 0.25f, 0.15f, 0.13f}, {0.131f, 0, 0.15f, 0.13f}},
    /* 1 leg   */ {{-0.131f, 0.4f, 0.15f, 0.13f}, {-0.131f, 0.25f, 0.15f, 0.13f}, {-0.131f, 0, 0.15f, 0.13f}},
    /* 2 leg   */ {{0.131f, 0.4f, -0.15f, 0.13f}, {0.131f, 0.25f, -0.15f, 0.13f}, {0.131f, 0, -0.15f, 0.13f}},
    /* 3 leg   */ {{-0.131f, 0.4f, -0.15f, 0.13f}, {-0.131f, 0.25f, -0.15f, 0.13f}, {-0.131f, 0, -0.15f, 0.13f}},
    /* 4 trunk */ {{0, 0.5f, 1, 0.5f}, {0, 0.5f, -1, 0.5f}, {0, 0, 0, 0}},
};

// --- Keyframes ---------------------------------------------------------------

struct KeyDelta {
  int chain, point;
  float x, y, z;
  float radius;  // keyframe 0 rows only: a new radius, or < 0 to keep the rest radius
  bool used;
};

constexpr KeyDelta D(int chain, int point, float x, float y, float z, float radius = -1.0f) {
  return KeyDelta{chain, point, x, y, z, radius, true};
}

constexpr int kMaxDeltas = 12;

struct KeyRow {
  int rig, clip, key;
  KeyDelta d[kMaxDeltas];
  bool chains_1_to_4_zero = false;  // every point of chains 1..4 is (0, 0, 0)
};

// clang-format off
constexpr KeyRow kKeys[] = {
  // ---- rig kind 1 ----
  {1, 0, 1, {D(0,1, 0.101, 0.25, 0.1), D(0,2, 0.101, 0.15, 0.2), D(1,1, -0.101, 0.25, -0.15), D(1,2, -0.101, 0.2, -0.25),
             D(2,1, 0.181, 0.65, -0.05), D(2,2, 0.221, 0.5, -0.1), D(3,1, -0.181, 0.65, 0.05), D(3,2, -0.221, 0.5, 0.1),
             D(4,0, 0, 0.95, 0), D(4,1, 0, -0.05, 0)}},
  {1, 0, 2, {D(1,2, -0.101, 0.15, 0)}},
  {1, 0, 3, {D(0,1, 0.101, 0.25, -0.15), D(0,2, 0.101, 0.2, -0.25), D(1,1, -0.101, 0.25, 0.1), D(1,2, -0.101, 0.15, 0.2),
             D(2,1, 0.181, 0.65, 0.05), D(2,2, 0.221, 0.5, 0.1), D(3,1, -0.181, 0.65, -0.05), D(3,2, -0.221, 0.5, -0.1),
             D(4,0, 0, 0.95, 0), D(4,1, 0, -0.05, 0)}},
  // clip 0 key 4: none
  {1, 1, 1, {D(0,1, 0.101, 0.252, 0), D(1,1, -0.095, 0.243, 0), D(2,1, 0.181, 0.65, -0.02), D(2,2, 0.221, 0.5, -0.05),
             D(3,1, -0.181, 0.65, -0.02), D(3,2, -0.221, 0.5, -0.05)}},
  {1, 1, 2, {D(0,1, 0.101, 0.242, 0), D(1,1, -0.105, 0.253, 0), D(4,0, 0, 1, 0.015)}},
  {1, 1, 3, {D(0,1, 0.101, 0.252, 0), D(1,1, -0.109, 0.243, 0), D(2,1, 0.181, 0.65, -0.02), D(2,2, 0.221, 0.5, -0.05),
             D(3,1, -0.181, 0.65, -0.02), D(3,2, -0.221, 0.5, -0.05), D(4,0, 0, 1, -0.005)}},
  {1, 1, 4, {D(4,0, 0, 1, 0.005)}},
  {1, 2, 1, {D(0,1, 0.101, 0.65, 0.2), D(0,2, 0.101, 0.4, 0.3), D(1,0, -0.101, 0.48, 0), D(1,1, -0.101, 0.45, 0.2),
             D(1,2, -0.101, 0.44, -0.05), D(2,1, 0.181, 0.6, 0.1), D(2,2, 0.221, 0.4, 0.2), D(3,1, -0.181, 0.6, 0.1),
             D(3,2, -0.221, 0.4, 0.2), D(4,0, 0, 0.6, 0.2), D(4,1, 0, -0.4, -0.2)}},
  {1, 3, 1, {D(0,1, 0.101, 0.2, 0.2), D(0,2, 0.101, 0.1, 0)}, /* chains 1..4 all (0, 0, 0) */ true},
  {1, 4, 0, {D(4,1, 0, 0.5, 0, 1), D(4,2, 0, 0, 0, 1)}},  // the trunk has three points, radius 1
  {1, 4, 1, {D(0,0, 0.101, 0.3, 0), D(0,1, 0.101, 0.2, 0.05), D(0,2, 0.101, 0, 0.1), D(1,0, -0.101, 0.3, -0.05),
             D(1,1, -0.101, 0.2, -0.05), D(2,1, 0.181, 0.8, 0.2), D(2,2, 0.221, 0.8, 0.4), D(3,1, -0.181, 0.7, -0.15),
             D(3,2, -0.181, 0.55, -0.05), D(4,0, 0, 0.9, 0), D(4,1, 0, 0.45, 0)}},
  {1, 4, 2, {D(0,0, 0.101, 0.3, 0), D(0,1, 0.101, 0.2, -0.05), D(0,2, 0.101, 0, -0.05), D(1,1, -0.101, 0.25, -0.01),
             D(1,2, -0.101, 0, -0.05), D(2,1, 0.181, 0.65, -0.1), D(2,2, 0.221, 0.55, 0), D(3,1, -0.181, 0.8, 0.2),
             D(3,2, -0.221, 0.8, 0.4), D(4,0, 0, 0.7, 0), D(4,1, 0, 0.35, -0.15)}},
  // clip 4 key 3: none
  {1, 7, 1, {D(0,0, 0.101, 0.3, 0), D(0,1, 0.101, 0.2, 0), D(1,0, -0.101, 0.3, 0), D(1,1, -0.101, 0.2, 0),
             D(2,1, 0.181, 0.98, 0), D(2,2, 0.221, 0.125, 0), D(3,1, -0.181, 0.7, 0), D(3,2, -0.181, 0.55, 0),
             D(4,0, -0.1, 1.15, 0), D(4,1, 0, 0.15, 0)}},
  // clip 7 key 2: none
  {1, 8, 0, {D(2,1, 0.181, 0.7, 0.025), D(2,2, 0.221, 0.6, 0.1), D(3,1, -0.181, 0.7, 0.025), D(3,2, -0.221, 0.6, 0.1)}},
  {1, 8, 1, {D(0,1, 0.101, 0.25, 0.05), D(0,2, 0.101, 0.05, 0.05), D(1,1, -0.101, 0.25, 0.05), D(1,2, -0.101, 0.05, 0.05),
             D(2,1, 0.181, 0.75, 0.05), D(2,2, 0.221, 0.7, 0.15), D(3,1, -0.181, 0.75, 0.05), D(3,2, -0.221, 0.7, 0.1),
             D(4,0, 0, 0.95, 0.1), D(4,1, 0, -0.05, 0)}},
  // clip 8 key 2: none
  {1, 9, 1, {D(0,1, 0.101, 0.3, 0), D(0,2, 0.101, 0.1, 0), D(1,1, -0.101, 0.3, 0), D(1,2, -0.101, 0.1, 0),
             D(2,1, 0.181, 0.75, -0.05), D(2,2, 0.221, 0.7, -0.15), D(3,1, -0.181, 0.75, 0.05), D(3,2, -0.221, 0.7, 0.1),
             D(4,0, 0, 0.9, 0.1), D(4,1, 0, -0.1, 0)}},
  {1, 9, 2, {D(2,1, 0.181, 0.9, 0.18), D(2,2, 0.221, 1, 0.3), D(3,1, -0.181, 0.75, 0.05), D(3,2, -0.221, 0.7, 0.1),
             D(4,0, 0, 1.2, 0), D(4,1, 0, 0.2, 0)}},
  {1, 9, 3, {D(2,1, 0.181, 0.8, 0.05), D(2,2, 0.221, 0.8, 0.15), D(3,1, -0.181, 0.75, -0.05), D(3,2, -0.221, 0.7, -0.1),
             D(4,0, 0, 1.35, 0), D(4,1, 0, 0.35, 0)}},
  {1, 9, 4, {D(2,1, 0.181, 0.7, 0.025), D(2,2, 0.221, 0.6, 0.1), D(3,1, -0.181, 0.7, 0.025), D(3,2, -0.221, 0.6, 0.1)}},
  {1, 10, 1, {D(0,0, 0.101, 0.6, 0), D(0,1, 0.101, 0.6, 0.2), D(0,2, 0.101, 0.25, 0.2), D(1,0, -0.101, 0.6, 0),
              D(1,1, -0.101, 0.6, 0.2), D(1,2, -0.101, 0.25, 0.2), D(2,2, 0.221, 0.55, 0.1), D(3,2, -0.221, 0.55, 0.2),
              D(4,0, 0, 0.8, -0.2), D(4,1, 0, -0.2, -0.2)}},
  {1, 11, 0, {D(0,0, 0.101, 0.6, 0), D(0,1, 0.095, 0.59, 0.2), D(0,2, 0.101, 0.25, 0.2), D(1,0, -0.101, 0.6, 0),
              D(1,1, -0.101, 0.6, 0.2), D(1,2, -0.101, 0.25, 0.2), D(2,2, 0.221, 0.55, 0.1), D(3,2, -0.221, 0.55, 0.2)}},
  {1, 11, 1, {D(1,1, -0.101, 0.585, 0.25), D(2,1, 0.171, 0.6, 0), D(2,2, 0.221, 0.6, 0.1), D(3,1, -0.181, 0.58, 0.05),
              D(3,2, -0.221, 0.5, 0.2), D(4,0, 0, 0.995, 0.005), D(4,1, 0, -0.005, 0)}},
  {1, 11, 2, {D(1,1, -0.101, 0.62, 0.19), D(2,1, 0.181, 0.55, 0), D(2,2, 0.221, 0.55, 0.12), D(3,1, -0.171, 0.6, 0),
              D(3,2, -0.21, 0.5, 0.2), D(4,0, 0, 1.005, 0.005), D(4,1, 0, 0.005, 0)}},
  // clip 11 key 3: none

  // ---- rig kind 2 (only clip 0 has keyframes; later keyframes of other clips are all zeros) ----
  {2, 0, 1, {D(0,1, 0.131, 0.25, 0.25), D(0,2, 0.131, 0.15, 0.45), D(1,1, -0.131, 0.25, 0), D(1,2, -0.131, 0.2, -0.1),
             D(2,1, 0.131, 0.25, -0.25), D(2,2, 0.131, 0.15, -0.45), D(3,1, -0.131, 0.25, 0), D(3,2, -0.131, 0.2, 0.1),
             D(4,0, 0, 0.6, 1), D(4,1, 0, 0.4, -1)}},
  {2, 0, 2, {D(1,2, -0.131, 0.15, 0.15), D(3,2, -0.131, 0.15, -0.15)}},
  {2, 0, 3, {D(0,1, 0.131, 0.25, 0), D(0,2, 0.131, 0.2, -0.1), D(1,1, -0.131, 0.25, 0.25), D(1,2, -0.131, 0.15, 0.35),
             D(2,1, 0.131, 0.25, 0), D(2,2, 0.131, 0.2, 0.1), D(3,1, -0.131, 0.25, -0.25), D(3,2, -0.131, 0.15, -0.35),
             D(4,0, 0, 0.4, 1), D(4,1, 0, 0.6, -1)}},
  // clip 0 key 4: none
};
// clang-format on

const KeyRow* find_row(int rig, int clip, int key) {
  for (const KeyRow& r : kKeys)
    if (r.rig == rig && r.clip == clip && r.key == key) return &r;
  return nullptr;
}

// Applies a row's point differences that concern (chain, point).
void apply_row(const KeyRow* row, PosePoint* out, int chain, int point, bool radii) {
  if (!row) return;
  if (row->chains_1_to_4_zero && chain >= 1 && chain <= 4) {
    out->x = out->y = out->z = 0;
  }
  for (const KeyDelta& d : row->d) {
    if (!d.used || d.chain != chain || d.point != point) continue;
    out->x = d.x;
    out->y = d.y;
    out->z = d.z;
    if (radii && d.radius >= 0) out->radius = d.radius;
  }
}

bool rig_known(int rig) { return rig == 1 || rig == 2; }

bool clip_known(int clip) { return clip >= 0 && clip < kClipCount; }

}  // namespace

float anim_clip_speed(int rig_kind, int clip) {
  if (!rig_known(rig_kind) || !clip_known(clip)) return 0.0f;
  return rig_kind == 1 ? kClips[clip].rate_rig1 : kClips[clip].rate_rig2;
}

int anim_clip_frame_count(int rig_kind, int clip) {
  if (!rig_known(rig_kind) || !clip_known(clip)) return 0;
  return rig_kind == 1 ? kClips[clip].frames_rig1 : kClips[clip].frames_rig2;
}

int anim_clip_loops(int rig_kind, int clip) {
  if (!rig_known(rig_kind) || !clip_known(clip)) return 0;
  const unsigned mask = rig_kind == 1 ? kLoopMaskRig1 : kLoopMaskRig2;
  return (mask >> clip) & 1u;
}

void anim_pose_entry(PosePoint* out, int rig_kind, int clip, int keyframe, int chain, int point) {
  if (!out) return;
  *out = PosePoint{0, 0, 0, 0};
  if (!rig_known(rig_kind) || !clip_known(clip)) return;
  if (chain < 0 || chain >= 5 || point < 0 || point >= 3) return;  // chains 5..7 and points 3..7 are empty
  if (keyframe < 0 || keyframe > anim_clip_frame_count(rig_kind, clip)) return;
  if (rig_kind == 2 && clip != 0 && keyframe > 0) return;

  const RestPoint& r = rig_kind == 1 ? kRestRig1[chain][point] : kRestRig2[chain][point];
  *out = PosePoint{r.x, r.y, r.z, r.radius};
  apply_row(find_row(rig_kind, clip, 0), out, chain, point, true);
  if (keyframe > 0) apply_row(find_row(rig_kind, clip, keyframe), out, chain, point, false);
}
