/*
 * Keeps texture slots in a fixed array of chunks of 1024 slots each, allocated on demand. Capacity
 * grows under a lock and is published with release ordering, so readers find slots without
 * locking. Each slot holds pixels, size, bytes per pixel, an ownership flag deciding whether the
 * table frees the pixels, and a normalised name that name lookup matches against. Doubling a
 * picture fills a new buffer in row bands across job threads through one shared job record, then
 * replaces the slot's pixels.
 */
#include "vartok_engine/scene/texture_table.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/job_threads.h"
#include "platform/sysinfo.h"
#include "vartok_engine/scene/asset_files.h"

namespace {

// Slots per chunk and the most chunks the table can have (16M slots).
constexpr int CHUNK_SLOTS = 1024;
constexpr int MAX_CHUNKS = 16384;
constexpr long MAX_SLOTS = (long)CHUNK_SLOTS * MAX_CHUNKS;

// Chunks are only ever added, so a slot pointer stays valid while capacity grows.
struct TextureTable {
  std::atomic<TextureSlot*> chunks[MAX_CHUNKS];
  std::atomic<int> capacity{0};
  std::mutex grow_lock;
};

TextureTable g_table;

// Shared variables of the doubling job, written before the bands start.
struct DoubleJob {
  // Read by every band of a doubling; set only for the duration of tex_double_size.
  uint8_t* dst;
  const uint8_t* src;
  int bpp;
  long height;
  long width;
};
DoubleJob g_double_job;

int g_upscale_count = 0;

TextureSlot* slot_at(int slot) {
  // The acquire load pairs with the release store in tex_ensure_capacity, so chunks stored before
  // that store are visible. Slot 2500 is chunk 2, entry 452.
  if (slot < 0 || slot >= g_table.capacity.load(std::memory_order_acquire)) return nullptr;
  TextureSlot* chunk = g_table.chunks[slot / CHUNK_SLOTS].load(std::memory_order_relaxed);
  return chunk + slot % CHUNK_SLOTS;
}

// True when no flag other than TEX_OWN_LOADED is set, including 0.
bool owned_by_table(uint8_t ownership) { return (ownership & ~TEX_OWN_LOADED) == 0; }

void release_pixels(TextureSlot* t) {
  if (t->pixels && owned_by_table(t->ownership)) std::free(t->pixels);
  t->pixels = nullptr;
  t->width = 0;
  t->height = 0;
  t->bpp = 0;
  // The name is kept; only the picture fields are reset.
  t->ownership = 0;
}

// Replaces the slot's picture by the given one.
void install_picture(TextureSlot* t, uint8_t* pixels, long width, long height, int bpp, uint8_t ownership) {
  release_pixels(t);
  t->width = width;
  t->height = height;
  t->bpp = (int8_t)bpp;
  t->ownership = ownership;
  t->pixels = pixels;
}

// Cuts at the first occurrence: "a.png.bak" cut at ".png" gives "a".
void cut_at(std::string& s, const char* pattern) {
  size_t at = s.find(pattern);
  if (at != std::string::npos) s.resize(at);
}

}  // namespace

int tex_capacity() { return g_table.capacity.load(std::memory_order_acquire); }

TextureSlot* tex_slot(int slot) { return slot_at(slot); }

void tex_ensure_capacity(int slot) {
  // A lock-free fast path. Reaching the last slot (cap - 1) already triggers growth.
  if (slot < 0 || slot + 1L < tex_capacity()) return;
  std::lock_guard<std::mutex> lock(g_table.grow_lock);
  int cap = g_table.capacity.load(std::memory_order_relaxed);
  // Checked again under the lock, because another thread may have grown the table meanwhile.
  if (slot + 1L < cap) return;
  // Growth is slot + 256, then slot + 5024 past 10000, then slot + 50024 past 100000. For example,
  // slot 9800 gives 14824.
  long want = slot + 256L;
  if (want > 10000) want = slot + 5024L;
  if (want > 100000) want = slot + 50024L;
  if (want > MAX_SLOTS) want = MAX_SLOTS;
  if (want <= cap) return;
  int chunks_needed = (int)((want + CHUNK_SLOTS - 1) / CHUNK_SLOTS);
  for (int c = 0; c < chunks_needed; ++c) {
    if (g_table.chunks[c].load(std::memory_order_relaxed)) continue;
    auto* chunk = (TextureSlot*)std::calloc(CHUNK_SLOTS, sizeof(TextureSlot));
    if (!chunk) {
      // On calloc failure, capacity stops at the chunks already present.
      want = std::min<long>(want, (long)c * CHUNK_SLOTS);
      break;
    }
    g_table.chunks[c].store(chunk, std::memory_order_relaxed);
  }
  if (want > cap) g_table.capacity.store((int)want, std::memory_order_release);
}

void tex_set_pixels(int slot, int size_only, const uint8_t* pixels, long width, long height, int bpp, int,
                    int ownership) {
  if (slot < 1 || width <= 0 || height <= 0 || (bpp != 3 && bpp != 4)) return;
  // A null buffer is accepted only when only the size is set.
  if (!pixels && !size_only) return;
  tex_ensure_capacity(slot);
  TextureSlot* t = slot_at(slot);
  if (!t) return;
  // A buffer the table did not allocate is never taken over: anything but
  // a copy is stored as adopted.
  const uint8_t own = ownership == TEX_OWN_COPY ? TEX_OWN_COPY : TEX_OWN_ADOPTED;
  // Adopted buffers and size-only calls store the pointer as given (null for size only).
  if (own == TEX_OWN_ADOPTED || !pixels) {
    install_picture(t, const_cast<uint8_t*>(pixels), width, height, bpp, own);
    return;
  }
  // The old picture is released first, so on a failed copy the slot keeps the size but has no
  // pixels.
  install_picture(t, nullptr, width, height, bpp, TEX_OWN_COPY);
  const uint64_t bytes64 = (uint64_t)width * (uint64_t)height * (uint64_t)bpp;
  if ((uint64_t)width * (uint64_t)height > (uint64_t)1 << 40 || bytes64 > SIZE_MAX) return;
  const size_t bytes = (size_t)bytes64;
  uint8_t* copy = (uint8_t*)std::malloc(bytes);
  if (!copy) return;
  std::memcpy(copy, pixels, bytes);
  t->pixels = copy;
}

void tex_set_pixels_strict(int slot, const uint8_t* pixels, long width, long height, int bpp, int unused,
                           int ownership) {
  if (!pixels) return;
  tex_set_pixels(slot, 0, pixels, width, height, bpp, unused, ownership);
}

void tex_store_loaded(int slot, uint8_t* pixels, long width, long height, int bpp) {
  if (slot < 1 || !pixels) return;
  tex_ensure_capacity(slot);
  // The table takes the buffer as TEX_OWN_LOADED and frees it on release.
  if (TextureSlot* t = slot_at(slot)) install_picture(t, pixels, width, height, bpp, TEX_OWN_LOADED);
}

std::string tex_normalise_name(const char* name, bool folder_first) {
  if (!name) return {};
  std::string s(name);
  auto strip = [&s] {
    // The folder is stripped in place, and the string is re-cut at the terminator that call
    // leaves.
    file_path_strip_folder(s.data());
    s.resize(std::strlen(s.c_str()));
  };
  // folder_first strips the folder before the extension and case steps instead of after. For
  // example, "Maps/Grass.PNG" gives "grass" either way.
  if (folder_first) strip();
  // Extensions are cut wherever they first appear, including mid-name.
  for (const char* ext : {".jpg", ".bmp", ".tga", ".png", ".JPG", ".BMP", ".TGA", ".PNG"}) cut_at(s, ext);
  cut_at(s, "\r");
  cut_at(s, "\n");
  for (char& c : s) c = (char)std::tolower((unsigned char)c);
  if (!folder_first) strip();
  return s;
}

void tex_set_name(int slot, const char* name) {
  if (!name || !name[0]) return;
  TextureSlot* t = slot_at(slot);
  if (!t) return;
  std::string norm = tex_normalise_name(name, false);
  // Allocates 16 bytes beyond the name; the old name is freed only after the copy exists.
  char* copy = (char*)std::malloc(norm.size() + 16);
  if (!copy) return;
  std::memcpy(copy, norm.c_str(), norm.size() + 1);
  std::free(t->name);
  t->name = copy;
}

void tex_set_name_checked(int slot, const char* name) {
  if (slot <= 0) return;
  tex_ensure_capacity(slot);
  if (name) tex_set_name(slot, name);
}

int tex_find_by_name(const char* name) {
  if (!name || !name[0]) return 0;
  // Lookup normalises with folder_first true, while stored names were normalised with false.
  std::string norm = tex_normalise_name(name, true);
  if (norm.empty()) return 0;
  int cap = tex_capacity();
  // Slot 0 is never searched; the first match wins.
  for (int i = 1; i < cap; ++i) {
    const TextureSlot* t = slot_at(i);
    if (t->name && norm == t->name) return i;
  }
  return 0;
}

int tex_first_free_slot() {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int cap = tex_capacity();
    for (int i = 1; i < cap; ++i)
      if (!slot_at(i)->name) return i;
    // One growth step, then one more scan.
    if (attempt == 0) tex_ensure_capacity(cap + 1);
  }
  return 0;
}

void tex_free_pixels(int slot) {
  if (TextureSlot* t = slot_at(slot)) release_pixels(t);
}

void tex_free_pixels_checked(int slot) {
  if (slot > 0 && slot < tex_capacity()) tex_free_pixels(slot);
}

void tex_free_slot(int slot) {
  TextureSlot* t = slot_at(slot);
  if (!t) return;
  std::free(t->name);
  t->name = nullptr;
  release_pixels(t);
}

void tex_free_slot_checked(int slot) {
  if (slot > 0 && slot < tex_capacity()) tex_free_slot(slot);
}

int tex_has_pixels(int slot) {
  const TextureSlot* t = slot_at(slot);
  return t && t->pixels ? 1 : 0;
}

int tex_has_pixels_checked(int slot) { return slot > 0 && slot < tex_capacity() ? tex_has_pixels(slot) : 0; }

long tex_get_width(int slot) {
  const TextureSlot* t = slot > 0 ? slot_at(slot) : nullptr;
  return t ? t->width : 0;
}

long tex_get_height(int slot) {
  const TextureSlot* t = slot > 0 ? slot_at(slot) : nullptr;
  return t ? t->height : 0;
}

int tex_double_band_count(long width, long height, int cores) {
  // 100x100 gives 2 bands, 200x200 gives up to 4, and 6 is the maximum. Under 6400 pixels, or a
  // height of 5 or less, gives 1 band.
  long pixels = width * height;
  if (cores <= 1 || pixels <= 6399 || height <= 5) return 1;
  cores = std::min(cores, 6);
  if (pixels <= 16383) return 2;
  if (pixels <= 65535) return std::min(cores, 4);
  return cores;
}

void tex_double_rows(uint8_t* dst, const uint8_t* src, long w, long h, int b, long band, long bands) {
  if (!dst || !src || h <= 0 || w <= 0) return;
  long first = 0, end = h;
  if (bands >= 2) {
    // The last band takes the remainder: h = 10 in 3 bands gives rows 0-3, 3-6 and 6-10.
    long per = h / bands;
    first = band * per;
    end = band == bands - 1 ? h : (band + 1) * per;
  }
  const size_t src_row = (size_t)w * b;
  // The output is (2w - 1) x (2h - 1). Source row i writes output rows 2i and 2i + 1, so bands
  // write disjoint rows.
  const size_t dst_row = (size_t)(2 * w - 1) * b;
  for (long i = first; i < end; ++i) {
    const uint8_t* s0 = src + (size_t)i * src_row;
    const uint8_t* s1 = s0 + src_row;  // row i + 1, read only when i < h - 1
    uint8_t* d0 = dst + (size_t)(2 * i) * dst_row;
    uint8_t* d1 = d0 + dst_row;
    const bool below = i < h - 1;
    for (long j = 0; j < w; ++j) {
      const bool right = j < w - 1;
      for (int c = 0; c < b; ++c) {
        const size_t p = (size_t)j * b + c;
        const size_t q = (size_t)(2 * j) * b + c;
        d0[q] = s0[p];
        // Even positions copy the source; odd positions take the floor of the average of
        // neighbours.
        if (right) d0[q + b] = (uint8_t)((s0[p] + s0[p + b]) >> 1);
        if (below) {
          unsigned v = (s0[p] + s1[p]) >> 1;
          d1[q] = (uint8_t)v;
          // The diagonal averages the vertical mean with the lower right pixel. For example, 10,
          // 20 and 40 give v = 15 and then (15 + 40) >> 1 = 27.
          if (right) d1[q + b] = (uint8_t)((v + s1[p + b]) >> 1);
        }
      }
    }
  }
}

void tex_double_band(int band, int bands) {
  const DoubleJob& job = g_double_job;
  tex_double_rows(job.dst, job.src, job.width, job.height, job.bpp, band, bands);
}

void tex_double_size(int slot) {
  TextureSlot* t = slot_at(slot);
  // Adopted, unnamed or empty slots are not doubled.
  if (!t || t->ownership == TEX_OWN_ADOPTED || !t->name || !t->pixels) return;
  const long w = t->width, h = t->height;
  const int b = t->bpp;
  if (w <= 0 || h <= 0 || (b != 3 && b != 4)) return;
  // 100 x 50 becomes 199 x 99.
  const uint64_t dw = 2 * (uint64_t)w - 1, dh = 2 * (uint64_t)h - 1;
  if (dw * dh > TEX_DOUBLE_MAX_PIXELS) return;
  uint8_t* dst = (uint8_t*)std::malloc((size_t)(dw * dh * b));
  if (!dst) return;

  // The job record must be filled before the bands start, since every band reads it.
  g_double_job = {dst, t->pixels, b, h, w};
  // Bands 1..n-1 run on job threads, band 0 here; all are joined on return.
  job_run_bands(0, tex_double_band_count(w, h, sysinfo_cpu_count()), tex_double_band);
  g_double_job = {};

  // The old buffer is freed only when the table owned it.
  if (owned_by_table(t->ownership)) std::free(t->pixels);
  t->pixels = dst;
  t->width = (long)dw;
  t->height = (long)dh;
}

void tex_double_size_checked(int slot) {
  if (slot > 0 && slot < tex_capacity()) tex_double_size(slot);
}

void tex_set_upscale_count(int n) { g_upscale_count = n; }

// The number of doublings applied to each loaded picture.
int tex_get_upscale_count() { return g_upscale_count; }
