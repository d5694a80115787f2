// End to end: runs that never lie. Batch runs side by side, files and links
// planted by another user, races on the saved script and on the walked tree,
// full disks, ending signals, deep trees under a small descriptor limit,
// unreadable directories, a failing standard output, bad option values,
// endless standard input, the error stream without a terminal, and PATH
// entries that would find a planted program. Every run is bounded by the
// harness's timeout.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_util.h"
#include "helpers/harness.h"
#include "helpers/recorder.h"
#include "helpers/sanitizers.h"

namespace zutest {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const std::string RECORDER = ZU_RECORDER;

bool IsLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// ------------------------------------------------------------ batch runs side by side

// <p>1.txt in the root, sub/<p>2.txt, sub/deep/<p>3.txt.
void ThreeLevels(TempTree& t, const std::string& p) {
  t.Write(p + "1.txt");
  t.Write("sub/" + p + "2.txt");
  t.Write("sub/deep/" + p + "3.txt");
}

std::vector<Record> ThreeLevelRecords(const TempTree& t, const std::string& p) {
  return Sorted(std::vector<Record>{
      {t.Path(), {p + "1.txt"}}, {t.Abs("sub"), {p + "2.txt"}}, {t.Abs("sub/deep"), {p + "3.txt"}}});
}

// Two /b runs on two trees share one TEMP. Each script's first command waits
// until both scripts have started, counts the batch files, and waits again
// until both have counted: the scripts do run side by side, and each count
// is taken while both are running. Each runs exactly its own commands, each
// in its own directories.
TEST(RunsSideBySide, TwoBatchRunsWithOneTempRunOnlyTheirOwnCommands) {
  TempTree temp, a, b, rec;
  ThreeLevels(a, "a");
  ThreeLevels(b, "b");
  // $1 the shared TEMP, $2 this run's count file, $3 where both keep their
  // markers.
  rec.Write("barrier.sh",
            "[ -e \"$2.done\" ] && exit 0\n"
            "both() { i=0; while [ \"$(ls \"$2\" | grep -c \"$1\")\" -lt 2 ] && [ $i -lt 200 ]; do sleep 0.05; "
            "i=$((i+1)); done; }\n"
            "touch \"$2.started\"; both '\\.started$' \"$3\"\n"
            "ls \"$1\" | grep -c '^ZU.*\\.CMD$' > \"$2\"\n"
            "touch \"$2.done\"; both '\\.done$' \"$3\"\n");
  RunResult ra, rb;
  auto run = [&](const TempTree& t, const std::string& p, RunResult* r) {
    const std::string tmpl = "sh " + ShellQuote(rec.Abs("barrier.sh")) + " " + ShellQuote(temp.Path()) + " " +
                             ShellQuote(rec.Abs(p + ".count")) + " " + ShellQuote(rec.Path()) + ";" + RECORDER + " @n";
    *r = RunZu({tmpl, "*.txt", "/s", "/b"}, InDir(t, {"TEMP=" + temp.Path(), "ZU_RECORD=" + rec.Abs(p + ".rec")}));
  };
  std::thread ta([&] { run(a, "a", &ra); });
  std::thread tb([&] { run(b, "b", &rb); });
  ta.join();
  tb.join();
  EXPECT_EQ(ra.status, 0) << ra.err;
  EXPECT_EQ(rb.status, 0) << rb.err;
  EXPECT_EQ(rec.Read("a.count"), "2\n") << "the two scripts did not run at the same time";
  EXPECT_EQ(rec.Read("b.count"), "2\n") << "the two scripts did not run at the same time";
  EXPECT_EQ(Sorted(ReadRecords(rec.Abs("a.rec"))), ThreeLevelRecords(a, "a"));
  EXPECT_EQ(Sorted(ReadRecords(rec.Abs("b.rec"))), ThreeLevelRecords(b, "b"));
  EXPECT_EQ(temp.List(), std::vector<std::string>{});
}

// ------------------------------------------------------------ planted by another user

// A shared TEMP (mode 1777) holding files, a link and a directory that
// another user made under names of the batch file's form: the run works and
// leaves them as they were.
TEST(RunsPlanted, NamesTakenByAnotherUserInASharedTempBlockNothing) {
  const std::vector<std::string> nobody = AsNobody();
  if (nobody.empty()) GTEST_SKIP() << "cannot run as the user nobody here";
  TempTree t;
  ASSERT_EQ(chmod(t.Path().c_str(), 0755), 0);
  t.Mkdir("shared");
  ASSERT_EQ(chmod(t.Abs("shared").c_str(), 01777), 0);
  t.Write("a.txt");
  t.Write("victim", "victim\n");
  const std::string plant = "cd " + ShellQuote(t.Abs("shared")) +
                            " && echo planted > 'ZU$$$$.CMD' && echo planted > ZUanything.CMD"
                            " && ln -s ../victim ZUlink.CMD && mkdir ZUdir.CMD";
  ASSERT_EQ(Shell(Joined(nobody, true) + "sh -c " + ShellQuote(plant)), 0);
  const std::vector<std::string> planted = t.List("shared");
  ASSERT_EQ(planted.size(), 4u);

  RunResult r = RunZu({"echo @n >> seen", "*.txt", "/b"}, InDir(t, {"TEMP=" + t.Abs("shared")}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(t.Read("seen"), "a.txt\n");
  EXPECT_EQ(t.List("shared"), planted);
  EXPECT_EQ(t.Read("shared/ZU$$$$.CMD"), "planted\n");
  EXPECT_EQ(t.Read("shared/ZUanything.CMD"), "planted\n");
  EXPECT_TRUE(IsLink(t.Abs("shared/ZUlink.CMD")));
  EXPECT_EQ(t.Read("victim"), "victim\n");
}

// ------------------------------------------------------------ its own batch file

// TEMP inside the walked tree: zu's own batch file is never handed to the
// command, whatever the specification.
TEST(RunsSelfMatch, OwnBatchFileIsNeverHandedToTheCommand) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> names;  // the names the command ran for, sorted
  } cases[] = {
      {{"*", "/s"}, {"a.txt"}}, {{"*.CMD", "/s"}, {}},          {{"ZU*", "/s", "-c"}, {}},
      {{"tmp/*"}, {}},          {{".*\\.CMD", "/r", "/s"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args, true));
    TempTree t, rec;
    t.Write("a.txt");
    t.Mkdir("tmp");
    std::vector<std::string> args{RECORDER + " @n"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("/b");
    RunResult r = RunZu(args, InDir(t, {"TEMP=" + t.Abs("tmp"), "ZU_RECORD=" + rec.Abs("rec")}));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    for (const Record& record : ReadRecords(rec.Abs("rec")))
      names.insert(names.end(), record.args.begin(), record.args.end());
    EXPECT_EQ(Sorted(names), c.names);
    EXPECT_EQ(TotalsLine(r.out), "Total Files " + std::to_string(c.names.size()) + " Total Bytes 0");
    EXPECT_EQ(t.List("tmp"), std::vector<std::string>{});
  }
}

// ------------------------------------------------------------ w= against a racing link

// Ends a process this test started, by its id, when the scope ends.
class StartedProcess {
 public:
  explicit StartedProcess(pid_t pid) : pid_(pid) {}
  ~StartedProcess() { Stop(); }
  StartedProcess(const StartedProcess&) = delete;
  StartedProcess& operator=(const StartedProcess&) = delete;
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    WaitUntil([&] { return ProcessEnded(pid_); }, WAIT_BOUND);
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

// While another user keeps pointing NAME at a victim file (ln -sfn in a
// directory both may write), zu saves its script to NAME again and again:
// the victim is never written, and NAME is only ever the link or a regular
// file holding the whole script.
TEST(RunsSavedScript, SLOW_LinkSwappedInByAnotherUserIsReplacedNeverWrittenThrough) {
  const std::vector<std::string> nobody = AsNobody();
  if (nobody.empty()) GTEST_SKIP() << "cannot run as the user nobody here";
  TempTree t;
  ASSERT_EQ(chmod(t.Path().c_str(), 0755), 0);
  t.Mkdir("shared");
  ASSERT_EQ(chmod(t.Abs("shared").c_str(), 0777), 0);
  t.Write("shared/victim", "victim\n");
  t.Write("a.txt");
  const std::string name = t.Abs("shared/NAME");
  const std::string loop =
      "cd " + ShellQuote(t.Abs("shared")) + " && while :; do ln -sfn victim NAME 2>/dev/null; done";
  ASSERT_EQ(Shell(Joined(nobody, true) + "timeout 60 sh -c " + ShellQuote(loop) + " >/dev/null 2>&1 & echo $! > " +
                  ShellQuote(t.Abs("loop.pid"))),
            0);
  const pid_t pid = std::atoi(t.Read("loop.pid").c_str());
  ASSERT_GT(pid, 0);
  StartedProcess looping(pid);
  ASSERT_TRUE(WaitUntil([&] { return IsLink(name); }, WAIT_BOUND)) << "the other user's loop did not start";

  const std::string script =
      "#!/bin/sh\n# Generated By ZU.EXE\ncd -P -- '" + t.Path() + "' && [ \"$PWD\" = '" + t.Path() +
      "' ] || exit 1\nzu_f=0\nzu_c() { zu_f=$((zu_f+1)); return $1; }\necho a.txt || zu_c $?\ncd -- '" + t.Path() +
      "'\n[ \"$zu_f\" = 0 ]\n";
  int nFiles = 0, nLinks = 0;
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    RunResult r = RunZu({"echo @n", "*.txt", "w=" + name, "v=0"}, InDir(t));
    EXPECT_EQ(r.status, 0) << r.err;
    // Looked at without following a link.
    const int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st;
      ASSERT_EQ(fstat(fd, &st), 0);
      std::string content(static_cast<size_t>(st.st_size), '\0');
      const ssize_t n = read(fd, content.data(), content.size());
      close(fd);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(n, static_cast<ssize_t>(content.size()));
      EXPECT_EQ(content, script);
      ++nFiles;
    } else {
      // ELOOP: the link; ENOENT: ln between removing the name and linking it.
      EXPECT_TRUE(errno == ELOOP || errno == ENOENT) << std::strerror(errno);
      if (errno == ELOOP) ++nLinks;
    }
    EXPECT_EQ(t.Read("shared/victim"), "victim\n");
  }
  looping.Stop();
  EXPECT_EQ(t.Read("shared/victim"), "victim\n");
  // No temporary of zu's is left beside the name (ln leaves its own
  // temporary link behind when it is stopped half-way).
  for (const std::string& entry : t.List("shared")) {
    if (!IsLink(t.Abs("shared/" + entry))) {
      EXPECT_TRUE(entry == "NAME" || entry == "victim") << entry;
    }
  }
  RecordProperty("regular_files_seen", nFiles);
  RecordProperty("links_seen", nLinks);
}

// A tmpfs of 64 KiB mounted for the test; unmounted at the end.
class SmallMount {
 public:
  explicit SmallMount(const std::string& dir) : dir_(dir) {
    fMounted_ = Shell("mount -t tmpfs -o size=64k tmpfs " + ShellQuote(dir) + " 2>/dev/null") == 0;
  }
  ~SmallMount() {
    if (fMounted_) Shell("umount " + ShellQuote(dir_) + " || umount -l " + ShellQuote(dir_));
  }
  SmallMount(const SmallMount&) = delete;
  SmallMount& operator=(const SmallMount&) = delete;
  bool Mounted() const { return fMounted_; }

 private:
  std::string dir_;
  bool fMounted_ = false;
};

// w= on a full file system: NAME keeps its content, no temporary is left,
// and the status is the disk-full code.
TEST(RunsSavedScript, FullDiskKeepsTheOldContentAndLeavesNoTemporary) {
  TempTree t;
  t.Write("a.txt");
  t.Mkdir("tmp");
  t.Mkdir("small");
  SmallMount mount(t.Abs("small"));
  if (!mount.Mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  t.Write("small/saved.sh", "old content\n");
  Shell("cat /dev/zero > " + ShellQuote(t.Abs("small/filler")) + " 2>/dev/null");
  RunResult r =
      RunZu({"echo @n", "*.txt", "w=" + t.Abs("small/saved.sh")}, InDir(t, {"TEMP=" + t.Abs("tmp"), "ERROR_OUTPUT"}));
  EXPECT_EQ(r.status, 112) << r.err;
  EXPECT_EQ(t.Read("small/saved.sh"), "old content\n");
  EXPECT_EQ(t.List("small"), (std::vector<std::string>{"filler", "saved.sh"}));
  EXPECT_EQ(t.List("tmp"), std::vector<std::string>{});
  EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
  EXPECT_NE(r.err.find(t.Abs("small/saved.sh")), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("SYS0112: "), std::string::npos) << r.err;
  EXPECT_TRUE(EndsWith(r.err, "\n"));
}

// ------------------------------------------------------------ the tree changes under the script

// t/a/x.txt and t/b/y.txt, an empty outside/.
void SwapTree(TempTree& tree) {
  tree.Write("t/a/x.txt");
  tree.Write("t/b/y.txt");
  tree.Mkdir("outside");
}

// A saved script run after one of its directories was replaced by a link to
// another tree stops at that directory's line: nothing runs in the other tree.
TEST(RunsScriptRace, SavedScriptStopsAtADirectorySwappedForALink) {
  for (const std::string swapped : {"a", "b"}) {
    SCOPED_TRACE("swapped " + swapped);
    TempTree tree;
    SwapTree(tree);
    RunOptions o = InDir(tree);
    o.cwd = tree.Abs("t");
    RunResult r = RunZu({"echo @n >> seen", "*.txt", "/s", "w=" + tree.Abs("saved.sh"), "v=0"}, o);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string script = tree.Read("saved.sh");
    const bool fSwappedFirst =
        script.find(swapped == "a" ? "x.txt" : "y.txt") < script.find(swapped == "a" ? "y.txt" : "x.txt");
    const std::string other = swapped == "a" ? "b" : "a";
    ASSERT_EQ(Shell("cd " + ShellQuote(tree.Abs("t")) + " && mv " + swapped + " " + swapped +
                    ".real && ln -s ../outside " + swapped),
              0);
    EXPECT_NE(Shell("cd " + ShellQuote(tree.Abs("t")) + " && sh ../saved.sh 2>/dev/null"), 0);
    EXPECT_EQ(tree.List("outside"), std::vector<std::string>{}) << "a command ran in the other tree";
    EXPECT_FALSE(tree.Exists("t/" + swapped + ".real/seen"));
    // The other directory's command ran only if its line came first.
    EXPECT_EQ(tree.Exists("t/" + other + "/seen"), !fSwappedFirst);
  }
}

// /b: the first directory's command swaps the other directory for a link;
// the script stops at that directory's line and zu says so, status 1.
TEST(RunsScriptRace, BatchScriptStoppedByASwappedDirectoryEndsWithStatusOne) {
  TempTree tree;
  SwapTree(tree);
  tree.Mkdir("tmp");
  tree.Write("swap.sh", SiblingSwapScript(tree.Abs("t"), "../outside"));
  RunOptions o = InDir(tree, {"TEMP=" + tree.Abs("tmp")});
  o.cwd = tree.Abs("t");
  RunResult r = RunZu({"sh ../../swap.sh; echo @n >> seen", "*.txt", "/s", "/b"}, o);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(MatchesEre(r.err, "(.*\n)?zu: the batch script stopped before its end[^\n]*\n")) << r.err;
  EXPECT_EQ(r.err.find("commands failed"), std::string::npos) << "a script that stopped early counts nothing";
  EXPECT_EQ(tree.List("outside"), std::vector<std::string>{}) << "a command ran in the other tree";
  // Exactly one directory ran its command: the one whose line came first.
  const bool fA = tree.Exists("t/a/seen"), fB = tree.Exists("t/b/seen");
  EXPECT_NE(fA, fB);
  EXPECT_FALSE(tree.Exists("t/a.real/seen"));
  EXPECT_FALSE(tree.Exists("t/b.real/seen"));
  EXPECT_EQ(tree.List("tmp"), std::vector<std::string>{});
}

// ------------------------------------------------------------ a full disk under /b

// The batch file may grow to 200 bytes (RLIMIT_FSIZE: a write past it fails
// with EFBIG, whether SIGXFSZ is ignored or not: the kernel's signal for zu's
// own write does not end it): the lines are written out before each
// question, so the failure ends the run before the next question, naming the
// command whose line did not fit, with the disk-full code; no batch file is
// left.
TEST(RunsFullDisk, BatchFileWriteFailureStopsBeforeTheNextQuestion) {
  for (const bool fIgnored : {true, false}) {
    SCOPED_TRACE(fIgnored ? "SIGXFSZ ignored" : "SIGXFSZ handled");
    TempTree t;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) t.Write(name);
    t.Mkdir("tmp");
    RunOptions o = InDir(t, {"TEMP=" + t.Abs("tmp"), "ERROR_OUTPUT"});
    o.limits = {{RLIMIT_FSIZE, 200}};
    if (fIgnored) o.ignoredSignals = {SIGXFSZ};
    const std::string pad(100, 'p');
    PtySession s({"echo @n " + pad + " >> seen", "*.txt", "/q", "/b"}, o);
    const std::string marker = " [y/n/a/q] ";  // the question is longer than 72 characters
    size_t asked = 0;
    for (; asked < 5; ++asked) {
      ASSERT_TRUE(s.WaitUntil([&] {
        return Count(s.Screen(), marker) > asked || s.Screen().find("SYS0112") != std::string::npos;
      })) << s.Screen();
      if (s.Screen().find("SYS0112") != std::string::npos) break;
      s.Send("y");
    }
    EXPECT_EQ(s.Wait(), 112);
    const std::string screen = Plain(s.Screen());
    const size_t failure = screen.find("SYS0112");
    ASSERT_NE(failure, std::string::npos) << screen;
    ASSERT_GE(asked, 1u);
    EXPECT_LT(screen.rfind(marker), failure) << "a question after the failure:\n" << screen;
    // The message names the last command answered.
    const size_t lastQuestion = screen.rfind(marker);
    const size_t lineStart = screen.rfind('\n', lastQuestion) + 1;
    const std::string question = screen.substr(lineStart, lastQuestion - lineStart);
    const std::string command = question.substr(question.find(") ") + 2);
    const size_t messageStart = screen.rfind('\n', failure) + 1;
    EXPECT_EQ(screen.substr(messageStart, failure - messageStart), command + " ") << screen;
    EXPECT_EQ(t.List("tmp"), std::vector<std::string>{});
    EXPECT_FALSE(t.Exists("seen"));
    EXPECT_EQ(s.TerminalModes(), s.InitialModes());
  }
}

// ------------------------------------------------------------ ending signals

enum class Phase { WALK, QUESTION, SLOW_COMMAND, SCRIPT };

struct SignalCase {
  std::string name;
  int sig;
  Phase phase;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class EndingSignalTest : public ::testing::TestWithParam<SignalCase> {};

// Every signal that ends a run, while the names are read (typed on the
// terminal), at a question of a /b run, during a slow command, and while the
// script runs: zu ends with that signal, leaves no batch file and puts the
// terminal back as it was.
TEST_P(EndingSignalTest, NoBatchFileLeftAndTheStatusNamesTheSignal) {
  const SignalCase& c = GetParam();
  TempTree t;
  t.Write("a.txt");
  t.Mkdir("tmp");
  const std::string slow = "touch " + ShellQuote(t.Abs("started")) + "; sleep 3; echo @n >> seen";
  std::vector<std::string> args;
  switch (c.phase) {
    case Phase::WALK: args = {"echo @n >> seen", "/b"}; break;
    case Phase::QUESTION: args = {"echo @n >> seen", "*.txt", "/q", "/b"}; break;
    case Phase::SLOW_COMMAND: args = {slow, "*.txt"}; break;
    case Phase::SCRIPT: args = {slow, "*.txt", "/b"}; break;
  }
  PtySession s(args, InDir(t, {"TEMP=" + t.Abs("tmp")}));
  if (c.phase == Phase::WALK) {
    // The batch file is made before the names are read.
    ASSERT_TRUE(s.WaitUntil([&] { return BatchFilesIn(t.Abs("tmp")).size() == 1; })) << s.Err();
  } else if (c.phase == Phase::QUESTION) {
    ASSERT_TRUE(s.WaitFor("[yes/no/all/quit] ")) << s.Screen();
    // The key read has switched the terminal.
    ASSERT_TRUE(s.WaitUntil([&] { return s.TerminalModes() != s.InitialModes(); }, WAIT_BOUND));
    ASSERT_EQ(BatchFilesIn(t.Abs("tmp")).size(), 1u);
  } else {
    ASSERT_TRUE(s.WaitUntil([&] { return t.Exists("started"); })) << s.Screen();
  }
  ASSERT_EQ(kill(s.Pid(), c.sig), 0);
  EXPECT_EQ(s.Wait(), 128 + c.sig);
  EXPECT_EQ(t.List("tmp"), std::vector<std::string>{});
  EXPECT_EQ(s.TerminalModes(), s.InitialModes());
  if (c.phase == Phase::QUESTION || c.phase == Phase::WALK) {
    EXPECT_FALSE(t.Exists("seen"));
  }
}

std::vector<SignalCase> EndingSignalCases() {
  const struct {
    const char* name;
    int sig;
  } signals[] = {{"Interrupt", SIGINT}, {"Terminate", SIGTERM}, {"HangUp", SIGHUP},        {"Pipe", SIGPIPE},
                 {"User1", SIGUSR1},    {"User2", SIGUSR2},     {"Alarm", SIGALRM},        {"VirtualAlarm", SIGVTALRM},
                 {"Profile", SIGPROF},  {"CpuLimit", SIGXCPU},  {"FileSizeLimit", SIGXFSZ}};
  const struct {
    const char* name;
    Phase phase;
  } phases[] = {{"WhileTheNamesAreRead", Phase::WALK},
                {"AtAQuestion", Phase::QUESTION},
                {"DuringACommand", Phase::SLOW_COMMAND},
                {"WhileTheScriptRuns", Phase::SCRIPT}};
  std::vector<SignalCase> cases;
  for (const auto& sig : signals) {
    for (const auto& phase : phases) cases.push_back({std::string(sig.name) + phase.name, sig.sig, phase.phase});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalTest, ::testing::ValuesIn(EndingSignalCases()),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

// ------------------------------------------------------------ deep trees, few descriptors

// A chain of `levels` directories below root, named in turn a, bc, d, ef;
// each holds the file f. The directory at the bottom gets the subdirectories
// named in bottom, each with a file f. Returns the chain's relative path.
std::string MakeChain(const std::string& root, int levels, const std::vector<std::string>& bottom = {}) {
  static const char* const NAMES[] = {"a", "bc", "d", "ef"};
  std::string rel;
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  auto step = [&](const std::string& name) {
    EXPECT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(next, 0);
    const int file = openat(next, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(file, 0);
    close(file);
    return next;
  };
  for (int i = 0; i < levels; ++i) {
    const std::string name = NAMES[i % 4];
    const int next = step(name);
    close(fd);
    fd = next;
    rel += (rel.empty() ? "" : "/") + name;
  }
  for (const std::string& name : bottom) close(step(name));
  close(fd);
  return rel;
}

// Under a limit of 64 open descriptors a chain of 2000 levels is walked to
// its end: every level's file is counted. (w= writes the script without
// running anything, so the walk is what takes the time.)
TEST(RunsDeepTree, SLOW_TwoThousandLevelsUnderSixtyFourDescriptors) {
  TempTree t, out;
  MakeChain(t.Path(), 2000);
  RunOptions o = InDir(t);
  o.limits = {{RLIMIT_NOFILE, 64}};
  o.timeout = milliseconds(120000);
  RunResult r = RunZu({"true @n", "*", "/s", "w=" + out.Abs("saved.sh")}, o);
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(TotalsLine(r.out), "Total Files 2,000 Total Bytes 0");
}

// Deeper than 3000 levels: each directory past the limit gets one line, the
// rest is counted, and the run is incomplete.
TEST(RunsDeepTree, SLOW_PastThreeThousandLevelsOneLinePerDirectoryNotWalked) {
  TempTree t, out;
  const std::string bottom = MakeChain(t.Path(), 3000, {"x", "y"});
  RunOptions o = InDir(t);
  o.limits = {{RLIMIT_NOFILE, 64}};
  o.timeout = milliseconds(120000);
  RunResult r = RunZu({"true @n", "*", "/s", "w=" + out.Abs("saved.sh")}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(TotalsLine(r.out), "Total Files 3,000 Total Bytes 0");
  const std::vector<std::string> lines = Sorted(Lines(r.err));
  ASSERT_EQ(lines.size(), 2u) << r.err.substr(0, 2000);
  EXPECT_EQ(lines[0], "zu: directory " + bottom + "/x not walked: deeper than 3000 levels");
  EXPECT_EQ(lines[1], "zu: directory " + bottom + "/y not walked: deeper than 3000 levels");
  EXPECT_TRUE(EndsWith(r.err, "\n"));
}

// ------------------------------------------------------------ an unreadable directory

TEST(RunsUnreadable, DirectoryWithoutPermissionIsReportedAndTheRestIsWalked) {
  const std::vector<std::string> nobody = AsNobody();
  if (nobody.empty()) GTEST_SKIP() << "cannot run as the user nobody here";
  TempTree t;
  ASSERT_EQ(chmod(t.Path().c_str(), 0755), 0);
  t.Write("a.txt");
  t.Write("open/b.txt");
  t.Write("locked/z.txt");
  t.Write("open/later/c.txt");
  ASSERT_EQ(chmod(t.Abs("locked").c_str(), 0), 0);
  RunOptions o = InDir(t);
  o.prefix = nobody;
  RunResult r = RunZu({"echo @n", "*.txt", "/s", "v=1"}, o);
  chmod(t.Abs("locked").c_str(), 0755);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Sorted(Lines(r.out)), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_TRUE(MatchesEre(r.err, "zu: directory locked not walked: [^\n]+\n")) << r.err;
}

// A directory of mode 444: its names can be listed, its entries not
// described. Each entry the specification names gets one line, and the run
// ends with status 1; with read-ahead threads or without, in every mode. An
// entry whose name /r refuses, or that the listing shows is no directory
// under /d, is never described, so it gets no line; nor do "." and "..",
// which are never taken.
TEST(RunsUnreadable, EntriesThatCanBeListedButNotDescribedAreReported) {
  const std::vector<std::string> nobody = AsNobody();
  if (nobody.empty()) GTEST_SKIP() << "cannot run as the user nobody here";
  TempTree t;
  ASSERT_EQ(chmod(t.Path().c_str(), 0755), 0);
  t.Write("a.txt");
  t.Write("listed/x.txt");
  t.Write("listed/y.txt");
  t.Write("listed/z.c");
  t.Write("open/b.txt");
  ASSERT_EQ(chmod(t.Abs("listed").c_str(), 0444), 0);
  const std::string lines =
      "zu: entry listed/x.txt not examined: Permission denied\n"
      "zu: entry listed/y.txt not examined: Permission denied\n";
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> out;
    std::string err;  // the lines, sorted
    int status = 1;
  } cases[] = {
      {{"echo @n", "*.txt", "/s", "v=1"}, {"a.txt", "b.txt"}, lines},
      {{"echo @n", "*.txt", "/s", "v=1", "/b"}, {"a.txt", "b.txt"}, lines},
      {{"echo @n", "*.txt", "/s", "v=1", "j=2"}, {"a.txt", "b.txt"}, lines},
      {{"echo @f", "-c", "listed/*", "v=1"}, {}, lines + "zu: entry listed/z.c not examined: Permission denied\n"},
      {{"echo @n", "x\\.txt", "/r", "/s", "v=1"}, {}, "zu: entry listed/x.txt not examined: Permission denied\n"},
      {{"echo @n", "*.c", "/s", "v=1"}, {}, "zu: entry listed/z.c not examined: Permission denied\n"},
      {{"echo @n", "*", "/d", "/s", "v=1"}, {"listed", "open"}, "", 0},
  };
  for (const auto& c : cases) {
    RunOptions o = InDir(t);
    o.prefix = nobody;
    const RunResult r = RunZu(c.args, o);
    EXPECT_EQ(r.status, c.status) << Joined(c.args);
    EXPECT_EQ(Sorted(Lines(r.out)), c.out) << Joined(c.args);
    std::vector<std::string> errLines = Sorted(Lines(r.err));
    std::string err;
    for (const std::string& line : errLines) err += line + "\n";
    EXPECT_EQ(err, c.err) << Joined(c.args);
  }
  chmod(t.Abs("listed").c_str(), 0755);
}

// ------------------------------------------------------------ standard output that fails

TEST(RunsStandardOutput, FullOrClosedStandardOutputIsOneMessageAndStatusOne) {
  const struct {
    const char* name;
    std::string path;
    bool close;
  } cases[] = {{"/dev/full", "/dev/full", false}, {"closed", "", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    t.Write("a.txt");
    RunOptions o = InDir(t);
    o.stdoutPath = c.path;
    o.closeStdout = c.close;
    RunResult r = RunZu({"true @n", "*.txt"}, o);  // the totals cannot be written
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("zu: standard output: ", 0), 0u) << r.err;
    EXPECT_TRUE(EndsWith(r.err, "\n"));
    // A run that has nothing to write does not fail.
    r = RunZu({"true @n", "*.txt", "v=0"}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
}

// ------------------------------------------------------------ option values

TEST(RunsOptionValues, BadValueIsOneLineStatus255AndNothingRuns) {
  const struct {
    std::vector<std::string> options;
    std::string named;  // the argument the message names
  } cases[] = {
      {{"s=abc"}, "s=abc"},   {{"s{10X"}, "s{10X"}, {{"a=XYZ"}, "a=XYZ"},
      {{"v=lots"}, "v=lots"}, {{"v="}, "v="},       {{"P=ZU_NO_SUCH_VARIABLE"}, "P=ZU_NO_SUCH_VARIABLE"},
      {{"w="}, "w="},         {{"J="}, "J="},       {{"j=x"}, "j=x"},
      {{"j=-1"}, "j=-1"},     {{"-0"}, "-0"},  // with the file specification *.txt
      {{"a=R,H"}, "a=R,H"},   {{"a=RX"}, "a=RX"},   {{"a$"}, "a$"},
      {{"s=-1"}, "s=-1"},     {{"s}-5"}, "s}-5"},   {{"s{-5"}, "s{-5"},
      {{"v=-1"}, "v=-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    TempTree t;
    t.Write("a.txt");
    std::vector<std::string> args{"touch " + ShellQuote(t.Abs("ran")) + " @n", "*.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = RunZu(args, InDir(t, {"ZU_NO_SUCH_VARIABLE"}));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
    EXPECT_TRUE(EndsWith(r.err, "\n")) << r.err;
    EXPECT_EQ(r.err.rfind("zu: " + c.named + ": ", 0), 0u) << r.err;
    EXPECT_FALSE(t.Exists("ran"));
  }
}

TEST(RunsOptionValues, SizeSuffixesAndAttributeListsThatAreGood) {
  TempTree t;
  t.Write("empty");
  t.Write("k10", std::string(10240, 'k'));
  t.Write("k10plus", std::string(10241, 'k'));
  t.Write("m1", std::string(1048576, 'm'));
  t.Write("m1minus", std::string(1048575, 'm'));
  t.Write("g1");
  t.Write("g1minus");
  ASSERT_EQ(Shell("truncate -s 1073741824 " + ShellQuote(t.Abs("g1")) + " && truncate -s 1073741823 " +
                  ShellQuote(t.Abs("g1minus"))),
            0);  // sparse
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> names;
  } cases[] = {
      {{"s{10k"}, {"empty", "k10"}},
      {{"s}10k", "s{10k"}, {"k10"}},
      {{"s}1M"}, {"g1", "g1minus", "m1"}},
      {{"s}1M", "s{1M"}, {"m1"}},
      {{"s=1G"}, {"g1"}},
      {{"s}1G"}, {"g1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.options, true));
    std::vector<std::string> args{"echo @n", "*"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("v=1");
    RunResult r = RunZu(args, InDir(t));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Sorted(Lines(r.out)), c.names);
  }

  // Attribute letters in either case: both spellings select the same
  // concrete list.
  TempTree a;
  a.Write("rh.txt");
  a.Write("r.txt");
  a.Write("w.txt");
  ASSERT_EQ(Shell("chmod a-w " + ShellQuote(a.Abs("rh.txt")) + " " + ShellQuote(a.Abs("r.txt"))), 0);
  const bool fHidden =
      Shell("setfattr -n user.DOSATTRIB -v '\"0x2\"' " + ShellQuote(a.Abs("rh.txt")) + " 2>/dev/null") == 0;
  const struct {
    std::vector<std::string> lower, upper;
    std::vector<std::string> names;
  } attributeCases[] = {
      {{"a=rh"}, {"a=RH"}, fHidden ? std::vector<std::string>{"rh.txt"} : std::vector<std::string>{}},
      // Without the attribute rh.txt is read-only alone.
      {{"a=r"}, {"a=R"}, fHidden ? std::vector<std::string>{"r.txt"} : std::vector<std::string>{"r.txt", "rh.txt"}},
      // Read-only among others: the same list whether or not rh.txt is hidden.
      {{"a$r", "a+H"}, {"a$R", "a+H"}, {"r.txt", "rh.txt"}},
      {{"a!r"}, {"a!R"}, {"w.txt"}},
  };
  for (const auto& c : attributeCases) {
    for (const auto* options : {&c.lower, &c.upper}) {
      SCOPED_TRACE(Joined(*options));
      std::vector<std::string> args{"echo @n", "*.txt"};
      args.insert(args.end(), options->begin(), options->end());
      args.push_back("v=1");
      const RunResult r = RunZu(args, InDir(a));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(Sorted(Lines(r.out)), c.names);
    }
  }
}

// ------------------------------------------------------------ standard input without end

// Under a memory limit of 256 MB: 20 MB of NUL bytes without a line end, and a
// line of 70,000 bytes before a normal one. The over-long line is refused
// with one line on standard error, what follows runs, nothing crashes.
TEST(RunsInput, OverlongInputLinesUnderAMemoryLimitAreRefused) {
  if (ZU_TEST_SANITIZED) GTEST_SKIP() << "AddressSanitizer cannot run under a memory limit";
  const struct {
    const char* name;
    std::string feed;  // a shell pipeline whose output is zu's standard input
    std::string out;
  } cases[] = {
      {"zeros", "head -c 20000000 /dev/zero", "Total Files 0 Total Bytes 0\n"},
      {"long line", "{ head -c 70000 /dev/zero | tr '\\000' x; printf '\\nshort\\n'; }",
       "short\nTotal Files 1 Total Bytes 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    RunOptions o = InDir(t);
    o.prefix = {"/bin/sh", "-c", c.feed + " | exec \"$0\" \"$@\""};
    o.limits = {{RLIMIT_AS, rlim_t{256} << 20}};
    RunResult r = RunZu({"echo @n"}, o);
    EXPECT_EQ(r.status, 1) << r.err.substr(0, 300);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err.substr(0, 300);
    EXPECT_TRUE(EndsWith(r.err, "\n"));
  }
}

// ------------------------------------------------------------ the error stream

// No terminal and no ERROR_OUTPUT: a failing batch-file call's message goes
// to standard error, with its line end, and no /DETACHED.ERR is made.
TEST(RunsErrorStream, WithoutTerminalTheMessageGoesToStandardError) {
  struct stat st;
  const bool fThereBefore = lstat("/DETACHED.ERR", &st) == 0;
  TempTree t;
  t.Write("a.txt");
  RunResult r = RunZu({"echo @n >> seen", "*.txt", "/b"}, InDir(t, {"ERROR_OUTPUT", "TEMP=" + t.Abs("missing")}));
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(MatchesEre(r.err, EreQuote(t.Abs("missing/")) + "[^ ]+ SYS0003: [^\n]+\n")) << r.err;
  if (!fThereBefore) {
    EXPECT_NE(lstat("/DETACHED.ERR", &st), 0) << "/DETACHED.ERR was made";
  }
  EXPECT_EQ(t.List(), std::vector<std::string>{"a.txt"});
}

// ------------------------------------------------------------ PATH

// "." and empty PATH entries stand for the start directory: a program planted
// in a walked subdirectory under the name of a command the template uses
// never runs, the real one does; a program in the start directory runs for
// every file.
TEST(RunsPath, ProgramPlantedInAWalkedDirectoryNeverRuns) {
  TempTree t, log;
  t.Write("a.txt");
  t.Write("sub/b.txt");
  const std::string logPath = ShellQuote(log.Abs("log"));
  t.Write("tool", "#!/bin/sh\necho \"start-tool $(pwd -P) $*\" >> " + logPath + "\n");
  t.Write("sub/tool", "#!/bin/sh\necho \"planted-tool $*\" >> " + logPath + "\n");
  t.Write("sub/ls", "#!/bin/sh\necho \"planted-ls $*\" >> " + logPath + "\n");
  ASSERT_EQ(Shell("chmod 755 " + ShellQuote(t.Abs("tool")) + " " + ShellQuote(t.Abs("sub/tool")) + " " +
                  ShellQuote(t.Abs("sub/ls"))),
            0);
  const std::string system = "/usr/bin:/bin";
  const std::vector<std::string> paths{".:" + system, ":" + system, system + ":", "/usr/bin::/bin", "./:" + system};
  for (const std::string& path : paths) {
    for (const char* pszMode : {"", "/x"}) {
      SCOPED_TRACE("PATH=" + path + " " + pszMode);
      WriteFile(log.Abs("log"), "");
      std::vector<std::string> args{"ls @n;tool @n", "*.txt", "/s", "v=1"};
      if (*pszMode != '\0') args.push_back(pszMode);
      RunResult r = RunZu(args, InDir(t, {"PATH=" + path}));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(Sorted(Lines(r.out)), (std::vector<std::string>{"a.txt", "b.txt"}));  // the real ls
      EXPECT_EQ(Sorted(Lines(log.Read("log"))), (std::vector<std::string>{"start-tool " + t.Path() + " a.txt",
                                                                          "start-tool " + t.Abs("sub") + " b.txt"}));
    }
  }
}

// A start directory whose path holds ':' cannot stand in PATH (the shell
// would cut it there, and `.` anchored as /T/pa:bin would become /T/pa and
// the relative entry bin): such entries are left out for every command, with
// one line on standard error, so a program planted as sub/bin/ls never runs.
TEST(RunsPath, EntriesThatCannotBeAnchoredAreLeftOutWithOneLine) {
  TempTree root, log;
  root.Write("pa:bin/a.txt");
  root.Write("pa:bin/sub/b.txt");
  const std::string start = root.Abs("pa:bin");
  root.Write("pa:bin/sub/bin/ls", "#!/bin/sh\necho \"planted-ls $*\" >> " + ShellQuote(log.Abs("log")) + "\n");
  ASSERT_EQ(chmod(root.Abs("pa:bin/sub/bin/ls").c_str(), 0755), 0);
  for (const std::string& path : {std::string(".:/usr/bin:/bin"), std::string("bin::/usr/bin:/bin")}) {
    for (const char* pszMode : {"", "/b", "j=2", "/x"}) {
      SCOPED_TRACE("PATH=" + path + " " + pszMode);
      std::vector<std::string> args{"ls @n", "*.txt", "/s", "v=1"};
      if (*pszMode != '\0') args.push_back(pszMode);
      RunOptions o = InDir(root, {"PATH=" + path, "TEMP=" + log.Path()});
      o.cwd = start;
      const RunResult r = RunZu(args, o);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(Sorted(Lines(r.out)), (std::vector<std::string>{"a.txt", "b.txt"}));  // the real ls
      EXPECT_EQ(log.Read("log"), "");
      EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
      EXPECT_NE(r.err.find("PATH"), std::string::npos) << r.err;
    }
  }
}

}  // namespace
}  // namespace zutest
