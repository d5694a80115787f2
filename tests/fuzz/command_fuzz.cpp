// The option loop (ReadOption for every argument), then the command expansion
// and the subcommand walk for some paths (ExpandFileCommand), or the lines of
// standard input (RunStdinLines), with a child runner that records instead of
// starting anything.
//
// Input: byte 0 the number of options (mod 12); byte 1 the keyboard script
// (four keys of two bits each, cycled: y, n, Return, a); byte 2 switches
// (bit 0: names from standard input instead of paths, bit 1: spawns fail);
// then lines: the template, the options, and the paths or input lines. The
// answers to @'prompt' questions come from standard input too.
//
// Left out on purpose: a q key (it ends the process, as it should), the batch
// modes (/b and w= write a real file; they run as shell mode here), and
// arguments that would hand the regex library a text it cannot compile
// (CompileFileSpec ends the process then, as it should).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command/confirm.h"
#include "command/pipeline.h"
#include "driver/reports.h"
#include "driver/run_options.h"
#include "driver/zu_main.h"
#include "fuzz_support.h"
#include "pattern_support.h"
#include "platform/console.h"
#include "platform/process.h"
#include "support/ask.h"
#include "time/time_expr.h"
#include "walk/sources.h"

using namespace zu;

namespace {

uint8_t gKeyScript = 0;
unsigned gKeyIndex = 0;
bool gSpawnFails = false;

int NextKey() {
  static const char kKeys[] = {'y', 'n', '\r', 'a'};
  const int key = kKeys[(gKeyScript >> (2 * (gKeyIndex % 4))) & 3];
  ++gKeyIndex;
  return key;
}

// What would start must hold what the command buffer can: 511 characters.
int RecordChild(const ChildRecord& child) {
  switch (child.kind) {
    case ChildRecord::kShell:
      if (child.words.size() != 1) fuzz::Fail("shell text is one word", "");
      if (child.words[0].size() > CMD_BUF_SIZE - 1) fuzz::Fail("shell text too long", child.words[0]);
      return 0;
    case ChildRecord::kSpawn: {
      if (child.words.empty()) fuzz::Fail("spawn without a program", "");
      size_t cch = 0;
      for (const std::string& w : child.words) {
        if (w.empty() || w.find(' ') != std::string::npos) fuzz::Fail("spawn word", w);
        cch += w.size() + 1;
      }
      if (cch > CMD_BUF_SIZE) fuzz::Fail("spawn words too long", child.words[0]);
      return gSpawnFails ? -1 : 0;
    }
    case ChildRecord::kScript:
      fuzz::Fail("script run outside the batch modes", "");
  }
  return 0;
}

void ResetRun() {
  for (CNamePattern& slot : gOptions.aSpecPatterns) fuzz::FreePattern(slot);
  for (CNamePattern& slot : gOptions.aExcludePatterns) fuzz::FreePattern(slot);
  gOptions = CRunOptions{};
  nStickyAnswer = 0;
  szLastAnswer.clear();
}

// An argument is kept when neither reading of it can reach the regex library
// with a text it rejects: as a specification (the whole text) or as the value
// of x= (the text after the key).
bool SafeArgument(const std::string& arg) {
  if (!fuzz::CompilesQuickly(arg.c_str())) return false;
  return arg.size() < 2 || fuzz::CompilesQuickly(arg.c_str() + 2);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  fuzz::QuietStdout();
  SetKeySourceForTesting(NextKey);
  SetChildRunnerForTesting(RecordChild);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::CInput in(data, size);
  const size_t nOpts = in.Byte() % 12;
  gKeyScript = in.Byte();
  gKeyIndex = 0;
  const uint8_t switches = in.Byte();
  gSpawnFails = (switches & 2) != 0;

  // The argument texts outlive the option loop: gOptions points into them.
  std::vector<std::string> args;
  args.push_back(fuzz::CText(in.Field('\n')));
  for (size_t i = 0; i < nOpts && !in.Empty(); ++i) {
    std::string arg = fuzz::CText(in.Field('\n'));
    if (SafeArgument(arg)) args.push_back(std::move(arg));
  }
  const std::string rest = in.Rest();

  ResetRun();
  CRunOptions& o = gOptions;
  o.pszCommand = args[0].c_str();
  try {
    for (size_t i = 1; i < args.size(); ++i) ReadOption(args[i].data());
  } catch (const CException&) {
    // A malformed date ends the run before anything runs.
    ResetRun();
    return 0;
  }
  if (o.nVerbosity >= 5) ShowDateRanges();
  if (o.nExcludes != 0 && o.fRegex == 0) {  // the driver refuses this run
    ResetRun();
    return 0;
  }
  if (o.nExecMode == EXEC_BATCH || o.nExecMode == EXEC_SAVED_BATCH) o.nExecMode = EXEC_SHELL;

  // Standard input: the input lines, or the prompt answers.
  std::string input = rest;
  std::FILE* pSavedStdin = stdin;
  std::FILE* pInput = fmemopen(input.data(), input.size(), "r");
  if (pInput == nullptr) pInput = std::fopen("/dev/null", "r");
  if (pInput == nullptr) std::abort();
  stdin = pInput;

  if (switches & 1) {
    RunStdinLines();
  } else {
    fuzz::CInput paths(reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
    for (int i = 0; i < 8 && !paths.Empty(); ++i) {
      const std::string path = fuzz::CText(paths.Field('\n'));
      const int r = ExpandFileCommand(path.c_str());
      if (r != 0 && r != 1) fuzz::Fail("ExpandFileCommand result", path);
    }
  }

  stdin = pSavedStdin;
  std::fclose(pInput);
  ResetRun();
  return 0;
}
