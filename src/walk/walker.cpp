#include "walk/walker.h"

#include <cstdio>
#include <optional>
#include <string>

#include "platform/filesys.h"
#include "platform/oserror.h"

namespace zu {

namespace {

// Closes a search when the walker leaves the scope that opened it.
class CFindHandle {
 public:
  CFindHandle() = default;
  ~CFindHandle() {
    if (hdir_ != nullptr) DosFindClose(hdir_);
  }
  CFindHandle(const CFindHandle&) = delete;
  CFindHandle& operator=(const CFindHandle&) = delete;
  HDIR* operator&() { return &hdir_; }
  HDIR get() const { return hdir_; }
  void Close() {
    if (hdir_ != nullptr) DosFindClose(hdir_);
    hdir_ = nullptr;
  }

 private:
  HDIR hdir_ = nullptr;
};

// Makes a directory part (with its final '/') current; false when it cannot be.
bool EnterDirectory(const std::string& dirPart) {
  std::string path = dirPart;
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return ChangeDir(path.c_str()) == 0;
}

int WalkSpec(WalkCallback callback, const char* pszSpec, uint32_t ulAttrMask, uint32_t ulFlags, int nUser,
             bool fCallerRestores);

}  // namespace

int ForEachFile(WalkCallback callback, const char* pszSpec, uint32_t ulAttrMask, uint32_t ulFlags,
                int nUser) {
  return WalkSpec(callback, pszSpec, ulAttrMask, ulFlags, nUser, false);
}

namespace {

// One level of the walk. With fCallerRestores the caller makes its own
// directory current again afterwards (through its open search, which costs
// no new descriptor), so this level need not remember it.
int WalkSpec(WalkCallback callback, const char* pszSpec, uint32_t ulAttrMask, uint32_t ulFlags, int nUser,
             bool fCallerRestores) {
  if (ulFlags & WALK_VERBOSE) {
    std::fputs("ForEachFile: ", stdout);
    std::fputs(pszSpec, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  // The directory part keeps its final '/'; the pattern follows it.
  const std::string spec(pszSpec);
  const size_t slash = spec.rfind('/');
  const bool fHaveDir = slash != std::string::npos;
  const std::string dirPart = fHaveDir ? spec.substr(0, slash + 1) : std::string();
  const std::string pattern = fHaveDir ? spec.substr(slash + 1) : spec;
  const bool fChangeDir = (ulFlags & WALK_CHANGE_DIR) != 0;

  std::string searchPath = spec;
  if (pattern.empty()) searchPath += "*.*";

  FILEFINDBUF3 entry;
  uint32_t rc;
  // With WALK_CHANGE_DIR the entries are handed on in their own directory; a
  // directory that cannot be made current is left alone altogether, so that
  // no command runs on bare names in the wrong directory.
  std::optional<CCurrentDir> savedDir;
  if (fChangeDir && fHaveDir) {
    if (!fCallerRestores) {
      savedDir.emplace();
      if (!savedDir->Valid()) return static_cast<int>(ERROR_PATH_NOT_FOUND);
    }
    if (!EnterDirectory(dirPart)) return static_cast<int>(ERROR_PATH_NOT_FOUND);
  }
  {
    CFindHandle search;
    rc = DosFindFirst(fChangeDir && fHaveDir ? (pattern.empty() ? "*.*" : pattern.c_str())
                                             : searchPath.c_str(),
                      &search, ulAttrMask, &entry);

    const char* pszPrefix = (fHaveDir && !fChangeDir) ? dirPart.c_str() : "";
    int status = 0;
    while (rc == NO_ERROR) {
      status = callback(&entry, pszPrefix, nUser);
      if (status != 0) break;
      rc = DosFindNext(search.get(), &entry);
    }
    if (status != 0) rc = static_cast<uint32_t>(status);
  }

  if (ulFlags & WALK_RECURSE) {
    const std::string subSearch = (fHaveDir && !fChangeDir) ? dirPart + "*" : std::string("*");
    CFindHandle search;
    rc = DosFindFirst(subSearch.c_str(), &search, MUST_HAVE_DIRECTORY | FILE_DIRECTORY, &entry);
    std::string child;
    while (rc == NO_ERROR) {
      if (entry.achName[0] != '.') {
        child.clear();
        if (fHaveDir && !fChangeDir) child += dirPart;
        child += entry.achName;
        child += '/';
        child += pattern;
        WalkSpec(callback, child.c_str(), ulAttrMask, ulFlags, nUser, fChangeDir);
        // Back in this level's directory before the next child; should that
        // fail, no further child is walked from the wrong place.
        if (fChangeDir && DosSetCurrentToSearch(search.get()) != NO_ERROR) break;
      }
      rc = DosFindNext(search.get(), &entry);
    }
  }

  if (savedDir) savedDir->Restore();
  return static_cast<int>(rc);
}

}  // namespace

int ChangeDriveDir(const char* pszPath) {
  EnterDirectory(pszPath);
  return 1;
}

}  // namespace zu
