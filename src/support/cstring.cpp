#include "support/cstring.h"

#include <cstring>

#include "support/ask.h"

namespace zu {

namespace {

// The last path MakePath built; given back unchanged when it has no name.
std::string& MakePathBuffer() {
  static std::string buf;
  return buf;
}

// Deletes every character c that directly follows another c.
void CollapseRuns(std::string& s, char c) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    if (ch == c && !out.empty() && out.back() == c) continue;
    out.push_back(ch);
  }
  s.swap(out);
}

constexpr size_t PAGE_LINE_MAX = 76;  // characters of one text line written
constexpr size_t QUESTION_MAX = 127;  // characters of a "?" line's question
constexpr size_t ANSWER_MAX = 127;    // characters kept of a typed answer

}  // namespace

std::string MakePath(const char* pszName, const char* pszExt, const char* pszDir, const char* pszDrive) {
  std::string& buf = MakePathBuffer();
  if (pszName == nullptr || *pszName == '\0') return buf;

  buf.clear();
  // A directory that already carries a drive ("C:...") keeps it; the drive is
  // added only otherwise.
  if (pszDrive != nullptr && *pszDrive != '\0') {
    const bool fDirHasDrive = pszDir != nullptr && pszDir[0] != '\0' && pszDir[1] == ':';
    if (!fDirHasDrive) {
      buf += pszDrive;
      buf += ':';
    }
  }
  if (pszDir != nullptr) {
    buf += pszDir;
    buf += '/';
  }
  buf += pszName;
  if (pszExt != nullptr && *pszExt != '\0') {
    buf += '.';
    buf += pszExt;
  }
  CollapseRuns(buf, '/');
  CollapseRuns(buf, ':');
  return buf;
}

std::string FormatThousands(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

bool ReadInputLine(std::string& line) {
  line.clear();
  bool fAny = false;
  for (;;) {
    const int c = std::getc(stdin);
    if (c == EOF) return fAny;
    fAny = true;
    if (c == '\n') return true;
    line.push_back(static_cast<char>(c));
  }
}

std::string& InputWithDefault(const char* pszPrompt, std::string& answer) {
  std::fputs(pszPrompt != nullptr ? pszPrompt : "", stdout);
  if (!answer.empty()) {
    std::fputs(" [Return = ", stdout);
    std::fputs(answer.c_str(), stdout);
    std::fputs(" ]", stdout);
  }
  std::fputs(": ", stdout);
  std::fflush(stdout);

  std::string line;
  if (ReadInputLine(line) && !line.empty()) {
    if (line.size() > ANSWER_MAX) line.resize(ANSWER_MAX);
    answer = line;
  }
  return answer;
}

int PageText(const char* pszText, uint32_t ulFlags, int nUsed, int nPageLines, std::FILE* pStream) {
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
        const int nAnswer = AskUser(question.c_str(), static_cast<int>(ulFlags | ASK_YES | ASK_NO), ANSWER_YES);
        nLines = 0;
        if (nAnswer == ANSWER_NO) return 0;
      }
    }
    p += cbLine;
  }
  return 1;
}

}  // namespace zu
