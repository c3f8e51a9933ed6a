// Program launcher and directory listing on Windows.
//
// The launcher finds the file itself: the working folder first, then the
// folders the system searches, each with every program extension before
// the next. A program (.exe, .com) gets the file as one argument quoted by
// the command-line splitting rules, so blanks, quotes and backslashes in
// the name reach it unchanged. A batch file is run by the command
// interpreter, which reads its command line by rules of its own
// (& | < > ^ % are operators there): it gets a command line built for
// those rules instead, never one that the system puts together. Anything
// else is opened by its file type, whose command may hand its arguments to
// the interpreter unquoted: it gets none, and a path that the interpreter
// would read commands in opens nothing. The listing reads the folder by its
// path and leaves the working folder alone.
#include "platform/launcher.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// The program extensions, in the order the system tries them in a folder.
constexpr const char* kProgramExtensions[] = {".com", ".exe", ".bat", ".cmd"};

// Whether the last part of a path has an extension.
bool has_extension(const std::string& path) {
  const size_t name = path.find_last_of("\\/:");
  const size_t dot = path.rfind('.');
  return dot != std::string::npos && (name == std::string::npos || dot > name);
}

// Whether the path names a file (not a folder).
bool is_file(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A folder name that a system call writes into a buffer; empty on failure.
template <typename Call>
std::string system_folder(Call call) {
  char folder[MAX_PATH];
  const auto n = call(folder, static_cast<UINT>(sizeof folder));
  return n > 0 && n < sizeof folder ? std::string(folder, n) : std::string();
}

// The folders searched for a name without a folder part, in order: the
// working folder first, then the system's order (the program's own folder,
// the system folders, the Windows folder, the search path).
std::vector<std::string> search_folders() {
  std::vector<std::string> folders;
  folders.push_back(system_folder([](char* b, UINT n) { return GetCurrentDirectoryA(n, b); }));
  const std::string own = system_folder([](char* b, UINT n) { return GetModuleFileNameA(nullptr, b, n); });
  const size_t own_end = own.find_last_of("\\/");
  if (own_end != std::string::npos) folders.push_back(own.substr(0, own_end));
  const std::string system = system_folder([](char* b, UINT n) { return GetSystemDirectoryA(b, n); });
  const std::string windows = system_folder([](char* b, UINT n) { return GetWindowsDirectoryA(b, n); });
  folders.push_back(system);
  if (!windows.empty()) folders.push_back(windows + "\\System");
  folders.push_back(windows);
  const DWORD size = GetEnvironmentVariableA("PATH", nullptr, 0);
  std::string path(size, '\0');
  if (size > 0 && GetEnvironmentVariableA("PATH", path.data(), size) == size - 1) {
    path.resize(size - 1);
    size_t start = 0;
    while (start <= path.size()) {
      const size_t end = std::min(path.find(';', start), path.size());
      std::string folder = path.substr(start, end - start);
      folder.erase(std::remove(folder.begin(), folder.end(), '"'), folder.end());
      folders.push_back(folder);
      start = end + 1;
    }
  }
  folders.erase(std::remove(folders.begin(), folders.end(), std::string()), folders.end());
  return folders;
}

// The full path of the file that a program or file name stands for, found
// as the system finds a program: a name with a folder part there alone,
// any other in each search folder in turn. A name with an extension is
// taken as it is, one without with each program extension in turn, all of
// them in one folder before the next. Empty when nothing is found: a name
// without an extension never stands for a file without one.
std::string find_file(const std::string& name) {
  if (name.empty()) return {};
  std::vector<std::string> candidates;
  if (has_extension(name)) candidates.push_back(name);
  else
    for (const char* ext : kProgramExtensions) candidates.push_back(name + ext);
  const bool has_folder = name.find_first_of("\\/:") != std::string::npos;
  const std::vector<std::string> folders = has_folder ? std::vector<std::string>{""} : search_folders();
  for (const std::string& folder : folders) {
    const bool separated = folder.empty() || folder.back() == '\\' || folder.back() == '/';
    for (const std::string& candidate : candidates) {
      const std::string path = folder + (separated ? "" : "\\") + candidate;
      if (!is_file(path)) continue;
      char full[MAX_PATH];
      const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
      return n > 0 && n < sizeof full ? std::string(full, n) : std::string();
    }
  }
  return {};
}

// Whether a path is an .exe or .com file (also with the trailing dots and
// blanks the system ignores), which the system starts without the command
// interpreter.
bool is_program(std::string path) {
  while (!path.empty() && (path.back() == '.' || path.back() == ' ')) path.pop_back();
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".exe" || ext == ".com";
}

// Whether a path holds nothing that the command interpreter reads as an
// operator, escape, variable or line end, whether it is quoted or not.
bool inert_for_interpreter(const std::string& path) {
  for (char c : path)
    if (static_cast<unsigned char>(c) < 0x20 || std::strchr("&|<>^%!\"", c)) return false;
  return true;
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
  const std::string target = find_file(program ? program : file);
  if (target.empty()) return;
  if (launcher_is_batch(target)) {
    run_batch(target, program ? file : nullptr, wait);
    return;
  }
  // Anything else goes to its file type's command: never with an argument,
  // and only with a path that no quoting of that command can spoil.
  if (!is_program(target) && (program || !inert_for_interpreter(target))) return;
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
