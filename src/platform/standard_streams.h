// Standard output and standard error, as the run writes to them: zu's
// reports and messages, the help text, and the output of commands run side
// by side.
#pragma once
#include <cstdio>
#include <string_view>

namespace zu {

enum class StandardStream { OUTPUT, ERROR };

class StandardStreams {
 public:
  virtual ~StandardStreams() = default;
  // Writes the bytes whole and flushes them; what standard output holds is
  // flushed before a write to standard error, so that the two keep their
  // order on one terminal. 0, or the errno of the failure. May be called
  // from several threads.
  virtual int Write(StandardStream stream, std::string_view data) = 0;
  // The stream as a stdio stream, for text written a piece at a time (the
  // help text, questions when there is no terminal).
  virtual std::FILE* File(StandardStream stream) = 0;
  // Flushes standard output: 0 when it has taken everything written to it,
  // else the errno of the failure (EIO when none is known), such as a full
  // disk or a closed descriptor.
  virtual int FlushOutput() = 0;
  virtual bool OutputIsTerminal() const = 0;
  // True when standard output is a pipe whose reading end is closed.
  virtual bool OutputReaderGone() const = 0;
};

// Descriptors 1 and 2 through the C library's streams.
class HostStandardStreams final : public StandardStreams {
 public:
  int Write(StandardStream stream, std::string_view data) override;
  std::FILE* File(StandardStream stream) override;
  int FlushOutput() override;
  bool OutputIsTerminal() const override;
  bool OutputReaderGone() const override;
};

}  // namespace zu
