// The .3ds model reader: the whole file is taken into memory and its chunks
// are walked as a flat sequence; every named object's mesh becomes one
// submesh, with y and z swapped into the engine's y-up axes and the texture
// of the material its faces name. The file is hostile input: every offset
// is 64-bit and every read is checked against the end of the file.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "vartok_engine/scene/model_load.h"
#include "vartok_engine/scene/model_parse.h"
#include "vartok_engine/scene/model_readers.h"

namespace {

constexpr uint16_t kMain = 0x4D4D;
constexpr uint16_t kEditor = 0x3D3D;
constexpr uint16_t kNamedObject = 0x4000;
constexpr uint16_t kMaterial = 0xAFFF;
constexpr uint16_t kMesh = 0x4100;
constexpr uint16_t kVertexList = 0x4110;
constexpr uint16_t kFaceList = 0x4120;
constexpr uint16_t kFaceMaterial = 0x4130;
constexpr uint16_t kMappingList = 0x4140;
constexpr uint16_t kSmoothGroups = 0x4150;
constexpr uint16_t kLocalAxes = 0x4160;
constexpr uint16_t kMaterialName = 0xA000;

// Chunks passed over before the walk gives up.
constexpr int kMaxSkippedChunks = 1024;
// Characters kept of material, texture and face-material names.
constexpr size_t kNameChars = 14;

class Image {
 public:
  Image(const uint8_t* data, int64_t size) : data_(data), size_(size) {}
  int64_t size() const { return size_; }
  // Little-endian values; 0 for bytes outside the file.
  uint16_t u16(int64_t at) const {
    if (at < 0 || at + 2 > size_) return 0;
    return static_cast<uint16_t>(data_[at] | data_[at + 1] << 8);
  }
  uint32_t u32(int64_t at) const {
    if (at < 0 || at + 4 > size_) return 0;
    return static_cast<uint32_t>(u16(at)) | static_cast<uint32_t>(u16(at + 2)) << 16;
  }
  // Offset of the zero byte ending the text at `at`, or -1 when the text
  // runs to the end of the file.
  int64_t text_end(int64_t at) const {
    if (at < 0 || at >= size_) return -1;
    const void* z = std::memchr(data_ + at, 0, static_cast<size_t>(size_ - at));
    return z ? static_cast<const uint8_t*>(z) - data_ : -1;
  }
  const char* text(int64_t at) const { return reinterpret_cast<const char*>(data_ + at); }
  const uint8_t* bytes(int64_t at) const { return data_ + at; }

 private:
  const uint8_t* data_;
  int64_t size_;
};

// Copies n bytes of the file into a new zeroed block of `bytes` bytes.
template <typename T>
T* copy_block(const Image& img, int64_t at, int64_t n, int64_t bytes) {
  T* block = static_cast<T*>(std::calloc(static_cast<size_t>(bytes), 1));
  if (block && n > 0) std::memcpy(block, img.bytes(at), static_cast<size_t>(n));
  return block;
}

template <typename T>
void replace(T*& slot, T* block) {
  std::free(slot);
  slot = block;
}

// Whole entries of `entry` bytes from `at` that lie within the file, at
// most n.
int64_t entries_within(const Image& img, int64_t at, int64_t n, int64_t entry) {
  const int64_t room = at < img.size() ? (img.size() - at) / entry : 0;
  return n < room ? n : room;
}

// Entries of a list taken for one object: those that lie within the file,
// and no more than the bytes left of the read's budget. Each list takes its
// entries' bytes from the budget, which starts at the file size: lists of a
// well-formed file never share bytes, while a hostile file could point many
// objects' counts at the same bytes and grow its tables without bound.
int64_t take_entries(int64_t within, int64_t entry, int64_t& budget) {
  const int64_t n = within < budget / entry ? within : budget / entry;
  budget -= n * entry;
  return n;
}

// The mesh chunk of object k at offset m: vertices, faces, face material
// and mapping coordinates. Other children (vertex flags, colours, texture
// placement ...) are passed by their length while they end within the
// object chunk, which ends at object_end; so every byte of the file is
// walked over at most once whatever the meshes claim.
void model_3ds_read_object(const Image& img, int64_t m, int64_t object_end, int k, int64_t& budget) {
  ModelSubmeshTable& t = g_model_submeshes;
  const int64_t size = img.size();
  if (m + 6 >= size || img.u16(m) != kMesh) return;
  const int64_t length = img.u32(m + 2);
  if (length == 0 || m + 12 >= size) return;
  const bool store = k < MODEL_MAX_SUBMESHES;
  int64_t d = 0;
  while (d < length) {
    const int64_t c = m + 6 + d;
    if (c + 6 >= size) return;
    const uint16_t id = img.u16(c);
    const int64_t child_length = img.u32(c + 2);
    switch (id) {
      case kVertexList: {
        if (c + 8 >= size) return;
        const int64_t n = img.u16(c + 6);
        d += 8;
        if (n > 0) {
          if (store) {
            const int64_t have = take_entries(entries_within(img, c + 8, n, 12), 12, budget);
            t.vertex_float_count[k] = static_cast<int>(3 * have);
            replace(t.vertices[k], have ? copy_block<float>(img, c + 8, have * 12, have * 12) : nullptr);
            if (!t.vertices[k]) t.vertex_float_count[k] = 0;
          }
          d += n * 12;
        }
        break;
      }
      case kFaceList: {
        if (c + 8 >= size) return;
        const int64_t n = img.u16(c + 6);
        d += 8;
        if (n > 0) {
          if (store) {
            // A face counts when its three indices lie within the file.
            const int64_t within = c + 14 <= size ? std::min(n, (size - c - 14) / 8 + 1) : 0;
            const int64_t have = take_entries(within, 8, budget);
            t.face_count[k] = static_cast<int>(have);
            replace(t.faces[k], have ? static_cast<uint16_t*>(std::calloc(static_cast<size_t>(6 * have + 256), 1)) : nullptr);
            if (!t.faces[k]) t.face_count[k] = 0;
            for (int64_t f = 0; f < t.face_count[k]; ++f)
              for (int j = 0; j < 3; ++j) t.faces[k][3 * f + j] = img.u16(c + 8 + 8 * f + 2 * j);
          }
          d += 8 * n;
        }
        break;
      }
      case kFaceMaterial: {
        const int64_t name = c + 6;
        if (name >= size) {
          d += 6;
          break;
        }
        const int64_t end = img.text_end(name);
        if (end < 0) return;
        if (store) model_set_name(t.face_material[k], img.text(name), static_cast<size_t>(end - name), kNameChars, false);
        const int64_t n = img.u16(end + 1);
        d = end + 3 + 2 * n - (m + 6);
        break;
      }
      case kMappingList: {
        if (c + 8 >= size) return;
        const int64_t n = entries_within(img, c + 8, img.u16(c + 6), 8);
        d += 8;
        if (n > 0) {
          if (store) {
            const int64_t have = take_entries(n, 8, budget);
            t.mapping_float_count[k] = static_cast<int>(2 * have);
            replace(t.mapping[k], have ? copy_block<float>(img, c + 8, have * 8, have * 8 + 256) : nullptr);
            if (!t.mapping[k]) t.mapping_float_count[k] = 0;
          }
          d += 8 * n;
        }
        break;
      }
      case kSmoothGroups:
      case kLocalAxes:
        // A length that does not advance ends the mesh.
        if (child_length == 0) return;
        d += child_length;
        break;
      default:
        t.skipped_chunks++;
        // A child that is shorter than its header, or that runs out of the
        // object, ends the mesh.
        if (child_length < 6 || c + child_length > object_end) return;
        d += child_length;
        break;
    }
  }
}

bool has_picture_ending(const Image& img, int64_t dot) {
  static const char* const kEndings[] = {"jpg", "bmp", "tga", "png"};
  for (const char* e : kEndings) {
    bool same = true;
    for (int j = 0; j < 3 && same; ++j)
      same = (img.bytes(dot + 1 + j)[0] | 0x20) == static_cast<uint8_t>(e[j]);
    if (same) return true;
  }
  return false;
}

// The material chunk at offset q: its first picture file name and its name.
void model_3ds_read_material(const Image& img, int64_t q) {
  ModelSubmeshTable& t = g_model_submeshes;
  const int64_t size = img.size();
  const int index = t.material_count++;
  const bool store = t.material_count <= MODEL_MAX_SUBMESHES - 1;
  if (store) {
    // Names left by an earlier file do not carry over.
    if (t.material_texture[index]) t.material_texture[index][0] = 0;
    if (t.material_name[index]) t.material_name[index][0] = 0;
  }
  if (q + 12 >= size) return;
  const int64_t length = img.u32(q + 2);
  const int64_t lead_end = img.text_end(q + 6);
  if (lead_end < 0) return;
  const int64_t s = lead_end - q;

  // Texture: the first zero-terminated text holding a picture ending.
  const int64_t first_zero = img.text_end(0);
  const int64_t scan_end = q + length < size - 3 ? q + length : size - 3;
  for (int64_t i = q + s; i < scan_end; ++i) {
    if (img.bytes(i)[0] != '.' || !has_picture_ending(img, i)) continue;
    if (first_zero < 0 || first_zero >= i) continue;
    int64_t start = i - 1;
    while (img.bytes(start)[0] != 0) start--;
    start++;
    if (store) {
      const int64_t end = img.text_end(start);
      const int64_t n = (end < 0 ? size : end) - start;
      model_set_name(t.material_texture[index], img.text(start), static_cast<size_t>(n), kNameChars, false);
    }
    break;
  }

  // Name: the material-name child.
  if (s > length) return;
  int64_t o = q + s;
  while (o < q + length && o + 6 <= size) {
    const uint16_t id = img.u16(o);
    const int64_t child_length = img.u32(o + 2);
    if (id == kMaterialName) {
      const int64_t end = img.text_end(o + 6);
      if (end < 0) return;
      if (store) model_set_name(t.material_name[index], img.text(o + 6), static_cast<size_t>(end - o - 6), kNameChars, false);
      o = end + 1;
      continue;
    }
    // A length that does not advance ends the walk.
    if (child_length == 0) return;
    if ((id == 0xA010 || id == 0xA020 || id == 0xA030) && o + child_length >= size) return;
    o += child_length;
  }
}

void model_3ds_walk_chunks(const Image& img) {
  ModelSubmeshTable& t = g_model_submeshes;
  const int64_t size = img.size();
  int64_t p = 6;
  int64_t last_mesh_distance = 0;
  int64_t budget = size;
  while (p < size) {
    if (p + 6 >= size) return;
    const uint16_t id = img.u16(p);
    const int64_t length = img.u32(p + 2);
    if (id == kEditor) {
      p += 6;
      continue;
    }
    if (id == kNamedObject) {
      const int64_t end = img.text_end(p + 6);
      const int64_t mesh = end < 0 ? size : end + 1;
      if (mesh >= size) return;
      last_mesh_distance = mesh - p;
      model_3ds_read_object(img, mesh, std::min(p + length, size), t.object_count, budget);
    } else if (p + last_mesh_distance >= size) {
      return;
    } else if (id == kMaterial) {
      model_3ds_read_material(img, p);
    } else if (++t.skipped_chunks > kMaxSkippedChunks) {
      return;
    }
    if (id == kNamedObject) t.object_count++;
    // A length that does not advance ends the walk.
    if (length == 0) return;
    p += length;
  }
}

// The submeshes from the 3DS objects: positions with y and z swapped, uvs
// as stored, face normals unless mode 2 (smoothed in mode 1), and the
// texture of the last material named like the faces' material.
void build_submeshes(int mode) {
  ModelSubmeshTable& t = g_model_submeshes;
  const int objects = t.object_count < MODEL_MAX_SUBMESHES ? t.object_count : MODEL_MAX_SUBMESHES;
  const int materials = t.material_count < MODEL_MAX_SUBMESHES ? t.material_count : MODEL_MAX_SUBMESHES;
  for (int k = 0; k < objects; ++k) {
    const int64_t n = t.faces[k] ? t.face_count[k] : 0;
    std::free(t.positions[k]);
    std::free(t.uvs[k]);
    std::free(t.normals[k]);
    t.positions[k] = t.uvs[k] = t.normals[k] = nullptr;
    t.triangle_count[k] = 0;

    const char* face_material = t.face_material[k];
    if (face_material && face_material[0]) {
      for (int j = 0; j < materials; ++j) {
        if (!t.material_name[j] || std::strcmp(t.material_name[j], face_material) != 0) continue;
        const char* texture = t.material_texture[j];
        if (texture && texture[0]) {
          model_set_name(t.texture_name[k], texture, kNameChars, kNameChars, false);
        } else {
          std::free(t.texture_name[k]);
          t.texture_name[k] = nullptr;
        }
      }
    }

    if (n > 0) {
      float* pos = static_cast<float*>(std::calloc(static_cast<size_t>(9 * n), sizeof(float)));
      float* uv = static_cast<float*>(std::calloc(static_cast<size_t>(6 * n), sizeof(float)));
      float* nrm = mode == 2 ? nullptr : static_cast<float*>(std::calloc(static_cast<size_t>(9 * n), sizeof(float)));
      if (!pos || !uv || (mode != 2 && !nrm)) {
        std::free(pos);
        std::free(uv);
        std::free(nrm);
        continue;
      }
      const float* v = t.vertices[k];
      const int64_t vfc = v ? t.vertex_float_count[k] : 0;
      const float* map = t.mapping[k];
      const int64_t mfc = map ? t.mapping_float_count[k] : 0;
      int64_t kept = 0;  // triangles whose values are all finite
      for (int64_t j = 0; j < n; ++j) {
        const int64_t a[3] = {t.faces[k][3 * j], t.faces[k][3 * j + 1], t.faces[k][3 * j + 2]};
        float* pj = pos + 9 * kept;
        float* uj = uv + 6 * kept;
        if (3 * a[0] + 2 < vfc && 3 * a[1] + 2 < vfc && 3 * a[2] + 2 < vfc) {
          for (int c = 0; c < 3; ++c) {
            pj[3 * c] = v[3 * a[c]];
            pj[3 * c + 1] = v[3 * a[c] + 2];
            pj[3 * c + 2] = v[3 * a[c] + 1];
          }
        }
        if (2 * a[0] + 1 < mfc && 2 * a[1] + 1 < mfc && 2 * a[2] + 1 < mfc) {
          for (int c = 0; c < 3; ++c) {
            uj[2 * c] = map[2 * a[c]];
            uj[2 * c + 1] = map[2 * a[c] + 1];
          }
        }
        if (!model_values_finite(pj, 9) || !model_values_finite(uj, 6)) {
          std::fill(pj, pj + 9, 0.0f);  // the next triangle takes the place
          std::fill(uj, uj + 6, 0.0f);
          continue;
        }
        if (nrm) {
          const float e1[3] = {pj[3] - pj[0], pj[4] - pj[1], pj[5] - pj[2]};
          const float e2[3] = {pj[6] - pj[0], pj[7] - pj[1], pj[8] - pj[2]};
          const float cr[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                               e1[0] * e2[1] - e1[1] * e2[0]};
          const float len = std::sqrt(cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2]);
          // A triangle without area has no direction: its normal stays 0.
          const float f = len > 0.0f && std::isfinite(len) ? -1.0f / len : 0.0f;
          for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 3; ++i) nrm[9 * kept + 3 * c + i] = cr[i] * f;
        }
        ++kept;
      }
      if (kept == 0) {
        std::free(pos);
        std::free(uv);
        std::free(nrm);
        continue;
      }
      t.positions[k] = pos;
      t.uvs[k] = uv;
      t.normals[k] = nrm;
      t.triangle_count[k] = static_cast<int>(kept);
      if (mode == 1) model_smooth_normals(pos, nrm, static_cast<int>(kept));
    }
  }
  t.count = objects;
}

// Frees the per-object working arrays. Between reads they are all null, so
// only the entries this read can have filled are visited.
void free_objects() {
  ModelSubmeshTable& t = g_model_submeshes;
  const int used = t.object_count < MODEL_MAX_SUBMESHES ? t.object_count + 1 : MODEL_MAX_SUBMESHES;
  for (int k = 0; k < used; ++k) {
    replace(t.faces[k], static_cast<uint16_t*>(nullptr));
    replace(t.mapping[k], static_cast<float*>(nullptr));
    replace(t.vertices[k], static_cast<float*>(nullptr));
    replace(t.face_material[k], static_cast<char*>(nullptr));
    t.face_count[k] = t.vertex_float_count[k] = t.mapping_float_count[k] = 0;
  }
}

}  // namespace

int model_3ds_chunk_header(int64_t offset, uint16_t* id, uint32_t* length) {
  const ModelSubmeshTable& t = g_model_submeshes;
  if (!t.file_image || offset < 0 || offset + 6 > t.file_size) return 0;
  const Image img(t.file_image, t.file_size);
  if (id) *id = img.u16(offset);
  if (length) *length = img.u32(offset + 2);
  return 1;
}

int model_parse_3ds(const uint8_t* data, size_t size, int mode) {
  if (!data || size == 0) return 0;
  model_ensure_submeshes();
  ModelSubmeshTable& t = g_model_submeshes;
  t.count = 0;
  t.object_count = 0;
  t.material_count = 0;
  // The table holds the file image while it is walked (the bytes are only
  // read).
  t.file_image = const_cast<uint8_t*>(data);
  t.file_size = static_cast<int64_t>(size);
  const Image img(data, static_cast<int64_t>(size));
  if (img.size() > 6 && (img.u16(0) == kMain || img.u32(2) == static_cast<uint64_t>(img.size()))) model_3ds_walk_chunks(img);
  t.file_image = nullptr;
  t.file_size = 0;
  build_submeshes(mode);
  free_objects();
  return 1;
}

int model_read_3ds(FILE* stream, int mode) {
  if (!stream) return 0;
  if (std::fseek(stream, 0, SEEK_END) != 0) return 0;
  const long size = std::ftell(stream);
  if (size <= 0) return 0;
  std::rewind(stream);
  uint8_t* image = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  if (!image) image = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  if (!image) return 0;
  const size_t got = std::fread(image, 1, static_cast<size_t>(size), stream);
  const int result = got > 0 ? model_parse_3ds(image, got, mode) : 0;
  std::free(image);
  return result;
}
