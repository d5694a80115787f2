#include "support/cstring.h"

#include <cstring>

#include "platform/input.h"

namespace zu {

namespace {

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

constexpr size_t INPUT_LINE_MAX = 4096;  // bytes of a typed line looked at

}  // namespace

std::string MakePath(const char* pszName, const char* pszExt, const char* pszDir, const char* pszDrive) {
  std::string buf;
  if (pszName == nullptr || *pszName == '\0') return buf;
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

PathPieces SplitPathPieces(std::string_view path) {
  PathPieces parts;
  // Only '/' separates on this host; there are no drives.
  const size_t slash = path.rfind('/');
  std::string_view name = path;
  if (slash != std::string_view::npos) {
    parts.dir = path.substr(0, slash + 1);
    name = path.substr(slash + 1);
  }
  // A dot that begins the name belongs to the root: ".profile" is a root
  // without an extension, ".config.bak" the root ".config" and ".bak".
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    parts.fname = name;
  } else {
    parts.fname = name.substr(0, dot);
    parts.ext = name.substr(dot);
  }
  return parts;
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

bool InputWithDefault(const char* pszPrompt, std::string& answer, RecordInput& input, std::FILE* pOut) {
  // A line typed before the prompt is shown (the rest of "yes" at a question
  // before it) must not become the answer.
  input.DiscardTypeAhead();
  std::fputs(pszPrompt != nullptr ? pszPrompt : "", pOut);
  if (!answer.empty()) {
    std::fputs(" [Return = ", pOut);
    std::fputs(answer.c_str(), pOut);
    std::fputs(" ]", pOut);
  }
  std::fputs(": ", pOut);
  std::fflush(pOut);

  std::string line;
  const RecordStatus status = input.ReadRecord('\n', INPUT_LINE_MAX, &line);
  if (status == RecordStatus::END || status == RecordStatus::ERROR) return false;
  if (!line.empty()) {
    if (line.size() > ANSWER_MAX) line.resize(ANSWER_MAX);
    answer = line;
  }
  return true;
}

}  // namespace zu
