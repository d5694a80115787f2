// The zone-free time value: calendar arithmetic, file dates, alignment and
// display text. All arithmetic here is plain Gregorian calendar arithmetic
// with no zone offset and no daylight-saving shift; the C library's zone is
// never used.
#include "time/time_value.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"

namespace zu {

namespace {

constexpr const char* INVALID_TIME_TEXT = "00/00/00-00:00:00";
constexpr size_t CB_TIME_TEXT = 20;  // strftime limit, terminator included

static_assert(DaysFromCivil(1970, 1, 1) == 0);
static_assert(DaysFromCivil(2000, 3, 1) - DaysFromCivil(2000, 2, 28) == 2);  // 2000 has Feb 29
static_assert(DaysFromCivil(2100, 3, 1) - DaysFromCivil(2100, 2, 28) == 1);  // 2100 has none
static_assert(DaysFromCivil(2108, 1, 1) * 86400 - 1 == TIME_LATEST);
static_assert(DaysFromCivil(1980, 1, 1) * 86400 + 8 * 3600 == TIME_EARLIEST);

}  // namespace

TIMEVAL FieldsToTime(const std::tm* pFields) {
  if (pFields == nullptr) return TIME_INVALID;

  // Carry a month outside 0-11 into the year.
  const int64_t mon = pFields->tm_mon;
  const int64_t yearCarry = FloorDiv(mon, 12);
  const int64_t month = mon - yearCarry * 12;
  const int64_t year = 1900 + static_cast<int64_t>(pFields->tm_year) + yearCarry;
  if (year < FIRST_VALID_YEAR || year > LAST_VALID_YEAR) return TIME_INVALID;

  // Out-of-range days, hours, minutes and seconds are simply added; int
  // fields cannot overflow 64 bits here.
  const int64_t days = DaysFromCivil(year, month + 1, 1) + (static_cast<int64_t>(pFields->tm_mday) - 1);
  const int64_t value = days * SECS_DAY + static_cast<int64_t>(pFields->tm_hour) * SECS_HR +
                        static_cast<int64_t>(pFields->tm_min) * SECS_MINUTE + pFields->tm_sec;
  return IsValidTime(value) ? value : TIME_INVALID;
}

TIMEVAL TimeToFields(TIMEVAL t, std::tm* pFields) {
  if (!IsValidTime(t)) return TIME_INVALID;
  if (pFields == nullptr) return t;

  const int64_t days = t / SECS_DAY;  // t is positive
  const int64_t secs = t % SECS_DAY;
  const CivilDate date = CivilFromDays(days);

  pFields->tm_sec = static_cast<int>(secs % 60);
  pFields->tm_min = static_cast<int>((secs / 60) % 60);
  pFields->tm_hour = static_cast<int>(secs / 3600);
  pFields->tm_mday = date.day;
  pFields->tm_mon = date.month - 1;
  pFields->tm_year = static_cast<int>(date.year - 1900);
  pFields->tm_wday = static_cast<int>((days + 4) % 7);  // 1970-01-01 was a Thursday
  pFields->tm_yday = static_cast<int>(days - DaysFromCivil(date.year, 1, 1));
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
  // Both sides are bounds or converted file dates, far from the int64 limits.
  return tmBound - FileDateToTime(pDate, pTime);
}

TIMEVAL AlignTime(TIMEVAL t, TIMEVAL unit, TIMEVAL origin) {
  if (unit == 0) return t;
  if (unit < 0) return TIME_INVALID;
  if (unit < SECS_MONTH) {
    // Remainder truncated toward zero: before origin this gives the nearest
    // boundary above t.
    TIMEVAL offset = 0;
    if (__builtin_sub_overflow(t, origin, &offset)) return TIME_INVALID;
    return t - offset % unit;
  }
  // Calendar month or year. A value outside the valid range has no calendar
  // fields to start from; its alignment is itself not a valid time.
  std::tm fields{};
  if (TimeToFields(t, &fields) == TIME_INVALID) return TIME_INVALID;
  fields.tm_sec = 0;
  fields.tm_min = 0;
  fields.tm_hour = 0;
  fields.tm_mday = 1;
  if (unit >= SECS_YEAR) fields.tm_mon = 0;
  return FieldsToTime(&fields);
}

TIMEVAL AddCalendarMonths(TIMEVAL t, int64_t months) {
  if (!IsValidTime(t)) return TIME_INVALID;
  // Far outside the valid years whatever t is; checked before the sums.
  constexpr int64_t MONTHS_SPAN = 12 * (LAST_VALID_YEAR - FIRST_VALID_YEAR + 1);
  if (months > MONTHS_SPAN || months < -MONTHS_SPAN) return TIME_INVALID;
  const int64_t days = t / SECS_DAY;
  const TIMEVAL secs = t % SECS_DAY;
  const CivilDate date = CivilFromDays(days);
  const int64_t index = date.year * 12 + (date.month - 1) + months;
  const int64_t year = FloorDiv(index, 12);
  const int64_t month = index - year * 12 + 1;
  if (year < FIRST_VALID_YEAR || year > LAST_VALID_YEAR) return TIME_INVALID;
  // The target month's last day: the day before the first of the next one.
  const int64_t first = DaysFromCivil(year, month, 1);
  const int64_t cDays = (month == 12 ? DaysFromCivil(year + 1, 1, 1) : DaysFromCivil(year, month + 1, 1)) - first;
  const int64_t day = std::min<int64_t>(date.day, cDays);
  const TIMEVAL value = (first + day - 1) * SECS_DAY + secs;
  return IsValidTime(value) ? value : TIME_INVALID;
}

const char* FormatTime(TIMEVAL t, const char* pszFormat, std::span<char> buffer) {
  if (buffer.empty()) return "";
  const size_t cbLimit = std::min(buffer.size(), CB_TIME_TEXT);
  std::tm fields{};
  if (TimeToFields(t, &fields) == TIME_INVALID || pszFormat == nullptr ||
      std::strftime(buffer.data(), cbLimit, pszFormat, &fields) == 0) {
    std::snprintf(buffer.data(), cbLimit, "%s", INVALID_TIME_TEXT);
  }
  return buffer.data();
}

TIMEVAL CurrentTime(const Clock& clock) {
  const TIMEVAL now = clock.LocalNow();
  return IsValidTime(now) ? now : TIME_INVALID;
}

}  // namespace zu
