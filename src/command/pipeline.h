// The command pipeline: a file's path into expanded subcommands, run in the
// chosen mode.
#pragma once
#include <cstddef>
#include <string_view>

namespace zu {

inline constexpr size_t CMD_BUF_SIZE = 512;  // commands hold at most 511 characters

// A fixed 512-byte command buffer; nothing is ever written past it.
struct CCommandBuffer {
  char sz[CMD_BUF_SIZE] = {};
  // Copies text in; false (buffer left empty) when it does not fit.
  bool Assign(std::string_view text);
};

inline constexpr int REPLACE_OVERFLOW = -1;

// Replaces every occurrence of pszName in buf by pszValue (the inserted value
// is not searched again). Returns the number of replacements, or
// REPLACE_OVERFLOW, leaving buf as it was, when the result would not fit.
int ReplaceAll(CCommandBuffer& buf, const char* pszName, const char* pszValue);
// The same on a text of a given capacity (bytes including the terminator).
int ReplaceAll(char* psz, size_t cbCapacity, const char* pszName, const char* pszValue);

// 1 when the file's subcommands were handled to the end; 0 when the user
// declined it or its command did not fit the buffer (one line on standard
// error names the file then).
int ExpandFileCommand(const char* pszPath);

// The subcommand walk over an expanded command; the buffer is consumed.
// 1 or 0 as for ExpandFileCommand.
int RunSubcommands(CCommandBuffer& buf);

int ExecuteCommand(char* pszSubcommand);

}  // namespace zu
