// Running one subcommand: through the shell, started directly, or written to
// the batch file; and the batch file's start and end.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "command/command_settings.h"

namespace zu {

struct CommandContext;
class ScriptFileHost;

// Starts the program named by the first word with the words as its arguments
// in dir and waits. Its end is counted in the run's tally and returned; one
// that cannot be started (no words: no program name) is reported from
// verbosity 1 on.
CommandEnd SpawnCommand(CommandContext& ctx, const std::vector<std::string>& words, const CommandDir& dir);

// The line that refuses words that are more than 28 (such a subcommand is
// not run, as one that does not fit the command buffer); empty when they fit.
std::string SpawnWordsRefusal(const std::vector<std::string>& words);

// Runs the subcommand's text through the shell, or writes it to the batch
// file, as the run's mode says (fEndsAtTopLevel: the script may count its
// failure after it). False when the batch file could not take it. A command
// run is counted in the run's tally (a shell that cannot be started is
// reported from verbosity 1 on).
bool ExecuteCommand(CommandContext& ctx, std::string_view text, const CommandDir& dir, bool fEndsAtTopLevel = true);

// The batch file in the batch modes: created in TEMP, else TMP, else TMPDIR,
// else /tmp, with a name of its own (ZU + a unique part + .CMD); its header
// written. A directory there that others may write without the sticky bit,
// or any other failure, ends the run with the system's message.
void OpenBatchFile(CommandContext& ctx, ScriptFileHost& files, std::string_view startDir);

// Ends the batch file and runs it in the start directory and deletes it (/b;
// the commands it ran and those that failed are added to the run's counts),
// or saves it under the w= or J= name (w=-: writes it to standard output).
// Returns false when the script did not run to its end (reported).
bool FinishBatch(CommandContext& ctx, std::string_view startDir, const WorkDir& startWorkDir);

}  // namespace zu
