// The show program end to end: under a private X server it opens
// "Quenvari!", shows the loading bar and then moving scenes, 'i' brings up
// the statistics and Esc ends it with status 0; without a display, on a
// pseudo-terminal, it draws coloured character cells. The text test and
// the walk-around programs open their own windows and end on Esc too.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/demo/show_test_support.h"
#include "tests/fixtures/build_program.h"
#include "tests/fixtures/ci_skip.h"
#include "tests/fixtures/screen_shot.h"
#include "tests/fixtures/x_windows.h"
#include "tests/platform_linux/x_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string built_program(const char* name) { return std::string(VARTOK_BINARY_DIR) + "/bin/" + name; }
const std::string kProgram = built_program("quenvari");

// Under emulation the first pass of the show starts with most of a minute
// spent decoding the theme, its frames frozen: there the programs run
// without the theme.
const std::set<std::string> kLeftOut =
    build_program::kEmulated ? std::set<std::string>{"theme.ogg"} : std::set<std::string>{};

// Every wait of one program run ends at one deadline for the whole run. The
// phases of a run take very different times by build and load: the
// sanitizer build's loading screen alone takes a quarter of a minute on an
// idle machine and minutes on a loaded one, then scenes follow within
// seconds. Fixed limits per phase failed there, while a passing run waits
// only as long as the program needs; the whole run stays inside ctest's
// time limit.
constexpr double kRunSeconds = 450;
// Esc still gets this long when the run's time is nearly used up.
constexpr double kLeastSecondsForEsc = 30;

class Deadline {
 public:
  explicit Deadline(double seconds)
      : end_(Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))) {}
  bool passed() const { return Clock::now() >= end_; }
  double seconds_left() const { return std::chrono::duration<double>(end_ - Clock::now()).count(); }

 private:
  Clock::time_point end_;
};

// Asks every 50 ms until the condition holds or the deadline passes; its
// last answer. The pause leaves the processor to the program under test.
template <typename Condition>
bool wait_until(const Deadline& deadline, Condition condition) {
  for (;;) {
    if (condition()) return true;
    if (deadline.passed()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// A program copied into a private folder beside the stand-in media (it
// makes its own folder the working folder, so a link would not do).
struct ProgramDir {
  show_test::WorkDir dir{kLeftOut};
  std::string program;
  explicit ProgramDir(const char* name = "quenvari") {
    if (!dir.ok()) return;
    std::error_code ec;
    fs::copy_file(built_program(name), dir.path() + "/" + name, ec);
    if (!ec) program = dir.path() + "/" + name;
  }
};

// A child process started here and stopped by its own id when the test
// leaves before it ended.
struct Child {
  pid_t pid = -1;
  int status = -1;
  bool wait_exit(double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

using x_windows::find_titled;

Shot screenshot(Display* d, Window w) {
  Shot s;
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return s;
  XImage* img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return s;
  s.width = a.width;
  s.height = a.height;
  s.rgb.resize(static_cast<size_t>(s.width) * s.height);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      s.rgb[static_cast<size_t>(y) * s.width + x] = XGetPixel(img, x, y) & 0xFFFFFF;
  XDestroyImage(img);
  return s;
}

// The statistics lines: text in a neutral grey of 0.8 (203 or 204 on every
// channel) in the top-left corner, standing still while the scene behind
// them moves. The scenes have light grey there too, at times thousands of
// pixels of it in a frame, so the overlay is told by the pixels of its exact
// grey at the same places in two shots a moment apart, in a share of the
// corner that does not depend on the window size.
bool stats_grey(uint32_t p) {
  const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
  return r >= 200 && r <= 207 && std::abs(r - g) <= 1 && std::abs(g - b) <= 1;
}

double steady_stats_grey(const Shot& a, const Shot& b) {
  if (a.width != b.width || a.height != b.height || a.rgb.empty()) return 0;
  const int w = a.width * 45 / 100, h = a.height / 4;
  int n = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) n += stats_grey(a.at(x, y)) && stats_grey(b.at(x, y));
  return static_cast<double>(n) / (static_cast<double>(w) * h);
}

// A time stamp for a sent key event, in milliseconds like the server's and
// never the same twice: a release and a press with one time stamp are how X
// reports auto-repeat, which the program rightly reads as the key staying
// down.
Time next_key_time() {
  static Time last = 0;
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
  last = std::max<Time>(last + 1, static_cast<Time>(now.count()));
  return last;
}

void send_key(Display* d, Window w, KeySym sym, bool press) {
  XKeyEvent e{};
  e.type = press ? KeyPress : KeyRelease;
  e.time = next_key_time();
  e.display = d;
  e.window = w;
  e.root = DefaultRootWindow(d);
  e.keycode = XKeysymToKeycode(d, sym);
  e.same_screen = True;
  XSendEvent(d, w, True, press ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
  XFlush(d);
}

// Holds the key down until its effect is seen, then lets it go: the
// program reads keys once a frame, and under a sanitizer on a loaded machine
// a frame may take seconds.
template <typename Condition>
bool hold_key_until(Display* d, Window w, KeySym sym, const Deadline& deadline, Condition seen) {
  send_key(d, w, sym, true);
  const bool ok = wait_until(deadline, seen);
  send_key(d, w, sym, false);
  return ok;
}

// Starts the program of `dir` on the X server with its output silenced.
bool spawn_on_display(const ProgramDir& dir, const XServer& server, Child* child) {
  std::vector<std::string> env_text = {"DISPLAY=" + server.display(), "HOME=" + dir.dir.path()};
  if (const char* path = std::getenv("PATH")) env_text.push_back(std::string("PATH=") + path);
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) env_text.push_back(std::string(keep) + "=" + v);
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  build_program::Command program = build_program::program_command(dir.program);
  // The sound output's messages about a missing device are not the test's.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&child->pid, program.path(), &quiet, nullptr, program.argv(), env.data());
  posix_spawn_file_actions_destroy(&quiet);
  return spawned == 0;
}

// The window with this title; 0 when none came before the deadline.
Window wait_for_window(Display* d, const char* title, const Deadline& deadline) {
  Window w = 0;
  wait_until(deadline, [&] { return (w = find_titled(d, DefaultRootWindow(d), title)) != 0; });
  return w;
}

// Esc held ends the program with status 0.
void expect_esc_ends_with_zero(Display* d, Window w, Child& child, const Deadline& deadline) {
  send_key(d, w, XK_Escape, true);
  ASSERT_TRUE(child.wait_exit(std::max(deadline.seconds_left(), kLeastSecondsForEsc)))
      << "Esc did not end the program";
  EXPECT_TRUE(WIFEXITED(child.status));
  EXPECT_EQ(WEXITSTATUS(child.status), 0);
}

TEST(ShowProgram, OpensLoadsPlaysShowsStatisticsAndEndsOnEsc) {
  if (!fs::exists(kProgram)) SKIP_UNLESS_CI("the show program is not built");
  XServer server("1280x720x24");
  if (!server.ok()) SKIP_UNLESS_CI("no Xvfb");
  ProgramDir dir;
  ASSERT_FALSE(dir.program.empty());
  Child child;
  const Deadline deadline(kRunSeconds);
  ASSERT_TRUE(spawn_on_display(dir, server, &child));

  Display* d = XOpenDisplay(server.display().c_str());
  ASSERT_NE(d, nullptr);
  const Window w = wait_for_window(d, "Quenvari!", deadline);
  ASSERT_NE(w, 0u) << "no window titled Quenvari!";

  // The window opens at the start render size: 1024 x 512 with two or more
  // cores, 512 x 256 on one core and always in the 32-bit program.
  XWindowAttributes opened;
  ASSERT_TRUE(XGetWindowAttributes(d, w, &opened));
  const bool small_start = sizeof(void*) == 4 || sysconf(_SC_NPROCESSORS_CONF) < 2;
  EXPECT_EQ(opened.width, small_start ? 512 : 1024);
  EXPECT_EQ(opened.height, small_start ? 256 : 512);

  // The loading bar first, then a lit scene frame without it.
  bool bar = false;
  Shot a;
  const bool scenes = wait_until(deadline, [&] {
    a = screenshot(d, w);
    if (shows_loading_bar(a)) bar = true;
    return bar && !shows_loading_bar(a) && lit_fraction(a) > 0.05;
  });
  ASSERT_TRUE(bar) << "the loading bar was not seen";
  ASSERT_TRUE(scenes) << "no scene after the loading bar";

  // The scenes move: a later lit frame differs from that one.
  Shot b;
  EXPECT_TRUE(wait_until(deadline, [&] {
    b = screenshot(d, w);
    return !shows_loading_bar(b) && lit_fraction(b) > 0.05 && changed_fraction(a, b) > 0.05;
  })) << "lit " << lit_fraction(b) << ", changed " << changed_fraction(a, b);

  // `i` brings up the statistics overlay and a second `i` takes it away.
  // The overlay is looked for only once the corner is free of its grey.
  double grey = 0;
  const auto steady_grey = [&] {
    const Shot first = screenshot(d, w);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    grey = steady_stats_grey(first, screenshot(d, w));
    return grey;
  };
  constexpr double kOverlayShown = 0.003, kOverlayGone = 0.0005;
  EXPECT_TRUE(wait_until(deadline, [&] { return steady_grey() < kOverlayGone; }))
      << "the corner shows the statistics grey before `i`: " << grey;
  EXPECT_TRUE(hold_key_until(d, w, XK_i, deadline, [&] { return steady_grey() >= kOverlayShown; }))
      << "no statistics overlay after `i`: " << grey;
  EXPECT_TRUE(hold_key_until(d, w, XK_i, deadline, [&] { return steady_grey() < kOverlayGone; }))
      << "the statistics overlay stayed after a second `i`: " << grey;

  expect_esc_ends_with_zero(d, w, child, deadline);
  XCloseDisplay(d);
}

// Share of the pixels for which `test` holds.
template <typename Test>
double share_of(const Shot& s, Test test) {
  size_t n = 0;
  for (uint32_t p : s.rgb) n += test(static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255),
                                     static_cast<int>(p & 255));
  return s.rgb.empty() ? 0 : static_cast<double>(n) / static_cast<double>(s.rgb.size());
}

// The side programs: each opens its own window, draws what its loop is
// about and ends with status 0 on Esc.
struct SideProgram {
  const char* name;
  const char* title;
  const char* look;                    // what the picture must show
  bool (*shows)(const Shot& s);
};

const SideProgram kSidePrograms[] = {
    {"quenvari-texttest", "Quenvari! text test", "red-outlined white text on black",
     [](const Shot& s) {
       const double red = share_of(s, [](int r, int g, int b) { return r > 200 && g < 60 && b < 60; });
       const double white = share_of(s, [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; });
       const double black = share_of(s, [](int r, int g, int b) { return r + g + b == 0; });
       return red > 0.01 && white > 0.0005 && black > 0.4;
     }},
    {"mizuraki", "Mizuraki", "grass under the characters",
     [](const Shot& s) { return share_of(s, [](int r, int g, int b) { return g > r + 30 && g > b + 30; }) > 0.1; }},
};

TEST(SidePrograms, OpenTheirWindowShowTheirPictureAndEndOnEsc) {
  XServer server("1280x720x24");
  if (!server.ok()) SKIP_UNLESS_CI("no Xvfb");
  for (const SideProgram& p : kSidePrograms) {
    SCOPED_TRACE(p.name);
    ASSERT_TRUE(fs::exists(built_program(p.name))) << "not built";
    ProgramDir dir(p.name);
    ASSERT_FALSE(dir.program.empty());
    Child child;
    const Deadline deadline(kRunSeconds / static_cast<double>(std::size(kSidePrograms)));
    ASSERT_TRUE(spawn_on_display(dir, server, &child));
    Display* d = XOpenDisplay(server.display().c_str());
    ASSERT_NE(d, nullptr);
    const Window w = wait_for_window(d, p.title, deadline);
    ASSERT_NE(w, 0u) << "no window titled " << p.title;
    EXPECT_TRUE(wait_until(deadline, [&] { return p.shows(screenshot(d, w)); })) << "no " << p.look << " seen";
    expect_esc_ends_with_zero(d, w, child, deadline);
    XCloseDisplay(d);
  }
}

TEST(ShowProgram, WithoutDisplayDrawsColouredCellsInTheTerminal) {
  if (!fs::exists(kProgram)) SKIP_UNLESS_CI("the show program is not built");
  ProgramDir dir;
  ASSERT_FALSE(dir.program.empty());
  build_program::Command program = build_program::program_command(dir.program);
  char** argv = program.argv();
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 24;
  int master = -1;
  Child child;
  child.pid = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(child.pid, 0);
  if (child.pid == 0) {
    unsetenv("DISPLAY");
    execv(argv[0], argv);
    _exit(127);
  }
  std::string out;
  std::vector<std::string> colours;
  for (const Deadline deadline(kRunSeconds); !deadline.passed() && colours.size() < 2;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[65536];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    for (const char* code : {"\33[41m", "\33[42m", "\33[43m", "\33[44m", "\33[45m", "\33[46m", "\33[47m"})
      if (out.find(code) != std::string::npos &&
          std::find(colours.begin(), colours.end(), code) == colours.end())
        colours.push_back(code);
    if (out.size() > (1u << 24)) out.erase(0, out.size() - (1u << 20));
  }
  EXPECT_GE(colours.size(), 2u) << "coloured cells seen: " << colours.size();
  close(master);
}

}  // namespace
