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
#include "tests/platform_linux/x_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string built_program(const char* name) { return std::string(VARTOK_BINARY_DIR) + "/bin/" + name; }
const std::string kProgram = built_program("quenvari");

// Under emulation the first pass of the show starts with most of a minute
// spent decoding the theme, its frames frozen: there the programs run
// without the theme, and every wait is longer.
const std::set<std::string> kLeftOut =
    build_program::kEmulated ? std::set<std::string>{"theme.ogg"} : std::set<std::string>{};
constexpr int kWaitScale = build_program::kEmulated ? 4 : 1;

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

Window find_titled(Display* d, Window w, const char* title) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    const bool match = std::strcmp(name, title) == 0;
    XFree(name);
    if (match) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n && !found; ++i) found = find_titled(d, children[i], title);
    if (children) XFree(children);
  }
  return found;
}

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

// Neutral light-grey pixels in the top-left corner: the colour of the
// statistics lines.
int stats_grey_pixels(const Shot& s) {
  int n = 0;
  for (int y = 0; y < s.height / 4; ++y)
    for (int x = 0; x < s.width * 45 / 100; ++x) {
      const uint32_t p = s.at(x, y);
      const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
      n += r > 185 && r < 225 && std::abs(r - g) < 8 && std::abs(g - b) < 8;
    }
  return n;
}

void send_key(Display* d, Window w, KeySym sym, bool press) {
  XKeyEvent e{};
  e.type = press ? KeyPress : KeyRelease;
  e.display = d;
  e.window = w;
  e.root = DefaultRootWindow(d);
  e.keycode = XKeysymToKeycode(d, sym);
  e.same_screen = True;
  XSendEvent(d, w, True, press ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
  XFlush(d);
}

void tap_key(Display* d, Window w, KeySym sym) {
  send_key(d, w, sym, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  send_key(d, w, sym, false);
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

// The window with this title, waiting up to a minute (longer under
// emulation) for it; 0 when none.
Window wait_for_window(Display* d, const char* title) {
  Window w = 0;
  for (auto end = Clock::now() + std::chrono::seconds(60 * kWaitScale); !w && Clock::now() < end;) {
    w = find_titled(d, DefaultRootWindow(d), title);
    if (!w) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return w;
}

// Esc held ends the program with status 0.
void expect_esc_ends_with_zero(Display* d, Window w, Child& child) {
  send_key(d, w, XK_Escape, true);
  ASSERT_TRUE(child.wait_exit(30 * kWaitScale)) << "Esc did not end the program";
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
  ASSERT_TRUE(spawn_on_display(dir, server, &child));

  Display* d = XOpenDisplay(server.display().c_str());
  ASSERT_NE(d, nullptr);
  const Window w = wait_for_window(d, "Quenvari!");
  ASSERT_NE(w, 0u) << "no window titled Quenvari!";

  // The window opens at the start render size: 1024 x 512 with two or more
  // cores, 512 x 256 on one core and always in the 32-bit program.
  XWindowAttributes opened;
  ASSERT_TRUE(XGetWindowAttributes(d, w, &opened));
  const bool small_start = sizeof(void*) == 4 || sysconf(_SC_NPROCESSORS_CONF) < 2;
  EXPECT_EQ(opened.width, small_start ? 512 : 1024);
  EXPECT_EQ(opened.height, small_start ? 256 : 512);

  // The loading bar first, then scenes.
  bool bar = false;
  for (auto end = Clock::now() + std::chrono::seconds(60 * kWaitScale); Clock::now() < end;) {
    const Shot s = screenshot(d, w);
    if (shows_loading_bar(s)) bar = true;
    else if (bar && lit_fraction(s) > 0.05) break;
  }
  EXPECT_TRUE(bar) << "the loading bar was not seen";

  // The scenes move: a lit frame, then a later one that differs from it.
  // Both waits poll, so a slow (sanitizer) build only takes longer.
  Shot a = screenshot(d, w), b = a;
  for (auto end = Clock::now() + std::chrono::seconds(60 * kWaitScale); Clock::now() < end && lit_fraction(a) <= 0.05;)
    a = screenshot(d, w);
  for (auto end = Clock::now() + std::chrono::seconds(60 * kWaitScale); Clock::now() < end;) {
    b = screenshot(d, w);
    if (lit_fraction(b) > 0.05 && changed_fraction(a, b) > 0.05) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_GT(lit_fraction(a), 0.05);
  EXPECT_GT(lit_fraction(b), 0.05);
  EXPECT_GT(changed_fraction(a, b), 0.05);

  // The statistics overlay appears after `i`.
  const int grey_before = stats_grey_pixels(b);
  tap_key(d, w, XK_i);
  int grey_after = 0;
  for (auto end = Clock::now() + std::chrono::seconds(60 * kWaitScale); Clock::now() < end;) {
    grey_after = stats_grey_pixels(screenshot(d, w));
    if (grey_after > 2 * grey_before + 100) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_GT(grey_after, 2 * grey_before + 100) << "before " << grey_before;

  expect_esc_ends_with_zero(d, w, child);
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
    ASSERT_TRUE(spawn_on_display(dir, server, &child));
    Display* d = XOpenDisplay(server.display().c_str());
    ASSERT_NE(d, nullptr);
    const Window w = wait_for_window(d, p.title);
    ASSERT_NE(w, 0u) << "no window titled " << p.title;
    bool seen = false;
    for (auto end = Clock::now() + std::chrono::seconds(60 * kWaitScale); !seen && Clock::now() < end;) {
      seen = p.shows(screenshot(d, w));
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(seen) << "no " << p.look << " seen";
    expect_esc_ends_with_zero(d, w, child);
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
  for (auto end = Clock::now() + std::chrono::seconds(60 * kWaitScale); Clock::now() < end && colours.size() < 3;) {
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
