// Stands in until the readers land: do-nothing model readers so that the
// loader links. A stream is accepted and nothing is read.
#include "vartok_engine/scene/model_load.h"
#include "vartok_engine/scene/model_readers.h"

// Lets the loader tests skip what needs a real reader.
extern const int model_readers_stand_in;
const int model_readers_stand_in = 1;

int model_read_glm(FILE* stream) {
  if (!stream) return 0;
  model_ensure_submeshes();
  return 1;
}

int model_read_obj(FILE* stream, int) {
  if (!stream) return 0;
  model_ensure_submeshes();
  g_model_submeshes.count = 0;
  return 1;
}

int model_read_3ds(FILE* stream, int) {
  if (!stream) return 0;
  model_ensure_submeshes();
  g_model_submeshes.count = 0;
  return 1;
}

// Weak stand-ins for the object ids and model names the loader uses, until
// their real (strong) definitions are linked in: free slot search, and the
// model name stored as the lower-case base name without its extension.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vartok_engine/scene/object_table.h"

namespace {
std::string stand_in_model_name(const char* name) {
  std::string s(name);
  s = s.substr(0, s.find_first_of("\r\n"));
  const size_t cut = s.find_last_of("/\\");
  if (cut != std::string::npos) s = s.substr(cut + 1);
  for (char& c : s) c = (char)std::tolower((unsigned char)c);
  for (const char* ext : {".glm", ".obj", ".3ds"}) {
    const size_t at = s.find(ext);
    if (at != std::string::npos) s.resize(at);
  }
  return s;
}
}  // namespace

__attribute__((weak)) void obj_set_model_name(int slot, const char* name) {
  if (slot < 1 || !name || !name[0] || !obj_ensure_capacity(slot, 0)) return;
  std::free(g_objects.model_name[slot]);
  g_objects.model_name[slot] = strdup(stand_in_model_name(name).c_str());
}

__attribute__((weak)) int obj_find_by_model_name(const char* name) {
  if (!name) return 0;
  const std::string n = stand_in_model_name(name);
  for (int s = 1; s < g_objects.capacity; ++s)
    if (g_objects.model_name[s] && n == g_objects.model_name[s]) return s;
  return 0;
}

__attribute__((weak)) int obj_alloc_id() {
  for (int s = 1;; ++s) {
    if (s >= g_objects.capacity && !obj_ensure_capacity(s, 0)) return 0;
    if (!g_objects.model_name[s] && !g_objects.has_geometry[s]) return s;
  }
}
