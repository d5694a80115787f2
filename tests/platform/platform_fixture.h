// Small helpers for the host-layer tests: a time-zone guard, running a piece
// of code in a child process (for process-wide state such as limits, signal
// dispositions, the controlling terminal, the standard streams or the exit
// path), dropping root's rights there, reading the current directory, and
// putting back the current directory and standard input.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

#include "helpers/env_guard.h"
#include "helpers/wait_status.h"
#include "platform/filesys.h"

namespace zutest {

// Sets TZ for the lifetime of the object and puts the previous value back,
// reading the zone again each time.
class TzGuard {
 public:
  explicit TzGuard(const char* zone) : env_("TZ", zone) { tzset(); }

 private:
  // Declared first, so destroyed last: after env_ has put TZ back.
  struct ZoneReread {
    ~ZoneReread() { tzset(); }
  } reread_;
  EnvGuard env_;
};

// Makes the directory that was current at construction current again when
// the object goes away.
class CwdGuard {
 public:
  CwdGuard() : fd_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~CwdGuard() {
    if (fd_ >= 0) {
      if (fchdir(fd_) != 0) std::perror("fchdir");
      close(fd_);
    }
  }
  CwdGuard(const CwdGuard&) = delete;
  CwdGuard& operator=(const CwdGuard&) = delete;

 private:
  int fd_;
};

// Standard input (descriptor 0) taken from fd for the lifetime of the object;
// fd -1 leaves descriptor 0 closed. The previous standard input comes back.
class StdinGuard {
 public:
  explicit StdinGuard(int fd) : saved_(fcntl(0, F_DUPFD_CLOEXEC, 3)) {
    if (fd >= 0) {
      dup2(fd, 0);
    } else {
      close(0);
    }
  }
  ~StdinGuard() {
    if (saved_ >= 0) {
      dup2(saved_, 0);
      close(saved_);
    } else {
      close(0);
    }
  }
  StdinGuard(const StdinGuard&) = delete;
  StdinGuard& operator=(const StdinGuard&) = delete;

 private:
  int saved_;
};

// Runs body in a forked child and returns the child's wait status. The child
// ends with body's result as exit status; an alarm ends a child that hangs.
inline int RunInChild(const std::function<int()>& body) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(30);
    const int rc = body();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(rc);
  }
  int status = -1;
  if (pid > 0) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return status;
}

struct ChildReport {
  int status = -1;   // the wait status
  std::string text;  // what the body put in its report
};

// Runs body in a forked child like RunInChild; the text body leaves in its
// report argument comes back to the test, so that the test can compare what
// happened in the child with what it expects.
inline ChildReport RunInChildWithReport(const std::function<int(std::string& report)>& body) {
  ChildReport result;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(30);
    close(fds[0]);
    std::string report;
    const int rc = body(report);
    std::fflush(stdout);
    std::fflush(stderr);
    size_t done = 0;
    while (done < report.size()) {
      const ssize_t n = write(fds[1], report.data() + done, report.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(rc);
  }
  close(fds[1]);
  if (pid > 0) {
    char buf[4096];
    for (;;) {
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      result.text.append(buf, static_cast<size_t>(n));
    }
    while (waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
    }
  }
  close(fds[0]);
  return result;
}

// In a child: gives up root's rights for those of user nobody, so that
// permissions are checked as for anyone else; false when that failed.
inline bool BecomeUnprivileged() { return geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0); }

// The current directory's physical path ("" when it cannot be read).
inline std::string CurrentDir() {
  std::string now;
  zu::CurrentDirectoryPath(now);
  return now;
}

// Waits up to msTimeout for fd to become readable.
inline bool ReadableWithin(int fd, int msTimeout) {
  pollfd p{fd, POLLIN, 0};
  int n;
  while ((n = poll(&p, 1, msTimeout)) < 0 && errno == EINTR) {
  }
  return n > 0;
}

}  // namespace zutest
