// Child processes: the shell, direct starts, the directory they start in and
// the environment they get.
#include "platform/process.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/epoch.h"
#include "platform/signals.h"

extern char** environ;

namespace zu {

namespace {

constexpr const char* kShell = "/bin/sh";

int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// The PATH entries as the C library's lookup would take them, with an empty
// PATH meaning the system's default path.
std::vector<std::string> SplitPathList(const char* pszPath) {
  std::string value;
  if (pszPath != nullptr) {
    value = pszPath;
  } else {
    char buf[256];
    const size_t n = confstr(_CS_PATH, buf, sizeof buf);
    value = (n > 0 && n <= sizeof buf) ? buf : "/bin:/usr/bin";
  }
  std::vector<std::string> entries;
  size_t start = 0;
  for (;;) {
    const size_t colon = value.find(':', start);
    entries.push_back(value.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return entries;
}

// A relative or empty entry names a directory relative to the start
// directory (an empty entry is the start directory itself).
std::string AnchorEntry(const std::string& entry, const std::string& startDir) {
  if (!entry.empty() && entry[0] == '/') return entry;
  if (startDir.empty()) return entry;
  if (entry.empty() || entry == ".") return startDir;
  return startDir == "/" ? "/" + entry : startDir + "/" + entry;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::vector<std::string> HostProcessLauncher::SearchPath() const {
  std::vector<std::string> entries = SplitPathList(std::getenv("PATH"));
  for (std::string& entry : entries) entry = AnchorEntry(entry, startDir_);
  return entries;
}

std::vector<std::string> HostProcessLauncher::ChildEnvironment() const {
  std::vector<std::string> env;
  for (char** p = environ; p != nullptr && *p != nullptr; ++p) {
    if (fChildTzGmt_ && std::strncmp(*p, "TZ=", 3) == 0) continue;
    if (std::strncmp(*p, "PATH=", 5) == 0 && !startDir_.empty()) {
      // The shell looks programs up itself, in whatever directory it starts:
      // its PATH holds the anchored entries.
      std::string path = "PATH=";
      const std::vector<std::string> entries = SearchPath();
      for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) path += ':';
        path += entries[i];
      }
      env.push_back(std::move(path));
      continue;
    }
    env.emplace_back(*p);
  }
  if (fChildTzGmt_) env.emplace_back("TZ=GMT");
  return env;
}

int HostProcessLauncher::StartAndWait(const char* pszFile, const std::vector<std::string>& argv, WorkDir dir,
                                      int* pStartErr) {
  *pStartErr = 0;
  // A child may change the tree or rename the directories above us.
  BumpHostEpoch();
  std::fflush(stdout);
  std::fflush(stderr);

  std::vector<std::string> envText = ChildEnvironment();
  std::vector<char*> env;
  env.reserve(envText.size() + 1);
  for (std::string& e : envText) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (dir.fd >= 0) posix_spawn_file_actions_addfchdir_np(&actions, dir.fd);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, pszFile, &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    *pStartErr = rc;
    errno = rc;
    return -1;
  }
  RegisterChild(pid);
  const int status = WaitFor(pid);
  UnregisterChild(pid);
  return status;
}

int HostProcessLauncher::RunShell(std::string_view text, WorkDir dir) {
  // "--" keeps a command that begins with '-' or '+' from being read as options.
  const std::vector<std::string> argv{"sh", "-c", "--", std::string(text)};
  int startErr = 0;
  return StartAndWait(kShell, argv, dir, &startErr);
}

int HostProcessLauncher::RunShellScript(std::string_view path, WorkDir dir) {
  // "--" keeps a path that begins with '-' from being read as an option.
  const std::vector<std::string> argv{"sh", "--", std::string(path)};
  int startErr = 0;
  return StartAndWait(kShell, argv, dir, &startErr);
}

int HostProcessLauncher::Spawn(const std::vector<std::string>& argv, WorkDir dir, int* pErrno) {
  int err = ENOENT;
  if (!argv.empty() && !argv[0].empty()) {
    std::string program = argv[0];
    if (program.find('/') == std::string::npos) {
      // Looked up here, along the anchored entries, so that a relative PATH
      // entry never finds a program in the directory the child starts in.
      program.clear();
      bool fDenied = false;
      for (const std::string& entry : SearchPath()) {
        const std::string candidate = (entry.empty() ? std::string(".") : entry) + "/" + argv[0];
        if (IsExecutableFile(candidate)) {
          program = candidate;
          break;
        }
        if (access(candidate.c_str(), F_OK) == 0) fDenied = true;
      }
      if (program.empty()) err = fDenied ? EACCES : ENOENT;
    }
    if (!program.empty()) {
      int startErr = 0;
      StartAndWait(program.c_str(), argv, dir, &startErr);
      if (startErr == 0) return 0;
      err = startErr;
    }
  }
  if (pErrno != nullptr) *pErrno = err;
  return -1;
}

int OnlineProcessorCount() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n < 1 ? 1 : static_cast<int>(n);
}

void ReportErrno(const char* pszWord, int err) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", pszWord != nullptr ? pszWord : "", std::strerror(err));
  std::fflush(stderr);
}

}  // namespace zu
