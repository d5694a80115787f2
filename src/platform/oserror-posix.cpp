// errno to return-code mapping, message texts, and the error stream's opens.
#include "platform/oserror.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/console.h"

namespace zu {

namespace {

struct MessageEntry {
  uint32_t code;
  int err;           // the errno whose host text describes the code, or 0
  const char* text;  // used when err is 0
};

// The description of each code the layer produces. Where an errno stands for
// the code, the host's own text for it is used.
constexpr MessageEntry MESSAGES[] = {
    {0, 0, "No error"},
    {ERROR_FILE_NOT_FOUND, ENOENT, nullptr},
    {ERROR_PATH_NOT_FOUND, 0, "Path not found"},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE, nullptr},
    {ERROR_ACCESS_DENIED, EACCES, nullptr},
    {ERROR_INVALID_HANDLE, EBADF, nullptr},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM, nullptr},
    {ERROR_NOT_SAME_DEVICE, EXDEV, nullptr},
    {ERROR_NO_MORE_FILES, 0, "No more files"},
    {ERROR_WRITE_PROTECT, EROFS, nullptr},
    {ERROR_WRITE_FAULT, EIO, nullptr},
    {ERROR_GEN_FAILURE, 0, "General failure"},
    {ERROR_SHARING_VIOLATION, 0, "The file is in use by another process"},
    {ERROR_NOT_SUPPORTED, 0, "Not supported on this system"},
    {ERROR_FILE_EXISTS, EEXIST, nullptr},
    {ERROR_INVALID_PARAMETER, EINVAL, nullptr},
    {ERROR_DISK_FULL, ENOSPC, nullptr},
    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY, nullptr},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG, nullptr},
};

}  // namespace

uint32_t ReturnCodeFromErrno(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    // A symbolic-link loop means the path cannot be resolved.
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EIO: return ERROR_WRITE_FAULT;
    case EAGAIN:  // also EWOULDBLOCK: a lock held elsewhere
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    default: return ERROR_GEN_FAILURE;
  }
}

std::string ReasonText(uint32_t ulRc) {
  for (const MessageEntry& entry : MESSAGES) {
    if (entry.code == ulRc) return entry.err != 0 ? std::strerror(entry.err) : entry.text;
  }
  return "Unknown error";
}

std::string SystemMessageText(uint32_t ulRc) {
  const std::string text = ReasonText(ulRc);
  char head[24];
  std::snprintf(head, sizeof head, "SYS%04u: ", static_cast<unsigned>(ulRc));
  std::string out(head);
  out += text;
  out += '\n';
  return out;
}

bool HostErrorStreamHost::IsDetached() const { return !HasControllingTerminal(); }

const char* HostErrorStreamHost::ConsoleDevice() const { return CONSOLE_DEVICE; }

std::FILE* HostErrorStreamHost::OpenNoReplace(const char* pszName) {
  if (pszName == nullptr || *pszName == '\0') {
    errno = ENOENT;
    return nullptr;
  }
  int fd = open(pszName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    if (errno != EEXIST) return nullptr;
    // An existing terminal, device or pipe is written to as it is; an existing
    // file is never replaced.
    struct stat st {};
    if (stat(pszName, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
      errno = EEXIST;
      return nullptr;
    }
    // Non-blocking so that a pipe without a reader fails instead of hanging.
    fd = open(pszName, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    if (fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
      close(fd);
      errno = EEXIST;
      return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  std::FILE* stream = fdopen(fd, "w");
  if (stream == nullptr) {
    const int saved = errno;
    close(fd);
    errno = saved;
  }
  return stream;
}

}  // namespace zu
