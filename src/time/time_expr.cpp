// The date and time expression language of the c, l and d options:
// absolute dates "MM/DD/YY-HH:MM:SS" with any non-digit separators, times of
// day, and relative words (today, yesterday, startoflastweek, today-2, ...).
#include "time/time_expr.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/ascii.h"

namespace zu {

namespace {

constexpr long TIME_ERROR_CODE = -1;

int64_t ClampToInt(int64_t value) { return std::clamp<int64_t>(value, INT_MIN, INT_MAX); }

// Reads up to values.size() numbers as the scanf format
// "%d%*[^0123456789]%d%*[^0123456789]%d..." does: the first number may follow
// blanks and carry a sign; each later one follows one or more non-digits,
// which are skipped whatever they are. Numbers too large for an int saturate
// at INT_MAX / INT_MIN. Returns how many numbers were read.
int ReadNumbers(std::string_view text, std::span<int64_t> values) {
  if (values.empty()) return 0;
  size_t i = 0;
  while (i < text.size() && IsAsciiBlank(text[i])) ++i;
  bool fNegative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) fNegative = text[i++] == '-';
  if (i >= text.size() || !IsAsciiDigit(text[i])) return 0;

  size_t cchUsed = 0;
  const int64_t first = ReadDigitRun(text.substr(i), &cchUsed);
  i += cchUsed;
  values[0] = ClampToInt(fNegative ? -first : first);
  size_t count = 1;
  while (count < values.size()) {
    // What follows a number is a non-digit or the end; the separator needs
    // at least one character.
    while (i < text.size() && !IsAsciiDigit(text[i])) ++i;
    if (i >= text.size()) break;
    values[count++] = ClampToInt(ReadDigitRun(text.substr(i), &cchUsed));
    i += cchUsed;
  }
  return static_cast<int>(count);
}

// A year as written: 100 and more as is, 69-99 as 1969-1999, 00-68 as
// 2000-2068.
int64_t FullYear(int64_t year) {
  if (year >= 100) return year;
  if (year >= 69) return 1900 + year;
  return 2000 + year;
}

struct RelativeWord {
  const char* pszWord;
  int nDirection;  // 0: unchanged
  TIMEVAL unit;    // 0: unchanged
  bool fAlign;     // true: alignment on
  bool fNow;       // the current time at once
};

// Looked for in this order; a later effect overwrites an earlier one.
constexpr RelativeWord RELATIVE_WORDS[] = {
    {"last", -1, 0, false, false},        {"next", +1, 0, false, false},        {"min", 0, SECS_MINUTE, false, false},
    {"hour", 0, SECS_HR, false, false},   {"week", 0, SECS_WEEK, false, false}, {"day", 0, SECS_DAY, false, false},
    {"today", 0, 0, true, false},         {"tom", +1, SECS_DAY, true, false},   {"yest", -1, SECS_DAY, true, false},
    {"mon", 0, SECS_MONTH, false, false}, {"year", 0, SECS_YEAR, false, false}, {"now", 0, 0, false, true},
    {"start", 0, 0, true, false},         {"this", 0, 0, true, false},
};

// A value computed from the clock must be a valid time; anything before
// 1980-01-01 08:00:00 or after 2107 is the time error for the whole text.
TIMEVAL RequireValid(TIMEVAL value, const char* pszText) {
  if (!IsValidTime(value)) throw CTimeException(pszText, TIME_ERROR_CODE);
  return value;
}

// A relative expression's value and the unit it names (0 when the text is
// none): a second for "now", else its unit word's unit.
struct RelativeValue {
  TIMEVAL value = 0;
  TIMEVAL unit = 0;
};

RelativeValue EvaluateRelative(const char* pszText, const Clock& clock) {
  if (pszText == nullptr) return {};
  const std::string copy = LowerAsciiCopy(pszText);

  int nDirection = 0;
  TIMEVAL unit = 0;
  bool fAlign = false;
  for (const RelativeWord& word : RELATIVE_WORDS) {
    if (copy.find(word.pszWord) == std::string::npos) continue;
    if (word.fNow) return {RequireValid(CurrentTime(clock), pszText), 1};
    if (word.nDirection != 0) nDirection = word.nDirection;
    if (word.unit != 0) unit = word.unit;
    if (word.fAlign) fAlign = true;
  }
  if (unit == 0) return {};

  // now + (direction - n) units, n the number after the first '-'; a count
  // that overflows lies far outside the valid range.
  int64_t steps = nDirection;
  const size_t iDash = copy.find('-');
  if (iDash != std::string::npos &&
      __builtin_sub_overflow(steps, AtolValue(std::string_view(copy).substr(iDash + 1)), &steps)) {
    throw CTimeException(pszText, TIME_ERROR_CODE);
  }
  const TIMEVAL now = RequireValid(CurrentTime(clock), pszText);
  TIMEVAL value = 0;
  if (unit >= SECS_MONTH) {
    // Months and years are calendar ones: last month is the month before
    // this one, whatever the day.
    int64_t months = steps;
    if (unit >= SECS_YEAR && __builtin_mul_overflow(steps, int64_t{12}, &months)) {
      throw CTimeException(pszText, TIME_ERROR_CODE);
    }
    value = AddCalendarMonths(now, months);
  } else if (__builtin_mul_overflow(steps, unit, &value) || __builtin_add_overflow(value, now, &value)) {
    throw CTimeException(pszText, TIME_ERROR_CODE);
  }
  RequireValid(value, pszText);
  if (fAlign) value = RequireValid(AlignTime(value, unit, TIME_ORIGIN), pszText);
  return {value, unit};
}

// ParseTime's value; with fKeepEarly a date of 1980-01-01 before 08:00:00 is
// given as it is (below TIME_EARLIEST), else as TIME_EARLIEST.
TIMEVAL ParseValue(const char* pszText, int flags, const Clock& clock, bool fKeepEarly) {
  if (pszText == nullptr) pszText = "";

  const TIMEVAL relative = EvaluateRelative(pszText, clock).value;
  if (relative != 0) return relative;

  const std::string_view text(pszText);
  // A time of day: h, m, s, no range check.
  if (text.size() < 10 && text.find(':') != std::string_view::npos) {
    int64_t a[3] = {0, 0, 0};
    ReadNumbers(text, a);
    const int64_t v = a[0] * SECS_HR + a[1] * SECS_MINUTE + a[2];
    if ((flags & PARSE_TODAY) == 0) return v;
    return RequireValid(AlignTime(CurrentTime(clock), SECS_DAY, 0) + v % SECS_DAY, pszText);
  }

  // An absolute date: month, day, year, hour, minute, second.
  int64_t a[6] = {0, 0, 0, 0, 0, 0};
  const int count = ReadNumbers(text, a);
  const int64_t month = a[0], day = a[1], hour = a[3], minute = a[4], second = a[5];
  if (!InRange(1, month, 12) || !InRange(1, day, 31) || !InRange(0, hour, 23) || !InRange(0, minute, 59) ||
      !InRange(0, second, 59)) {
    throw CTimeException(pszText, TIME_ERROR_CODE);
  }
  if (count < 3) return TIME_INVALID;  // no year: not a time, and no error
  const int64_t year = FullYear(a[2]);
  if (!InRange(FIRST_VALID_YEAR, year, LAST_VALID_YEAR)) throw CTimeException(pszText, TIME_ERROR_CODE);

  std::tm fields{};
  fields.tm_year = static_cast<int>(year - 1900);
  fields.tm_mon = static_cast<int>(month - 1);
  fields.tm_mday = static_cast<int>(day);
  fields.tm_hour = static_cast<int>(hour);
  fields.tm_min = static_cast<int>(minute);
  fields.tm_sec = static_cast<int>(second);
  const TIMEVAL value = FieldsToTime(&fields);
  if (value != TIME_INVALID) return value;
  // Within the valid years only the first hours of 1980-01-01 lie before
  // the earliest time value.
  if (!fKeepEarly) return TIME_EARLIEST;
  return (DaysFromCivil(year, month, 1) + day - 1) * SECS_DAY + hour * SECS_HR + minute * SECS_MINUTE + second;
}

// The width an absolute date or time of day names by the count of its
// numbers: month/day a minute (as a time of day hh:mm), month/day/year a
// day, with the hour an hour, with the minute a minute, with the second a
// second. A time of day of one number (7:) names its hour.
TIMEVAL CountResolution(const char* pszText) {
  int64_t a[6];
  switch (ReadNumbers(pszText != nullptr ? pszText : "", a)) {
    case 2: return SECS_MINUTE;
    case 3: return SECS_DAY;
    case 4: return SECS_HR;
    case 5: return SECS_MINUTE;
    case 6: return 1;
    default: return SECS_HR;
  }
}

// The last second of the window of the given width that starts at lo (an
// aligned value): calendar months and years run to their real end.
TIMEVAL WindowEnd(TIMEVAL lo, TIMEVAL res) {
  if (res >= SECS_MONTH && IsValidTime(lo)) {
    const TIMEVAL next = AddCalendarMonths(lo, res >= SECS_YEAR ? 12 : 1);
    return next == TIME_INVALID ? TIME_LATEST : next - 1;
  }
  return std::min(lo + res - 1, TIME_LATEST);
}

}  // namespace

int InRange(long lLow, long lValue, long lHigh) { return lLow <= lValue && lValue <= lHigh ? 1 : 0; }

TIMEVAL ParseRelativeTime(const char* pszText, const Clock& clock) { return EvaluateRelative(pszText, clock).value; }

TIMEVAL ParseTime(const char* pszText, int flags, const Clock& clock) {
  return ParseValue(pszText, flags, clock, false);
}

TIMEVAL TimeResolution(const char* pszText, const Clock& clock) {
  const RelativeValue relative = EvaluateRelative(pszText, clock);
  return relative.unit != 0 ? relative.unit : CountResolution(pszText);
}

void ParseDateWindow(const char* pszValue, const Clock& clock, TIMEVAL* pLo, TIMEVAL* pHi) {
  if (pszValue == nullptr) pszValue = "";
  const RelativeValue relative = EvaluateRelative(pszValue, clock);
  TIMEVAL res = relative.unit;
  TIMEVAL lo = 0;
  if (res != 0) {
    lo = AlignTime(relative.value, res, TIME_ORIGIN);
  } else {
    res = CountResolution(pszValue);
    // (A date without a year gives no lower bound here, 0.)
    lo = AlignTime(ParseValue(pszValue, PARSE_TODAY, clock, true), res, TIME_ORIGIN);
  }
  const TIMEVAL hi = WindowEnd(lo, res);
  if (lo != 0 && !IsValidTime(lo)) {
    // A window in the first hours of 1980-01-01 begins at the earliest time
    // value; one that begins before that day, or ends before the earliest
    // time, holds no time there is.
    constexpr TIMEVAL FIRST_DAY = TIME_EARLIEST - 8 * SECS_HR;
    if (lo < FIRST_DAY || hi < TIME_EARLIEST) throw CTimeException(pszValue, TIME_ERROR_CODE);
    lo = TIME_EARLIEST;
  }
  *pLo = lo;
  *pHi = hi;
}

}  // namespace zu
