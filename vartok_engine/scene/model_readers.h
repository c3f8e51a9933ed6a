// The model file readers: each reads one open stream into the submesh table
// of model_load.h (first calling model_ensure_submeshes), sets its submesh
// count and leaves the stream open. Called by model_load_file.
#pragma once

#include <cstdio>

// Reads a .glm text model; 0 for a null stream, else 1.
int model_read_glm(FILE* stream);
// Reads a Wavefront .obj text model; mode 1 also smooths the normals.
// 0 for a null stream or a refused file (see model_parse_obj), else 1.
int model_read_obj(FILE* stream, int mode);
// Reads a binary .3ds scene; mode 2 leaves the normals unset, 1 smooths
// them. 0 for a null stream, an empty file or no memory, else 1.
int model_read_3ds(FILE* stream, int mode);
