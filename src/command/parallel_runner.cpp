/*
 * Gathers a file's steps into one job between BeginFile and EndFile; the pool gets it only at
 * EndFile, so command failures reach the shared tally, not Run's outcome.
 */
#include "command/parallel_runner.h"

#include <utility>

namespace zu {

ParallelRunner::ParallelRunner(const CommandSettings& settings, const RunnerServices& services)
    : Runner(settings, services),
      pool_(services.launcher, services.streams, services.reporter, services.dirs, settings.nJobs, settings.nVerbosity,
            tally_) {}

// Destroying pool_ drains it while the base's tally_ still exists.
ParallelRunner::~ParallelRunner() = default;

bool ParallelRunner::BeginFile(const CommandDir& dir, std::string_view echo) {
  (void)dir;
  job_ = Job{};
  job_.echo = std::string(echo);
  fInFile_ = true;
  return !Stopped();
}

FileOutcome ParallelRunner::Run(CommandStep& step, const CommandDir& dir) {
  (void)dir;
  JobStep jobStep;
  if (step.fWords) {
    jobStep.kind = JobStep::Kind::WORDS;
    jobStep.words = std::move(step.words);
  } else {
    jobStep.kind = JobStep::Kind::SHELL;
    jobStep.text = std::move(step.text);
  }
  job_.steps.push_back(std::move(jobStep));
  // DONE means queued here, not run.
  return FileOutcome::DONE;
}

FileOutcome ParallelRunner::EndFile(const CommandDir& dir, FileOutcome outcome) {
  fInFile_ = false;
  // Submitted whatever the outcome: if the third subcommand is refused, the two queued before it
  // still run.
  if (!pool_.Submit(std::move(job_), dir.dir)) return FileOutcome::STOPPED;
  return outcome;
}

void ParallelRunner::TellAboutFile(std::string text) {
  if (fInFile_) {
    job_.steps.push_back(JobStep{JobStep::Kind::MESSAGE, std::move(text), {}});
    return;
  }
  pool_.SubmitMessage(std::move(text));
}

bool ParallelRunner::Finish(bool fQuit) {
  (void)fQuit;
  // Jobs already submitted are also finished after a quit.
  pool_.Drain();
  return true;
}

}  // namespace zu
