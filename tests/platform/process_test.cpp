// Child processes: the shell, scripts, direct starts, their environment, and
// ending the process at once.
#include "platform/process.h"
#include "platform/filesys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "helpers/harness.h"
#include "platform_fixture.h"

namespace {

TEST(RunShell, RunsTheTextAndGivesTheWaitStatus) {
  zutest::TempTree tree;
  const std::string out = tree.Abs("out.txt");
  const int status = zu::RunShell(("echo 'hi there' > '" + out + "'; exit 3").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(tree.Read("out.txt"), "hi there\n");
}

TEST(RunShellScript, PathIsAnArgumentNeverCommandText) {
  zutest::TempTree tree;
  // A name holding "$$" and one beginning with '-' run as they are.
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  for (const char* name : {"ZU$$$$.CMD", "-v.cmd"}) {
    tree.Write(name, "echo ran \"$0\" > result\n");
    ASSERT_EQ(zu::ChangeDir(tree.Path().c_str()), 0);
    const int status = zu::RunShellScript(name);
    ASSERT_TRUE(WIFEXITED(status)) << name;
    EXPECT_EQ(WEXITSTATUS(status), 0) << name;
    EXPECT_EQ(tree.Read("result"), std::string("ran ") + name + "\n");
    unlink(tree.Abs("result").c_str());
    ASSERT_EQ(zu::ChangeDir(old), 0);
  }
}

TEST(RunShell, OutputWrittenBeforeTheChildComesFirst) {
  zutest::TempTree tree;
  const std::string out = tree.Abs("order.txt");
  const int status = zuplat::RunInChild([&] {
    // Standard output to a file is fully buffered: without a flush before
    // the child starts, "before" would land after the child's text.
    if (freopen(out.c_str(), "w", stdout) == nullptr) return 10;
    std::fputs("before ", stdout);
    zu::RunShell("printf 'child '");
    std::fputs("after", stdout);
    return 0;
  });
  ASSERT_TRUE(zuplat::ExitedWith(status, 0));
  EXPECT_EQ(tree.Read("order.txt"), "before child after");
}

// Whether children got TZ=GMT depends on process-wide state that other tests
// change for good, so this runs in a fresh run of the test binary.
TEST(ChildEnvironment, GmtForChildrenOnlyOnceAsked) {
  zutest::TempTree tree;
  std::fflush(stdout);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("ZU_PLAT_ENV_DIR", tree.Path().c_str(), 1);
    execl("/proc/self/exe", "plat", "--gtest_filter=ChildEnvironmentFresh.Body", static_cast<char*>(nullptr));
    _exit(99);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(zuplat::ExitedWith(status, 0)) << status;
  EXPECT_EQ(tree.Read("before"), "America/New_York");
  EXPECT_EQ(tree.Read("shell"), "GMT");
  EXPECT_EQ(tree.Read("script"), "GMT");
  EXPECT_EQ(tree.Read("spawn"), "GMT");
  EXPECT_EQ(tree.Read("count"), "1\n");
  EXPECT_EQ(tree.Read("late"), "late");
}

TEST(ChildEnvironmentFresh, Body) {
  const char* dir = std::getenv("ZU_PLAT_ENV_DIR");
  if (dir == nullptr) GTEST_SKIP() << "part of ChildEnvironment.GmtForChildrenOnlyOnceAsked";
  setenv("TZ", "America/New_York", 1);
  tzset();
  ASSERT_EQ(zu::ChangeDir(dir), 0);
  zu::RunShell("printf %s \"$TZ\" > before");
  zu::SetChildTimeZoneGmt();
  zu::SetChildTimeZoneGmt();  // idempotent
  zu::RunShell("printf %s \"$TZ\" > shell");
  setenv("ZU_LATE", "late", 1);  // set after the first start: still passed on
  zu::RunShell("printf %s \"$ZU_LATE\" > late");
  FILE* f = std::fopen("script.sh", "w");
  ASSERT_NE(f, nullptr);
  std::fputs("printf %s \"$TZ\" > script\n", f);
  std::fclose(f);
  zu::RunShellScript("script.sh");
  char sh[] = "sh";
  char dashC[] = "-c";
  char text[] = "printf %s \"$TZ\" > spawn; env | grep -c '^TZ=' > count";
  char* argv[] = {sh, dashC, text, nullptr};
  int err = 0;
  EXPECT_EQ(zu::SpawnWait(argv, &err), 0);
  // This process keeps converting times in the user's zone.
  ASSERT_NE(std::getenv("TZ"), nullptr);
  EXPECT_STREQ(std::getenv("TZ"), "America/New_York");
}

TEST(SpawnWait, StartsAlongPathAndReportsAFailedStart) {
  char prog[] = "zu-no-such-program-anywhere";
  char* missing[] = {prog, nullptr};
  int err = 0;
  EXPECT_EQ(zu::SpawnWait(missing, &err), -1);
  EXPECT_EQ(err, ENOENT);

  // A program that ran counts as started, whatever its exit code.
  char f[] = "false";
  char* fails[] = {f, nullptr};
  err = 0;
  EXPECT_EQ(zu::SpawnWait(fails, &err), 0);

  char empty[] = "";
  char* none[] = {empty, nullptr};
  err = 0;
  EXPECT_EQ(zu::SpawnWait(none, &err), -1);
  EXPECT_NE(err, 0);
}

TEST(SpawnWait, WordsArePassedUnchanged) {
  zutest::TempTree tree;
  const std::string out = tree.Abs("args");
  char sh[] = "sh";
  char dashC[] = "-c";
  char text[] = "printf '[%s]' \"$@\" > \"$0\"";
  std::vector<char> outPath(out.begin(), out.end());
  outPath.push_back('\0');
  char quoted[] = "\"a b\"";
  char dollar[] = "$HOME";
  char* argv[] = {sh, dashC, text, outPath.data(), quoted, dollar, nullptr};
  int err = 0;
  ASSERT_EQ(zu::SpawnWait(argv, &err), 0);
  EXPECT_EQ(tree.Read("args"), "[\"a b\"][$HOME]");
}

TEST(ChildRunnerSeam, RecordsInsteadOfStarting) {
  zutest::TempTree tree;
  std::vector<zu::ChildRecord> seen;
  zu::SetChildRunnerForTesting([&](const zu::ChildRecord& r) {
    seen.push_back(r);
    return r.kind == zu::ChildRecord::kSpawn ? -1 : 7;
  });
  const std::string marker = tree.Abs("marker");
  const std::string text = "touch '" + marker + "'";
  EXPECT_EQ(zu::RunShell(text.c_str()), 7);
  EXPECT_EQ(zu::RunShellScript("/some/script.cmd"), 7);
  char a[] = "prog";
  char b[] = "arg";
  char* argv[] = {a, b, nullptr};
  int err = 0;
  EXPECT_EQ(zu::SpawnWait(argv, &err), -1);
  EXPECT_EQ(err, ENOENT);
  zu::SetChildRunnerForTesting(nullptr);

  EXPECT_FALSE(tree.Exists("marker"));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].kind, zu::ChildRecord::kShell);
  EXPECT_EQ(seen[0].words, std::vector<std::string>{text});
  EXPECT_EQ(seen[1].kind, zu::ChildRecord::kScript);
  EXPECT_EQ(seen[1].words, std::vector<std::string>{"/some/script.cmd"});
  EXPECT_EQ(seen[2].kind, zu::ChildRecord::kSpawn);
  EXPECT_EQ(seen[2].words, (std::vector<std::string>{"prog", "arg"}));
}

TEST(ExitImmediately, FlushesStreamsAndSkipsExitRoutines) {
  zutest::TempTree tree;
  const std::string out = tree.Abs("out");
  const std::string err = tree.Abs("err");
  const int status = zuplat::RunInChild([&] {
    if (freopen(out.c_str(), "w", stdout) == nullptr) return 10;
    if (freopen(err.c_str(), "w", stderr) == nullptr) return 11;
    setvbuf(stderr, nullptr, _IOFBF, 4096);
    std::atexit([] { std::fputs("exit routine ran", stdout); });
    std::fputs("pending out", stdout);
    std::fputs("pending err", stderr);
    zu::ExitImmediately(42);
  });
  EXPECT_TRUE(zuplat::ExitedWith(status, 42)) << status;
  EXPECT_EQ(tree.Read("out"), "pending out");
  EXPECT_EQ(tree.Read("err"), "pending err");
}

TEST(ReportErrno, WordReasonAndLineEnd) {
  testing::internal::CaptureStderr();
  zu::ReportErrno("frobnicate", ENOENT);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("frobnicate: ") + std::strerror(ENOENT) + "\n");
}

}  // namespace
