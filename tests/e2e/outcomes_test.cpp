// End to end: how commands end and what that does to the run. Failed
// commands are counted and make the status 1; a command killed by SIGPIPE or
// SIGINT, or a reader gone from zu's own output, ends the run; SIGTERM and
// SIGHUP end every process the run started and nothing else; commands that
// use the terminal keep it, and Ctrl-C and Ctrl-Z act on them as under a
// shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "helpers/harness.h"

namespace zutest {
namespace {

using std::chrono::seconds;

// The bound of every wait here: far above what the runs take, on a loaded
// machine too.
const seconds BOUND{30};

// An executable script in the tree.
void WriteScript(TempTree& t, const std::string& rel, const std::string& body) {
  t.Write(rel, "#!/bin/sh\n" + body);
  ASSERT_EQ(chmod(t.Abs(rel).c_str(), 0755), 0);
}

// The last line of a text, without its line end.
std::string LastLine(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  return lines.empty() ? std::string() : lines.back();
}

// Gone: no such process, or one that has ended and waits to be reaped.
bool Gone(int pid) {
  const char state = ProcessState(pid);
  return state == '\0' || state == 'Z' || state == 'X';
}

bool AllGone(const std::vector<int>& pids) {
  return std::all_of(pids.begin(), pids.end(), [](int pid) { return Gone(pid); });
}

std::string Comm(int pid) {
  std::string comm = ReadFile("/proc/" + std::to_string(pid) + "/comm");
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

// The first process below pid whose name is comm; -1 when there is none.
int FindBelow(int pid, const std::string& comm) {
  for (int p : DescendantsOf(pid)) {
    if (Comm(p) == comm) return p;
  }
  return -1;
}

// Ends, when the scope ends, the recorded processes that are still running
// (a zu that failed to end them must not leave them behind): each by its id,
// and only while that id is still a process this test started.
class EndsLeftovers {
 public:
  explicit EndsLeftovers(std::vector<int>& pids) : pids_(pids) {}
  ~EndsLeftovers() {
    for (int pid : pids_) {
      const std::string comm = Comm(pid);
      if (!Gone(pid) && (comm == "sleep" || comm == "sh" || comm == "grand.sh")) kill(pid, SIGKILL);
    }
  }
  EndsLeftovers(const EndsLeftovers&) = delete;
  EndsLeftovers& operator=(const EndsLeftovers&) = delete;

 private:
  std::vector<int>& pids_;
};

// ------------------------------------------------------------ failed commands

struct FailCase {
  const char* name;
  std::vector<std::string> args;  // after the template; a.txt b.txt c.txt are there
  const char* tmpl;
  int status;
  const char* last;  // the last line of standard error ("" for none at all)
};

TEST(FailedCommands, CountedInEveryModeAndTheRunEndsWithOne) {
  const FailCase cases[] = {
      {"all succeed", {}, "true @n", 0, ""},
      {"one fails", {}, "test @n != b.txt", 1, "zu: 1 of 3 commands failed"},
      {"subcommands count one by one", {}, "true @n;false", 1, "zu: 3 of 6 commands failed"},
      {"killed by a signal", {}, "kill -TERM $$", 1, "zu: 3 of 3 commands failed"},
      {"direct", {"/x"}, "false @n", 1, "zu: 3 of 3 commands failed"},
      {"direct, not started", {"/x"}, "zu-no-such-program @n", 1, "zu: 3 of 3 commands failed"},
      {"direct, blank subcommand", {"/x", "v=1"}, "true @n;  ", 1, "zu: 3 of 6 commands failed"},
      {"side by side", {"j=2"}, "test @n != b.txt", 1, "zu: 1 of 3 commands failed"},
      {"side by side, direct", {"j=2", "/x"}, "false @n", 1, "zu: 3 of 3 commands failed"},
      {"side by side, not started", {"j=2", "/x", "v=1"}, "zu-no-such-program @n", 1, "zu: 3 of 3 commands failed"},
      {"silent", {"v=0"}, "false @n", 1, ""},
      {"silent side by side", {"v=0", "j=2"}, "false @n", 1, ""},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) t.Write(name, "x");
    std::vector<std::string> args{c.tmpl, "*.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = RunZu(args, InDir(t));
    EXPECT_EQ(r.status, c.status) << r.err;
    if (*c.last == '\0') {
      EXPECT_EQ(r.err.find("commands failed"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(LastLine(r.err), c.last) << r.err;
      EXPECT_EQ(Count(r.err, "commands failed"), 1u) << r.err;
    }
    // The files still count: their commands ran.
    const bool fTotals = std::find(c.args.begin(), c.args.end(), "v=0") == c.args.end() &&
                         std::find(c.args.begin(), c.args.end(), "v=1") == c.args.end();
    EXPECT_EQ(TotalsLine(r.out), fTotals ? "Total Files 3 Total Bytes 3" : "") << r.out;
  }
}

// More than 28 words under /x: refused as a command over the buffer is, one
// line, the file not counted, status 1; 28 words run.
TEST(FailedCommands, DirectCommandOverTheWordLimitIsRefused) {
  std::string words;
  for (int i = 1; i < 28; ++i) words += " w" + std::to_string(i);
  for (const char* pszJobs : {"j=1", "j=2"}) {
    SCOPED_TRACE(pszJobs);
    TempTree t;
    t.Write("a.txt", "x");
    const RunResult fits = RunZu({"echo" + words, "*.txt", "/x", pszJobs}, InDir(t));
    EXPECT_EQ(fits.status, 0) << fits.err;
    EXPECT_EQ(fits.err, "");
    EXPECT_EQ(TotalsLine(fits.out), "Total Files 1 Total Bytes 1");
    const RunResult over = RunZu({"echo" + words + " w28;echo after", "*.txt", "/x", pszJobs}, InDir(t));
    EXPECT_EQ(over.status, 1);
    EXPECT_EQ(Count(over.err, "\n"), 1u) << over.err;
    EXPECT_NE(over.err.find("more than 28 words"), std::string::npos) << over.err;
    EXPECT_EQ(over.out, "Total Files 0 Total Bytes 0\n");
  }
}

// ------------------------------------------------------------ the reader is gone

struct ReaderCase {
  const char* name;
  std::vector<std::string> args;
  bool fIgnorePipe;  // SIGPIPE ignored by the caller (writes fail with EPIPE)
  bool fScript;      // the echo in a script of its own (its shell reports its death as 141)
};

// `| head -1` over 20,000 files: zu ends as soon as the reader is gone, with
// status 141 (128 + SIGPIPE), having started only a few commands.
TEST(ReaderGone, SLOW_PipeIntoHeadEndsTheRunAtOnce) {
  TempTree t;
  WriteScript(t, "count-echo.sh", "printf x >> ../started\necho \"$1\"\n");
  t.Mkdir("files");
  for (int i = 0; i < 20000; ++i) {
    const int fd = open(t.Abs(Numbered("files/f", i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  const ReaderCase cases[] = {
      {"shell", {}, false, false},
      {"shell, SIGPIPE ignored", {}, true, false},
      {"shell, a script", {}, false, true},
      {"side by side", {"j=4"}, false, false},
      {"side by side, SIGPIPE ignored", {"j=4"}, true, false},
      {"echo", {"v=3"}, false, false},
      {"direct", {"/x"}, false, true},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(t.Abs("started").c_str());
    unlink(t.Abs("status").c_str());
    std::vector<std::string> args{c.fScript ? t.Abs("count-echo.sh") + " @n" : "printf x >> ../started; echo @n", "*",
                                  "/s"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunOptions o = InDir(t);
    o.cwd = t.Abs("files");
    o.timeout = std::chrono::milliseconds(60000);
    if (c.fIgnorePipe) o.ignoredSignals = {SIGPIPE};
    o.prefix = {"/bin/sh", "-c", "{ \"$0\" \"$@\"; echo $? > ../status; } | head -n 1"};
    const RunResult r = RunZu(args, o);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.out).size(), 1u) << r.out;
    EXPECT_EQ(t.Read("status"), "141\n");
    // Far below 20,000: the run stopped with the first commands.
    EXPECT_LT(t.Read("started").size(), 200u);
  }
}

// A command killed by SIGPIPE or SIGINT ends the run: no further command
// starts, the commands still running side by side are ended, and zu ends
// with 128 + the signal. The later commands would sleep for longer than the
// run's bound.
TEST(StoppingCommand, KilledBySigpipeOrSigintEndsTheRun) {
  for (const int sig : {SIGPIPE, SIGINT}) {
    for (const std::vector<std::string>& mode :
         std::vector<std::vector<std::string>>{{}, {"/x"}, {"j=3"}, {"/x", "j=3"}}) {
      SCOPED_TRACE(Joined(mode) + std::to_string(sig));
      TempTree t;
      for (int i = 1; i <= 12; ++i) t.Write(Numbered(i < 10 ? "f0" : "f", i));
      // The first four commands succeed, the fifth dies of the signal, any
      // later one sleeps.
      WriteScript(t, "stopper.sh",
                  "echo \"$1 $$\" >> started\n"
                  "n=$(grep -n \" $$\\$\" started | cut -d: -f1)\n"
                  "[ \"$n\" -lt 5 ] && exit 0\n"
                  "[ \"$n\" -eq 5 ] && kill -" +
                      std::to_string(sig) + " $$\nexec sleep 31.5\n");
      std::vector<std::string> args{t.Abs("stopper.sh") + " @n", "f*"};
      args.insert(args.end(), mode.begin(), mode.end());
      std::vector<int> pids;
      const EndsLeftovers cleanup(pids);
      const RunResult r = RunZu(args, InDir(t));
      EXPECT_EQ(r.status, 128 + sig) << r.err;
      const std::vector<std::string> started = Lines(t.Read("started"));
      for (const std::string& line : started) pids.push_back(std::stoi(line.substr(line.find(' ') + 1)));
      if (mode.empty() || mode == std::vector<std::string>{"/x"}) {
        EXPECT_EQ(started.size(), 5u) << t.Read("started");
      } else {
        EXPECT_LT(started.size(), 12u) << t.Read("started");
      }
      EXPECT_TRUE(WaitUntil([&] { return AllGone(pids); }, BOUND)) << "a command outlived the run";
    }
  }
}

// ------------------------------------------------------------ SIGTERM and SIGHUP

struct EndCase {
  std::string name;
  std::vector<std::string> mode;
  int sig;
  bool fTerminal;  // zu in the terminal's foreground (else without a terminal)
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class WholeCommandTest : public ::testing::TestWithParam<EndCase> {};

// zu runs in a pipeline under a shell, as `sh -c 'zu ... | reader'`; its
// command starts a grandchild (a shell script that sleeps). SIGTERM or SIGHUP
// to zu alone ends zu, its command and the grandchild, and neither the shell
// that runs the pipeline nor the other member of the pipeline.
TEST_P(WholeCommandTest, EveryProcessOfTheRunEndsAndNoOther) {
  const EndCase& c = GetParam();
  TempTree t;
  t.Write("a.txt");
  t.Mkdir("tmp");
  WriteScript(t, "grand.sh", "sleep 31.5\n:\n");
  const std::string log = ShellQuote(t.Abs("log"));
  std::vector<std::string> args{t.Abs("grand.sh") + " @n", "*.txt"};
  args.insert(args.end(), c.mode.begin(), c.mode.end());
  RunOptions o = InDir(t, {"TEMP=" + t.Abs("tmp")});
  // The shell stays until the test has looked: as the session's leader its
  // end would hang the terminal up, which ends what is left in its group.
  o.prefix = {"/bin/sh", "-c",
              "trap 'echo shell >> " + log + "' TERM HUP; \"$0\" \"$@\" | { trap 'echo reader >> " + log +
                  "' TERM HUP; while read -r line; do :; done; }; echo done >> " + log + "; until [ -e " +
                  ShellQuote(t.Abs("release")) + " ]; do sleep 0.05; done"};
  if (!c.fTerminal) o.prefix.insert(o.prefix.begin(), {"setsid", "-w"});
  PtySession s(args, o);
  int zu = -1;
  int sleeper = -1;
  ASSERT_TRUE(s.WaitUntil(
      [&] {
        zu = FindBelow(s.Pid(), "zu");
        sleeper = zu > 0 ? FindBelow(zu, "sleep") : -1;
        return sleeper > 0;
      },
      BOUND))
      << Plain(s.Screen()) << s.Err();
  std::vector<int> run = DescendantsOf(zu);
  const EndsLeftovers cleanup(run);
  ASSERT_GE(run.size(), 2u);
  ASSERT_EQ(kill(zu, c.sig), 0);
  EXPECT_TRUE(s.WaitUntil([&] { return Gone(zu) && AllGone(run); }, BOUND)) << "a process of the run outlived zu";
  // The shell writes its line once the pipeline has ended (a whole line: the
  // file exists a moment before it holds one).
  EXPECT_TRUE(s.WaitUntil([&] { return EndsWith(t.Read("log"), "\n"); }, BOUND));
  EXPECT_EQ(t.Read("log"), "done\n") << "a process outside the run got the signal";
  t.Write("release");
  EXPECT_EQ(s.Wait(BOUND), 0);
  EXPECT_EQ(t.List("tmp"), std::vector<std::string>{});
}

std::vector<EndCase> WholeCommandCases() {
  const struct {
    const char* name;
    std::vector<std::string> mode;
  } modes[] = {{"Shell", {}}, {"Direct", {"/x"}}, {"Batch", {"/b"}}, {"SideBySide", {"j=2"}}};
  std::vector<EndCase> cases;
  for (const auto& m : modes) {
    for (const int sig : {SIGTERM, SIGHUP}) {
      for (const bool fTerminal : {true, false}) {
        cases.push_back(EndCase{std::string(m.name) + (sig == SIGTERM ? "Term" : "HangUp") +
                                    (fTerminal ? "OnATerminal" : "WithoutATerminal"),
                                m.mode, sig, fTerminal});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, WholeCommandTest, ::testing::ValuesIn(WholeCommandCases()),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// ------------------------------------------------------------ the terminal

// A command that reads the terminal and changes its modes, as an editor
// does, works: it is in the terminal's foreground, never stopped for it.
TEST(Terminal, ACommandReadsTheTerminalAndSetsItsModes) {
  TempTree t;
  t.Write("a.txt");
  PtySession s({"echo ready @n; stty -echo; read line; stty echo; echo \"$line\" > @n.got", "*.txt", "S="}, InDir(t));
  ASSERT_TRUE(s.WaitFor("ready a.txt", BOUND)) << Plain(s.Screen());
  s.Send("hello\r");
  EXPECT_EQ(s.Wait(BOUND), 0) << Plain(s.Screen()) << s.Err();
  EXPECT_EQ(t.Read("a.txt.got"), "hello\n");

  PtySession direct({"echo ready;head -n 1", "*.txt", "/x"}, InDir(t));
  ASSERT_TRUE(direct.WaitFor("ready", BOUND)) << Plain(direct.Screen());
  direct.Send("typed-line\r");
  EXPECT_TRUE(direct.WaitForNth("typed-line", 2, BOUND))
      << Plain(direct.Screen());  // the terminal's echo and head's copy
  EXPECT_EQ(direct.Wait(BOUND), 0) << Plain(direct.Screen()) << direct.Err();
}

// Ctrl-C reaches the command. One that dies of it ends the run (status 130,
// no further command); one that catches it goes on, and so does the run.
TEST(Terminal, CtrlCEndsTheRunOnlyWhenItEndsTheCommand) {
  TempTree t;
  t.Write("a.txt");
  t.Write("b.txt");
  for (const char* pszMode : {"", "/x"}) {
    SCOPED_TRACE(pszMode);
    unlink(t.Abs("started").c_str());
    WriteScript(t, "announce.sh", "echo \"$1\" >> started\nexec sleep 31.5\n");
    std::vector<std::string> args{t.Abs("announce.sh") + " @n", "*.txt"};
    if (*pszMode != '\0') args.push_back(pszMode);
    PtySession s(args, InDir(t));
    int sleeper = -1;
    ASSERT_TRUE(s.WaitUntil([&] { return (sleeper = FindBelow(s.Pid(), "sleep")) > 0; }, BOUND)) << Plain(s.Screen());
    std::vector<int> run{sleeper};
    const EndsLeftovers cleanup(run);
    s.Send("\003");
    EXPECT_EQ(s.Wait(BOUND), 128 + SIGINT) << s.Err();
    EXPECT_EQ(Lines(t.Read("started")).size(), 1u) << t.Read("started");
    EXPECT_TRUE(WaitUntil([&] { return Gone(sleeper); }, BOUND));
  }

  unlink(t.Abs("started").c_str());
  PtySession s({"trap 'echo caught @n >> log' INT; echo @n >> started; sleep 31.5; :", "*.txt", "S="}, InDir(t));
  for (size_t n = 1; n <= 2; ++n) {
    int sleeper = -1;
    ASSERT_TRUE(s.WaitUntil(
        [&] {
          sleeper = FindBelow(s.Pid(), "sleep");
          return sleeper > 0 && Lines(t.Read("started")).size() == n;
        },
        BOUND))
        << Plain(s.Screen());
    std::vector<int> run{sleeper};
    const EndsLeftovers cleanup(run);
    s.Send("\003");
    ASSERT_TRUE(s.WaitUntil([&] { return Gone(sleeper); }, BOUND));
  }
  EXPECT_EQ(s.Wait(BOUND), 0) << s.Err();
  EXPECT_EQ(Sorted(Lines(t.Read("log"))), (std::vector<std::string>{"caught a.txt", "caught b.txt"}));
}

// Ctrl-Z stops the command and zu, as a shell's job; continued, both go on
// and the run ends normally.
TEST(Terminal, CtrlZStopsTheCommandAndZuTogether) {
  TempTree t;
  t.Write("a.txt");
  // The script names its own process: a search by name could find one of its
  // forks for a moment, before that becomes the sleep.
  WriteScript(t, "wait-go.sh",
              "echo $$ > pid.new && mv pid.new pid\necho \"$1\" >> started\n"
              "while [ ! -e go ]; do sleep 0.05; done\n");
  RunOptions o = InDir(t);
  o.jobControl = true;
  PtySession s({t.Abs("wait-go.sh") + " @n", "*.txt"}, o);
  ASSERT_GT(s.Pid(), 0);
  ASSERT_TRUE(s.WaitUntil([&] { return t.Exists("pid") && t.Exists("started"); }, BOUND));
  const int script = std::stoi(t.Read("pid"));
  s.Send("\032");
  // A shell that starts its programs by vfork waits (state D) while the
  // child it has just made is stopped before its exec: stopped as well.
  const auto stopped = [](int pid) {
    const char state = ProcessState(pid);
    if (state == 'T') return true;
    const std::vector<int> below = DescendantsOf(pid);
    return state == 'D' && std::any_of(below.begin(), below.end(), [](int p) { return ProcessState(p) == 'T'; });
  };
  EXPECT_TRUE(s.WaitUntil([&] { return ProcessState(s.Pid()) == 'T' && stopped(script); }, BOUND))
      << ProcessState(s.Pid()) << ProcessState(script);
  t.Write("go");
  s.ContinueJob();
  EXPECT_EQ(s.Wait(BOUND), 0) << s.Err();
  EXPECT_EQ(t.Read("started"), "a.txt\n");
}

// Ctrl-Z at a question: the terminal is as it was before the key read while
// zu is stopped, and in key mode again once it goes on; the answer counts.
TEST(Terminal, CtrlZAtAQuestionRestoresTheTerminalAndResumesIt) {
  TempTree t;
  t.Write("a.txt");
  RunOptions o = InDir(t);
  o.jobControl = true;
  PtySession s({"echo @n >> seen", "*.txt", "/q"}, o);
  ASSERT_TRUE(s.WaitFor("[yes/no/all/quit] ", BOUND)) << Plain(s.Screen());
  ASSERT_TRUE(s.WaitUntil([&] { return s.TerminalModes() != s.InitialModes(); }, BOUND));
  s.Send("\032");
  EXPECT_TRUE(s.WaitUntil([&] { return ProcessState(s.Pid()) == 'T'; }, BOUND));
  EXPECT_EQ(s.TerminalModes(), s.InitialModes());
  s.ContinueJob();
  EXPECT_TRUE(s.WaitUntil([&] { return s.TerminalModes() != s.InitialModes(); }, BOUND)) << "key mode not set again";
  s.Send("y");
  EXPECT_EQ(s.Wait(BOUND), 0) << s.Err();
  EXPECT_EQ(t.Read("seen"), "a.txt\n");
  EXPECT_EQ(s.TerminalModes(), s.InitialModes());
}

}  // namespace
}  // namespace zutest
