// Reporting failing system calls on the batch-file path.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace zu {

class ErrorStreamHost;

// One message of zu's own on standard error (its line end included), after
// whatever standard output holds, so that the two keep their order.
void WriteMessage(std::string_view text);

// The run's error stream and the check that ends the run on a failing call.
class ErrorReporter {
 public:
  explicit ErrorReporter(ErrorStreamHost& host) : host_(host) {}
  ~ErrorReporter();
  ErrorReporter(const ErrorReporter&) = delete;
  ErrorReporter& operator=(const ErrorReporter&) = delete;

  // The error stream, opened on first use: the file or device named by
  // ERROR_OUTPUT, else the console when there is a controlling terminal, else
  // standard error.
  std::FILE* GetErrorStream();

  // 0 when ulRc is 0; otherwise writes pszText, a blank and the system's
  // message (one line) to the error stream and ends the process at once with
  // ulRc as its status.
  int CheckOSError(uint32_t ulRc, const char* pszText, const char* pszInsert);

 private:
  ErrorStreamHost& host_;
  bool fChosen_ = false;
  std::FILE* pStream_ = nullptr;
  bool fOwned_ = false;
};

}  // namespace zu
