#include "platform/filesys.h"
#include "driver/reports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver/run_options.h"
#include "support/console_fixture.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using zutest_support::ScratchDir;
namespace fs = std::filesystem;

class ReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zu::gOptions = zu::CRunOptions{};
    startDir_ = fs::current_path();
  }
  void TearDown() override {
    zu::ChangeDir(fs::path(startDir_).c_str());
    zu::gOptions = zu::CRunOptions{};
  }
  static std::string Totals() {
    CaptureStdout();
    zu::ShowTotals();
    return GetCapturedStdout();
  }
  fs::path startDir_;
};

TEST_F(ReportsTest, TotalsLineHasNoLineEnd) {
  const struct {
    uint64_t files, bytes;
    int dirsOnly;
    const char* expected;
  } cases[] = {
      {1234, 56789012, 0, "Total Files 1,234 Total Bytes 56,789,012"},
      {0, 0, 0, "Total Files 0 Total Bytes 0"},
      {2, 0, 0, "Total Files 2 Total Bytes 0"},
      {999, 1000, 0, "Total Files 999 Total Bytes 1,000"},
      {3, 5000000000ull, 0, "Total Files 3 Total Bytes 5,000,000,000"},
      {3, 4096, 1, "Total Directories 3 Total Bytes 4,096"},
  };
  for (const auto& c : cases) {
    zu::gOptions.cFilesDone = c.files;
    zu::gOptions.cbBytesDone = c.bytes;
    zu::gOptions.fDirsOnly = c.dirsOnly;
    EXPECT_EQ(Totals(), c.expected);
  }
}

TEST_F(ReportsTest, TotalsFromVerbosityTwoOn) {
  zu::gOptions.cFilesDone = 5;
  const struct {
    uint32_t verbosity;
    bool shown;
  } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {10, true}, {0xFFFFFFFFu, true}};
  for (const auto& c : cases) {
    zu::gOptions.nVerbosity = c.verbosity;
    EXPECT_EQ(Totals(), c.shown ? "Total Files 5 Total Bytes 0" : "") << "v=" << c.verbosity;
  }
}

TEST_F(ReportsTest, TotalsMakeTheStartDirectoryCurrentAgain) {
  ScratchDir start;
  ScratchDir elsewhere;
  for (uint32_t verbosity : {0u, 2u}) {
    zu::gOptions.nVerbosity = verbosity;
    zu::gOptions.szStartDir = start.Str();
    zu::ChangeDir(fs::path(elsewhere.Path()).c_str());
    Totals();
    EXPECT_EQ(fs::current_path(), start.Path()) << "v=" << verbosity;
  }
}

// Zone-free time values: seconds from 1970-01-01 00:00:00 on the calendar.
constexpr zu::TIMEVAL k1993Feb01 = 728524800;  // 02/01/93 00:00:00
constexpr zu::TIMEVAL k1996Dec01Noon = 849441600;  // 12/01/96 12:00:00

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
  };
  for (const auto& c : cases) {
    CaptureStdout();
    zu::ShowRange(c.label, c.to, c.from);
    EXPECT_EQ(GetCapturedStdout(), c.expected);
  }
}

TEST_F(ReportsTest, DateRangesShowAllThreeKindsInOrder) {
  zu::gOptions.tmWriteFrom() = k1996Dec01Noon;
  zu::gOptions.tmWriteTo() = k1996Dec01Noon + 3599;
  zu::gOptions.tmAccessTo() = k1993Feb01;
  CaptureStdout();
  zu::ShowDateRanges();
  EXPECT_EQ(GetCapturedStdout(),
            "Creation Date Range: \n"
            "Last Access Date Range: <-02/01/93 00:00:00\n"
            "Last Modify Date Range: 12/01/96 12:00:00-><-12/01/96 12:59:59\n");
}

}  // namespace
