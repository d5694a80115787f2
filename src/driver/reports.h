// The run summary and the date-window report.
#pragma once
#include "time/time_value.h"

namespace zu {

struct CommandTally;
class Reporter;
struct RunState;
struct SelectionSettings;
struct Settings;

// Whether zu's own reports go to standard error: when standard output holds
// a script or a job list (J=-, w=-, --dry-run); else they go to standard
// output.
bool ReportsGoToStandardError(const Settings& settings);

// The totals line, from verbosity 2 on.
void ShowTotals(const Settings& settings, const RunState& state, Reporter& reporter);
// After the totals, from verbosity 1 on, when any command failed: one line on
// standard error, "zu: N of M commands failed".
void ShowFailedCommands(const Settings& settings, const CommandTally& tally, Reporter& reporter);
void ShowDateRanges(const SelectionSettings& selection, Reporter& reporter);
void ShowRange(const char* pszLabel, TIMEVAL tmTo, TIMEVAL tmFrom, Reporter& reporter);

}  // namespace zu
