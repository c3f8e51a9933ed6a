// The benchmarks' command-line lists: comma-separated parts, where "-" or
// nothing stands for the default.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The non-empty comma-separated parts of arg; none for null or "-".
inline std::vector<std::string> bench_list_parts(const char* arg) {
  std::vector<std::string> parts;
  if (arg == nullptr || std::strcmp(arg, "-") == 0) return parts;
  std::string item;
  for (const char* p = arg;; ++p) {
    if (*p == ',' || *p == 0) {
      if (!item.empty()) parts.push_back(item);
      item.clear();
      if (*p == 0) break;
    } else {
      item += *p;
    }
  }
  return parts;
}

// The core counts of a list, each held to 1..64; `fallback` when the list
// names none.
inline std::vector<int> bench_core_counts(const char* arg, std::vector<int> fallback) {
  const std::vector<std::string> parts = bench_list_parts(arg);
  if (parts.empty()) return fallback;
  std::vector<int> cores;
  for (const std::string& c : parts) cores.push_back(std::clamp(std::atoi(c.c_str()), 1, 64));
  return cores;
}
