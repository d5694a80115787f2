// The option loop (ReadOption for every argument, then FinishSettings), then
// the command pipeline for some paths (ExpandFileCommand) or for the lines of
// standard input (RunStdinLines), on fake services: the starts are recorded,
// the batch file is in memory, the keys and the input come from the fuzz
// input.
//
// Input: byte 0 the number of options (mod 12); bytes 1-8 the keyboard
// script (the low 4 bits of each pick a key: y n a q, their upper-case
// forms, Return, blank, other keys); byte 9 switches (bit 0: names from
// standard input instead of paths, bit 1: spawns fail, bit 2: the batch
// file takes only byte 10 times 8 bytes, bit 3: standard input holds
// NUL-separated names); then lines: the template, the options, and the paths
// (DIR\001NAME runs NAME in /DIR) or the input lines. The answers to
// @'prompt' questions come from standard input too.
//
// Checks: what would start fits the command buffer (511 characters of shell
// text, 512 bytes of words with their terminators); a word to start is never
// empty, and a value is never split across words; nothing starts directly
// in the batch modes, and only /b runs its script, once.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../helpers/fakes.h"
#include "command/batch_script.h"
#include "command/pipeline.h"
#include "command/runner.h"
#include "driver/options.h"
#include "driver/reports.h"
#include "driver/settings.h"
#include "fuzz_support.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/filesys.h"
#include "support/ask.h"
#include "support/exceptions.h"

using namespace zu;
using zutest::LaunchRecord;

namespace {

constexpr const char* START_DIR = "/start";

std::vector<int> KeyScript(fuzz::CInput& in) {
  static const int KEYS[16] = {'y', 'n', 'a', 'q', 'Y', 'N', 'A', 'Q', '\r', ' ', 'x', 0, 255, 'y', 'n', 'y'};
  std::vector<int> keys;
  for (int i = 0; i < 8; ++i) keys.push_back(KEYS[in.Byte() & 15]);
  return keys;
}

void CheckShellText(const std::string& text) {
  if (text.size() > CMD_BUF_SIZE - 1) fuzz::Fail("shell text too long", text);
}

void CheckWords(const std::vector<std::string>& words) {
  if (words.empty()) fuzz::Fail("start without a program", "");
  if (words.size() > static_cast<size_t>(MAX_SPAWN_ARGS - 2)) fuzz::Fail("more than 28 words started", words[0]);
  size_t cch = 0;
  for (const std::string& w : words) {
    if (w.empty()) fuzz::Fail("empty word started", words[0]);
    cch += w.size() + 1;
  }
  if (cch > CMD_BUF_SIZE) fuzz::Fail("words too long", words[0]);
}

// The values a subcommand holds outside its prompt: each must stand whole in
// one word of what starts for it.
std::vector<std::string> ValuesOf(const ParsedSubcommand& sub, const VariableValues& values) {
  std::vector<std::string> out;
  for (const auto* pieces : {&sub.before, &sub.after}) {
    for (const TemplatePiece& p : *pieces) {
      if (p.kind != TemplatePiece::Kind::VALUE) continue;
      const auto v = values.Get(p.slot);
      if (v && !v->empty()) out.emplace_back(*v);
    }
  }
  return out;
}

bool HoldsWhole(const std::vector<std::string>& words, const std::vector<std::string>& values) {
  for (const std::string& v : values) {
    bool fFound = false;
    for (const std::string& w : words) fFound = fFound || w.find(v) != std::string::npos;
    if (!fFound) return false;
  }
  return true;
}

// The starts of one file under /x, in order, each matched to a later
// subcommand whose values it holds whole.
void CheckNeverSplit(const ParsedTemplate& tmpl, const VariableValues& values, const std::vector<LaunchRecord>& records,
                     size_t iFirst) {
  size_t iSub = 0;
  for (size_t i = iFirst; i < records.size(); ++i) {
    const LaunchRecord& r = records[i];
    if (r.kind != LaunchRecord::Kind::SPAWN && r.kind != LaunchRecord::Kind::CAPTURED_SPAWN) continue;
    while (iSub < tmpl.subcommands.size() && !HoldsWhole(r.argv, ValuesOf(tmpl.subcommands[iSub], values))) ++iSub;
    if (iSub == tmpl.subcommands.size()) fuzz::Fail("a value split across words", r.Joined());
    ++iSub;
  }
}

void CheckRecords(const CommandSettings& s, const std::vector<LaunchRecord>& records, bool fFinished) {
  size_t cScripts = 0;
  for (const LaunchRecord& r : records) {
    switch (r.kind) {
      case LaunchRecord::Kind::SHELL:
      case LaunchRecord::Kind::CAPTURED_SHELL:
        if (s.Batch()) fuzz::Fail("a command started in a batch mode", r.text);
        CheckShellText(r.text);
        break;
      case LaunchRecord::Kind::SPAWN:
      case LaunchRecord::Kind::CAPTURED_SPAWN:
        if (s.Batch()) fuzz::Fail("a program started in a batch mode", r.Joined());
        CheckWords(r.argv);
        break;
      case LaunchRecord::Kind::SCRIPT:
        if (s.execMode != ExecMode::BATCH) fuzz::Fail("a script run outside /b", r.text);
        ++cScripts;
        break;
    }
  }
  if (cScripts > 1 || (cScripts == 1 && !fFinished)) fuzz::Fail("the script ran other than once at the end", "");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  // The error stream is standard error: no file is ever made.
  unsetenv("ERROR_OUTPUT");
  setenv("TEMP", "/fuzz-temp", 1);
  fuzz::QuietStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::CInput in(data, size);
  const size_t nOpts = in.Byte() % 12;
  zutest::ScriptedKeyboard keyboard(KeyScript(in));
  const uint8_t switches = in.Byte();
  const size_t cbBatchRoom = static_cast<size_t>(in.Byte()) * 8;

  // The argument texts outlive the option loop: the settings point into them.
  std::vector<std::string> args;
  args.push_back(fuzz::CText(in.Field('\n')));
  for (size_t i = 0; i < nOpts && !in.Empty(); ++i) args.push_back(fuzz::CText(in.Field('\n')));
  const std::string rest = in.Rest();

  const FixedClock clock(fuzz::FUZZ_NOW);
  const HostEnvironment env;
  const zutest::FixedSystemInfo sysinfo(20, 40);
  Settings settings;
  settings.command.command = args[0];
  zutest::RecordingReporter reporter;
  try {
    for (size_t i = 1; i < args.size(); ++i) ReadOption(args[i].c_str(), settings, clock);
    if (settings.command.nVerbosity >= 5) ShowDateRanges(settings.selection, reporter);
    FinishSettings(settings, sysinfo, env);
  } catch (const OptionError& e) {
    // A refused value ends the run before anything runs, with one line.
    const std::string text = e.GetText();
    if (text.empty() || text.find('\n') != std::string::npos) fuzz::Fail("option message", text);
    return 0;
  } catch (const CException&) {
    return 0;  // a date that cannot be read
  }
  const CommandSettings& s = settings.command;

  zutest::RecordingLauncher launcher;
  launcher.fFailSpawns = (switches & 2) != 0;
  zutest::StringInput input(rest);

  zutest::MemoryScriptFileHost files;
  if (switches & 4) {
    files.next = std::make_shared<zutest::ScriptFileState>();
    files.next->failAfter = cbBatchRoom;
  }
  zutest::MemoryStandardStreams streams;
  HostDirectories dirs;
  Asker asker(keyboard, streams, stdout);
  CommandState state;

  bool fFinished = false;
  try {
    const std::unique_ptr<Runner> runner =
        MakeRunner(s, RunnerServices{reporter, streams, launcher, files, env, dirs, START_DIR, WorkDir{}});
    CommandContext ctx{s, state, *runner, asker, input, reporter};
    const CommandDir startDir{WorkDir{}, START_DIR};
    bool fQuit = false;
    if (switches & 1) {
      RunStdinLines(ctx, startDir, (switches & 8) ? '\0' : '\n', &fQuit);
    } else {
      fuzz::CInput paths(reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
      for (int i = 0; i < 8 && !paths.Empty() && !fQuit; ++i) {
        const std::string line = fuzz::CText(paths.Field('\n'));
        const size_t iSep = line.find('\001');
        const std::string dir = iSep == std::string::npos ? std::string(START_DIR) : "/" + line.substr(0, iSep);
        const std::string path = iSep == std::string::npos ? line : line.substr(iSep + 1);
        const size_t iFirst = launcher.records.size();
        const FileOutcome outcome = ExpandFileCommand(ctx, path, CommandDir{WorkDir{}, dir});
        if (outcome != FileOutcome::DONE && outcome != FileOutcome::DECLINED && outcome != FileOutcome::REFUSED &&
            outcome != FileOutcome::QUIT) {
          fuzz::Fail("ExpandFileCommand outcome", path);
        }
        fQuit = outcome == FileOutcome::QUIT;
        if (s.execMode == ExecMode::SPAWN && s.nJobs <= 1) {
          VariableValues values;
          FillPathValues(path, values);
          CheckNeverSplit(s.tmpl, values, launcher.records, iFirst);
        }
      }
    }
    runner->Finish(fQuit);
    fFinished = !fQuit;
  } catch (const SystemCallFailure& e) {
    // A failing call on the batch file ends the run with its code.
    if (e.Status() <= 0 || e.Status() > 255) fuzz::Fail("exit status of a failing call", std::to_string(e.Status()));
  }
  CheckRecords(s, launcher.records, fFinished);
  for (const auto& file : files.files) {
    if (!file->content.empty() && file->content.back() != '\n' && !file->failAfter) {
      fuzz::Fail("a batch line without its line end", file->content);
    }
  }
  return 0;
}
