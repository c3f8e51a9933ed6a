// Test helpers for the X11 tests: a private Xvfb on a free display number,
// and running a scenario in a child process so that the process-wide window
// state starts fresh in every scenario.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

extern char** environ;

// Starts Xvfb with -displayfd so that the server itself picks a free display
// and reports it; stops it again on destruction.
class XServer {
 public:
  explicit XServer(const char* screen = "1920x1080x24") {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::string fd_text = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", screen,
                          "-nolisten", "tcp", "-noreset", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // Xvfb's own messages are not part of the test output.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      pid_ = -1;
      close(fds[0]);
      return;
    }
    // A loaded machine (a parallel test run beside compilers) can take many
    // seconds to start a server; a minute passes only when it never comes.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 60000) > 0) {
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
  }
  ~XServer() { stop(); }
  // Stops the server now (its clients lose their connections).
  void stop(int signal_number = SIGTERM) {
    if (pid_ > 0) {
      kill(pid_, signal_number);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// The number of threads of this process (1 when it cannot be read).
inline int process_thread_count() {
  DIR* d = opendir("/proc/self/task");
  if (!d) return 1;
  int n = 0;
  while (const dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n > 0 ? n : 1;
}

// Runs fn in a child process (fresh copies of every process-wide table) and
// fails the test when any assertion in the child failed; the child's failure
// messages are printed by the child itself. `child_starts_threads`: the
// scenario starts threads in the child (job threads of a rendered frame).
inline void run_isolated(const std::function<void()>& fn, bool child_starts_threads = false) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer ends a child that starts a thread after the fork of a
  // process with threads. ctest runs every test in a process of its own, where
  // no thread exists yet; a whole test program run at once may have started
  // the job threads in an earlier test.
  if (child_starts_threads && process_thread_count() > 1)
    GTEST_SKIP() << "threads exist before the fork: run this test alone under ThreadSanitizer";
#else
  (void)child_starts_threads;
#endif
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    fn();
    fflush(stdout);
    fflush(stderr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the scenario crashed";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the scenario failed (messages above)";
}
