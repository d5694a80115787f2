// The run summary and the date-window report.
#pragma once
#include "time/time_value.h"

namespace zu {

struct RunState;
struct SelectionSettings;
struct Settings;

// The totals line, from verbosity 2 on.
void ShowTotals(const Settings& settings, const RunState& state);
void ShowDateRanges(const SelectionSettings& selection);
void ShowRange(const char* pszLabel, TIMEVAL tmTo, TIMEVAL tmFrom);

}  // namespace zu
