// Program launcher and directory listing on Windows.
//
// A program gets the file as one argument quoted by the command-line
// splitting rules, so blanks, quotes and backslashes in the name reach it
// unchanged. A batch file is run by the command interpreter, which reads
// its command line by rules of its own (& | < > ^ % are operators there):
// it gets a command line built for those rules instead, never one that
// the system puts together. The listing reads the folder by its path and
// leaves the working folder alone.
#include "platform/launcher.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/windows/win32_include.h"
#include "platform/windows/win_rules.h"

#include <shellapi.h>

namespace {

// The listing array starts with room for this many names.
constexpr size_t kListStart = 64;

char* entry_copy(const WIN32_FIND_DATAA& found) {
  const size_t length = std::strlen(found.cFileName);
  auto* copy = static_cast<char*>(std::malloc(length + 2));
  if (!copy) return nullptr;
  std::memcpy(copy, found.cFileName, length);
  const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  copy[length] = folder ? '\\' : '\0';
  copy[length + 1] = '\0';
  return copy;
}

// Whether the last part of a path has an extension.
bool has_extension(const std::string& path) {
  const size_t name = path.find_last_of("\\/:");
  const size_t dot = path.rfind('.');
  return dot != std::string::npos && (name == std::string::npos || dot > name);
}

// The file a program name without extension starts, found as the system
// finds it (the program extensions in turn on the search path), so that a
// batch file found this way is known as one; other names are kept.
std::string program_file(const char* name) {
  std::string path = name;
  if (path.empty() || has_extension(path)) return path;
  for (const char* ext : {".com", ".exe", ".bat", ".cmd"}) {
    char found[MAX_PATH];
    const DWORD n = SearchPathA(nullptr, name, ext, sizeof found, found, nullptr);
    if (n > 0 && n < sizeof found) return found;
  }
  return path;
}

void finish(HANDLE process, int wait) {
  if (!process) return;
  if (wait) WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
}

// Runs a batch file through the command interpreter of the system folder
// with a command line quoted for it; an argument that no quoting can pass
// (a line end) runs nothing.
void run_batch(const std::string& script, const char* argument, int wait) {
  std::string line;
  if (!launcher_batch_command_line(script, argument, &line)) return;
  char folder[MAX_PATH];
  const UINT n = GetSystemDirectoryA(folder, sizeof folder);
  if (n == 0 || n >= sizeof folder) return;
  const std::string interpreter = std::string(folder) + "\\cmd.exe";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(interpreter.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &startup, &process))
    return;
  CloseHandle(process.hThread);
  finish(process.hProcess, wait);
}

}  // namespace

void program_launch(const char* file, const char* program, int wait) {
  if (!file) return;
  const std::string target = program_file(program ? program : file);
  if (launcher_is_batch(target)) {
    run_batch(target, program ? file : nullptr, wait);
    return;
  }
  std::string parameters;
  SHELLEXECUTEINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  if (program) parameters = launcher_quote_argument(file);
  info.lpFile = target.c_str();
  info.lpParameters = parameters.c_str();
  info.lpDirectory = ".\\";
  info.nShow = SW_HIDE;
  if (!ShellExecuteExA(&info)) return;
  finish(info.hProcess, wait);
}

char** dir_list(const char* folder, int* count) {
  if (!count) return nullptr;
  *count = 0;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(dir_list_pattern(folder).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return nullptr;

  size_t capacity = kListStart;
  auto** list = static_cast<char**>(std::calloc(capacity, sizeof(char*)));
  int n = 0;
  bool failed = list == nullptr;
  while (!failed) {
    const char* name = found.cFileName;
    if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
      char* copy = entry_copy(found);
      if (!copy) {
        failed = true;
        break;
      }
      list[n++] = copy;
      if (static_cast<size_t>(n) >= capacity - 9 &&
          !dir_list_grow(list, capacity, dir_list_grown_capacity(capacity))) {
        failed = true;
        break;
      }
    }
    if (!FindNextFileA(search, &found)) break;
  }
  FindClose(search);

  if (failed || n == 0) {
    dir_list_free(list, n);
    return nullptr;
  }
  *count = n;
  return list;
}
