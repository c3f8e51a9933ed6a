// Terminal output: cell colours, the banded resize and whole frames printed
// to a pseudo-terminal of known size, and the terminal show's ways out
// (signals, Ctrl-Z, exit paths) leaving the terminal usable.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "demo/show.h"
#include "platform/audio.h"
#include "platform/linux/audio_alsa.h"
#include "platform/linux/x11_state.h"
#include "platform/present.h"
#include "platform/terminal.h"
#include "platform/window.h"
#include "tests/fixtures/build_program.h"
#include "tests/fixtures/ci_skip.h"
#include "tests/fixtures/sound_files.h"
#include "tests/fixtures/test_seed.h"
#include "tests/platform_linux/capture.h"
#include "tests/platform_linux/x_server.h"
#include "vartok_engine/render/compositor.h"
#include "vartok_engine/scene/object_table.h"

namespace {

TEST(TerminalColour, EachReferenceHasItsOwnCode) {
  struct Case {
    uint8_t r, g, b;
    const char* sequence;
  } cases[] = {
      {255, 255, 255, "\33[47m"}, {0, 0, 0, "\33[40m"},     {255, 0, 0, "\33[41m"},
      {0, 255, 0, "\33[42m"},     {255, 128, 0, "\33[43m"}, {255, 0, 255, "\33[45m"},
      {0, 255, 255, "\33[46m"},   {77, 0, 0, "\33[41m"},    {0, 77, 0, "\33[42m"},
      {77, 51, 0, "\33[43m"},     {77, 77, 77, "\33[47m"},  {0, 0, 255, "\33[40m"},
      {10, 10, 10, "\33[40m"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(terminal_cell_background(c.r, c.g, c.b), c.sequence)
        << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

std::vector<uint8_t> gradient(int w, int h) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 31 + i / 7);
  return p;
}

TEST(TerminalResize, PicksNearestSourcePixels) {
  auto src = gradient(8, 6);
  std::vector<uint8_t> dst(4 * 3 * 3, 0);
  terminal_resize_rows_rgb(src.data(), 8, 6, 4, 3, dst.data(), 0, 0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(dst[(i * 4 + j) * 3 + k], src[((2 * i) * 8 + 2 * j) * 3 + k]) << j << "," << i;
}

TEST(TerminalResize, BandsTakeRowsModuloTheCountAndMatchOneBand) {
  const int sw = 123, sh = 77, dw = 80, dh = 24;
  auto src = gradient(sw, sh);
  std::vector<uint8_t> one(dw * dh * 3, 0xAB);
  terminal_resize_rows_rgb(src.data(), sw, sh, dw, dh, one.data(), 0, 1);
  for (int bands = 2; bands <= 8; ++bands) {
    std::vector<uint8_t> all(one.size(), 0xAB);
    for (int band = 0; band < bands; ++band) {
      std::vector<uint8_t> alone(one.size(), 0xAB);
      terminal_resize_rows_rgb(src.data(), sw, sh, dw, dh, alone.data(), band, bands);
      for (int i = 0; i < dh; ++i) {
        const bool same = std::memcmp(&alone[i * dw * 3], &one[i * dw * 3], dw * 3) == 0;
        ASSERT_EQ(same, i % bands == band) << band << "/" << bands << " row " << i;
      }
      terminal_resize_rows_rgb(src.data(), sw, sh, dw, dh, all.data(), band, bands);
    }
    EXPECT_EQ(all, one) << bands;
  }
  // The threaded driver gives the same cells.
  auto big = gradient(1024, 512);
  std::vector<uint8_t> single(dw * dh * 3, 0), threaded(dw * dh * 3, 0);
  terminal_resize_rows_rgb(big.data(), 1024, 512, dw, dh, single.data(), 0, 0);
  terminal_resize_frame(big.data(), 1024, 512, dw, dh, threaded.data());
  EXPECT_EQ(single, threaded);
}

TEST(TerminalResize, RgbaWorkerCopiesFourBytes) {
  const uint8_t src[2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t dst[4 * 4] = {};
  terminal_resize_rows_rgba(src, 2, 1, 4, 1, dst, 0, 0);
  const uint8_t want[16] = {1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8};
  EXPECT_EQ(0, std::memcmp(dst, want, sizeof want));
}

TEST(TerminalResize, BandCounts) {
  struct Case {
    int cores;
    long pixels;
    int bands;
  } cases[] = {{8, 1024 * 512, 8}, {8, 512 * 256, 2}, {8, 100 * 100, 1}, {1, 1024 * 512, 1},
               {8, 16383, 1},      {8, 16384, 2},     {8, 200000, 4},    {3, 200000, 3},
               {16, 1024 * 512, 8}, {8, 262144, 8}};
  for (const Case& c : cases)
    EXPECT_EQ(terminal_resize_bands(c.cores, c.pixels), c.bands) << c.cores << " " << c.pixels;
}

TEST(TerminalFrame, EightyByTwentyFourGetsOneFrameOf1920Cells) {
  // Top half red, bottom half white, one pixel per cell after scaling down.
  const int w = 160, h = 48;
  std::vector<uint8_t> image(w * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &image[(y * w + x) * 3];
      p[0] = 255;
      p[1] = p[2] = y < h / 2 ? 0 : 255;
    }
  run_isolated([&] {
    std::string text = print_to_terminal(80, 24, [&] { terminal_present_image(image.data(), w, h); });
    int rows = 0;
    auto cells = cells_of(text, &rows);
    ASSERT_EQ(cells.size(), 1920u);
    EXPECT_EQ(rows, 24);
    EXPECT_EQ(cells.front(), "\33[41m");
    EXPECT_EQ(cells[11 * 80 + 79], "\33[41m");
    EXPECT_EQ(cells[12 * 80], "\33[47m");
    EXPECT_EQ(cells.back(), "\33[47m");
  }, true);
}

TEST(TerminalFrame, ResizedTerminalResizesThePicture) {
  std::vector<uint8_t> image(64 * 64 * 3, 255);
  run_isolated([&] {
    auto first = cells_of(print_to_terminal(80, 24, [&] { terminal_present_image(image.data(), 64, 64); }));
    auto second = cells_of(print_to_terminal(40, 10, [&] { terminal_present_image(image.data(), 64, 64); }));
    EXPECT_EQ(first.size(), 1920u);
    EXPECT_EQ(second.size(), 400u);
  }, true);
}

// The size is that of the terminal the frames go to (standard output), not
// of another terminal on standard input.
TEST(TerminalFrame, SizeComesFromStandardOutput) {
  std::vector<uint8_t> image(64 * 64 * 3, 255);
  run_isolated([&] {
    ASSERT_TRUE(terminal_on(STDIN_FILENO, 40, 10));
    int rows = 0;
    auto cells = cells_of(print_to_terminal(80, 24, [&] { terminal_present_image(image.data(), 64, 64); }), &rows);
    EXPECT_EQ(cells.size(), 1920u);
    EXPECT_EQ(rows, 24);
  }, true);
}

// Wide terminals get every cell, each row at its own place; beyond the
// largest side drawn the picture fills the top-left part, still row by row.
TEST(TerminalFrame, LargeTerminalsGetEachRowAtItsPlace) {
  struct Case {
    unsigned short columns, rows;
    int drawn_columns, drawn_rows;
  } cases[] = {{2000, 500, 2000, 500}, {1025, 3, 1025, 3}, {5000, 4, 4096, 4}};
  std::vector<uint8_t> image(64 * 64 * 3, 255);
  run_isolated([&] {
    for (const Case& c : cases) {
      int rows = 0;
      auto cells = cells_of(print_to_terminal(c.columns, c.rows, [&] { terminal_present_image(image.data(), 64, 64); }),
                            &rows);
      EXPECT_EQ(rows, c.drawn_rows) << c.columns << "x" << c.rows;
      EXPECT_EQ(cells.size(), static_cast<size_t>(c.drawn_columns) * c.drawn_rows) << c.columns << "x" << c.rows;
    }
  }, true);
}

TEST(TerminalFrame, NothingIsPrintedWithoutATerminalSize) {
  std::vector<uint8_t> image(16 * 16 * 3, 255);
  run_isolated([&] {
    // One row or one column is too small; standard output that is no
    // terminal reports no size at all, even with a terminal on standard input.
    EXPECT_EQ(print_to_terminal(80, 1, [&] { terminal_present_image(image.data(), 16, 16); }), "");
    EXPECT_EQ(print_to_terminal(1, 24, [&] { terminal_present_image(image.data(), 16, 16); }), "");
    ASSERT_TRUE(terminal_on(STDIN_FILENO, 80, 24));
    int out = memfd_create("terminal-out", 0);
    int saved_out = dup(STDOUT_FILENO);
    dup2(out, STDOUT_FILENO);
    terminal_present_image(image.data(), 16, 16);
    dup2(saved_out, STDOUT_FILENO);
    EXPECT_EQ(lseek(out, 0, SEEK_END), 0);
    close(out);
    close(saved_out);
  }, true);
}

// True when the text ends outside an escape sequence: its last one is
// complete.
bool ends_between_sequences(const std::string& text) {
  const size_t last = text.rfind('\33');
  if (last == std::string::npos) return true;
  const size_t end = text.find_first_of("mH", last);
  return end != std::string::npos;
}

// Sends a signal to the process as `kill` and the terminal do. Under
// ThreadSanitizer it goes to the main thread: the sanitizer holds a signal
// back until the thread it came to makes its next library call, and drops it
// when that thread ends first (the resize bands and the present thread end
// with every frame), so the process would draw on as if it never came.
void send_signal(pid_t pid, int signal_number) {
#if defined(__SANITIZE_THREAD__)
  syscall(SYS_tgkill, pid, pid, signal_number);
#else
  kill(pid, signal_number);
#endif
}

// A 1024 x 512 frame of varied colours, big enough that one frame fills a
// terminal's buffer.
std::vector<uint8_t> show_frame() {
  std::vector<uint8_t> image(1024 * 512 * 3);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 37 + i / 3001);
  return image;
}

// Ctrl-C, SIGTERM and SIGHUP at random moments, while a frame is written
// or between frames, on the main or the present thread: the output ends
// with the colours reset, the cursor shown and the cursor below the
// picture, nothing before it stops inside an escape sequence, and the
// process ends by the signal.
TEST(TerminalSignals, EndTheShowWithTheTerminalReset) {
  // The user-mode emulator of the 32-bit run does not deliver a signal to a
  // guest handler that re-raises it the way the kernel does (the child dies
  // of SIGSEGV inside the emulator); the native run checks the handler.
  if (build_program::kEmulated) GTEST_SKIP() << "signals to a re-raising handler are not emulated faithfully";
  const std::string tail = "\33[0m\33[?25h\33[24;1H\r\n";
  const std::vector<uint8_t> image = show_frame();
  unsigned seed = test_seed();
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
    for (bool async : {false, true})
      for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(testing::Message() << "signal " << signal_number << (async ? " async" : " sync") << " run " << run);
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 24;
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        fflush(stdout);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
          close(master);
          dup2(slave, STDOUT_FILENO);
          g_window.frame_width = 1024;
          g_window.frame_height = 512;
          for (int n = 0; n < 100000; ++n) {
            if (async)
              present_frame_async(image.data(), 1024, 512);
            else
              terminal_present_image(image.data(), 1024, 512);
            usleep(static_cast<useconds_t>(n % 3 * 700));
          }
          _exit(0);
        }
        close(slave);
        std::string text;
        const int wait_bytes = 20000 + static_cast<int>(rand_r(&seed) % 200000);
        bool sent = false;
        for (;;) {
          pollfd p{master, POLLIN, 0};
          if (poll(&p, 1, 5000) <= 0) break;
          char buf[65536];
          const ssize_t n = read(master, buf, sizeof buf);
          if (n <= 0) break;  // the child and its terminal are gone
          text.append(buf, static_cast<size_t>(n));
          if (!sent && text.size() >= static_cast<size_t>(wait_bytes)) {
            send_signal(pid, signal_number);
            sent = true;
          }
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(master);
        ASSERT_TRUE(sent);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal_number);
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
        EXPECT_TRUE(ends_between_sequences(text.substr(0, text.size() - tail.size())));
        EXPECT_EQ(text.find(tail), text.size() - tail.size()) << "the end was written twice";
      }
}

// --- The terminal show's other ways out, each in a process of its own ---------------------

using Clock = std::chrono::steady_clock;

// A process that draws on a pseudo-terminal of the given size (raw, so that
// nothing is rewritten on the way), its standard error there too; the test
// holds the other end and reads it only when it says so.
struct ShowOnTerminal {
  pid_t pid = -1;
  int master = -1;
  std::string text;
  int status = 0;

  // `own_group`: the process leads a process group of its own, as a shell
  // runs a job (the group is not orphaned, so Ctrl-Z can stop it).
  ShowOnTerminal(unsigned short columns, unsigned short rows, const std::function<void()>& body,
                 bool own_group = false) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return;
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    fflush(stdout);
    fflush(stderr);
    pid = fork();
    if (pid == 0) {
      close(master);
      if (own_group) setpgid(0, 0);
      dup2(slave, STDOUT_FILENO);
      dup2(slave, STDERR_FILENO);
      close(slave);
      body();
      _exit(0);
    }
    if (pid > 0 && own_group) setpgid(pid, pid);  // whichever of the two comes first
    close(slave);
  }
  ~ShowOnTerminal() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
  }
  bool ok() const { return pid > 0 && master >= 0; }

  // Reads what comes within the time; false when every writer closed the
  // terminal.
  bool read_for(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return true;
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[65536];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) return false;
      text.append(buf, static_cast<size_t>(n));
    }
  }
  // Reads until the text holds `bytes` bytes; whether it does within the time.
  bool read_bytes(size_t bytes, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (text.size() < bytes && Clock::now() < end)
      if (!read_for(20)) break;
    return text.size() >= bytes;
  }
  // Reads until `mark` comes after byte `from`; whether it does within the time.
  bool read_until(const std::string& mark, size_t from, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (text.find(mark, from) == std::string::npos && Clock::now() < end)
      if (!read_for(20)) break;
    return text.find(mark, from) != std::string::npos;
  }
  // Reads until nothing came for `quiet_ms`, within the time.
  void read_until_quiet(int quiet_ms, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      const size_t before = text.size();
      if (!read_for(quiet_ms) || text.size() == before) return;
    }
  }
  // Reads until every writer closed the terminal and then waits for the
  // process; whether both happened within the time (the status in `status`).
  bool read_to_end(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end)
      if (!read_for(20)) return ended_within(static_cast<int>(
                             std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count()));
    return false;
  }
  // Waits for the process to end without reading the terminal; whether it
  // ended within the time.
  bool ended_within(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    do {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return true;
      }
      usleep(5000);
    } while (Clock::now() < end);
    return false;
  }
  // Waits for the process to stop, reading the terminal meanwhile; whether
  // it stopped within the time.
  bool stopped_within(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      int st = 0;
      if (waitpid(pid, &st, WNOHANG | WUNTRACED) == pid) {
        if (WIFSTOPPED(st)) return true;
        status = st;
        pid = -1;
        return false;
      }
      read_for(5);
    }
    return false;
  }
  // The last bytes of the text, for failure messages.
  std::string last(size_t bytes = 200) const {
    return text.substr(text.size() > bytes ? text.size() - bytes : 0);
  }
};

// The end of the terminal show on a terminal of this many rows.
std::string tail_for_rows(int rows) { return "\33[0m\33[?25h\33[" + std::to_string(rows) + ";1H\r\n"; }

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Draws frames as the show does, on the main thread or the present thread,
// for as long as the test lets it.
void draw_frames(const std::vector<uint8_t>& image, bool async, useconds_t pause) {
  g_window.frame_width = 1024;
  g_window.frame_height = 512;
  for (int n = 0; n < 1000000; ++n) {
    if (async)
      present_frame_async(image.data(), 1024, 512);
    else
      terminal_present_image(image.data(), 1024, 512);
    if (pause) usleep(pause);
  }
}

// A test whose forked process starts threads (present, resize bands) is run
// alone under ThreadSanitizer, as ctest does: see run_isolated.
bool threads_forbidden_after_fork() {
#if defined(__SANITIZE_THREAD__)
  return process_thread_count() > 1;
#else
  return false;
#endif
}

// Ctrl-S, a stalled link or a terminal that cannot keep up: the terminal
// takes nothing while a frame is written, and the show is asked to end. It
// ends within a second or so by the signal whatever the terminal does; when
// the terminal reads again right after, it still gets the end.
TEST(TerminalSignals, EndTheShowWhileTheTerminalTakesNothing) {
  if (build_program::kEmulated) GTEST_SKIP() << "signals to a re-raising handler are not emulated faithfully";
  if (threads_forbidden_after_fork()) GTEST_SKIP() << "threads exist before the fork: run this test alone";
  const std::vector<uint8_t> image = show_frame();
  const std::string tail = tail_for_rows(60);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
    for (bool async : {false, true})
      for (bool reads_again : {false, true}) {
        SCOPED_TRACE(testing::Message() << "signal " << signal_number << (async ? " async" : " sync")
                                        << (reads_again ? ", the terminal reads again" : ", never read again"));
        // 200 x 60 cells: one frame is larger than what the terminal holds.
        ShowOnTerminal show(200, 60, [&] { draw_frames(image, async, 0); });
        ASSERT_TRUE(show.ok());
        ASSERT_TRUE(show.read_bytes(1, 30000)) << "nothing drawn";
        // The writer fills the terminal and waits in its write.
        usleep(300000);
        const auto sent = Clock::now();
        send_signal(show.pid, signal_number);
        if (reads_again) {
          usleep(50000);
          ASSERT_TRUE(show.read_to_end(20000)) << "the show did not end";
        } else {
          // Generous for a loaded machine; the show itself gives up on the
          // terminal within a second.
          ASSERT_TRUE(show.ended_within(10000)) << "the show did not end while its terminal took nothing";
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
        std::printf("signal %d %s %s: ended %.3f s after the signal\n", signal_number, async ? "async" : "sync",
                    reads_again ? "read again" : "never read", seconds);
        ASSERT_TRUE(WIFSIGNALED(show.status)) << "exit status " << WEXITSTATUS(show.status);
        EXPECT_EQ(WTERMSIG(show.status), signal_number);
        if (reads_again) {
          ASSERT_GE(show.text.size(), tail.size());
          EXPECT_EQ(show.text.substr(show.text.size() - tail.size()), tail);
          EXPECT_TRUE(ends_between_sequences(show.text.substr(0, show.text.size() - tail.size())));
          EXPECT_EQ(count_of(show.text, tail), 1u);
        }
      }
}

// Ctrl-Z: the show stops with the colours reset, the cursor shown and the
// prompt below the picture; `fg` (SIGCONT) goes on with the show, and it
// still ends with the terminal reset.
TEST(TerminalSignals, CtrlZStopsWithTheTerminalResetAndTheShowGoesOn) {
  if (build_program::kEmulated) GTEST_SKIP() << "signals to a re-raising handler are not emulated faithfully";
  if (threads_forbidden_after_fork()) GTEST_SKIP() << "threads exist before the fork: run this test alone";
  const std::vector<uint8_t> image = show_frame();
  const std::string tail = tail_for_rows(24);
  unsigned seed = test_seed();
  for (bool async : {false, true})
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE(testing::Message() << (async ? "async" : "sync") << " run " << run);
      ShowOnTerminal show(80, 24, [&] { draw_frames(image, async, 300); }, true);
      ASSERT_TRUE(show.ok());
      ASSERT_TRUE(show.read_bytes(20000 + rand_r(&seed) % 100000, 30000)) << "too little drawn";
      send_signal(show.pid, SIGTSTP);
      ASSERT_TRUE(show.stopped_within(10000)) << "not stopped: " << show.last();
      show.read_until_quiet(200, 5000);
      ASSERT_GE(show.text.size(), tail.size());
      EXPECT_EQ(show.text.substr(show.text.size() - tail.size()), tail) << show.last();
      EXPECT_TRUE(ends_between_sequences(show.text.substr(0, show.text.size() - tail.size())));
      const size_t stopped_at = show.text.size();
      kill(show.pid, SIGCONT);
      EXPECT_TRUE(show.read_until("\33[1;1H", stopped_at, 10000)) << "no frame after going on";
      send_signal(show.pid, SIGTERM);
      ASSERT_TRUE(show.read_to_end(20000)) << "the show did not end";
      ASSERT_TRUE(WIFSIGNALED(show.status));
      EXPECT_EQ(WTERMSIG(show.status), SIGTERM);
      EXPECT_EQ(show.text.substr(show.text.size() - tail.size()), tail) << show.last();
      EXPECT_EQ(count_of(show.text, tail), 2u);
    }
}

// Ctrl-C reaches the whole foreground group, the sound children too: only
// the show writes the end, once.
TEST(TerminalSignals, SoundChildrenLeaveTheEndToTheShow) {
  if (build_program::kEmulated) GTEST_SKIP() << "signals to a re-raising handler are not emulated faithfully";
  sound_fixtures::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  // The default sound device takes everything at once and keeps nothing.
  const std::string conf = "pcm.!default {\n  type null\n}\n";
  const std::string config = dir.write("asound.conf", sound_fixtures::Bytes(conf.begin(), conf.end()));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // A small picture: the resize runs on this thread alone.
  std::vector<uint8_t> image(64 * 64 * 3, 200);
  static std::vector<short> sound(44100 * 2, 1000);
  ShowOnTerminal show(80, 24, [&] {
    close(ready[0]);
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    terminal_present_image(image.data(), 64, 64);
    audio_play_buffer(sound.data(), 0, 1, static_cast<int>(sound.size() * sizeof(short)));
    // Whether the channel's child is still playing.
    usleep(100000);
    const pid_t child = audio_channels.pid[0];
    const char playing = child > 0 && waitpid(child, nullptr, WNOHANG) == 0 ? 'p' : 'n';
    ssize_t ignored = write(ready[1], &playing, 1);
    (void)ignored;
    for (int n = 0; n < 100000; ++n) {
      terminal_present_image(image.data(), 64, 64);
      usleep(2000);
    }
  }, true);
  close(ready[1]);
  ASSERT_TRUE(show.ok());
  // The terminal is read meanwhile: a frame does not fit in what it holds.
  char playing = 0;
  for (int waited = 0; waited < 30000 && !playing; waited += 20) {
    show.read_for(20);
    pollfd p{ready[0], POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {
      ASSERT_EQ(read(ready[0], &playing, 1), 1);
    }
  }
  close(ready[0]);
  ASSERT_NE(playing, 0) << "the show did not start its sound";
  if (playing != 'p') SKIP_UNLESS_CI("no sound child keeps playing here");
  show.read_for(100);
  kill(-show.pid, SIGINT);
  ASSERT_TRUE(show.read_to_end(20000)) << "the show or its sound child did not end";
  ASSERT_TRUE(WIFSIGNALED(show.status));
  EXPECT_EQ(WTERMSIG(show.status), SIGINT);
  const std::string tail = tail_for_rows(24);
  EXPECT_EQ(count_of(show.text, tail), 1u) << show.last();
  EXPECT_EQ(show.text.substr(show.text.size() - tail.size()), tail) << show.last();
}

// Every other way out of the terminal show: the colours are reset and the
// cursor shown before the message, which starts on a line of its own below
// the picture, and nothing is drawn after it.
TEST(TerminalExits, EveryWayOutResetsTheTerminalBeforeItsMessage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr bool kSanitized = true;
#else
  constexpr bool kSanitized = false;
#endif
  const std::vector<uint8_t> image = show_frame();
  // Frames on the main thread, or on the present thread while the main
  // thread takes the way out.
  auto frames = [&](bool async) {
    g_window.frame_width = 1024;
    g_window.frame_height = 512;
    terminal_present_image(image.data(), 1024, 512);
    for (int n = 0; async && n < 3; ++n) present_frame_async(image.data(), 1024, 512);
  };
  // What a case needs: an allocation that fails (a sanitizer's allocator
  // reports it instead) or, besides, an address-space limit (which would
  // hold the emulator of the 32-bit run too).
  enum class Needs { Nothing, FailingAllocation, AddressLimit };
  struct Case {
    const char* name;
    bool async;
    Needs needs;
    std::function<void()> way_out;
    int exit_status;
    std::string message;
  } cases[] = {
      {"the end of the show", false, Needs::Nothing, [] { std::exit(0); }, 0, ""},
      {"an exit path, then the end", false, Needs::Nothing,
       [] {
         terminal_restore();
         std::exit(0);
       },
       0, ""},
      {"a fatal error while the present thread draws", true, Needs::Nothing,
       [] {
         terminal_restore();
         ssize_t ignored = write(STDERR_FILENO, "fatal\n", 6);
         (void)ignored;
         present_join_thread();  // only so that ThreadSanitizer sees no thread left behind
         _exit(3);
       },
       3, "fatal\n"},
      {"the compositor's size mismatch", false, Needs::Nothing,
       [] { compose_image(nullptr, 16, 8, nullptr, 15, 8); }, EXIT_FAILURE,
       std::string(kComposeSizeMessage) + "\n"},
      {"the show out of memory", true, Needs::FailingAllocation,
       [] {
         show_end_on_out_of_memory();
         // More than any address space holds, on 32 bits too.
         volatile size_t too_much = SIZE_MAX - 4096;
         void* p = ::operator new(too_much);
         ::operator delete(p);
       },
       1, kOutOfMemoryMessage},
      {"the engine out of memory", false, Needs::AddressLimit,
       [] {
         // Room for little more than what the process has now.
         rlimit limit{};
         getrlimit(RLIMIT_AS, &limit);
         long pages = 0;
         if (FILE* f = std::fopen("/proc/self/statm", "r")) {
           if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
           std::fclose(f);
         }
         limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (16u << 20);
         setrlimit(RLIMIT_AS, &limit);
         obj_ensure_capacity(OBJ_MAX_SLOTS - 1, 0);
       },
       EXIT_FAILURE, "object table: out of memory ("},
  };
  const std::string tail = tail_for_rows(24);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs != Needs::Nothing && kSanitized) continue;
    if (c.needs == Needs::AddressLimit && build_program::kEmulated) continue;
    if (c.async && threads_forbidden_after_fork()) continue;
    ShowOnTerminal show(80, 24, [&] {
      frames(c.async);
      c.way_out();
      _exit(99);  // not reached
    });
    ASSERT_TRUE(show.ok());
    ASSERT_TRUE(show.read_to_end(60000)) << "did not end";
    ASSERT_TRUE(WIFEXITED(show.status)) << "ended by signal " << WTERMSIG(show.status) << ": " << show.last();
    EXPECT_EQ(WEXITSTATUS(show.status), c.exit_status) << show.last();
    const size_t at = show.text.find(tail);
    ASSERT_NE(at, std::string::npos) << "no reset: " << show.last();
    EXPECT_TRUE(ends_between_sequences(show.text.substr(0, at)));
    // A message that goes on with numbers (the object table's) is compared
    // as far as the case gives it.
    const std::string after = show.text.substr(at + tail.size());
    if (c.message.empty() || c.message.back() == '\n')
      EXPECT_EQ(after, c.message) << show.last();
    else
      EXPECT_EQ(after.substr(0, c.message.size()), c.message) << show.last();
    EXPECT_EQ(after.find('\33'), std::string::npos) << "drawn after the reset: " << show.last();
  }
}

}  // namespace
