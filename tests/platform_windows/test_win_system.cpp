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
