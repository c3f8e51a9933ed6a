// System rules of the Windows layer: command-line quoting, the listing
// pattern and growth, the core count and the processor name.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/windows/win_rules.h"

namespace {

// Longest folder text a listing works on.
constexpr size_t kListFolderMax = 9999;
// Largest core count taken from the environment.
constexpr long kCoreCountMax = 1 << 20;

void copy_cut(char* dst, size_t cap, const std::string& src) {
  const size_t n = src.size() < cap - 1 ? src.size() : cap - 1;
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

}  // namespace

std::string launcher_quote_argument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
    return std::string(argument);
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count literally unless a quote follows them: then each
    // is doubled and the quote escaped.
    if (c == '"') quoted.append(2 * backslashes + 1, '\\');
    else quoted.append(backslashes, '\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  // Before the closing quote every backslash is doubled.
  quoted.append(2 * backslashes, '\\');
  quoted.push_back('"');
  return quoted;
}

std::string dir_list_pattern(const char* folder) {
  std::string text = folder && *folder ? folder : ".";
  if (text.size() > kListFolderMax) text.resize(kListFolderMax);
  if (text.size() > 1 && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  return text + "\\*";
}

size_t dir_list_grown_capacity(size_t capacity) {
  return capacity + 500 < 2000 ? capacity + 500 : capacity + 1500;
}

int sysinfo_count_from_text(const char* text) {
  if (!text) return 1;
  errno = 0;
  long n = std::strtol(text, nullptr, 10);
  if (errno == ERANGE && n > 0) n = kCoreCountMax;
  if (n <= 1) return 1;
  return n > kCoreCountMax ? static_cast<int>(kCoreCountMax) : static_cast<int>(n);
}

void sysinfo_compose_name(const char* vendor, const char* model, CpuInfo* info) {
  if (!info) return;
  const std::string v = vendor ? vendor : "";
  const std::string m = model ? model : "";
  copy_cut(info->vendor, sizeof info->vendor, v);
  copy_cut(info->model, sizeof info->model, m);
  copy_cut(info->name, sizeof info->name, v + " " + m);
  info->six_core_opteron = sysinfo_six_core_opteron(info->name);
}
