// End to end: direct spawning (/x), the batch file (/b, w=) and the failures
// on the batch file that end the run.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "helpers/harness.h"

namespace zutest {
namespace {

// The batch file's name in earlier versions: a file planted under it (or under
// any other name of that form) must not get in the way.
constexpr const char* OLD_BATCH_NAME = "ZU$$$$.CMD";
// The form of the batch file's name, ZU + a unique part + .CMD.
constexpr const char* BATCH_NAME_ERE = "ZU[A-Z0-9]+\\.CMD";

// Options for a run in the tree's root with the batch file in tree/tmp and
// the error stream in tree/err.txt.
RunOptions InTree(const TempTree& t, std::vector<std::string> env = {}) {
  RunOptions o = InDir(t, {"TEMP=" + t.Abs("tmp"), "TMP", "ERROR_OUTPUT=" + t.Abs("err.txt")});
  for (auto& e : env) o.env.push_back(std::move(e));
  return o;
}

// a.txt in the root, sub/b.txt, sub/deep/c.txt; an empty tmp/.
void TwoLevels(TempTree& t) {
  t.Write("a.txt", "12");
  t.Write("sub/b.txt", "345");
  t.Write("sub/deep/c.txt", "6789");
  t.Mkdir("tmp");
}

void ExpectEffectsOfTwoLevels(const TempTree& t) {
  EXPECT_EQ(t.Read("seen"), "a.txt\n");
  EXPECT_EQ(t.Read("sub/seen"), "b.txt\n");
  EXPECT_EQ(t.Read("sub/deep/seen"), "c.txt\n");
}

TEST(ExecSpawn, QuotesAndTabsArePartsOfWords) {
  TempTree t;
  t.Write("a.txt");
  RunResult r = RunZu({"printf [%s] 'x   @n' \"@r\"\tq", "*.txt", "/x", "v=0"}, InTree(t));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "['x][a.txt'][\"a\"\tq]");
  EXPECT_EQ(r.err, "");
}

TEST(ExecSpawn, MissingProgramReportedFromVerbosityOneAndStillCounted) {
  TempTree t;
  t.Write("a.txt", "1");
  t.Write("b.txt", "22");
  const std::string line = "zu-no-such-program-x: No such file or directory\n";
  struct Case {
    const char* pszVerbosity;
    std::string err;
    std::string out;
  } cases[] = {
      {"v=0", "", ""},
      {"v=1", line + line + "zu: 2 of 2 commands failed\n", ""},
      {"v=2", line + line + "zu: 2 of 2 commands failed\n", "Total Files 2 Total Bytes 3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszVerbosity);
    RunResult r = RunZu({"zu-no-such-program-x @n", "*.txt", "/x", c.pszVerbosity}, InTree(t));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(ExecSpawn, EverySubcommandRunsInOrder) {
  TempTree t;
  t.Write("a.txt");
  RunResult r = RunZu({"printf 1@r;touch made-@r;printf 2@r", "*.txt", "/x", "v=0"}, InTree(t));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1a2a");
  EXPECT_TRUE(t.Exists("made-a"));
}

TEST(ExecBatch, RunsInTheRightDirectoriesAndDeletesTheFile) {
  TempTree t;
  TwoLevels(t);
  RunResult r = RunZu({"echo @n >> seen", "*.txt", "/s", "/b"}, InTree(t));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Total Files 3 Total Bytes 9\n");
  EXPECT_EQ(r.err, "");
  ExpectEffectsOfTwoLevels(t);
  EXPECT_TRUE(t.List("tmp").empty());
  EXPECT_FALSE(t.Exists("err.txt"));
}

TEST(ExecBatch, TempThenTmpThenTmpdirThenSlashTmp) {
  struct Case {
    const char* pszLabel;
    std::vector<std::string> env;  // relative to the tree, see below
    std::string batchDir;          // relative to the tree; absolute when it starts with '/'
  } cases[] = {
      {"TEMP", {"TEMP=tmp", "TMP", "TMPDIR"}, "tmp"},
      {"TEMP with a final /", {"TEMP=tmp/", "TMP", "TMPDIR"}, "tmp"},
      {"TEMP before TMP", {"TEMP=tmp", "TMP=other", "TMPDIR=third"}, "tmp"},
      {"TMP", {"TEMP", "TMP=other", "TMPDIR=third"}, "other"},
      {"an empty TEMP counts as unset", {"TEMP=", "TMP=other"}, "other"},
      {"TMPDIR", {"TEMP", "TMP", "TMPDIR=third"}, "third"},
      {"none of them", {"TEMP", "TMP", "TMPDIR"}, "/tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    TempTree t;
    t.Write("a.txt");
    t.Mkdir("tmp");
    t.Mkdir("other");
    t.Mkdir("third");
    RunOptions o = InTree(t);
    for (const auto& e : c.env) {
      const size_t eq = e.find('=');
      const bool fRelative = eq != std::string::npos && eq + 1 < e.size();
      o.env.push_back(fRelative ? e.substr(0, eq + 1) + t.Abs(e.substr(eq + 1)) : e);
    }
    RunResult r = RunZu({"echo @n >> seen", "*.txt", "/b", "v=10"}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    // At verbosity 10 the batch file's path is shown before it runs.
    const std::string dir = c.batchDir[0] == '/' ? c.batchDir : t.Abs(c.batchDir);
    const std::vector<std::string> lines = Lines(r.out);
    std::string shown;
    for (const auto& line : lines)
      if (MatchesEre(line, EreQuote(dir + "/") + BATCH_NAME_ERE + " ")) shown = line.substr(0, line.size() - 1);
    EXPECT_FALSE(shown.empty()) << r.out;
    EXPECT_EQ(t.Read("seen"), "a.txt\n");
    // Run and deleted; never made in the start directory.
    if (!shown.empty()) {
      EXPECT_NE(Shell("test -e " + ShellQuote(shown)), 0) << shown << " left behind";
    }
    EXPECT_EQ(BatchFilesIn(t.Path()), std::vector<std::string>{});
    for (const char* pszDir : {"tmp", "other", "third"}) EXPECT_EQ(t.List(pszDir), std::vector<std::string>{});
  }
}

TEST(ExecBatch, VerbosityThreeShowsEachLineAsItRuns) {
  for (const char* pszVerbosity : {"v=2", "v=3"}) {
    SCOPED_TRACE(pszVerbosity);
    TempTree t;
    t.Write("a.txt");
    t.Mkdir("tmp");
    RunResult r = RunZu({"echo @n >> seen", "*.txt", "/b", pszVerbosity}, InTree(t));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(t.Read("seen"), "a.txt\n");
    if (std::string(pszVerbosity) == "v=3") {
      EXPECT_NE(r.err.find("echo a.txt >> seen || zu_c $?\n"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
}

TEST(ExecSavedBatch, ReplacesAnExistingFileRunsNothingAndRunsLaterWithSh) {
  TempTree t;
  TwoLevels(t);
  t.Write("saved.sh", std::string(5000, '#') + "\necho old\n");
  RunResult r = RunZu({"echo @n >> seen", "*.txt", "/s", "w=saved.sh", "v=3"}, InTree(t));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("saved.sh Saved\n"), std::string::npos) << r.out;
  const std::string root = t.Path();
  const std::string count = " || zu_c $?\n";
  auto cd = [](const std::string& dir) { return "cd -P -- '" + dir + "' && [ \"$PWD\" = '" + dir + "' ] || exit 1\n"; };
  EXPECT_EQ(t.Read("saved.sh"), "#!/bin/sh\n# Generated By ZU.EXE\nset -v\n" + cd(root) +
                                    "zu_f=0\nzu_c() { zu_f=$((zu_f+1)); return $1; }\necho a.txt >> seen" + count +
                                    cd(root + "/sub") + "echo b.txt >> seen" + count + cd(root + "/sub/deep") +
                                    "echo c.txt >> seen" + count + "cd -- '" + root + "'\n[ \"$zu_f\" = 0 ]\n");
  EXPECT_FALSE(t.Exists("seen"));
  EXPECT_FALSE(t.Exists("sub/seen"));
  EXPECT_TRUE(t.List("tmp").empty());

  // Run later, it does what a /b run would have done.
  ASSERT_EQ(Shell("cd '" + root + "' && sh saved.sh 2>/dev/null"), 0);
  ExpectEffectsOfTwoLevels(t);
}

TEST(ExecSavedBatch, SavedMessageByVerbosity) {
  struct Case {
    const char* pszVerbosity;
    const char* pszOut;
  } cases[] = {{"v=0", ""}, {"v=1", "s.sh Saved\n"}, {"v=2", "s.sh Saved\nTotal Files 1 Total Bytes 0\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszVerbosity);
    TempTree t;
    t.Write("a.txt");
    t.Mkdir("tmp");
    RunResult r = RunZu({"echo @n >> seen", "*.txt", "w=s.sh", c.pszVerbosity}, InTree(t));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.pszOut);
    EXPECT_TRUE(t.Exists("s.sh"));
  }
}

TEST(ExecSavedBatch, FailedDirectoryChangeEndsTheScript) {
  TempTree t;
  TwoLevels(t);
  RunResult r = RunZu({"echo @n >> seen", "*.txt", "/s", "w=saved.sh", "v=0"}, InTree(t));
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Shell("rm -r '" + t.Abs("sub/deep") + "'"), 0);
  EXPECT_NE(Shell("cd '" + t.Path() + "' && sh saved.sh 2>/dev/null"), 0);
  EXPECT_EQ(t.Read("seen"), "a.txt\n");
  EXPECT_EQ(t.Read("sub/seen"), "b.txt\n") << "c.txt's line must not run in sub";
}

// The error file holds the text, a blank and the one-line system message;
// textEre is the text as an extended regular expression.
void ExpectErrorFile(const TempTree& t, const std::string& textEre, int nCode) {
  char szHead[16];
  std::snprintf(szHead, sizeof szHead, "SYS%04d: ", nCode);
  const std::string err = t.Read("err.txt");
  EXPECT_TRUE(MatchesEre(err, textEre + " " + szHead + "[^\n]+\n")) << err;
}

// Whatever another user leaves in the batch directory under a name of the
// batch file's form is passed by: the run makes a file of its own, writes
// nothing through a link and leaves what it found as it was.
TEST(ExecBatchPlanted, LinksAndFilesOfOthersBlockNothingAndStayAsTheyWere) {
  struct Case {
    const char* pszLabel;
    const char* pszSetUp;  // shell commands run in the tree; B is the planted name
    bool fRootOnly;
  } cases[] = {
      {"symbolic link to a file", "echo keep > target && ln -s ../target \"$B\"", false},
      {"dangling symbolic link", "ln -s ../target \"$B\"", false},
      {"second hard link", "echo keep > target && ln target \"$B\"", false},
      {"another user's file", "echo keep > target && cp target \"$B\" && chown 65534:65534 \"$B\"", true},
      {"a directory", "mkdir \"$B\"", false},
  };
  for (const auto& c : cases) {
    for (const char* pszName : {OLD_BATCH_NAME, "ZUA.CMD"}) {
      SCOPED_TRACE(std::string(c.pszLabel) + " named " + pszName);
      if (c.fRootOnly && geteuid() != 0) {
        GTEST_LOG_(INFO) << "skipped (needs root): " << c.pszLabel;
        continue;
      }
      TempTree t;
      t.Write("a.txt");
      t.Mkdir("tmp");
      const std::string planted = std::string("tmp/") + pszName;
      ASSERT_EQ(Shell("cd '" + t.Path() + "' && B=" + ShellQuote(planted) + " && " + c.pszSetUp), 0);
      const std::string before = t.Read(planted);
      RunResult r = RunZu({"echo @n >> seen", "*.txt", "/b"}, InTree(t));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, "Total Files 1 Total Bytes 0\n");
      EXPECT_EQ(t.Read("seen"), "a.txt\n");
      EXPECT_FALSE(t.Exists("err.txt"));
      if (std::strstr(c.pszSetUp, "echo keep") != nullptr) {
        EXPECT_EQ(t.Read("target"), "keep\n");
      } else {
        EXPECT_FALSE(t.Exists("target")) << "nothing created through the link";
      }
      EXPECT_TRUE(t.Exists(planted));
      EXPECT_EQ(t.Read(planted), before);
      EXPECT_EQ(t.List("tmp"), std::vector<std::string>{pszName}) << "the run's own file is gone";
    }
  }
}

// Holds an exclusive lock on a file while it lives.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(write(fd_, "held\n", 5), 5);
    EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldLock() {
    flock(fd_, LOCK_UN);
    close(fd_);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd_ = -1;
};

TEST(ExecBatchPlanted, LockHeldOnAnotherFileBlocksNothing) {
  TempTree t;
  t.Write("a.txt");
  t.Mkdir("tmp");
  HeldLock lock(t.Abs("tmp/") + OLD_BATCH_NAME);
  RunResult r = RunZu({"echo @n >> seen", "*.txt", "/b"}, InTree(t));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(t.Read("seen"), "a.txt\n");
  EXPECT_EQ(t.Read(std::string("tmp/") + OLD_BATCH_NAME), "held\n") << "a locked file is not touched";
  EXPECT_EQ(t.List("tmp"), std::vector<std::string>{OLD_BATCH_NAME});
}

// While its script runs the batch file is locked: another run's flock on it
// finds the lock held (flock's -E status); any other failure of flock is a
// failure of the probe, not a lock.
TEST(ExecBatch, OwnBatchFileIsLockedWhileItsScriptRuns) {
  if (Shell("command -v flock >/dev/null 2>&1") != 0) GTEST_SKIP() << "flock is not installed";
  TempTree t;
  t.Write("a.txt");
  t.Mkdir("tmp");
  const std::string probe = "for f in " + ShellQuote(t.Abs("tmp")) +
                            "/ZU*.CMD; do flock -n -E 99 \"$f\" true; rc=$?; case $rc in 0) echo free;; 99) echo "
                            "locked;; *) echo \"probe failed: $rc\";; esac; done >> seen; : @n";
  RunResult r = RunZu({probe, "*.txt", "/b", "S="}, InTree(t));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(t.Read("seen"), "locked\n");
  EXPECT_EQ(t.List("tmp"), std::vector<std::string>{});
}

TEST(ExecBatchFailure, ExistingErrorOutputFileIsNotReplaced) {
  TempTree t;
  t.Write("a.txt");
  t.Write("err.txt", "earlier\n");
  RunResult r = RunZu({"echo @n >> seen", "*.txt", "/b"}, InTree(t, {"TEMP=" + t.Abs("missing")}));
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("Failure To Open Error Stream: " + t.Abs("err.txt") + "\n"), std::string::npos) << r.err;
  EXPECT_EQ(t.Read("err.txt"), "earlier\n");
  EXPECT_FALSE(t.Exists("seen"));
}

TEST(ExecBatchFailure, MissingTempDirectoryEndsWithTheCodeAndNoTotals) {
  TempTree t;
  t.Write("a.txt");
  RunResult r = RunZu({"echo @n >> seen", "*.txt", "/b"}, InTree(t, {"TEMP=" + t.Abs("missing")}));
  EXPECT_EQ(r.status, 3);
  // The text names the place the batch file was to be made.
  ExpectErrorFile(t, EreQuote(t.Abs("missing/")) + "ZU[^ ]*\\.CMD", 3);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(t.Exists("seen"));
  EXPECT_FALSE(t.Exists("missing"));
}

// A quit answer ends the run: what was asked so far is neither run nor kept,
// and the totals count what was answered yes.
TEST(ExecBatchQuestions, QuitRunsNothingAndRemovesTheBatchFile) {
  for (const char* pszMode : {"/b", "w=saved.sh"}) {
    SCOPED_TRACE(pszMode);
    TempTree t;
    t.Write("a.txt", "1");
    t.Write("b.txt", "22");
    t.Mkdir("tmp");
    PtySession s({"echo @n >> seen", "*.txt", "/q", pszMode}, InTree(t));
    const std::vector<std::string> order = QueryOrder(s);
    ASSERT_EQ(order.size(), 2u) << s.Screen();
    const bool fAFirst = order[0] == "a.txt";
    s.Send("y");
    ASSERT_TRUE(s.WaitFor("echo " + order[1] + " >> seen [")) << s.Screen();
    s.Send("q");
    EXPECT_EQ(s.Wait(), 0);
    EXPECT_EQ(t.List("tmp"), std::vector<std::string>{});
    EXPECT_FALSE(t.Exists("seen")) << "a command ran after the quit";
    EXPECT_FALSE(t.Exists("saved.sh"));
    EXPECT_NE(s.Screen().find("Total Files 1 Total Bytes " + std::string(fAFirst ? "1" : "2")), std::string::npos)
        << s.Screen();
  }
}

}  // namespace
}  // namespace zutest
