// Time values: calendar arithmetic, file dates, alignment and display text.
#include "time/time_value.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace zu {
namespace {

// Takes the month as 1 to 12 and the full year, and shifts both to the tm convention. Nothing is
// checked or normalised, so a caller can hand over month 13 or day 0 on purpose: Fields(1995, 13,
// 1) gives tm_mon 12. Weekday and day of year stay 0.
std::tm Fields(int year, int mon1, int mday, int hour = 0, int min = 0, int sec = 0) {
  std::tm f{};
  f.tm_year = year - 1900;
  f.tm_mon = mon1 - 1;
  f.tm_mday = mday;
  f.tm_hour = hour;
  f.tm_min = min;
  f.tm_sec = sec;
  return f;
}

// Independent reference: the C library's UTC arithmetic.
TIMEVAL Reference(int year, int mon1, int mday, int hour = 0, int min = 0, int sec = 0) {
  // A named, non-const copy is needed because timegm normalises the structure it is given, in
  // place.
  std::tm f = Fields(year, mon1, mday, hour, min, sec);
  return static_cast<TIMEVAL>(timegm(&f));
}

// The text FormatTime gives, from a buffer of its own.
std::string Text(TIMEVAL t, const char* pszFormat = "%m/%d/%y %H:%M:%S") {
  // The buffer dies with this call, so the result is returned as a std::string, which copies the
  // characters first. Twenty bytes hold the 17 characters of the default format and the
  // terminator.
  char buf[20];
  return FormatTime(t, pszFormat, buf);
}

// Expected values are either fixed numbers or come from Reference, so the arithmetic is not
// checked against itself. TIME_INVALID is the expected answer whenever the result leaves the range
// from TIME_EARLIEST to TIME_LATEST.
TEST(FieldsToTime, CalendarArithmetic) {
  struct Row {
    const char* what;
    std::tm fields;
    TIMEVAL expected;
  };
  // The rows also fix the order of the carries. Months carry into the year first: tm_mon -13 is
  // two years back plus 11, December 1993. The year is then judged before days are added, so day 0
  // of January 2108 is invalid although it would fall on 12/31/2107. Days, hours, minutes and
  // seconds are added last and may run over: 61 December 2037 is 30 January 2038.
  const Row rows[] = {
      {"plain date", Fields(1995, 6, 14, 15, 30, 45), 803143845},
      {"earliest", Fields(1980, 1, 1, 8, 0, 0), TIME_EARLIEST},
      {"one second before earliest", Fields(1980, 1, 1, 7, 59, 59), TIME_INVALID},
      {"midnight 1980", Fields(1980, 1, 1), TIME_INVALID},
      {"last second of 2037", Fields(2037, 12, 31, 23, 59, 59), 2145916799},
      {"2038", Fields(2038, 1, 1), 2145916800},
      {"past the 32-bit range", Fields(2038, 1, 19, 3, 14, 8), int64_t{INT32_MAX} + 1},
      {"last second of 2099", Fields(2099, 12, 31, 23, 59, 59), Reference(2099, 12, 31, 23, 59, 59)},
      {"last second of 2107", Fields(2107, 12, 31, 23, 59, 59), TIME_LATEST},
      {"2108", Fields(2108, 1, 1), TIME_INVALID},
      {"1969", Fields(1969, 12, 31, 23, 59, 59), TIME_INVALID},
      {"1979", Fields(1979, 12, 31, 23, 59, 59), TIME_INVALID},
      {"leap day 2000", Fields(2000, 2, 29, 12), Reference(2000, 2, 29, 12)},
      {"no leap day in 2100", Fields(2100, 2, 29), Reference(2100, 3, 1)},
      {"1 March 2100", Fields(2100, 3, 1), Reference(2100, 3, 1)},
      {"leap day 2104", Fields(2104, 2, 29), Reference(2104, 2, 29)},
      {"month 12 carries into next year", Fields(1995, 13, 1), Reference(1996, 1, 1)},
      {"month -1 is December before", Fields(1995, 0, 1), Reference(1994, 12, 1)},
      {"month -13", Fields(1995, -12, 1), Reference(1993, 12, 1)},
      {"day 0 is last of month before", Fields(1995, 3, 0), Reference(1995, 2, 28)},
      {"31 April is 1 May", Fields(1995, 4, 31), Reference(1995, 5, 1)},
      {"hour 24 is next day", Fields(1995, 6, 14, 24), Reference(1995, 6, 15)},
      {"minutes added", Fields(1995, 6, 14, 0, 90), Reference(1995, 6, 14, 1, 30)},
      {"negative seconds subtracted", Fields(1995, 6, 14, 0, 0, -1), Reference(1995, 6, 13, 23, 59, 59)},
      {"month carry out of 2037", Fields(2037, 13, 1), Reference(2038, 1, 1)},
      {"hour 24 runs past 2037", Fields(2037, 12, 31, 24), 2145916800},
      {"days past the 32-bit range", Fields(2037, 12, 61), Reference(2038, 1, 30)},
      {"month carry out of 2107", Fields(2107, 13, 1), TIME_INVALID},
      {"hour 24 runs past 2107", Fields(2107, 12, 31, 24), TIME_INVALID},
      {"second 60 runs past 2107", Fields(2107, 12, 31, 23, 59, 60), TIME_INVALID},
      {"day 0 of 2108 is still 2108", Fields(2108, 1, 0), TIME_INVALID},
      {"month carry back into 1979", Fields(1980, 0, 1), TIME_INVALID},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FieldsToTime(&row.fields), row.expected) << row.what;
  }
}

// INT_MAX days are about 1.86e14 seconds, far past 32 bits, so the products and sums have to be
// made in a wider type. A wrapped result could land inside the valid range and pass for a real
// time.
TEST(FieldsToTime, HugeFieldsDoNotOverflow) {
  std::tm f = Fields(2037, 12, 1);
  f.tm_mday = INT_MAX;
  EXPECT_EQ(FieldsToTime(&f), TIME_INVALID);
  f = Fields(1995, 1, 1);
  f.tm_hour = INT_MAX;
  f.tm_min = INT_MAX;
  f.tm_sec = INT_MAX;
  EXPECT_EQ(FieldsToTime(&f), TIME_INVALID);
  // Starts again from a plain date, so that the month alone can cause the rejection here.
  f = Fields(1995, 1, 1);
  f.tm_mon = INT_MIN;
  EXPECT_EQ(FieldsToTime(&f), TIME_INVALID);
}

// On success TimeToFields returns the value it was given. The fields follow the tm convention:
// June is month 5, and 14 June has 151 days of earlier months and 13 of its own before it, hence
// day of year 164.
TEST(TimeToFields, BreaksDownAndRoundTrips) {
  std::tm f{};
  ASSERT_EQ(TimeToFields(803143845, &f), 803143845);
  EXPECT_EQ(f.tm_year, 95);
  EXPECT_EQ(f.tm_mon, 5);
  EXPECT_EQ(f.tm_mday, 14);
  EXPECT_EQ(f.tm_hour, 15);
  EXPECT_EQ(f.tm_min, 30);
  EXPECT_EQ(f.tm_sec, 45);
  EXPECT_EQ(f.tm_wday, 3);  // a Wednesday
  EXPECT_EQ(f.tm_yday, 164);
  EXPECT_EQ(f.tm_isdst, 0);

  // Against the C library's UTC breakdown over the whole valid range: every
  // day from 1980 to 2107, each at a different time of day, and both ends.
  std::vector<TIMEVAL> times{TIME_EARLIEST, TIME_LATEST};
  // The division truncates to 1 January 1980, whose early hours lie before TIME_EARLIEST, so the
  // loop starts one day later. The last day can be included whole because TIME_LATEST is its final
  // second.
  for (TIMEVAL day = TIME_EARLIEST / SECS_DAY + 1; day <= TIME_LATEST / SECS_DAY; ++day) {
    // The step of 7919 seconds shares no factor with 86400, so the time of day does not repeat
    // within the roughly 46,750 days covered.
    times.push_back(day * SECS_DAY + (day * 7919) % SECS_DAY);
  }
  // ASSERT stops at the first wrong value. With EXPECT, one calendar slip would report a failure
  // for thousands of days.
  for (const TIMEVAL t : times) {
    std::tm mine{};
    ASSERT_EQ(TimeToFields(t, &mine), t);
    const time_t tt = static_cast<time_t>(t);
    std::tm ref{};
    gmtime_r(&tt, &ref);
    ASSERT_EQ(mine.tm_year, ref.tm_year) << t;
    ASSERT_EQ(mine.tm_mon, ref.tm_mon) << t;
    ASSERT_EQ(mine.tm_mday, ref.tm_mday) << t;
    ASSERT_EQ(mine.tm_hour, ref.tm_hour) << t;
    ASSERT_EQ(mine.tm_min, ref.tm_min) << t;
    ASSERT_EQ(mine.tm_sec, ref.tm_sec) << t;
    ASSERT_EQ(mine.tm_wday, ref.tm_wday) << t;
    ASSERT_EQ(mine.tm_yday, ref.tm_yday) << t;
    // Closes the round trip: the fields just compared with the C library must lead back to the
    // same second.
    ASSERT_EQ(FieldsToTime(&mine), t) << t;
  }
}

// Steps one second over the end of February in a century year that is no leap year. Day of year 59
// is 31 + 28; a wrongly added leap day would show 29 February here and shift the later days.
TEST(TimeToFields, Gregorian2100) {
  std::tm f{};
  ASSERT_EQ(TimeToFields(Reference(2100, 2, 28, 23, 59, 59) + 1, &f), Reference(2100, 3, 1));
  EXPECT_EQ(f.tm_year, 200);
  EXPECT_EQ(f.tm_mon, 2);
  EXPECT_EQ(f.tm_mday, 1);
  EXPECT_EQ(f.tm_wday, 1);  // a Monday
  EXPECT_EQ(f.tm_yday, 59);
  ASSERT_EQ(TimeToFields(TIME_LATEST, &f), TIME_LATEST);
  EXPECT_EQ(f.tm_year, 207);
  EXPECT_EQ(f.tm_mon, 11);
  EXPECT_EQ(f.tm_mday, 31);
  EXPECT_EQ(f.tm_hour, 23);
  EXPECT_EQ(f.tm_wday, 6);  // a Saturday
  EXPECT_EQ(f.tm_yday, 364);
}

// The values 77 and 9 are markers: a caller may rely on its fields being unchanged when
// TIME_INVALID comes back. The list takes the nearest value beyond each end as well as the
// extremes of the type.
TEST(TimeToFields, OutsideTheRangeLeavesFieldsAlone) {
  for (TIMEVAL t :
       {TIME_INVALID, TIMEVAL{0}, TIME_EARLIEST - 1, TIMEVAL{INT32_MIN}, TIME_LATEST + 1, INT64_MAX, INT64_MIN}) {
    std::tm f{};
    f.tm_year = 77;
    f.tm_mday = 9;
    EXPECT_EQ(TimeToFields(t, &f), TIME_INVALID) << t;
    EXPECT_EQ(f.tm_year, 77);
    EXPECT_EQ(f.tm_mday, 9);
  }
}

// The year is stored as a count from 1980, so 2107 becomes 127. Month and day go in as given, zero
// and overlong values included.
FDATE Date(int year, int month, int day) {
  FDATE d{};
  d.year = static_cast<uint16_t>(year - 1980);
  d.month = static_cast<uint16_t>(month);
  d.day = static_cast<uint16_t>(day);
  return d;
}
// Seconds are stored in units of two, so an odd second is lost: 45 is stored as 22 and reads back
// as 44.
FTIME Time(int hours, int minutes, int seconds) {
  FTIME t{};
  t.hours = static_cast<uint16_t>(hours);
  t.minutes = static_cast<uint16_t>(minutes);
  t.twosecs = static_cast<uint16_t>(seconds / 2);
  return t;
}

// Out-of-range file fields carry just as in FieldsToTime. All-zero words mean month 0 and day 0 of
// 1980, which works out as 30 November 1979 and is therefore invalid. The latest file time is one
// second short of TIME_LATEST because of the two-second unit.
TEST(FileDateToTime, Boundaries) {
  struct Row {
    const char* what;
    FDATE date;
    FTIME time;
    TIMEVAL expected;
  };
  const Row rows[] = {
      {"all zero words", FDATE{}, FTIME{}, TIME_INVALID},
      {"1980-01-01 07:59:58", Date(1980, 1, 1), Time(7, 59, 58), TIME_INVALID},
      {"1980-01-01 08:00:00", Date(1980, 1, 1), Time(8, 0, 0), TIME_EARLIEST},
      {"two-second resolution", Date(1995, 6, 14), Time(15, 30, 45), 803143844},
      {"31 April is 1 May", Date(1995, 4, 31), Time(0, 0, 0), Reference(1995, 5, 1)},
      {"hours 24", Date(1995, 6, 14), Time(24, 0, 0), Reference(1995, 6, 15)},
      {"month 0 is December before", Date(1995, 0, 10), Time(0, 0, 0), Reference(1994, 12, 10)},
      {"day 0 is last of month before", Date(1996, 3, 0), Time(0, 0, 0), Reference(1996, 2, 29)},
      {"year field 57", Date(2037, 12, 31), Time(23, 59, 58), 2145916798},
      {"year field 58", Date(2038, 1, 1), Time(0, 0, 0), 2145916800},
      {"no leap day in 2100", Date(2100, 2, 29), Time(12, 0, 0), Reference(2100, 3, 1, 12)},
      {"year field 127", Date(2107, 1, 1), Time(0, 0, 0), Reference(2107, 1, 1)},
      {"last file time", Date(2107, 12, 31), Time(23, 59, 58), TIME_LATEST - 1},
      {"month 13 of 2107", Date(2107, 13, 1), Time(0, 0, 0), TIME_INVALID},
      {"hours 24 at the end of 2107", Date(2107, 12, 31), Time(24, 0, 0), TIME_INVALID},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FileDateToTime(&row.date, &row.time), row.expected) << row.what;
  }
}

// The result is the time value minus the file time, so it is positive when the file is older.
TEST(DiffFileTime, SignedDifference) {
  const FDATE d = Date(1995, 6, 14);
  const FTIME t = Time(15, 30, 44);
  EXPECT_EQ(DiffFileTime(803143844, &d, &t), 0);
  EXPECT_EQ(DiffFileTime(803143845, &d, &t), 1);
  EXPECT_EQ(DiffFileTime(803143843, &d, &t), -1);
  // TIME_INVALID gets no special treatment on either side: it enters the subtraction as -1. An
  // invalid bound thus sorts before every valid file, and two invalid times compare as equal.
  EXPECT_EQ(DiffFileTime(TIME_INVALID, &d, &t), -1 - 803143844);
  const FDATE zd{};
  const FTIME zt{};
  EXPECT_EQ(DiffFileTime(803143845, &zd, &zt), 803143846);  // invalid file time: bound + 1
  EXPECT_EQ(DiffFileTime(TIME_INVALID, &zd, &zt), 0);
  // The difference is a 64-bit one: no wrap past the 32-bit range.
  EXPECT_EQ(DiffFileTime(INT32_MAX, &zd, &zt), int64_t{INT32_MAX} + 1);
  // The widest span in each direction, about 4.04e9 seconds here and about -3.55e9 below. Cut to
  // 32 bits, either could change its sign and so turn an older file into a newer one.
  const FDATE first = Date(1980, 1, 1);
  const FTIME eight = Time(8, 0, 0);
  EXPECT_EQ(DiffFileTime(TIME_LATEST, &first, &eight), TIME_LATEST - TIME_EARLIEST);
  const FDATE late = Date(2107, 12, 31);
  const FTIME lateTime = Time(23, 59, 58);
  EXPECT_EQ(DiffFileTime(803143845, &late, &lateTime), 803143845 - (TIME_LATEST - 1));
  EXPECT_LT(DiffFileTime(Reference(2107, 12, 31, 23, 59, 57), &late, &lateTime), 0);
  EXPECT_EQ(DiffFileTime(TIME_LATEST, &late, &lateTime), 1);
}

// Fixed-length units are counted from the origin, while SECS_MONTH and SECS_YEAR only select the
// calendar month or year and ignore it. Weeks start on Sunday because TIME_ORIGIN falls on one.
TEST(AlignTime, Units) {
  struct Row {
    const char* what;
    TIMEVAL t, unit, origin, expected;
  };
  const TIMEVAL wed = 803143845;  // 1995-06-14 15:30:45
  // Before the origin, values move up to the next boundary instead of down, as truncating division
  // does: 100 by the hour gives 3600, and -1 by the week gives 259200, Sunday 1970-01-04. Month
  // and year need a valid time to break down, and their start must be valid too: January 1980
  // begins at midnight, eight hours before TIME_EARLIEST, so it yields TIME_INVALID.
  const Row rows[] = {
      {"unit 0", wed, 0, TIME_ORIGIN, wed},
      {"minute", wed, SECS_MINUTE, TIME_ORIGIN, Reference(1995, 6, 14, 15, 30)},
      {"hour", wed, SECS_HR, TIME_ORIGIN, Reference(1995, 6, 14, 15)},
      {"day", wed, SECS_DAY, TIME_ORIGIN, Reference(1995, 6, 14)},
      {"day from origin 0", wed, SECS_DAY, 0, Reference(1995, 6, 14)},
      {"week starts Sunday", wed, SECS_WEEK, TIME_ORIGIN, Reference(1995, 6, 11)},
      {"week on its boundary", Reference(1995, 6, 11), SECS_WEEK, TIME_ORIGIN, Reference(1995, 6, 11)},
      {"week one second before", Reference(1995, 6, 11) - 1, SECS_WEEK, TIME_ORIGIN, Reference(1995, 6, 4)},
      {"calendar month", wed, SECS_MONTH, TIME_ORIGIN, Reference(1995, 6, 1)},
      {"calendar month, origin unused", wed, SECS_MONTH, 12345, Reference(1995, 6, 1)},
      {"calendar year", wed, SECS_YEAR, TIME_ORIGIN, Reference(1995, 1, 1)},
      {"invalid, minute", TIME_INVALID, SECS_MINUTE, TIME_ORIGIN, 0},
      {"invalid, hour", TIME_INVALID, SECS_HR, TIME_ORIGIN, 0},
      {"invalid, day", TIME_INVALID, SECS_DAY, TIME_ORIGIN, 0},
      {"invalid, week", TIME_INVALID, SECS_WEEK, TIME_ORIGIN, 259200},
      {"before origin rounds up", 100, SECS_HR, TIME_ORIGIN, 3600},
      {"before origin, a boundary", 7200, SECS_HR, TIME_ORIGIN, 7200},
      {"month below earliest", TIME_EARLIEST - 1, SECS_MONTH, TIME_ORIGIN, TIME_INVALID},
      {"year below earliest", TIME_INVALID, SECS_YEAR, TIME_ORIGIN, TIME_INVALID},
      {"January 1980 month is before earliest", Reference(1980, 1, 20), SECS_MONTH, TIME_ORIGIN, TIME_INVALID},
      {"largest 32-bit value", INT32_MAX, SECS_DAY, TIME_ORIGIN, Reference(2038, 1, 19)},
      {"week across 2100-02-28", Reference(2100, 3, 1, 9), SECS_WEEK, TIME_ORIGIN, Reference(2100, 2, 28)},
      {"month of 2100-02-28", Reference(2100, 2, 28, 23), SECS_MONTH, TIME_ORIGIN, Reference(2100, 2, 1)},
      {"month of 2100-03-01", Reference(2100, 3, 1), SECS_MONTH, TIME_ORIGIN, Reference(2100, 3, 1)},
      {"year of the last second", TIME_LATEST, SECS_YEAR, TIME_ORIGIN, Reference(2107, 1, 1)},
      {"day of the last second", TIME_LATEST, SECS_DAY, TIME_ORIGIN, Reference(2107, 12, 31)},
      {"week of the last second", TIME_LATEST, SECS_WEEK, TIME_ORIGIN, Reference(2107, 12, 25)},
      {"month past the last second", TIME_LATEST + 1, SECS_MONTH, TIME_ORIGIN, TIME_INVALID},
      {"no overflow far below", INT64_MIN, SECS_MINUTE, TIME_ORIGIN, TIME_INVALID},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(AlignTime(row.t, row.unit, row.origin), row.expected) << row.what;
  }
}

// The time of day is kept, and a day the target month lacks becomes that month's last one: 31 May
// 1995 less 13 months is April 1994, hence the 30th. The INT64 extremes make sure the month count
// itself cannot overflow.
TEST(AddCalendarMonths, DayKeptWhereTheMonthHasIt) {
  struct Row {
    TIMEVAL t;
    int64_t months;
    TIMEVAL expected;
  };
  const Row rows[] = {
      {Reference(1995, 6, 14, 15, 30, 45), -1, Reference(1995, 5, 14, 15, 30, 45)},
      {Reference(1995, 6, 14, 15, 30, 45), 0, Reference(1995, 6, 14, 15, 30, 45)},
      {Reference(1995, 1, 15), -1, Reference(1994, 12, 15)},
      {Reference(1995, 12, 15), 1, Reference(1996, 1, 15)},
      {Reference(2026, 3, 31, 10), -1, Reference(2026, 2, 28, 10)},  // the month's last day
      {Reference(2000, 3, 31, 10), -1, Reference(2000, 2, 29, 10)},
      {Reference(2100, 3, 31), -1, Reference(2100, 2, 28)},
      {Reference(2000, 2, 29), -12, Reference(1999, 2, 28)},
      {Reference(2000, 2, 29), 48, Reference(2004, 2, 29)},
      {Reference(1995, 1, 31), 1, Reference(1995, 2, 28)},
      {Reference(1995, 5, 31), -13, Reference(1994, 4, 30)},
      {Reference(1980, 2, 1, 8), -1, Reference(1980, 1, 1, 8)},  // the earliest value itself
      {Reference(1980, 2, 1, 7), -1, TIME_INVALID},              // before it
      {Reference(2107, 11, 30, 23, 59, 59), 1, TIME_LATEST - SECS_DAY},
      {Reference(2107, 12, 1), 1, TIME_INVALID},
      {TIME_INVALID, 1, TIME_INVALID},
      {Reference(1995, 6, 14), INT64_MAX, TIME_INVALID},
      {Reference(1995, 6, 14), INT64_MIN, TIME_INVALID},
  };
  for (const Row& row : rows) {
    // The text comparison comes first to give a readable date on failure. It cannot replace the
    // next check, because two-digit years hide the century and all invalid values share one text.
    EXPECT_EQ(Text(AddCalendarMonths(row.t, row.months)), Text(row.expected)) << Text(row.t) << " " << row.months;
    EXPECT_EQ(AddCalendarMonths(row.t, row.months), row.expected) << Text(row.t) << " " << row.months;
  }
}

// Every value outside the valid range gives the same fixed text, so callers can print a time
// without testing it first.
TEST(FormatTime, TextsAndInvalidValues) {
  for (TIMEVAL t : {TIME_INVALID, TIMEVAL{0}, TIME_EARLIEST - 1, TIMEVAL{INT32_MIN}, TIME_LATEST + 1, INT64_MAX}) {
    EXPECT_EQ(Text(t), "00/00/00-00:00:00") << t;
  }
  EXPECT_EQ(Text(803143845), "06/14/95 15:30:45");

  // The caller's buffer receives the text.
  char buf[32] = "untouched";
  // EXPECT_EQ on character pointers compares addresses, so this proves that the caller's own
  // buffer is returned. The text itself is checked next.
  EXPECT_EQ(FormatTime(TIME_EARLIEST, "%Y-%m-%d %H:%M:%S", buf), buf);
  EXPECT_STREQ(buf, "1980-01-01 08:00:00");  // 19 characters: fits the 20-byte limit

  // Text that does not fit 20 bytes gives the invalid text instead.
  char big[64];
  // The added exclamation mark makes 20 characters, 21 bytes with the terminator. The limit of 20
  // applies although this buffer has 64. An empty format, which produces no text, is answered the
  // same way.
  EXPECT_STREQ(FormatTime(803143845, "%Y-%m-%d %H:%M:%S!", big), "00/00/00-00:00:00");
  EXPECT_STREQ(FormatTime(803143845, "", big), "00/00/00-00:00:00");
}

// A two-digit year cannot tell 2100 from 2000, so the last two checks print all four digits. They
// add the weekday and the day of the year, which %j counts from 1: 060 for 1 March 2100.
TEST(FormatTime, YearsPast2037) {
  const struct {
    TIMEVAL t;
    const char* text;
  } rows[] = {
      {int64_t{INT32_MAX} + 1, "01/19/38 03:14:08"},     {Reference(2099, 12, 31, 23, 59, 59), "12/31/99 23:59:59"},
      {Reference(2100, 1, 1), "01/01/00 00:00:00"},      {Reference(2100, 2, 28, 23, 59, 59) + 1, "03/01/00 00:00:00"},
      {Reference(2104, 2, 29, 12), "02/29/04 12:00:00"}, {TIME_LATEST, "12/31/07 23:59:59"},
  };
  for (const auto& row : rows) EXPECT_EQ(Text(row.t), row.text) << row.t;
  EXPECT_EQ(Text(TIME_LATEST, "%Y-%m-%d %a"), "2107-12-31 Sat");
  EXPECT_EQ(Text(Reference(2100, 3, 1), "%Y-%m-%d %a %j"), "2100-03-01 Mon 060");
}

TEST(FormatTime, StaysWithinTheBuffer) {
  std::array<char, 32> buf;
  // The filler makes any write past the permitted length visible. In the ten-byte case the date
  // needs 18 bytes, so the invalid text takes its place and is itself cut to nine characters and a
  // terminator.
  buf.fill('Z');
  // Ten bytes: the text is cut, terminated, and nothing past them is written.
  EXPECT_STREQ(FormatTime(803143845, "%m/%d/%y %H:%M:%S", std::span(buf).first(10)), "00/00/00-");
  for (size_t i = 10; i < buf.size(); ++i) EXPECT_EQ(buf[i], 'Z') << i;
  // Twenty bytes and more: never more than twenty are used.
  buf.fill('Z');
  FormatTime(803143845, "%Y-%m-%d %H:%M:%S", buf);
  EXPECT_STREQ(buf.data(), "1995-06-14 15:30:45");
  for (size_t i = 20; i < buf.size(); ++i) EXPECT_EQ(buf[i], 'Z') << i;
  // An empty span has no room even for a terminator, yet the result must still be a readable empty
  // string and not a null pointer.
  EXPECT_STREQ(FormatTime(803143845, "%H", std::span<char>()), "");
}

// The reading passes through unchanged when it lies in the valid range, both ends included.
// Anything else becomes TIME_INVALID instead of being moved to the nearest end, so a badly set
// clock stays recognisable.
TEST(CurrentTime, ClockReadingAsTimeValue) {
  const struct {
    int64_t reading;
    TIMEVAL expected;
  } rows[] = {
      {803143845, 803143845},
      {int64_t{INT32_MAX} + 1, int64_t{INT32_MAX} + 1},
      {TIME_EARLIEST, TIME_EARLIEST},
      {TIME_LATEST, TIME_LATEST},
      // A reading outside the valid range is not a valid time.
      {TIME_EARLIEST - 1, TIME_INVALID},
      {0, TIME_INVALID},
      {TIME_LATEST + 1, TIME_INVALID},
      {INT64_MIN, TIME_INVALID},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(CurrentTime(FixedClock(row.reading)), row.expected) << row.reading;
  }
}

}  // namespace
}  // namespace zu
