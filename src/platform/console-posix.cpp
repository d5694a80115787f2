// The single-key read from the controlling terminal, and the terminal as the
// place where questions are shown.
#include "platform/keyboard.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"
#include "platform/signals.h"

namespace zu {

namespace {

// Non-canonical mode with echo for the lifetime of the object; the saved mode
// comes back when it ends, or when an ending signal arrives first (the
// signal handlers put back the registered mode).
class TerminalMode {
 public:
  explicit TerminalMode(int fd) : fd_(fd) {
    if (tcgetattr(fd, &saved_) != 0) return;
    struct termios key = saved_;
    key.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    key.c_lflag |= ECHO;
    key.c_cc[VMIN] = 1;
    key.c_cc[VTIME] = 0;
    // Registered before the change, so that no signal finds it changed and
    // unregistered.
    RegisterTerminalMode(fd, saved_);
    active_ = tcsetattr(fd, TCSANOW, &key) == 0;
    if (!active_) UnregisterTerminalMode();
  }
  ~TerminalMode() {
    if (!active_) return;
    tcsetattr(fd_, TCSANOW, &saved_);
    UnregisterTerminalMode();
  }
  TerminalMode(const TerminalMode&) = delete;
  TerminalMode& operator=(const TerminalMode&) = delete;
  bool Active() const { return active_; }

 private:
  int fd_;
  struct termios saved_ {};
  bool active_ = false;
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

int TerminalKeyboard::ReadKey() {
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
        // The rest of a multi-byte key must not answer the next questions.
        if (key == 0x1b || key >= 0xc0) DrainKeySequence(fd);
      }
    }
  }
  close(fd);
  return result;
}

TerminalKeyboard::~TerminalKeyboard() {
  if (pDisplay_ != nullptr) std::fclose(pDisplay_);
}

void TerminalKeyboard::DiscardTypeAhead() {
  const int fd = OpenTerminal();
  if (fd < 0) return;
  tcflush(fd, TCIFLUSH);
  close(fd);
}

std::FILE* TerminalKeyboard::Display() {
  if (fDisplayOpened_) return pDisplay_;
  fDisplayOpened_ = true;
  const int fd = open(CONSOLE_DEVICE, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  pDisplay_ = fdopen(fd, "w");
  if (pDisplay_ == nullptr) close(fd);
  return pDisplay_;
}

bool HasControllingTerminal() {
  const int fd = OpenTerminal();
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool StandardOutputIsTerminal() { return isatty(1) == 1; }

}  // namespace zu
