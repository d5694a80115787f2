// What the command pipeline reads of the run's settings, and the state it
// carries from file to file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "command/template.h"
#include "platform/process.h"

namespace zu {

inline constexpr int EXEC_SHELL = 0;
inline constexpr int EXEC_SPAWN = 1;
inline constexpr int EXEC_BATCH = 2;
inline constexpr int EXEC_SAVED_BATCH = 3;
inline constexpr int EXEC_JOB_LIST = 4;  // J=: one self-contained line per file

inline constexpr size_t CMD_BUF_SIZE = 512;  // commands hold at most 511 characters
inline constexpr int MAX_SPAWN_ARGS = 30;    // at most 28 words
inline constexpr int QUERY_BRIEF_LIMIT = 72;

// The name w= and J= take for standard output.
inline constexpr const char* JOB_LIST_TO_STDOUT = "-";

struct CommandSettings {
  std::string command;  // the template as given
  ParsedTemplate tmpl;  // parsed once, when the options have been read
  int nExecMode = EXEC_SHELL;
  const char* pszSaveName = nullptr;  // w= or J=
  bool fQuery = false;
  uint32_t nVerbosity = 2;
  int nJobs = 1;  // j=: commands at once in shell mode and under /x

  bool Batch() const { return nExecMode == EXEC_BATCH || nExecMode == EXEC_SAVED_BATCH || nExecMode == EXEC_JOB_LIST; }
  RenderMode Mode() const { return nExecMode == EXEC_SPAWN ? RenderMode::WORDS : RenderMode::SHELL; }
  // J=-: the job list goes to standard output as it is written.
  bool JobListToStdout() const { return nExecMode == EXEC_JOB_LIST && SavedToStdout(); }
  // J=-, w=- and the dry run: standard output holds the job list or the
  // script and nothing else.
  bool ScriptToStdout() const {
    return (nExecMode == EXEC_JOB_LIST || nExecMode == EXEC_SAVED_BATCH) && SavedToStdout();
  }
  // Where zu's own reports go (the totals, the command echo, the date
  // windows, the walk echo, the batch file's name, "Saved"): standard
  // output, or standard error when standard output holds a script or a list.
  std::FILE* ReportStream() const { return ScriptToStdout() ? stderr : stdout; }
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

class BatchScript;
class JobPool;

// Carried from file to file for the whole run.
struct CommandState {
  std::string lastAnswer;              // the last answer typed at any prompt
  std::unique_ptr<BatchScript> batch;  // the batch file in /b, w= and J= runs
  std::unique_ptr<JobPool> jobs;       // the commands running side by side with j=
  CommandTally tally;                  // the commands run and failed, and whether the run stops
  bool fIncomplete = false;            // something was left out (and reported)
  CommandState();
  ~CommandState();
  CommandState(CommandState&&) noexcept;
  CommandState& operator=(CommandState&&) noexcept;
};

}  // namespace zu
