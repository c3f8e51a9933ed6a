// Figure keyframe animation: the clip table, the built-in pose library and
// the per-object clip stepping and pose blending that the animation stage
// runs for every animated object.
//
// A rigged object (rig kind 1: two legs, two arms and a trunk; rig kind 2:
// four legs and a trunk along z) keeps two PoseTables: the rest pose, built
// once from keyframe 0, and the current pose, blended from two keyframes of
// its clip whenever its parts are marked changed. Clip times count
// keyframes, not seconds.
#pragma once

#include "vartok_engine/scene/scene_types.h"

// Clip table (pose_library.cpp). Unknown rig kinds and clips give 0 / 0 / 0.
// Keyframes per second of a clip.
float anim_clip_speed(int rig_kind, int clip);
// Keyframe intervals of a clip: its time runs over 0..frames.
int anim_clip_frame_count(int rig_kind, int clip);
// 1 when the clip wraps around at its end, else 0.
int anim_clip_loops(int rig_kind, int clip);
// Writes one entry of the pose library (cleared first; all zero outside the
// library). Used by the pose update and by the picture-to-mesh builder.
void anim_pose_entry(PosePoint* out, int rig_kind, int clip, int keyframe, int chain, int point);

// Advances one object's clip time by dt seconds, wraps or clamps it at the
// clip's ends and marks the object's parts changed when the time moved.
// With bands > 1 only objects with object mod bands = band are stepped.
// Called by the animation stage (band 0, bands 0).
void anim_step_keyframes(int object, int band, int bands, float dt);
// Builds the object's missing pose tables and, when one of its parts is
// marked changed, blends its current pose from the clip's keyframes.
// Called by the animation stage after the path and keyframe steps.
void anim_update_pose(int object);
