// The run summary and the date-window report.
#pragma once
#include <cstdio>

#include "time/time_value.h"

namespace zu {

struct CommandTally;
struct RunState;
struct SelectionSettings;
struct Settings;

// Where zu's own reports go: standard error when standard output holds a
// script or a job list (J=-, w=-, --dry-run), else standard output.
std::FILE* ReportStream(const Settings& settings);

// The totals line, from verbosity 2 on.
void ShowTotals(const Settings& settings, const RunState& state);
// After the totals, from verbosity 1 on, when any command failed: one line on
// standard error, "zu: N of M commands failed".
void ShowFailedCommands(const Settings& settings, const CommandTally& tally);
void ShowDateRanges(const SelectionSettings& selection, std::FILE* out = stdout);
void ShowRange(const char* pszLabel, TIMEVAL tmTo, TIMEVAL tmFrom, std::FILE* out = stdout);

}  // namespace zu
