// Walks what a model reader left in the submesh table and empties it again,
// for the hostile-input corpus and the fuzz targets. Without test-framework
// dependencies so that the libFuzzer programs can use it too.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "vartok_engine/scene/model_load.h"

namespace model_test {

// Entries a reader can have written: those below the submesh count and the
// one after it (a .glm texture line names the next submesh).
inline int model_table_used_entries() {
  return std::min(g_model_submeshes.count + 1, MODEL_MAX_SUBMESHES);
}

// Reads every value of every usable entry, so that the sanitizers see an
// array shorter than its triangle count claims; returns 0 when the table is
// inconsistent (bad count, triangles without positions, a name without its
// end within the buffer), else 1.
inline int model_table_touch() {
  const ModelSubmeshTable& m = g_model_submeshes;
  if (m.count < 0 || m.count > MODEL_MAX_SUBMESHES) return 0;
  volatile float sink = 0;
  for (int j = 0; j < model_table_used_entries(); ++j) {
    const int n = m.triangle_count[j];
    if (n < 0 || (n > 0 && !m.positions[j])) return 0;
    if (m.positions[j])
      for (int i = 0; i < 9 * n; ++i) sink = sink + m.positions[j][i];
    if (m.uvs[j])
      for (int i = 0; i < 6 * n; ++i) sink = sink + m.uvs[j][i];
    if (m.normals[j])
      for (int i = 0; i < 9 * n; ++i) sink = sink + m.normals[j][i];
    if (m.texture_name[j] && strnlen(m.texture_name[j], 33) > size_t{MODEL_TEXTURE_NAME_MAX}) return 0;
  }
  return 1;
}

// Empties the table like model_free_submeshes, visiting only the entries a
// reader can have written (see above, and the materials read), so that
// thousands of reads stay fast under the sanitizers. The leak check at exit
// sees any entry this misses.
inline void model_table_free_used() {
  ModelSubmeshTable& m = g_model_submeshes;
  const int used = std::max(model_table_used_entries(), std::min(m.material_count, MODEL_MAX_SUBMESHES));
  for (int j = 0; j < used; ++j) {
    for (float** a : {&m.positions[j], &m.uvs[j], &m.normals[j]}) {
      std::free(*a);
      *a = nullptr;
    }
    for (char** t : {&m.texture_name[j], &m.material_texture[j], &m.material_name[j]}) {
      std::free(*t);
      *t = nullptr;
    }
    m.triangle_count[j] = 0;
  }
  m.count = m.material_count = m.skipped_chunks = 0;
}

}  // namespace model_test
