// The run summary and the date-window report.
#pragma once
#include "time/time_value.h"

namespace zu {

void ShowTotals();  // registered with atexit
void ShowDateRanges();
void ShowRange(const char* pszLabel, TIMEVAL tmTo, TIMEVAL tmFrom);

}  // namespace zu
