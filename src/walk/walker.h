// The directory walker.
#pragma once
#include <cstdint>
#include "platform/find.h"

namespace zu {

inline constexpr uint32_t WALK_RECURSE = 1;
inline constexpr uint32_t WALK_CHANGE_DIR = 2;
inline constexpr uint32_t WALK_VERBOSE = 4096;

using WalkCallback = int (*)(const FILEFINDBUF3* pEntry, const char* pszPrefix, int nUser);

// Hands every entry matching pszSpec (optional directory part, wildcard
// pattern) to the callback, then, with WALK_RECURSE, walks each subdirectory.
int ForEachFile(WalkCallback callback, const char* pszSpec, uint32_t ulAttrMask, uint32_t ulFlags,
                int nUser);

// Makes pszPath the current directory (a final '/' dropped unless the path is
// "/"). Returns 1.
int ChangeDriveDir(const char* pszPath);

}  // namespace zu
