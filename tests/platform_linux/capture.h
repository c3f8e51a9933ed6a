// Test helpers that capture what the platform layer prints: frames on a
// pseudo-terminal of known size, and messages on standard error.
#pragma once
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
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

// Puts a new pseudo-terminal of the given size on descriptor fd (standard
// input or output); its other end stays open, unread. False when the
// system has no pseudo-terminal to give.
inline bool terminal_on(int fd, unsigned short columns, unsigned short rows) {
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_col = columns;
  ws.ws_row = rows;
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return false;
  dup2(slave, fd);
  return true;
}

// Runs fn with standard output on a pseudo-terminal of the given size (raw,
// so that nothing is rewritten on the way) and returns what was printed;
// a thread reads the terminal meanwhile so that a large frame cannot fill
// it and block.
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
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  std::string text;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    for (;;) {
      pollfd p{master, POLLIN, 0};
      const int ready = poll(&p, 1, 20);
      if (ready > 0) {
        char buf[65536];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) return;
        text.append(buf, static_cast<size_t>(n));
      } else if (done.load()) {
        return;
      }
    }
  });
  int saved_out = dup(STDOUT_FILENO);
  fflush(stdout);
  dup2(slave, STDOUT_FILENO);
  fn();
  fflush(stdout);
  dup2(saved_out, STDOUT_FILENO);
  close(saved_out);
  done.store(true);
  reader.join();
  close(slave);
  close(master);
  return text;
}

// Splits printed frames into their cells' background sequences, row by row;
// fails on anything that is not rows that start with their own cursor
// position (row 1, 2 ... at column 1) followed by cells.
inline std::vector<std::string> cells_of(const std::string& text, int* row_count = nullptr) {
  std::vector<std::string> cells;
  const std::string bold = "\33[1m";
  size_t at = 0;
  int row = 0;
  while (at < text.size()) {
    const std::string position = "\33[" + std::to_string(row + 1) + ";1H";
    if (text.compare(at, position.size(), position) == 0) {
      ++row;
      at += position.size();
      continue;
    }
    if (row == 0) {
      ADD_FAILURE() << "no cursor position at the start";
      return cells;
    }
    if (text.compare(at, bold.size(), bold) != 0 || at + bold.size() + 6 > text.size() ||
        text[at + bold.size() + 5] != ' ') {
      ADD_FAILURE() << "malformed cell at byte " << at << " in row " << row;
      return cells;
    }
    cells.push_back(text.substr(at + bold.size(), 5));
    at += bold.size() + 6;
  }
  if (row_count) *row_count = row;
  return cells;
}
