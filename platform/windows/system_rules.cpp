// System rules of the Windows layer: command-line quoting, the listing
// pattern and growth, the core count and the processor name.
#include <cctype>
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

bool launcher_is_batch(std::string_view name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  if (name.size() < 4) return false;
  std::string ext(name.substr(name.size() - 4));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".bat" || ext == ".cmd";
}

namespace {

// Characters that the command interpreter takes as they are outside quotes.
bool batch_plain(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("#$*+-./:?@\\_", c) != nullptr;
}

bool has_line_end(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Text for the interpreter's command line: each % made inert, each quote
// doubled. A % is followed by %cd:~,%, a substitution that takes no
// characters of the current folder's name: the % stays, and the text after
// it can no longer close a %NAME% (the interpreter expands the command line
// once, so what a substitution gives is not read again).
void append_batch_text(std::string* out, std::string_view text) {
  for (char c : text) {
    out->push_back(c);
    if (c == '%') out->append("%cd:~,%");
    else if (c == '"') out->push_back('"');
  }
}

}  // namespace

bool launcher_batch_command_line(std::string_view script, const char* argument, std::string* line) {
  if (!line || script.empty() || script.find('"') != std::string_view::npos || has_line_end(script))
    return false;
  const std::string_view arg = argument ? argument : "";
  if (has_line_end(arg)) return false;
  std::string out = "cmd.exe /d /e:on /v:off /s /c \"\"";
  append_batch_text(&out, script);
  out.push_back('"');
  if (argument) {
    bool quote = arg.empty();
    for (char c : arg) quote = quote || !batch_plain(c);
    out.push_back(' ');
    if (quote) out.push_back('"');
    append_batch_text(&out, arg);
    if (quote) out.push_back('"');
  }
  out.push_back('"');
  *line = std::move(out);
  return true;
}

std::string dir_list_pattern(const char* folder) {
  std::string text = folder && *folder ? folder : ".";
  if (text.size() > kListFolderMax) text.resize(kListFolderMax);
  // A folder that ends in a separator takes "*" alone: a root such as
  // \ or C:\ would otherwise become \\* (the start of a network path)
  // or C:\\*, which list nothing.
  if (text.back() == '\\' || text.back() == '/') return text + "*";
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
