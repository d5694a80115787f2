// Name patterns: file specifications and exclusions compiled into anchored,
// case-blind regular expressions (GNU, the library's default syntax with
// character classes).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

struct re_pattern_buffer;

namespace zu {

inline constexpr size_t PATTERN_INIT_SIZE = 80;

// One compiled pattern slot. A slot never compiled matches every name. The
// slot owns its compiled pattern (it lives as long as the run settings).
struct CNamePattern {
  re_pattern_buffer* pBuffer = nullptr;

  CNamePattern() = default;
  ~CNamePattern() { Release(); }
  CNamePattern(CNamePattern&& other) noexcept : pBuffer(other.pBuffer) { other.pBuffer = nullptr; }
  CNamePattern& operator=(CNamePattern&& other) noexcept {
    if (this != &other) {
      Release();
      pBuffer = other.pBuffer;
      other.pBuffer = nullptr;
    }
    return *this;
  }
  CNamePattern(const CNamePattern&) = delete;
  CNamePattern& operator=(const CNamePattern&) = delete;
  void Release();
};

// Compiles the text after the last '/' of pszSpec as "^TEXT$", matching
// without regard to case, into slot. Returns true; on a compile error false,
// with *pMessage set to the line to show: the library's message, " Compiling
// Regular Expression: ", the anchored text as written and a line end.
bool CompileFileSpec(const char* pszSpec, CNamePattern& slot, size_t cbFirstBlock, std::string* pMessage);

// Matches a name as it is (case does not matter): >= 0 match, -1 no match,
// -2 library failure. An uncompiled slot matches.
int MatchNamePattern(const CNamePattern& slot, std::string_view name);

}  // namespace zu
