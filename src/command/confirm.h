// Confirmation questions and typed prompts within the subcommand walk.
#pragma once
#include <string>
#include <string_view>

#include "command/command_settings.h"
#include "command/template.h"

namespace zu {

struct CommandContext;

// Outcome of a question in the subcommand walk.
enum class Confirm { YES, NO, QUIT };

// The /q question about the whole command (as it would run, control
// characters shown escaped), with the directory it runs in.
Confirm QueryCommand(CommandContext& ctx, std::string_view dir, std::string_view command);
// The "?"/"&" question about one subcommand (its text after the prefix).
Confirm QuerySubcommand(CommandContext& ctx, std::string_view dir, std::string_view subcommand);

// Asks the subcommand's prompt: an empty line, the subcommand as written in
// parentheses, then the prompt with the last answer as its default. False
// when no answer can be used: none could be read, or the answer is empty
// with no default to take (one line on standard error names the file then).
bool AskPrompt(CommandContext& ctx, const ParsedSubcommand& sub, const VariableValues& values, std::string_view what);

}  // namespace zu
