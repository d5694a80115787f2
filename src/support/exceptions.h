// The one exception family: why the run cannot go on. Only the driver's
// RunZu catches it; it reports the text (one line, its line end not
// included) and ends the run with the exception's status.
#pragma once
#include <cstdint>
#include <string>
#include <utility>

namespace zu {

// The exit status of a run refused before anything ran (-1).
inline constexpr int STATUS_REFUSED = 255;

class CException {
 public:
  explicit CException(std::string text, int status = STATUS_REFUSED) : text_(std::move(text)), status_(status) {}
  virtual ~CException() = default;
  const char* GetText() const { return text_.c_str(); }
  int Status() const { return status_; }

 private:
  std::string text_;
  int status_;
};

// A date or time expression that cannot be read: "Time Error: TEXT CODE",
// the expression exactly as given.
class CTimeException : public CException {
 public:
  CTimeException(const char* pszExpr, long lCode)
      : CException(std::string("Time Error: ") + (pszExpr != nullptr ? pszExpr : "") + ' ' + std::to_string(lCode)) {}
};

// An argument that is not what its option takes, or options that do not go
// together.
class OptionError : public CException {
 public:
  explicit OptionError(std::string text) : CException(std::move(text)) {}
};

// A failing call on the batch file's path (its creation, a write, its run,
// its saving): the text names what failed and gives the system's message,
// for the error stream; the run ends at once with the call's return code.
class SystemCallFailure : public CException {
 public:
  SystemCallFailure(std::string text, uint32_t ulRc) : CException(std::move(text), static_cast<int>(ulRc)) {}
};

}  // namespace zu
