// Starts that fail say what failed: missing, unreadable or damaged media are
// named with the reason (the show's witness picture, the walk-around's
// pictures), a start without the memory it needs ends with a message and
// status 1, and without a display the show needs a terminal on standard
// output, where Ctrl-C, SIGTERM and SIGHUP end it with the terminal reset and
// a failed start ends the picture before its message.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "demo/show.h"
#include "demo/side_loops.h"
#include "tests/demo/show_test_support.h"
#include "tests/fixtures/build_program.h"
#include "tests/fixtures/ci_skip.h"
#include "tests/platform_linux/x_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using show_test::recorder;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Puts a file of these bytes where the media link was.
void replace_media(const show_test::WorkDir& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir.path() + "/data/" + name;
  fs::remove(path);
  std::ofstream(path, std::ios::binary) << bytes;
}

// --- The show's media check, in this process ---------------------------------------

TEST(StartFailures, MediaMessageNamesTheWitnessAndWhy) {
  enum class Fault { Missing, Damaged, Folder };
  struct Case {
    Fault fault;
    const char* message;
  } cases[] = {
      {Fault::Missing, "media files missing: egbolt3.jpg: not found\n"},
      {Fault::Damaged, "media files missing: egbolt3.jpg: damaged (it does not decode)\n"},
      {Fault::Folder, "media files missing: egbolt3.jpg: Is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    run_isolated([&] {
      show_test::WorkDir dir({"egbolt3.jpg"});
      ASSERT_TRUE(dir.ok());
      if (c.fault == Fault::Damaged) replace_media(dir, "egbolt3.jpg", "not a picture at all");
      if (c.fault == Fault::Folder) fs::create_directory(dir.path() + "/data/egbolt3.jpg");
      show_test::start_recording(0.05L);
      testing::internal::CaptureStdout();
      const int status = show_startup();
      EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
      EXPECT_EQ(status, 1);
    });
  }
}

// --- The walk-around's pictures, in this process -------------------------------------

TEST(StartFailures, WalkaroundNamesItsMissingAndDamagedPictures) {
  run_isolated([] {
    show_test::WorkDir dir({"fu1.jpg", "mizuraki3.png"});
    ASSERT_TRUE(dir.ok());
    replace_media(dir, "mizuraki2.png", "\x89PNG but damaged");
    show_test::start_recording(0.05L);
    testing::internal::CaptureStdout();
    demo_walkabout_begin();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "media files missing: fu1.jpg: not found\n"
              "media files missing: mizuraki2.png: damaged (it does not decode)\n"
              "media files missing: mizuraki3.png: not found\n");
  });
  run_isolated([] {
    show_test::WorkDir dir;
    ASSERT_TRUE(dir.ok());
    show_test::start_recording(0.05L);
    testing::internal::CaptureStdout();
    demo_walkabout_begin();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "with all its pictures nothing is said";
  });
}

// --- The show program under limits and without a display -----------------------------

std::string built_program(const char* name) { return std::string(VARTOK_BINARY_DIR) + "/bin/" + name; }

// The show copied beside the stand-in media; it makes its own folder the
// working folder.
struct ShowCopy {
  show_test::WorkDir dir;
  std::string program;
  explicit ShowCopy(const std::set<std::string>& leave_out = {}) : dir(leave_out) {
    if (!dir.ok()) return;
    std::error_code ec;
    fs::copy_file(built_program("quenvari"), dir.path() + "/quenvari", ec);
    if (!ec) program = dir.path() + "/quenvari";
  }
};

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A run of the show on a pseudo-terminal of 80 x 24 (its standard output;
// standard error goes to a file, or to the terminal too), without a display
// unless one is given, with limits set in the child before it starts.
struct TerminalRun {
  pid_t pid = -1;
  int master = -1;
  std::string out;
  std::string err_path;
  int status = 0;

  TerminalRun(const ShowCopy& show, rlim_t address_space, rlim_t open_files, const char* display = nullptr,
              bool errors_on_terminal = false) {
    err_path = show.dir.path() + "/stderr.txt";
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    termios raw{};
    cfmakeraw(&raw);
    build_program::Command command = build_program::program_command(show.program);
    char** argv = command.argv();
    fflush(stdout);
    pid = forkpty(&master, nullptr, &raw, &size);
    if (pid == 0) {
      unsetenv("DISPLAY");
      if (!errors_on_terminal) {
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, STDERR_FILENO);
        close(err);
      }
      if (address_space) {
        rlimit limit{address_space, address_space};
        setrlimit(RLIMIT_AS, &limit);
      }
      if (display) setenv("DISPLAY", display, 1);
      close_range(3, ~0u, 0);
      if (open_files) {
        rlimit limit{open_files, open_files};
        setrlimit(RLIMIT_NOFILE, &limit);
      }
      execv(argv[0], argv);
      _exit(127);
    }
  }
  ~TerminalRun() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
  }
  // Reads the terminal until the condition holds on what came, the program
  // ended, or the time is up; whether the condition held.
  template <typename Condition>
  bool read_until(double seconds, Condition condition) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      if (condition(out)) return true;
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[65536];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) return condition(out);
      out.append(buf, static_cast<size_t>(n));
      if (out.size() > (1u << 24)) out.erase(0, out.size() - (1u << 20));
    }
    return condition(out);
  }
  // Reads the terminal until the program ended or the time is up; whether
  // it ended (its status in `status`).
  bool ended(double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) {
        char buf[65536];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) {
          out.append(buf, static_cast<size_t>(n));
          if (out.size() > (1u << 24)) out.erase(0, out.size() - (1u << 20));
          continue;
        }
      }
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        // What the program wrote last is still in the terminal.
        for (;;) {
          pollfd q{master, POLLIN, 0};
          char buf[65536];
          if (poll(&q, 1, 0) <= 0) break;
          const ssize_t n = read(master, buf, sizeof buf);
          if (n <= 0) break;
          out.append(buf, static_cast<size_t>(n));
        }
        return true;
      }
    }
    return false;
  }
  std::string err() const { return file_text(err_path); }
  // The last bytes on the terminal, for failure messages.
  std::string last() const { return out.substr(out.size() > 300 ? out.size() - 300 : 0); }
};

bool has_cells(const std::string& out) { return out.find("\33[1m\33[4") != std::string::npos; }

// The end of the terminal show on its 80 x 24 terminal: colours off, cursor
// shown, the cursor on the line below the picture.
const std::string kTerminalTail = "\33[0m\33[?25h\33[24;1H\r\n";

// What the terminal shows after the picture's end (all of it when there was
// no picture); empty when the picture was not ended.
std::string after_the_picture(const std::string& out) {
  if (!has_cells(out)) return out;
  const size_t at = out.rfind(kTerminalTail);
  return at == std::string::npos ? std::string() : out.substr(at + kTerminalTail.size());
}

TEST(StartFailures, ShowWithoutTheMemoryItNeedsSaysSoAndEndsWithStatusOne) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's own memory does not fit an address-space limit";
  if (build_program::kEmulated) GTEST_SKIP() << "the limit would hold the emulator";
  if (!fs::exists(built_program("quenvari"))) SKIP_UNLESS_CI("the show program is not built");
  ShowCopy show;
  ASSERT_FALSE(show.program.empty());
  int out_of_memory = 0;
  // Around these limits the world build ran out of memory and the process
  // ended by SIGABRT; with a little more it starts and plays.
  for (rlim_t megabytes : {176, 224, 288}) {
    SCOPED_TRACE(testing::Message() << megabytes << " MB");
    // Its messages on the terminal, as a person sees them.
    TerminalRun run(show, megabytes << 20, 0, nullptr, true);
    ASSERT_GT(run.pid, 0);
    if (!run.ended(10)) {
      // Enough memory to play: the show runs on; ended here by SIGTERM.
      kill(run.pid, SIGTERM);
      ASSERT_TRUE(run.ended(20));
      EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGTERM) << run.last();
      continue;
    }
    ASSERT_FALSE(WIFSIGNALED(run.status)) << "ended by signal " << WTERMSIG(run.status) << ": " << run.last();
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.last();
    // The message comes after the picture's end, in the terminal's own
    // colours on a line of its own.
    const std::string after = after_the_picture(run.out);
    EXPECT_NE(after.find("of memory"), std::string::npos) << run.last();
    EXPECT_EQ(after.find('\33'), std::string::npos) << run.last();
    ++out_of_memory;
  }
  EXPECT_GT(out_of_memory, 0) << "no limit was too small: the check saw no out-of-memory start";
}

TEST(StartFailures, ShowWithTooFewFileDescriptorsNamesTheReason) {
  if (!fs::exists(built_program("quenvari"))) SKIP_UNLESS_CI("the show program is not built");
  ShowCopy show;
  ASSERT_FALSE(show.program.empty());
  // With its two display connections the show has no descriptor left of 5.
  XServer server("640x480x24");
  if (!server.ok()) SKIP_UNLESS_CI("no Xvfb");
  TerminalRun run(show, 0, 5, server.display().c_str());
  ASSERT_GT(run.pid, 0);
  ASSERT_TRUE(run.ended(build_program::kEmulated ? 300 : 60)) << "the show did not stop";
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  EXPECT_NE(run.out.find("media files missing: egbolt3.jpg: Too many open files"), std::string::npos)
      << run.out.substr(run.out.size() > 300 ? run.out.size() - 300 : 0);
}

// Ctrl-C (SIGINT), SIGTERM and SIGHUP end the terminal show by the signal,
// with the colours reset, the cursor shown and the prompt below the picture.
TEST(StartFailures, TerminalShowEndsOnSignalsWithTheTerminalReset) {
  if (!fs::exists(built_program("quenvari"))) SKIP_UNLESS_CI("the show program is not built");
  ShowCopy show;
  ASSERT_FALSE(show.program.empty());
  const std::string& tail = kTerminalTail;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(testing::Message() << "signal " << signal_number);
    TerminalRun run(show, 0, 0);
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(run.read_until(build_program::kEmulated ? 300 : 120, has_cells)) << "no cells drawn";
    kill(run.pid, signal_number);
    ASSERT_TRUE(run.ended(30));
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "exit status " << WEXITSTATUS(run.status);
    EXPECT_EQ(WTERMSIG(run.status), signal_number);
    ASSERT_GE(run.out.size(), tail.size());
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
  }
}

// The start-up picture missing without a display: the loading screen's
// picture is ended (colours off, cursor shown) and the message stands on the
// line below it.
TEST(StartFailures, TerminalShowWithoutItsMediaEndsThePictureBeforeTheMessage) {
  if (!fs::exists(built_program("quenvari"))) SKIP_UNLESS_CI("the show program is not built");
  ShowCopy show({"egbolt3.jpg"});
  ASSERT_FALSE(show.program.empty());
  TerminalRun run(show, 0, 0);
  ASSERT_GT(run.pid, 0);
  ASSERT_TRUE(run.ended(build_program::kEmulated ? 300 : 120)) << "the show did not stop";
  ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  ASSERT_TRUE(has_cells(run.out)) << "no loading screen drawn";
  EXPECT_EQ(after_the_picture(run.out), "media files missing: egbolt3.jpg: not found\n") << run.last();
}

// Without a display and with standard output a file, the show says so and
// ends with status 1 at once instead of filling the file.
TEST(StartFailures, ShowWithoutDisplayOrTerminalEndsWithStatusOne) {
  if (!fs::exists(built_program("quenvari"))) SKIP_UNLESS_CI("the show program is not built");
  ShowCopy show;
  ASSERT_FALSE(show.program.empty());
  const std::string out_path = show.dir.path() + "/frames.txt";
  const std::string err_path = show.dir.path() + "/stderr.txt";
  build_program::Command command = build_program::program_command(show.program);
  char** argv = command.argv();
  fflush(stdout);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    unsetenv("DISPLAY");
    dup2(open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
    dup2(open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
    execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(fs::file_size(out_path), 0u);
  EXPECT_NE(file_text(err_path).find("standard output is not a terminal"), std::string::npos) << file_text(err_path);
}

}  // namespace
