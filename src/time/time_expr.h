// The date and time expression language of the c, l and d options. A date
// that cannot be read raises CTimeException.
#pragma once
#include "support/exceptions.h"
#include "time/time_value.h"

namespace zu {

inline constexpr int PARSE_TODAY = 1;

// The value of an expression: a relative one, a time of day (on today's date
// with PARSE_TODAY, else seconds after midnight) or an absolute date;
// TIME_INVALID for a date without a year. Throws CTimeException for a
// malformed date, a year outside 1980-2107, or a relative value or time of
// day today that lies outside the valid range.
TIMEVAL ParseTime(const char* pszText, int flags, const Clock& clock);
// 0 when the text is not a relative expression; throws as ParseTime does.
TIMEVAL ParseRelativeTime(const char* pszText, const Clock& clock);
// The expression's width in seconds; may throw as ParseTime does.
TIMEVAL TimeResolution(const char* pszText, const Clock& clock);
int InRange(long lLow, long lValue, long lHigh);

// The window of an X= date option: lo is the expression's value aligned to its
// resolution, hi lies one resolution later less one second (no later than
// TIME_LATEST). May throw as ParseTime does.
void ParseDateWindow(const char* pszValue, const Clock& clock, TIMEVAL* pLo, TIMEVAL* pHi);

}  // namespace zu
