// The one exception family: a message text, reported by the driver's handler
// before the run ends with status -1.
#pragma once
#include <string>
#include <utility>

namespace zu {

class CException {
 public:
  CException() = default;
  explicit CException(std::string text) : text(std::move(text)) {}
  virtual ~CException() = default;
  virtual const char* GetText() const { return text.c_str(); }

 protected:
  // The whole message, however long the text it quotes.
  std::string text;
};

// A date or time expression that cannot be read: "Time Error: TEXT CODE",
// the expression exactly as given.
class CTimeException : public CException {
 public:
  CTimeException(const char* pszExpr, long lCode)
      : CException(std::string("Time Error: ") + (pszExpr != nullptr ? pszExpr : "") + ' ' + std::to_string(lCode)) {}
  const char* GetText() const override { return text.c_str(); }
};

}  // namespace zu
