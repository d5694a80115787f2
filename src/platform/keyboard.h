// The keyboard: the keys that answer zu's questions, and the terminal the
// questions are shown on.
#pragma once
#include <cstdio>

namespace zu {

// The keyboard service: one key at a time, for the yes/no questions, and the
// terminal the questions are shown on.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // One key without waiting for Enter, echoed: its byte (0-255), or -1 when
  // there is no keyboard or the key cannot be read.
  virtual int ReadKey() = 0;
  // Drops what was typed and not read yet, so that no key typed before a
  // question answers it.
  virtual void DiscardTypeAhead() = 0;
  // The terminal the keys come from, open for writing, or nullptr when there
  // is none. The stream belongs to the keyboard.
  virtual std::FILE* Display() = 0;
};

// The key from the controlling terminal, even when standard input is
// redirected. The terminal's mode is restored right after the key, and when
// an ending signal arrives while waiting. A key that sends several bytes (an
// arrow or function key, a letter outside ASCII) is one key. The display is
// the controlling terminal too, opened on first use.
class TerminalKeyboard final : public Keyboard {
 public:
  TerminalKeyboard() = default;
  ~TerminalKeyboard() override;
  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

  int ReadKey() override;
  void DiscardTypeAhead() override;
  std::FILE* Display() override;

 private:
  bool fDisplayOpened_ = false;
  std::FILE* pDisplay_ = nullptr;
};

}  // namespace zu
