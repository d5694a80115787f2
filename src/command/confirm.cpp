// Confirmation questions and typed prompts within the subcommand walk.
#include "command/confirm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command/pipeline.h"
#include "support/ask.h"
#include "support/cstring.h"

namespace zu {

std::string szLastAnswer;

namespace {

constexpr size_t MAX_ANSWER = 127;

std::string FormQuestion(const char* pszDir, const char* pszText) {
  std::string question = "(";
  question += pszDir != nullptr ? pszDir : "";
  question += ") ";
  question += pszText != nullptr ? pszText : "";
  return question;
}

// q ends the run through the normal exit path, so the end-of-run routines
// (the totals) still run.
int AnswerToOutcome(int nAnswer) {
  if (nAnswer == ANSWER_QUIT) std::exit(0);
  return nAnswer == ANSWER_NO ? CONFIRM_NO : CONFIRM_YES;
}

}  // namespace

int QueryCommand(const char* pszDir, const char* pszCommand) {
  const std::string question = FormQuestion(pszDir, pszCommand);
  int fFlags = ASK_YES | ASK_NO | ASK_ALL | ASK_QUIT;
  if (question.size() > static_cast<size_t>(QUERY_BRIEF_LIMIT)) fFlags |= ASK_BRIEF;
  return AnswerToOutcome(AskUser(question.c_str(), fFlags, ANSWER_YES));
}

int QuerySubcommand(const char* pszDir, const char* pszText) {
  const std::string question = FormQuestion(pszDir, pszText);
  return AnswerToOutcome(AskUser(question.c_str(), ASK_YES | ASK_NO | ASK_QUIT, ANSWER_YES));
}

const char* ExpandPrompt(char* pszSubcommand, size_t cbCapacity, bool* pfOverflow) {
  if (pfOverflow != nullptr) *pfOverflow = false;
  if (pszSubcommand == nullptr) return nullptr;
  char* pszOpen = std::strstr(pszSubcommand, "@'");
  if (pszOpen == nullptr) return nullptr;
  char* pszClose = std::strchr(pszOpen + 2, '\'');
  if (pszClose == nullptr) return nullptr;

  std::fputs("\n(", stdout);
  std::fputs(pszSubcommand, stdout);
  std::fputs(")\n", stdout);
  std::fflush(stdout);

  const std::string prompt(pszOpen + 2, pszClose);
  InputWithDefault(prompt.c_str(), szLastAnswer);
  if (szLastAnswer.size() > MAX_ANSWER) szLastAnswer.resize(MAX_ANSWER);

  // The prompt, from its "@" through the closing "'", gives way to the answer.
  const size_t cchBefore = static_cast<size_t>(pszOpen - pszSubcommand);
  const char* pszAfter = pszClose + 1;
  const size_t cchAfter = std::strlen(pszAfter);
  const size_t cchResult = cchBefore + szLastAnswer.size() + cchAfter;
  if (cchResult >= cbCapacity) {
    if (pfOverflow != nullptr) *pfOverflow = true;
    return szLastAnswer.c_str();
  }
  std::memmove(pszOpen + szLastAnswer.size(), pszAfter, cchAfter + 1);
  std::memcpy(pszOpen, szLastAnswer.data(), szLastAnswer.size());
  return szLastAnswer.c_str();
}

int PromptStep(char* pszSubcommand, size_t cbCapacity) {
  bool fOverflow = false;
  const char* pszAnswer = ExpandPrompt(pszSubcommand, cbCapacity, &fOverflow);
  if (fOverflow) return 0;
  if (pszAnswer == nullptr) return 1;  // "@l" stays as written
  return ReplaceAll(pszSubcommand, cbCapacity, "@l", pszAnswer) == REPLACE_OVERFLOW ? 0 : 1;
}

}  // namespace zu
