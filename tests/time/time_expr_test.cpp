// The date and time expression language, evaluated at fixed clocks, the way
// the option loop turns each c, l or d option into bounds.
#include "time/time_expr.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "platform/clock.h"

namespace zu {
namespace {

// Wednesday 06/14/95 15:30:45 on the zone-free clock.
constexpr TIMEVAL WED = 803143845;

int64_t At(int year, int mon1, int mday, int hour = 0, int min = 0, int sec = 0) {
  std::tm f{};
  f.tm_year = year - 1900;
  f.tm_mon = mon1 - 1;
  f.tm_mday = mday;
  f.tm_hour = hour;
  f.tm_min = min;
  f.tm_sec = sec;
  return static_cast<int64_t>(timegm(&f));
}

// "none" for an unset bound, "invalid" for TIME_INVALID, small values as
// numbers, the rest as a four-digit-year date.
std::string Show(TIMEVAL t) {
  if (t == 0) return "none";
  if (t == TIME_INVALID) return "invalid";
  if (t < TIME_EARLIEST) return std::to_string(t);
  char buf[20];
  return FormatTime(t, "%m/%d/%Y %H:%M:%S", buf);
}

struct Window {
  TIMEVAL res = 0;  // only for X=
  TIMEVAL lo = 0;
  TIMEVAL hi = 0;
};

// The bounds one option stores, as the option loop computes them.
Window Evaluate(const std::string& option, const Clock& clock) {
  Window w;
  const char cOperator = option.at(1);
  const char* pszValue = option.c_str() + 2;
  switch (cOperator) {
    case '=':
      w.res = TimeResolution(pszValue, clock);
      ParseDateWindow(pszValue, clock, &w.lo, &w.hi);
      break;
    case '}': w.lo = ParseTime(pszValue, PARSE_TODAY, clock); break;
    case '{': w.hi = ParseTime(pszValue, PARSE_TODAY, clock); break;
    default: ADD_FAILURE() << option;
  }
  return w;
}

struct Row {
  int64_t clock;
  const char* option;
  TIMEVAL res;  // 0 for } and {
  const char* lo;
  const char* hi;
};

class DateExpressions : public ::testing::Test {
 protected:
  void Check(const Row& row) {
    const FixedClock clock(row.clock);
    const Window w = Evaluate(row.option, clock);
    EXPECT_EQ(w.res, row.res) << row.option;
    EXPECT_EQ(Show(w.lo), row.lo) << row.option;
    EXPECT_EQ(Show(w.hi), row.hi) << row.option;
  }

  // The option's value raises the time error for that value, evaluated at
  // the clock's moment.
  void CheckTimeError(int64_t now, const std::string& option) {
    const FixedClock clock(now);
    try {
      Evaluate(option, clock);
      ADD_FAILURE() << "no error for " << option;
    } catch (const CException& e) {
      EXPECT_EQ(std::string(e.GetText()), "Time Error: " + option.substr(2) + " -1") << option;
    }
  }
};

TEST_F(DateExpressions, WorkedExamples) {
  const Row rows[] = {
      {WED, "d=now", 1, "06/14/1995 15:30:45", "06/14/1995 15:30:45"},
      {WED, "d=today", 86400, "06/14/1995 00:00:00", "06/14/1995 23:59:59"},
      {WED, "d=yesterday", 86400, "06/13/1995 00:00:00", "06/13/1995 23:59:59"},
      {WED, "d=tomorrow", 86400, "06/15/1995 00:00:00", "06/15/1995 23:59:59"},
      {WED, "c}today-2", 0, "06/12/1995 00:00:00", "none"},
      {WED, "d}startoflastweek", 0, "06/04/1995 00:00:00", "none"},
      {WED, "d=startoflastweek", 604800, "06/04/1995 00:00:00", "06/10/1995 23:59:59"},
      {WED, "d=thisweek", 604800, "06/11/1995 00:00:00", "06/17/1995 23:59:59"},
      {WED, "l{thismonth", 0, "none", "06/01/1995 00:00:00"},
      {WED, "d=thismonth", 2592000, "06/01/1995 00:00:00", "06/30/1995 23:59:59"},
      {WED, "d}startoflastmonth", 0, "05/01/1995 00:00:00", "none"},
      {WED, "d=thisyear", 31536000, "01/01/1995 00:00:00", "12/31/1995 23:59:59"},
      {WED, "d=thishour", 3600, "06/14/1995 15:00:00", "06/14/1995 15:59:59"},
      {WED, "d}startoflasthour", 0, "06/14/1995 14:00:00", "none"},
      // The window is the unit the value names: last week, the week before.
      {WED, "d=lastweek", 604800, "06/04/1995 00:00:00", "06/10/1995 23:59:59"},
      {WED, "d=lastweek-1", 604800, "05/28/1995 00:00:00", "06/03/1995 23:59:59"},
      {WED, "d}lastweek", 0, "06/07/1995 15:30:45", "none"},
      {WED, "d=12/1/1996-12", 3600, "12/01/1996 12:00:00", "12/01/1996 12:59:59"},
      {WED, "d=6/14/95", 86400, "06/14/1995 00:00:00", "06/14/1995 23:59:59"},
      {WED, "d=6/14/95-15:30", 60, "06/14/1995 15:30:00", "06/14/1995 15:30:59"},
      {WED, "d=6/14/95-15:30:45", 1, "06/14/1995 15:30:45", "06/14/1995 15:30:45"},
      {WED, "l=10:00", 60, "06/14/1995 10:00:00", "06/14/1995 10:00:59"},
      {WED, "d=10:00:00", 86400, "06/14/1995 00:00:00", "06/14/1995 23:59:59"},
      {WED, "l{12:00:00", 0, "none", "06/14/1995 12:00:00"},
      {WED, "d}2/1/93", 0, "02/01/1993 00:00:00", "none"},
      {WED, "d=2/30/95", 86400, "03/02/1995 00:00:00", "03/02/1995 23:59:59"},
  };
  for (const Row& row : rows) Check(row);
}

TEST_F(DateExpressions, RelativeWords) {
  const Row rows[] = {
      // Several unit words: the latest in the table wins, so monday is a month.
      {WED, "d=monday", 2592000, "06/01/1995 00:00:00", "06/30/1995 23:59:59"},
      {WED, "d=lastmonday", 2592000, "05/01/1995 00:00:00", "05/31/1995 23:59:59"},
      {WED, "d}lastmonday", 0, "05/14/1995 15:30:45", "none"},
      // "now" ends the evaluation; '+' is not recognised.
      {WED, "d=now-5", 1, "06/14/1995 15:30:45", "06/14/1995 15:30:45"},
      {WED, "d=today+2", 86400, "06/14/1995 00:00:00", "06/14/1995 23:59:59"},
      {WED, "d=TODAY", 86400, "06/14/1995 00:00:00", "06/14/1995 23:59:59"},
      {WED, "d=Today", 86400, "06/14/1995 00:00:00", "06/14/1995 23:59:59"},
      {WED, "d}today- 3", 0, "06/11/1995 00:00:00", "none"},
      {WED, "d}today--3", 0, "06/17/1995 00:00:00", "none"},
      {WED, "d}nextweek", 0, "06/21/1995 15:30:45", "none"},
      // No direction and no alignment: the current time, in a window of its
      // unit.
      {WED, "d}day", 0, "06/14/1995 15:30:45", "none"},
      {WED, "d=day", 86400, "06/14/1995 00:00:00", "06/14/1995 23:59:59"},
      {WED, "d=week", 604800, "06/11/1995 00:00:00", "06/17/1995 23:59:59"},
      {WED, "d=hour", 3600, "06/14/1995 15:00:00", "06/14/1995 15:59:59"},
      {At(1995, 6, 14, 15, 30), "d=hour", 3600, "06/14/1995 15:00:00", "06/14/1995 15:59:59"},
      {WED, "d=lastminute", 60, "06/14/1995 15:29:00", "06/14/1995 15:29:59"},
      {WED, "d=hour-3", 3600, "06/14/1995 12:00:00", "06/14/1995 12:59:59"},
      // The window never depends on where the value falls: a Sunday, a
      // multiple of 30 days after 1970-02-01, a multiple of 365 days.
      {At(1995, 6, 11, 12), "d=today", 86400, "06/11/1995 00:00:00", "06/11/1995 23:59:59"},
      {At(1995, 5, 21, 9), "d=today", 86400, "05/21/1995 00:00:00", "05/21/1995 23:59:59"},
      {At(1995, 1, 26, 18), "d=today", 86400, "01/26/1995 00:00:00", "01/26/1995 23:59:59"},
      {At(1995, 6, 12, 9), "d=yesterday", 86400, "06/11/1995 00:00:00", "06/11/1995 23:59:59"},
      {At(1995, 6, 13, 9), "d=today-2", 86400, "06/11/1995 00:00:00", "06/11/1995 23:59:59"},
      {At(1995, 6, 11, 12), "d=startofthisweek", 604800, "06/11/1995 00:00:00", "06/17/1995 23:59:59"},
      // Months and years are calendar ones: last month is the month before
      // this one whatever the day, and a month's window runs to its end.
      {At(1995, 5, 31, 10), "d}startoflastmonth", 0, "04/01/1995 00:00:00", "none"},
      {At(1996, 12, 31, 10), "d}startoflastyear", 0, "01/01/1995 00:00:00", "none"},
      {At(2026, 3, 31, 10), "d}lastmonth", 0, "02/28/2026 10:00:00", "none"},
      {At(2026, 3, 31, 10), "d=lastmonth", 2592000, "02/01/2026 00:00:00", "02/28/2026 23:59:59"},
      {At(2026, 3, 1, 10), "d=lastmonth", 2592000, "02/01/2026 00:00:00", "02/28/2026 23:59:59"},
      {At(2000, 2, 10, 10), "d=thismonth", 2592000, "02/01/2000 00:00:00", "02/29/2000 23:59:59"},
      {At(2000, 2, 29, 10), "d}lastyear", 0, "02/28/1999 10:00:00", "none"},
      {At(2000, 2, 29, 10), "d=thisyear", 31536000, "01/01/2000 00:00:00", "12/31/2000 23:59:59"},
      {At(2026, 1, 15, 10), "d=nextmonth-14", 2592000, "12/01/2024 00:00:00", "12/31/2024 23:59:59"},
  };
  for (const Row& row : rows) Check(row);
}

TEST_F(DateExpressions, TimesOfDay) {
  const Row rows[] = {
      // Shorter than 10 characters with a colon: a time of day, even when it
      // looks like a date; its resolution still comes from the count.
      {WED, "d=1/1/95-1:", 3600, "06/14/1995 01:00:00", "06/14/1995 01:59:59"},
      {WED, "d}1/1/95-1:", 0, "06/14/1995 01:02:35", "none"},
      {WED, "d=-5:00", 60, "06/13/1995 19:00:00", "06/13/1995 19:00:59"},
      {WED, "d=25:30", 60, "06/14/1995 01:30:00", "06/14/1995 01:30:59"},
      {WED, "d}23:59:59", 0, "06/14/1995 23:59:59", "none"},
      // One number before the colon: that hour.
      {WED, "d=7:", 3600, "06/14/1995 07:00:00", "06/14/1995 07:59:59"},
      {WED, "d=0:", 3600, "06/14/1995 00:00:00", "06/14/1995 00:59:59"},
      // Large hours: only the remainder of a day counts.
      {WED, "d}99999999:", 0, "06/14/1995 15:00:00", "none"},
  };
  for (const Row& row : rows) Check(row);
}

TEST_F(DateExpressions, AbsoluteDatesAndYears) {
  const Row rows[] = {
      // Blanks and a sign before the first number; any non-digits between
      // numbers, signs included; trailing text ignored.
      {WED, "d} +6/14/95", 0, "06/14/1995 00:00:00", "none"},
      {WED, "d}6 - 14 - 95", 0, "06/14/1995 00:00:00", "none"},
      {WED, "d}6/-14/95", 0, "06/14/1995 00:00:00", "none"},
      {WED, "d}6/14/95 at 3pm", 0, "06/14/1995 03:00:00", "none"},
      // No year: not a valid time, and no error.
      {WED, "d=6/14", 60, "none", "59"},
      {WED, "d}6/14", 0, "invalid", "none"},
      // Years: four digits as written, 69-99 as 19xx, 00-68 as 20xx.
      {WED, "d}1/1/2026", 0, "01/01/2026 00:00:00", "none"},
      {WED, "d}1/1/26", 0, "01/01/2026 00:00:00", "none"},
      {WED, "d=01/01/05", 86400, "01/01/2005 00:00:00", "01/01/2005 23:59:59"},
      {WED, "d}1/1/00", 0, "01/01/2000 00:00:00", "none"},
      {WED, "d}1/1/1995", 0, "01/01/1995 00:00:00", "none"},
      {WED, "d}12/31/2037-23:59:59", 0, "12/31/2037 23:59:59", "none"},
      {WED, "d}1/1/80-8", 0, "01/01/1980 08:00:00", "none"},
      // Before 08:00:00 that day: the earliest time value stands for it.
      {WED, "d}1/1/80", 0, "01/01/1980 08:00:00", "none"},
      {WED, "d{1/1/1980-7:59:59", 0, "none", "01/01/1980 08:00:00"},
      {WED, "d=1/1/1980", 86400, "01/01/1980 08:00:00", "01/01/1980 23:59:59"},
      {WED, "d=1/1/80-8", 3600, "01/01/1980 08:00:00", "01/01/1980 08:59:59"},
      {WED, "d}1/1/68", 0, "01/01/2068 00:00:00", "none"},
      {WED, "d}1/1/07", 0, "01/01/2007 00:00:00", "none"},
      {WED, "d}1/1/2038", 0, "01/01/2038 00:00:00", "none"},
  };
  for (const Row& row : rows) Check(row);
}

TEST_F(DateExpressions, DatesAcrossTheRange) {
  const Row rows[] = {
      // Past the 32-bit range.
      {WED, "d}1/19/2038-3:14:7", 0, "01/19/2038 03:14:07", "none"},
      {WED, "d}1/19/2038-3:14:8", 0, "01/19/2038 03:14:08", "none"},
      {WED, "d=1/19/2038", 86400, "01/19/2038 00:00:00", "01/19/2038 23:59:59"},
      {WED, "d=1/19/2038-3", 3600, "01/19/2038 03:00:00", "01/19/2038 03:59:59"},
      {WED, "d{12/31/2099-23:59:59", 0, "none", "12/31/2099 23:59:59"},
      {WED, "d=12/31/2099", 86400, "12/31/2099 00:00:00", "12/31/2099 23:59:59"},
      // 2000 and 2104 have a leap day, 2100 has none: its 29th runs on.
      {WED, "d}2/29/2000", 0, "02/29/2000 00:00:00", "none"},
      {WED, "d}2/29/2100", 0, "03/01/2100 00:00:00", "none"},
      {WED, "d}2/30/2100", 0, "03/02/2100 00:00:00", "none"},
      {WED, "d=2/28/2100", 86400, "02/28/2100 00:00:00", "02/28/2100 23:59:59"},
      {WED, "d=2/29/2100", 86400, "03/01/2100 00:00:00", "03/01/2100 23:59:59"},
      {WED, "d}2/29/2104", 0, "02/29/2104 00:00:00", "none"},
      // The last valid second; the last week ends exactly there.
      {WED, "d}12/31/2107-23:59:59", 0, "12/31/2107 23:59:59", "none"},
      {WED, "d=12/31/2107", 86400, "12/31/2107 00:00:00", "12/31/2107 23:59:59"},
      {WED, "d=12/31/2107-23:59", 60, "12/31/2107 23:59:00", "12/31/2107 23:59:59"},
      {At(2107, 12, 31, 12), "d=thisweek", 604800, "12/25/2107 00:00:00", "12/31/2107 23:59:59"},
      {At(2107, 12, 31, 12), "d=thisyear", 31536000, "01/01/2107 00:00:00", "12/31/2107 23:59:59"},
      {At(2107, 12, 31, 12), "d=thismonth", 2592000, "12/01/2107 00:00:00", "12/31/2107 23:59:59"},
      // The clock in the 22nd century: the calendar there is Gregorian too,
      // without the leap day.
      {At(2100, 3, 1, 12), "d=yesterday", 86400, "02/28/2100 00:00:00", "02/28/2100 23:59:59"},
      {At(2100, 3, 1, 12), "d}startoflastmonth", 0, "02/01/2100 00:00:00", "none"},
      {At(2100, 3, 1, 12), "d=lastmonth", 2592000, "02/01/2100 00:00:00", "02/28/2100 23:59:59"},
      {At(2100, 3, 1, 12), "d}lastweek", 0, "02/22/2100 12:00:00", "none"},
      {At(2100, 3, 1, 12), "d}today-1", 0, "02/28/2100 00:00:00", "none"},
      {At(2100, 3, 1, 12), "d=10:00", 60, "03/01/2100 10:00:00", "03/01/2100 10:00:59"},
      {At(2037, 12, 1), "d}nextyear", 0, "12/01/2038 00:00:00", "none"},
      {At(2107, 12, 31, 12), "d=today", 86400, "12/31/2107 00:00:00", "12/31/2107 23:59:59"},
      {At(2107, 12, 31, 12), "d}25:30", 0, "12/31/2107 01:30:00", "none"},
      {At(2107, 12, 31, 23, 59, 59), "d=now", 1, "12/31/2107 23:59:59", "12/31/2107 23:59:59"},
      {At(1980, 1, 1, 12), "d}8:00", 0, "01/01/1980 08:00:00", "none"},
      {At(1980, 1, 1, 12), "d}lasthour", 0, "01/01/1980 11:00:00", "none"},
      {At(1980, 1, 2, 12), "d=today", 86400, "01/02/1980 00:00:00", "01/02/1980 23:59:59"},
      // The first day's window begins at the earliest time value.
      {At(1980, 1, 1, 12), "d=day", 86400, "01/01/1980 08:00:00", "01/01/1980 23:59:59"},
      {At(1980, 1, 8, 12), "d}lastweek", 0, "01/01/1980 12:00:00", "none"},
  };
  for (const Row& row : rows) Check(row);
}

TEST_F(DateExpressions, YearsOutsideTheRangeRaiseTheTimeError) {
  for (const char* option : {"d}1/1/2108", "d{12/31/2108", "d=1/1/2108", "d}1/1/1979", "d=12/31/1979-23:59:59",
                             "d}1/1/69", "d}1/1/1969", "d}1/1/170", "c{1/1/99999999999", "l=6/14/9999"}) {
    CheckTimeError(WED, option);
  }
}

TEST_F(DateExpressions, RelativeValuesPastEitherEndRaiseTheTimeError) {
  const struct {
    int64_t clock;
    const char* option;
  } rows[] = {
      // Moved before 1980-01-01 08:00:00.
      {WED, "d}startofthisyear-20"},
      {WED, "d=startofthisyear-20"},
      {WED, "d}today-9296"},  // exactly 1970-01-01 00:00:00
      {WED, "d}today-99999999999"},
      {WED, "d}today-99999999999999999999999"},
      {WED, "d}today--99999999999999999999999"},
      {At(1980, 1, 1, 12), "d=yesterday"},
      {At(1980, 1, 2, 12), "d}yesterday"},  // 1980-01-01 00:00:00
      {At(1980, 1, 1, 12), "d}today"},
      {At(1980, 1, 3, 12), "d=thisweek"},  // Sunday 1979-12-30
      {At(1980, 1, 3, 12), "d=week"},
      {At(1980, 1, 20, 12), "d=month"},
      {At(1980, 1, 1, 12), "d}7:59"},
      {At(1980, 1, 1, 12), "d}-5:00"},
      // A window wholly before 1980-01-01 08:00:00 holds no time there is.
      {WED, "d=1/1/80-7"},
      {WED, "d=1/1/1980-7:59:59"},
      // Moved past 2107-12-31 23:59:59.
      {At(2107, 12, 1), "d}nextyear"},
      {At(2107, 12, 31, 12), "d=tomorrow"},
      {At(2107, 12, 28), "c{nextweek"},
      {At(2107, 12, 31, 23), "l}nexthour"},
      {At(2107, 12, 31, 12), "d}today--1"},
      {At(2107, 12, 15), "d=nextmonth"},
      {At(2107, 6, 15), "d}today--99999999999"},
      {WED, "d}lastyear-99999999999999999"},
      // A clock whose reading is itself outside the range.
      {0, "d=now"},
      {TIME_LATEST + 1, "d=today"},
      {TIME_EARLIEST - 1, "d}10:00"},
  };
  for (const auto& row : rows) CheckTimeError(row.clock, row.option);
}

TEST_F(DateExpressions, AbsoluteDatesIgnoreTheClock) {
  for (const int64_t now : {int64_t{0}, TIME_LATEST + 1, int64_t{INT64_MIN}}) {
    Check({now, "d}6/14/95", 0, "06/14/1995 00:00:00", "none"});
    Check({now, "d=12/31/2107", 86400, "12/31/2107 00:00:00", "12/31/2107 23:59:59"});
  }
}

TEST_F(DateExpressions, MalformedDatesRaiseTheTimeError) {
  const FixedClock clock(WED);
  const std::string longText(200, 'x');
  const struct {
    std::string value;
    std::string message;
  } rows[] = {
      {"6/14/95-24:00", "Time Error: 6/14/95-24:00 -1"},
      {"(6/14/95)", "Time Error: (6/14/95) -1"},
      {"", "Time Error:  -1"},
      {"13/01/95", "Time Error: 13/01/95 -1"},
      {"0/1/95", "Time Error: 0/1/95 -1"},
      {"-6/14/95", "Time Error: -6/14/95 -1"},
      {"6/32/95", "Time Error: 6/32/95 -1"},
      {"6/14/95-12:60", "Time Error: 6/14/95-12:60 -1"},
      {"6/14/95-12:00:60", "Time Error: 6/14/95-12:00:60 -1"},
      {"5", "Time Error: 5 -1"},
      {"Garbage", "Time Error: Garbage -1"},
      {"99999999999/1/95", "Time Error: 99999999999/1/95 -1"},
      {longText, "Time Error: " + longText + " -1"},
  };
  for (const auto& row : rows) {
    try {
      TIMEVAL lo = 0, hi = 0;
      ParseDateWindow(row.value.c_str(), clock, &lo, &hi);
      ADD_FAILURE() << "no error for window of '" << row.value << "'";
    } catch (const CException& e) {
      EXPECT_EQ(std::string(e.GetText()), row.message);
    }
    try {
      ParseTime(row.value.c_str(), PARSE_TODAY, clock);
      ADD_FAILURE() << "no error for '" << row.value << "'";
    } catch (const CException& e) {
      EXPECT_EQ(std::string(e.GetText()), row.message);
    }
  }
}

TEST_F(DateExpressions, RelativeTimeIsZeroForOtherTexts) {
  const FixedClock clock(WED);
  for (const char* text : {"", "6/14/95", "10:00", "startofthis", "last", "next", "1/1/2108"}) {
    EXPECT_EQ(ParseRelativeTime(text, clock), 0) << text;
  }
  // No 80-character limit on the words' copy.
  const std::string longText = std::string(300, ' ') + "yesterday";
  EXPECT_EQ(ParseRelativeTime(longText.c_str(), clock), At(1995, 6, 13));
}

TEST_F(DateExpressions, TheClockPassedInIsTheOneRead) {
  // Two clocks side by side: nothing is remembered from one call to the next.
  const FixedClock wed(WED);
  FixedClock later(At(2100, 3, 1, 12));
  EXPECT_EQ(ParseTime("today", PARSE_TODAY, wed), At(1995, 6, 14));
  EXPECT_EQ(ParseTime("today", PARSE_TODAY, later), At(2100, 3, 1));
  EXPECT_EQ(ParseTime("10:00", PARSE_TODAY, wed), At(1995, 6, 14, 10));
  later.Set(At(2000, 2, 29, 23));
  EXPECT_EQ(ParseTime("10:00", PARSE_TODAY, later), At(2000, 2, 29, 10));
  EXPECT_EQ(ParseRelativeTime("now", later), At(2000, 2, 29, 23));
  EXPECT_EQ(TimeResolution("today", wed), SECS_DAY);
  EXPECT_EQ(TimeResolution("now", FixedClock(At(2000, 2, 29, 23))), 1);
}

}  // namespace
}  // namespace zu
