/*
 * Matches names against patterns in two ways that must give the same answers: WildcardMatch walks
 * pattern and name on each call, while WildcardMatcher sorts its pattern into a kind once and then
 * compares a lowered literal, falling back to WildcardMatch for patterns no plain comparison
 * covers.
 */
#include "platform/wildcard.h"

#include "support/ascii.h"

namespace zu {

namespace {

// '*' any run, '?' one byte, every other byte itself with ASCII letters
// compared without case.
bool MatchWild(std::string_view pat, std::string_view name) {
  size_t p = 0;
  size_t s = 0;
  // Where the latest '*' stood; npos means there is none to go back to, so a mismatch is final.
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
      // On a mismatch the latest '*' takes one byte more and the rest is tried again: "*ab" on
      // "aab" fails at the second 'a', then matches from there.
      p = starP + 1;
      s = ++starS;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

// Whether text, from its byte at, begins with lowered (ASCII letters
// without case).
bool HasAt(std::string_view text, size_t at, std::string_view lowered) {
  // The subtraction is unsigned, so at must not exceed text.size(); the callers in Matches check
  // this or pass 0.
  if (text.size() - at < lowered.size()) return false;
  for (size_t i = 0; i < lowered.size(); ++i) {
    if (LowerAscii(text[at + i]) != lowered[i]) return false;
  }
  return true;
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*" || pattern == "*") return true;
  if (MatchWild(pattern, name)) return true;
  // "NAME.*" also matches "NAME" without an extension.
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
         MatchWild(pattern.substr(0, pattern.size() - 2), name);
}

WildcardMatcher::WildcardMatcher(std::string_view pattern) : pattern_(pattern) {
  if (pattern == "*.*" || pattern == "*") {
    kind_ = Kind::ALL;
    return;
  }
  // "NAME.*" keeps its own rule; '?' needs the matcher; "" matches only "".
  if (pattern.empty()) {
    kind_ = Kind::EXACT;
    return;
  }
  if (pattern.ends_with(".*") || pattern.find('?') != std::string_view::npos) return;
  const size_t first = pattern.find_first_not_of('*');
  const size_t last = pattern.find_last_not_of('*');
  const bool fLead = first != 0;
  // A pattern of stars alone, such as "**", counts as open at both ends with an empty literal,
  // which CONTAINS finds in every name.
  const bool fTrail = last == std::string_view::npos || last + 1 != pattern.size();
  const std::string_view literal =
      first == std::string_view::npos ? std::string_view() : pattern.substr(first, last + 1 - first);
  // A '*' between other bytes, as in "a*b", leaves kind_ at GENERAL.
  if (literal.find('*') != std::string_view::npos) return;
  for (const char c : literal) literal_ += LowerAscii(c);
  kind_ = fLead && fTrail ? Kind::CONTAINS : fLead ? Kind::SUFFIX : fTrail ? Kind::PREFIX : Kind::EXACT;
}

bool WildcardMatcher::Matches(std::string_view name) const {
  switch (kind_) {
    case Kind::ALL: return true;
    case Kind::EXACT: return name.size() == literal_.size() && HasAt(name, 0, literal_);
    case Kind::PREFIX: return HasAt(name, 0, literal_);
    case Kind::SUFFIX: return name.size() >= literal_.size() && HasAt(name, name.size() - literal_.size(), literal_);
    case Kind::CONTAINS:
      for (size_t at = 0; at + literal_.size() <= name.size(); ++at) {
        if (HasAt(name, at, literal_)) return true;
      }
      return false;
    case Kind::GENERAL: break;
  }
  return WildcardMatch(pattern_, name);
}

}  // namespace zu
