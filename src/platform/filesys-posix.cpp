// The current directory.
#include "platform/filesys.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/oserror.h"

namespace zu {

bool _getcwd(std::string& out) {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) == nullptr) {
    out.clear();
    return false;
  }
  out.assign(buf);
  return true;
}

int ChangeDir(const char* pszPath) {
  if (pszPath == nullptr) return static_cast<int>(ERROR_INVALID_PARAMETER);
  if (chdir(pszPath) == 0) return 0;
  // Whatever part of the path is missing, the directory cannot be found.
  if (errno == ENOENT) return static_cast<int>(ERROR_PATH_NOT_FOUND);
  return static_cast<int>(ReturnCodeFromErrno(errno));
}

CCurrentDir::CCurrentDir() : fd_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

CCurrentDir::~CCurrentDir() {
  if (fd_ >= 0) close(fd_);
}

bool CCurrentDir::Restore() const { return fd_ >= 0 && fchdir(fd_) == 0; }

}  // namespace zu
