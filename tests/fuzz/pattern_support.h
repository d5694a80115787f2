// What the pattern target leaves out. Runs of repetition operators are cut
// by the library before it compiles them, so compiling is cheap; matching is
// not always: a backreference under repetitions ("\(A*\)*\1B") takes the
// matcher time that grows steeply with the name's length (over a second for
// a 255-character name with two repetitions). Specifications with more than
// MAX_REPEATS repetition operators are left out, and names matched against a
// specification holding a backreference are cut short, so that a bounded
// fuzz run does not stop on that known cost.
#pragma once
#include <cstddef>
#include <string_view>

namespace zu::fuzz {

inline constexpr size_t MAX_REPEATS = 4;
inline constexpr size_t NAME_MAX_BYTES = 255;
inline constexpr size_t NAME_MAX_WITH_BACKREFERENCE = 24;

inline bool HasBackreference(std::string_view spec) {
  for (size_t i = 0; i + 1 < spec.size(); ++i) {
    if (spec[i] == '\\' && spec[i + 1] >= '1' && spec[i + 1] <= '9') return true;
  }
  return false;
}

inline bool MatchesQuickly(std::string_view spec) {
  size_t nRepeats = 0;
  for (const char c : spec) nRepeats += c == '*' || c == '+' || c == '?' ? 1 : 0;
  return nRepeats <= MAX_REPEATS;
}

// The longest name the target matches against the specification.
inline size_t NameLimit(std::string_view spec) {
  return HasBackreference(spec) ? NAME_MAX_WITH_BACKREFERENCE : NAME_MAX_BYTES;
}

}  // namespace zu::fuzz
