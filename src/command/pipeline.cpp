// The command pipeline: one file's values into its subcommands, each asked
// about, rendered and handed to the runner of the run's mode. The template was parsed once; a value is never read as
// template text, so no name can split, prefix, prompt or substitute.
#include "command/pipeline.h"

#include <cstdio>
#include <string>

#include "command/confirm.h"
#include "command/runner.h"
#include "platform/input.h"
#include "support/ascii.h"
#include "support/cstring.h"
#include "support/reporter.h"

namespace zu {

namespace {

constexpr size_t CCH_COMMAND_MAX = CMD_BUF_SIZE - 1;
constexpr size_t MAX_SPAWN_WORDS = MAX_SPAWN_ARGS - 2;

// Lines of standard input longer than this are read to their end and
// refused, so that no input can make the run's memory grow.
constexpr size_t CB_INPUT_LINE_MAX = 65536;

std::string TooLongRefusal(std::string_view subcommand) {
  return StrCat({"zu: subcommand \"", EscapeControls(subcommand), "\" does not fit ", std::to_string(CCH_COMMAND_MAX),
                 " characters once expanded; the rest of the command is not run\n"});
}

// The subcommand rendered for the run's mode into step. Returns the line
// that says why it cannot run (empty when it can): it does not fit the
// command buffer (or, under /x, has more than 28 words), or a value cannot be
// passed safely where it stands. pShell: the subcommand as the command was
// rendered for the shell once (its text taken from there unless it has a prompt).
std::string RenderStep(const CommandContext& ctx, const ParsedSubcommand& sub, const VariableValues& values,
                       const PromptAnswer& answer, std::string_view what, ShellCommand::Part* pShell,
                       CommandStep& step) {
  step.fEndsAtTopLevel = sub.fEndsAtTopLevel;
  if (ctx.settings.Mode() == RenderMode::WORDS) {
    step.fWords = true;
    step.words = RenderWords(sub, values, answer);
    size_t cch = 0;
    for (const std::string& w : step.words) cch += w.size() + 1;
    if (cch > CMD_BUF_SIZE) return TooLongRefusal(RenderSubcommandDisplay(sub, values, RenderMode::WORDS, false));
    return SpawnWordsRefusal(step.words);
  }
  RenderError error;
  std::optional<std::string> text;
  if (pShell != nullptr && !sub.fHasPrompt) {
    text = std::move(pShell->text);
    error = std::move(pShell->error);
  } else {
    // In a script a subcommand's line is followed by more lines of the same shell.
    text = RenderShellText(sub, values, answer, &error, ctx.settings.Batch());
  }
  if (!text) {
    return StrCat({"zu: ", EscapeControls(error.message), "; the command for ", EscapeControls(what), " is not run\n"});
  }
  if (text->size() > CCH_COMMAND_MAX) return TooLongRefusal(*text);
  step.text = std::move(*text);
  return std::string();
}

// One subcommand: its question, its prompt, its rendering, then the runner.
// Returns DONE to go on with the next subcommand.
FileOutcome RunOneSubcommand(CommandContext& ctx, const ParsedSubcommand& sub, const VariableValues& values,
                             const CommandDir& dir, std::string_view what, ShellCommand::Part* pShell) {
  if (sub.cPrefix == '?' || sub.cPrefix == '&') {
    const std::string shown = pShell != nullptr ? std::string(pShell->Shown())
                                                : RenderSubcommandDisplay(sub, values, ctx.settings.Mode(), false);
    switch (QuerySubcommand(ctx, dir.path, shown)) {
      case Confirm::QUIT: return FileOutcome::QUIT;
      case Confirm::NO:
        // "&": the later subcommands do not run and the file does not count.
        return sub.cPrefix == '&' ? FileOutcome::DECLINED : FileOutcome::DONE;
      case Confirm::YES: break;
    }
  }

  PromptAnswer answer;
  if (sub.fHasPrompt) {
    if (!AskPrompt(ctx, sub, values, what)) return FileOutcome::REFUSED;
    // Typed at a terminal, the answer is the user's own text; read from a
    // pipe, a file or the stream of names, it is data.
    answer = PromptAnswer{true, ctx.state.lastAnswer, !ctx.input.IsTerminal()};
  }

  CommandStep step;
  std::string refusal = RenderStep(ctx, sub, values, answer, what, pShell, step);
  if (!refusal.empty()) {
    // Told in the file's turn, after what the subcommands before it wrote.
    ctx.runner.TellAboutFile(std::move(refusal));
    return FileOutcome::REFUSED;
  }
  return ctx.runner.Run(step, dir);
}

}  // namespace

std::string SpawnWordsRefusal(const std::vector<std::string>& words) {
  if (words.size() <= MAX_SPAWN_WORDS) return std::string();
  std::string all;
  for (const std::string& w : words) all += (all.empty() ? "" : " ") + w;
  return StrCat(
      {"zu: more than ", std::to_string(MAX_SPAWN_WORDS), " words, not started: ", EscapeControls(all), "\n"});
}

void FillPathValues(std::string_view path, VariableValues& values) {
  const PathPieces pieces = SplitPathPieces(path);
  std::string_view dirPiece = pieces.dir;
  if (!dirPiece.empty()) dirPiece.remove_suffix(1);  // the separator that ends it
  const std::string_view ext = pieces.ext.empty() ? std::string_view() : pieces.ext.substr(1);
  // The name is the root followed by the extension with its dot: the last
  // component of the path as it is.
  const std::string_view name = path.substr(pieces.dir.size());
  values.Set(Variable::NAME, name);
  values.Set(Variable::ROOT, pieces.fname);
  values.Set(Variable::EXT, ext);
  values.Set(Variable::DIR, dirPiece);
  values.Set(Variable::FULL, path);
  values.Set(Variable::DRIVE, pieces.drive);
}

FileOutcome RunSubcommands(CommandContext& ctx, const VariableValues& values, const CommandDir& dir,
                           std::string_view what) {
  const CommandSettings& s = ctx.settings;
  if (ctx.runner.Stopped()) return FileOutcome::STOPPED;
  const RenderMode mode = s.Mode();
  // For the shell the command is rendered once: the display shows the texts that run.
  std::optional<ShellCommand> shell;
  if (mode == RenderMode::SHELL) shell = RenderShellCommand(s.tmpl, values, s.Batch());
  const std::string whole = shell ? std::move(shell->display) : RenderCommandDisplay(s.tmpl, values, mode);
  if (s.command.size() > CCH_COMMAND_MAX || whole.size() > CCH_COMMAND_MAX) {
    ctx.runner.TellAboutFile(StrCat({"zu: command for ", EscapeControls(what), " does not fit ",
                                     std::to_string(CCH_COMMAND_MAX), " characters; not run\n"}));
    return ctx.runner.Stopped() ? FileOutcome::STOPPED : FileOutcome::REFUSED;
  }

  std::string echo;
  if (s.fQuery) {
    switch (QueryCommand(ctx, dir.path, whole)) {
      case Confirm::QUIT: return FileOutcome::QUIT;
      case Confirm::NO: return FileOutcome::DECLINED;
      case Confirm::YES: break;
    }
  } else if (s.nVerbosity >= 3) {
    echo = StrCat({"(", EscapeControls(dir.path), ": ", EscapeControls(whole), ")\n"});
  }
  if (!ctx.runner.BeginFile(dir, echo)) return FileOutcome::STOPPED;

  FileOutcome outcome = FileOutcome::DONE;
  for (size_t i = 0; i < s.tmpl.subcommands.size(); ++i) {
    outcome = RunOneSubcommand(ctx, s.tmpl.subcommands[i], values, dir, what, shell ? &shell->parts[i] : nullptr);
    if (outcome != FileOutcome::DONE) break;
  }
  return ctx.runner.EndFile(dir, outcome);
}

FileOutcome ExpandFileCommand(CommandContext& ctx, std::string_view path, const CommandDir& dir) {
  VariableValues values;
  FillPathValues(path, values);
  return RunSubcommands(ctx, values, dir, path);
}

void FillLineValues(std::string_view line, VariableValues& values) {
  FillPathValues(line, values);
  // The commands run in the start directory, where the line names the file.
  values.Set(Variable::NAME, line);
}

uint64_t RunStdinLines(CommandContext& ctx, const CommandDir& dir, char cDelimiter, bool* pfQuit) {
  *pfQuit = false;
  uint64_t cLines = 0;
  std::string line;
  for (;;) {
    const RecordStatus status = ctx.input.ReadRecord(cDelimiter, CB_INPUT_LINE_MAX, &line);
    if (status == RecordStatus::END) break;
    if (status == RecordStatus::ERROR) {
      ctx.runner.TellAboutFile("zu: standard input could not be read to its end\n");
      ctx.reporter.MarkIncomplete();
      break;
    }
    if (status == RecordStatus::TOO_LONG) {
      ctx.runner.TellAboutFile(StrCat({"zu: input line \"", EscapeControls(line.substr(0, 60)), "...\" is longer than ",
                                       std::to_string(CB_INPUT_LINE_MAX), " bytes; not run\n"}));
      ctx.reporter.MarkIncomplete();
      continue;
    }
    // A NUL byte would end the name early and make the command act on another.
    if (line.find('\0') != std::string::npos) {
      ctx.runner.TellAboutFile("zu: input line holds a NUL byte; not run\n");
      ctx.reporter.MarkIncomplete();
      continue;
    }
    VariableValues values;
    FillLineValues(line, values);
    const FileOutcome outcome = RunSubcommands(ctx, values, dir, StrCat({"input line \"", line, "\""}));
    if (outcome == FileOutcome::STOPPED) break;
    if (outcome == FileOutcome::REFUSED) {
      ctx.reporter.MarkIncomplete();
      // A line whose command could not be formed or asked for is not counted.
      continue;
    }
    if (outcome == FileOutcome::QUIT) {
      *pfQuit = true;
      break;
    }
    ++cLines;
  }
  return cLines;
}

}  // namespace zu
