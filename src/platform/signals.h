// What must not outlive the process when a signal ends it: the run's
// temporary files, the commands it started and what those started, a
// terminal left in key mode.
#pragma once
#include <sys/types.h>
#include <string_view>

struct termios;

namespace zu {

// Installs the handlers for the signals that end a run (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
// SIGXCPU, SIGXFSZ) and for SIGTSTP, where they are not installed yet (an
// ignored signal stays ignored). On an ending signal the handler restores the
// terminal, removes every registered temporary file, ends every command the
// run started together with what those started (SIGTERM), and ends the
// process with the same signal, so its status says which one. Two arrivals
// are left alone: a SIGINT or SIGQUIT from the terminal while a command that
// shares zu's process group runs in the foreground (the command got it too,
// and how it ends decides, as under a shell), and the SIGXFSZ the kernel
// raises for zu's own write past the file-size limit (the write fails, and
// is handled where it was made). SIGTSTP puts a terminal in key mode back
// before the process stops and sets the key mode again when it goes on.
void InstallEndingSignalHandlers();

// Ends the process with sig as an ending signal would, after the run has
// cleaned up itself: with the signal where it is not ignored, else with the
// status 128 + sig.
[[noreturn]] void EndWithSignal(int sig);

// A temporary file removed by the signal handlers and by an immediate exit
// while it is registered. The registration ends with the object; the file
// itself is left as it is then.
class TemporaryFileRegistration {
 public:
  TemporaryFileRegistration() = default;
  explicit TemporaryFileRegistration(std::string_view path);
  ~TemporaryFileRegistration();
  TemporaryFileRegistration(const TemporaryFileRegistration&) = delete;
  TemporaryFileRegistration& operator=(const TemporaryFileRegistration&) = delete;
  TemporaryFileRegistration(TemporaryFileRegistration&& other) noexcept;
  TemporaryFileRegistration& operator=(TemporaryFileRegistration&& other) noexcept;
  bool Active() const { return slot_ >= 0; }
  void Release();

 private:
  int slot_ = -1;
};

// Holds the ending signals back on this thread while it lives: a temporary
// file made and then registered in its lifetime is never found by a signal
// made but not yet registered. A signal that arrives meanwhile is taken when
// the object ends. (The other threads of zu block these signals for good.)
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  alignas(8) unsigned char savedMask_[128];  // the thread's signal mask before
};

// Removes every registered temporary file now (async-signal-safe).
void RemoveTemporaryFiles();

// A started child, ended by the signal handlers while registered; with
// fOwnGroup it leads a process group of its own, which is ended whole.
void RegisterChild(pid_t pid, bool fOwnGroup = false);
void UnregisterChild(pid_t pid);

// Ends root and every process below it with sig (then SIGCONT, so that a
// stopped one takes it): each is stopped before its children are listed, so
// none can start another unseen. root 0 stands for every process this one
// started. Async-signal-safe.
void EndProcessTree(pid_t root, int sig);

// Starts of children on other threads than the one that takes the signals:
// an ending signal waits until the start in progress is registered, and
// none begins after it. BeginChildStart is false once the run is ending.
bool BeginChildStart();
void EndChildStart();

// While an object lives, a command that shares zu's process group is waited
// for in the foreground: a SIGINT or SIGQUIT from the terminal reaches it
// too, and is left to it.
class ForegroundCommand {
 public:
  explicit ForegroundCommand(bool fSharesGroup);
  ~ForegroundCommand();
  ForegroundCommand(const ForegroundCommand&) = delete;
  ForegroundCommand& operator=(const ForegroundCommand&) = delete;

 private:
  bool fActive_;
};

// The terminal's mode to put back when a signal ends the process during a
// key read, or stops it.
void RegisterTerminalMode(int fd, const struct termios& mode);
void UnregisterTerminalMode();

}  // namespace zu
