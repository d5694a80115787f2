// The date language: ParseTime (with and without PARSE_TODAY),
// ParseRelativeTime, TimeResolution and the window of an X= option, on a
// fixed clock. A CException is the normal outcome of a malformed date.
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
    case 1: case SECS_MINUTE: case SECS_HR: case SECS_DAY:
    case SECS_WEEK: case SECS_MONTH: case SECS_YEAR:
      return true;
    default:
      return false;
  }
}

// A time error names the expression: "Time Error: TEXT -1", the text whole
// whenever it is short enough to fit any reasonable message.
void CheckMessage(const CException& e, const std::string& text) {
  const char* psz = e.GetText();
  if (psz == nullptr) fuzz::Fail("exception without text", text);
  const std::string msg = psz;
  if (msg.rfind("Time Error: ", 0) != 0) fuzz::Fail("time error prefix", msg);
  if (text.size() <= 64 && msg != "Time Error: " + text + " -1") fuzz::Fail("time error text", msg);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  SetClockForTesting(fuzz::FUZZ_NOW);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::CText(std::string(reinterpret_cast<const char*>(data), size));
  const char* psz = text.c_str();

  (void)ParseRelativeTime(psz);

  for (const int fFlags : {0, PARSE_TODAY}) {
    try {
      (void)ParseTime(psz, fFlags);
    } catch (const CException& e) {
      CheckMessage(e, text);
    }
  }

  try {
    const TIMEVAL res = TimeResolution(psz);
    if (!IsResolution(res)) fuzz::Fail("resolution", std::to_string(res));
  } catch (const CException& e) {
    CheckMessage(e, text);
  }

  try {
    TIMEVAL lo = 0, hi = 0;
    ParseDateWindow(psz, &lo, &hi);
    if (lo > hi) fuzz::Fail("window lower bound above upper", text);
  } catch (const CException& e) {
    CheckMessage(e, text);
  }
  return 0;
}
