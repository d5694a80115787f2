// Selection criteria records and attribute letter sets.
#pragma once
#include <cstdint>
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

// Adds the bits of the letters A, R, H, S (any case, any order; every other
// character ignored) to crit.ulAttr and returns it.
uint32_t ParseAttributeSpec(CFileCriteria& crit, const char* pszLetters);

}  // namespace zu
