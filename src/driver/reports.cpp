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

std::FILE* ReportStream(const Settings& settings) {
  // (The dry run is known before the options are finished.)
  return settings.fDryRun ? stderr : settings.command.ReportStream();
}

void ShowTotals(const Settings& settings, const RunState& state) {
  if (settings.command.nVerbosity < 2) return;
  std::FILE* out = ReportStream(settings);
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

void ShowDateRanges(const SelectionSettings& sel, std::FILE* out) {
  ShowRange("Creation Date", sel.critAtMost.tmCreate, sel.critAtLeast.tmCreate, out);
  ShowRange("Last Access Date", sel.critAtMost.tmAccess, sel.critAtLeast.tmAccess, out);
  ShowRange("Last Modify Date", sel.critAtMost.tmWrite, sel.critAtLeast.tmWrite, out);
}

void ShowRange(const char* pszLabel, TIMEVAL tmTo, TIMEVAL tmFrom, std::FILE* out) {
  char szTime[32];
  std::fputs(pszLabel, out);
  std::fputs(" Range: ", out);
  if (tmFrom != 0) {
    std::fputs(FormatTime(tmFrom, RANGE_TIME_FORMAT, szTime), out);
    std::fputs("->", out);
  }
  if (tmTo != 0) {
    std::fputs("<-", out);
    std::fputs(FormatTime(tmTo, RANGE_TIME_FORMAT, szTime), out);
  }
  std::fputs("\n", out);
  std::fflush(out);
}

}  // namespace zu
