// The system services of the Windows layer under Wine: the clock, the
// processor probe and core count, the launcher and the folder listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/launcher.h"
#include "platform/sysinfo.h"
#include "platform/windows/win32_include.h"
#include "platform/windows/win_rules.h"
#include "platform/windows/win_services.h"

#include <shellapi.h>

namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    char base[MAX_PATH];
    GetTempPathA(sizeof base, base);
    for (int i = 0; i < 100 && path_.empty(); ++i) {
      const std::string p = std::string(base) + "vartok_" + std::to_string(GetCurrentProcessId()) +
                            "_" + std::to_string(i);
      if (CreateDirectoryA(p.c_str(), nullptr)) path_ = p;
    }
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::vector<std::string> listed(const char* folder, int* count) {
  char** list = dir_list(folder, count);
  std::vector<std::string> names;
  for (int i = 0; list && i < *count; ++i) names.push_back(list[i]);
  if (list) {
    EXPECT_EQ(list[*count], nullptr) << "the slots after the names are empty";
  }
  dir_list_free(list, *count);
  std::sort(names.begin(), names.end());
  return names;
}

std::string exe_path() {
  char path[MAX_PATH * 2];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  return std::string(path, n);
}

}  // namespace

TEST(WinClock, ReadingsStartAtZeroAndFollowTheTime) {
  const long double first = clock_now();
  EXPECT_LT(first, 0.5L);
  Sleep(60);
  const long double later = clock_now();
  EXPECT_GE(later - first, 0.05L);
  EXPECT_LT(later - first, 5.0L);
  long double previous = later;
  for (int i = 0; i < 1000; ++i) {
    const long double t = clock_now();
    ASSERT_GE(t, previous);
    previous = t;
  }
}

TEST(WinSysinfo, ProcessorNameFromTheRegistryAndCoreCountFromTheEnvironment) {
  const char* key = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
  char vendor[400], name[400];
  DWORD size = sizeof vendor;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, key, "VendorIdentifier", RRF_RT_REG_SZ, nullptr, vendor, &size) != ERROR_SUCCESS)
    vendor[0] = 0;
  size = sizeof name;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, key, "ProcessorNameString", RRF_RT_REG_SZ, nullptr, name, &size) != ERROR_SUCCESS)
    name[0] = 0;
  sysinfo_probe();
  EXPECT_EQ(std::string(cpu_info.name), (std::string(vendor) + " " + name).substr(0, 255));
  EXPECT_GT(std::string(cpu_info.name).size(), 1u) << "the registry names the processor";

  // Registry reads check their arguments and the value's type.
  char small[8] = "xxxxxxx";
  sysinfo_registry_string(key, "VendorIdentifier", small, 2);
  EXPECT_STREQ(small, "xxxxxxx") << "a buffer of 2 bytes is left alone";
  sysinfo_registry_string(key, "VendorIdentifier", small, sizeof small);
  EXPECT_EQ(std::string(small), std::string(vendor).substr(0, 7)) << "cut and terminated";
  sysinfo_registry_string(key, "NoSuchValue", small, sizeof small);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(sysinfo_registry_dword(key, "VendorIdentifier"), 0u) << "a text is not a number";
  EXPECT_EQ(sysinfo_registry_dword(nullptr, "x"), 0u);

  const char* env = std::getenv("NUMBER_OF_PROCESSORS");
  EXPECT_EQ(sysinfo_cpu_count(), sysinfo_count_from_text(env));
  EXPECT_GE(sysinfo_cpu_count(), 1);
}

TEST(WinDirList, AKnownFolderWithFilesAndSubfolders) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::ofstream(dir.path() + "\\a.txt") << "a";
  std::ofstream(dir.path() + "\\b c.png") << "b";
  CreateDirectoryA((dir.path() + "\\sub").c_str(), nullptr);
  const std::string cwd_before = fs::current_path().string();
  int count = -1;
  for (const std::string& folder : {dir.path(), dir.path() + "\\", dir.path() + "/"}) {
    EXPECT_EQ(listed(folder.c_str(), &count), (std::vector<std::string>{"a.txt", "b c.png", "sub\\"}));
    EXPECT_EQ(count, 3);
  }
  EXPECT_EQ(fs::current_path().string(), cwd_before) << "the working folder stays";
}

TEST(WinDirList, SixtyEntriesGrowTheListOnce) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  for (int i = 0; i < 60; ++i) std::ofstream(dir.path() + "\\f" + std::to_string(i));
  int count = 0;
  EXPECT_EQ(listed(dir.path().c_str(), &count).size(), 60u);
  EXPECT_EQ(count, 60);
}

TEST(WinDirList, MissingOrEmptyFoldersGiveNull) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  int count = -1;
  EXPECT_EQ(dir_list((dir.path() + "\\missing").c_str(), &count), nullptr);
  EXPECT_EQ(count, 0);
  count = -1;
  EXPECT_EQ(dir_list(dir.path().c_str(), &count), nullptr) << "empty";
  EXPECT_EQ(count, 0);
  EXPECT_EQ(dir_list(dir.path().c_str(), nullptr), nullptr);
}

TEST(WinDirList, TheRootOfTheDrive) {
  // The root of the current drive, by its name and by a lone separator.
  char cwd[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryA(sizeof cwd, cwd), 2u);
  ASSERT_EQ(cwd[1], ':') << cwd;
  const std::string root = std::string(cwd, 2) + "\\";
  int count = 0;
  const std::vector<std::string> names = listed(root.c_str(), &count);
  ASSERT_GT(count, 0) << root;
  const std::string slash_root = std::string(cwd, 2) + "/";
  for (const std::string& folder : {std::string("\\"), std::string("/"), slash_root}) {
    int n = -1;
    EXPECT_EQ(listed(folder.c_str(), &n), names) << folder;
    EXPECT_EQ(n, count) << folder;
  }
  EXPECT_EQ(std::count(names.begin(), names.end(), ".\\"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "..\\"), 0);
}

TEST(WinLauncher, QuotedArgumentsSplitBackUnchanged) {
  for (const char* arg : {"plain", "", "two words", "say \"hi\"", "C:\\my dir\\", "a\\\"b", "x & del y",
                          "tab\tthere", "\\\\server\\share\\"}) {
    const std::string line = "prog.exe " + launcher_quote_argument(arg);
    std::wstring wide(line.begin(), line.end());
    int n = 0;
    LPWSTR* argv = CommandLineToArgvW(wide.c_str(), &n);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(n, 2) << line;
    const std::wstring got = argv[1];
    EXPECT_EQ(std::string(got.begin(), got.end()), arg) << line;
    LocalFree(argv);
  }
}

TEST(WinLauncher, TheFileReachesTheProgramAsOneArgument) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string out = dir.path() + "\\args.txt";
  SetEnvironmentVariableA("VARTOK_ECHO_ARGS_TO", out.c_str());
  // The test program itself writes what it was given.
  const char* hostile = "my file \"quoted\" & del x.txt";
  program_launch(hostile, exe_path().c_str(), 1);
  SetEnvironmentVariableA("VARTOK_ECHO_ARGS_TO", nullptr);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), std::string(hostile) + "\n");
  program_launch(nullptr, exe_path().c_str(), 1);  // nothing
}

// The interpreter's form of an argument back to the text: in quotes with
// each quote doubled, or bare.
std::string from_interpreter_form(std::string text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
    for (size_t q = text.find("\"\""); q != std::string::npos; q = text.find("\"\"", q + 1)) text.erase(q, 1);
  }
  return text;
}

std::vector<std::string> file_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool under_wine() {
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

// A real batch file under the command interpreter: names with the
// interpreter's operators, redirections, escapes, quotes and variables
// reach it as its first argument, and none of them runs a command.
TEST(WinLauncher, ABatchFileGetsTheNameAndRunsNothingElse) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string cwd_before = fs::current_path().string();
  ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
  // The batch file appends its first argument, as the interpreter gives it,
  // to args.txt.
  std::ofstream(dir.path() + "\\echo1.bat") << "@echo off\r\n>>args.txt echo %1\r\n";
  const std::string names[] = {
      "x&echo.>injected.txt",
      "x|echo.>injected_pipe.txt",
      "x^&echo.>injected_caret.txt",
      "x\"&echo.>injected_quote.txt&\"y",
      "\" & echo.>injected_quote2.txt & \"",
      "a<b>injected_redirect.txt",
      "%OS%",
      "%PATH%&echo.>injected_percent.txt",
      "100% sure",
      "%cd:~,%",
      "^\"^&echo.>injected_caret2.txt",
      "plain.txt",
      "two words",
      "C:\\some dir\\",
      "",
  };
  for (const std::string& name : names) program_launch(name.c_str(), "echo1.bat", 1);

  // Wine's interpreter expands variables once more in the text that %1
  // gives (Windows does not), so there a name with % cannot come out of
  // echo %1 as it went in; its command line is checked below instead.
  const bool rescanned = under_wine();
  const std::vector<std::string> arrived = file_lines(dir.path() + "\\args.txt");
  ASSERT_EQ(arrived.size(), std::size(names));
  for (size_t i = 0; i < arrived.size(); ++i) {
    if (rescanned && names[i].find('%') != std::string::npos) continue;
    EXPECT_EQ(from_interpreter_form(arrived[i]), names[i]) << arrived[i];
  }
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "echo1.bat" || name == "args.txt") << "a command ran: " << name;
  }

  // The interpreter's own reading of each argument: an echo of the quoted
  // form into a file gives the name back, % and all.
  for (const std::string& name : names) {
    std::string line;
    ASSERT_TRUE(launcher_batch_command_line("x", name.c_str(), &line));
    const std::string quoted = line.substr(line.find("x\" ") + 3, line.size() - line.find("x\" ") - 4);
    std::string command = "cmd.exe /d /e:on /v:off /s /c \">>line.txt echo " + quoted + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &startup, &process));
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  const std::vector<std::string> echoed = file_lines(dir.path() + "\\line.txt");
  ASSERT_EQ(echoed.size(), std::size(names));
  for (size_t i = 0; i < echoed.size(); ++i) EXPECT_EQ(from_interpreter_form(echoed[i]), names[i]) << echoed[i];

  // A line end cannot be passed to a batch file: nothing runs.
  program_launch("x\r\necho.>injected_line.txt", "echo1.bat", 1);
  EXPECT_FALSE(fs::exists(dir.path() + "\\injected_line.txt"));
  SetCurrentDirectoryA(cwd_before.c_str());
}

// The batch file named without its extension is found and quoted the same
// way; so is one run as the file itself.
TEST(WinLauncher, BatchFilesFoundWithoutExtensionOrRunThemselves) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string cwd_before = fs::current_path().string();
  ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
  std::ofstream(dir.path() + "\\echo2.bat") << "@echo off\r\n>>args.txt echo %1\r\n";
  program_launch("x&echo.>injected.txt", "echo2", 1);
  std::ofstream(dir.path() + "\\a&mkdir injected2&.cmd") << "@echo off\r\n>>args.txt echo ran\r\n";
  program_launch("a&mkdir injected2&.cmd", nullptr, 1);
  std::ifstream in(dir.path() + "\\args.txt");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "\"x&echo.>injected.txt\"\nran\n");
  EXPECT_FALSE(fs::exists(dir.path() + "\\injected.txt"));
  EXPECT_FALSE(fs::exists(dir.path() + "\\injected2"));
  SetCurrentDirectoryA(cwd_before.c_str());
}
