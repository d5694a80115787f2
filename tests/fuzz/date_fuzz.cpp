// The date language: ParseTime (with and without PARSE_TODAY),
// ParseRelativeTime, TimeResolution and the window of an X= option, on a
// few fixed clocks. A CException is the normal outcome of a malformed date.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "platform/clock.h"
#include "time/time_expr.h"

using namespace zu;

namespace {

bool IsResolution(TIMEVAL res) {
  switch (res) {
    case 1:
    case SECS_MINUTE:
    case SECS_HR:
    case SECS_DAY:
    case SECS_WEEK:
    case SECS_MONTH:
    case SECS_YEAR: return true;
    default: return false;
  }
}

// A time error names the expression: "Time Error: TEXT -1", the text whole
// however long it is.
void CheckMessage(const CException& e, const std::string& text) {
  const char* psz = e.GetText();
  if (psz == nullptr) fuzz::Fail("exception without text", text);
  const std::string msg = psz;
  if (msg.rfind("Time Error: ", 0) != 0) fuzz::Fail("time error prefix", msg);
  if (msg != "Time Error: " + text + " -1") fuzz::Fail("time error text", msg);
}

// An ordinary moment, and moments near either end of the valid range, where
// relative words step out of it.
const FixedClock CLOCKS[] = {
    FixedClock(fuzz::FUZZ_NOW),
    FixedClock(TIME_EARLIEST + 4 * SECS_HR),  // 1980-01-01 12:00:00
    FixedClock(TIME_LATEST - 12 * SECS_HR),   // 2107-12-31 12:00:00
};

// What ParseTime with PARSE_TODAY gives without an error: a valid time, or
// TIME_INVALID for a date that has no year.
bool IsBoundValue(TIMEVAL t) { return t == TIME_INVALID || IsValidTime(t); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::CText(std::string(reinterpret_cast<const char*>(data), size));
  const char* psz = text.c_str();

  for (const FixedClock& clock : CLOCKS) {
    try {
      const TIMEVAL relative = ParseRelativeTime(psz, clock);
      if (relative != 0 && !IsValidTime(relative)) fuzz::Fail("relative value out of range", text);
    } catch (const CException& e) {
      CheckMessage(e, text);
    }

    for (const int flags : {0, PARSE_TODAY}) {
      try {
        const TIMEVAL t = ParseTime(psz, flags, clock);
        if (flags == PARSE_TODAY && !IsBoundValue(t)) fuzz::Fail("bound out of range", text);
      } catch (const CException& e) {
        CheckMessage(e, text);
      }
    }

    try {
      const TIMEVAL res = TimeResolution(psz, clock);
      if (!IsResolution(res)) fuzz::Fail("resolution", std::to_string(res));
    } catch (const CException& e) {
      CheckMessage(e, text);
    }

    try {
      TIMEVAL lo = 0, hi = 0;
      ParseDateWindow(psz, clock, &lo, &hi);
      if (lo > hi) fuzz::Fail("window lower bound above upper", text);
      // No lower bound (a date without a year), or a valid time.
      if (lo != 0 && !IsValidTime(lo)) fuzz::Fail("window lower bound out of range", text);
      if (hi > TIME_LATEST) fuzz::Fail("window past the last valid time", text);
    } catch (const CException& e) {
      CheckMessage(e, text);
    }
  }
  return 0;
}
