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

