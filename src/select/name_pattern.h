// Name patterns: file specifications and exclusions compiled into anchored,
// case-blind regular expressions.
#pragma once
#include <cstddef>
#include <string_view>

struct re_pattern_buffer;

namespace zu {

inline constexpr size_t PATTERN_INIT_SIZE = 80;

// One compiled pattern slot. A slot never compiled matches every name.
struct CNamePattern {
  re_pattern_buffer* pBuffer = nullptr;
};

// Compiles the text after the last '/' of pszSpec as "^TEXT$", upper-cased,
// into slot. Returns 1; on a compile error writes the library's message,
// " Compiling Regular Expression: ", the anchored text and a line end to
// standard error and ends the process with status -1.
int CompileFileSpec(const char* pszSpec, CNamePattern& slot, size_t cbFirstBlock);

// Matches an upper-cased name: >= 0 match, -1 no match, -2 library failure.
// An uncompiled slot matches.
int MatchNamePattern(const CNamePattern& slot, std::string_view upperName);

}  // namespace zu
