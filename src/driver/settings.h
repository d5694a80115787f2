// The run's settings, filled once by the option loop and then only read.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "command/command_settings.h"
#include "select/criteria.h"
#include "select/name_pattern.h"

namespace zu {

// One file specification and, when it came as a plain argument, its compiled
// pattern (p= entries have none: under /r they match every name).
struct FileSpec {
  std::string text;
  CNamePattern pattern;
};

struct Settings {
  CommandSettings command;
  SelectionSettings selection;
  std::vector<FileSpec> specs;
  size_t cExcludes = 0;  // x= given (their patterns are in selection)
  const char* pszPathVar = nullptr;
  std::string separators = ";";
  bool fSubdirs = false;
  bool fChangeDir = true;
  bool fRegex = false;
  bool fNulInput = false;     // -0: names on standard input end with NUL bytes
  bool fWalkVerbose = false;  // set by a verbosity of 10 or more, and kept
  uint32_t ulFindAttr = 0;
  bool fDateOption = false;     // a date option was read: children get TZ=GMT
  bool fDryRun = false;         // --dry-run: the script /b would run goes to standard output; nothing runs
  bool fSaveOption = false;     // w= was given
  bool fJobListOption = false;  // J= was given
  bool fOptionsEnded = false;   // "--" was read: every later argument is a file specification
};

}  // namespace zu
