// The zone-free time value: calendar arithmetic, file dates, alignment and
// display text. All arithmetic here is plain calendar arithmetic with no zone
// offset and no daylight-saving shift; the C library's zone is never used.
#include "time/time_value.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"


namespace zu {

namespace {

int fTimeZoneSet = 0;
char szTimeText[24];

constexpr const char* INVALID_TIME_TEXT = "00/00/00-00:00:00";
constexpr size_t CB_TIME_TEXT = 20;  // strftime limit, terminator included
constexpr int FIRST_YEAR = 1970;
constexpr int LAST_YEAR = 2037;

// Every year divisible by four is a leap year: true for the Gregorian
// calendar over 1970-2037, the only years a time value can name.
bool IsLeapYear(int64_t year) { return year % 4 == 0; }

constexpr int kDaysBeforeMonth[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};

// Whole days from 1970-01-01 to January 1st of year (1970 <= year).
int64_t DaysBeforeYear(int64_t year) {
  const int64_t y = year - 1;
  const int64_t leapsBefore = y / 4 - (FIRST_YEAR - 1) / 4;
  return (year - FIRST_YEAR) * 365 + leapsBefore;
}

// Floor division and the matching non-negative remainder.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

void InitTimeZone() {
  if (fTimeZoneSet == 1) return;
  // The program's own conversions never consult a zone; only the commands it
  // starts from now on are told TZ=GMT.
  // (the driver tells the process layer)
  fTimeZoneSet = 1;
}

TIMEVAL FieldsToTime(const std::tm* pFields) {
  if (fTimeZoneSet == 0) InitTimeZone();
  if (pFields == nullptr) return TIME_INVALID;

  // Carry a month outside 0-11 into the year.
  const int64_t mon = pFields->tm_mon;
  const int64_t yearCarry = FloorDiv(mon, 12);
  const int64_t month = mon - yearCarry * 12;
  const int64_t year = 1900 + static_cast<int64_t>(pFields->tm_year) + yearCarry;
  if (year < FIRST_YEAR || year > LAST_YEAR) return TIME_INVALID;

  const int64_t days = DaysBeforeYear(year) + kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0][month] +
                       (static_cast<int64_t>(pFields->tm_mday) - 1);
  // Out-of-range days, hours, minutes and seconds are simply added.
  const int64_t value = days * SECS_DAY + static_cast<int64_t>(pFields->tm_hour) * SECS_HR +
                        static_cast<int64_t>(pFields->tm_min) * SECS_MINUTE + pFields->tm_sec;
  if (value < TIME_EARLIEST || value > INT32_MAX) return TIME_INVALID;
  return static_cast<TIMEVAL>(value);
}

TIMEVAL TimeToFields(TIMEVAL t, std::tm* pFields) {
  if (fTimeZoneSet == 0) InitTimeZone();
  if (t < TIME_EARLIEST) return TIME_INVALID;
  if (pFields == nullptr) return t;

  int64_t days = t / SECS_DAY;
  const int64_t secs = t % SECS_DAY;
  const int wday = static_cast<int>((days + 4) % 7);  // 1970-01-01 was a Thursday

  int64_t year = FIRST_YEAR;
  for (;;) {
    const int64_t daysInYear = IsLeapYear(year) ? 366 : 365;
    if (days < daysInYear) break;
    days -= daysInYear;
    ++year;
  }
  const int leap = IsLeapYear(year) ? 1 : 0;
  int month = 11;
  while (month > 0 && kDaysBeforeMonth[leap][month] > days) --month;

  pFields->tm_sec = static_cast<int>(secs % 60);
  pFields->tm_min = static_cast<int>((secs / 60) % 60);
  pFields->tm_hour = static_cast<int>(secs / 3600);
  pFields->tm_mday = static_cast<int>(days - kDaysBeforeMonth[leap][month]) + 1;
  pFields->tm_mon = month;
  pFields->tm_year = static_cast<int>(year - 1900);
  pFields->tm_wday = wday;
  pFields->tm_yday = static_cast<int>(days);
  pFields->tm_isdst = 0;
  return t;
}

TIMEVAL FileDateToTime(const FDATE* pDate, const FTIME* pTime) {
  std::tm fields{};
  fields.tm_mday = pDate->day;
  fields.tm_mon = pDate->month - 1;
  fields.tm_year = pDate->year + 80;
  fields.tm_hour = pTime->hours;
  fields.tm_min = pTime->minutes;
  fields.tm_sec = 2 * pTime->twosecs;
  return FieldsToTime(&fields);
}

TIMEVAL DiffFileTime(TIMEVAL tmBound, const FDATE* pDate, const FTIME* pTime) {
  // A 32-bit difference: computed wide, then wrapped as a 32-bit subtraction
  // would wrap.
  const int64_t diff = static_cast<int64_t>(tmBound) - FileDateToTime(pDate, pTime);
  return static_cast<TIMEVAL>(static_cast<uint32_t>(static_cast<uint64_t>(diff)));
}

TIMEVAL AlignTime(TIMEVAL t, TIMEVAL unit, TIMEVAL origin) {
  if (fTimeZoneSet == 0) InitTimeZone();
  if (unit == 0) return t;
  if (unit < SECS_MONTH) {
    // Remainder truncated toward zero: before origin this gives the nearest
    // boundary above t.
    const int64_t r = (static_cast<int64_t>(t) - origin) % unit;
    const int64_t aligned = static_cast<int64_t>(t) - r;
    if (aligned < INT32_MIN || aligned > INT32_MAX) return TIME_INVALID;
    return static_cast<TIMEVAL>(aligned);
  }
  // Calendar month or year. A value before the earliest valid time has no
  // calendar fields to start from; its alignment is itself not a valid time.
  std::tm fields{};
  if (TimeToFields(t, &fields) == TIME_INVALID) return TIME_INVALID;
  fields.tm_sec = 0;
  fields.tm_min = 0;
  fields.tm_hour = 0;
  fields.tm_mday = 1;
  if (unit >= SECS_YEAR) fields.tm_mon = 0;
  return FieldsToTime(&fields);
}

const char* FormatTime(TIMEVAL t, const char* pszFormat, char* pszBuf) {
  char* pszOut = pszBuf != nullptr ? pszBuf : szTimeText;
  std::tm fields{};
  if (TimeToFields(t, &fields) == TIME_INVALID || pszFormat == nullptr ||
      std::strftime(pszOut, CB_TIME_TEXT, pszFormat, &fields) == 0) {
    std::snprintf(pszOut, CB_TIME_TEXT, "%s", INVALID_TIME_TEXT);
  }
  return pszOut;
}

TIMEVAL CurrentTime() {
  const int64_t now = HostLocalNow();
  // A reading the 32-bit value cannot hold is not a valid time.
  if (now < INT32_MIN || now > INT32_MAX) return TIME_INVALID;
  return static_cast<TIMEVAL>(now);
}

}  // namespace zu
