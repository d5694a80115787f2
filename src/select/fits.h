// The selection test every found entry is put to.
#pragma once
#include "platform/file_system.h"

namespace zu {

struct CNamePattern;
struct SelectionSettings;

// Whether the entry takes part. pPattern is the walked specification's
// pattern under /r, else nullptr (then neither the pattern nor the
// exclusions are consulted). The entry's whole attribute word is asked for
// only once the cheaper tests have passed.
bool FileFitsSpec(const FoundEntry& entry, const SelectionSettings& settings, const CNamePattern* pPattern);

// The name test alone (the last of FileFitsSpec's): under /r the exclusions
// and the specification's pattern, else true.
bool NameFitsSpec(const FILEFINDBUF3& entry, const SelectionSettings& settings, const CNamePattern* pPattern);

}  // namespace zu
