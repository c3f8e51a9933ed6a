// Terminal output: without an X display every frame is resized to one pixel
// per character cell and printed as spaces on ANSI background colours.
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/x11_state.h"
#include "platform/sysinfo.h"
#include "platform/terminal.h"
#include "platform/window.h"

namespace {

// Largest terminal side drawn, which bounds the cell image; a larger
// terminal shows the picture in its top-left part (each row is positioned
// on its own, so nothing shears).
constexpr int kMaxCells = 4096;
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

// Writes everything, retrying after interruptions; false when the output
// failed.
bool write_fully(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Ending on a signal. Ctrl-C, SIGTERM and SIGHUP are the only ways out of
// the terminal show; the terminal is left with its colours reset, the cursor
// shown and the prompt on the line below the picture, and then the process
// ends by the signal. A frame being written is cut at the next escape
// sequence (never inside one) before that. The state is shared by the
// writing thread and the handler on any thread: 0 idle, 1 a frame is being
// written, 2 the process is ending.
std::atomic<int> output_state{0};
std::atomic<int> pending_signal{0};  // a signal that came while a frame was written
std::atomic<int> picture_rows{0};    // rows of the picture on the terminal; 0 before the first frame
std::atomic<bool> handlers_installed{false};

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Writes the end of the terminal show and ends the process by the signal.
// Only async-signal-safe calls: it runs in the signal handler too.
void end_by_signal(int signal_number) {
  const int rows = picture_rows.load();
  if (rows > 0) {
    // Colours off, cursor shown, the cursor on the picture's last row and
    // one line further, where the shell's prompt will be.
    char tail[48] = "\33[0m\33[?25h\33[";
    size_t at = std::strlen(tail);
    char digits[12];
    int n = 0;
    for (int r = rows; r > 0 && n < 11; r /= 10) digits[n++] = static_cast<char>('0' + r % 10);
    while (n > 0) tail[at++] = digits[--n];
    for (const char* rest = ";1H\r\n"; *rest; ++rest) tail[at++] = *rest;
    write_fully(tail, at);
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  raise(signal_number);
  // In the handler the signal is blocked until it returns; elsewhere it is
  // delivered at once.
}

// Takes the terminal for ending when nothing is being written.
void end_if_idle() {
  int idle = 0;
  if (!output_state.compare_exchange_strong(idle, 2)) return;
  if (const int signal_number = pending_signal.exchange(0))
    end_by_signal(signal_number);
  else
    output_state.store(0);
}

void on_end_signal(int signal_number) {
  const int saved_errno = errno;
  pending_signal.store(signal_number);
  // While a frame is written its writer ends the process when it is done.
  end_if_idle();
  errno = saved_errno;
}

// Installed with the first frame; a signal that the program was started
// with ignored (nohup, a background job) stays ignored.
void install_end_handlers() {
  if (handlers_installed.exchange(true)) return;
  for (int signal_number : kEndSignals) {
    struct sigaction old {};
    if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    for (int other : kEndSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
  }
}

// Writes one frame; when an ending signal comes meanwhile, the frame is cut
// before its next escape sequence.
void write_frame(const std::string& frame) {
  std::fflush(stdout);
  size_t done = 0;
  while (done < frame.size()) {
    if (pending_signal.load()) {
      const size_t cut = frame.find('\33', done);
      write_fully(frame.data() + done, (cut == std::string::npos ? frame.size() : cut) - done);
      return;
    }
    const size_t chunk = frame.size() - done < 65536 ? frame.size() - done : 65536;
    ssize_t n = write(STDOUT_FILENO, frame.data() + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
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
  // The size of the terminal that the frames go to.
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return;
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
  char position[32];
  for (int i = 0; i < rows; ++i) {
    std::snprintf(position, sizeof position, "\33[%d;1H", i + 1);
    out += position;
    for (int j = 0; j < columns; ++j) {
      const uint8_t* p = cells + 3 * (static_cast<long>(i) * columns + j);
      out += "\33[1m";
      out += terminal_cell_background(p[0], p[1], p[2]);
      out += ' ';
    }
  }
  install_end_handlers();
  int idle = 0;
  if (!output_state.compare_exchange_strong(idle, 1)) return;  // the process is ending
  picture_rows.store(rows);
  write_frame(out);
  output_state.store(0);
  if (pending_signal.load()) end_if_idle();
}

void terminal_present_frame(const uint8_t* pixels) {
  terminal_present_image(pixels, g_window.frame_width, g_window.frame_height);
}
