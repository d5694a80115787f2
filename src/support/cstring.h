// String and console helpers: paths, numbers, typed input, the pager.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace zu {

inline constexpr uint32_t PAGE_PAUSE = 32768;

// Joins drive, directory ('/' added after it), name and ".ext", then collapses
// runs of '/' and of ':' to one. Null or empty name: returns the text as it was.
std::string MakePath(const char* pszName, const char* pszExt, const char* pszDir, const char* pszDrive);

// 1234567 -> "1,234,567".
std::string FormatThousands(uint64_t value);

// Reads one whole line of standard input, its line end removed. false at the
// end of input (or a read error) with nothing read.
bool ReadInputLine(std::string& line);

// Shows the prompt (and " [Return = X ]" for a non-empty default), reads a
// line from standard input; a non-empty line replaces answer.
std::string& InputWithDefault(const char* pszPrompt, std::string& answer);

// Writes a text a page at a time; 0 when the user stopped it, else 1.
int PageText(const char* pszText, uint32_t ulFlags, int nUsed, int nPageLines, std::FILE* pStream);

}  // namespace zu
