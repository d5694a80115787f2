// The option loop: each command-line argument after the template into the
// run's settings.
#pragma once
#include <string>
#include <string_view>

#include "driver/settings.h"
#include "support/exceptions.h"

namespace zu {

class Clock;
class Environment;
class SystemInfo;

// What an argument after the template is, before its key is looked at.
enum class ArgumentKind {
  KEYED,           // read by its first two characters: an option when they are a key, else a file specification
  FILE_SPEC,       // a file specification, whatever its first characters are
  END_OF_OPTIONS,  // "--": every later argument is a file specification
  UNKNOWN_OPTION,  // begins with '-' and is none of zu's options: refused
};

// An argument that begins with '-' is exactly -c, -0, --dry-run or --, or an
// unknown option (--help, -h and --version only ever stand alone, in the
// template's place). One that begins with '/' is a switch only when it is
// exactly /s, /q, /d, /x, /b or /r; any other, such as an absolute path, is a
// file specification. After "--" every argument is a file specification.
ArgumentKind ClassifyArgument(std::string_view arg, bool fOptionsEnded);

// Reads one argument (the second on), classified as above. Keys are the
// first two characters, case-sensitive; every other argument is a file
// specification. Throws OptionError for an unknown option or a value that is
// not what its option takes, and the date parser's CTimeException for a date
// that cannot be read; either ends the run with status -1 before anything
// runs.
void ReadOption(const char* pszArg, Settings& settings, const Clock& clock);

// The checks that need every option: x= without /r, an unset P= variable,
// -0 without names from standard input, j= with questions. Throws
// OptionError. Also parses the template (the separators may come last), and
// sets j=0 to one job per processor, within the limit on open files.
void FinishSettings(Settings& settings, const SystemInfo& sysinfo, const Environment& env);

// A size from 0 up with an optional k, M or G suffix (1024, 1024^2, 1024^3).
// False when the text is not such a number; *pfNegative (when given) then
// says whether it was a negative one.
bool ParseSizeValue(std::string_view text, uint64_t* pValue, bool* pfNegative = nullptr);

}  // namespace zu
