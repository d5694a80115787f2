#include "support/ask.h"

#include "platform/keyboard.h"
#include "platform/standard_streams.h"
#include "support/ascii.h"

namespace zu {

namespace {

// The keys that answer a question asked with ASK_ANSWER_KEYS_ONLY (lower
// case): the letters, and Enter and space for the default.
bool IsAnswerKey(char cKey) {
  switch (cKey) {
    case 'y':
    case 'n':
    case 'a':
    case 'q':
    case '\r':
    case '\n':
    case ' ': return true;
    default: return false;
  }
}

}  // namespace

std::FILE* Asker::StartQuestion() {
  std::FILE* pOut = pOut_;
  if (pOut == nullptr) pOut = keyboard_.Display();
  if (pOut == nullptr) pOut = streams_.File(fFallbackToError_ ? StandardStream::ERROR : StandardStream::OUTPUT);
  if (pOut != streams_.File(StandardStream::OUTPUT)) streams_.FlushOutput();
  return pOut;
}

int Asker::AskUser(const char* pszQuestion, int flags, int nDefault) {
  // Once "all" was chosen, every dialog that could be declined answers itself.
  if ((flags & ASK_NO) && nStickyAnswer_ == STICKY_ALL) return ANSWER_YES;

  // Keys typed before the question is shown must not answer it: dropped
  // before it is written, so that a key typed once it is seen counts.
  keyboard_.DiscardTypeAhead();
  std::FILE* pOut = StartQuestion();
  const bool fBrief = (flags & ASK_BRIEF) != 0;
  std::fputs(pszQuestion != nullptr ? pszQuestion : "", pOut);
  std::fputs(" [", pOut);
  if (flags & ASK_YES) std::fputs(fBrief ? "y" : "yes", pOut);
  if (flags & ASK_NO) std::fputs(fBrief ? "/n" : "/no", pOut);
  if (flags & ASK_ALL) std::fputs(fBrief ? "/a" : "/all", pOut);
  if (flags & ASK_QUIT) std::fputs(fBrief ? "/q" : "/quit", pOut);
  std::fputs("] ", pOut);
  std::fflush(pOut);

  int key = -1;
  char cKey = '\0';
  for (;;) {
    key = keyboard_.ReadKey();
    if (key < 0) break;
    // A Caps Lock must not turn a no into a yes.
    cKey = key < 128 ? LowerAscii(static_cast<char>(key)) : '\0';
    if ((flags & ASK_ANSWER_KEYS_ONLY) == 0 || IsAnswerKey(cKey)) break;
    std::fputc('\a', pOut);
    std::fflush(pOut);
  }

  // No keyboard, or the key could not be read: never let that count as yes.
  if (key < 0) {
    std::fputs("\n", pOut);
    std::fflush(pOut);
    return ANSWER_NO;
  }

  if (cKey == 'q') {
    std::fputs("\n", pOut);
    std::fflush(pOut);
    return ANSWER_QUIT;
  }

  if (flags & ASK_ERASE) {
    std::fputc('\r', pOut);
    for (int i = 0; i < ERASE_WIDTH; ++i) std::fputc(' ', pOut);
    std::fputc('\r', pOut);
  } else {
    std::fputs("\n", pOut);
  }
  std::fflush(pOut);

  switch (cKey) {
    case 'a': nStickyAnswer_ = STICKY_ALL; return ANSWER_YES;
    case 'y': return ANSWER_YES;
    case 'n': return ANSWER_NO;
    default: return nDefault;
  }
}

}  // namespace zu
