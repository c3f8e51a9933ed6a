#include "vartok_engine/scene/image_io.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "vartok_engine/scene/asset_files.h"

namespace {

constexpr size_t PICTURE_NAME_MAX = 7999;

// Picture folders searched with a base name, in order.
const char* const kPictureFolders[] = {
    "../data/tex/",    "../Data/Tex/",    "../Data/Engine/", "../DATA/ENGINE/", "../DATA/TEX/",    "DATA/TEX/",
    "DATA/ENGINE/",    "DATA/engine/",    "DATA/tex/",       "Data/Engine/",    "Data/Tex/",       "data/engine/",
    "data/tex/",       "data/",           "Data/",           "DATA/",           "DATA/profil/",    "DATA/PROFIL/",
    "data/profil/",    "data/Profil/",    "data/PROFIL/",    "Data/Profil/",    "Data/profil/",    "Data/PROFIL/",
    "../data/profil/", "../data/Profil/", "../data/PROFIL/", "../Data/Profil/", "../Data/profil/", "../DATA/profil/",
    "../DATA/PROFIL/",
};

std::string base_name(const std::string& s) {
  std::string b = s;
  file_path_strip_folder(b.data());
  b.resize(std::strlen(b.c_str()));
  return b;
}

// The first candidate path that exists, or an empty string.
std::string find_picture(const char* name) {
  std::string x(name);
  size_t nl = x.find('\n');
  if (nl != std::string::npos) x.resize(nl);
  if (x.size() > PICTURE_NAME_MAX) return {};
  std::replace(x.begin(), x.end(), '\\', '/');

  std::string l = x;
  for (char& c : l) c = (char)std::tolower((unsigned char)c);

  auto exists = [](const std::string& p) { return !p.empty() && file_exists(p.c_str()); };
  if (exists(x)) return x;
  if (exists(l)) return l;
  if (l.size() > 3 && l[1] == ':' && l[2] == '/') {
    std::string drive = std::string("/media/") + l[0] + "/" + l.substr(3);
    if (exists(drive)) return drive;
  }
  std::string bl = base_name(l);
  if (exists(bl)) return bl;
  if (exists("../DATA/tex/" + bl)) return "../DATA/tex/" + bl;
  if (exists("../DATA/engine/" + x)) return "../DATA/engine/" + x;
  for (const char* folder : kPictureFolders)
    if (exists(folder + bl)) return folder + bl;
  std::string b = base_name(x);
  if (exists("../DATA/engine/" + b)) return "../DATA/engine/" + b;
  for (const char* folder : kPictureFolders)
    if (exists(folder + b)) return folder + b;
  if (exists(b)) return b;
  return {};
}

bool contains_any(const std::string& s, std::initializer_list<const char*> parts) {
  for (const char* p : parts)
    if (s.find(p) != std::string::npos) return true;
  return false;
}

// Checks a picture size before anything is allocated for it.
bool size_acceptable(uint64_t w, uint64_t h) {
  return w > 0 && h > 0 && w <= (uint64_t)IMAGE_MAX_SIDE && h <= (uint64_t)IMAGE_MAX_SIDE && w * h <= IMAGE_MAX_PIXELS;
}

long stream_size(FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  return std::ftell(f);
}

// The pixels per file byte a JPEG or PNG stream may declare, by its
// signature; 0 for any other format, which the decoder is never given.
uint64_t stb_pixels_per_byte(FILE* f) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  static const uint8_t kJpeg[3] = {0xff, 0xd8, 0xff};
  uint8_t head[8];
  const bool read = std::fread(head, 1, sizeof head, f) == sizeof head;
  if (std::fseek(f, 0, SEEK_SET) != 0 || !read) return 0;
  if (std::memcmp(head, kPng, sizeof kPng) == 0) return IMAGE_PNG_PIXELS_PER_BYTE;
  if (std::memcmp(head, kJpeg, sizeof kJpeg) == 0) return IMAGE_JPEG_PIXELS_PER_BYTE;
  return 0;
}

uint8_t* load_with_stb(const std::string& path, int* width, int* height, int* components) {
  FILE* f = file_open_with_fallback(path.c_str(), "rb");
  if (!f) return nullptr;
  const uint64_t per_byte = stb_pixels_per_byte(f);
  const long size = per_byte ? stream_size(f) : -1;
  int w = 0, h = 0, c = 0;
  uint8_t* out = nullptr;
  if (size > 0 && std::fseek(f, 0, SEEK_SET) == 0 && stbi_info_from_file(f, &w, &h, &c) &&
      size_acceptable((uint64_t)w, (uint64_t)h) && (uint64_t)w * (uint64_t)h <= per_byte * (uint64_t)size && c >= 2 &&
      c <= 4) {
    // The load may give one channel more than the header announced (an
    // RGB picture with a transparency chunk comes with alpha): the
    // pixels are taken with the channels the load gives.
    int w2 = 0, h2 = 0, c2 = 0;
    stbi_uc* data = stbi_load_from_file(f, &w2, &h2, &c2, 0);
    if (data && w2 == w && h2 == h && c2 >= c && c2 <= 4) {
      size_t bytes = (size_t)w * (size_t)h * (size_t)c2;
      out = (uint8_t*)std::malloc(bytes);
      if (out) {
        std::memcpy(out, data, bytes);
        *width = w;
        *height = h;
        *components = c2;
      }
    }
    if (data) stbi_image_free(data);
  }
  std::fclose(f);
  return out;
}

uint32_t read_u32_at(FILE* f, long offset, bool* ok) {
  uint8_t b[4];
  if (std::fseek(f, offset, SEEK_SET) != 0 || std::fread(b, 1, 4, f) != 4) {
    *ok = false;
    return 0;
  }
  return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}

uint32_t read_u16_at(FILE* f, long offset, bool* ok) {
  uint8_t b[2];
  if (std::fseek(f, offset, SEEK_SET) != 0 || std::fread(b, 1, 2, f) != 2) {
    *ok = false;
    return 0;
  }
  return (uint32_t)b[0] | ((uint32_t)b[1] << 8);
}

// Where a BMP file keeps its pixels: rows bottom row first, pixels of 3
// (B, G, R) or 4 (B, G, R, unused or alpha) bytes, each row padded to a
// multiple of 4 bytes.
struct BmpLayout {
  uint32_t width = 0, height = 0;
  uint32_t offset = 0;           // of the bottom row
  uint32_t bytes_per_pixel = 0;  // 3 or 4
  uint64_t stride = 0;           // bytes from one row to the next
};

// The pixel layout of a BMP file with an info header of 40 bytes or more:
// 24-bit uncompressed, or 32-bit uncompressed or with the B, G, R masks in
// that order. Other depths, compressions and masks, and the 12-byte header
// of the oldest files, are refused.
bool read_bmp_layout(FILE* f, BmpLayout* out) {
  bool ok = true;
  BmpLayout b;
  b.offset = read_u32_at(f, 10, &ok);
  const uint32_t header = read_u32_at(f, 14, &ok);
  b.width = read_u32_at(f, 18, &ok);
  b.height = read_u32_at(f, 22, &ok);
  const uint32_t depth = read_u16_at(f, 28, &ok);
  const uint32_t compression = read_u32_at(f, 30, &ok);
  if (!ok || header < 40) return false;
  if (depth == 24 && compression == 0) {
    b.bytes_per_pixel = 3;
  } else if (depth == 32 && compression == 0) {
    b.bytes_per_pixel = 4;
  } else if (depth == 32 && compression == 3) {
    const uint32_t red = read_u32_at(f, 54, &ok), green = read_u32_at(f, 58, &ok), blue = read_u32_at(f, 62, &ok);
    if (!ok || red != 0x00FF0000u || green != 0x0000FF00u || blue != 0x000000FFu) return false;
    b.bytes_per_pixel = 4;
  } else {
    return false;
  }
  b.stride = ((uint64_t)b.width * b.bytes_per_pixel + 3) / 4 * 4;
  *out = b;
  return true;
}

// Reads the BMP header fields the engine uses, checks that the file holds
// every pixel (the last row's padding may be missing), and leaves the
// stream at the pixel data.
bool read_bmp_header(FILE* f, BmpLayout* b) {
  if (!read_bmp_layout(f, b) || !size_acceptable(b->width, b->height)) return false;
  const uint64_t data = b->stride * (b->height - 1) + (uint64_t)b->width * b->bytes_per_pixel;
  long size = stream_size(f);
  if (size < 0 || (uint64_t)b->offset + data > (uint64_t)size) return false;
  return std::fseek(f, (long)b->offset, SEEK_SET) == 0;
}

// Reads the pixels of the BMP file at its data offset, in file order (bottom
// row first), as R, G, B (and a zero alpha byte when out_bytes is 4); false
// when a row is cut short.
bool read_bmp_pixels(FILE* f, const BmpLayout& b, uint8_t* px, unsigned out_bytes) {
  const size_t row_bytes = (size_t)b.width * b.bytes_per_pixel;
  std::vector<uint8_t> row((size_t)b.stride);
  for (uint32_t y = 0; y < b.height; ++y) {
    if (std::fread(row.data(), 1, row.size(), f) < row_bytes) return false;
    uint8_t* dst = px + (size_t)y * b.width * out_bytes;
    for (uint32_t x = 0; x < b.width; ++x) {
      const uint8_t* src = row.data() + (size_t)x * b.bytes_per_pixel;
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      if (out_bytes == 4) dst[3] = 0;
      dst += out_bytes;
    }
  }
  return true;
}

// Alpha values from the alpha map, a BMP file read pixel by pixel in file
// order (rows with their padding): each map pixel gives the mean of its
// three colour bytes to the next picture pixel; when the map ends, the rest
// keep the last value read (0 when none was). False when the map is not a
// BMP the readers take or declares a size beyond the limits.
bool read_alpha_map(FILE* map, uint8_t* px, size_t n) {
  BmpLayout b;
  if (!read_bmp_layout(map, &b) || !size_acceptable(b.width, b.height)) return false;
  const long size = stream_size(map);
  const bool at_data =
      size >= 0 && (uint64_t)b.offset <= (uint64_t)size && std::fseek(map, (long)b.offset, SEEK_SET) == 0;
  const size_t row_bytes = (size_t)b.width * b.bytes_per_pixel;
  std::vector<uint8_t> row(row_bytes);
  const size_t pad = (size_t)b.stride - row_bytes;
  size_t i = 0;
  int alpha = 0;
  for (uint32_t y = 0; at_data && y < b.height && i < n; ++y) {
    const size_t got = std::fread(row.data(), 1, row_bytes, map);
    for (size_t x = 0; x + 3 <= got && i < n; x += b.bytes_per_pixel) {
      alpha = (row[x] + row[x + 1] + row[x + 2]) / 3;
      px[i++ * 4 + 3] = (uint8_t)alpha;
    }
    if (got < row_bytes || (pad && std::fseek(map, (long)pad, SEEK_CUR) != 0)) break;
  }
  for (; i < n; ++i) px[i * 4 + 3] = (uint8_t)alpha;
  return true;
}

}  // namespace

int image_alpha_from_brightness(int sum) {
  if (sum <= 6) return 0;
  double a = 256.0 - (12 - sum) * 4.2;
  return a >= 255.0 ? 255 : (int)a;
}

uint8_t* image_read_bmp(const char* path, int* width, int* height) {
  FILE* f = file_open_with_fallback(path, "rb");
  if (!f) return nullptr;
  BmpLayout b;
  uint8_t* px = nullptr;
  if (read_bmp_header(f, &b)) {
    px = (uint8_t*)std::malloc((size_t)b.width * b.height * 3);
    if (px && !read_bmp_pixels(f, b, px, 3)) {
      std::free(px);
      px = nullptr;
    }
  }
  std::fclose(f);
  if (!px) return nullptr;
  image_flip_vertical(px, b.width, b.height, 3);
  *width = (int)b.width;
  *height = (int)b.height;
  return px;
}

uint8_t* image_read_bmp_alpha(const char* path, int* width, int* height) {
  FILE* f = file_open_with_fallback(path, "rb");
  if (!f) return nullptr;
  BmpLayout b;
  uint8_t* px = nullptr;
  if (read_bmp_header(f, &b)) {
    px = (uint8_t*)std::malloc((size_t)b.width * b.height * 4);
    if (px && !read_bmp_pixels(f, b, px, 4)) {
      std::free(px);
      px = nullptr;
    }
  }
  std::fclose(f);
  if (!px) return nullptr;
  const size_t n = (size_t)b.width * b.height;

  std::string map_path = std::string(path) + "_alphamap";
  FILE* map = file_exists(map_path.c_str()) ? file_open_with_fallback(map_path.c_str(), "rb") : nullptr;
  if (map) {
    const bool read = read_alpha_map(map, px, n);
    std::fclose(map);
    if (!read) {
      std::free(px);
      return nullptr;
    }
  } else {
    for (size_t i = 0; i < n; ++i)
      px[i * 4 + 3] = (uint8_t)image_alpha_from_brightness(px[i * 4] + px[i * 4 + 1] + px[i * 4 + 2]);
  }
  image_flip_vertical(px, b.width, b.height, 4);
  *width = (int)b.width;
  *height = (int)b.height;
  return px;
}

uint8_t* image_read_tga(const char* path, int* width, int* height, int* components) {
  // No ID, no colour map, true colour raw or run-length encoded. The origin
  // fields after them (bytes 8-11) only say where the picture goes on a
  // screen; the pixels are read the same whatever they hold.
  static const uint8_t kRaw[8] = {0, 0, 2, 0, 0, 0, 0, 0};
  static const uint8_t kRle[8] = {0, 0, 10, 0, 0, 0, 0, 0};
  FILE* f = file_open_with_fallback(path, "rb");
  if (!f) return nullptr;
  uint8_t head[18];
  uint8_t* px = nullptr;
  bool ok = std::fread(head, 1, 18, f) == 18;
  bool rle = ok && std::memcmp(head, kRle, sizeof kRle) == 0;
  ok = ok && (rle || std::memcmp(head, kRaw, sizeof kRaw) == 0);
  uint32_t w = ok ? (uint32_t)(head[12] | (head[13] << 8)) : 0;
  uint32_t h = ok ? (uint32_t)(head[14] | (head[15] << 8)) : 0;
  int depth = ok ? head[16] : 0;
  ok = ok && (depth == 24 || depth == 32) && size_acceptable(w, h);
  const size_t b = (size_t)depth / 8;
  const size_t n = (size_t)w * h;
  if (ok) {
    // The file must be able to hold the picture: all of it when raw, at
    // least one packet per 128 pixels when run-length encoded.
    long size = stream_size(f);
    uint64_t need = rle ? (n + 127) / 128 * (1 + b) : n * b;
    ok = size >= 18 && (uint64_t)(size - 18) >= need && std::fseek(f, 18, SEEK_SET) == 0;
  }
  if (ok) px = (uint8_t*)std::malloc(n * b);
  if (px && !rle) {
    ok = std::fread(px, 1, n * b, f) == n * b;
    for (size_t i = 0; ok && i < n; ++i) std::swap(px[i * b], px[i * b + 2]);
  } else if (px) {
    size_t filled = 0;
    while (ok && filled < n) {
      int hdr = std::fgetc(f);
      if (hdr == EOF) {
        ok = false;
        break;
      }
      size_t count = hdr >= 128 ? (size_t)hdr - 127 : (size_t)hdr + 1;
      if (filled + count > n) {
        ok = false;  // the packet would run past the last pixel
        break;
      }
      uint8_t pixel[4];
      for (size_t k = 0; k < count && ok; ++k) {
        if (k == 0 || hdr < 128) ok = std::fread(pixel, 1, b, f) == b;
        if (!ok) break;
        uint8_t* dst = px + (filled + k) * b;
        dst[0] = pixel[2];
        dst[1] = pixel[1];
        dst[2] = pixel[0];
        if (b == 4) dst[3] = pixel[3];
      }
      filled += count;
    }
  }
  std::fclose(f);
  if (!ok || !px) {
    std::free(px);
    return nullptr;
  }
  *width = (int)w;
  *height = (int)h;
  if (components) *components = (int)b;
  return px;
}

uint8_t* image_load_file(const char* name, int* width, int* height, int* components, int) {
  if (!name || !width || !height || !components) return nullptr;
  std::string path = find_picture(name);
  if (path.empty()) return nullptr;
  int w = 0, h = 0, c = 0;
  uint8_t* px = nullptr;
  if (contains_any(path, {".JPG", ".jpg", ".Jpg", ".JPEG", ".jpeg", ".Jpeg", ".PNG", ".png", ".Png"})) {
    px = load_with_stb(path, &w, &h, &c);
  } else if (contains_any(path, {".BMP", ".bmp", ".Bmp"})) {
    if (contains_any(path, {"RGBA_", "Rgba_", "rgba_"})) {
      px = image_read_bmp_alpha(path.c_str(), &w, &h);
      c = 4;
    } else {
      px = image_read_bmp(path.c_str(), &w, &h);
      c = 3;
    }
  } else {
    px = image_read_tga(path.c_str(), &w, &h, &c);
  }
  if (!px) return nullptr;
  *width = w;
  *height = h;
  *components = c;
  return px;
}

void image_flip_vertical(uint8_t* pixels, unsigned width, unsigned height, unsigned bytes_per_pixel) {
  size_t row = (size_t)width * bytes_per_pixel;
  for (unsigned i = 0; i < height / 2; ++i) {
    uint8_t* a = pixels + (size_t)i * row;
    uint8_t* b = pixels + (size_t)(height - 1 - i) * row;
    std::swap_ranges(a, a + row, b);
  }
}

void image_flip_vertical_checked(uint8_t* pixels, unsigned width, unsigned height, unsigned bytes_per_pixel) {
  if (pixels && width && height && bytes_per_pixel) image_flip_vertical(pixels, width, height, bytes_per_pixel);
}

int image_write_bmp(const char* path, int width, int height, const uint8_t* rgb) {
  if (!path || !rgb || width <= 0 || height <= 0) return -1;
  // Rows are padded to a multiple of 4 bytes, as every BMP reader expects.
  const uint64_t stride = ((uint64_t)width * 3 + 3) / 4 * 4;
  const uint64_t data = stride * (uint64_t)height;
  if (data + 54 > 0xFFFFFFFFu) return -1;
  FILE* f = file_open_regular(path, "wb");
  if (!f) return -1;
  uint8_t head[54] = {'B', 'M'};
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) head[at + i] = (uint8_t)(v >> (8 * i));
  };
  put32(2, (uint32_t)(54 + data));
  put32(10, 54);
  put32(14, 40);
  put32(18, (uint32_t)width);
  put32(22, (uint32_t)height);
  head[26] = 1;
  head[28] = 24;
  put32(34, (uint32_t)data);
  bool ok = std::fwrite(head, 1, 54, f) == 54;
  std::string row((size_t)stride, '\0');
  for (int y = height - 1; ok && y >= 0; --y) {
    const uint8_t* src = rgb + (size_t)y * width * 3;
    for (int x = 0; x < width; ++x) {
      row[x * 3 + 0] = (char)src[x * 3 + 2];
      row[x * 3 + 1] = (char)src[x * 3 + 1];
      row[x * 3 + 2] = (char)src[x * 3 + 0];
    }
    ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
  }
  int closed = std::fclose(f);
  return ok ? closed : -1;
}
