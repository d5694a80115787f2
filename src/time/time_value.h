// The zone-free time value and calendar arithmetic.
#pragma once
#include <cstdint>
#include <ctime>
#include <span>
#include "platform/file_dates.h"

namespace zu {

class Clock;

using TIMEVAL = int64_t;  // seconds from 1970-01-01 00:00:00, zone-free

inline constexpr TIMEVAL TIME_INVALID = -1;
inline constexpr TIMEVAL TIME_EARLIEST = 315561600;  // 1980-01-01 08:00:00
inline constexpr TIMEVAL TIME_LATEST = 4354819199;   // 2107-12-31 23:59:59
inline constexpr TIMEVAL SECS_MINUTE = 60;
inline constexpr TIMEVAL SECS_HR = 3600;
inline constexpr TIMEVAL SECS_DAY = 86400;
inline constexpr TIMEVAL SECS_WEEK = 604800;
inline constexpr TIMEVAL SECS_MONTH = 2592000;
inline constexpr TIMEVAL SECS_YEAR = 31536000;
inline constexpr TIMEVAL TIME_ORIGIN = 2678400;  // 1970-02-01 00:00:00, a Sunday

// The years a valid time value can lie in: those the file-date words hold.
inline constexpr int FIRST_VALID_YEAR = 1980;
inline constexpr int LAST_VALID_YEAR = 2107;

// Valid time values lie from TIME_EARLIEST to TIME_LATEST; the conversions
// give TIME_INVALID for anything outside.
constexpr bool IsValidTime(TIMEVAL t) { return t >= TIME_EARLIEST && t <= TIME_LATEST; }

// Breaks a valid value down into all nine fields (Gregorian calendar, no
// zone); outside the valid range gives TIME_INVALID and leaves them alone.
TIMEVAL TimeToFields(TIMEVAL t, std::tm* pFields);
// Years 1980-2107 after carrying the month into the year; other fields out of
// their usual ranges run on. TIME_INVALID unless the value is valid.
TIMEVAL FieldsToTime(const std::tm* pFields);
TIMEVAL FileDateToTime(const FDATE* pDate, const FTIME* pTime);
// Bound minus the file's time: at least 0 exactly when the file time is at or
// before the bound.
TIMEVAL DiffFileTime(TIMEVAL tmBound, const FDATE* pDate, const FTIME* pTime);
TIMEVAL AlignTime(TIMEVAL t, TIMEVAL unit, TIMEVAL origin);
// t moved by whole calendar months (a year is 12), its time of day kept and
// its day of the month too where the month has it, else the month's last day
// (March 31 less a month is February 28 or 29). TIME_INVALID when t or the
// result is not a valid time.
TIMEVAL AddCalendarMonths(TIMEVAL t, int64_t months);
// strftime into buffer, at most 20 bytes with the terminator (the buffer
// should hold that many); "00/00/00-00:00:00" for an invalid value or a text
// that does not fit. Returns buffer.data().
const char* FormatTime(TIMEVAL t, const char* pszFormat, std::span<char> buffer);
// The clock's reading on the zone-free scale; TIME_INVALID when the reading
// is not a valid time.
TIMEVAL CurrentTime(const Clock& clock);

}  // namespace zu
