// Test helpers for the asset tests: a private temporary working folder and
// small file writers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <stb/stb_image_write.h>

namespace asset_test {

// Creates a fresh folder with mkdtemp, makes it the working folder for the
// lifetime of the object and removes it afterwards.
class ScopedWorkDir {
 public:
  ScopedWorkDir() {
    old_ = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "vartok_assets_XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (::mkdtemp(buf.data())) {
      dir_ = buf.data();
      std::filesystem::current_path(dir_);
    }
  }
  ~ScopedWorkDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  ScopedWorkDir(const ScopedWorkDir&) = delete;
  ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;
  bool ok() const { return !dir_.empty(); }
  const std::string& path() const { return dir_; }

 private:
  std::filesystem::path old_;
  std::string dir_;
};

// Writes bytes to a relative path, creating its folders.
inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

inline void write_text(const std::string& path, const std::string& text) {
  write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Writes a PNG of one fill value with `comp` channels; false on failure.
inline bool write_png(const std::string& path, int w, int h, int comp, uint8_t fill = 100) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::vector<uint8_t> px((size_t)w * h * comp, fill);
  return stbi_write_png(path.c_str(), w, h, comp, px.data(), w * comp) != 0;
}

// A PNG file with a transparency chunk (tRNS) holding one 16-bit key per
// channel (1 for grey, 3 for RGB), placed after its header chunk.
inline std::vector<uint8_t> png_with_transparency(std::vector<uint8_t> png, const std::vector<uint16_t>& key) {
  std::vector<uint8_t> chunk = {0, 0, 0, (uint8_t)(key.size() * 2), 't', 'R', 'N', 'S'};
  for (uint16_t k : key) {
    chunk.push_back((uint8_t)(k >> 8));
    chunk.push_back((uint8_t)k);
  }
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 4; i < chunk.size(); ++i) {
    crc ^= chunk[i];
    for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xFFFFFFFFu;
  for (int i = 3; i >= 0; --i) chunk.push_back((uint8_t)(crc >> (8 * i)));
  const size_t after_header = 8 + 25;  // signature, IHDR chunk
  if (png.size() >= after_header) png.insert(png.begin() + after_header, chunk.begin(), chunk.end());
  return png;
}

inline std::vector<uint8_t> read_stream(FILE* f) {
  std::vector<uint8_t> out;
  if (!f) return out;
  int c;
  while ((c = std::fgetc(f)) != EOF) out.push_back((uint8_t)c);
  return out;
}

inline void put_u16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = (uint8_t)x;
  v[at + 1] = (uint8_t)(x >> 8);
}

inline void put_u32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = (uint8_t)(x >> (8 * i));
}

// A bottom-up BMP with a 40-byte info header: 24 bits (B, G, R) or 32 bits
// (B, G, R and `fourth`), each row padded to a multiple of 4 bytes.
// `rgb_top_down` holds R, G, B per pixel, top row first.
inline std::vector<uint8_t> make_bmp(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgb_top_down,
                                     uint16_t bits = 24, uint8_t fourth = 0) {
  const size_t bytes = bits / 8;
  const size_t stride = (w * bytes + 3) / 4 * 4;
  std::vector<uint8_t> v(54, 0);
  v[0] = 'B';
  v[1] = 'M';
  put_u32(v, 2, (uint32_t)(54 + stride * h));
  put_u32(v, 10, 54);
  put_u32(v, 14, 40);
  put_u32(v, 18, w);
  put_u32(v, 22, h);
  put_u16(v, 26, 1);
  put_u16(v, 28, bits);
  put_u32(v, 34, (uint32_t)(stride * h));
  for (uint32_t row = h; row-- > 0;) {
    const size_t start = v.size();
    for (uint32_t x = 0; x < w; ++x) {
      size_t i = ((size_t)row * w + x) * 3;
      v.push_back(rgb_top_down[i + 2]);
      v.push_back(rgb_top_down[i + 1]);
      v.push_back(rgb_top_down[i + 0]);
      if (bytes == 4) v.push_back(fourth);
    }
    v.resize(start + stride, 0);
  }
  return v;
}

// An 18-byte TGA header (type 2 raw or 10 RLE) followed by `data`.
inline std::vector<uint8_t> make_tga(uint8_t type, uint16_t w, uint16_t h, uint8_t depth,
                                     const std::vector<uint8_t>& data) {
  std::vector<uint8_t> v(18, 0);
  v[2] = type;
  put_u16(v, 12, w);
  put_u16(v, 14, h);
  v[16] = depth;
  for (uint8_t b : data) v.push_back(b);
  return v;
}

}  // namespace asset_test
