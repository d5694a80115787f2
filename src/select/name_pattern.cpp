// Name patterns: a file specification or exclusion compiled once into an
// anchored GNU regular expression (the library's default syntax, with
// character classes), matched without regard to case by the library itself:
// neither the pattern nor the names are changed.
#include "select/name_pattern.h"

#include <regex.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zu {

namespace {

// The library's default syntax (that of Emacs: \( \) \| groups and
// alternatives, + and ? operators, back-references, the GNU escapes \w \W \s
// \S \b \B \< \>), with the POSIX classes [[:alpha:]] and the like, and
// case-blind matching (under which [[:lower:]] and [[:upper:]] stand for
// every letter).
constexpr reg_syntax_t PATTERN_SYNTAX = RE_SYNTAX_EMACS | RE_CHAR_CLASSES | RE_ICASE;

// The compile failure's line: the message, the anchored text, a line end.
bool CompileFailed(const char* pszMessage, const std::string& anchored, std::string* pMessage) {
  if (pMessage != nullptr) {
    *pMessage = pszMessage;
    *pMessage += " Compiling Regular Expression: ";
    *pMessage += anchored;
    *pMessage += '\n';
  }
  return false;
}

bool IsRepetition(char c) { return c == '*' || c == '+' || c == '?'; }

// Copies a bracket expression starting at s[i] ('[') to out; returns the
// index after it (the end of the text when it is not closed).
size_t CopyBracket(const std::string& s, size_t i, std::string& out) {
  size_t j = i + 1;
  if (j < s.size() && s[j] == '^') ++j;
  if (j < s.size() && s[j] == ']') ++j;  // a ']' first is an ordinary character
  while (j < s.size() && s[j] != ']') {
    if (s[j] == '[' && j + 1 < s.size() && (s[j + 1] == ':' || s[j + 1] == '.' || s[j + 1] == '=')) {
      const char close[] = {s[j + 1], ']', '\0'};
      const size_t end = s.find(close, j + 2);
      j = end == std::string::npos ? s.size() : end + 2;
      continue;
    }
    ++j;
  }
  j = j < s.size() ? j + 1 : s.size();
  out.append(s, i, j - i);
  return j;
}

// A run of repetition operators means the same as one of them (x*+ and x+?
// are x*, x++ is x+, x?? is x?), but the library compiles long runs in time
// and memory that grow exponentially: a pattern such as a*++++++ would stall
// the run. Such runs are cut to the one operator they stand for. Where an
// operator is an ordinary character (right after the anchor, "\(" or "\|")
// it stays, and so does everything inside brackets.
std::string CollapseRepetitions(const std::string& anchored) {
  std::string out;
  out.reserve(anchored.size());
  bool fLeading = true;  // the text begins with the anchor
  size_t i = anchored.empty() ? 0 : 1;
  if (!anchored.empty()) out += anchored[0];
  while (i < anchored.size()) {
    const char c = anchored[i];
    if (c == '\\' && i + 1 < anchored.size()) {
      fLeading = anchored[i + 1] == '(' || anchored[i + 1] == '|';
      out.append(anchored, i, 2);
      i += 2;
    } else if (c == '[') {
      i = CopyBracket(anchored, i, out);
      fLeading = false;
    } else if (IsRepetition(c) && !fLeading) {
      size_t j = i;
      bool fAllPlus = true, fAllQuery = true;
      for (; j < anchored.size() && IsRepetition(anchored[j]); ++j) {
        fAllPlus = fAllPlus && anchored[j] == '+';
        fAllQuery = fAllQuery && anchored[j] == '?';
      }
      out += (j - i == 1 || fAllPlus || fAllQuery) ? c : '*';
      i = j;
    } else {
      out += c;
      fLeading = false;
      ++i;
    }
  }
  return out;
}

}  // namespace

void CNamePattern::Release() {
  if (pBuffer == nullptr) return;
  regfree(pBuffer);
  std::free(pBuffer);
  pBuffer = nullptr;
}

bool CompileFileSpec(const char* pszSpec, CNamePattern& slot, size_t cbFirstBlock, std::string* pMessage) {
  if (pszSpec == nullptr) pszSpec = "";
  slot.Release();

  // A directory part before the last '/' plays no role in the pattern.
  const char* pszSlash = std::strrchr(pszSpec, '/');
  const char* pszPattern = pszSlash != nullptr ? pszSlash + 1 : pszSpec;

  std::string anchored = "^";
  anchored += pszPattern;
  anchored += '$';

  // The slot lives for the whole run. Zeroed: no fastmap, no translate table,
  // no pending state for the matcher.
  auto* pBuffer = static_cast<re_pattern_buffer*>(std::calloc(1, sizeof(re_pattern_buffer)));
  if (pBuffer == nullptr) return CompileFailed("Memory exhausted", anchored, pMessage);
  // The first code block; the library grows it as it needs. Without one the
  // library allocates its own.
  void* pBlock = cbFirstBlock != 0 ? std::malloc(cbFirstBlock) : nullptr;
  pBuffer->buffer = static_cast<decltype(pBuffer->buffer)>(pBlock);
  pBuffer->allocated = pBlock != nullptr ? cbFirstBlock : 0;
  pBuffer->fastmap = nullptr;
  pBuffer->translate = nullptr;
  slot.pBuffer = pBuffer;

  const std::string compiled = CollapseRepetitions(anchored);
  // The syntax is the library's one global setting: set for this compile
  // and put back.
  const reg_syntax_t previous = re_set_syntax(PATTERN_SYNTAX);
  const char* pszError = re_compile_pattern(compiled.data(), compiled.size(), pBuffer);
  re_set_syntax(previous);
  if (pszError != nullptr) return CompileFailed(pszError, anchored, pMessage);
  // Matching never asks for registers.
  pBuffer->no_sub = 1;
  return true;
}

int MatchNamePattern(const CNamePattern& slot, std::string_view name) {
  if (slot.pBuffer == nullptr) return 0;
  if (name.size() > static_cast<size_t>(INT_MAX)) return -2;
  const auto cch = static_cast<regoff_t>(name.size());
  const regoff_t matched = re_match(slot.pBuffer, name.data(), cch, 0, nullptr);
  // A pattern selects a name only when it covers all of it: a top-level
  // "\|" leaves one side anchored at one end only, and '$' also matches
  // before a line end inside the name.
  if (matched >= 0 && matched != cch) return -1;
  return static_cast<int>(matched);
}

}  // namespace zu
