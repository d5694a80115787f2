#include "driver/reports.h"

#include <cstdio>
#include <string>

#include "driver/run_state.h"
#include "driver/settings.h"
#include "support/ascii.h"
#include "support/cstring.h"
#include "support/error_report.h"

namespace zu {

namespace {

constexpr const char* RANGE_TIME_FORMAT = "%m/%d/%y %H:%M:%S";

}  // namespace

void ShowTotals(const Settings& settings, const RunState& state) {
  if (settings.command.nVerbosity < 2) return;
  // A job list written to standard output keeps it to itself.
  std::FILE* out = settings.command.JobListToStdout() ? stderr : stdout;
  const char* pszLabel = settings.selection.fDirsOnly ? "Directories " : "Files ";
  std::fputs("Total ", out);
  std::fputs(pszLabel, out);
  std::fputs(FormatThousands(state.cFilesDone).c_str(), out);
  std::fputs(" Total Bytes ", out);
  std::fputs(FormatThousands(state.cbBytesDone).c_str(), out);
  std::fputs("\n", out);
  std::fflush(out);
}

void ShowFailedCommands(const Settings& settings, const CommandTally& tally) {
  if (settings.command.nVerbosity < 1 || tally.cFailedCommands == 0) return;
  WriteMessage(StrCat(
      {"zu: ", std::to_string(tally.cFailedCommands), " of ", std::to_string(tally.cCommands), " commands failed\n"}));
}

void ShowDateRanges(const SelectionSettings& sel) {
  ShowRange("Creation Date", sel.critAtMost.tmCreate, sel.critAtLeast.tmCreate);
  ShowRange("Last Access Date", sel.critAtMost.tmAccess, sel.critAtLeast.tmAccess);
  ShowRange("Last Modify Date", sel.critAtMost.tmWrite, sel.critAtLeast.tmWrite);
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
