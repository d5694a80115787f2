// Child processes: the shell, scripts, direct starts, the directory they
// start in, the environment and PATH they get, and collected output.
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "helpers/harness.h"
#include "platform/filesys.h"
#include "platform/worker_pool.h"
#include "platform_fixture.h"

namespace zutest {
namespace {

// Reads a captured child's output until it ends, for at most thirty seconds.
void CollectUntilEnded(zu::CapturedChild& child, std::string& out, std::string& errText) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!child.Ended() && std::chrono::steady_clock::now() < deadline) {
    zu::CapturedChild* const list[] = {&child};
    const bool reading[] = {true};
    zu::WaitForChildren(list, reading, 100);
    child.ReadAvailable(out, errText);
  }
}

// The directory a child is started in, as the walk passes it.
zu::WorkDir In(const zu::DirectoryHandle& dir) { return zu::WorkDir{dir.Descriptor()}; }

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Runs the script file at path as a batch file is run: handed over on its
// descriptor as 8 and 9, and read from there.
int RunScriptFile(zu::ProcessLauncher& launcher, const std::string& path, zu::WorkDir dir) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  const int status = launcher.RunShellScript(". /dev/fd/8", zu::ScriptHandOver{fd, 8, 9}, dir);
  close(fd);
  return status;
}

void WriteProgram(TempTree& tree, const std::string& rel, const std::string& body) {
  tree.Write(rel, "#!/bin/sh\n" + body + "\n");
  ASSERT_EQ(chmod(tree.Abs(rel).c_str(), 0755), 0);
}

TEST(RunShell, RunsTheTextAndGivesTheWaitStatus) {
  TempTree tree;
  zu::HostProcessLauncher launcher;
  const std::string out = tree.Abs("out.txt");
  const int status = launcher.RunShell("echo 'hi there' > '" + out + "'; exit 3", zu::WorkDir{});
  EXPECT_EQ(ExitCode(status), 3);
  EXPECT_EQ(tree.Read("out.txt"), "hi there\n");
  // A text beginning with '-' is a command, not an option of the shell.
  EXPECT_EQ(ExitCode(launcher.RunShell("-v 2>/dev/null; exit 4", zu::WorkDir{})), 4);
}

TEST(RunShell, OutputWrittenBeforeTheChildComesFirst) {
  TempTree tree;
  const std::string out = tree.Abs("order.txt");
  const int status = RunInChild([&] {
    // Standard output to a file is fully buffered: without a flush before
    // the child starts, "before" would land after the child's text.
    if (freopen(out.c_str(), "w", stdout) == nullptr) return 10;
    std::fputs("before ", stdout);
    zu::HostProcessLauncher().RunShell("printf 'child '", zu::WorkDir{});
    std::fputs("after", stdout);
    return 0;
  });
  ASSERT_TRUE(ExitedWith(status, 0));
  EXPECT_EQ(tree.Read("order.txt"), "before child after");
}

// Every way of starting a child starts it in the directory it is given, and
// leaves this process where it is.
TEST(WorkDir, ChildrenStartInTheGivenDirectory) {
  TempTree tree;
  tree.Mkdir("walked dir");
  tree.Write("walked dir/script.sh", "pwd -P > where-script\n");
  zu::DirectoryHandle dir(tree.Abs("walked dir").c_str());
  std::string before;
  ASSERT_TRUE(zu::CurrentDirectoryPath(before));
  zu::HostProcessLauncher launcher;

  EXPECT_EQ(ExitCode(launcher.RunShell("pwd -P > where-shell", In(dir))), 0);
  EXPECT_EQ(ExitCode(RunScriptFile(launcher, tree.Abs("walked dir/script.sh"), In(dir))), 0);
  int err = 0;
  EXPECT_EQ(launcher.Spawn({"sh", "-c", "pwd -P > where-spawn"}, In(dir), &err), 0);
  auto child = launcher.StartCaptured({"pwd -P"}, true, In(dir), &err);
  ASSERT_NE(child, nullptr);
  std::string out, errText;
  CollectUntilEnded(*child, out, errText);
  child->ReadAvailable(out, errText);

  const std::string expected = tree.Abs("walked dir") + "\n";
  EXPECT_EQ(tree.Read("walked dir/where-shell"), expected);
  EXPECT_EQ(tree.Read("walked dir/where-script"), expected);
  EXPECT_EQ(tree.Read("walked dir/where-spawn"), expected);
  EXPECT_EQ(out, expected);
  std::string after;
  ASSERT_TRUE(zu::CurrentDirectoryPath(after));
  EXPECT_EQ(after, before);

  // WorkDir{-1}: the current directory of this process.
  CwdGuard cwd;
  ASSERT_EQ(chdir(tree.Path().c_str()), 0);
  EXPECT_EQ(ExitCode(launcher.RunShell("pwd -P > here", zu::WorkDir{})), 0);
  EXPECT_EQ(tree.Read("here"), tree.Path() + "\n");
}

// The shell reads the file the descriptor is open on: a name swapped for
// another file after it was opened changes nothing. Both numbers reach the
// shell whatever number the descriptor has, and this process keeps its own.
TEST(RunShellScript, TheShellReadsTheFileOfTheDescriptorNotTheName) {
  TempTree tree;
  zu::DirectoryHandle dir(tree.Path().c_str());
  zu::HostProcessLauncher launcher;
  struct Case {
    int nScript, nReport;  // -1: the descriptor's own number
  } cases[] = {{8, 9}, {-1, 9}, {8, -1}, {3, 4}};
  for (const Case& c : cases) {
    tree.Write("ZU1.CMD", "echo own > result\n");
    tree.Write("planted", "echo planted > result\n");
    unlink(tree.Abs("result").c_str());
    const int fd = open(tree.Abs("ZU1.CMD").c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(rename(tree.Abs("planted").c_str(), tree.Abs("ZU1.CMD").c_str()), 0);
    const zu::ScriptHandOver handOver{fd, c.nScript < 0 ? fd : c.nScript, c.nReport < 0 ? fd : c.nReport};
    SCOPED_TRACE(testing::Message() << handOver.nScript << " " << handOver.nReport << " (fd " << fd << ")");
    const std::string text =
        ". /dev/fd/" + std::to_string(handOver.nScript) + "; echo reported >&" + std::to_string(handOver.nReport);
    EXPECT_EQ(ExitCode(launcher.RunShellScript(text, handOver, In(dir))), 0);
    EXPECT_EQ(tree.Read("result"), "own\n");
    EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC) << "the descriptor stays this process's own";
    char buf[256] = {};
    ASSERT_GT(pread(fd, buf, sizeof buf - 1, 0), 0);
    EXPECT_STREQ(buf, "echo own > result\nreported\n");
    close(fd);
    EXPECT_EQ(tree.Read("ZU1.CMD"), "echo planted > result\n");
  }
  EXPECT_EQ(launcher.RunShellScript("true", zu::ScriptHandOver{}, In(dir)), -1) << "nothing to hand over";
}

// The numbers chosen are single digits that no command expects: a
// descriptor open here without close-on-exec (one the caller passed on) is
// never taken.
TEST(RunShellScript, HandOverNumbersLeaveTheCallersDescriptorsAlone) {
  const int status = RunInChild([] {
    for (int n = 3; n <= 9; ++n) close(n);
    // 3 and 5 are the caller's, 4 is this process's own.
    for (const int n : {3, 4, 5}) {
      if (dup2(2, n) != n) return 1;
    }
    fcntl(4, F_SETFD, FD_CLOEXEC);
    int nScript = -1, nReport = -1;
    if (!zu::HostProcessLauncher().ChooseHandOverNumbers(&nScript, &nReport)) return 2;
    const int chosen = nScript * 10 + nReport;
    // With every single digit the caller's there are none.
    for (int n = 3; n <= 9; ++n) {
      if (dup2(2, n) != n) return 3;
    }
    if (zu::HostProcessLauncher().ChooseHandOverNumbers(&nScript, &nReport)) return 4;
    return chosen;
  });
  EXPECT_TRUE(ExitedWith(status, 46)) << status;
}

TEST(Spawn, StartsAlongPathAndReportsAFailedStart) {
  zu::HostProcessLauncher launcher;
  int err = 0;
  EXPECT_EQ(launcher.Spawn({"zu-no-such-program-anywhere"}, zu::WorkDir{}, &err), -1);
  EXPECT_EQ(err, ENOENT);

  // A program that ran gives its wait status, whatever its exit code.
  err = 0;
  EXPECT_EQ(ExitCode(launcher.Spawn({"false"}, zu::WorkDir{}, &err)), 1);

  err = 0;
  EXPECT_EQ(launcher.Spawn({""}, zu::WorkDir{}, &err), -1);
  EXPECT_NE(err, 0);
  err = 0;
  EXPECT_EQ(launcher.Spawn({}, zu::WorkDir{}, &err), -1);
  EXPECT_NE(err, 0);

  // Found along PATH but not executable: access denied, not "not found".
  TempTree tree;
  tree.Write("bin/zu-probe-noexec", "#!/bin/sh\n");
  ASSERT_EQ(chmod(tree.Abs("bin/zu-probe-noexec").c_str(), 0644), 0);
  EnvGuard path("PATH", (tree.Abs("bin") + ":/usr/bin:/bin").c_str());
  err = 0;
  EXPECT_EQ(launcher.Spawn({"zu-probe-noexec"}, zu::WorkDir{}, &err), -1);
  EXPECT_EQ(err, EACCES);
}

TEST(Spawn, WordsArePassedUnchanged) {
  TempTree tree;
  zu::HostProcessLauncher launcher;
  const std::string out = tree.Abs("args");
  int err = 0;
  ASSERT_EQ(launcher.Spawn({"sh", "-c", "printf '[%s]' \"$@\" > \"$0\"", out, "\"a b\"", "$HOME", "", "-n"},
                           zu::WorkDir{}, &err),
            0);
  EXPECT_EQ(tree.Read("args"), "[\"a b\"][$HOME][][-n]");
}

std::string EnvValue(const std::vector<std::string>& env, const std::string& name, int* pCount) {
  std::string value;
  *pCount = 0;
  for (const std::string& e : env) {
    if (e.compare(0, name.size() + 1, name + "=") == 0) {
      value = e.substr(name.size() + 1);
      ++*pCount;
    }
  }
  return value;
}

TEST(ChildEnvironment, GmtForChildrenOnlyOnceAskedThisProcessKeepsItsZone) {
  TzGuard tz("America/New_York");
  EnvGuard late("ZU_LATE", nullptr);
  zu::HostProcessLauncher launcher;
  int count = 0;
  EXPECT_EQ(EnvValue(launcher.ChildEnvironment(), "TZ", &count), "America/New_York");
  EXPECT_EQ(count, 1);

  launcher.SetChildTimeZoneGmt();
  launcher.SetChildTimeZoneGmt();  // idempotent
  EXPECT_EQ(EnvValue(launcher.ChildEnvironment(), "TZ", &count), "GMT");
  EXPECT_EQ(count, 1);
  setenv("ZU_LATE", "late", 1);  // set after the launcher was made: still passed on
  EXPECT_EQ(EnvValue(launcher.ChildEnvironment(), "ZU_LATE", &count), "late");
  EXPECT_STREQ(std::getenv("TZ"), "America/New_York");

  // What a started child really sees, by every way of starting one.
  TempTree tree;
  zu::DirectoryHandle dir(tree.Path().c_str());
  tree.Write("script.sh", "printf %s \"$TZ\" > script\n");
  launcher.RunShell("printf %s \"$TZ\" > shell; env | grep -c '^TZ=' > count", In(dir));
  RunScriptFile(launcher, tree.Abs("script.sh"), In(dir));
  int err = 0;
  launcher.Spawn({"sh", "-c", "printf %s \"$TZ\" > spawn"}, In(dir), &err);
  EXPECT_EQ(tree.Read("shell"), "GMT");
  EXPECT_EQ(tree.Read("count"), "1\n");
  EXPECT_EQ(tree.Read("script"), "GMT");
  EXPECT_EQ(tree.Read("spawn"), "GMT");

  // Without TZ in this process the children still get GMT once asked.
  EnvGuard noTz("TZ", nullptr);
  EXPECT_EQ(EnvValue(launcher.ChildEnvironment(), "TZ", &count), "GMT");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(EnvValue(zu::HostProcessLauncher().ChildEnvironment(), "TZ", &count), "");
  EXPECT_EQ(count, 0);
}

TEST(ChildEnvironment, RelativeAndEmptyPathEntriesAnchoredAtTheStartDirectory) {
  struct Case {
    const char* path;
    const char* start;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"/usr/bin::bin:.:./tools:/opt/x",
       "/home/u/work",
       {"/usr/bin", "/home/u/work", "/home/u/work/bin", "/home/u/work", "/home/u/work/./tools", "/opt/x"}},
      {":/bin:", "/s", {"/s", "/bin", "/s"}},
      {"", "/s", {"/s"}},
      {"rel", "/", {"/rel"}},
      {"/only/absolute:/b", "/s", {"/only/absolute", "/b"}},
  };
  for (const Case& c : cases) {
    EnvGuard path("PATH", c.path);
    zu::HostProcessLauncher launcher;
    launcher.SetStartDirectory(c.start);
    EXPECT_EQ(launcher.SearchPath(), c.entries) << c.path;
    std::string joined;
    for (size_t i = 0; i < c.entries.size(); ++i) joined += (i > 0 ? ":" : "") + c.entries[i];
    int count = 0;
    EXPECT_EQ(EnvValue(launcher.ChildEnvironment(), "PATH", &count), joined) << c.path;
    EXPECT_EQ(count, 1) << c.path;
  }
  // A start directory whose path holds ':' cannot stand in a PATH: the
  // relative and empty entries are left out, for lookups and children alike.
  {
    EnvGuard path("PATH", ".:/usr/bin::bin:/bin");
    zu::HostProcessLauncher launcher;
    launcher.SetStartDirectory("/x/pa:bin");
    EXPECT_EQ(launcher.SearchPath(), (std::vector<std::string>{"/usr/bin", "/bin"}));
    EXPECT_EQ(launcher.DroppedPathEntries(), (std::vector<std::string>{".", "", "bin"}));
    int count = 0;
    EXPECT_EQ(EnvValue(launcher.ChildEnvironment(), "PATH", &count), "/usr/bin:/bin");
    launcher.SetStartDirectory("/x/plain");
    EXPECT_EQ(launcher.DroppedPathEntries(), std::vector<std::string>{});
  }
  // Before the start directory is known, PATH is passed as it is.
  EnvGuard path("PATH", "/usr/bin::.");
  zu::HostProcessLauncher launcher;
  int count = 0;
  EXPECT_EQ(EnvValue(launcher.ChildEnvironment(), "PATH", &count), "/usr/bin::.");
}

// With "." in PATH a program in the start directory is found; one of the
// same name in the directory a child starts in never is, by the direct start
// or by the shell.
TEST(Spawn, DotInPathNeverFindsAProgramInTheChildsDirectory) {
  TempTree tree;
  tree.Mkdir("start");
  WriteProgram(tree, "walked/zu-probe-walked", "echo walked > \"$1\"");
  WriteProgram(tree, "walked/zu-probe-both", "echo walked > \"$1\"");
  WriteProgram(tree, "start/zu-probe-both", "echo start > \"$1\"");
  zu::DirectoryHandle walked(tree.Abs("walked").c_str());
  const std::string mark = tree.Abs("mark");
  EnvGuard path("PATH", ".:/usr/bin:/bin");
  zu::HostProcessLauncher launcher;
  launcher.SetStartDirectory(tree.Abs("start"));

  int err = 0;
  EXPECT_EQ(launcher.Spawn({"zu-probe-walked", mark}, In(walked), &err), -1);
  EXPECT_EQ(err, ENOENT);
  EXPECT_EQ(ExitCode(launcher.RunShell("zu-probe-walked '" + mark + "' 2>/dev/null", In(walked))), 127);
  EXPECT_FALSE(tree.Exists("mark"));

  EXPECT_EQ(launcher.Spawn({"zu-probe-both", mark}, In(walked), &err), 0);
  EXPECT_EQ(tree.Read("mark"), "start\n");
  unlink(mark.c_str());
  EXPECT_EQ(ExitCode(launcher.RunShell("zu-probe-both '" + mark + "'", In(walked))), 0);
  EXPECT_EQ(tree.Read("mark"), "start\n");
  unlink(mark.c_str());

  // A name with a '/' is not looked up: relative to the child's directory.
  EXPECT_EQ(launcher.Spawn({"./zu-probe-walked", mark}, In(walked), &err), 0);
  EXPECT_EQ(tree.Read("mark"), "walked\n");
}

TEST(StartCaptured, CollectsOutputAndStatus) {
  zu::HostProcessLauncher launcher;
  int err = 0;
  auto child = launcher.StartCaptured({"printf out; printf err >&2; exit 5"}, true, zu::WorkDir{}, &err);
  ASSERT_NE(child, nullptr);
  std::string out, errText;
  CollectUntilEnded(*child, out, errText);
  ASSERT_TRUE(child->Ended());
  child->ReadAvailable(out, errText);
  EXPECT_EQ(out, "out");
  EXPECT_EQ(errText, "err");
  EXPECT_EQ(ExitCode(child->Status()), 5);

  EXPECT_EQ(launcher.StartCaptured({"zu-no-such-program-anywhere"}, false, zu::WorkDir{}, &err), nullptr);
  EXPECT_EQ(err, ENOENT);

  // A child still running when its object ends is ended and reaped.
  auto sleeper = launcher.StartCaptured({"sleep", "30"}, false, zu::WorkDir{}, &err);
  ASSERT_NE(sleeper, nullptr);
  const auto start = std::chrono::steady_clock::now();
  sleeper.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Starts asked for with RequestCaptured, made on the workers or, without
// them, at once: each comes back once, by its tag, once the notification
// descriptor says so, with its output.
TEST(RequestCaptured, EachStartComesBackOnceByItsTag) {
  for (const bool fWorkers : {true, false}) {
    SCOPED_TRACE(fWorkers ? "on the workers" : "on the calling thread");
    zu::WorkerPool workers(3);
    zu::HostProcessLauncher launcher(nullptr, fWorkers ? &workers : nullptr);
    for (uint64_t tag = 1; tag <= 6; ++tag) {
      launcher.RequestCaptured(tag, {"printf " + std::to_string(tag)}, true, zu::WorkDir{});
    }
    launcher.RequestCaptured(7, {"zu-no-such-program-anywhere"}, false, zu::WorkDir{});
    std::vector<zu::StartedChild> started;
    while (started.size() < 7 && ReadableWithin(launcher.StartedDescriptor(), 30000)) launcher.TakeStarted(&started);
    ASSERT_EQ(started.size(), 7u);
    std::sort(started.begin(), started.end(), [](const auto& a, const auto& b) { return a.tag < b.tag; });
    for (uint64_t tag = 1; tag <= 6; ++tag) {
      zu::StartedChild& s = started[tag - 1];
      EXPECT_EQ(s.tag, tag);
      ASSERT_NE(s.child, nullptr) << tag;
      std::string out, errText;
      CollectUntilEnded(*s.child, out, errText);
      s.child->ReadAvailable(out, errText);
      EXPECT_EQ(out, std::to_string(tag));
    }
    EXPECT_EQ(started[6].child, nullptr);
    EXPECT_EQ(started[6].err, ENOENT);
  }
}

// A launcher that goes while its starts still wait behind other work on the
// workers: the starts start nothing when their turn comes, and nothing
// breaks.
TEST(RequestCaptured, StartsQueuedWhenTheLauncherGoesStartNothing) {
  TempTree tree;
  zu::WorkerPool workers(1);
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  // The one worker waits until the gate is closed. (Each descriptor is
  // closed by the thread that uses it.)
  workers.Submit([fd = gate[0]] {
    char byte = 0;
    while (read(fd, &byte, 1) > 0) {
    }
    close(fd);
  });
  {
    zu::HostProcessLauncher launcher(nullptr, &workers);
    launcher.RequestCaptured(1, {"touch " + tree.Abs("started")}, true, zu::WorkDir{});
  }
  close(gate[1]);
  // The pool runs its tasks in turn: once this one runs, the start's has.
  int done[2];
  ASSERT_EQ(pipe(done), 0);
  workers.Submit([fd = done[1]] {
    (void)!write(fd, "x", 1);
    close(fd);
  });
  EXPECT_TRUE(ReadableWithin(done[0], 30000));
  EXPECT_FALSE(tree.Exists("started"));
  close(done[0]);
}

}  // namespace
}  // namespace zutest
