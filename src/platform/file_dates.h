// The host's file date and time words: local wall-clock dates and times
// packed as the directory-entry record carries them (two-second resolution).
#pragma once
#include <cstdint>

namespace zu {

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

}  // namespace zu
