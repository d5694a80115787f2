// The current directory.
#include "platform/filesys.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/epoch.h"
#include "platform/oserror.h"

namespace zu {

namespace {

// The path last read, valid while the epoch has not moved: the walker and the
// command pipeline ask for it once per file.
struct CCwdCache {
  bool fValid = false;
  uint64_t epoch = 0;
  std::string path;
};
CCwdCache gCwd;

}  // namespace

bool _getcwd(std::string& out) {
  if (gCwd.fValid && gCwd.epoch == gHostEpoch) {
    out = gCwd.path;
    return true;
  }
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) == nullptr) {
    out.clear();
    gCwd.fValid = false;
    return false;
  }
  out.assign(buf);
  gCwd = CCwdCache{true, gHostEpoch, out};
  return true;
}

int ChangeDir(const char* pszPath) {
  if (pszPath == nullptr) return static_cast<int>(ERROR_INVALID_PARAMETER);
  BumpHostEpoch();
  if (chdir(pszPath) == 0) return 0;
  // Whatever part of the path is missing, the directory cannot be found.
  if (errno == ENOENT) return static_cast<int>(ERROR_PATH_NOT_FOUND);
  return static_cast<int>(ReturnCodeFromErrno(errno));
}

// O_PATH: a directory the user may enter but not list can be returned to.
CCurrentDir::CCurrentDir() : fd_(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

CCurrentDir::~CCurrentDir() {
  if (fd_ >= 0) close(fd_);
}

bool CCurrentDir::Restore() const {
  BumpHostEpoch();
  return fd_ >= 0 && fchdir(fd_) == 0;
}

}  // namespace zu
