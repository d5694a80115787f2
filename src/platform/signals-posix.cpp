// The ending-signal handlers and the registries they work from. Everything
// the handler reads is written before it is marked in use, and the handler
// calls only async-signal-safe functions.
#include "platform/signals.h"

#include <limits.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iterator>

namespace zu {

namespace {

constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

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
// handler: lock-free.
std::atomic<pid_t> gChildren[CHILD_SLOTS];
static_assert(std::atomic<pid_t>::is_always_lock_free);

volatile sig_atomic_t gTtyFd = -1;
struct termios gTtyMode;

extern "C" void EndOnSignal(int sig) {
  const int fd = gTtyFd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &gTtyMode);
  RemoveTemporaryFiles();
  for (int i = 0; i < CHILD_SLOTS; ++i) {
    const pid_t pid = gChildren[i].load(std::memory_order_relaxed);
    if (pid > 0) kill(pid, SIGTERM);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void InstallEndingSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = EndOnSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : ENDING_SIGNALS) sigaddset(&action.sa_mask, sig);
  action.sa_flags = 0;  // no SA_RESTART: a key read returns when a handled signal arrives
  for (int sig : ENDING_SIGNALS) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler != SIG_IGN && old.sa_handler != EndOnSignal) sigaction(sig, &action, nullptr);
  }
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

void RegisterChild(pid_t pid) {
  for (int i = 0; i < CHILD_SLOTS; ++i) {
    pid_t free = 0;
    if (gChildren[i].compare_exchange_strong(free, pid)) return;
  }
}

void UnregisterChild(pid_t pid) {
  for (int i = 0; i < CHILD_SLOTS; ++i) {
    pid_t mine = pid;
    if (gChildren[i].compare_exchange_strong(mine, 0)) return;
  }
}

void RegisterTerminalMode(int fd, const struct termios& mode) {
  InstallEndingSignalHandlers();
  gTtyMode = mode;
  gTtyFd = fd;
}

void UnregisterTerminalMode() { gTtyFd = -1; }

}  // namespace zu
