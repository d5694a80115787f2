// The selection test every found entry is put to.
#pragma once
#include "platform/find.h"

namespace zu {

struct CNamePattern;

// 1 when the entry takes part, 0 when it is skipped. pPattern is the walked
// specification's pattern under /r, else nullptr (then neither the pattern
// nor the exclusions are consulted). Reads the criteria of gOptions.
int FileFitsSpec(const FILEFINDBUF3* pEntry, const CNamePattern* pPattern);

}  // namespace zu
