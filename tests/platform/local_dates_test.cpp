// Entry dates as local wall-clock date and time words.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "helpers/harness.h"
#include "helpers/sanitizers.h"
#include "helpers/text_helpers.h"
#include "platform/child_events.h"
#include "platform/file_system.h"
#include "platform/filesys.h"
#include "platform/oserror.h"
#include "platform/process.h"
#include "platform/worker_pool.h"
#include "platform_fixture.h"
#include "search_fixture.h"

namespace zutest {
namespace {

// Sets a file's last write and last access to UTC instants.
void SetTimes(const std::string& path, time_t write, time_t access) {
  // utimensat takes the access time first and the write time second, the reverse of this helper's
  // parameters. A failure here ends only this helper, and the calling test goes on.
  struct timespec times[2] = {{access, 0}, {write, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A wall-clock time as people write it: full year, month and day counted from 1, seconds not yet
// rounded to what the time word can hold.
struct Wall {
  int year, month, day, hour, minute, second;
};

// The date word counts years from 1980 and the time word counts seconds in pairs, so 2021 is held
// as 41 and second 11 as 5, which reads back as 10. The expected second is rounded down to even to
// match.
void ExpectWords(const zu::FDATE& d, const zu::FTIME& t, const Wall& w, const char* what) {
  EXPECT_EQ(d.year + 1980, w.year) << what;
  EXPECT_EQ(d.month, w.month) << what;
  EXPECT_EQ(d.day, w.day) << what;
  EXPECT_EQ(t.hours, w.hour) << what;
  EXPECT_EQ(t.minutes, w.minute) << what;
  EXPECT_EQ(t.twosecs * 2, w.second - w.second % 2) << what;
}

// No real date gives this, since day and month start at 1: even 1980-01-01 00:00:00, whose year is
// held as 0, is not all zero.
bool ZeroWords(const zu::FDATE& d, const zu::FTIME& t) {
  return d.day == 0 && d.month == 0 && d.year == 0 && t.hours == 0 && t.minutes == 0 && t.twosecs == 0;
}

TEST(FindDates, LocalWallClockInTheUsersZone) {
  // The zone must be in force before the search below, which gives the local words. One zone with
  // both summer and winter dates shows that the offset is the one valid on the file's date (4 or 5
  // hours), not today's.
  TzGuard tz("America/New_York");
  TempTree tree;
  tree.Write("summer");
  tree.Write("winter");
  // 2021-07-15 16:30:11 UTC is 12:30:11 EDT; 2021-01-15 17:45:20 UTC is 12:45:20 EST.
  SetTimes(tree.Abs("summer"), 1626366611, 1626366611 - 86400);
  // Access is an hour after the write here and a day before it for the other file, so mixing up
  // the two pairs of words would show.
  SetTimes(tree.Abs("winter"), 1610732720, 1610732720 + 3600);
  const auto found = Search(tree.Path(), "*", zu::FILE_NORMAL);
  ASSERT_EQ(found.size(), 2u);
  const FILEFINDBUF3& s = found.at("summer");
  ExpectWords(s.fdateLastWrite, s.ftimeLastWrite, {2021, 7, 15, 12, 30, 11}, "summer write");
  ExpectWords(s.fdateLastAccess, s.ftimeLastAccess, {2021, 7, 14, 12, 30, 11}, "summer access");
  const FILEFINDBUF3& w = found.at("winter");
  ExpectWords(w.fdateLastWrite, w.ftimeLastWrite, {2021, 1, 15, 12, 45, 20}, "winter write");
  ExpectWords(w.fdateLastAccess, w.ftimeLastAccess, {2021, 1, 15, 13, 45, 20}, "winter access");
}

TEST(FindDates, ZoneChangeIsPickedUpByTheNextSearch) {
  TempTree tree;
  tree.Write("f");
  SetTimes(tree.Abs("f"), 1626366610, 1626366610);  // 2021-07-15 16:30:10 UTC
  {
    // The block ends this zone before the next one is set; the file's own times stay the same
    // throughout.
    TzGuard tz("UTC");
    const auto found = Search(tree.Path(), "f", zu::FILE_NORMAL);
    EXPECT_EQ(found.at("f").ftimeLastWrite.hours, 16u);
  }
  {
    TzGuard tz("Asia/Tokyo");
    const auto found = Search(tree.Path(), "f", zu::FILE_NORMAL);
    // Tokyo is nine hours ahead: 16:30 UTC becomes 01:30 on the 16th, so the day has to move along
    // with the hour.
    EXPECT_EQ(found.at("f").ftimeLastWrite.hours, 1u);
    EXPECT_EQ(found.at("f").fdateLastWrite.day, 16u);
  }
}

TEST(FindDates, TimesTheWordsCannotHoldGiveZeroWords) {
  TzGuard tz("UTC");
  TempTree tree;
  tree.Write("old");
  tree.Write("future");
  tree.Write("first");
  SetTimes(tree.Abs("old"), 157766400, 157766400);       // 1975-01-01
  SetTimes(tree.Abs("future"), 4449513600, 4449513600);  // 2111-01-01
  // One file carries both ends of the range: its write time is the first second that fits, its
  // access time the last.
  SetTimes(tree.Abs("first"), 315532800, 4354819199);    // 1980-01-01 00:00:00, 2107-12-31 23:59:59
  const auto found = Search(tree.Path(), "*", zu::FILE_NORMAL);
  for (const char* name : {"old", "future"}) {
    const FILEFINDBUF3& b = found.at(name);
    EXPECT_TRUE(ZeroWords(b.fdateLastWrite, b.ftimeLastWrite)) << name;
  }
  const FILEFINDBUF3& f = found.at("first");
  ExpectWords(f.fdateLastWrite, f.ftimeLastWrite, {1980, 1, 1, 0, 0, 0}, "earliest");
  // Year 2107 is held as 127 and second 59 as 29, which stands for 58.
  ExpectWords(f.fdateLastAccess, f.ftimeLastAccess, {2107, 12, 31, 23, 59, 59}, "latest");
}

TEST(FindDates, CreationWordsAreADateOrZero) {
  TempTree tree;
  tree.Write("f");
  const auto found = Search(tree.Path(), "f", zu::FILE_NORMAL);
  const FILEFINDBUF3& b = found.at("f");
  // Unlike the other two, the creation time cannot be set with utimensat, and not every file
  // system records one. So zero words are accepted, and otherwise the fields need only lie in
  // their ranges.
  if (!ZeroWords(b.fdateCreation, b.ftimeCreation)) {
    EXPECT_GE(b.fdateCreation.year + 1980, 2020);
    EXPECT_GE(b.fdateCreation.month, 1u);
    EXPECT_LE(b.fdateCreation.month, 12u);
    EXPECT_GE(b.fdateCreation.day, 1u);
    EXPECT_LE(b.ftimeCreation.hours, 23u);
    EXPECT_LE(b.ftimeCreation.minutes, 59u);
    EXPECT_LE(b.ftimeCreation.twosecs, 29u);
  }
}

// Dates no test will read are left as zero words on request; the others
// are still there.
TEST(FindDates, DatesLeftOutOnRequest) {
  TzGuard tz("UTC");
  TempTree tree;
  tree.Write("f");
  SetTimes(tree.Abs("f"), 1626366610, 1626366610);
  const uint32_t none = zu::FIND_NO_WRITE_DATE | zu::FIND_NO_ACCESS_DATE | zu::FIND_NO_CREATE_DATE;
  // Held by value, not by reference as in the tests above: the search result has no name here and
  // need not outlive the statement.
  const FILEFINDBUF3 bare = Search(tree.Path(), "f", zu::FILE_NORMAL | none).at("f");
  EXPECT_TRUE(ZeroWords(bare.fdateLastWrite, bare.ftimeLastWrite));
  EXPECT_TRUE(ZeroWords(bare.fdateLastAccess, bare.ftimeLastAccess));
  EXPECT_TRUE(ZeroWords(bare.fdateCreation, bare.ftimeCreation));
  // Leaving out one date must not disturb the other, so each flag is also tried alone.
  const FILEFINDBUF3 access = Search(tree.Path(), "f", zu::FILE_NORMAL | zu::FIND_NO_WRITE_DATE).at("f");
  EXPECT_TRUE(ZeroWords(access.fdateLastWrite, access.ftimeLastWrite));
  ExpectWords(access.fdateLastAccess, access.ftimeLastAccess, {2021, 7, 15, 16, 30, 10}, "access kept");
  const FILEFINDBUF3 write = Search(tree.Path(), "f", zu::FILE_NORMAL | zu::FIND_NO_ACCESS_DATE).at("f");
  ExpectWords(write.fdateLastWrite, write.ftimeLastWrite, {2021, 7, 15, 16, 30, 10}, "write kept");
  EXPECT_TRUE(ZeroWords(write.fdateLastAccess, write.ftimeLastAccess));
}

}  // namespace
}  // namespace zutest
