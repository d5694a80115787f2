#include "driver/zu_main.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "command/pipeline.h"
#include "command/runner.h"
#include "driver/options.h"
#include "driver/reports.h"
#include "driver/run_state.h"
#include "driver/settings.h"
#include "driver/usage.h"
#include "platform/batchfile.h"
#include "platform/child_events.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/filesys.h"
#include "platform/input.h"
#include "platform/keyboard.h"
#include "platform/oserror.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/standard_streams.h"
#include "platform/sysinfo.h"
#include "platform/worker_pool.h"
#include "select/fits.h"
#include "support/ascii.h"
#include "support/cstring.h"
#include "support/exceptions.h"
#include "support/pager.h"
#include "support/reporter.h"
#include "time/time_expr.h"
#include "walk/sources.h"
#include "walk/walker.h"

namespace zu {

namespace {

constexpr int STATUS_BAD_ARGUMENT = STATUS_REFUSED;  // -1
constexpr int STATUS_INCOMPLETE = 1;
constexpr int STATUS_SIGNAL_BASE = 128;  // + the signal's number
constexpr int HELP_PAGE_LINES = 22;

// The guard against a first argument that does not look like a command.
// Returns false when the user said no.
bool ConfirmCommandLine(const char* pszCommand, Asker& asker) {
  if (std::strchr(pszCommand, '@') != nullptr || std::strchr(pszCommand, ' ') != nullptr) return true;
  std::string question = "(";
  question += EscapeControls(pszCommand);
  question += ") Does not appear to be a command line.\nExecute anyway?";
  return asker.AskUser(question.c_str(), ASK_YES | ASK_NO, ANSWER_YES) != ANSWER_NO;
}

// The help pauses after each page on a terminal; into a pipe or a file it is
// written whole.
int ShowUsage(Services& services, Asker& asker) {
  std::FILE* out = services.streams.File(StandardStream::OUTPUT);
  const int nUsed = ShowBanner("ZU", "Do X to all files fitting specification Y", BuildDate(), services.sysinfo, out);
  if (nUsed < 0) return STATUS_BAD_ARGUMENT;
  const uint32_t ulFlags = services.streams.OutputIsTerminal() ? PAGE_PAUSE | ASK_ERASE : 0;
  PageText(pszHelpText, ulFlags, nUsed, HELP_PAGE_LINES, out, asker);
  return 0;
}

// The per-file dispatch: the selection test, then the file's command, then
// the count.
class FileVisitor final : public WalkVisitor {
 public:
  FileVisitor(const Settings& settings, RunState& state, CommandContext& ctx, const CNamePattern* pPattern,
              bool fInEntryDirectory)
      : settings_(settings), state_(state), ctx_(ctx), pPattern_(pPattern), fInEntryDir_(fInEntryDirectory) {}

  WalkAnswer OnEntry(const FoundEntry& found, std::string_view prefix) override {
    const FILEFINDBUF3& entry = found.Record();
    // The run's own batch file is never handed to the command.
    if (ctx_.runner.IsOwnFile(entry.idDevice, entry.idInode)) return WalkAnswer::CONTINUE;
    if (!FileFitsSpec(found, settings_.selection, pPattern_)) return WalkAnswer::CONTINUE;

    name_.assign(prefix.data(), prefix.size());
    name_ += entry.achName;
    const CommandDir dir = fInEntryDir_ ? CommandDir{WorkDir{found.DirectoryDescriptor()}, found.DirectoryPath()}
                                        : CommandDir{WorkDir{state_.startDir.Descriptor()}, state_.startDirPath};
    switch (ExpandFileCommand(ctx_, name_, dir)) {
      case FileOutcome::DONE:
        ++state_.cFilesDone;
        state_.cbBytesDone += entry.cbFile;
        break;
      case FileOutcome::DECLINED: break;
      case FileOutcome::REFUSED: ctx_.reporter.MarkIncomplete(); break;
      case FileOutcome::QUIT:
      case FileOutcome::STOPPED: return WalkAnswer::STOP;
    }
    return WalkAnswer::CONTINUE;
  }

  // What the walk could not take in is reported, and makes the run
  // incomplete; an entry that could not be described, only when what its
  // name and listing tell would have taken it.
  void OnError(const WalkError& error) override {
    if (error.kind == WalkError::Kind::NOT_EXAMINED && !MightFitSpec(*error.pEntry, settings_.selection, pPattern_)) {
      return;
    }
    ctx_.reporter.Message(WalkErrorText(error));
    ctx_.reporter.MarkIncomplete();
  }

  // The verbose walk's echo goes where the run's own reports go.
  void OnSearch(std::string_view spec) override { ctx_.reporter.Report(StrCat({"ForEachFile: ", spec, "\n"})); }

 private:
  const Settings& settings_;
  RunState& state_;
  CommandContext& ctx_;
  const CNamePattern* pPattern_;
  bool fInEntryDir_;
  std::string name_;
};

// The search's mask: the attribute bits, the extended attribute read last,
// and only the dates the selection tests.
uint32_t SearchMask(const Settings& settings) {
  const SelectionSettings& sel = settings.selection;
  uint32_t mask = settings.ulFindAttr | FIND_DEFER_EXTENDED;
  if (sel.critAtLeast.tmWrite == 0 && sel.critAtMost.tmWrite == 0) mask |= FIND_NO_WRITE_DATE;
  if (sel.critAtLeast.tmAccess == 0 && sel.critAtMost.tmAccess == 0) mask |= FIND_NO_ACCESS_DATE;
  if (sel.critAtLeast.tmCreate == 0 && sel.critAtMost.tmCreate == 0) mask |= FIND_NO_CREATE_DATE;
  if (sel.fDirsOnly) mask |= FIND_DIRECTORY_KINDS;
  // Without a date or size test every entry whose name fits asks for its
  // attribute word.
  constexpr uint32_t NO_DATES = FIND_NO_WRITE_DATE | FIND_NO_ACCESS_DATE | FIND_NO_CREATE_DATE;
  const bool fSizeTest = sel.critEqual.cbSize != 0 || sel.critAtLeast.cbSize != 0 || sel.critAtMost.cbSize != 0;
  if ((mask & NO_DATES) == NO_DATES && !fSizeTest) mask |= FIND_AHEAD_EXTENDED;
  return mask;
}

// One walk; false when the user quit.
bool Walk(const Settings& settings, RunState& state, CommandContext& ctx, FileSystem& fs, std::string_view spec,
          const CNamePattern* pPattern, uint32_t ulFlags) {
  FileVisitor visitor(settings, state, ctx, pPattern, (ulFlags & WALK_CHANGE_DIR) != 0);
  // Under /r the search passes over the names the patterns refuse before it
  // describes them.
  std::optional<SpecNameFilter> names;
  if (pPattern != nullptr) names.emplace(settings.selection, *pPattern);
  fs.SetNameFilter(names ? &*names : nullptr);
  const WalkOutcome outcome =
      ForEachFile(fs, visitor, spec, SearchMask(settings), ulFlags, state.startDir.Descriptor());
  fs.SetNameFilter(nullptr);
  return !outcome.fStopped;
}

uint32_t WalkFlags(const Settings& settings) {
  uint32_t ulFlags = 0;
  if (settings.fSubdirs) ulFlags |= WALK_RECURSE;
  if (settings.fWalkVerbose) ulFlags |= WALK_VERBOSE;
  return ulFlags;
}

// The command-line specifications walked in turn; false when the user quit.
bool WalkFileSpecs(const Settings& settings, RunState& state, CommandContext& ctx, FileSystem& fs) {
  uint32_t ulFlags = WalkFlags(settings);
  if (settings.fChangeDir) ulFlags |= WALK_CHANGE_DIR;
  for (const FileSpec& spec : settings.specs) {
    std::string search;
    const CNamePattern* pPattern = nullptr;
    if (!settings.fRegex) {
      search = spec.text;
    } else {
      // A regular expression names entries of the directory before its last
      // '/'; the whole directory is listed and the pattern picks the entries.
      const size_t slash = spec.text.rfind('/');
      const std::string dir = slash != std::string::npos ? spec.text.substr(0, slash) : std::string();
      search = MakePath("*", "*", slash != std::string::npos ? dir.c_str() : nullptr, nullptr);
      pPattern = &spec.pattern;
    }
    // '\' is accepted as the directory separator.
    for (char& c : search) c = c == '\\' ? '/' : c;
    if (!Walk(settings, state, ctx, fs, search, pPattern, ulFlags)) return false;
  }
  return true;
}

// The P= source: every specification in every listed directory; the commands
// run in the start directory, with the listed directory in front of the name.
bool WalkPathDirs(const Settings& settings, RunState& state, CommandContext& ctx, FileSystem& fs,
                  const Environment& env) {
  const char* pszValue = env.Get(settings.pszPathVar);
  if (pszValue == nullptr) return true;
  bool fGoOn = true;
  const uint32_t ulFlags = WalkFlags(settings);
  ForEachListedSpec(
      pszValue, settings.specs.size(),
      [&](const std::string& search, size_t iSpec) {
        const CNamePattern* pPattern = settings.fRegex ? &settings.specs[iSpec].pattern : nullptr;
        fGoOn = Walk(settings, state, ctx, fs, search, pPattern, ulFlags);
        return fGoOn;
      },
      [&](size_t iSpec) -> const std::string& { return settings.specs[iSpec].text; });
  return fGoOn;
}

// Standard output must have taken everything: a full disk or a closed
// descriptor is a failed run.
bool StandardOutputWritten(Services& services) {
  const int err = services.streams.FlushOutput();
  if (err == 0) return true;
  services.reporter.Message(StrCat({"zu: standard output: ", std::strerror(err), "\n"}));
  return false;
}

// How a run ended: its exit status and, when a command's signal stopped it,
// that signal.
struct RunEnd {
  RunEnd(int statusIn) : status(statusIn) {}  // a run that no signal stopped
  static RunEnd StoppedBy(int sig) {
    RunEnd end(STATUS_SIGNAL_BASE + sig);
    end.nStopSignal = sig;
    return end;
  }
  int status;
  int nStopSignal = 0;
};

RunEnd RunSequence(int argc, char** argv, Services& services, RunState& state) {
  const bool fHelp =
      argc < 2 || (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0));
  if (fHelp || (argc == 2 && std::strcmp(argv[1], "--version") == 0)) {
    int status = 0;
    if (fHelp) {
      status = ShowUsage(services, state.asker);
    } else {
      services.streams.Write(StandardStream::OUTPUT, "zu " ZU_VERSION "\n");
    }
    return StandardOutputWritten(services) ? status : STATUS_INCOMPLETE;
  }

  Settings settings;
  settings.command.command = argv[1];
  // The options are read before the guard asks, so that its question goes
  // where the run's own output goes (never into a script on standard
  // output); a bad option is still reported only after the guard.
  std::optional<CException> optionError;
  try {
    for (int i = 2; i < argc; ++i) ReadOption(argv[i], settings, services.clock);
  } catch (const CException& e) {
    optionError = e;
  }
  Reporter& reporter = services.reporter;
  reporter.SendReportsToStandardError(ReportsGoToStandardError(settings));
  state.asker.SetFallbackToStandardError(reporter.ReportsToStandardError());
  if (!ConfirmCommandLine(argv[1], state.asker)) return 0;
  if (optionError) throw *optionError;
  if (settings.fDateOption) services.launcher.SetChildTimeZoneGmt();
  if (settings.command.nVerbosity >= 5) ShowDateRanges(settings.selection, reporter);
  FinishSettings(settings, services.sysinfo, services.env);

  services.dirs.CurrentPath(state.startDirPath);
  state.startDir = services.dirs.HoldCurrent();
  services.launcher.SetStartDirectory(state.startDirPath);

  // Commands running side by side keep the cores busy: the walk reads in turn.
  services.fs.SetReadAhead(settings.command.nJobs <= 1);
  const std::unique_ptr<Runner> runner = MakeRunner(
      settings.command, RunnerServices{reporter, services.streams, services.launcher, services.files, services.env,
                                       services.dirs, state.startDirPath, WorkDir{state.startDir.Descriptor()}});
  CommandContext ctx{settings.command, state.command, *runner, state.asker, services.input, reporter};

  const CommandDir startDir{WorkDir{state.startDir.Descriptor()}, state.startDirPath};
  bool fQuit = false;
  if (settings.pszPathVar != nullptr) {
    fQuit = !WalkPathDirs(settings, state, ctx, services.fs, services.env);
  } else if (!settings.specs.empty()) {
    fQuit = !WalkFileSpecs(settings, state, ctx, services.fs);
  } else {
    // A person typing the names must know that zu waits for them, and how
    // to end the list.
    if (services.input.IsTerminal()) {
      reporter.Message(
          StrCat({"zu: no file specification: reading names from the terminal, ",
                  settings.fNulInput ? "separated by NUL bytes (Ctrl-@)" : "one per line", "; end with Ctrl-D\n"}));
    }
    state.cFilesDone += RunStdinLines(ctx, startDir, settings.fNulInput ? '\0' : '\n', &fQuit);
  }
  // The start directory is current again (a deep walk holds its place through
  // the current directory), so that a relative w= name means what it said.
  services.dirs.MakeCurrent(state.startDir);
  // What is still to run runs; a quit answer ends the run here, and the batch
  // file is neither run nor saved then. A command whose reader is gone, or
  // that was interrupted, ends the run at once, as a shell reports it.
  if (!runner->Finish(fQuit)) reporter.MarkIncomplete();
  const CommandTally& tally = runner->Tally();
  if (tally.nStopSignal != 0) return RunEnd::StoppedBy(tally.nStopSignal);
  ShowTotals(settings, state, reporter);
  ShowFailedCommands(settings, tally, reporter);
  if (!StandardOutputWritten(services)) return STATUS_INCOMPLETE;
  return reporter.Incomplete() || tally.cFailedCommands != 0 ? STATUS_INCOMPLETE : 0;
}

}  // namespace

int RunZu(int argc, char** argv, Services& services, int* pnStopSignal) {
  if (pnStopSignal != nullptr) *pnStopSignal = 0;
  RunState state(services.keyboard, services.streams);
  try {
    const RunEnd end = RunSequence(argc, argv, services, state);
    if (pnStopSignal != nullptr) *pnStopSignal = end.nStopSignal;
    return end.status;
  } catch (const SystemCallFailure& e) {
    // Everything the run made is gone with the stack (the batch file among
    // it): the reason goes where such failures are told.
    services.reporter.ErrorStreamMessage(StrCat({e.GetText(), "\n"}));
    return e.Status();
  } catch (const CException& e) {
    services.reporter.Message(StrCat({e.GetText(), "\n"}));
    return e.Status();
  }
}

int ZuMain(int argc, char** argv) {
  HostClock clock;
  TerminalKeyboard keyboard;
  // One pool of threads serves the host layer: the walk's readers of the
  // directories ahead, and the starts of commands side by side. The
  // directory search learns from the launcher when a command may have
  // changed the tree. (The pool is made first, so that it goes last.)
  ChildEvents childEvents;
  const int cProcessors = OnlineProcessorCount();
  WorkerPool workers(HostWorkerThreads(cProcessors));
  HostProcessLauncher launcher(&childEvents, &workers);
  HostFileSystem fs(&childEvents, &workers, ReadAheadThreads(cProcessors));
  StandardInput input;
  HostStandardStreams streams;
  HostEnvironment env;
  HostErrorStreamHost errorHost;
  StreamReporter reporter(streams, errorHost, env);
  HostScriptFileHost files;
  HostSystemInfo sysinfo;
  HostDirectories dirs;
  Services services{clock, keyboard, launcher, fs, input, reporter, streams, files, sysinfo, env, dirs};
  // Every ending signal from now on removes what the run made and ends what
  // it started.
  InstallEndingSignalHandlers();
  int nStopSignal = 0;
  const int status = RunZu(argc, argv, services, &nStopSignal);
  // A run that a command's signal stopped ends with that signal, now that
  // everything has been cleaned up, so that a calling shell stops as well.
  if (nStopSignal != 0) EndWithSignal(nStopSignal);
  return status;
}

}  // namespace zu
