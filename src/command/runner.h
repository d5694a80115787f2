// The runner of a run's mode: what becomes of each subcommand once it has
// been asked about and rendered. One runner per mode: through the shell, a
// program started directly, a line of the batch script or of the job list,
// or a step of a job among those running side by side.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "command/command_settings.h"

namespace zu {

class Directories;
class Environment;
class ProcessLauncher;
class Reporter;
class ScriptFileHost;
class StandardStreams;

// One subcommand as a runner takes it: the text for the shell, or the words
// of a program.
struct CommandStep {
  bool fWords = false;
  std::string text;
  std::vector<std::string> words;
  // Where subcommands share one shell (a script): the shell is back at the
  // top level after it, so the line counting its failure may follow.
  bool fEndsAtTopLevel = true;
};

// What the runners work with: the services, and the start directory (where
// the batch script starts and ends).
struct RunnerServices {
  Reporter& reporter;
  StandardStreams& streams;
  ProcessLauncher& launcher;
  ScriptFileHost& files;
  const Environment& env;
  Directories& dirs;
  std::string_view startDirPath;
  WorkDir startDir;
};

class Runner {
 public:
  virtual ~Runner() = default;
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // A file's command begins, to run in dir; echo is its command echo (with
  // its line end; empty for none), shown before anything it writes. False
  // when the run stops here: the echo found standard output without a reader.
  virtual bool BeginFile(const CommandDir& dir, std::string_view echo);
  // One subcommand of the file's command. DONE to go on with the next one;
  // REFUSED (reported) when it cannot be taken; STOPPED once the run stops.
  virtual FileOutcome Run(CommandStep& step, const CommandDir& dir) = 0;
  // The file's command has ended with outcome (DONE: every subcommand was
  // taken); returns what became of the file.
  virtual FileOutcome EndFile(const CommandDir& dir, FileOutcome outcome);
  // A message of zu's own about the file whose command is being formed, or
  // about the input (its line end included): written in that file's turn
  // among the output of the commands.
  virtual void TellAboutFile(std::string text);
  // Before a question or a prompt: what the runner gathered reaches its file,
  // so that a failing write ends the run before the user answers in vain.
  virtual void BeforeQuestion() {}
  // The end of the walk: what is still to run runs, or the script is run or
  // saved. fQuit: the user quit, and nothing more runs (the batch file is
  // removed). False when the run is incomplete (reported).
  virtual bool Finish(bool fQuit);
  // A file of the run's own (the batch file), never handed to a command.
  virtual bool IsOwnFile(uint64_t idDevice, uint64_t idInode) const;

  // The commands run and failed, and the signal the run stops with.
  const CommandTally& Tally() const { return tally_; }
  bool Stopped() const { return tally_.nStopSignal != 0; }

 protected:
  Runner(const CommandSettings& settings, const RunnerServices& services)
      : settings_(settings), services_(services), reporter_(services.reporter) {}
  // A command's end into the tally. A command that failed while standard
  // output lost its reader (a pipe's reading end closed, its SIGPIPE
  // ignored) stops the run as the reader's signal would.
  void CountEnd(const CommandEnd& end, bool fShell);
  // DONE, or STOPPED once a command stopped the run.
  FileOutcome AfterCommand() const { return Stopped() ? FileOutcome::STOPPED : FileOutcome::DONE; }

  const CommandSettings& settings_;
  RunnerServices services_;
  Reporter& reporter_;
  CommandTally tally_;
};

// The runner of the settings' mode: commands side by side with j=, else the
// mode's own.
std::unique_ptr<Runner> MakeRunner(const CommandSettings& settings, const RunnerServices& services);

}  // namespace zu
