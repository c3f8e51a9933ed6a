// The engine services the show calls, gathered in one place: the headers of
// the platform interface, the scene model, the simulation and the renderer.
#pragma once

#include <cstdint>

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/present.h"
#include "platform/sysinfo.h"
#include "platform/window.h"
#include "vartok_engine/render/frame_driver.h"
#include "vartok_engine/render/framebuffer.h"
#include "vartok_engine/render/layer_table.h"
#include "vartok_engine/render/lights.h"
#include "vartok_engine/render/wavy_text.h"
#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/scene/scene_params.h"
#include "vartok_engine/scene/texture_registry.h"
#include "vartok_engine/scene/texture_table.h"
#include "vartok_engine/scene/vec_math.h"

#include "vartok_engine/render/frame_present.h"
#include "vartok_engine/render/hotkeys_stats.h"

#include "vartok_engine/scene/compound_mesh.h"
#include "vartok_engine/scene/object_ids.h"
#include "vartok_engine/scene/primitives.h"
#include "vartok_engine/scene/terrain.h"

#include "vartok_engine/sim/collision.h"

#include "vartok_engine/sim/anim_stage.h"
#include "vartok_engine/sim/camera.h"
#include "vartok_engine/sim/particles.h"
#include "vartok_engine/sim/paths.h"

#include "vartok_engine/scene/model_load.h"
#include "vartok_engine/scene/picmesh.h"
