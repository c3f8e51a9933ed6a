// Shared pieces of the model file readers: memory lines, stream slurping,
// name buffers and normal smoothing.
#include "vartok_engine/scene/model_parse.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t kNameBuffer = 33;
}

// Copies at most kBuffer - 1 = 254 bytes so the terminator always fits, stopping after a line
// feed, which is kept; a 300-byte line comes back as one call of 254 bytes, then one of the
// remaining 46.
bool ModelLineReader::next(char* line) {
  if (pos_ >= size_) return false;
  size_t n = 0;
  while (n < kBuffer - 1 && pos_ < size_) {
    const uint8_t c = data_[pos_++];
    line[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  line[n] = 0;
  return true;
}

std::vector<uint8_t> model_stream_rest(FILE* stream) {
  std::vector<uint8_t> bytes;
  if (!stream) return bytes;
  // Reads in 64 KiB blocks until fread returns 0, which happens both at the end of the stream and
  // on a read error, so a failed read yields the bytes got so far.
  uint8_t block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, stream)) > 0) bytes.insert(bytes.end(), block, block + got);
  return bytes;
}

void model_set_name(char*& slot, const char* text, size_t n, size_t max_chars, bool cut_line_end) {
  // Every buffer this function creates is kNameBuffer bytes and zero-filled, and a later call
  // reuses it in place.
  if (!slot) slot = static_cast<char*>(std::calloc(kNameBuffer, 1));
  if (!slot) return;
  // Caps the text at 32 characters so the zero byte always fits in the 33-byte buffer.
  if (max_chars > kNameBuffer - 1) max_chars = kNameBuffer - 1;
  size_t len = 0;
  while (len < n && len < max_chars && text[len] != 0 && !(cut_line_end && (text[len] == '\r' || text[len] == '\n')))
    len++;
  std::memcpy(slot, text, len);
  // Zeroes the whole tail, not just one byte, so no older, longer name survives past the new end.
  std::memset(slot + len, 0, kNameBuffer - len);
}

int model_count_char(const char* text, char c) {
  int n = 0;
  if (!text) return 0;
  for (; *text; ++text)
    if (*text == c) n++;
  return n;
}

// Each matching pair (a, b), including b == a, is replaced by the mean of the two current normals,
// in order. This gives running pairwise averages, not one mean over the group, and it takes time
// quadratic in the vertex count.
void model_smooth_normals(const float* positions, float* normals, int triangle_count) {
  if (!positions || !normals || triangle_count <= 0) return;
  const size_t vertices = static_cast<size_t>(triangle_count) * 3;
  for (size_t a = 0; a < vertices; ++a) {
    const float* pa = positions + 3 * a;
    float* na = normals + 3 * a;
    for (size_t b = 0; b < vertices; ++b) {
      const float* pb = positions + 3 * b;
      if (pa[0] != pb[0] || pa[1] != pb[1] || pa[2] != pb[2]) continue;
      float* nb = normals + 3 * b;
      for (int k = 0; k < 3; ++k) {
        const float avg = (na[k] + nb[k]) * 0.5f;
        na[k] = avg;
        nb[k] = avg;
      }
    }
  }
}

bool model_values_finite(const float* values, size_t count) {
  // An empty range (count 0) passes.
  for (size_t i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}
