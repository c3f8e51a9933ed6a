// Test helpers for the model readers: a fixture that empties the submesh
// table around each test, table views, a .3ds chunk writer and a seeded
// mutator for the hostile-input corpus.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vartok_engine/scene/model_load.h"
#include "vartok_engine/scene/model_parse.h"
#include "model_table_check.h"

namespace model_test {

// Fixture for the reader tests: the parse helpers pass back what the model_parse functions return,
// and the view helpers read the submesh table those parses filled, so a view means something only
// after a parse in the same test.
class ModelReaderTest : public ::testing::Test {
 protected:
  // Emptying the table before and after each test keeps one test's submeshes out of the next
  // test's counts.
  void SetUp() override { model_free_submeshes(); }
  void TearDown() override { model_free_submeshes(); }

  static int glm(const std::string& text) {
    return model_parse_glm(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  static int obj(const std::string& text, int mode = 0) {
    return model_parse_obj(reinterpret_cast<const uint8_t*>(text.data()), text.size(), mode);
  }
  static int tds(const std::vector<uint8_t>& bytes, int mode = 2) {
    return model_parse_3ds(bytes.data(), bytes.size(), mode);
  }
  static int count() { return model_submesh_count(); }
  static int triangles(int j) { return model_submesh_triangle_count(j); }
  // The 9 positions of triangle t of submesh j.
  static std::vector<float> tri(int j, int t) { return slice(model_submesh_positions(j), 9, t); }
  // Three UV pairs per triangle make six floats, so triangle 2 is floats 12 to 17.
  static std::vector<float> uv(int j, int t) { return slice(model_submesh_uvs(j), 6, t); }
  static std::vector<float> normal(int j, int t) { return slice(model_submesh_normals(j), 9, t); }
  // The buffer leaves room for the terminating zero; a false return gives an empty string, so no
  // texture and an empty name look alike.
  static std::string texture(int j) {
    char out[MODEL_TEXTURE_NAME_MAX + 1];
    return model_submesh_texture_name(j, out) ? std::string(out) : std::string();
  }

 private:
  // A null array, such as absent normals, gives an empty vector; t must stay below the triangle
  // count, as nothing here checks it.
  static std::vector<float> slice(const float* a, int n, int t) {
    if (!a) return {};
    return std::vector<float>(a + n * t, a + n * (t + 1));
  }
};

// .3ds chunks: id, 32-bit length counting the header, then the payload.
using Bytes = std::vector<uint8_t>;

// Low byte first, so id 0x4110 is written as 10 41.
inline void put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// The low half goes first, so 0x12345678 becomes 78 56 34 12.
inline void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
inline void put_float(Bytes& b, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  put32(b, v);
}
inline void put_text(Bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}
// The length counts the 6-byte header (2-byte id, 4-byte length): a 10-byte payload gives length
// 16.
inline Bytes chunk(unsigned id, const Bytes& payload) {
  Bytes b;
  put16(b, id);
  put32(b, static_cast<uint32_t>(payload.size() + 6));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
inline Bytes text(const std::string& s) {
  Bytes b;
  put_text(b, s);
  return b;
}

inline Bytes vertex_list(const std::vector<float>& xyz) {
  Bytes b;
  put16(b, static_cast<unsigned>(xyz.size() / 3));
  for (float f : xyz) put_float(b, f);
  return chunk(0x4110, b);
}
inline Bytes mapping_list(const std::vector<float>& uv) {
  Bytes b;
  put16(b, static_cast<unsigned>(uv.size() / 2));
  for (float f : uv) put_float(b, f);
  return chunk(0x4140, b);
}
// Face list with its nested chunks (such as face materials) after the faces.
inline Bytes face_list(const std::vector<unsigned>& abc, const Bytes& nested = {}) {
  Bytes b;
  put16(b, static_cast<unsigned>(abc.size() / 3));
  for (size_t i = 0; i < abc.size(); i += 3) {
    put16(b, abc[i]);
    put16(b, abc[i + 1]);
    put16(b, abc[i + 2]);
    // Each face is three 16-bit indices and a fourth word, here always 0.
    put16(b, 0);
  }
  b.insert(b.end(), nested.begin(), nested.end());
  return chunk(0x4120, b);
}
// The list names faces 0 to faces-1, so the material covers the first `faces` faces of the face
// list.
inline Bytes face_material(const std::string& name, unsigned faces) {
  Bytes b = text(name);
  put16(b, faces);
  for (unsigned i = 0; i < faces; ++i) put16(b, i);
  return chunk(0x4130, b);
}
inline Bytes named_object(const std::string& name, const Bytes& content) {
  return chunk(0x4000, cat({text(name), content}));
}
inline Bytes mesh(std::initializer_list<Bytes> children) { return chunk(0x4100, cat(children)); }
// The name chunk comes first; the picture name is nested two chunks deep and left out when empty,
// all inside one 0xAFFF chunk.
inline Bytes material(const std::string& name, const std::string& picture) {
  Bytes b = chunk(0xA000, text(name));
  if (!picture.empty()) b = cat({b, chunk(0xA200, chunk(0xA300, text(picture)))});
  return chunk(0xAFFF, b);
}
// Each child ends up inside both headers, so both lengths count it.
inline Bytes scene(std::initializer_list<Bytes> editor_children) {
  return chunk(0x4D4D, chunk(0x3D3D, cat(editor_children)));
}

// Deterministic variants of a seed file: flipped bits, bytes set to edge
// values, runs of random bytes, cuts, copies of a stretch, and 16- and
// 32-bit fields overwritten with edge values.
class Mutator {
 public:
  // Seed 0 gives state 1 rather than 0, a state the xorshift step in next would never leave.
  explicit Mutator(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  // 64-bit xorshift: the same seed yields the same sequence, so a reported variant number names
  // the same bytes on every run.
  uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // below(0) returns 0 instead of taking a remainder by zero.
  size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }

  Bytes mutate(Bytes b) {
    const int edits = 1 + static_cast<int>(below(4));
    for (int e = 0; e < edits; ++e) {
      // A buffer emptied by an earlier cut gets one random byte, so `at` indexes a real byte.
      if (b.empty()) b.push_back(static_cast<uint8_t>(next()));
      const size_t at = below(b.size());
      switch (below(7)) {
        case 0:
          b[at] ^= static_cast<uint8_t>(1u << below(8));
          break;
        case 1: {
          static const uint8_t kEdge[] = {0, 0xFF, 0x7F, 0x80, '\n', '\r', '/', ',', '}', '"', '.', '-'};
          b[at] = kEdge[below(sizeof kEdge)];
          break;
        }
        case 2:
          for (size_t i = at, n = below(16); i < b.size() && n; ++i, --n) b[i] = static_cast<uint8_t>(next());
          break;
        // Truncates at `at`; at 0 this empties the buffer, which the next edit refills with one
        // byte.
        case 3:
          b.resize(at);
          break;
        case 4: {
          // Copies up to 63 bytes from a random place and inserts them at `at`.
          const size_t from = below(b.size()), n = below(64);
          const Bytes part(b.begin() + from, b.begin() + std::min(b.size(), from + n));
          b.insert(b.begin() + at, part.begin(), part.end());
          break;
        }
        case 5:
          // Erases 1 to 32 bytes, clipped at the end.
          b.erase(b.begin() + at, b.begin() + std::min(b.size(), at + 1 + below(32)));
          break;
        default: {
          static const uint32_t kFields[] = {0, 1, 5, 6, 7, 0xFFFF, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
          const uint32_t v = kFields[below(sizeof kFields / sizeof kFields[0])];
          // Writes the value low byte first over 2 or 4 bytes, clipped at the end; 0xFFFF at width
          // 4 writes FF FF 00 00.
          const int width = below(2) ? 4 : 2;
          for (int i = 0; i < width && at + i < b.size(); ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
          break;
        }
      }
    }
    return b;
  }

 private:
  uint64_t state_;
};

// Runs the reader over every prefix of each seed and over `variants`
// mutated copies, checking the table after each read.
template <typename Read>
void run_hostile_corpus(const std::vector<Bytes>& seeds, int variants, Read read) {
  for (const Bytes& seed : seeds)
    for (size_t cut = 0; cut <= seed.size(); ++cut) {
      const Bytes prefix(seed.begin(), seed.begin() + cut);
      read(prefix);
      EXPECT_TRUE(model_table_touch()) << "prefix of " << cut << " bytes";
      // Freeing after each read keeps one read's leftovers out of the next check.
      model_table_free_used();
      // Stopping at the first failure keeps one broken input from repeating its message thousands
      // of times.
      if (::testing::Test::HasFailure()) return;
    }
  // With variants above zero, seeds must not be empty, since below(0) picks index 0.
  Mutator mut(1234);
  for (int i = 0; i < variants; ++i) {
    Bytes b = seeds[mut.below(seeds.size())];
    // One to three rounds of one to four edits each, so a variant carries 1 to 12 edits.
    for (int rounds = 1 + static_cast<int>(mut.below(3)); rounds > 0; --rounds) b = mut.mutate(std::move(b));
    read(b);
    EXPECT_TRUE(model_table_touch()) << "variant " << i;
    model_table_free_used();
    if (::testing::Test::HasFailure()) return;
  }
}

inline Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace model_test
