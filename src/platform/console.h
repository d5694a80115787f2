// The keyboard and the console.
#pragma once
#include <functional>

namespace zu {

// Reads one key from the controlling terminal without waiting for Enter,
// echoed, even when standard input is redirected; the terminal's mode is
// restored right after the key (and when a signal ends the process while
// waiting). Returns the key's byte (0-255), or -1 when there is no
// controlling terminal or the key cannot be read.
int _getche();

// True when the process has a controlling terminal it can open.
bool HasControllingTerminal();

// The console device for the error stream.
inline constexpr const char* CONSOLE_DEVICE = "/dev/tty";

// Test seam: while set, _getche() returns what the function gives.
void SetKeySourceForTesting(std::function<int()> source);

}  // namespace zu
