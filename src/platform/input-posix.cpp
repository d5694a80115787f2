/*
 * Cuts descriptor 0 into delimited records through one buffer that outlives each call, so bytes
 * read past a delimiter serve the next call. A record may span several refills, and its excess is
 * dropped as it arrives.
 */
#include "platform/input.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zu {

bool StandardInput::IsTerminal() const { return isatty(0) == 1; }

// What this object holds was read already: only the terminal's queue goes.
void StandardInput::DiscardTypeAhead() {
  if (isatty(0) == 1) tcflush(0, TCIFLUSH);
}

RecordStatus StandardInput::ReadRecord(char cDelimiter, size_t cbMax, std::string* pRecord) {
  pRecord->clear();
  bool fAny = false;
  bool fTooLong = false;
  for (;;) {
    if (pos_ == len_) {
      // Both flags last across calls: after an end typed at a terminal, the next call returns END
      // without reading again.
      if (fEnd_ || fError_) break;
      ssize_t n;
      do {
        n = read(0, buf_, sizeof buf_);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) {
        (n == 0 ? fEnd_ : fError_) = true;
        break;
      }
      pos_ = 0;
      len_ = static_cast<size_t>(n);
    }
    fAny = true;
    const char* start = buf_ + pos_;
    const void* hit = std::memchr(start, cDelimiter, len_ - pos_);
    const size_t cb = hit != nullptr ? static_cast<size_t>(static_cast<const char*>(hit) - start) : len_ - pos_;
    if (!fTooLong) {
      // Cannot wrap, since no append takes the record past cbMax. With cbMax 4, "abcd" fits
      // exactly, while "abcdef" keeps "abcd" and is TOO_LONG.
      const size_t room = cbMax - pRecord->size();
      if (cb > room) {
        pRecord->append(start, room);
        fTooLong = true;
      } else {
        pRecord->append(start, cb);
      }
    }
    pos_ += cb;
    if (hit != nullptr) {
      ++pos_;  // the delimiter
      return fTooLong ? RecordStatus::TOO_LONG : RecordStatus::RECORD;
    }
  }
  // A record cut off by a read error is not a whole record.
  if (fError_) return RecordStatus::ERROR;
  // Last bytes without a delimiter still count: with newline as delimiter, "a\nb" gives "a", "b",
  // then END.
  if (!fAny) return RecordStatus::END;
  return fTooLong ? RecordStatus::TOO_LONG : RecordStatus::RECORD;
}

}  // namespace zu
