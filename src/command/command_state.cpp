#include "command/batch_script.h"
#include "command/command_settings.h"
#include "command/job_pool.h"

namespace zu {

CommandState::CommandState() = default;
CommandState::~CommandState() = default;
CommandState::CommandState(CommandState&&) noexcept = default;
CommandState& CommandState::operator=(CommandState&&) noexcept = default;

}  // namespace zu
