// Commands run side by side (j=N): up to N at once, each file's subcommands
// in order, and the output of each file's command written whole, in the
// order the files were found, so that lines never interleave.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"

namespace zu {

// One subcommand of a job: a text for the shell, or the words of a program.
struct JobStep {
  bool fShell = true;
  std::string text;                // fShell
  std::vector<std::string> words;  // not fShell
};

// One file's command.
struct Job {
  std::string echo;  // written in front of the job's output (the v=3 command echo)
  std::vector<JobStep> steps;
};

class JobPool {
 public:
  JobPool(ProcessLauncher& launcher, int nJobs, uint32_t nVerbosity);
  ~JobPool();
  JobPool(const JobPool&) = delete;
  JobPool& operator=(const JobPool&) = delete;

  // Adds a job to run in dir (the descriptor is duplicated: the caller may
  // close its own). Waits first while N commands are running.
  void Submit(Job job, WorkDir dir);
  // Waits for every job and writes what is left.
  void Drain();

 private:
  struct Running;
  void StartStep(Running& job);
  bool TakeStarted();
  void ReportStartFailure(Running& job, int err);
  // Reads output, notices endings, starts next steps, writes finished jobs
  // in order. Waits up to msTimeout for something to happen.
  void Progress(int msTimeout);
  size_t CommandsRunning() const;
  void WriteFinishedHead();

  ProcessLauncher& launcher_;
  size_t nJobs_;
  uint32_t nVerbosity_;
  std::deque<std::unique_ptr<Running>> jobs_;  // in the order submitted: the front is written first
  size_t cbBuffered_ = 0;                      // output held for jobs not yet written
  uint64_t cJobs_ = 0;                         // jobs submitted: each one's tag
  std::vector<StartedChild> started_;
};

}  // namespace zu
