// Stand-ins for the stages and state that the frame driver calls but that
// other branches build. Each block belongs to one owner and is deleted when
// that owner's code lands.
#include <cstdint>

#include "vartok_engine/render/renderer.h"
#include "vartok_engine/sim/sim_stages.h"

// ===== Animation stage =====
// Stands in until the stage lands.
void anim_run_stage(int, int) {}
// ===== end animation =====
