// What the command pipeline reads of the run's settings, and the state it
// carries from file to file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "command/template.h"
#include "platform/process.h"

namespace zu {

// How the subcommands run; each mode has its runner (command/runner.h).
enum class ExecMode {
  SHELL,        // each through /bin/sh
  SPAWN,        // /x: each program started directly
  BATCH,        // /b: written to a script that runs at the end
  SAVED_BATCH,  // w= and the dry run: written to a script that is saved
  JOB_LIST,     // J=: one self-contained line per file
};

inline constexpr size_t CMD_BUF_SIZE = 512;  // commands hold at most 511 characters
inline constexpr int MAX_SPAWN_ARGS = 30;    // at most 28 words
inline constexpr int QUERY_BRIEF_LIMIT = 72;

// The name w= and J= take for standard output.
inline constexpr const char* JOB_LIST_TO_STDOUT = "-";

struct CommandSettings {
  std::string command;  // the template as given
  ParsedTemplate tmpl;  // parsed once, when the options have been read
  ExecMode execMode = ExecMode::SHELL;
  const char* pszSaveName = nullptr;  // w= or J=
  bool fQuery = false;
  uint32_t nVerbosity = 2;
  int nJobs = 1;  // j=: commands at once in shell mode and under /x

  // The modes that write a script or a job list instead of running commands.
  bool Batch() const {
    return execMode == ExecMode::BATCH || execMode == ExecMode::SAVED_BATCH || execMode == ExecMode::JOB_LIST;
  }
  RenderMode Mode() const { return execMode == ExecMode::SPAWN ? RenderMode::WORDS : RenderMode::SHELL; }
  // J=-: the job list goes to standard output as it is written.
  bool JobListToStdout() const { return execMode == ExecMode::JOB_LIST && SavedToStdout(); }
  // J=-, w=- and the dry run: standard output holds the job list or the
  // script and nothing else.
  bool ScriptToStdout() const {
    return (execMode == ExecMode::JOB_LIST || execMode == ExecMode::SAVED_BATCH) && SavedToStdout();
  }
  // w=- or J=-.
  bool SavedToStdout() const { return pszSaveName != nullptr && std::string_view(pszSaveName) == JOB_LIST_TO_STDOUT; }
};

// The directory a file's command runs in, and its name as questions and the
// batch script show it.
struct CommandDir {
  WorkDir dir;
  std::string_view path;
};

// What became of one file's command.
enum class FileOutcome {
  DONE,      // handled to the end: the file counts
  DECLINED,  // the user said no
  REFUSED,   // not run: it could not be made safe, did not fit, or its answer could not be read (reported)
  QUIT,      // the user answered q: the run ends here
  STOPPED,   // a command's reader is gone or it was interrupted: no further command runs
};

// The commands of the run so far, every mode's together: the driver reports
// the failed ones at the end, and a /b script's own count is added here.
struct CommandTally {
  uint64_t cCommands = 0;        // run, or attempted and not started
  uint64_t cFailedCommands = 0;  // of them: a non-zero status, a signal, no start
  int nStopSignal = 0;           // the signal the run ends with, once a command stopped it

  // Counts one command's end; a death by SIGPIPE, SIGINT or SIGQUIT (for a
  // shell command also the shell's report of one) stops the run.
  void Add(const CommandEnd& end, bool fShell);
  // zu's own standard output has no reader any more: the run stops.
  void StopForGoneReader() {
    if (nStopSignal == 0) nStopSignal = READER_GONE_SIGNAL;
  }
};

// Carried from file to file for the whole run.
struct CommandState {
  std::string lastAnswer;  // the last answer typed at any prompt
};

}  // namespace zu
