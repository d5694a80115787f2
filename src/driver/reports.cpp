#include "driver/reports.h"

#include <cstdio>
#include <string>

#include "driver/run_options.h"
#include "support/cstring.h"
#include "walk/walker.h"

namespace zu {

namespace {

constexpr const char* RANGE_TIME_FORMAT = "%m/%d/%y %H:%M:%S";

}  // namespace

// Runs at the end of the process: back to the start directory, then the
// totals line (no line end; the exit processing flushes it).
void ShowTotals() {
  if (!gOptions.szStartDir.empty()) ChangeDriveDir(gOptions.szStartDir.c_str());
  if (gOptions.nVerbosity < 2) return;

  const char* pszLabel = gOptions.fDirsOnly ? "Directories " : "Files ";
  std::fputs("Total ", stdout);
  std::fputs(pszLabel, stdout);
  std::fputs(FormatThousands(gOptions.cFilesDone).c_str(), stdout);
  std::fputs(" Total Bytes ", stdout);
  std::fputs(FormatThousands(gOptions.cbBytesDone).c_str(), stdout);
  std::fflush(stdout);
}

void ShowDateRanges() {
  ShowRange("Creation Date", gOptions.tmCreateTo(), gOptions.tmCreateFrom());
  ShowRange("Last Access Date", gOptions.tmAccessTo(), gOptions.tmAccessFrom());
  ShowRange("Last Modify Date", gOptions.tmWriteTo(), gOptions.tmWriteFrom());
}

void ShowRange(const char* pszLabel, TIMEVAL tmTo, TIMEVAL tmFrom) {
  char szTime[32];
  std::fputs(pszLabel, stdout);
  std::fputs(" Range: ", stdout);
  if (tmFrom != 0) {
    std::fputs(FormatTime(tmFrom, RANGE_TIME_FORMAT, szTime), stdout);
    std::fputs("->", stdout);
  }
  if (tmTo != 0) {
    std::fputs("<-", stdout);
    std::fputs(FormatTime(tmTo, RANGE_TIME_FORMAT, szTime), stdout);
  }
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

}  // namespace zu
