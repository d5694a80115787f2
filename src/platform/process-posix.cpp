// Child processes: the shell, direct starts, the directory they start in and
// the environment they get.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/child_events.h"
#include "platform/signals.h"
#include "platform/sysinfo.h"
#include "platform/worker_pool.h"

extern char** environ;

namespace zu {

const int READER_GONE_SIGNAL = SIGPIPE;

namespace {

constexpr const char* SHELL = "/bin/sh";

// Waits for the child to end, takes it off the signal handlers' list while
// it can still be found (it is not reaped yet), then reaps it.
int WaitFor(pid_t pid) {
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) break;
  }
  UnregisterChild(pid);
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

bool IsRelativeEntry(const std::string& entry) { return entry.empty() || entry[0] != '/'; }

// A relative or empty entry names a directory relative to the start
// directory (an empty entry is the start directory itself).
std::string AnchorEntry(const std::string& entry, const std::string& startDir) {
  if (!IsRelativeEntry(entry)) return entry;
  if (startDir.empty()) return entry;
  if (entry.empty() || entry == ".") return startDir;
  return startDir == "/" ? "/" + entry : startDir + "/" + entry;
}

// An anchored entry would hold the start directory's ':', and the shell would
// split it there into other entries, relative ones among them.
bool CannotBeAnchored(const std::string& entry, const std::string& startDir) {
  return IsRelativeEntry(entry) && startDir.find(':') != std::string::npos;
}

// The argv- or environ-style vector for texts that outlive it: a pointer to
// each, then nullptr.
std::vector<char*> CStringPointers(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

struct HostProcessLauncher::ChildMask {
  sigset_t mask;
};

std::vector<std::string> HostProcessLauncher::SearchPath() const {
  std::vector<std::string> entries;
  for (const std::string& entry : SplitPathList(std::getenv("PATH"))) {
    if (!CannotBeAnchored(entry, startDir_)) entries.push_back(AnchorEntry(entry, startDir_));
  }
  return entries;
}

std::vector<std::string> HostProcessLauncher::DroppedPathEntries() const {
  std::vector<std::string> dropped;
  if (std::getenv("PATH") == nullptr) return dropped;
  for (const std::string& entry : SplitPathList(std::getenv("PATH"))) {
    if (CannotBeAnchored(entry, startDir_)) dropped.push_back(entry);
  }
  return dropped;
}

void HostProcessLauncher::TellDroppedPathEntries() {
  std::call_once(droppedOnce_, [this] {
    const std::vector<std::string> dropped = DroppedPathEntries();
    if (dropped.empty()) return;
    std::string text = "zu: the start directory's path holds ':', so these PATH entries are left out for the commands:";
    for (const std::string& entry : dropped) {
      text += " \"";
      for (const char c : entry) text += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
      text += '"';
    }
    text += '\n';
    std::fflush(stdout);
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  });
}

bool HostProcessLauncher::ChildrenShareGroup() {
  std::call_once(ttyOnce_, [this] { ttyFd_ = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC); });
  return ttyFd_ >= 0 && tcgetpgrp(ttyFd_) == getpgrp();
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

// The environment children get, made again only when this process's own has
// changed since (which a run never does: so once). Once the workers' starts
// run, they and this thread only read what was made before they started.
const std::vector<std::string>& HostProcessLauncher::CurrentChildEnvironment() {
  if (starts_) return childEnv_;
  uintptr_t print = reinterpret_cast<uintptr_t>(environ);
  for (char** p = environ; p != nullptr && *p != nullptr; ++p) print = print * 31 + reinterpret_cast<uintptr_t>(*p);
  if (!fEnvReady_ || print != envPrint_) {
    childEnv_ = ChildEnvironment();
    envPrint_ = print;
    fEnvReady_ = true;
  }
  return childEnv_;
}

int HostProcessLauncher::StartAndWait(const char* pszFile, const std::vector<std::string>& argv, WorkDir dir,
                                      int* pStartErr, std::span<const std::pair<int, int>> dups) {
  *pStartErr = 0;
  TellDroppedPathEntries();
  // A child may change the tree or rename the directories above us.
  if (pEvents_ != nullptr) pEvents_->ChildStarting();
  std::fflush(stdout);
  std::fflush(stderr);

  std::vector<char*> env = CStringPointers(CurrentChildEnvironment());
  std::vector<char*> args = CStringPointers(argv);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (dir.fd >= 0) posix_spawn_file_actions_addfchdir_np(&actions, dir.fd);
  for (const auto& [from, to] : dups) posix_spawn_file_actions_adddup2(&actions, from, to);
  const bool fShareGroup = ChildrenShareGroup();
  // An interrupt from the terminal waits until the child is known: from then
  // on it is the child's, which gets it too. The child starts with the mask
  // as it was.
  sigset_t interrupts, before;
  sigemptyset(&interrupts);
  sigaddset(&interrupts, SIGINT);
  sigaddset(&interrupts, SIGQUIT);
  pthread_sigmask(SIG_BLOCK, &interrupts, &before);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setsigmask(&attr, &before);
  short flags = POSIX_SPAWN_SETSIGMASK;
  if (!fShareGroup) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, pszFile, &actions, &attr, args.data(), env.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    *pStartErr = rc;
    errno = rc;
    return -1;
  }
  RegisterChild(pid, !fShareGroup);
  const ForegroundCommand foreground(fShareGroup);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return WaitFor(pid);
}

int HostProcessLauncher::RunShell(std::string_view text, WorkDir dir) {
  // "--" keeps a command that begins with '-' or '+' from being read as options.
  const std::vector<std::string> argv{"sh", "-c", "--", std::string(text)};
  int startErr = 0;
  return StartAndWait(SHELL, argv, dir, &startErr);
}

int HostProcessLauncher::RunShellScript(std::string_view text, const ScriptHandOver& handOver, WorkDir dir) {
  if (handOver.fd < 0 || handOver.nScript < 0 || handOver.nReport < 0) return -1;
  const std::vector<std::string> argv{"sh", "-c", "--", std::string(text)};
  // dup2 clears close-on-exec on the copies: the shell gets them, this
  // process keeps its own descriptor to itself. A copy onto the descriptor's
  // own number would keep the flag, so the copies come from another number.
  int from = handOver.fd;
  if (from == handOver.nScript || from == handOver.nReport) from = fcntl(handOver.fd, F_DUPFD_CLOEXEC, 10);
  if (from < 0) return -1;
  const std::pair<int, int> dups[] = {{from, handOver.nScript}, {from, handOver.nReport}};
  int startErr = 0;
  const int status = StartAndWait(SHELL, argv, dir, &startErr, dups);
  if (from != handOver.fd) close(from);
  return status;
}

bool HostProcessLauncher::ChooseHandOverNumbers(int* pnScript, int* pnReport) const {
  int found[2] = {-1, -1};
  int cFound = 0;
  for (int n = 3; n <= 9 && cFound < 2; ++n) {
    const int flags = fcntl(n, F_GETFD);
    // A descriptor open without close-on-exec came from whoever started zu,
    // for the commands: it stays theirs.
    if (flags < 0 || (flags & FD_CLOEXEC) != 0) found[cFound++] = n;
  }
  if (cFound < 2) return false;
  *pnScript = found[0];
  *pnReport = found[1];
  return true;
}

std::string HostProcessLauncher::ResolveProgram(const std::string& name, int* pErr) const {
  *pErr = ENOENT;
  if (name.empty()) return std::string();
  if (name.find('/') != std::string::npos) return name;
  // Looked up here, along the anchored entries, so that a relative PATH entry
  // never finds a program in the directory the child starts in.
  bool fDenied = false;
  for (const std::string& entry : SearchPath()) {
    const std::string candidate = (entry.empty() ? std::string(".") : entry) + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
    if (access(candidate.c_str(), F_OK) == 0) fDenied = true;
  }
  *pErr = fDenied ? EACCES : ENOENT;
  return std::string();
}

int HostProcessLauncher::Spawn(const std::vector<std::string>& argv, WorkDir dir, int* pErrno) {
  TellDroppedPathEntries();
  int err = ENOENT;
  const std::string program = argv.empty() ? std::string() : ResolveProgram(argv[0], &err);
  if (!program.empty()) {
    int startErr = 0;
    const int status = StartAndWait(program.c_str(), argv, dir, &startErr);
    if (startErr == 0) return status;
    err = startErr;
  }
  if (pErrno != nullptr) *pErrno = err;
  return -1;
}

std::unique_ptr<CapturedChild> HostProcessLauncher::StartCaptured(const std::vector<std::string>& argv, bool fShell,
                                                                  WorkDir dir, int* pErrno) {
  int err = ENOENT;
  std::vector<std::string> args;
  std::string program;
  if (fShell) {
    program = SHELL;
    args = {"sh", "-c", "--", argv.empty() ? std::string() : argv[0]};
  } else {
    program = argv.empty() ? std::string() : ResolveProgram(argv[0], &err);
    args = argv;
  }
  if (program.empty()) {
    if (pErrno != nullptr) *pErrno = err;
    return nullptr;
  }
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    err = errno;
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
      if (fd >= 0) close(fd);
    }
    if (pErrno != nullptr) *pErrno = err;
    return nullptr;
  }
  if (pEvents_ != nullptr) pEvents_->ChildStarting();
  std::vector<char*> env = CStringPointers(CurrentChildEnvironment());
  std::vector<char*> cargs = CStringPointers(args);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  if (dir.fd >= 0) posix_spawn_file_actions_addfchdir_np(&actions, dir.fd);
  // A worker thread blocks every signal; the child gets the signal mask
  // the run had, so that the ending signals reach it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setsigmask(&attr, &childMask_->mask);
  short flags = POSIX_SPAWN_SETSIGMASK;
  const bool fShareGroup = ChildrenShareGroup();
  if (!fShareGroup) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);
  pid_t pid = 0;
  // Once the run is ending nothing more is started; a start under way is
  // registered before an ending signal goes through the list.
  const bool fMayStart = BeginChildStart();
  const int rc = fMayStart ? posix_spawn(&pid, program.c_str(), &actions, &attr, cargs.data(), env.data()) : ECANCELED;
  if (rc == 0) RegisterChild(pid, !fShareGroup);
  if (fMayStart) EndChildStart();
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    if (pErrno != nullptr) *pErrno = rc;
    return nullptr;
  }
  for (int fd : {outPipe[0], errPipe[0]}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  return std::make_unique<CapturedChild>(pid, pidfd, outPipe[0], errPipe[0], !fShareGroup);
}

// The starts asked for with RequestCaptured, made as tasks of the host's
// worker pool, and what they started. Shared with the tasks, which may still
// be queued when the launcher goes: fGone then tells them to start nothing.
struct HostProcessLauncher::Starts {
  std::mutex mutex;
  std::condition_variable idle;  // signalled when a start ends
  std::vector<StartedChild> started;
  size_t cRunning = 0;  // starts in progress
  bool fGone = false;
  int notifyFd = -1;  // an eventfd, readable while starts wait to be taken
  ~Starts() {
    if (notifyFd >= 0) close(notifyFd);
  }
};

HostProcessLauncher::HostProcessLauncher(ChildEvents* pEvents, WorkerPool* pWorkers)
    : childMask_(std::make_unique<ChildMask>()), pEvents_(pEvents), pWorkers_(pWorkers) {
  pthread_sigmask(SIG_SETMASK, nullptr, &childMask_->mask);
}

HostProcessLauncher::~HostProcessLauncher() {
  if (ttyFd_ >= 0) close(ttyFd_);
  if (!starts_) return;
  // No start may use this launcher once it is gone: the queued ones are
  // told, the running ones waited for.
  std::unique_lock<std::mutex> lock(starts_->mutex);
  starts_->fGone = true;
  starts_->idle.wait(lock, [&] { return starts_->cRunning == 0; });
}

void HostProcessLauncher::RequestCaptured(uint64_t tag, const std::vector<std::string>& argv, bool fShell,
                                          WorkDir dir) {
  if (!starts_) {
    TellDroppedPathEntries();
    // The environment is made before any worker reads it.
    CurrentChildEnvironment();
    starts_ = std::make_shared<Starts>();
    starts_->notifyFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  std::shared_ptr<Starts> starts = starts_;
  auto start = [this, starts, tag, argv, fShell, dir] {
    {
      std::lock_guard<std::mutex> lock(starts->mutex);
      if (starts->fGone) return;
      ++starts->cRunning;
    }
    StartedChild done;
    done.tag = tag;
    done.child = StartCaptured(argv, fShell, dir, &done.err);
    {
      std::lock_guard<std::mutex> lock(starts->mutex);
      starts->started.push_back(std::move(done));
      --starts->cRunning;
      const uint64_t one = 1;
      (void)!write(starts->notifyFd, &one, sizeof one);
    }
    starts->idle.notify_all();
  };
  // A start waits until the new program is loaded: on the workers several
  // such waits overlap. Without them it is made here.
  if (pWorkers_ == nullptr || !pWorkers_->Submit(start)) start();
}

void HostProcessLauncher::TakeStarted(std::vector<StartedChild>* pStarted) {
  if (!starts_) return;
  std::lock_guard<std::mutex> lock(starts_->mutex);
  uint64_t count = 0;
  (void)!read(starts_->notifyFd, &count, sizeof count);
  for (StartedChild& s : starts_->started) pStarted->push_back(std::move(s));
  starts_->started.clear();
}

int HostProcessLauncher::StartedDescriptor() const { return starts_ ? starts_->notifyFd : -1; }

CapturedChild::CapturedChild(int pid, int pidfd, int outFd, int errFd, bool fOwnGroup)
    : pid_(pid), pidfd_(pidfd), outFd_(outFd), errFd_(errFd), fOwnGroup_(fOwnGroup) {}

CapturedChild::~CapturedChild() {
  if (!fEnded_) {
    EndProcessTree(pid_, SIGTERM);
    if (fOwnGroup_) {
      kill(-pid_, SIGTERM);
      kill(-pid_, SIGCONT);
    }
    WaitFor(pid_);
  }
  Close();
}

void CapturedChild::Close() {
  for (int* pfd : {&outFd_, &errFd_, &pidfd_}) {
    if (*pfd >= 0) close(*pfd);
    *pfd = -1;
  }
}

namespace {

// Reads what a non-blocking pipe holds into text, at most cbMax bytes;
// closes it at its end.
void DrainPipe(int* pfd, std::string& text, size_t cbMax) {
  char buf[65536];
  size_t cbRead = 0;
  while (*pfd >= 0 && cbRead < cbMax) {
    const size_t cbWant = cbMax - cbRead < sizeof buf ? cbMax - cbRead : sizeof buf;
    const ssize_t n = read(*pfd, buf, cbWant);
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
      cbRead += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    close(*pfd);
    *pfd = -1;
  }
}

}  // namespace

void CapturedChild::ReadAvailable(std::string& out, std::string& err, size_t cbMaxEach) {
  DrainPipe(&outFd_, out, cbMaxEach);
  DrainPipe(&errFd_, err, cbMaxEach);
}

bool CapturedChild::Ended() {
  if (fEnded_) return true;
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid_)
    return false;
  // Off the signal handlers' list before it is reaped, while its number
  // still names it.
  UnregisterChild(pid_);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  status_ = status;
  fEnded_ = true;
  if (pidfd_ >= 0) close(pidfd_);
  pidfd_ = -1;
  return true;
}

void WaitForChildren(std::span<CapturedChild* const> children, std::span<const bool> fReading, int msTimeout,
                     int extraFd) {
  std::vector<pollfd> fds;
  if (extraFd >= 0) fds.push_back(pollfd{extraFd, POLLIN, 0});
  bool fAllHavePidfd = true;
  for (size_t i = 0; i < children.size(); ++i) {
    CapturedChild* child = children[i];
    if (child == nullptr) continue;
    if (i < fReading.size() && fReading[i]) {
      if (child->OutputDescriptor() >= 0) fds.push_back(pollfd{child->OutputDescriptor(), POLLIN, 0});
      if (child->ErrorDescriptor() >= 0) fds.push_back(pollfd{child->ErrorDescriptor(), POLLIN, 0});
    }
    if (child->ProcessDescriptor() >= 0) {
      fds.push_back(pollfd{child->ProcessDescriptor(), POLLIN, 0});
    } else {
      fAllHavePidfd = false;
    }
  }
  // Without a process descriptor an ending shows only by asking again soon.
  const int timeout = fAllHavePidfd ? msTimeout : (msTimeout < 0 || msTimeout > 10 ? 10 : msTimeout);
  if (fds.empty() && timeout < 0) return;
  while (poll(fds.data(), fds.size(), timeout) < 0 && errno == EINTR) {
  }
}

int CommandEnd::StopSignal(bool fShell) const {
  const auto stops = [](int sig) { return sig == SIGPIPE || sig == SIGINT || sig == SIGQUIT; };
  if (kind == Kind::KILLED) return stops(nValue) ? nValue : 0;
  if (kind == Kind::EXITED && fShell && nValue > 128 && stops(nValue - 128)) return nValue - 128;
  return 0;
}

CommandEnd EndOfWaitStatus(int status) {
  if (status == -1) return CommandEnd::NotStarted(0);
  if (WIFSIGNALED(status)) return CommandEnd{CommandEnd::Kind::KILLED, WTERMSIG(status)};
  if (WIFEXITED(status)) return CommandEnd{CommandEnd::Kind::EXITED, WEXITSTATUS(status)};
  return CommandEnd{CommandEnd::Kind::EXITED, status};
}

bool StandardOutputReaderGone() {
  struct stat st {};
  if (fstat(1, &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
  pollfd out{1, POLLOUT, 0};
  return poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

std::string DescribeWaitStatus(int status) {
  std::string text;
  if (WIFEXITED(status)) {
    text = "exit status ";
    text += std::to_string(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    text = "signal ";
    text += std::to_string(WTERMSIG(status));
  } else {
    text = "status ";
    text += std::to_string(status);
  }
  return text;
}

}  // namespace zu
