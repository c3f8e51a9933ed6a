// The frame state that the simulation and the renderer share: the 3D frame
// counter, the scene box and its changed flag. The renderer's frame driver
// and lighting stages write them; the keyframe step, the physics step, the
// collision grid and the free-look camera read them.
#pragma once

#include <cstdint>

// 3D frame counter, advanced once per render_frame_3d (empty scenes too);
// the keyframe step reads its low 32 bits for the half-rate parity.
extern uint64_t g_render_frame_number;
// Scene box over the integer boxes of the scene's parts: min x, y, z, max x, y, z.
extern int32_t g_scene_box[6];
// 1 in a frame in which the scene box changed strongly (free look waits).
extern int32_t g_scene_changed;
