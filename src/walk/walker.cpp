#include "walk/walker.h"

#include <cstdio>
#include <string>

#include "platform/filesys.h"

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

}  // namespace

int ForEachFile(WalkCallback callback, const char* pszSpec, uint32_t ulAttrMask, uint32_t ulFlags,
                int nUser) {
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
  std::string savedDir;
  {
    CFindHandle search;
    rc = DosFindFirst(searchPath.c_str(), &search, ulAttrMask, &entry);

    if (fChangeDir && fHaveDir) {
      _getcwd(savedDir);
      ChangeDriveDir(dirPart.c_str());
    }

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
        ForEachFile(callback, child.c_str(), ulAttrMask, ulFlags, nUser);
      }
      rc = DosFindNext(search.get(), &entry);
    }
  }

  if (fChangeDir && fHaveDir) ChangeDriveDir(savedDir.c_str());
  return static_cast<int>(rc);
}

int ChangeDriveDir(const char* pszPath) {
  std::string path(pszPath);
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  ChangeDir(path.c_str());
  return 1;
}

}  // namespace zu
