// The world transform stage: world triangles and the three boxes of every
// changed part, with the skinning of rigged figures through the part's pose
// binding cache.
#pragma once

#include <cstdint>

// Header of a pose binding cache: byte 0 rig kind, byte 1 clip, bytes 4..7
// the triangle count it was built for; masks of vertex v at 8 + 8 v.
constexpr int SKIN_CACHE_HEADER = 8;

// Transforms part `part` of `object` as the stage does for one list entry
// with the given dirty byte (1 = recompute the box, 2 = keep the shifted live box).
void render_transform_part(int object, int part, uint8_t dirty);

// The transform stage of a frame on `bands` job bands (band entries and job
// slots from 1, band 0 on the caller): the bands take the changed-part list's
// entries until none is left, the parts of most triangles first. Called by
// the frame driver; the world triangles and boxes are those of
// render_transform_parts on any band count.
void render_transform_stage(int bands);

// Transform stage over the changed-part list; entry k belongs to band k mod bands.
void render_transform_parts(int band, int bands);
