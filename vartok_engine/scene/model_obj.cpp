// The Wavefront .obj model reader: position, texture-coordinate and normal
// lines, faces of any number of corners in every index form, objects and
// groups as submeshes, and a texture comment naming the picture of the
// current submesh.
#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vartok_engine/scene/model_load.h"
#include "vartok_engine/scene/model_parse.h"
#include "vartok_engine/scene/model_readers.h"

namespace {

// Triangles one submesh may hold, so that its float counts stay in an int.
constexpr int kMaxTriangles = INT_MAX / 9 - 32768;
// Triangle room of a submesh's arrays at its first face; it doubles as
// faces follow, so memory stays in proportion to the file.
constexpr int kFirstCapacity = 16;
// Corners a face may have; a file with a larger face is refused rather
// than read with the face cut short.
constexpr size_t kMaxCorners = 16384;
// Bytes a line may have before its line end; a file with a longer line is
// refused. Room for a face of kMaxCorners corners of the longest form
// (-2147483648/-2147483648/-2147483648 and a blank, 36 bytes each).
constexpr size_t kMaxLine = size_t{1} << 20;

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Reads a line the way the scanf formats "%*c %d/%d ..." and "%*c %f ..."
// read it: the first character is passed, then numbers and literal slashes
// in turn, stopping at the first that does not match.
class LineScan {
 public:
  explicit LineScan(const char* s) : s_(s) {}
  bool pass_char() {
    if (!*s_) return false;
    s_++;
    return true;
  }
  bool slash() {
    if (*s_ != '/') return false;
    s_++;
    return true;
  }
  // A decimal integer after blanks; a value beyond the int range reads as
  // the nearest int (no index is that large).
  bool integer(int& out) {
    while (is_space(*s_)) s_++;
    return integer_here(out);
  }
  // The same without blanks before it.
  bool integer_here(int& out) {
    const char* p = s_;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
      if (v <= INT_MAX) v = v * 10 + (*p - '0');
    if (negative) v = -v;
    out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    s_ = p;
    return true;
  }
  // One face corner after blanks: a position index, then optionally a
  // slash and a texture-coordinate index, then optionally a slash and a
  // normal index (v, v/vt, v//vn, v/vt/vn). A field left empty reads 0.
  // False when no position index starts here.
  bool corner(int out[3]) {
    if (!integer(out[0])) return false;
    if (!slash()) return true;
    integer_here(out[1]);
    if (slash()) integer_here(out[2]);
    return true;
  }
  bool real(float& out) {
    char* end = nullptr;
    const float v = std::strtof(s_, &end);
    if (end == s_) return false;
    out = v;
    s_ = end;
    return true;
  }

 private:
  const char* s_;
};

// "%*c %f %f ...": up to n values; those not supplied stay 0.
void read_floats(const char* text, float* out, int n) {
  for (int k = 0; k < n; ++k) out[k] = 0.0f;
  LineScan scan(text);
  if (!scan.pass_char()) return;
  for (int k = 0; k < n; ++k)
    if (!scan.real(out[k])) return;
}

struct Corner {
  float p[3];
  float t[2];
  float n[3];
};

// The lines of a text held in memory, each whole with its line end.
class ObjLines {
 public:
  ObjLines(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Copies the next line into line; false at the end of the data or, with
  // *too_long set, at a line of more than kMaxLine bytes before its line
  // end.
  bool next(std::string& line, bool* too_long) {
    *too_long = false;
    if (pos_ >= size_) return false;
    number_++;
    const uint8_t* start = data_ + pos_;
    const void* end = std::memchr(start, '\n', size_ - pos_);
    const size_t body = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - start) : size_ - pos_;
    if (body > kMaxLine) {
      *too_long = true;
      return false;
    }
    const size_t n = end ? body + 1 : body;
    line.assign(reinterpret_cast<const char*>(start), n);
    pos_ += n;
    return true;
  }
  // Number of the line last reached, counted from 1.
  size_t number() const { return number_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  size_t number_ = 0;
};

class ObjReader {
 public:
  ObjReader(const uint8_t* data, size_t size) : lines_(data, size) {}

  // False when the file is refused, with a line on stderr that says why;
  // the table is then empty.
  bool run(int mode) {
    ModelSubmeshTable& m = g_model_submeshes;
    m.count = 0;
    start_submesh();
    std::string line;
    bool too_long = false;
    while (lines_.next(line, &too_long))
      if (!read_line(line.c_str())) {
        refuse("holds a face of more than " + std::to_string(kMaxCorners) + " corners");
        return false;
      }
    if (too_long) {
      refuse("is longer than " + std::to_string(kMaxLine) + " bytes");
      return false;
    }
    if (mode == 1)
      for (int j = 0; j <= i_; ++j) model_smooth_normals(m.positions[j], m.normals[j], m.triangle_count[j]);
    m.count = i_ + 1;
    return true;
  }

 private:
  // Says on stderr which line the file is refused for and why, and
  // empties the table.
  void refuse(const std::string& why) {
    std::fprintf(stderr, ".obj model: line %zu %s; the file is not read\n", lines_.number(), why.c_str());
    model_free_submeshes();
  }

  // Submesh i_ starts empty (its texture name may already be set).
  void start_submesh() {
    ModelSubmeshTable& m = g_model_submeshes;
    for (float** a : {&m.positions[i_], &m.uvs[i_], &m.normals[i_]}) {
      std::free(*a);
      *a = nullptr;
    }
    m.triangle_count[i_] = 0;
    capacity_ = 0;
  }

  // Objects and groups after faces start the next submesh; once the table
  // is full, their faces join the last one. Indices go on counting from the
  // start of the file across both.
  void split() {
    if (!face_read_) return;
    face_read_ = false;
    if (i_ + 1 >= MODEL_MAX_SUBMESHES) return;
    i_++;
    start_submesh();
  }

  // False for a line the file is refused for.
  bool read_line(const char* line) {
    const char c0 = static_cast<char>(std::tolower(static_cast<unsigned char>(line[0])));
    const char c1 = c0 ? static_cast<char>(std::tolower(static_cast<unsigned char>(line[1]))) : 0;
    float v[3];
    switch (c0) {
      case 'o':
      case 'g':
        split();
        break;
      case '#':
        texture_comment(line);
        break;
      case 'v':
        if (c1 == 'n') {
          read_floats(line + 1, v, 3);
          normals_.insert(normals_.end(), v, v + 3);
        } else if (c1 == 't') {
          read_floats(line + 1, v, 2);
          texcoords_.insert(texcoords_.end(), v, v + 2);
        } else {
          read_floats(line, v, 3);
          positions_.insert(positions_.end(), v, v + 3);
        }
        break;
      case 'f':
        return face(line);
      default:
        break;
    }
    return true;
  }

  // "# TEX=name": the texture of the current submesh.
  void texture_comment(const char* line) {
    if (line[1] != ' ') return;
    const char* key = line + 2;
    if (std::strncmp(key, "TEX=", 4) != 0 && std::strncmp(key, "tex=", 4) != 0 && std::strncmp(key, "Tex=", 4) != 0)
      return;
    const char* name = key + 4;
    model_set_name(g_model_submeshes.texture_name[i_], name, std::strlen(name), MODEL_TEXTURE_NAME_MAX, true);
  }

  // Copies the values a face corner names with valid indices into the
  // working corner; an index outside the lists leaves its value.
  void take(Corner& c, const int idx[3]) const {
    if (idx[0] >= 1 && static_cast<size_t>(idx[0]) <= positions_.size() / 3)
      std::memcpy(c.p, &positions_[3 * static_cast<size_t>(idx[0] - 1)], sizeof c.p);
    if (idx[1] >= 1 && static_cast<size_t>(idx[1]) <= texcoords_.size() / 2)
      std::memcpy(c.t, &texcoords_[2 * static_cast<size_t>(idx[1] - 1)], sizeof c.t);
    if (idx[2] >= 1 && static_cast<size_t>(idx[2]) <= normals_.size() / 3)
      std::memcpy(c.n, &normals_[3 * static_cast<size_t>(idx[2] - 1)], sizeof c.n);
  }

  // A face of n corners, each written v, v/vt, v//vn or v/vt/vn, gives
  // the n - 2 triangles of a fan from its first corner. Values a corner
  // does not name with a valid index keep what the same corner of the
  // previous face left; a line of fewer than three readable corners still
  // gives one triangle. False for a face of more than kMaxCorners corners.
  bool face(const char* line) {
    idx_.clear();
    Index at{};
    LineScan scan(line);
    if (scan.pass_char())
      while (scan.corner(at.data())) {
        if (idx_.size() == kMaxCorners) return false;
        idx_.push_back(at);
        at = Index{};
      }
    const size_t used = idx_.size() < 3 ? 3 : idx_.size();
    idx_.resize(used, Index{});  // missing corners of a short face name nothing
    if (work_.size() < used) work_.resize(used, Corner{});
    for (size_t c = 0; c < used; ++c) take(work_[c], idx_[c].data());
    for (size_t k = 1; k + 1 < used; ++k) {
      const Corner tri[3] = {work_[0], work_[k], work_[k + 1]};
      append(tri);
    }
    face_read_ = true;
    return true;
  }

  void append(const Corner tri[3]) {
    for (int c = 0; c < 3; ++c)
      if (!model_values_finite(tri[c].p, 3) || !model_values_finite(tri[c].t, 2)) return;
    ModelSubmeshTable& m = g_model_submeshes;
    int& count = m.triangle_count[i_];
    if (count >= capacity_) {
      const int cap = capacity_ < kFirstCapacity ? kFirstCapacity : capacity_ > kMaxTriangles / 2 ? kMaxTriangles : 2 * capacity_;
      if (count >= cap || !grow(cap)) return;
    }
    float* p = m.positions[i_] + 9 * static_cast<size_t>(count);
    float* t = m.uvs[i_] + 6 * static_cast<size_t>(count);
    float* n = m.normals[i_] + 9 * static_cast<size_t>(count);
    for (int c = 0; c < 3; ++c) {
      std::memcpy(p + 3 * c, tri[c].p, sizeof tri[c].p);
      std::memcpy(t + 2 * c, tri[c].t, sizeof tri[c].t);
      std::memcpy(n + 3 * c, tri[c].n, sizeof tri[c].n);
    }
    count++;
  }

  bool grow(int cap) {
    ModelSubmeshTable& m = g_model_submeshes;
    const size_t tris = static_cast<size_t>(cap);
    float* p = static_cast<float*>(std::realloc(m.positions[i_], tris * 9 * sizeof(float)));
    if (p) m.positions[i_] = p;
    float* t = static_cast<float*>(std::realloc(m.uvs[i_], tris * 6 * sizeof(float)));
    if (t) m.uvs[i_] = t;
    float* n = static_cast<float*>(std::realloc(m.normals[i_], tris * 9 * sizeof(float)));
    if (n) m.normals[i_] = n;
    if (!p || !t || !n) return false;
    capacity_ = cap;
    return true;
  }

  using Index = std::array<int, 3>;

  ObjLines lines_;
  std::vector<float> positions_, texcoords_, normals_;
  // The indices of the face being read, and the values of every corner as
  // the faces so far left them; both grow to the largest face.
  std::vector<Index> idx_;
  std::vector<Corner> work_;
  int i_ = 0;
  bool face_read_ = false;
  int capacity_ = 0;
};

}  // namespace

int model_parse_obj(const uint8_t* data, size_t size, int mode) {
  model_ensure_submeshes();
  return ObjReader(data, size).run(mode) ? 1 : 0;
}

int model_read_obj(FILE* stream, int mode) {
  if (!stream) return 0;
  const std::vector<uint8_t> bytes = model_stream_rest(stream);
  return model_parse_obj(bytes.data(), bytes.size(), mode);
}
