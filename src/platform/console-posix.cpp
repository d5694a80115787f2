// The single-key read from the controlling terminal.
#include "platform/console.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <utility>

namespace zu {

namespace {

std::function<int()>& KeySource() {
  static std::function<int()> source;
  return source;
}

// The terminal whose mode is changed, for the signal handler. Written before
// the handlers are installed and cleared after they are removed.
volatile sig_atomic_t gTtyFd = -1;
struct termios gSavedMode;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RestoreTerminalAndDie(int sig) {
  const int fd = gTtyFd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &gSavedMode);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Non-canonical mode with echo for the lifetime of the object; the saved mode
// comes back when it ends, or when one of the ending signals arrives first.
class TerminalMode {
 public:
  explicit TerminalMode(int fd) : fd_(fd) {
    struct termios saved {};
    if (tcgetattr(fd, &saved) != 0) return;
    struct termios key = saved;
    key.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    key.c_lflag |= ECHO;
    key.c_cc[VMIN] = 1;
    key.c_cc[VTIME] = 0;

    // Block the ending signals while the handlers and the mode change, so that
    // none arrives between the change and the handlers being in place.
    sigset_t block;
    sigemptyset(&block);
    for (int sig : kEndingSignals) sigaddset(&block, sig);
    sigprocmask(SIG_BLOCK, &block, &oldMask_);
    gSavedMode = saved;
    gTtyFd = fd;
    struct sigaction action {};
    action.sa_handler = RestoreTerminalAndDie;
    sigemptyset(&action.sa_mask);
    for (int sig : kEndingSignals) sigaddset(&action.sa_mask, sig);
    action.sa_flags = 0;  // no SA_RESTART: the read returns on a handled signal
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      sigaction(kEndingSignals[i], nullptr, &oldActions_[i]);
      // A signal the program ignores stays ignored.
      if (oldActions_[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &action, nullptr);
    }
    active_ = tcsetattr(fd, TCSANOW, &key) == 0;
    sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
    if (!active_) Undo();
  }
  ~TerminalMode() {
    if (active_) Undo();
  }
  TerminalMode(const TerminalMode&) = delete;
  TerminalMode& operator=(const TerminalMode&) = delete;

  bool Active() const { return active_; }

 private:
  void Undo() {
    sigset_t block;
    sigemptyset(&block);
    for (int sig : kEndingSignals) sigaddset(&block, sig);
    sigset_t old;
    sigprocmask(SIG_BLOCK, &block, &old);
    if (active_) tcsetattr(fd_, TCSANOW, &gSavedMode);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      sigaction(kEndingSignals[i], &oldActions_[i], nullptr);
    }
    gTtyFd = -1;
    active_ = false;
    sigprocmask(SIG_SETMASK, &old, nullptr);
  }

  int fd_;
  bool active_ = false;
  sigset_t oldMask_{};
  struct sigaction oldActions_[std::size(kEndingSignals)] {};
};

int OpenTerminal() { return open(CONSOLE_DEVICE, O_RDWR | O_NOCTTY | O_CLOEXEC); }

// Reads and drops the bytes that follow the first one of a multi-byte key:
// whatever arrives within a tenth of a second, a few bytes at most.
void DrainKeySequence(int fd) {
  struct termios mode {};
  if (tcgetattr(fd, &mode) != 0) return;
  struct termios quick = mode;
  quick.c_cc[VMIN] = 0;
  quick.c_cc[VTIME] = 1;
  if (tcsetattr(fd, TCSANOW, &quick) != 0) return;
  unsigned char rest[16];
  for (int i = 0; i < 4; ++i) {
    const ssize_t n = read(fd, rest, sizeof rest);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || static_cast<size_t>(n) < sizeof rest) break;
  }
  tcsetattr(fd, TCSANOW, &mode);
}

}  // namespace

int _getche() {
  if (KeySource()) return KeySource()();
  const int fd = OpenTerminal();
  if (fd < 0) return -1;
  int result = -1;
  {
    TerminalMode mode(fd);
    if (mode.Active()) {
      unsigned char key = 0;
      ssize_t n;
      do {
        n = read(fd, &key, 1);
      } while (n < 0 && errno == EINTR);
      if (n == 1) {
        result = key;
        // A key that sends several bytes (an arrow or function key, a letter
        // outside ASCII) is one key: the rest of it must not answer the next
        // questions.
        if (key == 0x1b || key >= 0xc0) DrainKeySequence(fd);
      }
    }
  }
  close(fd);
  return result;
}

bool HasControllingTerminal() {
  const int fd = OpenTerminal();
  if (fd < 0) return false;
  close(fd);
  return true;
}

void SetKeySourceForTesting(std::function<int()> source) { KeySource() = std::move(source); }

}  // namespace zu
