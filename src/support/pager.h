// The pager: a text a page at a time.
#pragma once
#include <cstdint>
#include <cstdio>

namespace zu {

class Asker;

// The flag that makes PageText pause after each page.
inline constexpr uint32_t PAGE_PAUSE = 32768;

// Writes a text a page at a time; 0 when the user stopped it, else 1. With
// PAGE_PAUSE it asks "More" after nPageLines lines (the first page is
// nUsed lines shorter), and a line beginning with '?' asks its own question
// instead of being written; a line is cut to 76 characters.
int PageText(const char* pszText, uint32_t ulFlags, int nUsed, int nPageLines, std::FILE* pStream, Asker& asker);

}  // namespace zu
