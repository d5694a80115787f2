#include "driver/options.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/find.h"
#include "platform/sysinfo.h"
#include "support/ascii.h"
#include "time/time_expr.h"

namespace zu {

namespace {

[[noreturn]] void Refuse(std::string_view arg, std::string_view why) {
  throw OptionError(StrCat({"zu: ", EscapeControls(arg), ": ", why}));
}

// One message naming the argument, with the way to give a file of that name.
// A help or version request among other arguments runs nothing either: it
// would end with status 0 without doing what the command line says.
[[noreturn]] void RefuseUnknownOption(std::string_view arg) {
  std::string why = "unknown option";
  if (arg == "--help" || arg == "-h") why = "the usage screen is shown by zu --help alone";
  if (arg == "--version") why = "the version is shown by zu --version alone";
  why += StrCat({"; a file of that name is written ./", EscapeControls(arg)});
  if (arg == "-") why += ", and without any file specification the names are read from standard input";
  Refuse(arg, why);
}

// A pattern that does not compile: its message is one line.
OptionError PatternError(std::string message) {
  if (!message.empty() && message.back() == '\n') message.pop_back();
  return OptionError(std::move(message));
}

void AddSpecification(Settings& s, const char* pszSpec, bool fCompile) {
  FileSpec spec;
  spec.text = pszSpec;
  std::string message;
  if (fCompile && !CompileFileSpec(pszSpec, spec.pattern, PATTERN_INIT_SIZE, &message)) throw PatternError(message);
  s.specs.push_back(std::move(spec));
}

void AddExclusion(Settings& s, const char* pszSpec) {
  CNamePattern pattern;
  std::string message;
  if (!CompileFileSpec(pszSpec, pattern, PATTERN_INIT_SIZE, &message)) throw PatternError(message);
  s.selection.aExcludePatterns.push_back(std::move(pattern));
  ++s.cExcludes;
}

// A verbosity is a number from 0 up; a larger one than an int holds is the
// largest.
uint32_t VerbosityValue(std::string_view arg, std::string_view value) {
  const std::optional<int64_t> n = ParseWholeDecimal(value);
  if (!n) Refuse(arg, "the verbosity must be a number");
  if (*n < 0) Refuse(arg, "the verbosity cannot be negative");
  return static_cast<uint32_t>(std::min<int64_t>(*n, INT32_MAX));
}

// The date options: the letter picks the kind of date, the operator the bounds.
bool ReadDateOption(Settings& s, char cKind, char cOperator, const char* pszValue, const Clock& clock) {
  SelectionSettings& sel = s.selection;
  TIMEVAL* pFrom = nullptr;
  TIMEVAL* pTo = nullptr;
  switch (cKind) {
    case 'd':
      pFrom = &sel.critAtLeast.tmWrite;
      pTo = &sel.critAtMost.tmWrite;
      break;
    case 'l':
      pFrom = &sel.critAtLeast.tmAccess;
      pTo = &sel.critAtMost.tmAccess;
      break;
    case 'c':
      pFrom = &sel.critAtLeast.tmCreate;
      pTo = &sel.critAtMost.tmCreate;
      break;
    default: return false;
  }
  if (cOperator != '=' && cOperator != '}' && cOperator != '{') return false;
  // Commands started from now on see TZ=GMT, as on the original system.
  s.fDateOption = true;
  switch (cOperator) {
    case '=': ParseDateWindow(pszValue, clock, pFrom, pTo); break;
    case '}': *pFrom = ParseTime(pszValue, PARSE_TODAY, clock); break;
    default: *pTo = ParseTime(pszValue, PARSE_TODAY, clock); break;
  }
  return true;
}

int JobsValue(std::string_view arg, std::string_view value) {
  const std::optional<int64_t> n = ParseWholeDecimal(value);
  if (!n || *n < 0) Refuse(arg, "the number of jobs must be a number, 0 for one per core");
  if (*n > 1024) Refuse(arg, "at most 1024 jobs run at once");
  return static_cast<int>(*n);
}

}  // namespace

bool ParseSizeValue(std::string_view text, uint64_t* pValue, bool* pfNegative) {
  if (pfNegative != nullptr) *pfNegative = false;
  uint64_t multiplier = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'k':
      case 'K': multiplier = 1024; break;
      case 'm':
      case 'M': multiplier = 1024 * 1024; break;
      case 'g':
      case 'G': multiplier = 1024 * 1024 * 1024; break;
      default: break;
    }
    if (multiplier != 1) text.remove_suffix(1);
  }
  const std::optional<int64_t> n = ParseWholeDecimal(text);
  if (!n) return false;
  // A negative size would wrap into a huge one (s{-5 would select
  // everything, s}-5 nothing).
  if (*n < 0) {
    if (pfNegative != nullptr) *pfNegative = true;
    return false;
  }
  const auto magnitude = static_cast<uint64_t>(*n);
  if (magnitude > UINT64_MAX / multiplier) return false;
  *pValue = magnitude * multiplier;
  return true;
}

ArgumentKind ClassifyArgument(std::string_view arg, bool fOptionsEnded) {
  if (fOptionsEnded) return ArgumentKind::FILE_SPEC;
  if (arg.starts_with('-')) {
    if (arg == "--") return ArgumentKind::END_OF_OPTIONS;
    if (arg == "-c" || arg == "-0" || arg == "--dry-run") return ArgumentKind::KEYED;
    return ArgumentKind::UNKNOWN_OPTION;
  }
  if (arg.starts_with('/')) {
    const bool fSwitch = arg.size() == 2 && std::string_view("sqdxbr").find(arg[1]) != std::string_view::npos;
    return fSwitch ? ArgumentKind::KEYED : ArgumentKind::FILE_SPEC;
  }
  return ArgumentKind::KEYED;
}

void ReadOption(const char* pszArg, Settings& s, const Clock& clock) {
  const std::string_view arg(pszArg);
  switch (ClassifyArgument(arg, s.fOptionsEnded)) {
    case ArgumentKind::KEYED: break;
    case ArgumentKind::FILE_SPEC: AddSpecification(s, pszArg, true); return;
    case ArgumentKind::END_OF_OPTIONS: s.fOptionsEnded = true; return;
    case ArgumentKind::UNKNOWN_OPTION: RefuseUnknownOption(arg);
  }
  if (arg == "--dry-run") {
    s.fDryRun = true;
    return;
  }
  if (arg.size() >= 2) {
    const std::string_view key = arg.substr(0, 2);
    const char* pszValue = pszArg + 2;
    const std::string_view value(pszValue);
    auto is = [&](const char* a, const char* b = nullptr) { return key == a || (b != nullptr && key == b); };
    if (is("v=")) {
      s.command.nVerbosity = VerbosityValue(arg, value);
      if (s.command.nVerbosity >= 10) s.fWalkVerbose = true;
      return;
    }
    if (is("/s", "+s")) {
      s.fSubdirs = true;
      return;
    }
    if (is("-c")) {
      s.fChangeDir = false;
      return;
    }
    if (is("/q", "+q")) {
      s.command.fQuery = true;
      return;
    }
    if (is("/d", "+d")) {
      s.selection.fDirsOnly = true;
      s.ulFindAttr |= FILE_DIRECTORY;
      return;
    }
    if (is("/x", "+x")) {
      s.command.execMode = ExecMode::SPAWN;
      return;
    }
    if (is("/b", "+b")) {
      s.command.execMode = ExecMode::BATCH;
      return;
    }
    if (is("w=")) {
      if (value.empty()) Refuse(arg, "the name of the batch file to save must follow");
      s.command.execMode = ExecMode::SAVED_BATCH;
      s.command.pszSaveName = pszValue;
      s.fSaveOption = true;
      return;
    }
    if (is("J=")) {
      if (value.empty()) Refuse(arg, "the name of the job list (or - for standard output) must follow");
      s.command.execMode = ExecMode::JOB_LIST;
      s.command.pszSaveName = pszValue;
      s.fJobListOption = true;
      return;
    }
    if (is("j=")) {
      s.command.nJobs = JobsValue(arg, value);
      return;
    }
    if (is("-0")) {
      s.fNulInput = true;
      return;
    }
    if (is("P=")) {
      s.pszPathVar = pszValue;
      return;
    }
    if (is("p=")) {
      AddSpecification(s, pszValue, false);
      return;
    }
    if (is("/r", "+r")) {
      s.fRegex = true;
      return;
    }
    if (is("x=")) {
      AddExclusion(s, pszValue);
      return;
    }
    if (is("S=")) {
      s.separators = value;
      return;
    }
    CFileCriteria* pAttr = nullptr;
    if (is("a=")) pAttr = &s.selection.critEqual;
    if (is("a!")) pAttr = &s.selection.critNoneOf;
    if (is("a$")) pAttr = &s.selection.critAnyOf;
    if (is("a+")) pAttr = &s.selection.critAlsoFind;
    if (pAttr != nullptr) {
      if (!ParseAttributeSpec(*pAttr, pszValue)) Refuse(arg, "attribute letters are A, R, H and S");
      // What a= and a$ ask for, and what a+ adds, the search must return:
      // hidden and system entries are found only with their bit in its mask.
      if (pAttr != &s.selection.critNoneOf) s.ulFindAttr |= pAttr->ulAttr;
      return;
    }
    uint64_t* pSize = nullptr;
    if (is("s=")) pSize = &s.selection.critEqual.cbSize;
    if (is("s}")) pSize = &s.selection.critAtLeast.cbSize;
    if (is("s{")) pSize = &s.selection.critAtMost.cbSize;
    if (pSize != nullptr) {
      bool fNegative = false;
      if (!ParseSizeValue(value, pSize, &fNegative)) {
        if (fNegative) Refuse(arg, "a size cannot be negative");
        Refuse(arg, "the size must be a decimal number of bytes, with an optional k, M or G (1024, 1024^2, 1024^3)");
      }
      return;
    }
    if (ReadDateOption(s, key[0], key[1], pszValue, clock)) return;
  }
  AddSpecification(s, pszArg, true);
}

void FinishSettings(Settings& s, const SystemInfo& sysinfo, const Environment& env) {
  CommandSettings& c = s.command;
  if (s.fSaveOption && s.fJobListOption) {
    throw OptionError("zu: w= and J= cannot be given together: w= saves a script, J= writes a job list");
  }
  if (s.fDryRun) {
    // The dry run writes the script /b would run, in the saved form, to
    // standard output, whatever the mode.
    if (s.fJobListOption || (s.fSaveOption && !c.SavedToStdout())) {
      throw OptionError("zu: --dry-run writes the script to standard output: w= and J= cannot name a file with it");
    }
    c.execMode = ExecMode::SAVED_BATCH;
    c.pszSaveName = JOB_LIST_TO_STDOUT;
  }
  if (s.cExcludes != 0 && !s.fRegex) {
    throw OptionError("Exclude Spec only valid if Regular Expressions are enabled +r ");
  }
  if (s.pszPathVar != nullptr && env.Get(s.pszPathVar) == nullptr) {
    Refuse(std::string("P=") + s.pszPathVar, std::string("the environment variable ") + s.pszPathVar + " is not set");
  }
  if (s.fNulInput && (s.pszPathVar != nullptr || !s.specs.empty())) {
    Refuse("-0",
           "names separated by NUL bytes are read from standard input, so no file specification or P= may be given");
  }
  c.tmpl = ParseTemplate(c.command, s.separators);
  // Where the subcommands share one shell, what one leaves open would take
  // in the next line: refused before anything runs.
  if (c.Batch()) {
    if (std::optional<std::string> message = CheckSharedScript(c.tmpl)) {
      if (message->ends_with('\n')) message->pop_back();  // the reporter ends the line
      throw OptionError{std::move(*message)};
    }
  }
  bool fQuestions = c.fQuery;
  for (const ParsedSubcommand& sub : c.tmpl.subcommands) {
    fQuestions = fQuestions || sub.cPrefix == '?' || sub.cPrefix == '&' || sub.fHasPrompt;
  }
  // j=0: one job per core. No more than the limit on open files allows.
  if (c.nJobs == 0) c.nJobs = sysinfo.ProcessorCount();
  if (c.nJobs > sysinfo.ParallelJobLimit()) c.nJobs = sysinfo.ParallelJobLimit();
  if (c.nJobs > 1 && fQuestions) {
    throw OptionError(StrCat({"zu: j=", std::to_string(c.nJobs),
                              ": questions and prompts (/q, ?, &, @'prompt') cannot be asked while commands run in "
                              "parallel"}));
  }
  if (c.nJobs > 1 && c.Batch()) c.nJobs = 1;  // the script runs as one process
}

}  // namespace zu
