// The test fixtures themselves, run with a shell in zu's place (the prefix
// "sh -c SCRIPT" makes zu's path the script's $0), so they are known to work
// before any test relies on them.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "helpers/harness.h"

namespace zutest {
namespace {

// Arguments later given to RunZu follow zu's path, so the script sees them as $1, $2 and so on.
RunOptions Script(const std::string& script) {
  RunOptions o;
  o.prefix = {"/bin/sh", "-c", script};
  return o;
}

// The inner block ends the tree's life before the last check, so the path is copied out first.
TEST(HarnessTest, TempTreeWritesReadsListsAndRemovesReadOnlyTrees) {
  std::string path;
  {
    TempTree t;
    path = t.Path();
    t.Write("a/b/c.txt", "hello");
    t.Write("top.txt");
    EXPECT_EQ(t.Read("a/b/c.txt"), "hello");
    EXPECT_EQ(t.Read("missing"), "");
    EXPECT_TRUE(t.Exists("a/b"));
    EXPECT_EQ(t.List(), (std::vector<std::string>{"a", "top.txt"}));
    // Entries of a 0555 directory can't be unlinked by an ordinary user, so removal has to give
    // write permission back on the way down.
    ASSERT_EQ(
        Shell("chmod 0444 '" + t.Abs("a/b/c.txt") + "' && chmod 0555 '" + t.Abs("a/b") + "' '" + t.Abs("a") + "'"), 0);
  }
  EXPECT_NE(Shell("test -e '" + path + "'"), 0) << path << " was left behind";
}

TEST(HarnessTest, TempTreeNamesFromThePrefixAndWholeFileHelpers) {
  TempTree t("zu-x-");
  const std::string name = t.Path().substr(t.Path().rfind('/') + 1);
  EXPECT_TRUE(MatchesEre(name, "zu-x-[A-Za-z0-9]{6}")) << name;
  // The explicit length 3 keeps the NUL and the b; built from the literal alone, the string would
  // end after a.
  WriteFile(t.Dir() / "f", std::string("a\0b", 3));
  EXPECT_EQ(ReadFile(t.Abs("f")), std::string("a\0b", 3));
  EXPECT_EQ(ReadFile(t.Abs("missing")), "");
}

TEST(HarnessTest, TempTreeRemovesATreeDeeperThanThePathLimit) {
  std::string path;
  {
    TempTree t;
    path = t.Path();
    // 40 levels of 200-character names, made relative to each other.
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The names add up to 40 * 201 = 8040 bytes, past Linux's limit of 4096. A failed openat
    // leaves fd at -1, which ends the loop and is caught by the assertion after it.
    for (int i = 0; i < 40 && fd >= 0; ++i) {
      ASSERT_EQ(mkdirat(fd, std::string(200, 'd').c_str(), 0755), 0);
      const int next = openat(fd, std::string(200, 'd').c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      close(fd);
      fd = next;
    }
    ASSERT_GE(fd, 0);
    close(fd);
  }
  EXPECT_NE(Shell("test -e '" + path + "'"), 0) << path << " was left behind";
}

TEST(HarnessTest, RunSetsLimitsIgnoredSignalsAndStandardOutput) {
  TempTree t;
  // The shell counts ulimit -f in 512-byte blocks, hence 4 for 4 * 512. SIGXFSZ would kill the
  // shell by default; an ignored signal stays ignored across exec, so "alive" shows that the
  // setting arrived.
  RunOptions o = Script("ulimit -n; ulimit -f; kill -XFSZ $$; echo alive");
  o.limits = {{RLIMIT_NOFILE, 64}, {RLIMIT_FSIZE, 4 * 512}};
  o.ignoredSignals = {SIGXFSZ};
  RunResult r = RunZu({}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "64\n4\nalive\n");

  // The verdict goes to the error stream because standard output is what is being tested: a file,
  // then a full device, then closed.
  o = Script("if echo to-file 2>/dev/null; then echo open >&2; else echo failed >&2; fi");
  o.stdoutPath = t.Abs("out");
  r = RunZu({}, o);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "open\n");
  EXPECT_EQ(t.Read("out"), "to-file\n");
  o.stdoutPath = "/dev/full";
  EXPECT_EQ(RunZu({}, o).err, "failed\n");
  o.stdoutPath.clear();
  o.closeStdout = true;
  EXPECT_EQ(RunZu({}, o).err, "failed\n");
}

TEST(HarnessTest, RunCapturesBothStreamsStatusAndStdinWithoutDeadlock) {
  // Far more than a pipe holds, on both streams at once.
  RunOptions o = Script("cat; i=0; while [ $i -lt 20000 ]; do echo out$i; echo err$i >&2; i=$((i+1)); done; exit 7");
  // cat returns only at end of input, so the harness must close the pipe after the text as well as
  // read while it writes.
  o.stdinText = std::string(100000, 'x');
  RunResult r = RunZu({}, o);
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.out.substr(0, 100000), std::string(100000, 'x'));
  EXPECT_NE(r.out.find("out19999\n"), std::string::npos);
  EXPECT_NE(r.err.find("err19999\n"), std::string::npos);
}

TEST(HarnessTest, RunAppliesCwdEnvironmentEditsAndDetaches) {
  TempTree t;
  // The subshell matters: a failed redirection on the special builtin ":" may end the shell that
  // runs it. The form ${X-unset} tells an unset variable from an empty one.
  RunOptions o = Script(
      "pwd; echo \"A=${ZUT_A-unset} B=${ZUT_B-unset}\"; "
      "if (: < /dev/tty) 2>/dev/null; then echo tty; else echo notty; fi; read x; echo \"in=[$x]\"");
  o.cwd = t.Path();
  o.env = {"ZUT_A=1", "ZUT_B"};
  // Set in the test's own environment so that the bare name "ZUT_B" has something to remove from
  // the child's.
  setenv("ZUT_B", "present", 1);
  RunResult r = RunZu({}, o);
  unsetenv("ZUT_B");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, t.Path() + "\nA=1 B=unset\nnotty\nin=[]\n");
}

TEST(HarnessTest, RunPassesArgumentsAndReportsSignals) {
  RunResult r = RunZu({"one", "two words"}, Script("printf '[%s]' \"$@\"; kill -TERM $$"));
  EXPECT_EQ(r.out, "[one][two words]");
  // Death by a signal is given as the shell gives it, 128 plus the number: SIGTERM is 15, so 143.
  EXPECT_EQ(r.status, 128 + 15);
}

TEST(HarnessTest, RunTimeoutKillsAndGivesMinusOne) {
  RunOptions o = Script("sleep 30");
  o.timeout = std::chrono::milliseconds(300);
  EXPECT_EQ(RunZu({}, o).status, -1);
}

TEST(HarnessTest, ShellGivesTheStatusAndEndsWhatRunsPastTheTimeout) {
  EXPECT_EQ(Shell("exit 7"), 7);
  EXPECT_EQ(Shell("kill -TERM $$"), 128 + 15);
  // The expectation below can only use variables that outlive the test body.
  static int status = 0;
  static std::string command;
  TempTree t;
  // wait keeps the shell alive past the 300 ms; without it the shell would exit at once and no
  // timeout would occur.
  command = "sleep 30 & echo $! > '" + t.Abs("pid") + "'; wait";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NONFATAL_FAILURE(status = Shell(command, std::chrono::milliseconds(300)), "without finishing");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(status, -1);
  // What the command started in the background is ended with it.
  const pid_t pid = std::atoi(t.Read("pid").c_str());
  // An empty or missing pid file reads as 0, which must not pass for a process id.
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(WaitUntil([&] { return ProcessEnded(pid); }, WAIT_BOUND));
}

TEST(HarnessTest, PtyIsTheControllingTerminalAndCarriesKeys) {
  // Outside canonical mode a single key reaches dd without a newline. The script turns icanon on
  // again before it exits, or the final comparison of modes would fail.
  PtySession s({}, Script("stty -icanon min 1; printf 'key? '; k=$(dd bs=1 count=1 2>/dev/null </dev/tty); "
                          "stty icanon; echo \"got=$k\"; echo oops >&2; exit 3"));
  ASSERT_TRUE(s.WaitFor("key? ")) << s.Screen();
  s.Send("y");
  EXPECT_EQ(s.Wait(), 3);
  EXPECT_NE(s.Screen().find("got=y\r\n"), std::string::npos) << s.Screen();
  EXPECT_EQ(s.Err(), "oops\n");
  EXPECT_FALSE(s.InitialModes().empty());
  EXPECT_EQ(s.TerminalModes(), s.InitialModes());
}

TEST(HarnessTest, PtyNoticesChangedModes) {
  PtySession s({}, Script("stty -echo; echo done"));
  EXPECT_EQ(s.Wait(), 0);
  EXPECT_NE(s.TerminalModes(), s.InitialModes());
}

TEST(HarnessTest, PtyWaitUntilReadsTheScreenMeanwhileAndTimesOut) {
  TempTree t;
  // The last sleep keeps the script running while the 100 ms wait below times out.
  PtySession s({}, Script("echo first; sleep 0.2; touch '" + t.Abs("made") + "'; echo second; sleep 5"));
  EXPECT_TRUE(s.WaitUntil([&] { return t.Exists("made"); }));
  EXPECT_TRUE(s.WaitFor("second"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(s.WaitUntil([] { return false; }, std::chrono::milliseconds(100)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_NE(s.Screen().find("first\r\n"), std::string::npos);
}

TEST(HarnessTest, PtyWithStdinTextReadsLinesFromThePipe) {
  // Only input comes from the pipe; the \r\n line ends expected below show that output still
  // passes through the terminal.
  RunOptions o = Script("read a; read b; echo \"[$a][$b]\"; [ -t 0 ] || echo pipe");
  o.stdinText = "first\nsecond\n";
  PtySession s({}, o);
  EXPECT_EQ(s.Wait(), 0);
  EXPECT_TRUE(s.WaitFor("[first][second]\r\npipe\r\n")) << s.Screen();
}

}  // namespace
}  // namespace zutest
