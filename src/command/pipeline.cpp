// The command pipeline: one file's values into its subcommands, each run in
// the chosen mode. The template was parsed once; a value is never read as
// template text, so no name can split, prefix, prompt or substitute.
#include "command/pipeline.h"

#include <cstdio>
#include <string>

#include "command/batch_script.h"
#include "command/confirm.h"
#include "command/execute.h"
#include "command/job_pool.h"
#include "platform/input.h"
#include "platform/process.h"
#include "support/ascii.h"
#include "support/cstring.h"
#include "support/error_report.h"

namespace zu {

namespace {

constexpr size_t CCH_COMMAND_MAX = CMD_BUF_SIZE - 1;

// Lines of standard input longer than this are read to their end and
// refused, so that no input can make the run's memory grow.
constexpr size_t CB_INPUT_LINE_MAX = 65536;

// A subcommand rendered for the run's mode: the text for the shell, or the
// words of a program; or, when it cannot run, the line that says why.
struct RenderedSubcommand {
  bool fWords = false;
  std::string text;
  std::vector<std::string> words;
  std::string refusal;
};

std::string TooLongRefusal(std::string_view subcommand) {
  return StrCat({"zu: subcommand \"", EscapeControls(subcommand), "\" does not fit ", std::to_string(CCH_COMMAND_MAX),
                 " characters once expanded; the rest of the command is not run\n"});
}

// The refusal is set when the subcommand cannot run: it does not fit the
// command buffer (or, under /x, has more than 28 words), or a value cannot be
// passed safely where it stands.
RenderedSubcommand RenderForRun(CommandContext& ctx, const ParsedSubcommand& sub, const VariableValues& values,
                                const PromptAnswer& answer, std::string_view what) {
  RenderedSubcommand out;
  if (ctx.settings.Mode() == RenderMode::WORDS) {
    out.fWords = true;
    out.words = RenderWords(sub, values, answer);
    size_t cch = 0;
    for (const std::string& w : out.words) cch += w.size() + 1;
    if (cch > CMD_BUF_SIZE) {
      out.refusal = TooLongRefusal(RenderSubcommandDisplay(sub, values, RenderMode::WORDS, false));
    } else {
      out.refusal = SpawnWordsRefusal(out.words);
    }
    return out;
  }
  RenderError error;
  // In a script a subcommand's line is followed by more lines of the same shell.
  std::optional<std::string> text = RenderShellText(sub, values, answer, &error, ctx.settings.Batch());
  if (!text) {
    out.refusal =
        StrCat({"zu: ", EscapeControls(error.message), "; the command for ", EscapeControls(what), " is not run\n"});
  } else if (text->size() > CCH_COMMAND_MAX) {
    out.refusal = TooLongRefusal(*text);
  } else {
    out.text = std::move(*text);
  }
  return out;
}

// A message of zu's own about one file: with j=, written in that file's turn
// among the output of the commands; else at once.
void ReportForFile(CommandContext& ctx, std::string text) {
  if (ctx.state.jobs) {
    ctx.state.jobs->SubmitMessage(std::move(text));
  } else {
    WriteMessage(text);
  }
}

// After the commands a subcommand ran: STOPPED once one of them stopped the
// run, else DONE to go on with the next subcommand.
FileOutcome AfterCommands(const CommandContext& ctx) {
  return ctx.state.tally.nStopSignal != 0 ? FileOutcome::STOPPED : FileOutcome::DONE;
}

// One subcommand: its question, its prompt, then its execution. Returns
// DONE to go on with the next subcommand.
FileOutcome RunOneSubcommand(CommandContext& ctx, const ParsedSubcommand& sub, const VariableValues& values,
                             const CommandDir& dir, std::string_view what) {
  if (sub.cPrefix == '?' || sub.cPrefix == '&') {
    switch (QuerySubcommand(ctx, dir.path, RenderSubcommandDisplay(sub, values, ctx.settings.Mode(), false))) {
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

  const RenderedSubcommand rendered = RenderForRun(ctx, sub, values, answer, what);
  if (!rendered.refusal.empty()) {
    WriteMessage(rendered.refusal);
    return FileOutcome::REFUSED;
  }
  if (rendered.fWords) {
    SpawnCommand(ctx, rendered.words, dir);
  } else if (!ExecuteCommand(ctx, rendered.text, dir, sub.fEndsAtTopLevel)) {
    return FileOutcome::REFUSED;
  }
  return AfterCommands(ctx);
}

// With j=: the file's subcommands become one job of the pool, its command
// echo in front of its output. No question is asked in this mode. A
// subcommand that cannot run is told in the file's turn, after what the
// ones before it wrote, and the rest does not run, as without j=.
FileOutcome SubmitJob(CommandContext& ctx, const VariableValues& values, const CommandDir& dir, std::string_view what,
                      const std::string& whole) {
  Job job;
  if (ctx.settings.nVerbosity >= 3)
    job.echo = StrCat({"(", EscapeControls(dir.path), ": ", EscapeControls(whole), ")\n"});
  FileOutcome outcome = FileOutcome::DONE;
  for (const ParsedSubcommand& sub : ctx.settings.tmpl.subcommands) {
    RenderedSubcommand rendered = RenderForRun(ctx, sub, values, PromptAnswer{}, what);
    JobStep step;
    if (!rendered.refusal.empty()) {
      step.kind = JobStep::Kind::MESSAGE;
      step.text = std::move(rendered.refusal);
      job.steps.push_back(std::move(step));
      outcome = FileOutcome::REFUSED;
      break;
    }
    if (rendered.fWords) {
      step.kind = JobStep::Kind::WORDS;
      step.words = std::move(rendered.words);
    } else {
      step.kind = JobStep::Kind::SHELL;
      step.text = std::move(rendered.text);
    }
    job.steps.push_back(std::move(step));
  }
  if (!ctx.state.jobs->Submit(std::move(job), dir.dir)) return FileOutcome::STOPPED;
  return outcome;
}

}  // namespace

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
  if (ctx.state.tally.nStopSignal != 0) return FileOutcome::STOPPED;
  const RenderMode mode = s.Mode();
  const std::string whole = RenderCommandDisplay(s.tmpl, values, mode);
  if (s.command.size() > CCH_COMMAND_MAX || whole.size() > CCH_COMMAND_MAX) {
    ReportForFile(ctx, StrCat({"zu: command for ", EscapeControls(what), " does not fit ",
                               std::to_string(CCH_COMMAND_MAX), " characters; not run\n"}));
    return ctx.state.tally.nStopSignal != 0 ? FileOutcome::STOPPED : FileOutcome::REFUSED;
  }

  if (ctx.state.jobs) return SubmitJob(ctx, values, dir, what, whole);

  if (s.fQuery) {
    switch (QueryCommand(ctx, dir.path, whole)) {
      case Confirm::QUIT: return FileOutcome::QUIT;
      case Confirm::NO: return FileOutcome::DECLINED;
      case Confirm::YES: break;
    }
  } else if (s.nVerbosity >= 3) {
    std::FILE* out = s.ReportStream();
    std::fprintf(out, "(%s: %s)\n", EscapeControls(dir.path).c_str(), EscapeControls(whole).c_str());
    if (std::fflush(out) != 0 && out == stdout && StandardOutputReaderGone()) {
      ctx.state.tally.StopForGoneReader();
      return FileOutcome::STOPPED;
    }
  }

  for (const ParsedSubcommand& sub : s.tmpl.subcommands) {
    const FileOutcome outcome = RunOneSubcommand(ctx, sub, values, dir, what);
    if (outcome != FileOutcome::DONE) {
      if (s.nExecMode == EXEC_JOB_LIST) ctx.state.batch->DropJob();
      return outcome;
    }
  }
  if (s.nExecMode == EXEC_JOB_LIST && !ctx.state.batch->EndJob(dir.path)) return FileOutcome::REFUSED;
  return FileOutcome::DONE;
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
      ReportForFile(ctx, "zu: standard input could not be read to its end\n");
      ctx.state.fIncomplete = true;
      break;
    }
    if (status == RecordStatus::TOO_LONG) {
      ReportForFile(ctx, StrCat({"zu: input line \"", EscapeControls(line.substr(0, 60)), "...\" is longer than ",
                                 std::to_string(CB_INPUT_LINE_MAX), " bytes; not run\n"}));
      ctx.state.fIncomplete = true;
      continue;
    }
    // A NUL byte would end the name early and make the command act on another.
    if (line.find('\0') != std::string::npos) {
      ReportForFile(ctx, "zu: input line holds a NUL byte; not run\n");
      ctx.state.fIncomplete = true;
      continue;
    }
    VariableValues values;
    FillLineValues(line, values);
    const FileOutcome outcome = RunSubcommands(ctx, values, dir, StrCat({"input line \"", line, "\""}));
    if (outcome == FileOutcome::STOPPED) break;
    if (outcome == FileOutcome::REFUSED) {
      ctx.state.fIncomplete = true;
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
