// The batch file's services: created safely in a possibly shared directory,
// written completely, copied to the name the user chose.
#include "platform/batchfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/epoch.h"
#include "platform/oserror.h"

namespace zu {

namespace {

constexpr uint32_t NO_ERROR_RC = 0;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;

uint32_t FailWith(int fd, uint32_t rc) {
  if (fd >= 0) close(fd);
  return rc;
}

// Writes all bytes, resuming after partial writes and interruptions.
uint32_t WriteAll(int fd, const char* p, size_t cb) {
  while (cb > 0) {
    const ssize_t n = write(fd, p, cb);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ReturnCodeFromErrno(errno);
    }
    if (n == 0) return ERROR_WRITE_FAULT;
    p += n;
    cb -= static_cast<size_t>(n);
  }
  return NO_ERROR_RC;
}

// Lines are gathered and written in large pieces: a walk writes one or two
// short lines per file. What is gathered reaches the file when the piece is
// full, when the file is closed, and when the process ends through its exit
// routines (a quit at a question leaves the file as far as it was written).
constexpr size_t kWriteBufferSize = 65536;

struct CWriteBuffer {
  int fd = -1;
  std::string data;
  uint32_t rcFailed = NO_ERROR_RC;  // a failed write stays the answer of every later call
};
CWriteBuffer gPending;

uint32_t FlushPending() {
  if (gPending.rcFailed != NO_ERROR_RC) return gPending.rcFailed;
  if (gPending.fd < 0 || gPending.data.empty()) return NO_ERROR_RC;
  const uint32_t rc = WriteAll(gPending.fd, gPending.data.data(), gPending.data.size());
  if (rc != NO_ERROR_RC) {
    gPending.rcFailed = rc;
    return rc;
  }
  gPending.data.clear();
  return rc;
}

void FlushPendingAtExit() { FlushPending(); }

}  // namespace

uint32_t DosOpenBatch(const char* pszPath, HFILE* phFile) {
  BumpHostEpoch();  // a directory's listing changes
  if (phFile != nullptr) *phFile = 0;
  if (pszPath == nullptr || phFile == nullptr || *pszPath == '\0') return ERROR_INVALID_PARAMETER;

  // Not through a symbolic link, and not emptied before it is known to be ours.
  int fd = open(pszPath, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    if (errno == ELOOP) return ERROR_ACCESS_DENIED;  // the name is a symbolic link
    if (errno == ENOENT) return ERROR_PATH_NOT_FOUND;  // a directory of the path is missing
    return ReturnCodeFromErrno(errno);
  }
  // Descriptors 0-2 belong to the standard streams; a file opened while one of
  // them is closed must not take its place.
  if (fd < 3) {
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int err = errno;
    close(fd);
    if (high < 0) return ReturnCodeFromErrno(err);
    fd = high;
  }

  struct stat st {};
  if (fstat(fd, &st) != 0) return FailWith(fd, ReturnCodeFromErrno(errno));
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
    return FailWith(fd, ERROR_ACCESS_DENIED);
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return FailWith(fd, ERROR_SHARING_VIOLATION);
    return FailWith(fd, ReturnCodeFromErrno(errno));
  }
  if (ftruncate(fd, 0) != 0) return FailWith(fd, ReturnCodeFromErrno(errno));
  if ((st.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0) {
    return FailWith(fd, ReturnCodeFromErrno(errno));
  }
  *phFile = fd;
  return NO_ERROR_RC;
}

uint32_t DosWrite(HFILE hFile, const void* pData, size_t cb) {
  if (hFile <= 0) return ERROR_INVALID_HANDLE;
  if (cb == 0) return NO_ERROR_RC;
  if (pData == nullptr) return ERROR_INVALID_PARAMETER;
  if (hFile != gPending.fd) {
    // Another file than the one gathered for: that one's piece goes out first.
    FlushPending();
    gPending = CWriteBuffer{};
    static const bool registered = std::atexit(FlushPendingAtExit) == 0;
    (void)registered;
    gPending.fd = hFile;
  }
  if (gPending.rcFailed != NO_ERROR_RC) return gPending.rcFailed;
  if (gPending.data.size() + cb > kWriteBufferSize) {
    const uint32_t rc = FlushPending();
    if (rc != NO_ERROR_RC) return rc;
    if (cb > kWriteBufferSize) return WriteAll(hFile, static_cast<const char*>(pData), cb);
  }
  gPending.data.append(static_cast<const char*>(pData), cb);
  return NO_ERROR_RC;
}

uint32_t DosResetBuffer(HFILE hFile) {
  if (hFile <= 0) return ERROR_INVALID_HANDLE;
  return hFile == gPending.fd ? FlushPending() : NO_ERROR_RC;
}

uint32_t DosClose(HFILE hFile) {
  if (hFile <= 0) return ERROR_INVALID_HANDLE;
  if (hFile == gPending.fd) {
    const uint32_t rc = FlushPending();
    gPending = CWriteBuffer{};
    if (rc != NO_ERROR_RC) {
      close(hFile);
      return rc;
    }
  }
  // The descriptor is released even when close reports an error; no retry.
  if (close(hFile) != 0 && errno != EINTR) return ReturnCodeFromErrno(errno);
  return NO_ERROR_RC;
}

uint32_t DosDelete(const char* pszPath) {
  BumpHostEpoch();  // a directory's listing changes
  if (pszPath == nullptr || *pszPath == '\0') return ERROR_INVALID_PARAMETER;
  if (unlink(pszPath) != 0) return ReturnCodeFromErrno(errno);
  return NO_ERROR_RC;
}

uint32_t DosCopy(const char* pszFrom, const char* pszTo) {
  BumpHostEpoch();  // a directory's listing changes
  if (pszFrom == nullptr || pszTo == nullptr || *pszFrom == '\0' || *pszTo == '\0') {
    return ERROR_INVALID_PARAMETER;
  }
  const int in = open(pszFrom, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (in < 0) return ReturnCodeFromErrno(errno);
  struct stat stIn {};
  if (fstat(in, &stIn) != 0) return FailWith(in, ReturnCodeFromErrno(errno));
  if (!S_ISREG(stIn.st_mode)) return FailWith(in, ERROR_ACCESS_DENIED);

  // The saved file is the user's own, to be run later: the usual creation mode
  // (0666 less the umask). It is emptied only once it is known not to be the
  // source itself.
  const int out = open(pszTo, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (out < 0) return FailWith(in, ReturnCodeFromErrno(errno));
  struct stat stOut {};
  if (fstat(out, &stOut) != 0) {
    const uint32_t rc = ReturnCodeFromErrno(errno);
    close(out);
    return FailWith(in, rc);
  }
  uint32_t rc = NO_ERROR_RC;
  if (stOut.st_dev == stIn.st_dev && stOut.st_ino == stIn.st_ino) {
    rc = ERROR_SHARING_VIOLATION;  // copying a file onto itself would empty it
  } else if (S_ISREG(stOut.st_mode) && ftruncate(out, 0) != 0) {
    rc = ReturnCodeFromErrno(errno);
  } else {
    char buf[65536];
    for (;;) {
      const ssize_t n = read(in, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        rc = ReturnCodeFromErrno(errno);
        break;
      }
      if (n == 0) break;
      rc = WriteAll(out, buf, static_cast<size_t>(n));
      if (rc != NO_ERROR_RC) break;
    }
  }
  if (close(out) != 0 && errno != EINTR && rc == NO_ERROR_RC) rc = ReturnCodeFromErrno(errno);
  close(in);
  return rc;
}

}  // namespace zu
