// Platform-neutral part of the system information: the processor name taken
// from the text of /proc/cpuinfo, and the six-core flag.
#include "platform/sysinfo.h"

#include <cstring>
#include <string>
#include <string_view>

CpuInfo cpu_info;

namespace {

// Copies at most cap - 1 bytes of src into dst and terminates it.
void copy_text(char* dst, size_t cap, std::string_view src) {
  size_t n = src.size() < cap - 1 ? src.size() : cap - 1;
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

// The lines of text that contain `key`, each cut to its bytes from
// `from_byte` on (1-based, as `cut -b N-` does), each with a line end: the
// output of `grep key | cut -b N-`.
std::string grep_cut(std::string_view text, std::string_view key, size_t from_byte) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (line.find(key) != std::string_view::npos) {
      if (line.size() >= from_byte) out.append(line.substr(from_byte - 1));
      out.push_back('\n');
    }
    pos = end + 1;
  }
  return out;
}

// A command result is accepted when it is longer than 2 bytes; then its first
// line (with its line end) is read with a buffer of `cap` bytes.
bool accept_first_line(const std::string& result, size_t cap, std::string* line) {
  if (result.size() <= 2) return false;
  size_t end = result.find('\n');
  size_t n = end == std::string::npos ? result.size() : end + 1;
  if (n > cap - 1) n = cap - 1;
  *line = result.substr(0, n);
  return true;
}

// The last fallback: /proc/cpuinfo read line by line in pieces of at most
// 169 characters, at most 10000 of them. The first piece holding "model name"
// or "Model name" gives the name from its 14th character on; otherwise the
// last piece holding "Processor" or "processor" does.
std::string scan_cpuinfo(std::string_view text) {
  std::string remembered;
  size_t pos = 0;
  for (int pieces = 0; pos < text.size() && pieces < 10000; ++pieces) {
    size_t end = text.find('\n', pos);
    size_t n = end == std::string_view::npos ? text.size() - pos : end + 1 - pos;
    if (n > 169) n = 169;
    std::string_view piece = text.substr(pos, n);
    pos += n;
    std::string_view rest = piece.size() > 13 ? piece.substr(13) : std::string_view{};
    if (piece.find("model name") != std::string_view::npos || piece.find("Model name") != std::string_view::npos)
      return std::string(rest);
    if (piece.find("Processor") != std::string_view::npos || piece.find("processor") != std::string_view::npos)
      remembered = std::string(rest);
  }
  return remembered;
}

}  // namespace

int sysinfo_six_core_opteron(const char* name) {
  if (!name) return 0;
  return std::strstr(name, "Opteron") && std::strstr(name, "Six-Core") ? 1 : 0;
}

void sysinfo_parse_cpuinfo(const char* text, size_t length, CpuInfo* info) {
  if (!info) return;
  std::string_view all = text ? std::string_view(text, length) : std::string_view{};
  std::string model, vendor;

  // Model name: the "model name" lines, then the "Processor" lines, then a
  // scan of the whole text.
  if (!accept_first_line(grep_cut(all, "model name", 14), 150, &model) &&
      !accept_first_line(grep_cut(all, "Processor", 14), 150, &model))
    model = scan_cpuinfo(all);

  // Vendor: the "vendor_id" lines, then the "Hardware" lines.
  if (!accept_first_line(grep_cut(all, "vendor_id", 13), 90, &vendor))
    accept_first_line(grep_cut(all, "Hardware", 14), 90, &vendor);

  copy_text(info->model, sizeof info->model, model);
  copy_text(info->vendor, sizeof info->vendor, vendor);
  // The vendor's line end stays between vendor and model.
  copy_text(info->name, 255, vendor + model);
  info->six_core_opteron = sysinfo_six_core_opteron(info->name);
}

int sysinfo_cpu_has_avx2() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  static const int has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 ? 1 : 0;
  }();
  return has;
#else
  return 0;
#endif
}
