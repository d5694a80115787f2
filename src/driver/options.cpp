#include "driver/options.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/process.h"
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

int JobsValue(std::string_view arg, std::string_view value) {
  const std::optional<int64_t> n = ParseWholeDecimal(value);
  if (!n || *n < 0) Refuse(arg, "the number of jobs must be a number, 0 for one per core");
  if (*n > 1024) Refuse(arg, "at most 1024 jobs run at once");
  return static_cast<int>(*n);
}

// One argument beginning with an option's key: the whole argument (for the
// messages), the value after the key, and the clock the dates read.
struct OptionArgument {
  std::string_view arg;
  const char* pszValue;
  const Clock& clock;
  std::string_view Value() const { return pszValue; }
  char Kind() const { return arg[0]; }
  char Operator() const { return arg[1]; }
};

void ReadVerbosity(const OptionArgument& a, Settings& s) {
  s.command.nVerbosity = VerbosityValue(a.arg, a.Value());
  if (s.command.nVerbosity >= 10) s.fWalkVerbose = true;
}

void ReadSavedBatch(const OptionArgument& a, Settings& s) {
  if (a.Value().empty()) Refuse(a.arg, "the name of the batch file to save must follow");
  s.command.execMode = ExecMode::SAVED_BATCH;
  s.command.pszSaveName = a.pszValue;
  s.fSaveOption = true;
}

void ReadJobList(const OptionArgument& a, Settings& s) {
  if (a.Value().empty()) Refuse(a.arg, "the name of the job list (or - for standard output) must follow");
  s.command.execMode = ExecMode::JOB_LIST;
  s.command.pszSaveName = a.pszValue;
  s.fJobListOption = true;
}

void ReadDirsOnly(const OptionArgument&, Settings& s) {
  s.selection.fDirsOnly = true;
  s.ulFindAttr |= FILE_DIRECTORY;
}

// a=, a!, a$ and a+: the attributes a file must have exactly, none of, any
// of, or may have besides.
void ReadAttributes(const OptionArgument& a, Settings& s) {
  SelectionSettings& sel = s.selection;
  CFileCriteria* pAttr = &sel.critAlsoFind;
  switch (a.Operator()) {
    case '=': pAttr = &sel.critEqual; break;
    case '!': pAttr = &sel.critNoneOf; break;
    case '$': pAttr = &sel.critAnyOf; break;
    default: break;
  }
  if (!ParseAttributeSpec(*pAttr, a.pszValue)) Refuse(a.arg, "attribute letters are A, R, H and S");
  // What a= and a$ ask for, and what a+ adds, the search must return:
  // hidden and system entries are found only with their bit in its mask.
  if (pAttr != &sel.critNoneOf) s.ulFindAttr |= pAttr->ulAttr;
}

// s=, s} and s{: the size exactly, at least, at most.
void ReadSize(const OptionArgument& a, Settings& s) {
  SelectionSettings& sel = s.selection;
  uint64_t* pSize = &sel.critAtMost.cbSize;
  if (a.Operator() == '=') pSize = &sel.critEqual.cbSize;
  if (a.Operator() == '}') pSize = &sel.critAtLeast.cbSize;
  bool fNegative = false;
  if (!ParseSizeValue(a.Value(), pSize, &fNegative)) {
    if (fNegative) Refuse(a.arg, "a size cannot be negative");
    Refuse(a.arg, "the size must be a decimal number of bytes, with an optional k, M or G (1024, 1024^2, 1024^3)");
  }
}

// The date options: the letter picks the kind of date (d written, l last
// accessed, c created), the operator the bounds (= a window, } from, { to).
void ReadDate(const OptionArgument& a, Settings& s) {
  SelectionSettings& sel = s.selection;
  TIMEVAL* pFrom = &sel.critAtLeast.tmCreate;
  TIMEVAL* pTo = &sel.critAtMost.tmCreate;
  if (a.Kind() == 'd') {
    pFrom = &sel.critAtLeast.tmWrite;
    pTo = &sel.critAtMost.tmWrite;
  } else if (a.Kind() == 'l') {
    pFrom = &sel.critAtLeast.tmAccess;
    pTo = &sel.critAtMost.tmAccess;
  }
  // Commands started from now on see TZ=GMT, as on the original system.
  s.fDateOption = true;
  switch (a.Operator()) {
    case '=': ParseDateWindow(a.pszValue, a.clock, pFrom, pTo); break;
    case '}': *pFrom = ParseTime(a.pszValue, PARSE_TODAY, a.clock); break;
    default: *pTo = ParseTime(a.pszValue, PARSE_TODAY, a.clock); break;
  }
}

// Every option by its two-character key; an argument beginning with a key is
// that option, with the rest of the argument as its value.
struct OptionEntry {
  std::string_view key;
  void (*read)(const OptionArgument& a, Settings& s);
};

constexpr OptionEntry OPTION_TABLE[] = {
    {"v=", ReadVerbosity},
    {"/s", [](const OptionArgument&, Settings& s) { s.fSubdirs = true; }},
    {"+s", [](const OptionArgument&, Settings& s) { s.fSubdirs = true; }},
    {"-c", [](const OptionArgument&, Settings& s) { s.fChangeDir = false; }},
    {"/q", [](const OptionArgument&, Settings& s) { s.command.fQuery = true; }},
    {"+q", [](const OptionArgument&, Settings& s) { s.command.fQuery = true; }},
    {"/d", ReadDirsOnly},
    {"+d", ReadDirsOnly},
    {"/x", [](const OptionArgument&, Settings& s) { s.command.execMode = ExecMode::SPAWN; }},
    {"+x", [](const OptionArgument&, Settings& s) { s.command.execMode = ExecMode::SPAWN; }},
    {"/b", [](const OptionArgument&, Settings& s) { s.command.execMode = ExecMode::BATCH; }},
    {"+b", [](const OptionArgument&, Settings& s) { s.command.execMode = ExecMode::BATCH; }},
    {"w=", ReadSavedBatch},
    {"J=", ReadJobList},
    {"j=", [](const OptionArgument& a, Settings& s) { s.command.nJobs = JobsValue(a.arg, a.Value()); }},
    {"-0", [](const OptionArgument&, Settings& s) { s.fNulInput = true; }},
    {"P=", [](const OptionArgument& a, Settings& s) { s.pszPathVar = a.pszValue; }},
    {"p=", [](const OptionArgument& a, Settings& s) { AddSpecification(s, a.pszValue, false); }},
    {"/r", [](const OptionArgument&, Settings& s) { s.fRegex = true; }},
    {"+r", [](const OptionArgument&, Settings& s) { s.fRegex = true; }},
    {"x=", [](const OptionArgument& a, Settings& s) { AddExclusion(s, a.pszValue); }},
    {"S=", [](const OptionArgument& a, Settings& s) { s.separators = a.Value(); }},
    {"a=", ReadAttributes},
    {"a!", ReadAttributes},
    {"a$", ReadAttributes},
    {"a+", ReadAttributes},
    {"s=", ReadSize},
    {"s}", ReadSize},
    {"s{", ReadSize},
    {"d=", ReadDate},
    {"d}", ReadDate},
    {"d{", ReadDate},
    {"l=", ReadDate},
    {"l}", ReadDate},
    {"l{", ReadDate},
    {"c=", ReadDate},
    {"c}", ReadDate},
    {"c{", ReadDate},
};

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
    const auto* entry = std::find_if(std::begin(OPTION_TABLE), std::end(OPTION_TABLE),
                                     [key](const OptionEntry& e) { return e.key == key; });
    if (entry != std::end(OPTION_TABLE)) {
      entry->read(OptionArgument{arg, pszArg + 2, clock}, s);
      return;
    }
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
