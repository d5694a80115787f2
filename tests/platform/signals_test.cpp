// The ending-signal handlers: registered temporary files removed, registered
// children ended, the process ended by the same signal. Every test changes
// signal dispositions, so each runs in a child process.
#include "platform/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "helpers/harness.h"
#include "platform_fixture.h"

namespace zutest {
namespace {

// A process of the test's child that reports a SIGTERM on the pipe. SIGTERM
// stays blocked until its handler is in place, so a signal sent at once
// (on a loaded machine, before the watcher has run at all) is reported too.
pid_t StartWatcher(int reportFd, char mark) {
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
  alarm(20);
  for (;;) pause();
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

// A signal from outside ends the registered children, not the others.
TEST(EndingSignal, EndsRegisteredChildren) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  std::fflush(stdout);
  const pid_t runner = fork();
  ASSERT_GE(runner, 0);
  if (runner == 0) {
    alarm(20);
    close(report[0]);
    close(ready[0]);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(s, SIG_DFL);
    zu::InstallEndingSignalHandlers();
    const pid_t registered = StartWatcher(report[1], 'R');
    const pid_t unregistered = StartWatcher(report[1], 'U');
    const pid_t released = StartWatcher(report[1], 'X');
    zu::RegisterChild(registered);
    zu::RegisterChild(released);
    zu::UnregisterChild(released);
    const pid_t pids[3] = {registered, unregistered, released};
    if (write(ready[1], pids, sizeof pids) != static_cast<ssize_t>(sizeof pids)) _exit(3);
    for (;;) pause();
  }
  close(report[1]);
  close(ready[1]);
  pid_t pids[3] = {0, 0, 0};
  ASSERT_TRUE(ReadableWithin(ready[0], 10000));
  ASSERT_EQ(read(ready[0], pids, sizeof pids), static_cast<ssize_t>(sizeof pids));
  ASSERT_EQ(kill(runner, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(runner, &status, 0), runner);
  EXPECT_TRUE(KilledBy(status, SIGTERM)) << status;

  ASSERT_TRUE(ReadableWithin(report[0], 10000)) << "the registered child got no SIGTERM";
  char got = 0;
  ASSERT_EQ(read(report[0], &got, 1), 1);
  EXPECT_EQ(got, 'R');
  EXPECT_FALSE(ReadableWithin(report[0], 300)) << "a child that is not registered was ended";
  // The other two are orphans now; end them.
  kill(pids[1], SIGKILL);
  kill(pids[2], SIGKILL);
  close(report[0]);
  close(ready[0]);
}

}  // namespace
}  // namespace zutest
