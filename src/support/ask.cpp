#include "support/ask.h"

#include <cstdio>

#include "platform/console.h"

namespace zu {

int nStickyAnswer = 0;

namespace {

void Put(const char* psz) { std::fputs(psz, stdout); }

}  // namespace

int AskUser(const char* pszQuestion, int fFlags, int nDefault) {
  // Once "all" was chosen, every dialog that could be declined answers itself.
  if ((fFlags & ASK_NO) && nStickyAnswer == STICKY_ALL) return ANSWER_YES;

  const bool fBrief = (fFlags & ASK_BRIEF) != 0;
  Put(pszQuestion != nullptr ? pszQuestion : "");
  Put(" [");
  if (fFlags & ASK_YES) Put(fBrief ? "y" : "yes");
  if (fFlags & ASK_NO) Put(fBrief ? "/n" : "/no");
  if (fFlags & ASK_ALL) Put(fBrief ? "/a" : "/all");
  if (fFlags & ASK_QUIT) Put(fBrief ? "/q" : "/quit");
  Put("] ");
  std::fflush(stdout);

  const int key = _getche();

  // No keyboard, or the key could not be read: never let that count as yes.
  if (key < 0) {
    Put("\n");
    std::fflush(stdout);
    return ANSWER_NO;
  }

  if (key == 'q') {
    Put("\n");
    std::fflush(stdout);
    return ANSWER_QUIT;
  }

  if (fFlags & ASK_ERASE) {
    std::fputc('\r', stdout);
    for (int i = 0; i < ERASE_WIDTH; ++i) std::fputc(' ', stdout);
    std::fputc('\r', stdout);
  } else {
    Put("\n");
  }
  std::fflush(stdout);

  switch (key) {
    case 'a':
      nStickyAnswer = STICKY_ALL;
      return ANSWER_YES;
    case 'y':
      return ANSWER_YES;
    case 'n':
      return ANSWER_NO;
    default:
      return nDefault;
  }
}

}  // namespace zu
