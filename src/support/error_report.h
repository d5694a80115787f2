// Reporting failing system calls on the batch-file path.
#pragma once
#include <cstdint>
#include <cstdio>

namespace zu {

// The process-wide error stream, opened on first use.
std::FILE* GetErrorStream();

// 0 when ulRc is 0; otherwise writes pszText, a blank and the system's message
// to the error stream and ends the process at once with ulRc as status.
int CheckOSError(uint32_t ulRc, const char* pszText, const char* pszInsert);

}  // namespace zu
