// Program launcher and directory listing on Windows.
//
// A program gets the file as one argument quoted by the command-line
// splitting rules, so blanks, quotes and backslashes in the name reach it
// unchanged; the listing reads the folder by its path and leaves the
// working folder alone.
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

}  // namespace

void program_launch(const char* file, const char* program, int wait) {
  if (!file) return;
  std::string parameters;
  SHELLEXECUTEINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  if (program) {
    parameters = launcher_quote_argument(file);
    info.lpFile = program;
  } else {
    info.lpFile = file;
  }
  info.lpParameters = parameters.c_str();
  info.lpDirectory = ".\\";
  info.nShow = SW_HIDE;
  if (!ShellExecuteExA(&info)) return;
  if (!info.hProcess) return;
  if (wait) WaitForSingleObject(info.hProcess, INFINITE);
  CloseHandle(info.hProcess);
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
      if (static_cast<size_t>(n) >= capacity - 9) {
        const size_t grown = dir_list_grown_capacity(capacity);
        auto** bigger = static_cast<char**>(std::realloc(list, (grown + 1) * sizeof(char*)));
        if (!bigger) {
          failed = true;
          break;
        }
        for (size_t i = capacity; i <= grown; ++i) bigger[i] = nullptr;
        list = bigger;
        capacity = grown;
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
