// Every line zu writes about the run: its messages on standard error, its
// reports where the reports go, and the message of a failing call on the
// batch file's path on the error stream; and whether the run is complete.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/standard_streams.h"

namespace zu {

class Environment;
class ErrorStreamHost;

class Reporter {
 public:
  virtual ~Reporter() = default;

  // A message of zu's own (its line end included) on standard error, after
  // whatever standard output holds, so that the two keep their order.
  void Message(std::string_view text) { Write(StandardStream::ERROR, text); }
  // A report: the totals, the command echo, the date windows, the batch
  // file's name, "Saved" (its line end included). It goes to standard
  // output, or to standard error while standard output holds a script or a
  // job list. False when standard output has lost its reader.
  bool Report(std::string_view text) {
    return Write(fReportsToError_ ? StandardStream::ERROR : StandardStream::OUTPUT, text);
  }
  void SendReportsToStandardError(bool fToError) { fReportsToError_ = fToError; }
  bool ReportsToStandardError() const { return fReportsToError_; }

  // The message of a failing call (its line end included) on the error
  // stream.
  virtual void ErrorStreamMessage(std::string_view text) = 0;

  // 0 when ulRc is 0. Otherwise throws SystemCallFailure: the run ends at
  // once with ulRc as its status, after pszText, a blank and the system's
  // message for the code on the error stream. (The host's messages have no
  // insertion points: pszInsert is not used.)
  int CheckOSError(uint32_t ulRc, const char* pszText, const char* pszInsert);

  // Something was left out and reported: a directory, a file, an input
  // line, a script that stopped early. The run then ends with status 1.
  void MarkIncomplete() { fIncomplete_ = true; }
  bool Incomplete() const { return fIncomplete_; }

 protected:
  // Writes the text to the stream; false when it was standard output and
  // its reader is gone.
  virtual bool Write(StandardStream stream, std::string_view text) = 0;

 private:
  bool fReportsToError_ = false;
  bool fIncomplete_ = false;
};

// The host's reporter, on the standard streams. The error stream is chosen
// on first use: the file or device named by ERROR_OUTPUT, else the console
// when there is a controlling terminal, else standard error.
class StreamReporter final : public Reporter {
 public:
  StreamReporter(StandardStreams& streams, ErrorStreamHost& errorHost, const Environment& env)
      : streams_(streams), errorHost_(errorHost), env_(env) {}
  ~StreamReporter() override;
  StreamReporter(const StreamReporter&) = delete;
  StreamReporter& operator=(const StreamReporter&) = delete;

  void ErrorStreamMessage(std::string_view text) override;
  std::FILE* GetErrorStream();

 protected:
  bool Write(StandardStream stream, std::string_view text) override;

 private:
  StandardStreams& streams_;
  ErrorStreamHost& errorHost_;
  const Environment& env_;
  bool fChosen_ = false;
  std::FILE* pStream_ = nullptr;
  bool fOwned_ = false;
};

}  // namespace zu
