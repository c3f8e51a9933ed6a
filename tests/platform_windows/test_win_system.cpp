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

namespace {

// Folders for the program search: the test works in "here", and "a" and
// "b" stand in front of the search path in that order. The working folder
// and the path come back when it goes.
class SearchFolders {
 public:
  SearchFolders() : cwd_(fs::current_path().string()) {
    std::vector<char> old(32768);
    const DWORD n = GetEnvironmentVariableA("PATH", old.data(), static_cast<DWORD>(old.size()));
    had_path_ = n > 0 && n < old.size();
    if (had_path_) path_ = old.data();
    for (const char* name : {"here", "a", "b"}) CreateDirectoryA(folder(name).c_str(), nullptr);
    SetEnvironmentVariableA("PATH", (folder("a") + ";" + folder("b") + ";" + path_).c_str());
    SetCurrentDirectoryA(folder("here").c_str());
  }
  ~SearchFolders() {
    SetCurrentDirectoryA(cwd_.c_str());
    SetEnvironmentVariableA("PATH", had_path_ ? path_.c_str() : nullptr);
    SetEnvironmentVariableA("VARTOK_ECHO_ARGS_TO", nullptr);
  }
  bool ok() const { return !dir_.path().empty() && fs::current_path() == fs::path(folder("here")); }
  std::string folder(const std::string& name) const { return dir_.path() + "\\" + name; }

  // Puts a file at "folder\name": a .exe is this test program, which writes
  // its arguments to here\ran.txt; a .bat or .cmd writes the folder's name
  // there; anything else is an empty file, which runs as nothing.
  bool put(const std::string& relative) const {
    const std::string path = folder(relative);
    const std::string ext = fs::path(relative).extension().string();
    if (ext == ".exe") {
      SetEnvironmentVariableA("VARTOK_ECHO_ARGS_TO", (folder("here") + "\\ran.txt").c_str());
      return CopyFileA(exe_path().c_str(), path.c_str(), FALSE) != 0;
    }
    std::ofstream out(path, std::ios::binary);
    if (ext == ".bat" || ext == ".cmd")
      out << "@echo off\r\n>>\"" << folder("here") << "\\ran.txt\" echo " << relative.substr(0, relative.find('\\'))
          << "\r\n";
    return static_cast<bool>(out);
  }

  // What ran: "nothing", the arguments that the test program wrote (joined
  // by commas, "" for none) or the folder names that batch files wrote.
  std::string ran() const {
    const std::string path = folder("here") + "\\ran.txt";
    if (!fs::exists(path)) return "nothing";
    std::string who;
    for (const std::string& line : file_lines(path)) who += (who.empty() ? "" : ",") + line;
    return who;
  }

 private:
  TempDir dir_;
  std::string cwd_;
  std::string path_;
  bool had_path_ = false;
};

}  // namespace

// The search takes the folders in turn, here first, and tries every program
// extension in one folder before it looks in the next: a .com further on
// never wins over an .exe or a batch file found earlier.
TEST(WinLauncher, TheProgramSearchTriesEachFolderWithEveryExtensionBeforeTheNext) {
  struct Case {
    std::vector<std::string> files;
    const char* name;
    const char* program_ran;  // with "arg" as the file
    const char* file_ran;     // the name run as the file itself
  };
  const Case cases[] = {
      {{"a\\pick.exe", "b\\pick.com"}, "pick", "arg", ""},
      {{"a\\pick.cmd", "b\\pick.bat"}, "pick", "a", "a"},
      {{"a\\pick.cmd", "b\\pick.com"}, "pick", "a", "a"},
      {{"here\\pick.cmd", "a\\pick.com"}, "pick", "here", "here"},
      {{"here\\pick.bat", "a\\pick.exe"}, "pick", "here", "here"},
      // In one folder the extensions go .com, .exe, .bat, .cmd.
      {{"a\\pick.cmd", "a\\pick.bat", "b\\pick.exe"}, "pick", "a", "a"},
      {{"a\\pick.bat", "a\\pick.exe"}, "pick", "arg", ""},
      // A name with its extension is looked up as it is.
      {{"a\\pick.exe", "b\\pick.bat"}, "pick.bat", "b", "b"},
      {{"here\\pick.bat", "a\\pick.bat"}, "pick.bat", "here", "here"},
      // A name with a folder is looked up there alone.
      {{"b\\pick.bat", "a\\pick.exe"}, "..\\b\\pick", "b", "b"},
  };
  for (const Case& c : cases) {
    for (const bool with_program : {true, false}) {
      SearchFolders folders;
      ASSERT_TRUE(folders.ok());
      for (const std::string& file : c.files) ASSERT_TRUE(folders.put(file)) << file;
      if (with_program) program_launch("arg", c.name, 1);
      else program_launch(c.name, nullptr, 1);
      EXPECT_EQ(folders.ran(), with_program ? c.program_ran : c.file_ran)
          << c.name << (with_program ? " as the program" : " as the file") << ", first file " << c.files[0];
    }
  }
}

namespace {

// A file type of the test's own, opened by `command`; removed again when
// it goes.
class FileType {
 public:
  FileType(const std::string& ext, const std::string& command) : ext_key_(ext), class_key_("vartok.test" + ext) {
    ok_ = set(ext_key_, class_key_) && set(class_key_ + "\\shell\\open\\command", command);
  }
  ~FileType() {
    RegDeleteTreeA(HKEY_CLASSES_ROOT, ext_key_.c_str());
    RegDeleteTreeA(HKEY_CLASSES_ROOT, class_key_.c_str());
  }
  bool ok() const { return ok_; }

 private:
  static bool set(const std::string& key, const std::string& value) {
    HKEY k;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) !=
        ERROR_SUCCESS)
      return false;
    const LONG rc = RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(k);
    return rc == ERROR_SUCCESS;
  }
  std::string ext_key_, class_key_;
  bool ok_ = false;
};

// The names in a folder that a test did not put there.
std::vector<std::string> made_in(const std::string& folder, const std::set<std::string>& put) {
  std::vector<std::string> made;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!put.count(name)) made.push_back(name);
  }
  return made;
}

}  // namespace

// A file that the search does not find as a program or batch file (one
// opened by its file type, one without an extension, one found nowhere)
// could reach the command interpreter through the system with the argument
// quoted for programs: with an argument it runs nothing at all.
TEST(WinLauncher, WithAnArgumentOnlyProgramAndBatchFilesRun) {
  SearchFolders folders;
  ASSERT_TRUE(folders.ok());
  const std::string here = folders.folder("here");
  std::ofstream(here + "\\handler.bat") << "@echo off\r\n>>\"" << here << "\\ran.txt\" echo handler %*\r\n";
  FileType type(".vtkq", "\"" + here + "\\handler.bat\" \"%1\" %*");
  ASSERT_TRUE(type.ok());
  std::ofstream(here + "\\tool.vtkq");
  std::ofstream(here + "\\tool");
  const std::set<std::string> put = {"handler.bat", "tool.vtkq", "tool"};

  const char* const arguments[] = {
      "plain",
      "a&echo.>injected_amp.txt",
      "a^b&echo.>injected_caret.txt",
      "%PATH%&echo.>injected_percent.txt",
      "a\"&echo.>injected_quote.txt",
      "a|echo.>injected_pipe.txt",
  };
  for (const char* target : {"tool.vtkq", "tool", "nosuch", "nosuch.vtkq"}) {
    for (const char* argument : arguments) program_launch(argument, target, 1);
    EXPECT_EQ(folders.ran(), "nothing") << target;
    const std::vector<std::string> made = made_in(here, put);
    EXPECT_EQ(made, std::vector<std::string>{}) << target;
    for (const std::string& name : made) fs::remove_all(here + "\\" + name);
  }
}

// The file itself, opened by its file type without an argument: the
// system hands its path to the file type's command, which may be a batch
// file that does not quote it. A path with one of the interpreter's
// operators, escapes or variables opens nothing; others open.
TEST(WinLauncher, AFileOpenedByItsTypeHoldsNoInterpreterOperator) {
  SearchFolders folders;
  ASSERT_TRUE(folders.ok());
  const std::string here = folders.folder("here");
  std::ofstream(here + "\\handler.bat") << "@echo off\r\n>>\"" << here << "\\ran.txt\" echo opened\r\n";
  FileType type(".vtku", "\"" + here + "\\handler.bat\" %1");
  ASSERT_TRUE(type.ok());
  const std::pair<const char*, const char*> cases[] = {
      {"plain.vtku", "opened"},
      {"two words.vtku", "opened"},
      {"a&mkdir injected_amp&.vtku", "nothing"},
      {"a^&mkdir injected_caret&.vtku", "nothing"},
      {"%PATH%.vtku", "nothing"},
      {"a!b.vtku", "nothing"},
  };
  for (const auto& [name, ran] : cases) {
    std::ofstream(here + "\\" + name);
    program_launch(name, nullptr, 1);
    EXPECT_EQ(folders.ran(), ran) << name;
    fs::remove(here + "\\ran.txt");
    fs::remove(here + "\\" + name);
    const std::vector<std::string> made = made_in(here, {"handler.bat"});
    EXPECT_EQ(made, std::vector<std::string>{}) << name;
    for (const std::string& entry : made) fs::remove_all(here + "\\" + entry);
  }
}
