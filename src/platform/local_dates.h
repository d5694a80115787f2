// File times as the host's local wall-clock date and time words.
#pragma once
#include <cstdint>
#include <string>

#include "platform/file_dates.h"

namespace zu {

// Converts UTC instants into local date and time words, in the zone the
// environment names (TZ, else /etc/localtime, with daylight saving). Files
// of a tree mostly share a few dates, so the zone's offset is kept for the
// quarter hour it holds across. One thread's: the walk's.
class LocalDateWords {
 public:
  // Reads the zone again when TZ has changed since the last call.
  void FollowZone();
  // The words of an instant; zero words for a time the words cannot hold.
  void Pack(int64_t seconds, FDATE* pDate, FTIME* pTime);

 private:
  bool OffsetAt(int64_t seconds, int64_t* pOffset);

  bool fZoneKnown_ = false;
  bool fTzSet_ = false;  // TZ was set when the zone was last read
  std::string tz_;       // its value then
  bool fWindowValid_ = false;
  int64_t window_ = 0;  // the quarter hour the kept offset holds across
  int64_t offset_ = 0;  // seconds east of UTC
};

}  // namespace zu
