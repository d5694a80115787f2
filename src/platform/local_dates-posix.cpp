// Local date and time words from UTC instants, through the C library's zone.
#include "platform/local_dates.h"

#include <cstdlib>
#include <ctime>

namespace zu {

namespace {

// No zone changes its offset twice within a quarter hour.
constexpr int64_t WINDOW = 900;

bool ZoneOffset(int64_t seconds, int64_t* pOffset) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm fields {};
  if (localtime_r(&t, &fields) == nullptr) return false;
  *pOffset = fields.tm_gmtoff;
  return true;
}

}  // namespace

void LocalDateWords::FollowZone() {
  const char* pszTz = std::getenv("TZ");
  if (fZoneKnown_ && fTzSet_ == (pszTz != nullptr) && (pszTz == nullptr || tz_ == pszTz)) return;
  tzset();
  fWindowValid_ = false;
  fZoneKnown_ = true;
  fTzSet_ = pszTz != nullptr;
  tz_ = pszTz != nullptr ? pszTz : "";
}

// A window's offset is kept only when the offset at its start and at its end
// agree.
bool LocalDateWords::OffsetAt(int64_t seconds, int64_t* pOffset) {
  const int64_t window = FloorDiv(seconds, WINDOW);
  if (fWindowValid_ && window == window_) {
    *pOffset = offset_;
    return true;
  }
  int64_t atStart = 0, atEnd = 0;
  if (!ZoneOffset(window * WINDOW, &atStart) || !ZoneOffset(window * WINDOW + WINDOW - 1, &atEnd)) return false;
  if (atStart == atEnd) {
    fWindowValid_ = true;
    window_ = window;
    offset_ = atStart;
    *pOffset = atStart;
    return true;
  }
  fWindowValid_ = false;
  return ZoneOffset(seconds, pOffset);
}

void LocalDateWords::Pack(int64_t seconds, FDATE* pDate, FTIME* pTime) {
  *pDate = FDATE{};
  *pTime = FTIME{};
  int64_t offset = 0;
  if (!OffsetAt(seconds, &offset)) return;
  const int64_t local = seconds + offset;
  const int64_t days = FloorDiv(local, 86400);
  const int64_t secs = local - days * 86400;
  const CivilDate date = CivilFromDays(days);
  if (date.year < 1980 || date.year > 1980 + 127) return;
  pDate->day = static_cast<uint16_t>(date.day);
  pDate->month = static_cast<uint16_t>(date.month);
  pDate->year = static_cast<uint16_t>(date.year - 1980);
  pTime->twosecs = static_cast<uint16_t>((secs % 60) / 2);
  pTime->minutes = static_cast<uint16_t>((secs / 60) % 60);
  pTime->hours = static_cast<uint16_t>(secs / 3600);
}

}  // namespace zu
