// Output held for its turn beyond what is kept in memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zu {

// One file of the run's own in TMPDIR (else /tmp), made on first use and
// without a name from the start (O_TMPFILE) or from right after its creation
// (made with O_EXCL and mode 0600, then removed): no other process can open
// it, and nothing of it outlives this process.
class SpillFile {
 public:
  SpillFile() = default;
  ~SpillFile();
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  // Appends the bytes and gives their offset. False when the file cannot be
  // made or cannot take them all (a full disk, the file-size limit): then it
  // holds none of them and takes no more until Reset, and the caller keeps
  // its bytes.
  bool Append(std::string_view data, uint64_t* pOffset);
  // False once the file could not be made, or took no more.
  bool TakesMore() const { return !fBroken_ && !fFull_; }
  // Reads cb bytes at offset into buf; false when they cannot be read.
  bool ReadAt(uint64_t offset, char* buf, size_t cb) const;
  // The bytes [offset, offset + cb) are no longer needed: their space is
  // given back where the file system can.
  void Release(uint64_t offset, size_t cb);
  // Nothing is held in it any more: it starts again empty.
  void Reset();

 private:
  bool Open();
  int fd_ = -1;
  bool fBroken_ = false;  // it could not be made
  bool fFull_ = false;    // it took no more
  uint64_t cbEnd_ = 0;
};

}  // namespace zu
