// Selection criteria records, attribute letter sets, and what the selection
// test reads.
#pragma once
#include <cstdint>
#include <vector>

#include "select/name_pattern.h"
#include "time/time_value.h"

namespace zu {

// One group of criteria in the order of a file's status; 0 in a field means
// no criterion.
struct CFileCriteria {
  TIMEVAL tmCreate = 0;
  TIMEVAL tmAccess = 0;
  TIMEVAL tmWrite = 0;
  uint64_t cbSize = 0;
  uint32_t ulAttr = 0;
};

// Adds the bits of the letters A, R, H, S (any case, any order) to
// crit.ulAttr and returns true; returns false, changing nothing, when the text
// is empty or holds any other character (a comma or blank too).
bool ParseAttributeSpec(CFileCriteria& crit, const char* pszLetters);

// What the selection test reads: the kind of entry, the six criteria records
// and, under /r, the exclusion patterns.
struct SelectionSettings {
  bool fDirsOnly = false;
  CFileCriteria critEqual;                     // s=, a=
  CFileCriteria critAtMost;                    // c{ l{ d{ s{, and the upper end of c= l= d=
  CFileCriteria critAtLeast;                   // c} l} d} s}, and the lower end of c= l= d=
  CFileCriteria critNoneOf;                    // a!
  CFileCriteria critAnyOf;                     // a$
  CFileCriteria critAlsoFind;                  // a+ (widens the search's mask; never tested)
  std::vector<CNamePattern> aExcludePatterns;  // x=, consulted only under /r
};

}  // namespace zu
