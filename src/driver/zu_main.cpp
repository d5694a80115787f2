#include "driver/zu_main.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "command/execute.h"
#include "command/pipeline.h"
#include "driver/reports.h"
#include "driver/run_options.h"
#include "driver/usage.h"
#include "platform/clock.h"
#include "platform/filesys.h"
#include "platform/process.h"
#include "select/criteria.h"
#include "select/fits.h"
#include "select/name_pattern.h"
#include "support/ask.h"
#include "support/cstring.h"
#include "time/time_expr.h"
#include "walk/sources.h"
#include "walk/walker.h"

namespace zu {

namespace {

constexpr int STATUS_BAD_ARGUMENT = -1;
constexpr int HELP_PAGE_LINES = 22;

// Decimal value of a text as atoi/atol read it (blanks, an optional sign,
// leading digits; 0 when there are none), saturating instead of overflowing.
int64_t DecimalValue(const char* psz) {
  while (*psz == ' ' || (*psz >= '\t' && *psz <= '\r')) ++psz;
  bool fNegative = false;
  if (*psz == '+' || *psz == '-') fNegative = *psz++ == '-';
  int64_t value = 0;
  for (; *psz >= '0' && *psz <= '9'; ++psz) {
    const int digit = *psz - '0';
    if (value > (INT64_MAX - digit) / 10) {
      value = INT64_MAX;
      while (psz[1] >= '0' && psz[1] <= '9') ++psz;
      continue;
    }
    value = value * 10 + digit;
  }
  return fNegative ? -value : value;
}

// A verbosity is a 32-bit number read as an int and compared unsigned, so
// v=-1 is the largest verbosity.
uint32_t VerbosityValue(const char* psz) {
  int64_t value = DecimalValue(psz);
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return static_cast<uint32_t>(static_cast<int32_t>(value));
}

// Size bounds are 64-bit; a negative value acts as its unsigned value, so
// s{-1 puts no upper limit on the size.
uint64_t SizeValue(const char* psz) { return static_cast<uint64_t>(DecimalValue(psz)); }

void AddSpecification(char* pszSpec, bool fCompile) {
  CRunOptions& o = gOptions;
  o.apszSpecs.push_back(pszSpec);
  o.aSpecPatterns.emplace_back();
  if (fCompile) CompileFileSpec(pszSpec, o.aSpecPatterns.back(), PATTERN_INIT_SIZE);
  o.nSpecs = static_cast<int>(o.apszSpecs.size());
}

void AddExclusion(const char* pszSpec) {
  CRunOptions& o = gOptions;
  o.apszExcludes.push_back(pszSpec);
  o.aExcludePatterns.emplace_back();
  CompileFileSpec(pszSpec, o.aExcludePatterns.back(), PATTERN_INIT_SIZE);
  o.nExcludes = static_cast<int>(o.apszExcludes.size());
}

// The date options: the letter picks the kind of date, the operator the bounds.
bool ReadDateOption(char cKind, char cOperator, const char* pszValue) {
  CRunOptions& o = gOptions;
  TIMEVAL* pFrom = nullptr;
  TIMEVAL* pTo = nullptr;
  switch (cKind) {
    case 'd': pFrom = &o.tmWriteFrom(); pTo = &o.tmWriteTo(); break;
    case 'l': pFrom = &o.tmAccessFrom(); pTo = &o.tmAccessTo(); break;
    case 'c': pFrom = &o.tmCreateFrom(); pTo = &o.tmCreateTo(); break;
    default: return false;
  }
  if (cOperator != '=' && cOperator != '}' && cOperator != '{') return false;
  // From the first date option on, every command started sees TZ=GMT.
  SetChildTimeZoneGmt();
  const HostClock clock;
  switch (cOperator) {
    case '=': ParseDateWindow(pszValue, clock, pFrom, pTo); break;
    case '}': *pFrom = ParseTime(pszValue, PARSE_TODAY, clock); break;
    default: *pTo = ParseTime(pszValue, PARSE_TODAY, clock); break;
  }
  return true;
}

bool KeyIs(std::string_view key, const char* pszA, const char* pszB = nullptr) {
  return key == pszA || (pszB != nullptr && key == pszB);
}

}  // namespace

// Keys are the first two characters, case-sensitive; every other argument is
// a file specification.
void ReadOption(char* pszArg) {
  CRunOptions& o = gOptions;
  const size_t cch = std::strlen(pszArg);
  if (cch >= 2) {
    const std::string_view key(pszArg, 2);
    char* pszValue = pszArg + 2;
    if (KeyIs(key, "v=", "/v")) {
      o.nVerbosity = VerbosityValue(pszValue);
      if (o.nVerbosity >= 10) o.ulWalkFlags |= WALK_VERBOSE;
      return;
    }
    if (KeyIs(key, "/s", "+s")) { o.fSubdirs = 1; return; }
    if (KeyIs(key, "-c")) { o.fChangeDir = 0; return; }
    if (KeyIs(key, "/q", "+q")) { o.fQuery = 1; return; }
    if (KeyIs(key, "/d", "+d")) {
      o.fDirsOnly = 1;
      o.ulFindAttr |= FILE_DIRECTORY;
      return;
    }
    if (KeyIs(key, "/x", "+x")) { o.nExecMode = EXEC_SPAWN; return; }
    if (KeyIs(key, "/b", "+b")) { o.nExecMode = EXEC_BATCH; return; }
    if (KeyIs(key, "w=", "/w")) {
      o.nExecMode = EXEC_SAVED_BATCH;
      o.pszSaveName = pszValue;
      return;
    }
    if (KeyIs(key, "P=", "/P")) { o.pszPathVar = pszValue; return; }
    if (KeyIs(key, "p=", "/p")) { AddSpecification(pszValue, false); return; }
    if (KeyIs(key, "/r", "+r")) { o.fRegex = 1; return; }
    if (KeyIs(key, "x=")) { AddExclusion(pszValue); return; }
    if (KeyIs(key, "S=")) { o.pszSeparators = pszValue; return; }
    if (KeyIs(key, "a=")) { ParseAttributeSpec(o.critEqual, pszValue); return; }
    if (KeyIs(key, "a!")) { ParseAttributeSpec(o.critNoneOf, pszValue); return; }
    if (KeyIs(key, "a$")) { ParseAttributeSpec(o.critAnyOf, pszValue); return; }
    if (KeyIs(key, "a+")) {
      ParseAttributeSpec(o.critAlsoFind, pszValue);
      o.ulFindAttr |= o.attrPlus();
      return;
    }
    if (KeyIs(key, "s=")) { o.cbSizeEqual() = SizeValue(pszValue); return; }
    if (KeyIs(key, "s}")) { o.cbSizeFrom() = SizeValue(pszValue); return; }
    if (KeyIs(key, "s{")) { o.cbSizeTo() = SizeValue(pszValue); return; }
    if (ReadDateOption(key[0], key[1], pszValue)) return;
  }
  AddSpecification(pszArg, true);
}

namespace {

// The guard against a first argument that does not look like a command.
// Returns false when the user said no.
bool ConfirmCommandLine(const char* pszCommand) {
  if (std::strchr(pszCommand, '@') != nullptr || std::strchr(pszCommand, ' ') != nullptr) return true;
  std::string question = "(";
  question += pszCommand;
  question += ") Does not appear to be a command line.\nExecute anyway?";
  return AskUser(question.c_str(), ASK_YES | ASK_NO, ANSWER_YES) != ANSWER_NO;
}

int ShowUsage() {
  const int nUsed = ShowBanner("ZU", "Do X to all files fitting specification Y", BuildDate());
  PageText(pszHelpText, PAGE_PAUSE | ASK_ERASE, nUsed, HELP_PAGE_LINES, stdout);
  return 0;
}

int RunDriver(int argc, char** argv) {
  CRunOptions& o = gOptions;
  if (argc < 2) return ShowUsage();

  o.pszCommand = argv[1];
  if (!ConfirmCommandLine(o.pszCommand)) return 0;

  for (int i = 2; i < argc; ++i) ReadOption(argv[i]);

  if (o.nVerbosity >= 5) ShowDateRanges();

  if (o.nExcludes != 0 && o.fRegex == 0) {
    std::fputs("Exclude Spec only valid if Regular Expressions are enabled +r ", stderr);
    return STATUS_BAD_ARGUMENT;
  }

  const bool fBatch = o.nExecMode == EXEC_BATCH || o.nExecMode == EXEC_SAVED_BATCH;
  if (fBatch) OpenBatchFile();

  _getcwd(o.szStartDir);
  std::atexit(ShowTotals);

  if (o.pszPathVar != nullptr) {
    WalkPathDirs(o.pszPathVar);
  } else if (o.nSpecs != 0) {
    WalkFileSpecs();
  } else {
    RunStdinLines();
  }

  ChangeDriveDir(o.szStartDir.c_str());
  // A completed run ends with status 0 (the batch modes report FinishBatch's
  // result, which is 0 unless the run has already ended on a failure).
  return fBatch ? FinishBatch() : 0;
}

}  // namespace

int ReplaceChar(char* psz, char cFrom, char cTo) {
  int n = 0;
  for (; *psz != '\0'; ++psz) {
    if (*psz == cFrom) {
      *psz = cTo;
      ++n;
    }
  }
  return n;
}

int WalkFileSpecs() {
  CRunOptions& o = gOptions;
  if (o.fSubdirs) o.ulWalkFlags |= WALK_RECURSE;
  if (o.fChangeDir) o.ulWalkFlags |= WALK_CHANGE_DIR;

  for (o.iCurSpec = 0; o.iCurSpec < o.nSpecs; ++o.iCurSpec) {
    char* pszSpec = o.apszSpecs[o.iCurSpec];
    if (!o.fRegex) {
      // '\' is accepted as the directory separator.
      ReplaceChar(pszSpec, '\\', '/');
      ForEachFile(ProcessFoundFile, pszSpec, o.ulFindAttr | FIND_DEFER_EXTENDED, o.ulWalkFlags, 0);
      continue;
    }
    // A regular expression names entries of the directory before its last
    // '/'; the whole directory is listed and the pattern picks the entries.
    char* pszSlash = std::strrchr(pszSpec, '/');
    std::string search;
    if (pszSlash != nullptr) {
      *pszSlash = '\0';
      search = MakePath("*", "*", pszSpec, nullptr);
    } else {
      pszSpec[0] = '\0';
      search = MakePath("*", "*", nullptr, nullptr);
    }
    ReplaceChar(search.data(), '\\', '/');
    ForEachFile(ProcessFoundFile, search.c_str(), o.ulFindAttr | FIND_DEFER_EXTENDED, o.ulWalkFlags, 0);
  }
  return 0;
}

int ProcessFoundFile(const FILEFINDBUF3* pEntry, const char* pszPrefix, int /*nUser*/) {
  CRunOptions& o = gOptions;
  const CNamePattern* pPattern = o.fRegex ? &o.aSpecPatterns[o.iCurSpec] : nullptr;
  if (!FileFitsSpec(pEntry, pPattern)) return 0;

  std::string name;
  if (pszPrefix != nullptr) name = pszPrefix;
  name += pEntry->achName;
  if (ExpandFileCommand(name.c_str()) != 0) {
    ++o.cFilesDone;
    o.cbBytesDone += pEntry->cbFile;
  }
  return 0;
}

int ZuMain(int argc, char** argv) {
  try {
    return RunDriver(argc, argv);
  } catch (const CException& e) {
    std::fputs(e.GetText(), stderr);
    std::fflush(stderr);
    std::exit(STATUS_BAD_ARGUMENT);
  }
}

}  // namespace zu
