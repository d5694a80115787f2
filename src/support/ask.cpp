#include "support/ask.h"

#include "platform/console.h"
#include "support/ascii.h"

namespace zu {

int Asker::AskUser(const char* pszQuestion, int flags, int nDefault) {
  // Once "all" was chosen, every dialog that could be declined answers itself.
  if ((flags & ASK_NO) && nStickyAnswer_ == STICKY_ALL) return ANSWER_YES;

  const bool fBrief = (flags & ASK_BRIEF) != 0;
  std::fputs(pszQuestion != nullptr ? pszQuestion : "", pOut_);
  std::fputs(" [", pOut_);
  if (flags & ASK_YES) std::fputs(fBrief ? "y" : "yes", pOut_);
  if (flags & ASK_NO) std::fputs(fBrief ? "/n" : "/no", pOut_);
  if (flags & ASK_ALL) std::fputs(fBrief ? "/a" : "/all", pOut_);
  if (flags & ASK_QUIT) std::fputs(fBrief ? "/q" : "/quit", pOut_);
  std::fputs("] ", pOut_);
  std::fflush(pOut_);

  const int key = keyboard_.ReadKey();

  // No keyboard, or the key could not be read: never let that count as yes.
  if (key < 0) {
    std::fputs("\n", pOut_);
    std::fflush(pOut_);
    return ANSWER_NO;
  }
  // A Caps Lock must not turn a no into a yes.
  const char cKey = key < 128 ? LowerAscii(static_cast<char>(key)) : '\0';

  if (cKey == 'q') {
    std::fputs("\n", pOut_);
    std::fflush(pOut_);
    return ANSWER_QUIT;
  }

  if (flags & ASK_ERASE) {
    std::fputc('\r', pOut_);
    for (int i = 0; i < ERASE_WIDTH; ++i) std::fputc(' ', pOut_);
    std::fputc('\r', pOut_);
  } else {
    std::fputs("\n", pOut_);
  }
  std::fflush(pOut_);

  switch (cKey) {
    case 'a': nStickyAnswer_ = STICKY_ALL; return ANSWER_YES;
    case 'y': return ANSWER_YES;
    case 'n': return ANSWER_NO;
    default: return nDefault;
  }
}

}  // namespace zu
