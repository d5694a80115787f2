/*
 * Puts the run's output through the C library's stdout and stderr and reports a stdio failure as
 * an errno value, EIO when errno was left at 0.
 */
#include "platform/standard_streams.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zu {

int HostStandardStreams::Write(StandardStream stream, std::string_view data) {
  std::FILE* file = File(stream);
  if (stream == StandardStream::ERROR) std::fflush(stdout);
  errno = 0;
  const bool fWritten = std::fwrite(data.data(), 1, data.size(), file) == data.size();
  const bool fFlushed = std::fflush(file) == 0;
  if (fWritten && fFlushed) return 0;
  return errno != 0 ? errno : EIO;
}

std::FILE* HostStandardStreams::File(StandardStream stream) {
  return stream == StandardStream::OUTPUT ? stdout : stderr;
}

int HostStandardStreams::FlushOutput() {
  errno = 0;
  const bool fFlushed = std::fflush(stdout) == 0;
  const int err = errno;
  // The error indicator stays set after an earlier failed write, so a flush with nothing left to
  // send still reports that loss.
  if (fFlushed && std::ferror(stdout) == 0) return 0;
  return err != 0 ? err : EIO;
}

bool HostStandardStreams::OutputIsTerminal() const { return isatty(1) == 1; }

bool HostStandardStreams::OutputReaderGone() const {
  struct stat st {};
  if (fstat(1, &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
  pollfd out{1, POLLOUT, 0};
  // With a timeout of 0 this looks without waiting.
  return poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

}  // namespace zu
