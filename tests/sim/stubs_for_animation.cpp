// Temporary stand-ins for services that other parts of the engine provide
// and that are not merged yet (object ids, meshes, physics with its active
// lists, collision queries), and for the frame driver's counters and the
// texture registry, whose real objects would pull the whole renderer and
// file loading into this test program. The lead removes this file
// when those land. They behave just enough like the real ones for the
// animation, camera and control tests: see sim_stubs.h for their controls.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tests/sim/sim_stubs.h"
#include "vartok_engine/scene/object_table.h"

#include "vartok_engine/sim/sim_stages.h"

ActiveLists g_active_lists{};
uint64_t g_render_frame_number = 0;
int32_t g_scene_changed = 0;

SimStubs g_sim_stubs;

void sim_stubs_set_animated(const int32_t* list, int count) {
  g_active_lists.animated = const_cast<int32_t*>(list);
  g_active_lists.animated_count = count;
}

void obj_compact_part(int slot, int part) {
  g_sim_stubs.compactions++;
  g_sim_stubs.last_compacted_slot = slot;
  g_sim_stubs.last_compacted_part = part;
}

int obj_alloc_id() {
  const ObjectTable& t = g_objects;
  for (int s = 1; s < t.capacity; s++)
    if (!t.has_geometry[s] && !t.model_name[s]) return s;
  return t.capacity > 0 ? t.capacity : 1;
}

void mesh_build_box_untextured(int slot, float sx, float sy, float sz) {
  // 12 triangles of a box centred on the origin (only its extent matters here).
  float tris[12 * 9];
  for (int i = 0; i < 12 * 9; i += 3) {
    tris[i] = ((i / 3) % 2 ? 0.5f : -0.5f) * sx;
    tris[i + 1] = ((i / 6) % 2 ? 0.5f : -0.5f) * sy;
    tris[i + 2] = ((i / 12) % 2 ? 0.5f : -0.5f) * sz;
  }
  obj_set_part_geometry(slot, 0, tris, nullptr, nullptr, 0, 12);
  g_sim_stubs.boxes_built++;
  g_sim_stubs.last_box_size = sx;
}

namespace {
bool boxes_overlap(const PartBounds& a, const PartBounds& b) {
  for (int i = 0; i < 3; i++)
    if (a.hi[i] < b.lo[i] || b.hi[i] < a.lo[i]) return false;
  return true;
}

bool objects_overlap(int a, int b) {
  const ObjectTable& t = g_objects;
  for (int64_t pa = 0; pa < t.part_count[a]; pa++)
    for (int64_t pb = 0; pb < t.part_count[b]; pb++)
      if (t.tri_count[a][pa] > 0 && t.tri_count[b][pb] > 0 &&
          boxes_overlap(t.live_bounds[a][pa], t.live_bounds[b][pb]))
        return true;
  return false;
}
}  // namespace

int phys_step(int, int, int, int object, int, int) {
  g_sim_stubs.phys_steps++;
  const ObjectTable& t = g_objects;
  if (object < 1 || object >= t.capacity) return 0;
  int met = 0;
  for (int s = 1; s < t.capacity; s++)
    if (s != object && t.has_geometry[s] && objects_overlap(object, s)) met = s;
  return met;
}

int collide_objects_overlap(int a, int b) {
  const ObjectTable& t = g_objects;
  if (a < 0 || b < 0 || a >= t.capacity || b >= t.capacity) return 0;
  return objects_overlap(a, b) ? 1 : 0;
}

int tex_get_or_load(const char* name) {
  g_sim_stubs.last_texture_name = name;
  return g_sim_stubs.texture_slot;
}
