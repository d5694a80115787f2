// The ending-signal handlers and the registries they work from. Everything
// the handler reads is written before it is marked in use, and the handler
// calls only async-signal-safe functions.
#include "platform/signals.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/syscall.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zu {

namespace {

constexpr int ENDING_SIGNALS[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};

// The run has at most a batch file and a saved script's temporary at once;
// a few more slots cost nothing.
constexpr int TEMP_SLOTS = 8;
struct TempSlot {
  char path[PATH_MAX];
  volatile sig_atomic_t inUse;
};
TempSlot gTempSlots[TEMP_SLOTS];

constexpr int CHILD_SLOTS = 1024;
// Written by the threads that start children side by side, read by the
// handler: lock-free. A child that leads a process group of its own is kept
// as the negative number, which is what kill() takes for the group.
std::atomic<pid_t> gChildren[CHILD_SLOTS];
static_assert(std::atomic<pid_t>::is_always_lock_free);

// Starts in progress on the worker threads, and whether the run is ending.
std::atomic<int> gStarting{0};
std::atomic<bool> gEnding{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

volatile sig_atomic_t gTtyFd = -1;
struct termios gTtyMode;
volatile sig_atomic_t gForegroundCommand = 0;

// ------------------------------------------------------------ the process tree

// A path under /proc built without allocating.
class ProcPath {
 public:
  ProcPath& Add(const char* psz) {
    while (*psz != '\0' && n_ + 1 < sizeof sz_) sz_[n_++] = *psz++;
    sz_[n_] = '\0';
    return *this;
  }
  ProcPath& Add(long value) {
    char digits[24];
    size_t c = 0;
    do {
      digits[c++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0 && c < sizeof digits);
    while (c > 0 && n_ + 1 < sizeof sz_) sz_[n_++] = digits[--c];
    sz_[n_] = '\0';
    return *this;
  }
  const char* Text() const { return sz_; }

 private:
  char sz_[64] = {};
  size_t n_ = 0;
};

// Calls take(n) for every decimal number in the file.
template <typename F>
void ForEachNumberIn(const char* pszPath, F&& take) {
  const int fd = open(pszPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buf[1024];
  long value = -1;
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] >= '0' && buf[i] <= '9') {
        value = (value < 0 ? 0 : value * 10) + (buf[i] - '0');
      } else if (value >= 0) {
        take(value);
        value = -1;
      }
    }
  }
  if (value >= 0) take(value);
  close(fd);
}

// Calls take(pid) for every child of every thread of process pid.
template <typename F>
void ForEachChildOf(pid_t pid, F&& take) {
  ProcPath tasks;
  tasks.Add("/proc/").Add(static_cast<long>(pid)).Add("/task");
  const int fd = open(tasks.Text(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  alignas(8) char buf[2048];
  for (;;) {
    const long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n <= 0) break;
    // struct linux_dirent64: inode (8 bytes), offset (8), record length (2),
    // type (1), then the name.
    for (long off = 0; off + 19 < n;) {
      unsigned short cbRecord = 0;
      std::memcpy(&cbRecord, buf + off + 16, sizeof cbRecord);
      if (cbRecord == 0) break;
      const char* pszName = buf + off + 19;
      long tid = 0;
      bool fNumber = *pszName != '\0';
      for (const char* p = pszName; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
          fNumber = false;
          break;
        }
        tid = tid * 10 + (*p - '0');
      }
      if (fNumber) {
        ProcPath children;
        children.Add("/proc/").Add(static_cast<long>(pid)).Add("/task/").Add(tid).Add("/children");
        ForEachNumberIn(children.Text(), [&](long child) { take(static_cast<pid_t>(child)); });
      }
      off += cbRecord;
    }
  }
  close(fd);
}

// Waits a little, at most msMax in all, while a start on another thread has
// not yet registered its child.
void WaitForStartsInProgress(int msMax) {
  for (int i = 0; i < msMax && gStarting.load() > 0; ++i) {
    struct timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
  }
}

// Restores the terminal, removes the temporary files and ends every command
// the run started.
void EndRun() {
  const int fd = gTtyFd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &gTtyMode);
  RemoveTemporaryFiles();
  gEnding.store(true);
  WaitForStartsInProgress(2000);
  for (std::atomic<pid_t>& slot : gChildren) {
    const pid_t value = slot.load(std::memory_order_relaxed);
    if (value < 0) {
      kill(value, SIGTERM);
      kill(value, SIGCONT);
    }
  }
  EndProcessTree(0, SIGTERM);
}

// An interrupt from the terminal while a command of zu's own process group
// runs in the foreground: the command has it too.
bool LeftToTheCommand(int sig, const siginfo_t* info) {
  return (sig == SIGINT || sig == SIGQUIT) && gForegroundCommand != 0 && info != nullptr && info->si_code == SI_KERNEL;
}

// The kernel's signal for a write of this process past the file-size limit:
// the write fails with EFBIG, which its caller handles (a full batch file is
// reported with its code; held output waits instead).
bool OwnWritePastTheLimit(int sig, const siginfo_t* info) {
  return sig == SIGXFSZ && info != nullptr && info->si_code == SI_USER && info->si_pid == getpid();
}

extern "C" void EndOnSignal(int sig, siginfo_t* info, void* context) {
  (void)context;
  const int savedErrno = errno;
  if (LeftToTheCommand(sig, info) || OwnWritePastTheLimit(sig, info)) {
    errno = savedErrno;
    return;
  }
  EndRun();
  // The signal is blocked while its handler runs: raised now, it ends the
  // process with its default action once the handler returns.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  raise(sig);
  errno = savedErrno;
}

// Ctrl-Z: the terminal as it was before the key read while the process is
// stopped, the key mode again once it goes on.
extern "C" void StopOnSignal(int sig) {
  const int savedErrno = errno;
  const int fd = gTtyFd;
  struct termios keyMode {};
  const bool fKeyMode = fd >= 0 && tcgetattr(fd, &keyMode) == 0;
  if (fKeyMode) tcsetattr(fd, TCSANOW, &gTtyMode);
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction mine {};
  sigaction(sig, &stop, &mine);
  raise(sig);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigset_t before;
  sigprocmask(SIG_UNBLOCK, &only, &before);  // the process stops here, and goes on here
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigaction(sig, &mine, nullptr);
  if (fKeyMode && gTtyFd == fd) tcsetattr(fd, TCSANOW, &keyMode);
  errno = savedErrno;
}

bool Ignored(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

}  // namespace

void InstallEndingSignalHandlers() {
  struct sigaction action {};
  action.sa_sigaction = EndOnSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : ENDING_SIGNALS) sigaddset(&action.sa_mask, sig);
  sigaddset(&action.sa_mask, SIGTSTP);
  // No SA_RESTART: a key read returns when a handled signal arrives.
  action.sa_flags = SA_SIGINFO;
  for (int sig : ENDING_SIGNALS) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    const bool fMine = (old.sa_flags & SA_SIGINFO) != 0 && old.sa_sigaction == EndOnSignal;
    if (!Ignored(old) && !fMine) sigaction(sig, &action, nullptr);
  }
  struct sigaction stop {};
  stop.sa_handler = StopOnSignal;
  sigemptyset(&stop.sa_mask);
  // A stop and the going on again must not make a write or a wait fail.
  stop.sa_flags = SA_RESTART;
  struct sigaction old {};
  sigaction(SIGTSTP, nullptr, &old);
  if (!Ignored(old) && old.sa_handler != StopOnSignal) sigaction(SIGTSTP, &stop, nullptr);
}

void EndWithSignal(int sig) {
  std::fflush(stdout);
  std::fflush(stderr);
  struct sigaction current {};
  sigaction(sig, nullptr, &current);
  if (!Ignored(current)) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
  }
  _exit(128 + sig);
}

EndingSignalsHeld::EndingSignalsHeld() {
  static_assert(sizeof(sigset_t) <= sizeof(savedMask_));
  sigset_t ending;
  sigemptyset(&ending);
  for (int sig : ENDING_SIGNALS) sigaddset(&ending, sig);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &ending, &before);
  std::memcpy(savedMask_, &before, sizeof before);
}

EndingSignalsHeld::~EndingSignalsHeld() {
  sigset_t before;
  std::memcpy(&before, savedMask_, sizeof before);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TemporaryFileRegistration::TemporaryFileRegistration(std::string_view path) {
  if (path.empty() || path.size() >= PATH_MAX) return;
  for (int i = 0; i < TEMP_SLOTS; ++i) {
    if (gTempSlots[i].inUse) continue;
    std::memcpy(gTempSlots[i].path, path.data(), path.size());
    gTempSlots[i].path[path.size()] = '\0';
    gTempSlots[i].inUse = 1;
    slot_ = i;
    return;
  }
}

TemporaryFileRegistration::~TemporaryFileRegistration() { Release(); }

TemporaryFileRegistration::TemporaryFileRegistration(TemporaryFileRegistration&& other) noexcept : slot_(other.slot_) {
  other.slot_ = -1;
}

TemporaryFileRegistration& TemporaryFileRegistration::operator=(TemporaryFileRegistration&& other) noexcept {
  if (this != &other) {
    Release();
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

void TemporaryFileRegistration::Release() {
  if (slot_ >= 0) gTempSlots[slot_].inUse = 0;
  slot_ = -1;
}

void RemoveTemporaryFiles() {
  for (int i = 0; i < TEMP_SLOTS; ++i) {
    if (gTempSlots[i].inUse) {
      unlink(gTempSlots[i].path);
      gTempSlots[i].inUse = 0;
    }
  }
}

void RegisterChild(pid_t pid, bool fOwnGroup) {
  const pid_t value = fOwnGroup ? -pid : pid;
  for (std::atomic<pid_t>& slot : gChildren) {
    pid_t free = 0;
    if (slot.compare_exchange_strong(free, value)) return;
  }
}

void UnregisterChild(pid_t pid) {
  for (std::atomic<pid_t>& slot : gChildren) {
    pid_t mine = pid;
    if (slot.compare_exchange_strong(mine, 0)) return;
    mine = -pid;
    if (slot.compare_exchange_strong(mine, 0)) return;
  }
}

void EndProcessTree(pid_t root, int sig) {
  // Listed on the stack (the handler may not allocate); a tree larger than
  // this has the rest ended as it is found.
  constexpr size_t MAX_LISTED = 4096;
  pid_t listed[MAX_LISTED];
  size_t cListed = 0;
  const pid_t self = getpid();
  auto take = [&](pid_t pid) {
    if (pid <= 0 || pid == self) return;
    for (size_t i = 0; i < cListed; ++i) {
      if (listed[i] == pid) return;
    }
    if (cListed == MAX_LISTED) {
      kill(pid, sig);
      kill(pid, SIGCONT);
      return;
    }
    // Stopped before its children are read: a start it has under way either
    // shows in the list or fails for the pending stop.
    kill(pid, SIGSTOP);
    listed[cListed++] = pid;
  };
  if (root > 0) {
    take(root);
  } else {
    ForEachChildOf(self, take);
  }
  for (size_t i = 0; i < cListed; ++i) ForEachChildOf(listed[i], take);
  for (size_t i = 0; i < cListed; ++i) kill(listed[i], sig);
  for (size_t i = 0; i < cListed; ++i) kill(listed[i], SIGCONT);
}

bool BeginChildStart() {
  gStarting.fetch_add(1);
  if (!gEnding.load()) return true;
  gStarting.fetch_sub(1);
  return false;
}

void EndChildStart() { gStarting.fetch_sub(1); }

ForegroundCommand::ForegroundCommand(bool fSharesGroup) : fActive_(fSharesGroup) {
  if (fActive_) gForegroundCommand = 1;
}

ForegroundCommand::~ForegroundCommand() {
  if (fActive_) gForegroundCommand = 0;
}

void RegisterTerminalMode(int fd, const struct termios& mode) {
  InstallEndingSignalHandlers();
  gTtyMode = mode;
  gTtyFd = fd;
}

void UnregisterTerminalMode() { gTtyFd = -1; }

}  // namespace zu
