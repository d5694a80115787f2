// What must not outlive the process when a signal ends it: the run's
// temporary files, the commands it started, a terminal left in key mode.
#pragma once
#include <sys/types.h>
#include <string_view>

struct termios;

namespace zu {

// Installs the handlers for SIGINT, SIGTERM, SIGHUP and SIGQUIT where they
// are not installed yet (an ignored signal stays ignored). On such a signal the
// handler restores the terminal, removes every registered temporary file,
// ends every registered child with SIGTERM, and ends the process with the
// same signal, so its status says which one.
void InstallEndingSignalHandlers();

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

// Removes every registered temporary file now (async-signal-safe).
void RemoveTemporaryFiles();

// A started child, ended by the signal handlers while registered.
void RegisterChild(pid_t pid);
void UnregisterChild(pid_t pid);

// The terminal's mode to put back when a signal ends the process during a
// key read.
void RegisterTerminalMode(int fd, const struct termios& mode);
void UnregisterTerminalMode();

}  // namespace zu
