// The three programs under a private X server whose window, connection or
// server goes away at a random moment of loading or playing: the window
// destroyed by another client ends a program as a close request does
// (status 0); a killed connection or a stopped server ends it with the
// connection message and status 1, or with 0 when the window's destruction
// was heard first. No run ends by a signal.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/demo/show_test_support.h"
#include "tests/fixtures/build_program.h"
#include "tests/fixtures/ci_skip.h"
#include "tests/fixtures/test_seed.h"
#include "tests/fixtures/x_windows.h"
#include "tests/platform_linux/x_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One run per way of losing the display and program (a random moment each
// time), to keep the suite short; the many-runs check is done by hand.
constexpr int kRunsPerAction = 1;
// The random moment after the window appeared: loading and the first scene
// frames in the normal build.
constexpr int kLatestMomentMs = 2500;
// A run that has not ended this long after the loss has hung.
constexpr double kExitSeconds = 120;

enum class Loss { DestroyWindow, KillClient, StopServer, KillServer };

const char* loss_name(Loss loss) {
  switch (loss) {
    case Loss::DestroyWindow: return "window destroyed";
    case Loss::KillClient: return "connection killed";
    case Loss::StopServer: return "server stopped";
    case Loss::KillServer: return "server killed";
  }
  return "";
}

using x_windows::find_titled;

struct Program {
  const char* name;
  const char* title;
};

void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

const Program kPrograms[] = {
    {"quenvari", "Quenvari!"},
    {"quenvari-texttest", "Quenvari! text test"},
    {"mizuraki", "Mizuraki"},
};

// Waits for the child; false when it is still running after `seconds`.
bool wait_exit(pid_t pid, double seconds, int* status) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    if (waitpid(pid, status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One run: the program on a fresh server, the loss `moment_ms` after its
// window appeared.
void run_once(const Program& program, Loss loss, int moment_ms) {
  SCOPED_TRACE(testing::Message() << program.name << ", " << loss_name(loss) << " after " << moment_ms << " ms");
  XServer server("1280x720x24");
  if (!server.ok()) SKIP_UNLESS_CI("no Xvfb");
  show_test::WorkDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string copy = dir.path() + "/" + program.name;
  std::error_code ec;
  fs::copy_file(std::string(VARTOK_BINARY_DIR) + "/bin/" + program.name, copy, ec);
  ASSERT_FALSE(ec) << "the program is not built";
  const std::string err_path = dir.path() + "/stderr.txt";

  std::vector<std::string> env_text = {"DISPLAY=" + server.display(), "HOME=" + dir.path()};
  if (const char* path = std::getenv("PATH")) env_text.push_back(std::string("PATH=") + path);
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) env_text.push_back(std::string(keep) + "=" + v);
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  build_program::Command command = build_program::program_command(copy);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, command.path(), &files, nullptr, command.argv(), env.data());
  posix_spawn_file_actions_destroy(&files);
  ASSERT_EQ(spawned, 0);

  Display* d = XOpenDisplay(server.display().c_str());
  ASSERT_NE(d, nullptr);
  Window w = 0;
  for (const auto end = Clock::now() + std::chrono::seconds(60); !w && Clock::now() < end;) {
    w = find_titled(d, DefaultRootWindow(d), program.title);
    if (!w) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!w) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    FAIL() << "no window titled " << program.title;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(moment_ms));
  int early_status = 0;
  const bool ended_early = waitpid(pid, &early_status, WNOHANG) == pid;
  ASSERT_FALSE(ended_early) << "the program ended before the loss, status " << early_status << "; stderr: "
                            << file_text(err_path);

  switch (loss) {
    case Loss::DestroyWindow:
      XDestroyWindow(d, w);
      XSync(d, False);
      break;
    case Loss::KillClient:
      XKillClient(d, w);
      XSync(d, False);
      break;
    case Loss::StopServer:
    case Loss::KillServer:
      break;
  }
  XCloseDisplay(d);
  if (loss == Loss::StopServer) server.stop(SIGTERM);
  if (loss == Loss::KillServer) server.stop(SIGKILL);

  int status = 0;
  if (!wait_exit(pid, kExitSeconds, &status)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    FAIL() << "the program did not end after the loss";
  }
  const std::string err = file_text(err_path);
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status) << "; stderr: " << err;
  ASSERT_TRUE(WIFEXITED(status));
  const int code = WEXITSTATUS(status);
  if (loss == Loss::DestroyWindow) {
    EXPECT_EQ(code, 0) << err;
  } else {
    EXPECT_TRUE(code == 0 || code == 1) << code << ": " << err;
  }
  if (code == 1) {
    EXPECT_NE(err.find("X11 connection lost"), std::string::npos) << err;
  }
}

class DisplayLoss : public testing::TestWithParam<Program> {};

TEST_P(DisplayLoss, EndsWithoutASignalAtRandomMoments) {
  if (build_program::kEmulated) GTEST_SKIP() << "run in the native builds";
  std::mt19937 random(test_seed());
  std::uniform_int_distribution<int> moment(0, kLatestMomentMs);
  for (Loss loss : {Loss::DestroyWindow, Loss::KillClient, Loss::StopServer, Loss::KillServer})
    for (int run = 0; run < kRunsPerAction; ++run) {
      run_once(GetParam(), loss, moment(random));
      if (HasFatalFailure() || IsSkipped()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, DisplayLoss, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
