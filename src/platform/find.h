// Directory search: the find-first / find-next service over one directory,
// with wildcard names and an attribute mask, filling one entry record.
#pragma once
#include <cstdint>

namespace zu {

// File attribute bits as the entry record and the search mask carry them.
inline constexpr uint32_t FILE_NORMAL = 0x00;
inline constexpr uint32_t FILE_READONLY = 0x01;
inline constexpr uint32_t FILE_HIDDEN = 0x02;
inline constexpr uint32_t FILE_SYSTEM = 0x04;
inline constexpr uint32_t FILE_DIRECTORY = 0x10;
inline constexpr uint32_t FILE_ARCHIVED = 0x20;
// In a search mask: return directories only.
inline constexpr uint32_t MUST_HAVE_DIRECTORY = 0x1000;
// In a search mask: the bits of an entry's extended attribute are read only
// when DosCompleteEntry asks for them, so that entries the cheaper tests
// reject are never asked (the attribute is one more system call per entry).
inline constexpr uint32_t FIND_DEFER_EXTENDED = 0x80000000;

// Packed local wall-clock date and time words (two-second resolution).
struct FDATE {
  uint16_t day : 5;    // 1-31, 0 when the file system keeps no such date
  uint16_t month : 4;  // 1-12
  uint16_t year : 7;   // years since 1980
};
struct FTIME {
  uint16_t twosecs : 5;
  uint16_t minutes : 6;
  uint16_t hours : 5;
};
static_assert(sizeof(FDATE) == 2 && sizeof(FTIME) == 2);

inline constexpr int CCHMAXPATHCOMP = 256;

struct FindSearch;  // one open search, owned by the layer  // a name of up to 255 bytes and its terminator

// One directory entry.
struct FILEFINDBUF3 {
  FDATE fdateCreation{};
  FTIME ftimeCreation{};
  FDATE fdateLastAccess{};
  FTIME ftimeLastAccess{};
  FDATE fdateLastWrite{};
  FTIME ftimeLastWrite{};
  uint64_t cbFile = 0;    // the real size; 4 GiB and more do not wrap
  uint32_t attrFile = 0;  // FILE_* bits
  char achName[CCHMAXPATHCOMP] = {};
  // Set while the extended attribute's bits are still to be read
  // (FIND_DEFER_EXTENDED); attrFile then lacks them.
  FindSearch* pPending = nullptr;
};

using HDIR = FindSearch*;

// Return codes of the search calls.
inline constexpr uint32_t NO_ERROR = 0;
inline constexpr uint32_t ERROR_NO_MORE_FILES = 18;

// Opens a search on pszSpec ("dir/pattern" or "pattern") and fills *pBuf with
// the first entry that matches the pattern and the mask. Returns NO_ERROR, or
// non-zero when nothing matches or the directory cannot be read. *phdir is set
// in both cases and must be passed to DosFindClose.
//
// Wildcards: '*' any run, '?' one character, ASCII letters without case; "*.*"
// matches every name and a pattern ending in ".*" also matches the name
// without that part. Mask: an entry with the hidden, system or directory bit is
// returned only when the mask holds that bit; MUST_HAVE_DIRECTORY returns real
// directories only (never a symbolic link to one). Only entries whose name
// matched are described.
uint32_t DosFindFirst(const char* pszSpec, HDIR* phdir, uint32_t ulAttrMask, FILEFINDBUF3* pBuf);
uint32_t DosFindNext(HDIR hdir, FILEFINDBUF3* pBuf);

// The entry's whole attribute word in *pulAttr: for a pending entry (the last
// one its search returned, before the search moves on) the extended
// attribute's bits are read and added. Returns false when those bits make
// the search's mask exclude the entry (it is then not to be used).
bool DosCompleteEntry(const FILEFINDBUF3* pEntry, uint32_t* pulAttr);
uint32_t DosFindClose(HDIR hdir);

// Makes the directory an open search lists the current directory again
// (through the search's own descriptor, whatever its path has become).
uint32_t DosSetCurrentToSearch(HDIR hdir);

// Makes the entry pszName of an open search's directory current, only when it
// is a real directory at this moment: never through a symbolic link, even one
// put in its place after the search listed it.
uint32_t DosEnterFromSearch(HDIR hdir, const char* pszName);

// The wildcard rule on its own (exposed for tests and for the walker).
bool WildcardMatch(const char* pszPattern, const char* pszName);

}  // namespace zu
