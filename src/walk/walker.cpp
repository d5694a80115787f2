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

 private:
  HDIR hdir_ = nullptr;
};

// Makes a directory part (with its final '/') current; false when it cannot be.
bool EnterDirectory(const std::string& dirPart) {
  std::string path = dirPart;
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return ChangeDir(path.c_str()) == 0;
}

// How deep the walk goes below its start. Each level keeps its search open
// while its subdirectories are walked; past this depth a deeper tree would
// exhaust the stack, so its directories are passed over with a message.
constexpr int MAX_WALK_DEPTH = 3000;

// The parent level of a subdirectory walked with WALK_CHANGE_DIR: its open
// search, through which the child is entered and the parent made current
// again.
struct CParentLevel {
  HDIR hdir = nullptr;
  const char* pszChild = nullptr;
  int nDepth = 0;
};

int WalkSpec(WalkCallback callback, const char* pszSpec, uint32_t ulAttrMask, uint32_t ulFlags, int nUser,
             const CParentLevel& parent);

}  // namespace

int ForEachFile(WalkCallback callback, const char* pszSpec, uint32_t ulAttrMask, uint32_t ulFlags,
                int nUser) {
  return WalkSpec(callback, pszSpec, ulAttrMask, ulFlags, nUser, CParentLevel{});
}

namespace {

// One level of the walk. Entered from a parent level's search (WALK_CHANGE_DIR
// below the first level), the child is entered through that search and the
// parent makes its own directory current again afterwards, so this level
// need not remember it.
int WalkSpec(WalkCallback callback, const char* pszSpec, uint32_t ulAttrMask, uint32_t ulFlags, int nUser,
             const CParentLevel& parent) {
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
    if (parent.hdir != nullptr) {
      if (DosEnterFromSearch(parent.hdir, parent.pszChild) != NO_ERROR) return static_cast<int>(ERROR_PATH_NOT_FOUND);
    } else {
      savedDir.emplace();
      if (!savedDir->Valid() || !EnterDirectory(dirPart)) return static_cast<int>(ERROR_PATH_NOT_FOUND);
    }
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

  if ((ulFlags & WALK_RECURSE) && parent.nDepth >= MAX_WALK_DEPTH) {
    static bool fReported = false;
    if (!fReported) {
      std::fprintf(stderr, "zu: directories deeper than %d levels are not walked\n", MAX_WALK_DEPTH);
      std::fflush(stderr);
      fReported = true;
    }
  } else if (ulFlags & WALK_RECURSE) {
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
        const CParentLevel level{fChangeDir ? search.get() : nullptr, entry.achName, parent.nDepth + 1};
        WalkSpec(callback, child.c_str(), ulAttrMask, ulFlags, nUser, level);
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
