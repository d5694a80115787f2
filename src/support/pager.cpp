// The pager: a text a page at a time, with a question between the pages.
#include "support/pager.h"

#include <cstring>
#include <string>

#include "support/ask.h"

namespace zu {

namespace {

constexpr size_t PAGE_LINE_MAX = 76;  // characters of one text line written
constexpr size_t QUESTION_MAX = 127;  // characters of a "?" line's question

}  // namespace

int PageText(const char* pszText, uint32_t ulFlags, int nUsed, int nPageLines, std::FILE* pStream, Asker& asker) {
  if (pszText == nullptr) return 1;
  int nLines = nUsed;
  const char* p = pszText;
  while (*p != '\0') {
    const char* pEnd = std::strchr(p, '\n');
    const size_t cbLine = pEnd != nullptr ? static_cast<size_t>(pEnd - p) + 1 : std::strlen(p);
    const bool fQuestionLine = *p == '?';

    // At most 76 characters, the line end included: a longer line loses it.
    if (!fQuestionLine) {
      std::fwrite(p, 1, cbLine < PAGE_LINE_MAX ? cbLine : PAGE_LINE_MAX, pStream);
    }

    if (ulFlags & PAGE_PAUSE) {
      ++nLines;
      if (nLines >= nPageLines || fQuestionLine) {
        std::string question = "More";
        if (fQuestionLine) {
          size_t cbRest = cbLine - 1;
          if (cbRest > 0 && p[cbLine - 1] == '\n') --cbRest;
          if (cbRest > QUESTION_MAX) cbRest = QUESTION_MAX;
          question.assign(p + 1, cbRest);
        }
        std::fflush(pStream);
        const int nAnswer = asker.AskUser(question.c_str(), static_cast<int>(ulFlags | ASK_YES | ASK_NO), ANSWER_YES);
        nLines = 0;
        if (nAnswer == ANSWER_NO) return 0;
      }
    }
    p += cbLine;
  }
  return 1;
}

}  // namespace zu
