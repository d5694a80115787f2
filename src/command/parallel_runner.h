// j=N: each file's subcommands become one job of the job pool, run side by
// side with up to N-1 others, its output written in the file's turn.
#pragma once
#include <memory>
#include <string>

#include "command/job_pool.h"
#include "command/runner.h"

namespace zu {

class ParallelRunner final : public Runner {
 public:
  ParallelRunner(const CommandSettings& settings, const RunnerServices& services);
  ~ParallelRunner() override;

  // The command echo goes in front of the job's output.
  bool BeginFile(const CommandDir& dir, std::string_view echo) override;
  FileOutcome Run(CommandStep& step, const CommandDir& dir) override;
  // The job is handed to the pool (which waits first while N commands run).
  FileOutcome EndFile(const CommandDir& dir, FileOutcome outcome) override;
  // Within a file's command: a step of its job, told after what the
  // subcommands before it wrote; else a job of its own.
  void TellAboutFile(std::string text) override;
  // Waits for every job and writes what is left.
  bool Finish(bool fQuit) override;

 private:
  JobPool pool_;
  Job job_;  // the file's job being formed
  bool fInFile_ = false;
};

}  // namespace zu
