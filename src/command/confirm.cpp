// Confirmation questions and typed prompts within the subcommand walk.
#include "command/confirm.h"

#include <cstdio>

#include "command/pipeline.h"
#include "command/runner.h"
#include "support/ascii.h"
#include "support/ask.h"
#include "support/cstring.h"
#include "support/reporter.h"

namespace zu {

namespace {

// "(DIR) TEXT", shown with the control characters of names escaped, so that
// the question always shows the command that will run.
std::string FormQuestion(std::string_view dir, std::string_view text) {
  std::string question = "(";
  question += EscapeControls(dir);
  question += ") ";
  question += EscapeControls(text);
  return question;
}

// The lines gathered for the batch file reach it before anything is asked:
// a failing write ends the run before the user answers in vain.
void BeforeAsking(CommandContext& ctx) { ctx.runner.BeforeQuestion(); }

Confirm ToConfirm(int nAnswer) {
  if (nAnswer == ANSWER_QUIT) return Confirm::QUIT;
  return nAnswer == ANSWER_NO ? Confirm::NO : Confirm::YES;
}

}  // namespace

Confirm QueryCommand(CommandContext& ctx, std::string_view dir, std::string_view command) {
  BeforeAsking(ctx);
  const std::string question = FormQuestion(dir, command);
  int flags = ASK_YES | ASK_NO | ASK_ALL | ASK_QUIT | ASK_ANSWER_KEYS_ONLY;
  if (question.size() > static_cast<size_t>(QUERY_BRIEF_LIMIT)) flags |= ASK_BRIEF;
  return ToConfirm(ctx.asker.AskUser(question.c_str(), flags, ANSWER_YES));
}

Confirm QuerySubcommand(CommandContext& ctx, std::string_view dir, std::string_view subcommand) {
  BeforeAsking(ctx);
  const std::string question = FormQuestion(dir, subcommand);
  return ToConfirm(ctx.asker.AskUser(question.c_str(), ASK_YES | ASK_NO | ASK_QUIT | ASK_ANSWER_KEYS_ONLY, ANSWER_YES));
}

bool AskPrompt(CommandContext& ctx, const ParsedSubcommand& sub, const VariableValues& values, std::string_view what) {
  BeforeAsking(ctx);
  std::FILE* pOut = ctx.asker.StartQuestion();
  std::fputs("\n(", pOut);
  std::fputs(EscapeControls(RenderSubcommandDisplay(sub, values, ctx.settings.Mode(), true)).c_str(), pOut);
  std::fputs(")\n", pOut);
  std::fflush(pOut);

  const std::string prompt = EscapeControls(RenderPromptText(sub, values));
  const bool fRead = InputWithDefault(prompt.c_str(), ctx.state.lastAnswer, ctx.input, pOut);
  // An answer that cannot be read, or an empty one with nothing to stand for
  // it, is never pasted in: the command could act on something else.
  if (fRead && !ctx.state.lastAnswer.empty()) return true;
  if (!fRead) {
    std::fputs("\n", pOut);  // the prompt's line still ends
    std::fflush(pOut);
  }
  ctx.reporter.Message(StrCat({"zu: ", fRead ? "empty answer to the prompt" : "no answer to the prompt could be read",
                               " for ", EscapeControls(what), "; its command is not run\n"}));
  return false;
}

}  // namespace zu
