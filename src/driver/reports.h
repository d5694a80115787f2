// The run summary and the date-window report.
#pragma once
#include <cstdio>

#include "time/time_value.h"

namespace zu {

struct RunState;
struct SelectionSettings;
struct Settings;

// Where zu's own reports go: standard error when standard output holds a
// script or a job list (J=-, w=-, --dry-run), else standard output.
std::FILE* ReportStream(const Settings& settings);

// The totals line, from verbosity 2 on.
void ShowTotals(const Settings& settings, const RunState& state);
void ShowDateRanges(const SelectionSettings& selection, std::FILE* out = stdout);
void ShowRange(const char* pszLabel, TIMEVAL tmTo, TIMEVAL tmFrom, std::FILE* out = stdout);

}  // namespace zu
