// The date and time expression language of the c, l and d options, and the
// exception it raises.
#pragma once
#include <string>
#include "time/time_value.h"

namespace zu {

inline constexpr int PARSE_TODAY = 1;

class CException {
 public:
  CException() = default;
  virtual ~CException() = default;
  virtual const char* GetText() const { return szText.c_str(); }

 protected:
  // The whole message, however long the expression was.
  std::string szText;
};

class CTimeException : public CException {
 public:
  CTimeException(const char* pszExpr, long lCode);
  const char* GetText() const override { return szText.c_str(); }
};

TIMEVAL ParseTime(const char* pszText, int fFlags);
TIMEVAL ParseRelativeTime(const char* pszText);
TIMEVAL TimeResolution(const char* pszText);
int InRange(long lLow, long lValue, long lHigh);

// The window of an X= date option: lo is the expression's value aligned to its
// resolution, hi lies one resolution later less one second. May throw as
// ParseTime does.
void ParseDateWindow(const char* pszValue, TIMEVAL* pLo, TIMEVAL* pHi);

}  // namespace zu
