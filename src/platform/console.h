// The console: the controlling terminal and standard output's.
#pragma once

namespace zu {

// True when the process has a controlling terminal it can open.
bool HasControllingTerminal();

// True when standard output is a terminal.
bool StandardOutputIsTerminal();

// The console device for the error stream.
inline constexpr const char* CONSOLE_DEVICE = "/dev/tty";

}  // namespace zu
