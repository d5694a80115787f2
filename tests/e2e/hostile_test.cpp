// Hostile trees and input: nothing crashes, hangs or writes past a buffer, and
// the run ends with a sensible status. Each case is bounded by the harness's
// timeout.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "helpers/harness.h"

namespace zutest {
namespace {

// Failing system calls are reported into the tree.
RunOptions In(const TempTree& tree) { return InDir(tree, {"ERROR_OUTPUT=" + tree.Abs("error.out")}); }

int CountLines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// A chain of directories deeper than the host's path limit, built with
// relative calls; each level holds one file.
void MakeDeepTree(const std::string& root, int levels) {
  const int saved = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(chdir(root.c_str()), 0);
  const std::string name(200, 'd');
  for (int i = 0; i < levels; ++i) {
    ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
    ASSERT_EQ(chdir(name.c_str()), 0);
    const int fd = open("leaf.txt", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  ASSERT_EQ(fchdir(saved), 0);
  close(saved);
}

// Removes the deep chain again (rm -rf copes with any depth).
void RemoveDeepTree(const std::string& root) { Shell("rm -rf '" + root + "/" + std::string(200, 'd') + "'"); }

TEST(HostileTree, DeeperThanThePathLimitWithChangeDir) {
  TempTree tree;
  const int levels = PATH_MAX / 201 + 5;
  MakeDeepTree(tree.Path(), levels);
  auto r = RunZu({"echo @n", "*.txt", "/s", "v=2"}, In(tree));
  EXPECT_EQ(r.status, 0) << r.err;
  // Every level is reached: relative steps never need a long path. The
  // totals take the last line.
  EXPECT_EQ(CountLines(r.out), levels + 1);
  EXPECT_NE(r.out.find("Total Files " + std::to_string(levels) + " "), std::string::npos) << r.out;
  RemoveDeepTree(tree.Path());
}

TEST(HostileTree, DeeperThanThePathLimitWithoutChangeDir) {
  TempTree tree;
  const int levels = PATH_MAX / 201 + 5;
  MakeDeepTree(tree.Path(), levels);
  auto r = RunZu({"echo @f", "*.txt", "/s", "-c", "v=1"}, In(tree));
  // Every level is walked; the paths that no longer fit the command buffer
  // are refused with a message each, and the run says it is incomplete.
  EXPECT_EQ(r.status, 1) << r.err;
  const int n = CountLines(r.out);
  EXPECT_GT(n, 0);
  EXPECT_EQ(n + CountLines(r.err), levels) << r.err;
  EXPECT_NE(r.err.find("does not fit"), std::string::npos) << r.err;
  RemoveDeepTree(tree.Path());
}

TEST(HostileTree, SLOW_ManyEntriesInOneDirectory) {
  TempTree tree;
  ASSERT_EQ(Shell("cd '" + tree.Path() + "' && mkdir big && cd big && seq 1 100000 | sed 's/$/.dat/' | xargs touch"),
            0);
  auto r = RunZu({"true @n", "*.nomatch", "/s"}, In(tree));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Total Files 0 Total Bytes 0\n");
  // One shell for all of them.
  RunOptions o = In(tree);
  o.env.push_back("TEMP=" + tree.Path());
  r = RunZu({"echo @n", "big/*.dat", "/b", "v=1"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(CountLines(r.out), 100000);
}

TEST(HostileTree, LinkLoopsAndUnreadableDirectories) {
  TempTree tree;
  tree.Write("a/x.txt");
  tree.Write("a/b/y.txt");
  ASSERT_EQ(Shell("cd '" + tree.Path() +
                  "' && ln -s .. a/b/up && ln -s ../a a/self && ln -s loop1 loop2 && ln -s loop2 loop1"),
            0);
  tree.Write("locked/z.txt");
  ASSERT_EQ(chmod(tree.Abs("locked").c_str(), 0), 0);
  auto r = RunZu({"echo @f", "*.txt", "/s", "-c", "v=1"}, In(tree));
  chmod(tree.Abs("locked").c_str(), 0755);
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(r.out.substr(start, nl - start));
  std::sort(lines.begin(), lines.end());
  // As root the locked directory is readable all the same.
  std::vector<std::string> expected = {"a/b/y.txt", "a/x.txt"};
  if (geteuid() == 0) expected.push_back("locked/z.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
}

TEST(HostileTree, CommandRemovesTheDirectoryTheWalkIsIn) {
  TempTree tree;
  tree.Write("keep.txt");
  tree.Write("doomed/a.txt");
  tree.Write("doomed/b.txt");
  tree.Write("doomed/sub/c.txt");
  tree.Write("later/d.txt");
  auto r = RunZu({"rm -rf ../doomed; echo @n", "*.txt", "/s", "v=1"}, In(tree));
  // What vanished is reported (the directory, or the one in it that could
  // no longer be entered), the walk goes on, and the run is incomplete.
  EXPECT_EQ(r.status, 1) << r.err;
  size_t nReports = 0;
  for (const std::string& line : Lines(r.err)) {
    if (line.rfind("zu: ", 0) != 0) continue;  // the shell's own complaint about its directory
    ++nReports;
    EXPECT_TRUE(MatchesEre(line, "zu: directory doomed(/sub)? .+")) << line;
  }
  EXPECT_GE(nReports, 1u) << r.err;
  EXPECT_NE(r.out.find("keep.txt\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("d.txt\n"), std::string::npos) << r.out;
  EXPECT_FALSE(tree.Exists("doomed"));
  EXPECT_TRUE(tree.Exists("keep.txt"));
  // The start directory is current again: nothing outside the tree was touched.
  EXPECT_TRUE(tree.Exists("later/d.txt"));
}

TEST(HostileNames, BlanksQuotesNewlinesDashesAndNonUtf8) {
  TempTree tree;
  const std::vector<std::string> names = {"two words.txt", "it's.txt",     "say \"hi\".txt", "line\nbreak.txt",
                                          "-rf.txt",       "\xff\xfe.txt", "semi;colon.txt"};
  for (const auto& n : names) tree.Write(n, "x");
  // Spawn mode passes each word as it is; the name is one word only when it
  // holds no blank, so use the shell with the name kept in a variable-free
  // command that only counts.
  auto r = RunZu({"true @n", "*.txt"}, In(tree));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Total Files 7 Total Bytes 7\n");
  // A name beginning with '-' that starts a word gets "./" in front, so that
  // it is never taken for an option ("--" or not).
  // The specification itself is written after "--" or as ./-rf.txt.
  r = RunZu({"ls -- @n", "v=1", "--", "-rf.txt"}, In(tree));
  EXPECT_EQ(r.out, "./-rf.txt\n");
  r = RunZu({"ls @n", "./-rf.txt", "v=1"}, In(tree));
  EXPECT_EQ(r.out, "./-rf.txt\n");
}

TEST(HostileInput, HugeTemplateIsRefusedForEveryFile) {
  TempTree tree;
  tree.Write("a.txt");
  tree.Write("b.txt");
  const std::string huge = "echo " + std::string(100000, 'x') + " @n";
  auto r = RunZu({huge, "*.txt"}, In(tree));
  EXPECT_EQ(r.status, 1);  // refused files make the run incomplete
  EXPECT_EQ(CountLines(r.err), 2);
  EXPECT_EQ(r.out, "Total Files 0 Total Bytes 0\n");
}

TEST(HostileInput, AThousandSpecifications) {
  TempTree tree;
  tree.Write("f7.txt");
  std::vector<std::string> args = {"echo @n"};
  for (int i = 0; i < 1000; ++i) args.push_back(Numbered("f", i, ".txt"));
  args.push_back("v=1");
  auto r = RunZu(args, In(tree));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "f7.txt\n");
}

TEST(HostileInput, OneMegabyteLineOnStandardInput) {
  TempTree tree;
  RunOptions o = In(tree);
  o.stdinText = std::string(1 << 20, 'n') + "\nshort\n";
  auto r = RunZu({"echo @n"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(CountLines(r.err), 1);  // the long line is refused, whole
  EXPECT_EQ(r.out, "short\nTotal Files 1 Total Bytes 0\n");
}

TEST(HostileInput, LineWithNulByteIsRefused) {
  TempTree tree;
  RunOptions o = In(tree);
  o.stdinText = std::string("keep\0me\n", 8) + "next\n";
  auto r = RunZu({"echo @n", "v=1"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "next\n");
  EXPECT_NE(r.err.find("NUL"), std::string::npos);
}

TEST(HostileInput, TenThousandCharacterDateText) {
  TempTree tree;
  tree.Write("a.txt");
  const std::string longDate(10000, '9');
  auto r = RunZu({"echo @n", "*.txt", "d}" + longDate}, In(tree));
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Time Error: ", 0), 0u);
  r = RunZu({"echo @n", "*.txt", "d=" + std::string(10000, 'x') + "today"}, In(tree));
  EXPECT_EQ(r.status, 0) << r.err;  // a relative word anywhere in the text counts
}

// The number of levels of the deep chain whose directory holds the file rel
// with the content, counted from the top until the first that does not.
int LevelsHolding(const std::string& root, const std::string& rel, const std::string& content) {
  const int saved = open(".", O_RDONLY | O_DIRECTORY);
  if (saved < 0 || chdir(root.c_str()) != 0) return -1;
  const std::string name(200, 'd');
  int n = 0;
  while (chdir(name.c_str()) == 0 && ReadFile(rel) == content) ++n;
  if (fchdir(saved) != 0) n = -1;
  close(saved);
  return n;
}

// Past the path limit the script steps from one directory to the next, so
// every level's command runs, each in its own directory.
TEST(HostileTree, BatchFileReachesLevelsDeeperThanThePathLimit) {
  TempTree tree;
  const int levels = PATH_MAX / 201 + 5;
  MakeDeepTree(tree.Path(), levels);
  RunOptions o = In(tree);
  o.env.push_back("TEMP=" + tree.Path());
  auto r = RunZu({"echo @n >> here", "*.txt", "/s", "/b", "v=1"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(LevelsHolding(tree.Path(), "here", "leaf.txt\n"), levels);
  EXPECT_EQ(BatchFilesIn(tree.Path()), std::vector<std::string>{});
  RemoveDeepTree(tree.Path());
}

// A command may change the tree while the walk is in it: a directory it
// creates is walked like any other.
TEST(HostileTree, DirectoryMadeByACommandIsWalked) {
  TempTree tree;
  tree.Write("a.txt");
  auto r = RunZu({"test @n != a.txt || (mkdir made && touch made/b.txt); echo @n", "*.txt", "/s", "v=1"}, In(tree));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "a.txt\nb.txt\n");
}

// A directory swapped for a symbolic link after the walk listed it is not
// entered: the first subdirectory's command replaces its sibling by a link to
// a directory outside the walked tree.
TEST(HostileTree, DirectorySwappedForALinkIsNotEntered) {
  TempTree tree;
  tree.Write("t/a/x.txt");
  tree.Write("t/b/y.txt");
  tree.Write("outside/victim.txt");
  tree.Write("swap.sh", SiblingSwapScript(tree.Abs("t"), "../outside"));
  RunOptions o = In(tree);
  o.cwd = tree.Abs("t");
  auto r = RunZu({"sh ../../swap.sh; echo @n", "*.txt", "/s", "v=1"}, o);
  // The swapped directory is reported as not walked.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(r.out == "x.txt\n" || r.out == "y.txt\n") << r.out;
  EXPECT_EQ(r.out.find("victim"), std::string::npos) << r.out;
  const std::string other = r.out == "x.txt\n" ? "b" : "a";
  EXPECT_TRUE(MatchesEre(r.err, "zu: directory " + other + " not walked: [^\n]+\n")) << r.err;
}

// A tree deeper than the walk goes: the deepest levels are passed over with
// one message, and nothing crashes.
TEST(HostileTree, SLOW_DeeperThanTheWalkGoes) {
  TempTree tree;
  const int saved = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(chdir(tree.Path().c_str()), 0);
  for (int i = 0; i < 3100; ++i) {
    ASSERT_EQ(mkdir("d", 0755), 0);
    ASSERT_EQ(chdir("d"), 0);
  }
  close(creat("deep.txt", 0644));
  ASSERT_EQ(fchdir(saved), 0);
  close(saved);
  tree.Write("top.txt");
  auto r = RunZu({"echo @n", "*.txt", "/s", "v=1"}, In(tree));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "top.txt\n");
  EXPECT_EQ(CountLines(r.err), 1) << r.err;
  Shell("rm -rf '" + tree.Abs("d") + "'");
}

// A command text that begins with '-' or '+' is a command, not options of
// the shell.
TEST(HostileInput, CommandBeginningWithADashRunsAsACommand) {
  TempTree tree;
  RunOptions o = In(tree);
  o.stdinText = "x\n";
  for (const char* pszSign : {"-", "+"}) {
    const std::string sign = pszSign;
    auto r = RunZu({sign + "@n 2>/dev/null || echo ran " + sign + "@n", "v=1"}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ran " + sign + "x\n");
  }
}

}  // namespace
}  // namespace zutest
