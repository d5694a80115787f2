/*
 * Supplies the default behaviour the mode runners inherit, the counting of ended commands and the
 * choice of runner. The state shared is the tally: once its stop signal is nonzero, Stopped()
 * holds and AfterCommand() gives STOPPED. Both a command's end and an echo that cannot be written
 * can set it.
 */
#include "command/runner.h"

#include <cstdio>

#include "command/direct_runners.h"
#include "command/parallel_runner.h"
#include "command/script_runners.h"
#include "platform/standard_streams.h"
#include "support/reporter.h"

namespace zu {

void CommandTally::Add(const CommandEnd& end, bool fShell) {
  ++cCommands;
  if (end.Failed()) ++cFailedCommands;
  // The first stop signal is kept; a later command's end still counts but cannot replace it.
  if (nStopSignal == 0) nStopSignal = end.StopSignal(fShell);
}

bool Runner::BeginFile(const CommandDir& dir, std::string_view echo) {
  (void)dir;
  if (echo.empty() || reporter_.Report(echo)) return true;
  tally_.StopForGoneReader();
  return false;
}

FileOutcome Runner::EndFile(const CommandDir& dir, FileOutcome outcome) {
  (void)dir;
  return outcome;
}

void Runner::TellAboutFile(std::string text) { reporter_.Message(text); }

bool Runner::Finish(bool fQuit) {
  (void)fQuit;
  return true;
}

bool Runner::IsOwnFile(uint64_t idDevice, uint64_t idInode) const {
  (void)idDevice;
  (void)idInode;
  return false;
}

void Runner::CountEnd(const CommandEnd& end, bool fShell) {
  tally_.Add(end, fShell);
  // Add goes first, since a signal it took from the command itself takes precedence over the gone
  // reader.
  if (end.Failed() && tally_.nStopSignal == 0 && services_.streams.OutputReaderGone()) tally_.StopForGoneReader();
}

std::unique_ptr<Runner> MakeRunner(const CommandSettings& settings, const RunnerServices& services) {
  // Tested before the mode, so nJobs of 2 gives a ParallelRunner whatever execMode says.
  if (settings.nJobs > 1) return std::make_unique<ParallelRunner>(settings, services);
  switch (settings.execMode) {
    case ExecMode::SHELL: return std::make_unique<ShellRunner>(settings, services);
    case ExecMode::SPAWN: return std::make_unique<SpawnRunner>(settings, services);
    case ExecMode::BATCH:
    case ExecMode::SAVED_BATCH: return std::make_unique<ScriptRunner>(settings, services);
    case ExecMode::JOB_LIST: return std::make_unique<JobListRunner>(settings, services);
  }
  return nullptr;
}

}  // namespace zu
