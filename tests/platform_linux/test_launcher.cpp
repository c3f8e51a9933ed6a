// Program launcher without a shell, and directory listings.
#include "platform/launcher.h"

#include "tests/platform_linux/fs_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The names of a listing, as a set; fails the test on duplicates.
std::set<std::string> listed(const char* folder, int* count_out = nullptr) {
  // Starts at -1 so a call that leaves the count unset is caught by the size checks in the tests.
  // Each of the first count entries must be non-null and unique, and the array must also hold a
  // null entry at index count, one past the last name.
  int count = -1;
  char** list = dir_list(folder, &count);
  std::set<std::string> names;
  if (list) {
    for (int i = 0; i < count; ++i) {
      EXPECT_NE(list[i], nullptr);
      if (list[i]) {
        EXPECT_TRUE(names.insert(list[i]).second) << list[i];
      }
    }
    EXPECT_EQ(list[count], nullptr);
  }
  if (count_out) *count_out = count;
  // Runs on every path, also when dir_list gave null, which the last test shows is allowed.
  dir_list_free(list, count);
  return names;
}

// stat follows symbolic links, so a link whose target is missing counts as absent.
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Waits for a program started in the background to leave its mark.
bool appears(const std::string& path) {
  // 1000 polls 10 ms apart give a background program about ten seconds to make its mark before the
  // test gives up.
  for (int i = 0; i < 1000; ++i) {
    if (exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Puts a folder in front of the program search path for one test.
class PathPrefix {
 public:
  // An unset PATH is saved as an empty string. The new value is the folder followed by the old
  // list, e.g. "/tmp/d/bin:/usr/bin:/bin", so the folder is searched first.
  explicit PathPrefix(const std::string& dir) {
    const char* old = getenv("PATH");
    saved_ = old ? old : "";
    setenv("PATH", (dir + ":" + saved_).c_str(), 1);
  }
  // Sets the saved list back, so later tests see the search path as it was.
  ~PathPrefix() { setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

// Each name holds a shell metacharacter: space, semicolon, command substitution, backticks,
// quotes, ampersand, pipe or newline. A shell that parsed any of them would split the name or run
// "touch evil" and leave a file named evil.
const char* const kHostileNames[] = {
    "two words",        "semi; touch evil",   "$(touch evil)",     "`touch evil`",
    "quote'd \"name\"", "amp & touch evil &", "pipe | touch evil", "new\nline touch evil",
};

}  // namespace

TEST(ProgramLaunch, AHostileFileNameReachesTheProgramAsOneArgument) {
  // The guard restores the working folder at the end. The test moves into the temporary folder so
  // that touch makes each name there by its relative path.
  CwdGuard restore;
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  for (const char* name : kHostileNames) {
    SCOPED_TRACE(name);
    // Runs touch with the name as its file argument and waits, so the file exists when the call
    // returns.
    program_launch(name, "touch", 1);
    EXPECT_EQ(listed(".").count(name), 1u);
    EXPECT_FALSE(exists("evil"));
  }
  // Eight names give exactly eight files: no name was split into several.
  EXPECT_EQ(listed(".").size(), std::size(kHostileNames));
}

TEST(ProgramLaunch, ProgramTextEndsAtTheLineEndAndTakesForwardSlashes) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  // The backslashes become slashes and the program text ends at the newline, so /bin/touch runs on
  // dir/made. The "; touch evil" after the newline never runs.
  program_launch((dir / "made").c_str(), "\\bin\\touch\n; touch evil", 1);
  EXPECT_TRUE(exists(dir / "made"));
  EXPECT_FALSE(exists(dir / "evil"));
}

TEST(ProgramLaunch, WithoutAProgramAnExistingFileRunsFromHere) {
  CwdGuard restore;
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  // The script touches "ran $1". With no argument $1 is empty, so the mark is named "ran " with a
  // trailing space. The script name itself holds a space and must reach the system whole.
  ASSERT_TRUE(dir.write("run me.sh", "#!/bin/sh\ntouch \"ran $1\"\n", 0755));
  ASSERT_EQ(chdir(dir.path().c_str()), 0);

  // A last argument of 1 waits for the program, so the mark is already there.
  program_launch("run me.sh", nullptr, 1);
  EXPECT_TRUE(exists("ran "));

  // Not waiting: returns at once, the program still runs.
  ASSERT_EQ(unlink("ran "), 0);
  // With 0 the call returns at once, so appears() polls for the mark.
  program_launch("run me.sh", nullptr, 0);
  EXPECT_TRUE(appears("ran "));
}

TEST(ProgramLaunch, WithoutAProgramAMissingFileIsLookedUpAsAProgram) {
  CwdGuard restore;
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(mkdir((dir / "bin").c_str(), 0755), 0);
  // The script finds itself through $0 and touches "marked" in the parent of bin, that is
  // dir/marked, whatever folder it runs from.
  ASSERT_TRUE(dir.write("bin/mark-it", "#!/bin/sh\ntouch \"$(dirname \"$0\")/../marked\"\n", 0755));
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  // mark-it is not in the working folder, so it can only be found through dir/bin at the front of
  // the search path.
  PathPrefix path(dir / "bin");

  program_launch("mark-it", nullptr, 1);
  EXPECT_TRUE(exists(dir / "marked"));

  // The whole text is one program name: nothing of it runs.
  program_launch("mark-it; touch evil", nullptr, 1);
  // Neither whole text names a program, and a null file or a null program must return without
  // running anything.
  program_launch("mark-it $(touch evil)", nullptr, 0);
  program_launch(nullptr, "touch", 1);
  program_launch(nullptr, nullptr, 1);
  EXPECT_FALSE(exists(dir / "evil"));
}

// The file itself runs from here when it is here, else from the first
// folder of the search path that holds it; a program is looked up on the
// search path in order.
TEST(ProgramLaunch, TheFileHereComesFirstThenTheSearchPathInOrder) {
  // scripts lists the copies of mark to create, with_program chooses between launching "mark" as
  // the program and launching it as the file, and ran names the folder whose copy must have run.
  struct Case {
    std::vector<std::string> scripts;
    bool with_program;
    const char* ran;
  };
  const Case cases[] = {
      {{"here/mark", "a/mark"}, false, "here"},
      {{"here/mark", "a/mark", "b/mark"}, false, "here"},
      {{"a/mark", "b/mark"}, false, "a"},
      {{"b/mark"}, false, "b"},
      {{"a/mark", "b/mark"}, true, "a"},
      {{"b/mark"}, true, "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scripts[0] + (c.with_program ? " as the program" : " as the file"));
    CwdGuard restore;
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // All three folders exist in each case, even when they hold no script.
    for (const char* folder : {"here", "a", "b"}) ASSERT_EQ(mkdir((dir / folder).c_str(), 0755), 0);
    for (const std::string& script : c.scripts) {
      // The part before the first slash, "a" for "a/mark", is what that copy appends to dir/ran,
      // so the file records which copy ran.
      const std::string folder = script.substr(0, script.find('/'));
      ASSERT_TRUE(dir.write(script, "#!/bin/sh\necho " + folder + " >> \"" + (dir / "ran") + "\"\n", 0755));
    }
    ASSERT_EQ(chdir((dir / "here").c_str()), 0);
    PathPrefix path(dir / "a" + ":" + (dir / "b"));
    // Example: with a/mark and b/mark and the program form, "mark" is looked up on "dir/a:dir/b"
    // and a wins. With only b/mark it falls through to b.
    if (c.with_program) program_launch("arg", "mark", 1);
    else program_launch("mark", nullptr, 1);
    // Exactly one line means exactly one copy ran, and ran once.
    EXPECT_EQ(read_file(dir / "ran"), std::string(c.ran) + "\n");
  }
}

// A file named with its folder, found from here, runs as it is named.
TEST(ProgramLaunch, AFileWithItsFolderRunsAsNamed) {
  CwdGuard restore;
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(mkdir((dir / "here").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "bin").c_str(), 0755), 0);
  // The script appends $0, the path it was started by, so the log shows how each launch named it.
  ASSERT_TRUE(dir.write("bin/mark", "#!/bin/sh\necho \"$0\" >> \"" + (dir / "ran") + "\"\n", 0755));
  ASSERT_EQ(chdir((dir / "here").c_str()), 0);
  // Neither call searches the path: the absolute name and the name relative to here both run the
  // same script.
  program_launch((dir / "bin/mark").c_str(), nullptr, 1);
  program_launch("../bin/mark", nullptr, 1);
  // / binds tighter than +, so the expected text is the absolute path line followed by
  // "../bin/mark" on its own line.
  EXPECT_EQ(read_file(dir / "ran"), dir / "bin/mark\n" + "../bin/mark\n");
}

TEST(DirList, FilesAndFoldersWithATrailingSlashOnFolders) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(dir.write("a.txt", "a"));
  ASSERT_TRUE(dir.write(".hidden", "h"));
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  // The link points at a folder but is listed without a slash. The names "." and ".." are never
  // listed, while the hidden file is.
  ASSERT_EQ(symlink("sub", (dir / "link").c_str()), 0);

  const std::set<std::string> expected = {"a.txt", ".hidden", "sub/", "link"};
  int count = 0;
  EXPECT_EQ(listed(dir.path().c_str(), &count), expected);
  EXPECT_EQ(count, 4);
  // One trailing separator is removed from the folder name.
  EXPECT_EQ(listed((dir.path() + "/").c_str()), expected);
  // A trailing backslash is dropped just as a slash is.
  EXPECT_EQ(listed((dir.path() + "\\").c_str()), expected);
}

TEST(DirList, EmptyOrNullFolderNameListsTheWorkingFolder) {
  CwdGuard restore;
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(dir.write("only", "x"));
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  // An empty name and a null name both list the working folder.
  EXPECT_EQ(listed(""), std::set<std::string>{"only"});
  EXPECT_EQ(listed(nullptr), std::set<std::string>{"only"});
}

TEST(DirList, ListsGrowPastTheirFirstAndSecondCapacity) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  std::set<std::string> expected;
  int made = 0;
  // 56 crosses the first growth, 1556 the second.
  for (int target : {54, 55, 56, 100, 1555, 1556, 1600}) {
    SCOPED_TRACE(target);
    for (; made < target; ++made) {
      std::string name = "f" + std::to_string(made);
      // Every seventh name is a folder, f0 and f7 among them, so the listing mixes slashed and
      // plain names at each size. made carries over between targets, so each pass adds to the same
      // folder.
      if (made % 7 == 0) {
        ASSERT_EQ(mkdir((dir / name).c_str(), 0755), 0);
        expected.insert(name + "/");
      } else {
        ASSERT_TRUE(dir.write(name, ""));
        expected.insert(name);
      }
    }
    int count = 0;
    EXPECT_EQ(listed(dir.path().c_str(), &count), expected);
    EXPECT_EQ(count, target);
  }
}

TEST(DirList, UnreadableEmptyOrMissingFoldersGiveNull) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  // Preset to 7 so the test sees dir_list reset it to 0, both for an empty folder and for a
  // missing one.
  int count = 7;
  EXPECT_EQ(dir_list(dir.path().c_str(), &count), nullptr);
  EXPECT_EQ(count, 0);
  count = 7;
  EXPECT_EQ(dir_list((dir / "missing").c_str(), &count), nullptr);
  EXPECT_EQ(count, 0);
  // A null count pointer is accepted.
  EXPECT_EQ(dir_list(dir.path().c_str(), nullptr), nullptr);
  // Freeing null with a non-zero count must do nothing.
  dir_list_free(nullptr, 5);
}
