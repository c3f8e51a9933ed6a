// The .glm model reader: source-code arrays of numbers, read line by line,
// with name flags that rescale or shift the geometry, texture lines and an
// optional per-line character shift.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "vartok_engine/scene/model_load.h"
#include "vartok_engine/scene/model_parse.h"
#include "vartok_engine/scene/model_readers.h"
#include "vartok_engine/scene/vec_math.h"

namespace {

// A key searched for anywhere in a line, and the value that line then gives one of the reader's
// settings.
struct FlagKey {
  const char* key;
  double value;
};

// Keys in the order they are tested; the last one found in a line wins.
constexpr FlagKey kRescale[] = {
    {"RESCALE_0,001", 0.001}, {"RESCALE_0,004", 0.004}, {"RESCALE_0,005", 0.005}, {"RESCALE_0,01", 0.01},
    {"RESCALE_0,017", 0.017}, {"RESCALE_0,018", 0.018}, {"RESCALE_0,019", 0.019}, {"RESCALE_0,02", 0.02},
    {"RESCALE_0,022", 0.022}, {"RESCALE_0,03", 0.03},   {"RESCALE_0,035", 0.035}, {"RESCALE_0,04", 0.04},
    {"RESCALE_0,05", 0.05},   {"RESCALE_0,06", 0.06},   {"RESCALE_0,07", 0.07},   {"RESCALE_0,08", 0.08},
    {"RESCALE_0,09", 0.09},   {"RESCALE_0,095", 0.095}, {"RESCALE_0,097", 0.097}, {"RESCALE_0,1", 0.1},
    {"RESCALE_0,105", 0.105}, {"RESCALE_0,11", 0.11},   {"RESCALE_0,125", 0.125}, {"RESCALE_0,16", 0.16},
    {"RESCALE_0,17", 0.17},   {"RESCALE_0,18", 0.18},   {"RESCALE_0,2", 0.2},     {"RESCALE_0,22", 0.22},
    {"RESCALE_0,225", 0.225}, {"RESCALE_0,26", 0.26},   {"RESCALE_0,28", 0.28},   {"RESCALE_0,3", 0.3},
    {"RESCALE_0,4", 0.4},     {"RESCALE_0,6", 0.6},     {"RESCALE_0,7", 0.7},     {"RESCALE_0,8", 0.8},
    {"RESCALE_0,86", 0.86},   {"RESCALE_0,89", 0.89},   {"RESCALE_0,9", 0.9},     {"RESCALE_1,1", 1.1},
    {"RESCALE_1,2", 1.2},     {"RESCALE_1,3", 1.3},     {"RESCALE_1,4", 1.4},     {"RESCALE_1,6", 1.6},
    {"RESCALE_1,8", 1.8},     {"RESCALE_2,0", 2.0},     {"RESCALE_2,1", 2.1},     {"RESCALE_2,2", 2.2},
    {"RESCALE_2,5", 2.5},     {"RESCALE_2,6", 2.6},     {"RESCALE_2,8", 2.8},     {"RESCALE_3,0", 3.0},
    {"RESCALE_4,0", 4.0},     {"RESCALE_5,0", 5.0},     {"RESCALE_6,0", 6.0},     {"RESCALE_8,0", 8.0},
};
// "RESCALEY_3" sets the same height scale as "RESCALEY_2".
constexpr FlagKey kRescaleY[] = {
    {"RESCALEY_0,1", 0.1}, {"RESCALEY_0,95", 0.95}, {"RESCALEY_0,9", 0.9}, {"RESCALEY_1,05", 1.05},
    {"RESCALEY_1,1", 1.1}, {"RESCALEY_1,2", 1.2},   {"RESCALEY_1,3", 1.3}, {"RESCALEY_1,5", 1.5},
    {"RESCALEY_1,7", 1.7}, {"RESCALEY_1,8", 1.8},   {"RESCALEY_2", 2.0},   {"RESCALEY_3", 2.0},
    {"RESCALEY_10,0", 10.0},
};
// Keys that set o_, the amount added to every y after scaling. kLower writes the same field with
// the value negated and is tested after kRaise, so a line holding both kinds ends with the
// lowering.
constexpr FlagKey kRaise[] = {
    {"FELTOL_0,001", 0.001}, {"FELTOL_0,01", 0.01}, {"FELTOL_0,02", 0.02}, {"FELTOL_0,03", 0.03},
    {"FELTOL_0,04", 0.04},   {"FELTOL_0,05", 0.05}, {"FELTOL_0,06", 0.06}, {"FELTOL_0,07", 0.07},
    {"FELTOL_0,08", 0.08},   {"FELTOL_0,09", 0.09}, {"FELTOL_0,1", 0.1},   {"FELTOL_0,15", 0.15},
    {"FELTOL_0,2", 0.2},     {"FELTOL_0,4", 0.4},   {"FELTOL_0,5", 0.5},   {"FELTOL_0,6", 0.6},
    {"FELTOL_0,7", 0.7},     {"FELTOL_0,8", 0.8},   {"FELTOL_0,9", 0.9},   {"FELTOL_1,0", 1.0},
    {"FELTOL_1,3", 1.3},     {"FELTOL_1,8", 1.8},
};
constexpr FlagKey kLower[] = {
    {"LETOL_0,001", 0.001}, {"LETOL_0,01", 0.01}, {"LETOL_0,02", 0.02},   {"LETOL_0,03", 0.03},
    {"LETOL_0,04", 0.04},   {"LETOL_0,05", 0.05}, {"LETOL_0,06", 0.06},   {"LETOL_0,07", 0.07},
    {"LETOL_0,08", 0.08},   {"LETOL_0,09", 0.09}, {"LETOL_0,1", 0.1},     {"LETOL_0,11", 0.11},
    {"LETOL_0,125", 0.125}, {"LETOL_0,2", 0.2},   {"LETOL_0,3", 0.3},     {"LETOL_0,4", 0.4},
    {"LETOL_0,6", 0.6},     {"LETOL_0,7", 0.7},   {"LETOL_0,8", 0.8},     {"LETOL_0,9", 0.9},
    {"LETOL_1,0", 1.0},     {"LETOL_1,1", 1.1},   {"LETOL_1,2", 1.2},     {"LETOL_1,4", 1.4},
    {"LETOL_1,6", 1.6},     {"LETOL_1,8", 1.8},   {"LETOL_2,0", 2.0},     {"LETOL_2,5", 2.5},
    {"LETOL_3,0", 3.0},     {"LETOL_4,0", 4.0},   {"LETOL_5,0", 5.0},     {"LETOL_6,0", 6.0},
    {"LETOL_8,0", 8.0},
};

// Matched with case as listed, so a line ending in ".Jpg" is not taken as a texture line.
constexpr const char* kPictureEndings[] = {".BMP", ".bmp", ".tga", ".TGA", ".jpg", ".JPG", ".PNG", ".png"};

// Line shift: a line whose two leading codes give k = 10 (c0 - 48) +
// (c1 - 48) - kShiftOffset in 0..30 is stored shifted up by k. The offset
// puts the qualifying leading pairs above the ASCII range, so plain text
// never qualifies; the first line's leading character is overwritten with
// a blank, which no second character can lift into the range.
constexpr int kShiftOffset = 1972;
// Written at positions 0 and 4 of the first line, and only when it has more than 3 characters.
// That same condition turns shifting on for every line of the read, the first included.
constexpr char kFirstLineMark0 = ' ';
constexpr char kFirstLineMark4 = ' ';
// Shifts outside 0..kShiftMax leave the line as it is. Example: leading bytes 245 and 55 give 10 *
// 197 + 7 - 1972 = 5.
constexpr int kShiftMax = 30;

// Entries read before the reader stops.
constexpr int kMaxBlocks = 9999;
// Coordinates beyond this are dropped.
constexpr float kMaxCoordinate = 1000.0f;

// Matches substrings, so a line holding "RESCALE_0,105" also matches "RESCALE_0,1". The key tested
// later in the table decides, which is why table order matters.
bool contains(const char* line, const char* key) { return std::strstr(line, key) != nullptr; }

// The range lies inside line_, which holds fewer than kBuffer characters, so field has room for it
// and its terminator.
float parse_range(const char* begin, const char* end) {
  char field[ModelLineReader::kBuffer];
  const size_t n = static_cast<size_t>(end - begin);
  std::memcpy(field, begin, n);
  field[n] = 0;
  return math_parse_float(field);
}

// The first three comma-separated fields of a line as numbers; a missing
// field reads as the first one.
void read_fields(const char* line, float out[3]) {
  const char* end = line + std::strlen(line);
  const char* c1 = std::strchr(line, ',');
  const char* c2 = c1 ? std::strchr(c1 + 1, ',') : nullptr;
  const char* c3 = c2 ? std::strchr(c2 + 1, ',') : nullptr;
  out[0] = parse_range(line, c1 ? c1 : end);
  out[1] = c1 ? parse_range(c1 + 1, c2 ? c2 : end) : out[0];
  out[2] = c2 ? parse_range(c2 + 1, c3 ? c3 : end) : out[0];
}

// Reads the text in one pass. The scale, shift and mirror settings persist from the line that sets
// them until another line changes them, and they are applied when a coordinates block is read. p_
// is the submesh the next coordinates block fills; normals and texture coordinates attach to the
// submesh before it.
class GlmReader {
 public:
  GlmReader(const uint8_t* data, size_t size) : lines_(data, size) {}

  // Stops once kMaxBlocks coordinate blocks have been stored.
  void run() {
    g_model_submeshes.glm_line_shift = 0;
    while (next_line()) {
      outside_line();
      if (p_ >= kMaxBlocks) return;
    }
  }

 private:
  // Takes the next line into line_, shifted when the mode is on; an empty
  // line_ and false at the end of the data.
  bool next_line() {
    // The empty line_ keeps later substring tests from matching stale text after the data ends.
    if (!lines_.next(line_)) {
      line_[0] = 0;
      return false;
    }
    if (first_) {
      first_ = false;
      const size_t len = std::strlen(line_);
      if (len > 3) {
        line_[0] = kFirstLineMark0;
        if (len > 4) line_[4] = kFirstLineMark4;
        g_model_submeshes.glm_line_shift = 1;
      }
    }
    if (g_model_submeshes.glm_line_shift) unshift();
    return true;
  }

  // Drops the two code characters and the line's last character, and lowers each kept byte by k.
  // Example: a 10-character line keeps characters 2..8 as its new 7-character text.
  void unshift() {
    const size_t len = std::strlen(line_);
    if (len < 3) return;
    const int c0 = static_cast<unsigned char>(line_[0]);
    const int c1 = static_cast<unsigned char>(line_[1]);
    const int k = 10 * (c0 - 48) + (c1 - 48) - kShiftOffset;
    if (k < 0 || k > kShiftMax) return;
    for (size_t i = 2; i + 1 < len; ++i) line_[i - 2] = static_cast<char>(static_cast<unsigned char>(line_[i]) - k);
    line_[len - 3] = 0;
  }

  // Takes the next line of a block; false at its closing line (left in
  // line_) or at the end of the data.
  bool block_line() { return next_line() && line_[0] != '}'; }

  // Index and material-index blocks are read and discarded. After any block, its closing line
  // stays in line_ for the tests that follow.
  void outside_line() {
    set_flags();
    texture_line();
    if (contains(line_, "_indices[] = {"))
      while (block_line()) {
      }
    if (contains(line_, "_matindices[] = {"))
      while (block_line()) {
      }
    if (contains(line_, "_coords[] = {")) coords_block();
    // Normals and texture coordinates need a stored coordinates block with at least one triangle;
    // otherwise their lines are taken as ordinary outside lines.
    if (p_ == 0) return;
    if (contains(line_, "_normals[] = {") && g_model_submeshes.triangle_count[p_ - 1] > 0) normals_block();
    if (contains(line_, "_texcoords[] = {") && g_model_submeshes.triangle_count[p_ - 1] > 0) texcoords_block();
  }

  void set_flags() {
    for (const FlagKey& f : kRescale) {
      // When "RESCALE_0,17" is present, the 0,18 key is not tested, so 0,17 or a key after it
      // decides.
      if (std::strcmp(f.key, "RESCALE_0,18") == 0 && contains(line_, "RESCALE_0,17")) continue;
      if (contains(line_, f.key)) s_ = f.value;
    }
    for (const FlagKey& f : kRescaleY)
      if (contains(line_, f.key)) h_ = f.value;
    for (const FlagKey& f : kRaise)
      if (contains(line_, f.key)) o_ = f.value;
    for (const FlagKey& f : kLower)
      if (contains(line_, f.key)) o_ = -f.value;
    // Mirror settings are only ever set to -1; no line sets them back within a read.
    if (contains(line_, "mirrorynormals")) ny_ = -1.0;
    if (contains(line_, "mirrornormals") || contains(line_, "Mirrornormals") || contains(line_, "MIRRORNORMALS"))
      nx_ = ny_ = nz_ = -1.0;
    // Toggles rather than sets, so two zflip lines cancel out.
    if (contains(line_, "zflip") || contains(line_, "Zflip") || contains(line_, "ZFLIP")) {
      d_ = -d_;
      nz_ = -nz_;
    }
  }

  // A "// diffuse texture" line gives the lower-cased quoted name to the last stored submesh, or
  // to submesh 0 before any. Quoted names shorter than 2 characters are ignored. Any other line
  // holding a picture ending, unless it holds "_MULTI_", is stored whole, with CR and LF cut, as
  // the next submesh's texture.
  void texture_line() {
    ModelSubmeshTable& m = g_model_submeshes;
    if (contains(line_, "// diffuse texture")) {
      const char* q1 = std::strchr(line_, '"');
      const char* q2 = q1 ? std::strchr(q1 + 1, '"') : nullptr;
      if (!q2 || q2 - q1 - 1 < 2) return;
      char name[ModelLineReader::kBuffer];
      const size_t n = static_cast<size_t>(q2 - q1 - 1);
      for (size_t i = 0; i < n; ++i) name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(q1[1 + i])));
      model_set_name(m.texture_name[p_ > 0 ? p_ - 1 : 0], name, n, MODEL_TEXTURE_NAME_MAX, false);
      return;
    }
    bool picture = false;
    for (const char* e : kPictureEndings) picture = picture || contains(line_, e);
    if (!picture || contains(line_, "_MULTI_")) return;
    for (char* c = line_; *c; ++c)
      if (*c == '\r' || *c == '\n') *c = 0;
    model_set_name(m.texture_name[p_], line_, std::strlen(line_), MODEL_TEXTURE_NAME_MAX, false);
  }

  // Each line gives x * s, y * h * s + o and z * d * s. Example: s = 0.5, h = 2, o = 0.1 and d =
  // -1 turn "2,3,4" into (1, 3.1, -2).
  void coords_block() {
    const float fx = static_cast<float>(s_);
    const float fy = static_cast<float>(h_ * s_);
    const float fz = static_cast<float>(d_ * s_);
    const float oy = static_cast<float>(0.0 + o_);
    ModelFloatArray kept;
    float v[3];
    while (block_line()) {
      read_fields(line_, v);
      const float x = v[0] * fx, y = v[1] * fy + oy, z = v[2] * fz;
      // A value that is not a number is dropped like one out of range.
      if (!(std::fabs(x) <= kMaxCoordinate && std::fabs(y) <= kMaxCoordinate && std::fabs(z) <= kMaxCoordinate))
        continue;
      // Three floats per kept line. The triangle count below is floats / 9, so one to two trailing
      // vertices are stored but not counted.
      kept.push({x, y, z});
    }
    ModelSubmeshTable& m = g_model_submeshes;
    const size_t n = kept.size();
    if (n == 0) {
      std::free(m.positions[p_]);
      m.positions[p_] = nullptr;
      m.triangle_count[p_] = 0;
    } else {
      std::free(m.positions[p_]);
      m.positions[p_] = kept.release();
      m.triangle_count[p_] = static_cast<int>(n / 9);
    }
    // p_ advances even for an empty block, so the next texture and block lines address a fresh
    // submesh.
    p_++;
    m.count = p_;
  }

  // Lines past the floats that the triangle count needs (9 per triangle) are consumed but not
  // stored. The result replaces any normals the submesh had.
  void normals_block() {
    ModelSubmeshTable& m = g_model_submeshes;
    const int e = p_ - 1;
    const size_t wanted = static_cast<size_t>(m.triangle_count[e]) * 9;
    const float fx = static_cast<float>(nx_), fy = static_cast<float>(ny_), fz = static_cast<float>(nz_);
    ModelFloatArray normals;
    float v[3];
    while (block_line()) {
      if (normals.size() >= wanted) continue;
      read_fields(line_, v);
      normals.push({v[0] * fx, v[1] * fy, v[2] * fz});
    }
    std::free(m.normals[e]);
    m.normals[e] = normals.release_at_least(wanted);
  }

  // Only the first two fields of each line are stored; unlike normals, the number of lines is not
  // capped.
  void texcoords_block() {
    ModelSubmeshTable& m = g_model_submeshes;
    const int e = p_ - 1;
    ModelFloatArray uvs;
    float v[3];
    while (block_line()) {
      read_fields(line_, v);
      uvs.push({v[0], v[1]});
    }
    std::free(m.uvs[e]);
    m.uvs[e] = uvs.release_at_least(static_cast<size_t>(m.triangle_count[e]) * 6);
  }

  ModelLineReader lines_;
  char line_[ModelLineReader::kBuffer] = {};
  bool first_ = true;
  // s_ is the overall scale, h_ the extra height factor, o_ the y shift and d_ the sign applied to
  // z.
  double s_ = 1.0, h_ = 1.0, o_ = 0.0, d_ = 1.0;
  double nx_ = 1.0, ny_ = 1.0, nz_ = 1.0;
  // Also the number of coordinate blocks stored so far, which run compares with kMaxBlocks.
  int p_ = 0;
};

}  // namespace

// Returns 1 whatever the text holds; the results are in g_model_submeshes, with count set by each
// coordinates block.
int model_parse_glm(const uint8_t* data, size_t size) {
  model_ensure_submeshes();
  GlmReader(data, size).run();
  return 1;
}

// Returns 0 only for a null stream; otherwise it returns the parse's result.
int model_read_glm(FILE* stream) {
  if (!stream) return 0;
  const std::vector<uint8_t> bytes = model_stream_rest(stream);
  return model_parse_glm(bytes.data(), bytes.size());
}
