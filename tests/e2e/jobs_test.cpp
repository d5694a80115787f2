// End to end: commands side by side (j=) and job lists (J=) run by GNU
// parallel. Each case is bounded by the harness's timeout.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_util.h"
#include "helpers/harness.h"
#include "helpers/sanitizers.h"

namespace zutest {
namespace {

// A tree whose files ask for different sleeps: a command for a later file
// often ends before one for an earlier file.
void SleepyTree(TempTree& t) {
  const char* sleeps[] = {"0.4", "0.1", "0.3", "0", "0.2", "0.05"};
  for (int d = 0; d < 2; ++d) {
    for (int i = 0; i < 6; ++i) {
      t.Write(Numbered("d", d, Numbered("/f", i, ".txt")), sleeps[(i + d) % 6]);
    }
  }
}

// Several lines of output per command, to standard output and to standard
// error, with a sleep between them.
const char* kSleepyCommand = "echo begin @n; sleep $(cat @n); pwd; echo err @n >&2; echo end @n";

// Failing system calls are reported into the tree; the sleeps need a longer
// bound than the harness's default.
RunOptions In(const TempTree& t) {
  RunOptions o = InDir(t, {"ERROR_OUTPUT=" + t.Abs("err.txt")});
  o.timeout = std::chrono::milliseconds(60000);
  return o;
}

TEST(ParallelJobs, OutputWholeAndInWalkOrderWithTheSequentialTotals) {
  TempTree t;
  SleepyTree(t);
  const RunResult sequential = RunZu({kSleepyCommand, "*.txt", "/s", "v=3"}, In(t));
  ASSERT_EQ(sequential.status, 0) << sequential.err;
  for (const char* jobs : {"j=4", "j=0"}) {
    SCOPED_TRACE(jobs);
    const RunResult parallel = RunZu({kSleepyCommand, "*.txt", "/s", "v=3", jobs}, In(t));
    EXPECT_EQ(parallel.status, 0) << parallel.err;
    // Every command's lines together and in the order the files were found,
    // each echo in front of its command's output, each command in its own
    // file's directory (pwd), and the same totals.
    EXPECT_EQ(parallel.out, sequential.out);
    EXPECT_EQ(parallel.err, sequential.err);
  }
}

// zu's own messages about a file (a command that does not fit, a value that
// cannot be passed where it stands, a program that cannot be started) come
// in that file's turn: a j=3 run writes what the run without j= writes, on
// both streams, whichever command ends first.
TEST(ParallelJobs, MessagesAboutAFileInItsTurn) {
  TempTree t;
  const char* sleeps[] = {"0.1", "0", "0.05", "0"};
  for (int i = 0; i < 4; ++i) t.Write(Numbered("d", i % 2, Numbered("/f", i, ".txt")), sleeps[i]);
  // Its whole command is too long; a line end cannot stand in a comment.
  t.Write("d0/" + std::string(200, 'l') + ".txt", "0");
  t.Write("d1/new\nline.txt", "0.02");
  const std::vector<std::string> shell{"sleep $(cat @n); echo out @n; echo err @n >&2; : # @n", "*.txt", "/s"};
  TempTree direct;
  for (const char* name : {"0.1", "0", "0.05", "0.02"}) direct.Write(name);
  const std::vector<std::string> words{"sleep @n;zu-no-such-program @n;echo @n", "*", "/x"};
  for (const auto& [tree, args] : {std::pair<const TempTree*, std::vector<std::string>>{&t, shell}, {&direct, words}}) {
    SCOPED_TRACE(args[0]);
    const RunResult sequential = RunZu(args, In(*tree));
    EXPECT_EQ(sequential.status, 1) << sequential.err;
    EXPECT_GE(Count(sequential.err, "\n"), 3u) << sequential.err;  // two messages at least, then the count
    std::vector<std::string> sideBySide = args;
    sideBySide.push_back("j=3");
    const RunResult parallel = RunZu(sideBySide, In(*tree));
    EXPECT_EQ(parallel.status, sequential.status);
    EXPECT_EQ(parallel.out, sequential.out);
    EXPECT_EQ(parallel.err, sequential.err);
  }
}

// The names of the tree's files in the order a run walks them.
std::vector<std::string> WalkOrder(const TempTree& t) { return Lines(RunZu({"echo @n", "*", "v=0"}, InDir(t)).out); }

// The largest resident size of the processes waited for so far (zu among
// them), in KiB.
long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}

// One command writes a great deal while four run at once: in its turn it
// writes straight through (1 GiB), before its turn what it writes waits in
// the spill file (64 MiB). Either way zu's memory stays small, also under a
// limit on its address space far below what was written, every byte arrives
// in the run's order, and TMPDIR is left as it was.
TEST(ParallelOutput, SLOW_ACommandWritingAGreatDealStaysInBoundedMemory) {
  const struct {
    const char* name;
    const char* pszBytes;  // for head -c
    size_t iBig;           // its place in the walk
  } cases[] = {{"in its turn", "1G", 0}, {"before its turn", "64M", 1}};
  for (const auto& c : cases) {
    for (const bool fLimit : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (fLimit ? ", address space limited" : ""));
      if (fLimit && ZU_TEST_SANITIZED) continue;  // AddressSanitizer cannot run under a memory limit
      TempTree t, tmp, flag;
      for (int i = 0; i < 4; ++i) t.Write(Numbered("f", i));
      const std::vector<std::string> order = WalkOrder(t);
      ASSERT_EQ(order.size(), 4u);
      t.Write(order[c.iBig], "big");
      // Every command waits until the big one has written its share.
      const std::string done = ShellQuote(flag.Abs("done"));
      const std::string command = "if [ -s @n ]; then head -c " + std::string(c.pszBytes) + " /dev/zero; : > " + done +
                                  "; fi; until [ -e " + done + " ]; do sleep 0.05; done; echo @n";
      std::string expected = "{";
      for (const std::string& name : order) {
        if (name == order[c.iBig]) expected += " head -c " + std::string(c.pszBytes) + " /dev/zero;";
        expected += " echo " + name + ";";
      }
      ASSERT_EQ(Shell(expected + " } | cksum > " + ShellQuote(flag.Abs("expected"))), 0);
      // AddressSanitizer keeps freed memory aside for a while (256 MiB by
      // default): kept small here, what is measured is zu's own.
      RunOptions o = InDir(t, {"TMPDIR=" + tmp.Path(), "ASAN_OPTIONS=quarantine_size_mb=1"});
      o.timeout = std::chrono::milliseconds(120000);
      o.prefix = {"/bin/sh", "-c", "\"$0\" \"$@\" | cksum"};
      if (fLimit) o.limits = {{RLIMIT_AS, rlim_t{256} << 20}};
      const RunResult r = RunZu({command, "*", "j=4", "v=0", "S="}, o);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, flag.Read("expected"));
      EXPECT_EQ(tmp.List(), std::vector<std::string>{});
      EXPECT_LT(PeakResidentKiB(), ZU_TEST_SANITIZED ? 128 * 1024 : 32 * 1024);
    }
  }
}

// A job that waits for its turn holds no descriptor: behind one command that
// waits until all the others have run, 199 finished jobs wait for their turn
// under a limit of 100 open files, and every command still starts.
TEST(ParallelJobs, JobsWaitingForTheirTurnHoldNoDescriptor) {
  TempTree t, flag;
  for (int i = 0; i < 200; ++i) t.Write(Numbered("d", i, "/f"));
  const std::string done = ShellQuote(flag.Abs("done"));
  const std::string command = "if mkdir " + ShellQuote(flag.Abs("first")) + " 2>/dev/null; then until [ \"$(cat " +
                              done + " 2>/dev/null | wc -l)\" -ge 199 ]; do sleep 0.05; done; else echo x >> " + done +
                              "; fi; pwd";
  RunOptions o = In(t);
  o.limits = {{RLIMIT_NOFILE, 100}};
  const RunResult r = RunZu({command, "f", "/s", "j=4", "v=1", "S="}, o);
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 500);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Lines(r.out).size(), 200u);
}

TEST(ParallelJobs, ProgramsStartedDirectlyInTheirDirectories) {
  TempTree t;
  SleepyTree(t);
  const RunResult sequential = RunZu({"/bin/pwd;/bin/echo @n", "*.txt", "/s", "/x"}, In(t));
  const RunResult parallel = RunZu({"/bin/pwd;/bin/echo @n", "*.txt", "/s", "/x", "j=3"}, In(t));
  EXPECT_EQ(parallel.status, 0) << parallel.err;
  EXPECT_EQ(parallel.out, sequential.out);
  EXPECT_NE(parallel.out.find(t.Abs("d1") + "\nf3.txt\n"), std::string::npos) << parallel.out;
}

TEST(ParallelJobs, QuestionsCannotBeAskedWhileCommandsRunSideBySide) {
  TempTree t;
  t.Write("a.txt");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"echo @n", "*.txt", "j=2", "/q"},
                                               {"?echo @n", "*.txt", "j=2"},
                                               {"&echo @n", "*.txt", "j=2"},
                                               {"echo @n @'Name?'", "*.txt", "j=2"},
                                               {"echo @n", "*.txt", "/q", "j=0"}}) {
    SCOPED_TRACE(args[0] + " " + args.back());
    const RunResult r = RunZu(args, In(t));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
    EXPECT_NE(r.err.find("cannot be asked"), std::string::npos) << r.err;
  }
  // One job is the run without j=.
  const RunResult one = RunZu({"?echo @n", "*.txt", "j=1"}, In(t));
  const RunResult without = RunZu({"?echo @n", "*.txt"}, In(t));
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.status, without.status);
  EXPECT_EQ(one.out, without.out);
  EXPECT_EQ(one.err, without.err);
}

// The children's process ids: every process whose parent is pid.
std::set<int> ChildrenOf(int pid) {
  std::set<int> children;
  TempTree t;
  Shell("pgrep -P " + std::to_string(pid) + " > " + ShellQuote(t.Abs("pids")) + " 2>/dev/null");
  std::ifstream in(t.Abs("pids"));
  for (int child; in >> child;) children.insert(child);
  return children;
}

bool Alive(int pid) { return !ProcessEnded(pid); }

// Ends, when the scope ends, every recorded command still running: a zu that
// failed to end them must not leave them sleeping. Each by its id, and only
// while that id is still a sleep.
class EndsLeftovers {
 public:
  explicit EndsLeftovers(const std::set<int>& pids) : pids_(pids) {}
  ~EndsLeftovers() {
    for (int pid : pids_) {
      if (Alive(pid) && ReadFile("/proc/" + std::to_string(pid) + "/comm") == "sleep\n") kill(pid, SIGKILL);
    }
  }
  EndsLeftovers(const EndsLeftovers&) = delete;
  EndsLeftovers& operator=(const EndsLeftovers&) = delete;

 private:
  const std::set<int>& pids_;
};

TEST(ParallelJobs, AnEndingSignalEndsEveryRunningCommand) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    TempTree t;
    // Files named by the seconds each command sleeps.
    for (int i = 0; i < 6; ++i) t.Write(std::to_string(30 + i));
    std::set<int> children;
    const EndsLeftovers cleanup(children);
    PtySession s({"sleep @n", "3?", "/x", "j=4"}, In(t));
    ASSERT_TRUE(s.WaitUntil([&] {
      children = ChildrenOf(s.Pid());
      return children.size() == 4;
    })) << children.size();
    kill(s.Pid(), sig);
    const int status = s.Wait();
    EXPECT_EQ(status, 128 + sig);
    // Reaped by init once zu has gone: none may still be running.
    EXPECT_TRUE(WaitUntil([&] {
      for (int child : children) {
        if (Alive(child)) return false;
      }
      return true;
    })) << "a command outlived zu";
  }
}

// The bound of one run of a job list: far above what these lists take, and
// well inside the test's own timeout.
const std::chrono::seconds JOB_LIST_TIMEOUT{30};

// GNU parallel takes the job list; --will-cite keeps its notice off.
bool HaveParallel() { return Shell("command -v parallel >/dev/null 2>&1") == 0; }

TEST(JobList, GnuParallelRunsEveryLineInItsOwnDirectory) {
  if (!HaveParallel()) GTEST_SKIP() << "GNU parallel is not installed";
  TempTree t;
  t.Write("a.log", "1");
  t.Write("sub/b.log", "22");
  t.Write("sub/it's here.log", "333");
  t.Write("sub/deeper/c.log", "4444");
  RunResult r = RunZu({"wc -c < @n > @n.count; echo @n", "*.log", "/s", "J=jobs"}, In(t));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "jobs Saved\nTotal Files 4 Total Bytes 10\n");
  EXPECT_FALSE(t.Exists("a.log.count")) << "J= must not run anything";

  // The files in the order of the list's lines; the quoted name is found by
  // a part that needs no quoting.
  std::vector<std::string> listed;
  for (const std::string& line : Lines(t.Read("jobs"))) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> named;
    for (const auto& [part, name] : std::vector<std::pair<std::string, std::string>>{
             {"a.log", "a.log"}, {"b.log", "b.log"}, {"s here.log", "it's here.log"}, {"c.log", "c.log"}})
      if (line.find(part) != std::string::npos) named.push_back(name);
    ASSERT_EQ(named.size(), 1u) << line;
    listed.push_back(named[0]);
  }
  ASSERT_EQ(Sorted(listed), (std::vector<std::string>{"a.log", "b.log", "c.log", "it's here.log"})) << t.Read("jobs");

  const std::string quoted = ShellQuote(t.Path());
  for (const char* pszRunner : {"parallel --will-cite < jobs", "parallel --will-cite --sshlogin : < jobs",
                                "parallel --will-cite -j1 -k < jobs"}) {
    SCOPED_TRACE(pszRunner);
    Shell("cd " + quoted + " && find . -name '*.count' -delete");
    ASSERT_EQ(Shell("cd / && cd " + quoted + " && " + pszRunner + " > ran 2>&1", JOB_LIST_TIMEOUT), 0) << t.Read("ran");
    EXPECT_EQ(t.Read("a.log.count"), "1\n");
    EXPECT_EQ(t.Read("sub/b.log.count"), "2\n");
    EXPECT_EQ(t.Read("sub/it's here.log.count"), "3\n");
    EXPECT_EQ(t.Read("sub/deeper/c.log.count"), "4\n");
    // -k keeps the order of the list: each job echoes its file's name.
    if (std::string(pszRunner).find(" -k ") != std::string::npos) {
      EXPECT_EQ(Lines(t.Read("ran")), listed) << t.Read("ran");
    }
  }
}

TEST(JobList, ToStandardOutputThroughAPipeWithTheTotalsOnStandardError) {
  if (!HaveParallel()) GTEST_SKIP() << "GNU parallel is not installed";
  TempTree t;
  for (int i = 0; i < 5; ++i) t.Write(Numbered("f", i, ".txt"), std::string(static_cast<size_t>(i), 'x'));
  RunOptions o = In(t);
  o.prefix = {"/bin/sh", "-c", "\"$0\" \"$@\" | parallel --will-cite -k"};
  RunResult r = RunZu({"echo @n", "*.txt", "J=-"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Sorted(Lines(r.out)), (std::vector<std::string>{"f0.txt", "f1.txt", "f2.txt", "f3.txt", "f4.txt"}));
  EXPECT_EQ(r.err, "Total Files 5 Total Bytes 10\n");
}

TEST(JobList, ALineStopsWhenItsDirectoryIsNoLongerTheOneWalked) {
  TempTree t;
  t.Write("sub/a.txt");
  t.Write("elsewhere/a.txt");
  RunResult r = RunZu({"touch @n.ran", "*.txt", "/s", "J=jobs"}, In(t));
  ASSERT_EQ(r.status, 0) << r.err;
  // The directory is swapped for a link to another one before the list runs.
  ASSERT_EQ(Shell("cd " + ShellQuote(t.Path()) + " && mv sub sub.old && ln -s elsewhere sub"), 0);
  const std::string jobs = t.Read("jobs");
  int failed = 0;
  for (const std::string& line : Lines(jobs)) {
    if (line.find("/sub'") == std::string::npos) continue;
    failed += Shell("cd / && sh -c " + ShellQuote(line) + " 2>/dev/null", JOB_LIST_TIMEOUT) != 0;
  }
  EXPECT_EQ(failed, 1) << jobs;
  EXPECT_FALSE(t.Exists("elsewhere/a.txt.ran"));
}

}  // namespace
}  // namespace zutest
