// String and console helpers: paths, numbers, typed input.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace zu {

class RecordInput;

// Answers typed at a prompt keep at most this many characters.
inline constexpr size_t ANSWER_MAX = 127;

// Joins drive, directory ('/' added after it), name and ".ext", then collapses
// runs of '/' and of ':' to one. A null or empty name gives an empty text.
std::string MakePath(const char* pszName, const char* pszExt, const char* pszDir, const char* pszDrive);

// The four pieces of a path as the C library's path splitting gives them,
// except that a dot beginning the name is part of the root (".profile" has
// no extension). The host has no drives, so drive is always empty; dir keeps
// its final '/', ext its dot.
struct PathPieces {
  std::string_view drive;
  std::string_view dir;
  std::string_view fname;
  std::string_view ext;
};
PathPieces SplitPathPieces(std::string_view path);

// 1234567 -> "1,234,567".
std::string FormatThousands(uint64_t value);

// Drops what was typed ahead on a terminal input, shows the prompt (and
// " [Return = X ]" for a non-empty default) on pOut, reads a line from the
// input; a non-empty line replaces answer (cut to ANSWER_MAX characters), an
// empty one keeps the default. False when no line could be read (the end of
// the input, a read error): answer is then unchanged.
bool InputWithDefault(const char* pszPrompt, std::string& answer, RecordInput& input, std::FILE* pOut);

}  // namespace zu
