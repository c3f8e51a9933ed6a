// Terminal output: without an X display every frame is resized to one pixel
// per character cell and printed as spaces on ANSI background colours.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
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

// Ways out of the terminal show. Ctrl-C, SIGTERM and SIGHUP end it, Ctrl-Z
// (SIGTSTP) stops it, and every other exit path calls terminal_restore; each
// first leaves the terminal with its colours reset, the cursor shown and the
// cursor on the line below the picture (the tail). A frame being written is
// cut at its next escape sequence (never inside one) before that.
//
// Frames and the tail go through a description of the terminal of its own,
// opened non-blocking, so that no thread sits in a write that a stalled
// terminal never finishes (Ctrl-S, a stalled link): the frame writer waits
// for room in short polls and looks for requests in between, and the cut
// and the tail are given up when the terminal takes nothing for a while.
//
// The terminal is shared by the writing thread, the signal handlers on any
// thread and the exit paths: 0 idle, 1 a frame is being written, 2 held for
// writing the tail (then the process ends, stops, or draws no more frames).
// A request that finds a frame being written waits in `pending` for the
// writer, which acts on it when the frame is cut; nothing waits for the
// writer in a signal handler.
std::atomic<int> output_state{0};
std::atomic<int> pending{0};       // a signal number, or kEndFrames
std::atomic<int> picture_rows{0};  // rows of the picture on the terminal; 0 before the first frame
std::atomic<pid_t> picture_owner{0};  // the process that drew it; forked children leave it alone
std::atomic<int> terminal_fd{-1};     // the non-blocking description; -1: standard output itself
std::atomic<bool> frames_ended{false};
std::atomic<bool> handlers_installed{false};
dev_t terminal_device = 0;
ino_t terminal_inode = 0;

// The request of an exit path: the tail, and no frame after it.
constexpr int kEndFrames = -1;
// Ctrl-C, SIGTERM and SIGHUP end the show; Ctrl-Z stops it.
constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP};
// How long the cut and the tail wait for a terminal that takes nothing.
constexpr long kTailWaitMs = 500;
// How often the frame writer looks for requests while the terminal is full.
constexpr int kRequestCheckMs = 20;

long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int output_fd() {
  const int fd = terminal_fd.load();
  return fd >= 0 ? fd : STDOUT_FILENO;
}

// The non-blocking description of the terminal on standard output, opened
// again when standard output became another terminal. Only the frame writer
// calls it. Without /proc the frames go to standard output itself.
void refresh_output_fd() {
  struct stat now {};
  if (fstat(STDOUT_FILENO, &now) != 0) return;
  const int old = terminal_fd.load();
  if (old >= 0 && now.st_dev == terminal_device && now.st_ino == terminal_inode) return;
  int fd = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat opened {};
  if (fd >= 0 && (fstat(fd, &opened) != 0 || opened.st_rdev != now.st_rdev || !S_ISCHR(opened.st_mode))) {
    close(fd);
    fd = -1;
  }
  terminal_fd.store(fd);
  terminal_device = now.st_dev;
  terminal_inode = now.st_ino;
  if (old >= 0) close(old);
}

// Writes everything before the deadline (ms on now_ms), waiting for room in
// the terminal; false when the output failed or the time ran out.
// Async-signal-safe.
bool write_until(int fd, const char* data, size_t size, long deadline) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const long left = deadline - now_ms();
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, static_cast<int>(left));
  }
  return true;
}

// Colours off, cursor shown, the cursor on the picture's last row and one
// line further, where the shell's prompt or a message will be; only in the
// process that drew the picture. Async-signal-safe.
void write_tail(long deadline) {
  const int rows = picture_rows.load();
  if (rows <= 0 || picture_owner.load() != getpid()) return;
  char tail[48] = "\33[0m\33[?25h\33[";
  size_t at = std::strlen(tail);
  char digits[12];
  int n = 0;
  for (int r = rows; r > 0 && n < 11; r /= 10) digits[n++] = static_cast<char>('0' + r % 10);
  while (n > 0) tail[at++] = digits[--n];
  for (const char* rest = ";1H\r\n"; *rest; ++rest) tail[at++] = *rest;
  write_until(output_fd(), tail, at, deadline);
}

void set_handler(int signal_number, void (*handler)(int));

// Ends the process by the signal. Async-signal-safe.
[[noreturn]] void end_by_signal(int signal_number) {
  set_handler(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  // In a handler the signal is blocked until it returns; unblocked, it is
  // delivered at once.
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);  // not reached
}

void on_signal(int signal_number);

// Stops the process as Ctrl-Z does by default; returns when it goes on
// (SIGCONT), with the handler back. Async-signal-safe.
void stop_process() {
  set_handler(SIGTSTP, SIG_DFL);
  sigset_t set, old;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &set, &old);
  raise(SIGTSTP);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  set_handler(SIGTSTP, on_signal);
}

// Acts on a request while holding the terminal: the tail, then the end, the
// stop (the terminal is idle again afterwards; the next frame redraws the
// picture) or no more frames.
void act(int request, long deadline) {
  write_tail(deadline);
  if (request == kEndFrames) {
    frames_ended.store(true);
    return;
  }
  if (request == SIGTSTP) {
    stop_process();
    output_state.store(0);
    return;
  }
  end_by_signal(request);
}

// Takes the terminal for the pending request when nothing is being written,
// and acts on it. `deadline` 0: the waits start now.
void act_if_idle(long deadline) {
  for (;;) {
    int idle = 0;
    if (!output_state.compare_exchange_strong(idle, 2)) return;
    const int request = pending.exchange(0);
    if (request == 0) {
      output_state.store(0);
      if (pending.load() == 0) return;  // else a request came meanwhile
      continue;
    }
    act(request, deadline ? deadline : now_ms() + kTailWaitMs);
    if (request == kEndFrames) return;  // the terminal stays held
    deadline = 0;
  }
}

// Puts a request in unless one that weighs more waits already: an end
// signal weighs most, then the end of the frames, then a stop.
int request_weight(int what) {
  if (what == 0) return 0;
  if (what == SIGTSTP) return 1;
  if (what == kEndFrames) return 2;
  return 3;
}

void request(int what) {
  int current = pending.load();
  while (request_weight(what) > request_weight(current) && !pending.compare_exchange_weak(current, what)) {
  }
}

void on_signal(int signal_number) {
  const int saved_errno = errno;
  if (picture_owner.load() != getpid() || frames_ended.load()) {
    // A forked child (a sound channel), or the tail is written already and
    // an exit path is under way: what the signal does by default.
    if (signal_number == SIGTSTP)
      stop_process();
    else
      end_by_signal(signal_number);
  } else {
    request(signal_number);
    // While a frame is written its writer acts when the frame is cut.
    act_if_idle(0);
  }
  errno = saved_errno;
}

void set_handler(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  if (handler != SIG_DFL)
    for (int other : kHandledSignals) sigaddset(&action.sa_mask, other);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

// Installed with the first frame; a signal that the program was started
// with ignored (nohup, a background job) stays ignored.
void install_end_handlers() {
  if (handlers_installed.exchange(true)) return;
  for (int signal_number : kHandledSignals) {
    struct sigaction old {};
    if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    set_handler(signal_number, on_signal);
  }
  std::atexit(terminal_restore);
}

// Writes one frame; a request that comes meanwhile cuts it before its next
// escape sequence. Returns the deadline of the cut's waits, 0 when the frame
// was not cut.
long write_frame(int fd, const std::string& frame) {
  size_t done = 0;
  while (done < frame.size()) {
    if (pending.load()) {
      const long deadline = now_ms() + kTailWaitMs;
      const size_t cut = frame.find('\33', done);
      write_until(fd, frame.data() + done, (cut == std::string::npos ? frame.size() : cut) - done, deadline);
      return deadline;
    }
    const size_t chunk = frame.size() - done < 65536 ? frame.size() - done : 65536;
    const ssize_t n = write(fd, frame.data() + done, chunk);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, kRequestCheckMs);
    } else if (n == 0 || errno != EINTR) {
      return 0;  // the terminal is gone
    }
  }
  return 0;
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
  std::fflush(stdout);
  int idle = 0;
  if (!output_state.compare_exchange_strong(idle, 1)) return;  // ending, stopping or ended
  refresh_output_fd();
  picture_owner.store(getpid());
  picture_rows.store(rows);
  const long deadline = write_frame(output_fd(), out);
  output_state.store(0);
  if (pending.load()) act_if_idle(deadline);
}

void terminal_restore() {
  if (frames_ended.load()) return;
  request(kEndFrames);
  act_if_idle(0);
  // A frame being written is cut first, and its writer writes the tail;
  // a stop under way goes on and then the tail follows.
  const long give_up = now_ms() + 2 * kTailWaitMs + 100;
  while (!frames_ended.load() && now_ms() < give_up) {
    if (output_state.load() == 0) act_if_idle(0);
    const timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
}

void terminal_present_frame(const uint8_t* pixels) {
  terminal_present_image(pixels, g_window.frame_width, g_window.frame_height);
}
