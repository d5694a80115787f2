// The zone-free time value and calendar arithmetic.
#pragma once
#include <cstdint>
#include <ctime>
#include "platform/find.h"

namespace zu {

using TIMEVAL = int32_t;  // seconds from 1970-01-01 00:00:00, zone-free

inline constexpr TIMEVAL TIME_INVALID = -1;
inline constexpr TIMEVAL TIME_EARLIEST = 315561600;  // 1980-01-01 08:00:00
inline constexpr TIMEVAL SECS_MINUTE = 60;
inline constexpr TIMEVAL SECS_HR = 3600;
inline constexpr TIMEVAL SECS_DAY = 86400;
inline constexpr TIMEVAL SECS_WEEK = 604800;
inline constexpr TIMEVAL SECS_MONTH = 2592000;
inline constexpr TIMEVAL SECS_YEAR = 31536000;
inline constexpr TIMEVAL TIME_ORIGIN = 2678400;  // 1970-02-01 00:00:00, a Sunday

void InitTimeZone();
TIMEVAL TimeToFields(TIMEVAL t, std::tm* pFields);
TIMEVAL FieldsToTime(const std::tm* pFields);
TIMEVAL FileDateToTime(const FDATE* pDate, const FTIME* pTime);
TIMEVAL DiffFileTime(TIMEVAL tmBound, const FDATE* pDate, const FTIME* pTime);
TIMEVAL AlignTime(TIMEVAL t, TIMEVAL unit, TIMEVAL origin);
// pszBuf must hold at least 20 bytes; nullptr uses the module's own buffer.
const char* FormatTime(TIMEVAL t, const char* pszFormat, char* pszBuf);
// The current time on the zone-free clock.
TIMEVAL CurrentTime();

}  // namespace zu
