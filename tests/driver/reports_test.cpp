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

// Checks the wording of the totals line and the date ranges, and the rule that decides which
// stream zu's own reports go to. Tests fill settings_ and state_ directly, call the report
// function and compare what the recording reporter caught. The reporter gathers text, so it has to
// be cleared before each row that compares its whole output; Totals does this itself.
class ReportsTest : public ::testing::Test {
 protected:
  Written Totals() {
    reporter_.Clear();
    zu::ShowTotals(settings_, state_, reporter_);
    return Written{reporter_.out, reporter_.err};
  }

  ScriptedKeyboard keys_;
  RecordingReporter reporter_;
  zu::Settings settings_;
  MemoryStandardStreams streams_;
  // Built from keys_ and streams_, so it must be declared after them: members are constructed in
  // the order of their declaration and destroyed in reverse.
  zu::RunState state_{keys_, streams_};
};

// Numbers are grouped by threes from 1,000 on, and 5000000000 shows that the count of bytes is not
// cut to 32 bits. With fDirsOnly just the noun changes.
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
  // The last row is the largest unsigned value. Compared as a signed number it would be -1 and the
  // line would vanish.
  for (const auto& c : cases) {
    settings_.command.nVerbosity = c.verbosity;
    EXPECT_EQ(Totals().out, c.shown ? "Total Files 5 Total Bytes 0\n" : "") << "v=" << c.verbosity;
  }
}

// A script or job list on standard output sends zu's own reports to
// standard error; one with a name of its own leaves standard output to them.
TEST_F(ReportsTest, ReportsGoToStandardErrorWhileStandardOutputHoldsAScript) {
  const struct {
    const char* pszLabel;
    zu::ExecMode mode;
    const char* pszSaveName;
    // In the --dry-run row the mode is still SHELL and no name is set, so the flag alone must
    // decide. The rows with a null name also show that the name may be absent.
    bool fDryRun;
    bool fToError;
  } cases[] = {
      {"J=-", zu::ExecMode::JOB_LIST, "-", false, true},
      {"J=jobs", zu::ExecMode::JOB_LIST, "jobs", false, false},
      {"w=-", zu::ExecMode::SAVED_BATCH, "-", false, true},
      {"w=saved", zu::ExecMode::SAVED_BATCH, "saved", false, false},
      {"--dry-run, before the options are finished", zu::ExecMode::SHELL, nullptr, true, true},
      {"/b", zu::ExecMode::BATCH, nullptr, false, false},
      {"shell", zu::ExecMode::SHELL, nullptr, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    // All three inputs are set for each row; a "-" or a flag left from the row before would change
    // the answer.
    settings_.command.execMode = c.mode;
    settings_.command.pszSaveName = c.pszSaveName;
    settings_.fDryRun = c.fDryRun;
    EXPECT_EQ(zu::ReportsGoToStandardError(settings_), c.fToError);
  }
}

// Zone-free time values: seconds from 1970-01-01 00:00:00 on the calendar.
constexpr zu::TIMEVAL k1993Feb01 = 728524800;      // 02/01/93 00:00:00
constexpr zu::TIMEVAL k1996Dec01Noon = 849441600;  // 12/01/96 12:00:00
// Larger than 2147483647, so a signed 32-bit time would wrap. The year is printed with two digits,
// hence 00.
constexpr zu::TIMEVAL k2100Jan02 = 4102531200;     // 01/02/00 00:00:00, past 32 bits

TEST_F(ReportsTest, RangeLineShowsTheBoundsThatAreSet) {
  const struct {
    const char* label;
    // The upper bound comes first, in the order ShowRange takes them. A bound of 0 is not printed:
    // a lower bound appears as "time->" and an upper one as "<-time". Noon plus 3599 seconds is
    // 12:59:59.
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
    reporter_.Clear();
    zu::ShowRange(c.label, c.to, c.from, reporter_);
    EXPECT_EQ(reporter_.out, c.expected);
  }
}

// The lines come as creation, access, modification, whatever order the fields were set in. A kind
// without bounds still gets its label, as the creation line shows.
TEST_F(ReportsTest, DateRangesShowAllThreeKindsInOrder) {
  settings_.selection.critAtLeast.tmWrite = k1996Dec01Noon;
  settings_.selection.critAtMost.tmWrite = k1996Dec01Noon + 3599;
  settings_.selection.critAtMost.tmAccess = k1993Feb01;
  zu::ShowDateRanges(settings_.selection, reporter_);
  EXPECT_EQ(reporter_.out,
            "Creation Date Range: \n"
            "Last Access Date Range: <-02/01/93 00:00:00\n"
            "Last Modify Date Range: 12/01/96 12:00:00-><-12/01/96 12:59:59\n");
}

}  // namespace
}  // namespace zutest
