// Child processes: the shell, direct starts, and the environment they get.
#include "platform/process.h"

#include "platform/epoch.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

extern char** environ;

namespace zu {

namespace {

bool gChildTzGmt = false;

std::function<int(const ChildRecord&)>& ChildRunner() {
  static std::function<int(const ChildRecord&)> runner;
  return runner;
}

char kTzGmt[] = "TZ=GMT";
char kShell[] = "/bin/sh";
char kShellName[] = "sh";
char kDashC[] = "-c";
char kEndOfOptions[] = "--";

// The environment for a child: this process's own, with TZ=GMT in place of
// any TZ once that was asked for. Built at each start, so that later changes
// of the environment are passed on too.
std::vector<char*> ChildEnvironment() {
  std::vector<char*> env;
  for (char** p = environ; p != nullptr && *p != nullptr; ++p) {
    if (gChildTzGmt && std::strncmp(*p, "TZ=", 3) == 0) continue;
    env.push_back(*p);
  }
  if (gChildTzGmt) env.push_back(kTzGmt);
  env.push_back(nullptr);
  return env;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// Starts the child and waits. Returns the wait status (-1 when the wait
// itself failed), or -1 with *pStartErr set when it could not be started.
int StartAndWait(bool searchPath, const char* file, char* const argv[], int* pStartErr) {
  // A child may change the tree or rename the directories above us.
  BumpHostEpoch();
  std::fflush(stdout);
  std::fflush(stderr);
  std::vector<char*> env = ChildEnvironment();
  pid_t pid = 0;
  const int rc = searchPath ? posix_spawnp(&pid, file, nullptr, nullptr, argv, env.data())
                            : posix_spawn(&pid, file, nullptr, nullptr, argv, env.data());
  if (rc != 0) {
    *pStartErr = rc;
    errno = rc;
    return -1;
  }
  return WaitFor(pid);
}

}  // namespace

void SetChildTimeZoneGmt() { gChildTzGmt = true; }

int RunShell(const char* pszText) {
  const char* text = pszText != nullptr ? pszText : "";
  if (ChildRunner()) return ChildRunner()(ChildRecord{ChildRecord::kShell, {text}});
  // "--" keeps a command that begins with '-' or '+' from being read as options.
  char* argv[] = {kShellName, kDashC, kEndOfOptions, const_cast<char*>(text), nullptr};
  int startErr = 0;
  return StartAndWait(false, kShell, argv, &startErr);
}

int RunShellScript(const char* pszPath) {
  const char* path = pszPath != nullptr ? pszPath : "";
  if (ChildRunner()) return ChildRunner()(ChildRecord{ChildRecord::kScript, {path}});
  // "--" keeps a path that begins with '-' from being read as an option.
  char* argv[] = {kShellName, kEndOfOptions, const_cast<char*>(path), nullptr};
  int startErr = 0;
  return StartAndWait(false, kShell, argv, &startErr);
}

int SpawnWait(char* const argv[], int* pErrno) {
  if (argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0') {
    if (pErrno != nullptr) *pErrno = ENOENT;
    return -1;
  }
  if (ChildRunner()) {
    ChildRecord record{ChildRecord::kSpawn, {}};
    for (char* const* p = argv; *p != nullptr; ++p) record.words.emplace_back(*p);
    const int result = ChildRunner()(record);
    if (result == -1) {
      if (pErrno != nullptr) *pErrno = ENOENT;
      return -1;
    }
    return result;
  }
  int startErr = 0;
  StartAndWait(true, argv[0], argv, &startErr);
  if (startErr != 0) {
    if (pErrno != nullptr) *pErrno = startErr;
    return -1;
  }
  return 0;
}

void ReportErrno(const char* pszWord, int err) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", pszWord != nullptr ? pszWord : "", std::strerror(err));
  std::fflush(stderr);
}

void ExitImmediately(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

void SetChildRunnerForTesting(std::function<int(const ChildRecord&)> runner) {
  ChildRunner() = std::move(runner);
}

}  // namespace zu
