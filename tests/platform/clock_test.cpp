// The host clock as zone-free local wall-clock seconds.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <ctime>

#include "platform_fixture.h"

namespace zutest {
namespace {

TEST(HostLocalFromUtc, NewYorkAcrossDaylightSaving) {
  TzGuard tz("America/New_York");
  struct Case {
    int64_t utc;
    int64_t local;  // the New York wall clock counted as if it were UTC
  };
  const Case cases[] = {
      {1610732720, 1610732720 - 5 * 3600},  // 2021-01-15 17:45:20 UTC, 12:45:20 EST
      {1626366611, 1626366611 - 4 * 3600},  // 2021-07-15 16:30:11 UTC, 12:30:11 EDT
      {1615705199, 1615687199},             // 2021-03-14 06:59:59 UTC, 01:59:59 EST
      {1615705200, 1615687200 + 3600},      // 07:00:00 UTC, 03:00:00 EDT: the clock jumps
      {1636263000, 1636248600},             // 2021-11-07 05:30 UTC, 01:30 EDT
      {1636266600, 1636248600},             // 06:30 UTC, 01:30 EST: the same reading again
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zu::HostLocalFromUtc(c.utc), c.local) << c.utc;
  }
}

TEST(HostLocalFromUtc, UtcZoneIsIdentity) {
  TzGuard tz("UTC");
  for (int64_t t : {int64_t{0}, int64_t{315532800}, int64_t{1626366611}, int64_t{4354819199}}) {
    EXPECT_EQ(zu::HostLocalFromUtc(t), t);
  }
}

TEST(HostClock, ReadsTheClockInTheUsersZone) {
  TzGuard tz("Asia/Kolkata");  // +05:30 all year
  const int64_t before = static_cast<int64_t>(time(nullptr));
  const int64_t now = zu::HostClock().LocalNow();
  const int64_t after = static_cast<int64_t>(time(nullptr));
  EXPECT_GE(now, before + 19800);
  EXPECT_LE(now, after + 19800);
}

TEST(Clock, FixedAndHostClocksBehindOneInterface) {
  zu::FixedClock fixed(803143845);
  const zu::Clock& clock = fixed;
  EXPECT_EQ(clock.LocalNow(), 803143845);
  fixed.Set(4354819199);  // past 2038: the reading is 64-bit
  EXPECT_EQ(clock.LocalNow(), 4354819199);
  TzGuard tz("UTC");
  const zu::HostClock host;
  EXPECT_GT(static_cast<const zu::Clock&>(host).LocalNow(), 1600000000);
}

}  // namespace
}  // namespace zutest
