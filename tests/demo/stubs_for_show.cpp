// Stand-ins for engine services that are being built on other branches, so
// that the show's tests link and run today. Each block says what it stands
// in for; the block goes when that service lands.
#include <cstdio>

#include "vartok_engine/scene/model_readers.h"

// ---- stands in until the model readers land (branch readers) -----------------
// The show loads only pictures; a model file reads as nothing.
int model_read_glm(FILE*) { return 0; }
int model_read_obj(FILE*, int) { return 0; }
int model_read_3ds(FILE*, int) { return 0; }
