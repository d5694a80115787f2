// The pattern targets' pre-check: CompileFileSpec ends the process on a text
// the library cannot compile, so the targets only hand it texts that the same
// library call, on the same anchored upper-cased text, accepts.
//
// The library's compile time grows exponentially with stacked repetition
// operators: "A*+++++" takes it about 12 s, one "+" more well over 30 s, and
// every "+" also copies what it repeats. Texts with more than MAX_REPEATS of
// "*", "+" and "?" are left out, so that a bounded fuzz run does not stop on
// that known cost (at 4 the worst case compiles in under a millisecond).
#pragma once
#include <regex.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "select/name_pattern.h"

namespace zu::fuzz {

inline constexpr size_t MAX_REPEATS = 4;

// The text CompileFileSpec compiles for a specification.
inline std::string AnchoredPattern(const char* pszSpec) {
  const char* pszSlash = std::strrchr(pszSpec, '/');
  std::string anchored = "^";
  anchored += pszSlash != nullptr ? pszSlash + 1 : pszSpec;
  anchored += '$';
  for (char& c : anchored) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return anchored;
}

inline bool CompilesQuickly(const char* pszSpec) {
  const std::string anchored = AnchoredPattern(pszSpec);
  size_t nRepeats = 0;
  for (const char c : anchored) nRepeats += c == '*' || c == '+' || c == '?' ? 1 : 0;
  if (nRepeats > MAX_REPEATS) return false;
  re_pattern_buffer buffer;
  std::memset(&buffer, 0, sizeof buffer);
  const char* pszError = re_compile_pattern(anchored.data(), anchored.size(), &buffer);
  regfree(&buffer);
  return pszError == nullptr;
}

// Compiled slots live for the whole run in the program; between fuzz inputs
// the target gives them back, so that the leak checker sees only real leaks.
inline void FreePattern(CNamePattern& slot) {
  if (slot.pBuffer == nullptr) return;
  regfree(slot.pBuffer);
  std::free(slot.pBuffer);
  slot.pBuffer = nullptr;
}

}  // namespace zu::fuzz
