// The current directory and directory handles.
#include "platform/filesys.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/oserror.h"

namespace zu {

int AboveStandardStreams(int fd) {
  if (fd < 0 || fd >= 3) return fd;
  const int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int err = errno;
  close(fd);
  errno = err;
  return high;
}

bool CurrentDirectoryPath(std::string& out) {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) == nullptr) {
    out.clear();
    return false;
  }
  out.assign(buf);
  return true;
}

uint32_t ChangeDir(const char* pszPath) {
  if (pszPath == nullptr) return ERROR_INVALID_PARAMETER;
  if (chdir(pszPath) == 0) return NO_ERROR;
  // Whatever part of the path is missing, the directory cannot be found.
  if (errno == ENOENT) return ERROR_PATH_NOT_FOUND;
  return ReturnCodeFromErrno(errno);
}

// O_PATH: a directory the user may enter but not list can be held. The
// handle lasts the whole run, so it never takes a closed standard stream's
// place.
DirectoryHandle::DirectoryHandle(const char* pszPath)
    : fd_(AboveStandardStreams(open(pszPath != nullptr ? pszPath : ".", O_PATH | O_DIRECTORY | O_CLOEXEC))) {}

DirectoryHandle DirectoryHandle::Duplicate(int fd) {
  DirectoryHandle handle;
  if (fd >= 0) handle.fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  return handle;
}

DirectoryHandle::~DirectoryHandle() {
  if (fd_ >= 0) close(fd_);
}

DirectoryHandle& DirectoryHandle::operator=(DirectoryHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool DirectoryHandle::MakeCurrent() const { return fd_ >= 0 && fchdir(fd_) == 0; }

}  // namespace zu
