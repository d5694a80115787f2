// Running a shell text with a shell of the host, as the tests of generated
// shell text do: its standard output and error, and how it ended.
#pragma once
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zutest {

struct ShellRun {
  int status = -1;  // the exit status; -1 for a death by a signal
  std::string out;
  std::string err;
};

// shell -c text in cwd, standard input /dev/null. A text that runs for more
// than a minute without output is ended (a bound for a broken case, never
// a wait).
inline ShellRun RunShell(const std::string& shell, const std::string& text, const std::string& cwd) {
  ShellRun run;
  int outPipe[2];
  int errPipe[2];
  if (pipe(outPipe) != 0) return run;
  if (pipe(errPipe) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return run;
  }
  // Started with posix_spawn: a fork of the test process copies its page
  // tables, which under AddressSanitizer made thousands of runs take minutes.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, outPipe[0]);
  posix_spawn_file_actions_addclose(&actions, errPipe[0]);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  const char* const argv[] = {shell.c_str(), "-c", text.c_str(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, shell.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(outPipe[1]);
  close(errPipe[1]);
  // Both pipes are read as they fill, so a child that writes much to one
  // never waits on the other.
  bool fOutOpen = true;
  bool fErrOpen = true;
  char buf[4096];
  while (fOutOpen || fErrOpen) {
    fd_set set;
    FD_ZERO(&set);
    if (fOutOpen) FD_SET(outPipe[0], &set);
    if (fErrOpen) FD_SET(errPipe[0], &set);
    timeval bound{60, 0};
    const int ready = select(std::max(outPipe[0], errPipe[0]) + 1, &set, nullptr, nullptr, &bound);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      if (pid > 0) kill(pid, SIGKILL);
      break;
    }
    for (int k = 0; k < 2; ++k) {
      const int fd = k == 0 ? outPipe[0] : errPipe[0];
      bool& fOpen = k == 0 ? fOutOpen : fErrOpen;
      if (!fOpen || !FD_ISSET(fd, &set)) continue;
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) {
        (k == 0 ? run.out : run.err).append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fOpen = false;
      }
    }
  }
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

// /bin/sh, and bash when the host has it.
inline std::vector<std::string> Shells() {
  std::vector<std::string> shells = {"/bin/sh"};
  for (const char* psz : {"/bin/bash", "/usr/bin/bash"}) {
    if (access(psz, X_OK) == 0) {
      shells.push_back(psz);
      break;
    }
  }
  return shells;
}

}  // namespace zutest
