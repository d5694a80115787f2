// The date and time expression language of the c, l and d options:
// absolute dates "MM/DD/YY-HH:MM:SS" with any non-digit separators, times of
// day, and relative words (today, yesterday, startoflastweek, today-2, ...).
#include "time/time_expr.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

namespace zu {

namespace {

constexpr long TIME_ERROR_CODE = -1;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads a run of digits at *ppsz, saturating at INT_MAX + 1 so that a sign
// can still be applied; advances past every digit.
int64_t ReadDigits(const char** ppsz) {
  const char* psz = *ppsz;
  int64_t value = 0;
  for (; IsDigit(*psz); ++psz) {
    if (value <= static_cast<int64_t>(INT_MAX)) value = value * 10 + (*psz - '0');
  }
  *ppsz = psz;
  return value;
}

int64_t ClampToInt(int64_t value) {
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return value;
}

// Reads up to cMax numbers as the scanf format
// "%d%*[^0123456789]%d%*[^0123456789]%d..." does: the first number may follow
// blanks and carry a sign; each later one follows one or more non-digits,
// which are skipped whatever they are. Numbers too large for an int saturate
// at INT_MAX / INT_MIN. Returns how many numbers were read.
int ReadNumbers(const char* psz, int cMax, int64_t* aValues) {
  if (psz == nullptr || cMax <= 0) return 0;
  while (IsBlank(*psz)) ++psz;
  bool fNegative = false;
  if (*psz == '+' || *psz == '-') fNegative = *psz++ == '-';
  if (!IsDigit(*psz)) return 0;
  const int64_t first = ReadDigits(&psz);
  aValues[0] = ClampToInt(fNegative ? -first : first);
  int count = 1;
  while (count < cMax) {
    if (*psz == '\0') break;  // the separator needs at least one character
    while (*psz != '\0' && !IsDigit(*psz)) ++psz;
    if (*psz == '\0') break;
    aValues[count++] = ClampToInt(ReadDigits(&psz));
  }
  return count;
}

// atoi's reading (blanks, optional sign, digits; 0 without digits),
// saturating at the int range instead of overflowing.
int64_t AtoiValue(const char* psz) {
  while (IsBlank(*psz)) ++psz;
  bool fNegative = false;
  if (*psz == '+' || *psz == '-') fNegative = *psz++ == '-';
  const int64_t value = ReadDigits(&psz);
  return ClampToInt(fNegative ? -value : value);
}

bool FitsTime(int64_t value) { return value >= INT32_MIN && value <= INT32_MAX; }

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
constexpr RelativeWord kRelativeWords[] = {
    {"last", -1, 0, false, false},
    {"next", +1, 0, false, false},
    {"min", 0, SECS_MINUTE, false, false},
    {"hour", 0, SECS_HR, false, false},
    {"week", 0, SECS_WEEK, false, false},
    {"day", 0, SECS_DAY, false, false},
    {"today", 0, 0, true, false},
    {"tom", +1, SECS_DAY, true, false},
    {"yest", -1, SECS_DAY, true, false},
    {"mon", 0, SECS_MONTH, false, false},
    {"year", 0, SECS_YEAR, false, false},
    {"now", 0, 0, false, true},
    {"start", 0, 0, true, false},
    {"this", 0, 0, true, false},
};

// A relative expression never gives 0, which would read as "not relative";
// the value 0 (1970-01-01 00:00:00) is not a valid time anyway.
TIMEVAL RelativeResult(TIMEVAL value) { return value == 0 ? TIME_INVALID : value; }

}  // namespace

CTimeException::CTimeException(const char* pszExpr, long lCode) {
  szText = "Time Error: ";
  if (pszExpr != nullptr) szText += pszExpr;
  szText += ' ';
  szText += std::to_string(lCode);
}

int InRange(long lLow, long lValue, long lHigh) { return lLow <= lValue && lValue <= lHigh ? 1 : 0; }

TIMEVAL ParseRelativeTime(const char* pszText) {
  if (pszText == nullptr) return 0;
  std::string copy(pszText);
  for (char& c : copy) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }

  int nDirection = 0;
  TIMEVAL unit = 0;
  bool fAlign = false;
  for (const RelativeWord& word : kRelativeWords) {
    if (copy.find(word.pszWord) == std::string::npos) continue;
    if (word.fNow) return RelativeResult(CurrentTime());
    if (word.nDirection != 0) nDirection = word.nDirection;
    if (word.unit != 0) unit = word.unit;
    if (word.fAlign) fAlign = true;
  }
  if (unit == 0) return 0;

  int64_t value = static_cast<int64_t>(CurrentTime()) + static_cast<int64_t>(nDirection) * unit;
  const size_t iDash = copy.find('-');
  if (iDash != std::string::npos) value -= AtoiValue(copy.c_str() + iDash + 1) * unit;
  if (!FitsTime(value)) return TIME_INVALID;

  TIMEVAL result = static_cast<TIMEVAL>(value);
  if (fAlign) result = AlignTime(result, unit, TIME_ORIGIN);
  return RelativeResult(result);
}

TIMEVAL ParseTime(const char* pszText, int fFlags) {
  InitTimeZone();
  if (pszText == nullptr) pszText = "";

  const TIMEVAL relative = ParseRelativeTime(pszText);
  if (relative != 0) return relative;

  // A time of day: h, m, s, no range check.
  if (std::strlen(pszText) < 10 && std::strchr(pszText, ':') != nullptr) {
    int64_t a[3] = {0, 0, 0};
    ReadNumbers(pszText, 3, a);
    const int64_t v = a[0] * SECS_HR + a[1] * SECS_MINUTE + a[2];
    if (fFlags & PARSE_TODAY) {
      const int64_t today = AlignTime(CurrentTime(), SECS_DAY, 0) + v % SECS_DAY;
      return FitsTime(today) ? static_cast<TIMEVAL>(today) : TIME_INVALID;
    }
    return FitsTime(v) ? static_cast<TIMEVAL>(v) : TIME_INVALID;
  }

  // An absolute date: month, day, year, hour, minute, second.
  int64_t a[6] = {0, 0, 0, 0, 0, 0};
  const int count = ReadNumbers(pszText, 6, a);
  const int64_t month = a[0], day = a[1], year = a[2], hour = a[3], minute = a[4], second = a[5];
  if (!InRange(1, month, 12) || !InRange(1, day, 31) || !InRange(0, hour, 23) ||
      !InRange(0, minute, 59) || !InRange(0, second, 59)) {
    throw CTimeException(pszText, TIME_ERROR_CODE);
  }
  if (count < 3) return TIME_INVALID;  // no year: not a time, and no error

  std::tm fields{};
  fields.tm_year = static_cast<int>(FullYear(year) - 1900);
  fields.tm_mon = static_cast<int>(month - 1);
  fields.tm_mday = static_cast<int>(day);
  fields.tm_hour = static_cast<int>(hour);
  fields.tm_min = static_cast<int>(minute);
  fields.tm_sec = static_cast<int>(second);
  return FieldsToTime(&fields);
}

TIMEVAL TimeResolution(const char* pszText) {
  int64_t a[6];
  switch (ReadNumbers(pszText, 6, a)) {
    case 2: return SECS_MINUTE;
    case 3: return SECS_DAY;
    case 4: return SECS_HR;
    case 5: return SECS_MINUTE;
    default: break;
  }
  const int64_t v = ParseTime(pszText, 0);
  if ((v - TIME_ORIGIN) % SECS_YEAR == 0) return SECS_YEAR;
  if ((v - TIME_ORIGIN) % SECS_MONTH == 0) return SECS_MONTH;
  if ((v - TIME_ORIGIN) % SECS_WEEK == 0) return SECS_WEEK;
  if (v % SECS_DAY == 0) return SECS_DAY;
  if (v % SECS_HR == 0) return SECS_HR;
  if (v % SECS_MINUTE == 0) return SECS_MINUTE;
  return 1;
}

void ParseDateWindow(const char* pszValue, TIMEVAL* pLo, TIMEVAL* pHi) {
  const TIMEVAL res = TimeResolution(pszValue);
  const TIMEVAL lo = AlignTime(ParseTime(pszValue, PARSE_TODAY), res, TIME_ORIGIN);
  const int64_t hi = static_cast<int64_t>(lo) + res - 1;
  *pLo = lo;
  *pHi = hi > INT32_MAX ? INT32_MAX : static_cast<TIMEVAL>(hi);
}

}  // namespace zu
