// Program launcher and directory listing on Linux.
//
// Programs are started with posix_spawnp and an argument vector, never
// through the shell: a file name with spaces, ';', '$()' or quotes reaches
// the program as one argument and runs nothing else.
#include "platform/launcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace {

void wait_child(pid_t pid) {
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Reaps a program that runs in the background, so that it leaves no zombie.
void* reap_child(void* arg) {
  wait_child(static_cast<pid_t>(reinterpret_cast<intptr_t>(arg)));
  return nullptr;
}

void reap_in_background(pid_t pid) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    wait_child(pid);
    return;
  }
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, 65536);
  pthread_t t;
  if (pthread_create(&t, &attr, reap_child, reinterpret_cast<void*>(static_cast<intptr_t>(pid))) != 0) wait_child(pid);
  pthread_attr_destroy(&attr);
}

// Whether the name opens for reading here (case variants are not tried).
bool file_is_here(const char* name) {
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// The program text: at most 255 characters, ending at the first line end,
// with every '\' turned into '/'.
std::string program_text(const char* program) {
  std::string p;
  for (const char* c = program; *c && *c != '\n' && *c != '\r' && p.size() < 255; ++c)
    p.push_back(*c == '\\' ? '/' : *c);
  return p;
}

}  // namespace

void program_launch(const char* file, const char* program, int wait) {
  if (!file) return;
  std::string prog, arg;
  bool with_arg = false;
  bool search = true;
  if (program) {
    prog = program_text(program);
    arg = file;
    with_arg = true;
  } else if (file_is_here(file)) {
    // A bare name runs from here; one with its folder as it is named (an
    // absolute path with ./ in front would be looked for under here).
    prog = std::strchr(file, '/') ? std::string(file) : std::string("./") + file;
    search = false;
  } else {
    prog = file;
  }
  if (prog.empty()) return;

  char* argv[3] = {prog.data(), with_arg ? arg.data() : nullptr, nullptr};
  pid_t pid = 0;
  int rc = search ? posix_spawnp(&pid, prog.c_str(), nullptr, nullptr, argv, environ)
                  : posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) return;
  if (wait) wait_child(pid);
  else reap_in_background(pid);
}

char** dir_list(const char* folder, int* count) {
  if (!count) return nullptr;
  *count = 0;

  std::string path = folder && *folder ? folder : ".";
  if (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();

  size_t capacity = 64;
  char** list = static_cast<char**>(std::calloc(capacity, sizeof(char*)));
  if (!list) return nullptr;
  DIR* dir = opendir(path.c_str());
  if (!dir) {
    std::free(list);
    return nullptr;
  }

  int n = 0;
  bool failed = false;
  while (dirent* e = readdir(dir)) {
    const char* name = e->d_name;
    if (!std::strcmp(name, ".") || !std::strcmp(name, "..") || !std::strcmp(name, "/.") || !std::strcmp(name, "/.."))
      continue;
    if (static_cast<size_t>(n) >= capacity - 9 && !dir_list_grow(list, capacity, capacity + 1500)) {
      failed = true;
      break;
    }
    bool folder_entry = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      // Some file systems do not report the entry type: ask for it.
      struct stat st;
      folder_entry = fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    size_t len = std::strlen(name);
    char* copy = static_cast<char*>(std::malloc(len + 2));
    if (!copy) {
      failed = true;
      break;
    }
    std::memcpy(copy, name, len);
    copy[len] = folder_entry ? '/' : '\0';
    copy[len + 1] = '\0';
    list[n++] = copy;
  }
  closedir(dir);

  if (failed || n == 0) {
    dir_list_free(list, n);
    return nullptr;
  }
  *count = n;
  return list;
}
