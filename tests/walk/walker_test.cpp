// The directory walker over real temporary trees.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "helpers/harness.h"
#include "platform/filesys.h"
#include "walk/walker.h"

namespace zu {
namespace {

struct Visit {
  std::string prefix;
  std::string name;
  std::string cwd;
};
std::vector<Visit> gVisits;
int gStopAfter = 0;  // the callback returns 1 for the entry with this count (0: never)

int Record(const FILEFINDBUF3* pEntry, const char* pszPrefix, int nUser) {
  EXPECT_EQ(nUser, 42);
  Visit v{pszPrefix, pEntry->achName, ""};
  _getcwd(v.cwd);
  gVisits.push_back(v);
  return (gStopAfter != 0 && static_cast<int>(gVisits.size()) == gStopAfter) ? 1 : 0;
}

class WalkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gVisits.clear();
    gStopAfter = 0;
    ASSERT_TRUE(_getcwd(startDir_));
    tree_.Write("a.txt");
    tree_.Write("b.c");
    tree_.Write(".hidden.txt");
    tree_.Write("docs/d.txt");
    tree_.Write("docs/lib/e.txt");
    tree_.Write("docs/lib/f.c");
    tree_.Write(".git/g.txt");
    ASSERT_EQ(ChangeDir(tree_.Path().c_str()), 0);
    ASSERT_TRUE(_getcwd(root_));
  }
  void TearDown() override { ChangeDir(startDir_.c_str()); }

  // "prefix+name" of every visit, in order.
  std::vector<std::string> Paths() const {
    std::vector<std::string> out;
    for (const auto& v : gVisits) out.push_back(v.prefix + v.name);
    return out;
  }
  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  zutest::TempTree tree_;
  std::string startDir_;
  std::string root_;
};

TEST_F(WalkerTest, PatternWithoutDirectoryPart) {
  ForEachFile(Record, "*.txt", 0, 0, 42);
  EXPECT_EQ(Paths(), std::vector<std::string>{"a.txt"});  // the dot file is hidden
  EXPECT_EQ(gVisits[0].cwd, root_);
}

TEST_F(WalkerTest, RecursionVisitsEachDirectoryBeforeItsChildrenAndSkipsDotDirectories) {
  ForEachFile(Record, "*.txt", 0, WALK_RECURSE, 42);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"a.txt", "docs/d.txt", "docs/lib/e.txt"}));
  for (const auto& v : gVisits) EXPECT_EQ(v.cwd, root_);
}

TEST_F(WalkerTest, ChangeDirHandsBareNamesInTheirDirectory) {
  ForEachFile(Record, "docs/*.txt", 0, WALK_RECURSE | WALK_CHANGE_DIR, 42);
  ASSERT_EQ(gVisits.size(), 2u);
  EXPECT_EQ(gVisits[0].prefix, "");
  EXPECT_EQ(gVisits[0].name, "d.txt");
  EXPECT_EQ(gVisits[0].cwd, root_ + "/docs");
  EXPECT_EQ(gVisits[1].name, "e.txt");
  EXPECT_EQ(gVisits[1].cwd, root_ + "/docs/lib");
  std::string now;
  _getcwd(now);
  EXPECT_EQ(now, root_);  // the directory current before the call is current again
}

TEST_F(WalkerTest, PrefixWithoutChangeDir) {
  ForEachFile(Record, "docs/*.c", 0, WALK_RECURSE, 42);
  ASSERT_EQ(gVisits.size(), 1u);
  EXPECT_EQ(gVisits[0].prefix, "docs/lib/");
  EXPECT_EQ(gVisits[0].name, "f.c");
}

TEST_F(WalkerTest, EmptyPatternAndTrailingSlashListEverything) {
  ForEachFile(Record, "docs/", 0, WALK_RECURSE, 42);
  EXPECT_EQ(Sorted(Paths()), (std::vector<std::string>{"docs/d.txt", "docs/lib/e.txt", "docs/lib/f.c"}));
  gVisits.clear();
  ForEachFile(Record, "", 0, 0, 42);
  EXPECT_EQ(Sorted(Paths()), (std::vector<std::string>{"a.txt", "b.c"}));
}

TEST_F(WalkerTest, AbsoluteSpecificationWithChangeDir) {
  const std::string spec = root_ + "/docs/lib/*";
  ForEachFile(Record, spec.c_str(), 0, WALK_CHANGE_DIR, 42);
  EXPECT_EQ(Sorted(Paths()), (std::vector<std::string>{"e.txt", "f.c"}));
  EXPECT_EQ(gVisits[0].cwd, root_ + "/docs/lib");
}

TEST_F(WalkerTest, CallbackStopEndsTheDirectoryButNotTheSubdirectories) {
  tree_.Write("z.txt");
  gStopAfter = 1;
  ForEachFile(Record, "*.txt", 0, WALK_RECURSE, 42);
  ASSERT_EQ(gVisits.size(), 3u);  // one of a.txt/z.txt, then docs and docs/lib
  EXPECT_EQ(gVisits[1].prefix + gVisits[1].name, "docs/d.txt");
}

TEST_F(WalkerTest, DirectoryBitInTheMaskReturnsDirectoriesAndDotEntries) {
  ForEachFile(Record, "*", FILE_DIRECTORY, 0, 42);
  const auto names = Sorted(Paths());
  EXPECT_NE(std::find(names.begin(), names.end(), "docs"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "."), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), ".."), names.end());
}

TEST_F(WalkerTest, SymbolicLinkLoopIsNotEntered) {
  ASSERT_EQ(zutest::Shell("ln -s .. '" + tree_.Abs("docs/lib/up") + "'"), 0);
  ASSERT_EQ(zutest::Shell("ln -s lib '" + tree_.Abs("docs/same") + "'"), 0);
  ForEachFile(Record, "*.txt", 0, WALK_RECURSE | WALK_CHANGE_DIR, 42);
  EXPECT_EQ(gVisits.size(), 3u);
}

TEST_F(WalkerTest, MissingDirectoryFindsNothingAndKeepsTheDirectory) {
  EXPECT_NE(ForEachFile(Record, "nowhere/*.txt", 0, WALK_RECURSE | WALK_CHANGE_DIR, 42), 0);
  EXPECT_TRUE(gVisits.empty());
  std::string now;
  _getcwd(now);
  EXPECT_EQ(now, root_);
}

TEST_F(WalkerTest, VerboseEchoesEverySpecification) {
  testing::internal::CaptureStdout();
  ForEachFile(Record, "*.c", 0, WALK_RECURSE | WALK_VERBOSE, 42);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "ForEachFile: *.c\nForEachFile: docs/*.c\nForEachFile: docs/lib/*.c\n");
}

TEST(ChangeDriveDirTest, DropsAFinalSlashExceptForTheRoot) {
  std::string start;
  ASSERT_TRUE(_getcwd(start));
  zutest::TempTree tree;
  tree.Mkdir("sub");
  EXPECT_EQ(ChangeDriveDir((tree.Path() + "/sub/").c_str()), 1);
  std::string now;
  _getcwd(now);
  EXPECT_EQ(now.substr(now.size() - 4), "/sub");
  ChangeDriveDir("/");
  _getcwd(now);
  EXPECT_EQ(now, "/");
  ChangeDriveDir(start.c_str());
}

}  // namespace
}  // namespace zu

namespace zu {
namespace {

// A current directory that may be entered but not listed (mode 0311) can be
// returned to: the walk of a subdirectory specification still runs there.
TEST(WalkerPermissions, SearchOnlyCurrentDirectory) {
  zutest::TempTree tree;
  tree.Write("x/sub/f.txt");
  ASSERT_EQ(chmod(tree.Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(tree.Abs("x").c_str(), 0311), 0);
  EXPECT_EXIT(
      {
        // As root every directory is readable: look through another user's eyes.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(3);
        if (ChangeDir(tree.Abs("x").c_str()) != 0) std::_Exit(4);
        gVisits.clear();
        ForEachFile(Record, "sub/*.txt", 0, WALK_CHANGE_DIR, 42);
        std::_Exit(gVisits.size() == 1 && gVisits[0].name == "f.txt" ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
  chmod(tree.Abs("x").c_str(), 0755);
}

}  // namespace
}  // namespace zu
