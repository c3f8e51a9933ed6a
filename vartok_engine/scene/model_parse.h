// Shared pieces of the model file readers, and the readers' forms over a
// byte buffer. The stream readers of model_readers.h take the file's bytes
// into memory and parse them here, so every read is bounded by the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

// Reads a .glm text model held in memory; 1 (also for no data). Called by
// model_read_glm and by the tests.
int model_parse_glm(const uint8_t* data, size_t size);
// Reads a Wavefront .obj text model held in memory; 1, or 0 for a file
// it refuses (a face of too many corners, an overlong line: a line on
// stderr says which), the table then empty. Called by model_read_obj and
// by the tests.
int model_parse_obj(const uint8_t* data, size_t size, int mode);
// Reads a binary .3ds scene held in memory; 0 for no data, else 1. Called
// by model_read_3ds and by the tests.
int model_parse_3ds(const uint8_t* data, size_t size, int mode);

// Id and length of the .3ds chunk at an offset of the file image the table
// holds while a .3ds file is walked; 0 when no image is held or the header
// does not lie within it.
int model_3ds_chunk_header(int64_t offset, uint16_t* id, uint32_t* length);

// Number of occurrences of a character in a text (0 for a null or empty
// text).
int model_count_char(const char* text, char c);

// Lines of a text held in memory, cut as a 255-byte line buffer cuts them:
// at most 254 bytes, a line end kept, a longer line continuing as the next
// line. Used by the .glm reader.
class ModelLineReader {
 public:
  static constexpr size_t kBuffer = 255;
  ModelLineReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Fills line (kBuffer bytes) with the next line, zero-terminated; false
  // at the end of the data.
  bool next(char* line);

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A growing heap array of floats whose block the submesh table takes over
// (malloc'ed, freed by model_free_submeshes). A value that finds no memory
// is dropped.
class ModelFloatArray {
 public:
  ModelFloatArray() = default;
  ModelFloatArray(const ModelFloatArray&) = delete;
  ModelFloatArray& operator=(const ModelFloatArray&) = delete;
  ~ModelFloatArray() { std::free(v_); }
  // Appends a vertex's values, all or none.
  void push(std::initializer_list<float> values) {
    if (n_ + values.size() > cap_ && !grow(n_ + values.size())) return;
    for (float x : values) v_[n_++] = x;
  }
  // Pads with zeros up to n values.
  void pad_to(size_t n) {
    if (n > cap_ && !grow(n)) return;
    while (n_ < n) v_[n_++] = 0.0f;
  }
  size_t size() const { return n_; }
  const float* data() const { return v_; }
  // Hands the block over, or null when it holds fewer than n values (no
  // memory to pad it); the array is empty afterwards.
  float* release_at_least(size_t n) {
    pad_to(n);
    if (n_ < n) {
      std::free(v_);
      v_ = nullptr;
      n_ = cap_ = 0;
    }
    return release();
  }
  // Hands the block over; the array is empty afterwards.
  float* release() {
    float* v = v_;
    v_ = nullptr;
    n_ = cap_ = 0;
    return v;
  }

 private:
  bool grow(size_t need) {
    size_t cap = cap_ ? cap_ : 64;
    while (cap < need) cap *= 2;
    float* v = static_cast<float*>(std::realloc(v_, cap * sizeof(float)));
    if (!v) return false;
    v_ = v;
    cap_ = cap;
    return true;
  }
  float* v_ = nullptr;
  size_t n_ = 0;
  size_t cap_ = 0;
};

// The bytes of a stream from its current position to its end. Used by the
// text readers.
std::vector<uint8_t> model_stream_rest(FILE* stream);

// Heap text buffer of the table (33 bytes) holding at most max_chars of
// text up to its first zero byte, its first carriage return or line feed
// when cut_line_end is set, or n bytes; slot's old buffer is reused.
void model_set_name(char*& slot, const char* text, size_t n, size_t max_chars, bool cut_line_end);

// True when none of the values is infinite or not a number. The .obj and
// .3ds readers drop a triangle whose positions or texture coordinates fail
// it, so no such value reaches object geometry.
bool model_values_finite(const float* values, size_t count);

// Averages the normals of vertices at exactly equal positions within one
// submesh, in place, vertex by vertex in order. Used by the .obj and .3ds
// readers in mode 1.
void model_smooth_normals(const float* positions, float* normals, int triangle_count);
