// The ending-signal handlers: registered temporary files removed, registered
// children ended, the process ended by the same signal. Every test changes
// signal dispositions, so each runs in a child process.
#include "platform/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "helpers/harness.h"
#include "platform_fixture.h"

namespace zutest {
namespace {

// A process of the test's child that reports a SIGTERM on the pipe. SIGTERM
// stays blocked until its handler is in place, so a signal sent at once
// (on a loaded machine, before the watcher has run at all) is reported too;
// once the handler is in place it writes its mark to readyFd (when not -1).
pid_t StartWatcher(int reportFd, char mark, int readyFd = -1) {
  sigset_t term, old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigprocmask(SIG_BLOCK, &term, &old);
  const pid_t pid = fork();
  if (pid != 0) {
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return pid;
  }
  static int fd;
  static char letter;
  fd = reportFd;
  letter = mark;
  signal(SIGTERM, [](int) {
    if (write(fd, &letter, 1) != 1) _exit(3);
    _exit(0);
  });
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (readyFd >= 0 && write(readyFd, &mark, 1) != 1) _exit(3);
  alarm(20);
  for (;;) pause();
}

// Reads n bytes from fd, waiting up to ten seconds for each.
std::string ReadMarks(int fd, size_t n) {
  std::string got;
  while (got.size() < n && ReadableWithin(fd, 10000)) {
    char c = 0;
    if (read(fd, &c, 1) != 1) break;
    got += c;
  }
  std::sort(got.begin(), got.end());
  return got;
}

TEST(EndingSignal, RemovesRegisteredTemporaryFilesAndEndsWithTheSignal) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    TempTree tree;
    tree.Write("registered", "x");
    tree.Write("released", "x");
    tree.Write("moved", "x");
    const int status = RunInChild([&] {
      for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(s, SIG_DFL);
      zu::InstallEndingSignalHandlers();
      zu::InstallEndingSignalHandlers();  // once is enough; twice is harmless
      static zu::TemporaryFileRegistration registered(tree.Abs("registered"));
      zu::TemporaryFileRegistration released(tree.Abs("released"));
      released.Release();
      zu::TemporaryFileRegistration first(tree.Abs("moved"));
      static zu::TemporaryFileRegistration second;
      second = std::move(first);
      if (!registered.Active() || released.Active() || first.Active() || !second.Active()) return 10;
      raise(sig);
      return 11;
    });
    EXPECT_TRUE(KilledBy(status, sig)) << "signal " << sig << " status " << status;
    EXPECT_FALSE(tree.Exists("registered")) << sig;
    EXPECT_FALSE(tree.Exists("moved")) << sig;
    EXPECT_TRUE(tree.Exists("released")) << sig;
  }
}

// A signal that arrives while the ending signals are held is taken when the
// hold ends, and finds the file made in the meantime registered: the file
// goes and the process ends with the signal.
TEST(EndingSignal, HeldWhileAFileIsMadeAndRegistered) {
  TempTree tree;
  const int status = RunInChild([&] {
    signal(SIGTERM, SIG_DFL);
    zu::InstallEndingSignalHandlers();
    {
      const zu::EndingSignalsHeld held;
      tree.Write("made", "x");
      raise(SIGTERM);  // between the making and the registration
      static zu::TemporaryFileRegistration reg(tree.Abs("made"));
    }
    return 12;  // not reached: the held signal ends the process
  });
  EXPECT_TRUE(KilledBy(status, SIGTERM)) << status;
  EXPECT_FALSE(tree.Exists("made"));
}

TEST(EndingSignal, SignalIgnoredAtTheStartStaysIgnored) {
  TempTree tree;
  tree.Write("kept", "x");
  const int status = RunInChild([&] {
    signal(SIGHUP, SIG_IGN);
    zu::InstallEndingSignalHandlers();
    static zu::TemporaryFileRegistration reg(tree.Abs("kept"));
    raise(SIGHUP);
    return 0;
  });
  EXPECT_TRUE(ExitedWith(status, 0)) << status;
  EXPECT_TRUE(tree.Exists("kept"));
}

// A signal from outside ends every process the run started and what those
// started, registered or not (a grandchild whose parent waits for it, as a
// shell waits for its command), and no other process.
TEST(EndingSignal, EndsEveryProcessBelowAndNoOther) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  std::fflush(stdout);
  const pid_t outside = StartWatcher(report[1], 'O', ready[1]);
  ASSERT_GT(outside, 0);
  const pid_t runner = fork();
  ASSERT_GE(runner, 0);
  if (runner == 0) {
    alarm(20);
    close(report[0]);
    close(ready[0]);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(s, SIG_DFL);
    zu::InstallEndingSignalHandlers();
    zu::RegisterChild(StartWatcher(report[1], 'C', ready[1]));
    if (fork() == 0) {
      const pid_t grandchild = StartWatcher(report[1], 'G', ready[1]);
      int status = 0;
      waitpid(grandchild, &status, 0);
      _exit(0);
    }
    for (;;) pause();
  }
  close(report[1]);
  close(ready[1]);
  ASSERT_EQ(ReadMarks(ready[0], 3), "CGO") << "the watchers did not start";
  ASSERT_EQ(kill(runner, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(runner, &status, 0), runner);
  EXPECT_TRUE(KilledBy(status, SIGTERM)) << status;
  EXPECT_EQ(ReadMarks(report[0], 2), "CG") << "the child and the grandchild end; nothing else";
  EXPECT_FALSE(ReadableWithin(report[0], 300)) << "a process outside the run was ended";
  kill(outside, SIGKILL);
  waitpid(outside, &status, 0);
  close(report[0]);
  close(ready[0]);
}

}  // namespace
}  // namespace zutest
