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

#include "vartok_engine/scene/pose_library.h"
#include "vartok_engine/scene/scene_types.h"

// Advances one object's clip time by dt seconds, wraps or clamps it at the
// clip's ends and marks the object's parts changed when the time moved.
// With bands > 1 only objects with object mod bands = band are stepped.
// Called by the animation stage (band 0, bands 0).
void anim_step_keyframes(int object, int band, int bands, float dt);
// Builds the object's missing pose tables and, when one of its parts is
// marked changed, blends its current pose from the clip's keyframes.
// Called by the animation stage after the path and keyframe steps.
void anim_update_pose(int object);
