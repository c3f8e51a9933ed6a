// The model loading front end: reader choice by name ending, the shared
// submesh table, attaching submeshes as parts and finding their textures.
#include "vartok_engine/scene/model_load.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vartok_engine/scene/asset_files.h"
#include "vartok_engine/scene/model_readers.h"
#include "vartok_engine/scene/object_ids.h"
#include "vartok_engine/scene/object_table.h"
#include "vartok_engine/scene/picmesh.h"
#include "vartok_engine/scene/texture_registry.h"
#include "vartok_engine/scene/texture_table.h"


ModelSubmeshTable g_model_submeshes;

namespace {

constexpr size_t kFolderMax = 6998;     // work buffer of the model's folder
constexpr size_t kCandidateMax = 7998;  // work buffer of a candidate name

// The last three characters of a name equal the kind in any letter case.
bool ends_with_kind(const std::string& s, const char* kind) {
  if (s.size() < 3) return false;
  for (int i = 0; i < 3; ++i)
    if (std::tolower((unsigned char)s[s.size() - 3 + i]) != kind[i]) return false;
  return true;
}

bool has_separator(const std::string& s) { return s.find_first_of("/\\") != std::string::npos; }

// A slot that holds a picture.
bool usable_texture(int s) { return s > 0 && s < tex_capacity() && tex_has_pixels(s); }

// Looks a picture up by name; a slot left without a picture is released
// when asked.
int try_texture(const std::string& name, bool release_empty) {
  if (name.empty() || name.size() >= kCandidateMax) return 0;
  const int s = tex_get_or_load(name.c_str());
  if (usable_texture(s)) return s;
  if (release_empty && s > 0 && s < tex_capacity()) tex_free_slot(s);
  return 0;
}

std::string strip_folder(std::string s) {
  file_path_strip_folder(s.data());
  s.resize(std::strlen(s.c_str()));
  return s;
}

std::string keep_folder(std::string s) {
  file_path_keep_folder(s.data());
  s.resize(std::strlen(s.c_str()));
  return s;
}

// A texture name read from a model file, confined to the asset folders:
// only its last path component is used ('/', '\' and ':' all separate), and
// a name that is empty, "." or ".." names nothing.
std::string confined_texture_name(const std::string& t) {
  const size_t cut = t.find_last_of("/\\:");
  std::string base = cut == std::string::npos ? t : t.substr(cut + 1);
  if (base.empty() || base == "." || base == "..") return {};
  return base;
}

// Texture slot for a submesh texture name T of the model M; 0 = none.
int resolve_texture(const std::string& raw, const std::string& model) {
  const std::string t = confined_texture_name(raw);
  if (t.empty()) return 0;
  if (int s = try_texture(t, true)) return s;
  const bool model_in_folder = has_separator(model);
  const std::string folder = model_in_folder ? keep_folder(model).substr(0, kFolderMax) : std::string();
  if (model_in_folder)
    if (int s = try_texture(folder + strip_folder(t), true)) return s;
  for (const char* ending : {".bmp", ".jpg", ".gif", ".tga", ".png", ".BMP", ".JPG", ".TGA", ".PNG", ".GIF"})
    if (t.find(ending) != std::string::npos) return 0;
  for (const char* ending : {".bmp", ".png", ".jpg", ".gif", ".tga"}) {
    const std::string k = t + ending;
    if (int s = try_texture(k, true)) return s;
    if (model_in_folder)
      if (int s = try_texture(folder + strip_folder(k), false)) return s;
  }
  return 0;
}

// Opens a text model: the name, its case variants, then the resolved path.
FILE* open_text_model(const char* name) {
  if (FILE* f = file_open_regular(name, "r")) return f;
  if (FILE* f = file_open_case_variants(name, "r")) return f;
  char resolved[ASSET_PATH_MAX + 16];
  if (!asset_resolve_path(name, resolved)) return nullptr;
  if (FILE* f = file_open_regular(resolved, "r")) return f;
  return file_open_case_variants(resolved, "r");
}

FILE* open_binary_model(const char* name) {
  if (FILE* f = file_open_with_fallback(name, "rb")) return f;
  char resolved[ASSET_PATH_MAX + 16];
  if (!asset_resolve_path(name, resolved)) return nullptr;
  return file_open_with_fallback(resolved, "rb");
}

void clear_entries() {
  ModelSubmeshTable& m = g_model_submeshes;
  for (int i = 0; i < MODEL_MAX_SUBMESHES; ++i) {
    m.positions[i] = m.uvs[i] = m.normals[i] = nullptr;
    m.triangle_count[i] = 0;
    m.texture_name[i] = nullptr;
    m.material_texture[i] = m.material_name[i] = nullptr;
    m.face_count[i] = m.vertex_float_count[i] = m.mapping_float_count[i] = 0;
    m.faces[i] = nullptr;
    m.mapping[i] = m.vertices[i] = nullptr;
    m.face_material[i] = nullptr;
  }
}

template <typename T>
void free_null(T*& p) {
  std::free(p);
  p = nullptr;
}

}  // namespace

void model_reset_submeshes() {
  g_model_submeshes.initialised = 1;
  clear_entries();
}

void model_ensure_submeshes() {
  if (!g_model_submeshes.initialised) model_reset_submeshes();
}

void model_free_submeshes() {
  ModelSubmeshTable& m = g_model_submeshes;
  model_ensure_submeshes();
  for (int i = 0; i < MODEL_MAX_SUBMESHES; ++i) {
    free_null(m.positions[i]);
    free_null(m.uvs[i]);
    free_null(m.normals[i]);
    free_null(m.texture_name[i]);
    m.triangle_count[i] = 0;
    free_null(m.material_texture[i]);
    free_null(m.material_name[i]);
    free_null(m.faces[i]);
    free_null(m.mapping[i]);
    free_null(m.vertices[i]);
    free_null(m.face_material[i]);
    m.face_count[i] = m.vertex_float_count[i] = m.mapping_float_count[i] = 0;
  }
  m.count = 0;
  m.material_count = 0;
  m.skipped_chunks = 0;
}

int model_resolve_texture(const char* texture_name, const char* model_name) {
  if (!texture_name || !model_name) return 0;
  return resolve_texture(std::string(texture_name).substr(0, MODEL_TEXTURE_NAME_MAX), model_name);
}

int model_submesh_count() { return g_model_submeshes.count; }

int model_submesh_texture_name(int index, char* out) {
  if (index < 0 || index >= MODEL_MAX_SUBMESHES || !out) return 0;
  const char* name = g_model_submeshes.texture_name[index];
  if (!name || !name[0]) return 0;
  const size_t n = strnlen(name, MODEL_TEXTURE_NAME_MAX);
  std::memcpy(out, name, n);
  out[n] = 0;
  return 1;
}

float* model_submesh_positions(int index) { return g_model_submeshes.positions[index]; }
float* model_submesh_uvs(int index) { return g_model_submeshes.uvs[index]; }
float* model_submesh_normals(int index) { return g_model_submeshes.normals[index]; }
int model_submesh_triangle_count(int index) { return g_model_submeshes.triangle_count[index]; }

void model_glm_clear_line_shift() { g_model_submeshes.glm_line_shift = 0; }

int model_load_file(int slot, const char* name) {
  if (!name || std::strlen(name) < 2) return 0;
  if (slot > 0 && slot < g_objects.capacity) obj_reset(slot);
  obj_set_model_name(slot, name);

  const std::string as_passed(name);
  if (as_passed.size() > 3 &&
      (ends_with_kind(as_passed, "png") || ends_with_kind(as_passed, "jpg") || ends_with_kind(as_passed, "bmp")))
    return picmesh_build(slot, name);

  std::string work = as_passed.substr(0, as_passed.find('\n'));
  const bool glm = ends_with_kind(work, "glm"), obj = ends_with_kind(work, "obj"), tds = ends_with_kind(work, "3ds");

  FILE* f = (glm || obj) ? open_text_model(name) : open_binary_model(name);
  if (!f) return 0;

  int read = 1;
  if (tds)
    read = model_read_3ds(f, 2);
  else if (glm)
    read = model_read_glm(f);
  else if (obj)
    read = model_read_obj(f, 0);
  if (!read) {
    std::fclose(f);
    return 0;
  }
  ModelSubmeshTable& m = g_model_submeshes;
  if (!(glm || obj || tds) || m.count <= 0) {
    std::fclose(f);
    model_free_submeshes();
    return 0;
  }

  // A file from which no triangle was read is no model: the object stays
  // empty and the load fails, whatever the reader found besides.
  const int count = m.count < MODEL_MAX_SUBMESHES ? m.count : MODEL_MAX_SUBMESHES;
  int with_triangles = 0;
  for (int j = 0; j < count; ++j) {
    std::string t;
    if (m.texture_name[j]) t.assign(m.texture_name[j], strnlen(m.texture_name[j], MODEL_TEXTURE_NAME_MAX));
    if (!m.positions[j] || m.triangle_count[j] <= 0) continue;
    with_triangles++;
    const int texture = t.empty() ? 0 : resolve_texture(t, as_passed);
    if (slot >= 1) obj_set_part_geometry(slot, j, m.positions[j], m.uvs[j], nullptr, texture, m.triangle_count[j]);
  }
  std::fclose(f);
  model_free_submeshes();
  return with_triangles > 0 ? 1 : 0;
}

int model_load_new_object(const char* name) {
  obj_ensure_capacity(1, 0);
  if (g_objects.capacity > 0 && name) {
    if (int s = obj_find_by_model_name(name)) return s;
  }
  const int s = obj_alloc_id();
  model_load_file(s, name);
  if (s > 0) obj_set_visible(s, 0);
  return s;
}
