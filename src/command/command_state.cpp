/*
 * Folds one command's end into the run's totals and keeps CommandState's defaulted members out of
 * line.
 */
#include "command/batch_script.h"
#include "command/command_settings.h"
#include "command/job_pool.h"

namespace zu {

CommandState::CommandState() = default;
CommandState::~CommandState() = default;
CommandState::CommandState(CommandState&&) noexcept = default;
CommandState& CommandState::operator=(CommandState&&) noexcept = default;

void CommandTally::Add(const CommandEnd& end, bool fShell) {
  ++cCommands;
  if (end.Failed()) ++cFailedCommands;
  // The first stop signal stays; commands that end later are counted but cannot replace it.
  if (nStopSignal == 0) nStopSignal = end.StopSignal(fShell);
}

}  // namespace zu
