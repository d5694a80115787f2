// File services for the batch file: safe creation, writing, closing,
// deleting and copying. Every call returns 0 or a return code (oserror.h).
#pragma once
#include <cstddef>
#include <cstdint>

namespace zu {

using HFILE = int;  // 0 when no file is open

// Creates or empties pszPath for writing, safely (the directory may be shared):
// never through a symbolic link, only a regular file owned by this user with
// one link, an exclusive non-blocking lock taken before it is emptied (a held
// lock gives ERROR_SHARING_VIOLATION), mode 0600.
uint32_t DosOpenBatch(const char* pszPath, HFILE* phFile);
// Writes are gathered in large pieces; DosResetBuffer and DosClose write out
// what is gathered, and so do the process's exit routines.
uint32_t DosWrite(HFILE hFile, const void* pData, size_t cb);
uint32_t DosResetBuffer(HFILE hFile);
uint32_t DosClose(HFILE hFile);
uint32_t DosDelete(const char* pszPath);
// Copies pszFrom to pszTo, replacing an existing target.
uint32_t DosCopy(const char* pszFrom, const char* pszTo);

}  // namespace zu
