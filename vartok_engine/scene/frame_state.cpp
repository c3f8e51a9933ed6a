// The frame counter and scene box shared by the simulation and the renderer.
#include "vartok_engine/scene/frame_state.h"

uint64_t g_render_frame_number = 0;
int32_t g_scene_box[6] = {0, 0, 0, 0, 0, 0};
int32_t g_scene_changed = 0;
