// The wildcard rule of file specifications.
#pragma once
#include <string>
#include <string_view>

namespace zu {

// '*' any run of bytes, '?' one byte, ASCII letters compared without case,
// every other byte itself; "*.*" matches every name, and a pattern ending in
// ".*" also matches the name without that part.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// A pattern read once for matching many names: the same answers as
// WildcardMatch, by a plain comparison where the pattern is one (a name, a
// name's start "abc*", its end "*.txt", a part of it "*abc*").
class WildcardMatcher {
 public:
  WildcardMatcher() : WildcardMatcher("*") {}
  explicit WildcardMatcher(std::string_view pattern);
  bool Matches(std::string_view name) const;
  bool MatchesAll() const { return kind_ == Kind::ALL; }
  const std::string& Pattern() const { return pattern_; }
  bool operator==(const WildcardMatcher& other) const { return pattern_ == other.pattern_; }

 private:
  enum class Kind { ALL, EXACT, PREFIX, SUFFIX, CONTAINS, GENERAL };
  std::string pattern_;
  std::string literal_;  // lowered: the name, its start, its end or a part
  Kind kind_ = Kind::GENERAL;
};

}  // namespace zu
