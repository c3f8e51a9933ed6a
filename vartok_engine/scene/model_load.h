// Model files turned into object parts.
//
// The model readers write the triangle lists ("submeshes") of a file into
// one process-wide scratch table; model_load_file picks the reader by the
// file name's ending (pictures go to picmesh_build), attaches submesh j as
// part j of the object with its texture found by name, and empties the
// table again. Main thread only: two loads never run at the same time.
#pragma once

#include <cstdint>

// Entries of the submesh table (and of the .3ds working arrays).
constexpr int MODEL_MAX_SUBMESHES = 10000;
// Characters of a submesh texture name that are used.
constexpr int MODEL_TEXTURE_NAME_MAX = 30;

// The shared scratch table of the model readers. Every pointer is heap
// memory owned by the table until model_free_submeshes.
struct ModelSubmeshTable {
  int count;        // entries filled by the last reader
  int initialised;  // set by model_reset_submeshes
  float* positions[MODEL_MAX_SUBMESHES];  // 9 floats per triangle; null = no geometry
  float* uvs[MODEL_MAX_SUBMESHES];        // 6 floats per triangle, or null
  float* normals[MODEL_MAX_SUBMESHES];    // 9 floats per triangle, or null; not attached
  int triangle_count[MODEL_MAX_SUBMESHES];
  char* texture_name[MODEL_MAX_SUBMESHES];  // 32- or 33-byte buffer, or null
  int glm_line_shift;  // working state of the .glm reader

  // .3ds working arrays: per material.
  char* material_texture[MODEL_MAX_SUBMESHES];  // 32-byte buffer, at most 14 characters
  char* material_name[MODEL_MAX_SUBMESHES];     // 32-byte buffer, at most 14 characters
  int material_count;
  // Per 3DS object.
  int face_count[MODEL_MAX_SUBMESHES];
  int vertex_float_count[MODEL_MAX_SUBMESHES];
  int mapping_float_count[MODEL_MAX_SUBMESHES];
  uint16_t* faces[MODEL_MAX_SUBMESHES];     // 3 indices per face
  float* mapping[MODEL_MAX_SUBMESHES];      // 2 floats per vertex
  float* vertices[MODEL_MAX_SUBMESHES];     // 3 floats per vertex
  char* face_material[MODEL_MAX_SUBMESHES]; // 32-byte buffer, at most 14 characters
  int object_count;
  uint8_t* file_image;  // the whole file while it is walked
  int64_t file_size;
  int skipped_chunks;
};

extern ModelSubmeshTable g_model_submeshes;

// Loads a model or picture file into the object slot (slot < 1: read only);
// 1 when at least one submesh with triangles was read (for pictures
// picmesh_build's result), 0 on every failure, a model file without any
// triangle included (the object is then left empty with the model name).
// Called by the show's set-up at load time.
int model_load_file(int slot, const char* name);
// The object already loaded from this model name, else a new hidden object
// loaded from the file; 0 when no slot could be allocated.
int model_load_new_object(const char* name);

// Marks the table initialised and nulls every per-entry field without
// freeing anything (counters stay). Used by the readers on first use.
void model_reset_submeshes();
// model_reset_submeshes when the table is not initialised yet. Called first
// by every reader.
void model_ensure_submeshes();
// Frees everything the table holds and zeroes its counts. Called by the
// front end after every load.
void model_free_submeshes();
// Submesh count of the last read.
int model_submesh_count();
// Copies at most 30 characters of a submesh's texture name into out (at
// least 31 bytes); 1 when it had one, else 0 and out untouched.
int model_submesh_texture_name(int index, char* out);
// Fields of one entry (no range check).
float* model_submesh_positions(int index);
float* model_submesh_uvs(int index);
float* model_submesh_normals(int index);
int model_submesh_triangle_count(int index);
// Texture slot for a submesh's texture name in a model loaded under
// model_name: the name itself (folder parts dropped), then beside the model,
// then with each picture ending appended; 0 when no picture loads. Used by
// model_load_file for every submesh.
int model_resolve_texture(const char* texture_name, const char* model_name);
// Switches the .glm reader's line-shift mode off.
void model_glm_clear_line_shift();
