// System information on Linux: the executable's folder from /proc/self/exe and
// the processor from /proc/cpuinfo, both read directly (no shell, no
// temporary files), and the configured processor count.
#include "platform/sysinfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Makes the folder of the running executable the working folder.
void enter_executable_folder() {
  char path[8000];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path - 1) return;
  path[n] = '\0';
  // Cut after the last '/'; a path of 2 characters or less stays as it is.
  if (n > 2) {
    char* slash = std::strrchr(path, '/');
    if (!slash) return;
    slash[1] = '\0';
  }
  if (chdir(path) != 0) return;
}

// The whole text of a file of the /proc kind (no size known in advance),
// capped at a few megabytes.
std::string read_text_file(const char* name) {
  std::string text;
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  while (text.size() < (4u << 20)) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

}  // namespace

void sysinfo_probe() {
  enter_executable_folder();
  std::string text = read_text_file("/proc/cpuinfo");
  sysinfo_parse_cpuinfo(text.data(), text.size(), &cpu_info);
}

int sysinfo_cpu_count() {
  std::atomic_ref<int> cached(cpu_info.core_count);
  int n = cached.load(std::memory_order_relaxed);
  if (n > 0) return n;
  long c = sysconf(_SC_NPROCESSORS_CONF);
  n = c > 0 ? (c > 1 << 20 ? 1 << 20 : static_cast<int>(c)) : 1;
  cached.store(n, std::memory_order_relaxed);
  return n;
}
