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

// A process of the test's child that writes its mark on the report pipe when
// a SIGTERM reaches it, and its mark in lower case when the go pipe reaches
// its end first. It returns once the watcher's handler is in place, so no
// signal can find the watcher without it.
pid_t StartWatcher(int reportFd, int goFd, char mark) {
  int ready[2];
  if (pipe(ready) != 0) _exit(4);
  const pid_t pid = fork();
  if (pid < 0) _exit(4);
  if (pid != 0) {
    close(ready[1]);
    char byte = 0;
    ssize_t n;
    while ((n = read(ready[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    close(ready[0]);
    if (n != 1) _exit(5);
    return pid;
  }
  close(ready[0]);
  static int fd;
  static char letter;
  fd = reportFd;
  letter = mark;
  signal(SIGTERM, [](int) {
    if (write(fd, &letter, 1) != 1) _exit(3);
    _exit(0);
  });
  alarm(30);
  if (write(ready[1], "r", 1) != 1) _exit(3);
  close(ready[1]);
  // A SIGTERM sent before the go pipe ends is pending by then, and runs its
  // handler before read returns.
  char byte = 0;
  while (read(goFd, &byte, 1) != 0) {
  }
  const char lower = static_cast<char>(letter - 'A' + 'a');
  if (write(fd, &lower, 1) != 1) _exit(3);
  _exit(0);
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
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  std::fflush(stdout);
  const pid_t runner = fork();
  ASSERT_GE(runner, 0);
  if (runner == 0) {
    alarm(30);
    close(report[0]);
    close(ready[0]);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(s, SIG_DFL);
    zu::InstallEndingSignalHandlers();
    // The watchers hold only the reading end of the go pipe.
    close(go[1]);
    const pid_t registered = StartWatcher(report[1], go[0], 'R');
    const pid_t unregistered = StartWatcher(report[1], go[0], 'U');
    const pid_t released = StartWatcher(report[1], go[0], 'X');
    if (registered < 0 || unregistered < 0 || released < 0) _exit(6);
    zu::RegisterChild(registered);
    zu::RegisterChild(released);
    zu::UnregisterChild(released);
    if (write(ready[1], "r", 1) != 1) _exit(3);
    for (;;) pause();
  }
  close(report[1]);
  close(ready[1]);
  close(go[0]);
  ASSERT_TRUE(ReadableWithin(ready[0], 30000)) << "the runner did not start its watchers";
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(kill(runner, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(runner, &status, 0), runner);
  EXPECT_TRUE(KilledBy(status, SIGTERM)) << status;

  // The runner is gone, so every signal it sent is on its way: the end of
  // the go pipe lets each watcher report whether a SIGTERM reached it.
  close(go[1]);
  std::string marks;
  while (ReadableWithin(report[0], 30000)) {
    char got[8];
    const ssize_t n = read(report[0], got, sizeof got);
    if (n <= 0) break;
    marks.append(got, static_cast<size_t>(n));
  }
  std::sort(marks.begin(), marks.end());
  // R: the registered child got SIGTERM; u, x: the unregistered and the
  // released one did not.
  EXPECT_EQ(marks, "Rux");
  close(report[0]);
  close(ready[0]);
}

}  // namespace
}  // namespace zutest
