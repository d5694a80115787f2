// Name patterns: a file specification or exclusion compiled once into an
// anchored, upper-cased GNU regular expression (the library's default syntax),
// then matched against upper-cased entry names.
#include "select/name_pattern.h"

#include <regex.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zu {

namespace {

// The compile failure: the message, the anchored text, a line end; status -1.
[[noreturn]] void CompileFailed(const char* pszMessage, const std::string& anchored) {
  std::fputs(pszMessage, stderr);
  std::fputs(" Compiling Regular Expression: ", stderr);
  std::fwrite(anchored.data(), 1, anchored.size(), stderr);
  std::fputs("\n", stderr);
  std::fflush(stderr);
  std::exit(-1);
}

}  // namespace

void CNamePattern::Release() {
  if (pBuffer == nullptr) return;
  regfree(pBuffer);
  std::free(pBuffer);
  pBuffer = nullptr;
}

int CompileFileSpec(const char* pszSpec, CNamePattern& slot, size_t cbFirstBlock) {
  if (pszSpec == nullptr) pszSpec = "";
  slot.Release();

  // A directory part before the last '/' plays no role in the pattern.
  const char* pszSlash = std::strrchr(pszSpec, '/');
  const char* pszPattern = pszSlash != nullptr ? pszSlash + 1 : pszSpec;

  std::string anchored = "^";
  anchored += pszPattern;
  anchored += '$';
  for (char& c : anchored) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }

  // The slot lives for the whole run. Zeroed: no fastmap, no translate table,
  // no pending state for the matcher.
  auto* pBuffer = static_cast<re_pattern_buffer*>(std::calloc(1, sizeof(re_pattern_buffer)));
  if (pBuffer == nullptr) CompileFailed("Memory exhausted", anchored);
  // The first code block; the library grows it as it needs. Without one the
  // library allocates its own.
  void* pBlock = cbFirstBlock != 0 ? std::malloc(cbFirstBlock) : nullptr;
  pBuffer->buffer = static_cast<decltype(pBuffer->buffer)>(pBlock);
  pBuffer->allocated = pBlock != nullptr ? cbFirstBlock : 0;
  pBuffer->fastmap = nullptr;
  pBuffer->translate = nullptr;
  slot.pBuffer = pBuffer;

  const char* pszError = re_compile_pattern(anchored.data(), anchored.size(), pBuffer);
  if (pszError != nullptr) CompileFailed(pszError, anchored);
  // Matching never asks for registers.
  pBuffer->no_sub = 1;
  return 1;
}

int MatchNamePattern(const CNamePattern& slot, std::string_view upperName) {
  if (slot.pBuffer == nullptr) return 0;
  if (upperName.size() > static_cast<size_t>(INT_MAX)) return -2;
  const auto cch = static_cast<regoff_t>(upperName.size());
  const regoff_t matched = re_match(slot.pBuffer, upperName.data(), cch, 0, nullptr);
  // A pattern selects a name only when it covers all of it: a top-level
  // "\|" leaves one side anchored at one end only, and '$' also matches
  // before a line end inside the name.
  if (matched >= 0 && matched != cch) return -1;
  return static_cast<int>(matched);
}

}  // namespace zu
