// The totals line and the date-window report.
#include "driver/reports.h"

#include <gtest/gtest.h>

#include <string>

#include "command/command_settings.h"
#include "driver/run_state.h"
#include "driver/settings.h"
#include "helpers/fakes.h"
#include "support/console_fixture.h"

namespace zutest {
namespace {

class ReportsTest : public ::testing::Test {
 protected:
  Written Totals() {
    return CaptureOutput([&] { zu::ShowTotals(settings_, state_); });
  }

  ScriptedKeyboard keys_;
  ThrowingErrorHost errorHost_;
  zu::Settings settings_;
  zu::RunState state_{keys_, errorHost_};
};

TEST_F(ReportsTest, TotalsLineEndsWithALineEnd) {
  const struct {
    uint64_t files, bytes;
    bool dirsOnly;
    const char* expected;
  } cases[] = {
      {1234, 56789012, false, "Total Files 1,234 Total Bytes 56,789,012\n"},
      {0, 0, false, "Total Files 0 Total Bytes 0\n"},
      {2, 0, false, "Total Files 2 Total Bytes 0\n"},
      {999, 1000, false, "Total Files 999 Total Bytes 1,000\n"},
      {3, 5000000000ull, false, "Total Files 3 Total Bytes 5,000,000,000\n"},
      {3, 4096, true, "Total Directories 3 Total Bytes 4,096\n"},
  };
  for (const auto& c : cases) {
    state_.cFilesDone = c.files;
    state_.cbBytesDone = c.bytes;
    settings_.selection.fDirsOnly = c.dirsOnly;
    const Written w = Totals();
    EXPECT_EQ(w.out, c.expected);
    EXPECT_EQ(w.err, "");
  }
}

TEST_F(ReportsTest, TotalsFromVerbosityTwoOn) {
  state_.cFilesDone = 5;
  const struct {
    uint32_t verbosity;
    bool shown;
  } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {10, true}, {0xFFFFFFFFu, true}};
  for (const auto& c : cases) {
    settings_.command.nVerbosity = c.verbosity;
    EXPECT_EQ(Totals().out, c.shown ? "Total Files 5 Total Bytes 0\n" : "") << "v=" << c.verbosity;
  }
}

TEST_F(ReportsTest, AJobListOnStandardOutputSendsTheTotalsToStandardError) {
  state_.cFilesDone = 2;
  state_.cbBytesDone = 10;
  settings_.command.execMode = zu::ExecMode::JOB_LIST;
  settings_.command.pszSaveName = "-";
  Written w = Totals();
  EXPECT_EQ(w.out, "");
  EXPECT_EQ(w.err, "Total Files 2 Total Bytes 10\n");
  // A job list with a name of its own leaves standard output to the totals.
  settings_.command.pszSaveName = "jobs";
  w = Totals();
  EXPECT_EQ(w.out, "Total Files 2 Total Bytes 10\n");
  EXPECT_EQ(w.err, "");
}

// Zone-free time values: seconds from 1970-01-01 00:00:00 on the calendar.
constexpr zu::TIMEVAL k1993Feb01 = 728524800;      // 02/01/93 00:00:00
constexpr zu::TIMEVAL k1996Dec01Noon = 849441600;  // 12/01/96 12:00:00
constexpr zu::TIMEVAL k2100Jan02 = 4102531200;     // 01/02/00 00:00:00, past 32 bits

TEST_F(ReportsTest, RangeLineShowsTheBoundsThatAreSet) {
  const struct {
    const char* label;
    zu::TIMEVAL to, from;
    const char* expected;
  } cases[] = {
      {"Last Modify Date", 0, k1993Feb01, "Last Modify Date Range: 02/01/93 00:00:00->\n"},
      {"Last Modify Date", k1996Dec01Noon + 3599, k1996Dec01Noon,
       "Last Modify Date Range: 12/01/96 12:00:00-><-12/01/96 12:59:59\n"},
      {"Creation Date", k1993Feb01, 0, "Creation Date Range: <-02/01/93 00:00:00\n"},
      {"Last Access Date", 0, 0, "Last Access Date Range: \n"},
      {"Last Modify Date", k2100Jan02 + 86399, k2100Jan02,
       "Last Modify Date Range: 01/02/00 00:00:00-><-01/02/00 23:59:59\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CaptureOutput([&] { zu::ShowRange(c.label, c.to, c.from); }).out, c.expected);
  }
}

TEST_F(ReportsTest, DateRangesShowAllThreeKindsInOrder) {
  settings_.selection.critAtLeast.tmWrite = k1996Dec01Noon;
  settings_.selection.critAtMost.tmWrite = k1996Dec01Noon + 3599;
  settings_.selection.critAtMost.tmAccess = k1993Feb01;
  EXPECT_EQ(CaptureOutput([&] { zu::ShowDateRanges(settings_.selection); }).out,
            "Creation Date Range: \n"
            "Last Access Date Range: <-02/01/93 00:00:00\n"
            "Last Modify Date Range: 12/01/96 12:00:00-><-12/01/96 12:59:59\n");
}

}  // namespace
}  // namespace zutest
