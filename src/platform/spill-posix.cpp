// The spill file for held output: unnamed, in TMPDIR.
#include "platform/spill.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/signals.h"

namespace zu {

namespace {

std::string SpillDirectory() {
  const char* pszDir = std::getenv("TMPDIR");
  return pszDir != nullptr && *pszDir != '\0' ? pszDir : "/tmp";
}

// A file that is created new, never through a link, readable by this user
// only, and removed at once; the name is registered for the signal handlers
// for the moment it exists.
int CreateAndRemove(const std::string& dir) {
  std::string name = dir + "/zu-spill-XXXXXX";
  std::vector<char> path(name.begin(), name.end());
  path.push_back('\0');
  const EndingSignalsHeld held;
  const int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  const TemporaryFileRegistration registration(path.data());
  if (unlink(path.data()) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

SpillFile::~SpillFile() {
  if (fd_ >= 0) close(fd_);
}

bool SpillFile::Open() {
  if (fd_ >= 0) return true;
  if (fBroken_) return false;
  const std::string dir = SpillDirectory();
  fd_ = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ < 0) fd_ = CreateAndRemove(dir);
  fBroken_ = fd_ < 0;
  return !fBroken_;
}

bool SpillFile::Append(std::string_view data, uint64_t* pOffset) {
  if (fFull_ || !Open()) return false;
  size_t cbDone = 0;
  while (cbDone < data.size()) {
    const ssize_t n = pwrite(fd_, data.data() + cbDone, data.size() - cbDone, static_cast<off_t>(cbEnd_ + cbDone));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // What did get in is cut off again, and the file takes nothing more
      // until it is empty again; what it holds stays readable.
      (void)!ftruncate(fd_, static_cast<off_t>(cbEnd_));
      fFull_ = true;
      return false;
    }
    cbDone += static_cast<size_t>(n);
  }
  *pOffset = cbEnd_;
  cbEnd_ += data.size();
  return true;
}

bool SpillFile::ReadAt(uint64_t offset, char* buf, size_t cb) const {
  if (fd_ < 0) return false;
  size_t cbDone = 0;
  while (cbDone < cb) {
    const ssize_t n = pread(fd_, buf + cbDone, cb - cbDone, static_cast<off_t>(offset + cbDone));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    cbDone += static_cast<size_t>(n);
  }
  return true;
}

void SpillFile::Release(uint64_t offset, size_t cb) {
  if (fd_ < 0 || cb == 0) return;
  // Best effort: a file system without holes keeps the space until Reset.
  (void)fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(cb));
}

void SpillFile::Reset() {
  if (fd_ < 0) return;
  if (cbEnd_ == 0 || ftruncate(fd_, 0) == 0) {
    cbEnd_ = 0;
    fFull_ = false;
  }
}

}  // namespace zu
