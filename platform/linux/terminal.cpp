// Terminal output: without an X display every frame is resized to one pixel
// per character cell and printed as spaces on ANSI background colours.
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/linux/x11_state.h"
#include "platform/sysinfo.h"
#include "platform/terminal.h"
#include "platform/window.h"

namespace {

// Largest terminal side drawn; larger reports are capped.
constexpr int kMaxCells = 1024;
constexpr int kMaxBands = 8;

struct Reference {
  float r, g, b;
  const char* sequence;
};

// Reference colours in table order; each colour prints its own ANSI code.
const Reference kReferences[] = {
    {0.3f, 0.0f, 0.0f, "\33[41m"}, {0.3f, 0.2f, 0.0f, "\33[43m"}, {0.0f, 0.3f, 0.0f, "\33[42m"},
    {0.3f, 0.0f, 0.3f, "\33[45m"}, {0.0f, 0.3f, 0.3f, "\33[46m"}, {0.3f, 0.3f, 0.3f, "\33[47m"},
    {1.0f, 0.0f, 0.0f, "\33[41m"}, {1.0f, 0.5f, 0.0f, "\33[43m"}, {0.0f, 1.0f, 0.0f, "\33[42m"},
    {1.0f, 0.0f, 1.0f, "\33[45m"}, {0.0f, 1.0f, 1.0f, "\33[46m"}, {1.0f, 1.0f, 1.0f, "\33[47m"},
};
const char kBlack[] = "\33[40m";

// The terminal's own band table and threads: the terminal may run on the
// present thread while the main thread's stages use the shared job slots.
struct ResizeJob {
  const uint8_t* src;
  int src_width, src_height, dst_width, dst_height;
  uint8_t* dst;
  int bytes_per_pixel;
  int band_count;
  int band_index[kMaxBands];  // entry k is read by the thread of band k
};

ResizeJob job;

uint8_t* cells = nullptr;
long cell_count = -1;
std::string out;

template <int Bpp>
void resize_rows(const uint8_t* src, int src_width, int src_height, int dst_width, int dst_height,
                 uint8_t* dst, int band, int bands) {
  if (!src || !dst || src_width <= 0 || src_height <= 0 || dst_width <= 0 || dst_height <= 0)
    return;
  const float row_step = static_cast<float>(src_height) / static_cast<float>(dst_height);
  const float col_step = static_cast<float>(src_width) / static_cast<float>(dst_width);
  const size_t src_bytes = static_cast<size_t>(src_width) * static_cast<size_t>(src_height) * Bpp;
  for (int i = 0; i < dst_height; ++i) {
    if (bands > 1 && i % bands != band) continue;
    const size_t sy = static_cast<size_t>(row_step * static_cast<float>(i));
    for (int j = 0; j < dst_width; ++j) {
      const size_t sx = static_cast<size_t>(col_step * static_cast<float>(j));
      const size_t at = (sx + sy * static_cast<size_t>(src_width)) * Bpp;
      if (at + Bpp > src_bytes) continue;
      uint8_t* d = dst + (static_cast<size_t>(i) * static_cast<size_t>(dst_width) + j) * Bpp;
      for (int k = 0; k < Bpp; ++k) d[k] = src[at + k];
    }
  }
}

void resize_band(int band, int bands) {
  if (job.bytes_per_pixel == 4)
    terminal_resize_rows_rgba(job.src, job.src_width, job.src_height, job.dst_width,
                              job.dst_height, job.dst, band, bands);
  else
    terminal_resize_rows_rgb(job.src, job.src_width, job.src_height, job.dst_width,
                             job.dst_height, job.dst, band, bands);
}

void* resize_job(void* entry) {
  resize_band(*static_cast<int*>(entry), job.band_count);
  return nullptr;
}

void write_all(const char* data, size_t size) {
  std::fflush(stdout);
  while (size > 0) {
    ssize_t n = write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

void terminal_resize_rows_rgb(const uint8_t* src, int src_width, int src_height, int dst_width,
                              int dst_height, uint8_t* dst, int band, int bands) {
  resize_rows<3>(src, src_width, src_height, dst_width, dst_height, dst, band, bands);
}

void terminal_resize_rows_rgba(const uint8_t* src, int src_width, int src_height, int dst_width,
                               int dst_height, uint8_t* dst, int band, int bands) {
  resize_rows<4>(src, src_width, src_height, dst_width, dst_height, dst, band, bands);
}

int terminal_resize_bands(int cores, long src_pixels) {
  if (cores <= 1 || src_pixels <= 16383) return 1;
  int n = cores < kMaxBands ? cores : kMaxBands;
  if (src_pixels <= 147455) return 2;
  if (src_pixels <= 262143 && n > 4) return 4;
  return n;
}

void terminal_resize_frame(const uint8_t* src, int src_width, int src_height, int dst_width,
                           int dst_height, uint8_t* dst) {
  job.src = src;
  job.src_width = src_width;
  job.src_height = src_height;
  job.dst_width = dst_width;
  job.dst_height = dst_height;
  job.dst = dst;
  job.bytes_per_pixel = 3;
  if (!src || !dst) return;
  const int n = terminal_resize_bands(sysinfo_cpu_count(), static_cast<long>(src_width) * src_height);
  if (n <= 1) {
    resize_band(0, 0);
    return;
  }
  pthread_t threads[kMaxBands];
  int started[kMaxBands] = {};
  job.band_count = n;
  for (int k = 0; k < n; ++k) job.band_index[k] = k;
  for (int k = 1; k < n; ++k) {
    started[k] = pthread_create(&threads[k], nullptr, resize_job, &job.band_index[k]) == 0;
    if (!started[k]) resize_band(k, n);
  }
  resize_band(0, n);
  for (int k = 1; k < n; ++k)
    if (started[k]) pthread_join(threads[k], nullptr);
}

const char* terminal_cell_background(uint8_t r8, uint8_t g8, uint8_t b8) {
  const float r = r8 / 255.0f, g = g8 / 255.0f, b = b8 / 255.0f;
  const float to_black = r + g + b;
  const char* chosen = kBlack;
  float best = to_black;
  for (const Reference& ref : kReferences) {
    const float dr = ref.r > r ? ref.r - r : r - ref.r;
    const float dg = ref.g > g ? ref.g - g : g - ref.g;
    const float db = ref.b > b ? ref.b - b : b - ref.b;
    const float dist = dr + dg + db;
    if (dist < best) {
      best = dist;
      chosen = ref.sequence;
    }
  }
  return chosen;
}

void terminal_present_image(const uint8_t* pixels, int width, int height) {
  winsize ws{};
  if (ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) != 0) return;
  const int rows = size_cap(ws.ws_row, kMaxCells);
  const int columns = size_cap(ws.ws_col, kMaxCells);
  if (rows <= 1 || columns <= 1) return;
  const long count = static_cast<long>(rows) * columns;
  if (count != cell_count) {
    std::free(cells);
    cells = nullptr;
    cell_count = -1;
    cells = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(count), 3));
    if (!cells) return;
    cell_count = count;
  }
  terminal_resize_frame(pixels, width, height, columns, rows, cells);
  out.clear();
  out += "\33[1;1H";
  for (long c = 0; c < count; ++c) {
    const uint8_t* p = cells + 3 * c;
    out += "\33[1m";
    out += terminal_cell_background(p[0], p[1], p[2]);
    out += ' ';
  }
  write_all(out.data(), out.size());
}

void terminal_present_frame(const uint8_t* pixels) {
  terminal_present_image(pixels, g_window.frame_width, g_window.frame_height);
}
