// The clip table and the built-in pose library of the two figure rigs: plain
// data that the keyframe animation of the simulation and the picture-to-mesh
// builder both read.
#pragma once

#include "vartok_engine/scene/scene_types.h"

// Clip table. Unknown rig kinds and clips give 0 / 0 / 0.
// Keyframes per second of a clip.
float anim_clip_speed(int rig_kind, int clip);
// Keyframe intervals of a clip: its time runs over 0..frames.
int anim_clip_frame_count(int rig_kind, int clip);
// 1 when the clip wraps around at its end, else 0.
int anim_clip_loops(int rig_kind, int clip);
// Writes one entry of the pose library (cleared first; all zero outside the
// library). Used by the pose update and by the picture-to-mesh builder.
void anim_pose_entry(PosePoint* out, int rig_kind, int clip, int keyframe, int chain, int point);
