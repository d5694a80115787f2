// Commands run side by side (j=N): up to N at once, each file's subcommands
// in order, and the output of each file's command written in the order the
// files were found, so that lines never interleave: the job whose turn it is
// writes straight through, the later ones hold theirs until their turn.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "command/command_settings.h"
#include "platform/process.h"
#include "platform/spill.h"

namespace zu {

class Directories;
class Reporter;
class StandardStreams;

// One step of a job: a text for the shell, the words of a program, or a
// message of zu's own about the file, told in its turn.
struct JobStep {
  enum class Kind { SHELL, WORDS, MESSAGE };
  Kind kind = Kind::SHELL;
  std::string text;                // SHELL, MESSAGE (with its line end)
  std::vector<std::string> words;  // WORDS
};

// One file's command.
struct Job {
  std::string echo;  // written in front of the job's output (the v=3 command echo)
  std::vector<JobStep> steps;
};

class JobPool {
 public:
  // Every command's end is counted in tally; one that stops the run (its
  // output's reader gone, interrupted), or zu's own standard output without
  // a reader, ends every running command and starts no other.
  JobPool(ProcessLauncher& launcher, StandardStreams& streams, Reporter& reporter, Directories& dirs, int nJobs,
          uint32_t nVerbosity, CommandTally& tally);
  ~JobPool();
  JobPool(const JobPool&) = delete;
  JobPool& operator=(const JobPool&) = delete;

  // Adds a job to run in dir (the descriptor is duplicated: the caller may
  // close its own). Waits first while N commands are running. False, with
  // nothing started, once the run has stopped.
  bool Submit(Job job, WorkDir dir);
  // A message of zu's own about a file that has no command, told in its turn.
  bool SubmitMessage(std::string text);
  // Waits for every job and writes what is left.
  void Drain();

 private:
  struct Held;
  struct Running;
  void StartStep(Running& job);
  void NotStarted(Running& job, const JobStep& step, int err);
  bool TakeStarted();
  // Reads output, notices endings, starts next steps, writes output in turn.
  // Waits up to msTimeout for something to happen.
  void Progress(int msTimeout);
  size_t CommandsRunning() const;
  bool MayRead(const Running& job) const;
  void Read(Running& job, size_t cbMax);
  // Output of a job: written when it is the job whose turn it is, else held.
  void Take(Running& job, bool fError, std::string_view data);
  void Spill(Running& job);
  void WriteHeld(Running& job);
  void Emit(bool fError, std::string_view data);
  void AdvanceHead();
  void StopRun();
  void EndAll();

  ProcessLauncher& launcher_;
  StandardStreams& streams_;
  Reporter& reporter_;
  Directories& dirs_;
  size_t nJobs_;
  uint32_t nVerbosity_;
  CommandTally& tally_;
  std::deque<std::unique_ptr<Running>> jobs_;  // in the order submitted: the front's turn is now
  size_t cbMemory_ = 0;                        // output held in memory for later turns
  uint64_t cbSpilled_ = 0;                     // output held in the spill file
  SpillFile spill_;
  uint64_t cJobs_ = 0;  // jobs submitted: each one's tag
  bool fStopped_ = false;
  std::vector<StartedChild> started_;
  std::string scratchOut_;
  std::string scratchErr_;
};

}  // namespace zu
