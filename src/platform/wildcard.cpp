#include "platform/wildcard.h"

#include "support/ascii.h"

namespace zu {

namespace {

// '*' any run, '?' one byte, every other byte itself with ASCII letters
// compared without case.
bool MatchWild(std::string_view pat, std::string_view name) {
  size_t p = 0;
  size_t s = 0;
  size_t starP = std::string_view::npos;
  size_t starS = 0;
  while (s < name.size()) {
    if (p < pat.size() && pat[p] == '*') {
      starP = p++;
      starS = s;
    } else if (p < pat.size() && (pat[p] == '?' || LowerAscii(pat[p]) == LowerAscii(name[s]))) {
      ++p;
      ++s;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      s = ++starS;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*" || pattern == "*") return true;
  if (MatchWild(pattern, name)) return true;
  // "NAME.*" also matches "NAME" without an extension.
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
         MatchWild(pattern.substr(0, pattern.size() - 2), name);
}

}  // namespace zu
