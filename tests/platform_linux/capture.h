// Test helpers that capture what the platform layer prints: frames on a
// pseudo-terminal of known size, and messages on standard error.
#pragma once
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

// Reads everything written to a memory file.
inline std::string read_memfd(int fd) {
  std::string text;
  lseek(fd, 0, SEEK_SET);
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  return text;
}

// Runs fn with standard error going into memory; returns what was written.
inline std::string capture_stderr(const std::function<void()>& fn) {
  int out = memfd_create("stderr", 0);
  int saved = dup(STDERR_FILENO);
  fflush(stderr);
  dup2(out, STDERR_FILENO);
  fn();
  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text = read_memfd(out);
  close(out);
  return text;
}

// Runs fn with standard input on a pseudo-terminal of the given size and
// standard output into memory; returns what was printed.
inline std::string print_to_terminal(unsigned short columns, unsigned short rows,
                              const std::function<void()>& fn) {
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_col = columns;
  ws.ws_row = rows;
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return {};
  }
  int out = memfd_create("terminal-out", 0);
  int saved_in = dup(STDIN_FILENO), saved_out = dup(STDOUT_FILENO);
  fflush(stdout);
  dup2(slave, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  fn();
  fflush(stdout);
  dup2(saved_in, STDIN_FILENO);
  dup2(saved_out, STDOUT_FILENO);
  close(saved_in);
  close(saved_out);
  close(slave);
  close(master);
  std::string text = read_memfd(out);
  close(out);
  return text;
}

// Splits a printed frame into its cells' background sequences; fails on
// anything that is not the cursor sequence followed by cells.
inline std::vector<std::string> cells_of(const std::string& text) {
  std::vector<std::string> cells;
  const std::string home = "\33[1;1H", bold = "\33[1m";
  if (text.compare(0, home.size(), home) != 0) {
    ADD_FAILURE() << "no cursor sequence at the start";
    return cells;
  }
  size_t at = home.size();
  while (at < text.size()) {
    if (text.compare(at, bold.size(), bold) != 0 || at + bold.size() + 6 > text.size() ||
        text[at + bold.size() + 5] != ' ') {
      ADD_FAILURE() << "malformed cell at byte " << at;
      return cells;
    }
    cells.push_back(text.substr(at + bold.size(), 5));
    at += bold.size() + 6;
  }
  return cells;
}

