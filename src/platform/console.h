// The keyboard and the console.
#pragma once

namespace zu {

// The keyboard service: one key at a time, for the yes/no questions.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // One key without waiting for Enter, echoed: its byte (0-255), or -1 when
  // there is no keyboard or the key cannot be read.
  virtual int ReadKey() = 0;
};

// The key from the controlling terminal, even when standard input is
// redirected. The terminal's mode is restored right after the key, and when
// an ending signal arrives while waiting. A key that sends several bytes (an
// arrow or function key, a letter outside ASCII) is one key.
class TerminalKeyboard final : public Keyboard {
 public:
  int ReadKey() override;
};

// True when the process has a controlling terminal it can open.
bool HasControllingTerminal();

// The console device for the error stream.
inline constexpr const char* CONSOLE_DEVICE = "/dev/tty";

}  // namespace zu
