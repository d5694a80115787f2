// The selection test every found entry is put to.
#pragma once
#include "platform/find.h"

namespace zu {

struct CNamePattern;
struct SelectionSettings;

// 1 when the entry takes part, 0 when it is skipped. pPattern is the walked
// specification's pattern under /r, else nullptr (then neither the pattern
// nor the exclusions are consulted). The entry's attribute word is completed
// through the search that found it, once the cheaper tests have passed.
int FileFitsSpec(const FILEFINDBUF3& entry, const SelectionSettings& settings, const CNamePattern* pPattern,
                 FileSystem& fs, HDIR hdir);

// The name test alone (the last of FileFitsSpec's): under /r the exclusions
// and the specification's pattern, else 1.
int NameFitsSpec(const FILEFINDBUF3& entry, const SelectionSettings& settings, const CNamePattern* pPattern);

}  // namespace zu
