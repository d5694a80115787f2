/*
 * Formats the run's report lines and sends them through the Reporter. RunSequence asks
 * ReportsGoToStandardError first and sets the stream from its answer, so that choice must precede
 * the output. Date ranges are shown before the walk; totals and failures wait until the runner has
 * finished and the counts are final.
 */
#include "driver/reports.h"

#include <string>

#include "driver/run_state.h"
#include "driver/settings.h"
#include "support/ascii.h"
#include "support/cstring.h"
#include "support/reporter.h"

namespace zu {

namespace {

constexpr const char* RANGE_TIME_FORMAT = "%m/%d/%y %H:%M:%S";

}  // namespace

bool ReportsGoToStandardError(const Settings& settings) {
  // (The dry run is known before the options are finished.)
  return settings.fDryRun || settings.command.ScriptToStdout();
}

void ShowTotals(const Settings& settings, const RunState& state, Reporter& reporter) {
  if (settings.command.nVerbosity < 2) return;
  const char* pszLabel = settings.selection.fDirsOnly ? "Directories " : "Files ";
  reporter.Report(StrCat({"Total ", pszLabel, FormatThousands(state.cFilesDone), " Total Bytes ",
                          FormatThousands(state.cbBytesDone), "\n"}));
}

void ShowFailedCommands(const Settings& settings, const CommandTally& tally, Reporter& reporter) {
  // Silence here hides only the line: RunSequence still returns status 1 when a command failed.
  if (settings.command.nVerbosity < 1 || tally.cFailedCommands == 0) return;
  reporter.Message(StrCat(
      {"zu: ", std::to_string(tally.cFailedCommands), " of ", std::to_string(tally.cCommands), " commands failed\n"}));
}

void ShowDateRanges(const SelectionSettings& sel, Reporter& reporter) {
  ShowRange("Creation Date", sel.critAtMost.tmCreate, sel.critAtLeast.tmCreate, reporter);
  ShowRange("Last Access Date", sel.critAtMost.tmAccess, sel.critAtLeast.tmAccess, reporter);
  ShowRange("Last Modify Date", sel.critAtMost.tmWrite, sel.critAtLeast.tmWrite, reporter);
}

// The upper bound comes first, and both are TIMEVAL, so swapped arguments would still compile. A
// zero bound is left out; two zeros print just the label.
void ShowRange(const char* pszLabel, TIMEVAL tmTo, TIMEVAL tmFrom, Reporter& reporter) {
  char szTime[32];
  std::string line = StrCat({pszLabel, " Range: "});
  if (tmFrom != 0) line += StrCat({FormatTime(tmFrom, RANGE_TIME_FORMAT, szTime), "->"});
  // szTime is reused here, which works because the lower bound's text is already in line.
  if (tmTo != 0) line += StrCat({"<-", FormatTime(tmTo, RANGE_TIME_FORMAT, szTime)});
  line += '\n';
  reporter.Report(line);
}

}  // namespace zu
