// The command pipeline: one file's values into its subcommands, each asked
// about where the template says so and run in the chosen mode.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "command/command_settings.h"
#include "command/template.h"

namespace zu {

class Asker;
class RecordInput;
class Reporter;
class Runner;

// Everything the pipeline works with for one run: the settings it reads, the
// state it changes, the runner of the run's mode, and the services it calls.
struct CommandContext {
  const CommandSettings& settings;
  CommandState& state;
  Runner& runner;
  Asker& asker;
  RecordInput& input;
  Reporter& reporter;
};

// The values one path gives the variables: the name, root, extension,
// directory (without its final '/'), the whole path and the (always empty)
// drive.
void FillPathValues(std::string_view path, VariableValues& values);

// The values a line of standard input gives: a path as written, so @n and @f
// are the whole line, @p its directory part, @r and @e the root and
// extension of its last component.
void FillLineValues(std::string_view line, VariableValues& values);

// Runs the command for one selected file, named by its path (bare, or with
// its directory under -c), in dir.
FileOutcome ExpandFileCommand(CommandContext& ctx, std::string_view path, const CommandDir& dir);

// The subcommand walk over a file's (or an input line's) values: for each
// subcommand its question, its prompt, its rendering, then the runner. The
// whole command must fit the command buffer; `what` names the file in
// messages.
FileOutcome RunSubcommands(CommandContext& ctx, const VariableValues& values, const CommandDir& dir,
                           std::string_view what);

// The lines (or, with cDelimiter '\0', the NUL-separated names) of standard
// input as names, each filling every variable (FillLineValues). Runs in dir (the start directory); every line read
// counts, done or declined. Returns the number counted; *pfQuit is set when the user quit.
uint64_t RunStdinLines(CommandContext& ctx, const CommandDir& dir, char cDelimiter, bool* pfQuit);

// The line that refuses words that are more than 28 (such a subcommand is
// not run, as one that does not fit the command buffer); empty when they fit.
std::string SpawnWordsRefusal(const std::vector<std::string>& words);

}  // namespace zu
