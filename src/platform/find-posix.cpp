// Directory search over one directory: names filtered by a wildcard pattern
// first, then only the matching entries are described (statx, and the DOS
// attribute word a file may carry as an extended attribute).
#include "platform/find.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/epoch.h"
#include "platform/oserror.h"

namespace zu {

namespace {

constexpr size_t kDirBufferSize = 32768;
constexpr const char* kDosAttribName = "user.DOSATTRIB";
// The bits the extended attribute may add; read-only and directory come from
// the file's mode alone.
constexpr uint32_t kDosAttribBits = FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED;
constexpr uint32_t kExcludingBits = FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY;

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// '*' any run, '?' one byte, every other byte itself with ASCII letters
// compared without case.
bool MatchWild(std::string_view pat, std::string_view name) {
  size_t p = 0;
  size_t s = 0;
  size_t starP = std::string_view::npos;
  size_t starS = 0;
  while (s < name.size()) {
    if (p < pat.size() && pat[p] == '*') {
      starP = p++;
      starS = s;
    } else if (p < pat.size() && (pat[p] == '?' || FoldAscii(pat[p]) == FoldAscii(name[s]))) {
      ++p;
      ++s;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      s = ++starS;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

bool MatchPattern(std::string_view pat, std::string_view name) {
  if (pat == "*.*" || pat == "*") return true;
  if (MatchWild(pat, name)) return true;
  // "NAME.*" also matches "NAME" without an extension.
  return pat.size() >= 2 && pat.substr(pat.size() - 2) == ".*" &&
         MatchWild(pat.substr(0, pat.size() - 2), name);
}

// Local wall-clock date and time words of a UTC instant; zero words for a
// time the words cannot hold.
void PackLocal(int64_t seconds, FDATE* pDate, FTIME* pTime) {
  *pDate = FDATE{};
  *pTime = FTIME{};
  const time_t t = static_cast<time_t>(seconds);
  struct tm fields {};
  if (localtime_r(&t, &fields) == nullptr) return;
  const int year = fields.tm_year + 1900;
  if (year < 1980 || year > 1980 + 127) return;
  pDate->day = static_cast<uint16_t>(fields.tm_mday);
  pDate->month = static_cast<uint16_t>(fields.tm_mon + 1);
  pDate->year = static_cast<uint16_t>(year - 1980);
  pTime->twosecs = static_cast<uint16_t>(fields.tm_sec / 2);
  pTime->minutes = static_cast<uint16_t>(fields.tm_min);
  pTime->hours = static_cast<uint16_t>(fields.tm_hour);
}

// "0x" and hex digits at the start of the attribute's value.
uint32_t ParseDosAttrib(const char* value, size_t len) {
  if (len < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return 0;
  uint32_t bits = 0;
  size_t digits = 0;
  for (size_t i = 2; i < len && digits < 8; ++i, ++digits) {
    const char c = value[i];
    uint32_t v;
    if (c >= '0' && c <= '9') {
      v = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      v = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      break;
    }
    bits = (bits << 4) | v;
  }
  return digits == 0 ? 0 : (bits & kDosAttribBits);
}

// Whether entries can be named through the directory descriptor under /proc
// (which stays right when the current directory changes during the search).
bool ProcFdUsable() {
  static const bool usable = access("/proc/self/fd", X_OK) == 0;
  return usable;
}

// Dates are converted in the zone the environment names now; the zone is
// read again only when TZ has changed since the last search.
void RefreshZone() {
  static bool known = false;
  static std::string last;
  static bool lastSet = false;
  const char* tz = std::getenv("TZ");
  if (known && lastSet == (tz != nullptr) && (tz == nullptr || last == tz)) return;
  tzset();
  known = true;
  lastSet = tz != nullptr;
  last = tz != nullptr ? tz : "";
}

}  // namespace

struct FindSearch {
  int dirfd = -1;
  uint32_t mask = 0;
  std::string pattern;
  bool matchAll = false;
  std::string xattrPath;   // the prefix naming the directory, then reused per entry
  size_t xattrPrefix = 0;  // length of that prefix
  bool xattrUnsupportedForFiles = false;
  std::unique_ptr<char[]> buf;
  size_t len = 0;
  size_t pos = 0;
  std::string dir;         // the directory as opened
  uint64_t epoch = 0;      // the host epoch when it was opened
  int reads = 0;           // listing reads that returned entries
  bool atEnd = false;      // the descriptor has nothing more to list
  unsigned char lastType = DT_UNKNOWN;  // d_type of the entry last returned

  ~FindSearch() { CloseDir(); }
  void CloseDir() {
    if (dirfd >= 0) close(dirfd);
    dirfd = -1;
  }
};

namespace {

// The last directory listed in full, when it fitted one buffer: a second
// search of the same directory before the current directory changes or a
// child starts (the walker's subdirectory pass right after its entries pass)
// is served from it instead of reading the directory again.
struct CListingCache {
  std::unique_ptr<FindSearch> search;
};
CListingCache gListing;

// Keeps a fully read directory for the next search, if it may be reused.
void KeepListing(FindSearch& search) {
  if (search.reads != 1 || search.epoch != gHostEpoch || search.dirfd < 0) {
    search.CloseDir();
    return;
  }
  auto kept = std::make_unique<FindSearch>();
  kept->dirfd = search.dirfd;
  search.dirfd = -1;
  kept->buf = std::move(search.buf);
  kept->len = search.len;
  kept->dir = search.dir;
  kept->epoch = search.epoch;
  kept->xattrPath = search.xattrPath;
  kept->xattrPrefix = search.xattrPrefix;
  kept->xattrUnsupportedForFiles = search.xattrUnsupportedForFiles;
  gListing.search = std::move(kept);
}

// getxattrat (Linux 6.13): the attribute of a name relative to the directory
// descriptor, without resolving the directory's path again for every entry.
// The number is the same on every architecture that has it.
#if defined(__x86_64__) || defined(__aarch64__)
constexpr long kSysGetxattrat = 464;
#else
constexpr long kSysGetxattrat = -1;
#endif
struct XattrArgs {
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};
bool gGetxattratMissing = kSysGetxattrat < 0;

// One read of the attribute's value; the result and errno as getxattr gives.
ssize_t GetDosAttribValue(FindSearch& search, const char* name, char* value, size_t size) {
  if (!gGetxattratMissing) {
    XattrArgs args{reinterpret_cast<uintptr_t>(value), static_cast<uint32_t>(size), 0};
    const long n = syscall(kSysGetxattrat, search.dirfd, name, 0, kDosAttribName, &args, sizeof args);
    // An older kernel, or a filter that refuses unknown calls.
    if (n >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<ssize_t>(n);
    gGetxattratMissing = true;
  }
  if (search.xattrPrefix == 0) {
    // Found missing during this search: name the directory through its
    // descriptor, which stays right whatever the current directory is, or
    // failing that by its absolute path.
    if (ProcFdUsable()) {
      search.xattrPath = "/proc/self/fd/" + std::to_string(search.dirfd) + "/";
    } else {
      std::string dir = search.dir;
      if (dir.empty() || dir[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) != nullptr) dir = std::string(cwd) + "/" + dir;
      }
      search.xattrPath = dir + "/";
    }
    search.xattrPrefix = search.xattrPath.size();
  }
  search.xattrPath.resize(search.xattrPrefix);
  search.xattrPath += name;
  return getxattr(search.xattrPath.c_str(), kDosAttribName, value, size);
}

// The DOS attribute bits an entry carries in its extended attribute, or 0.
uint32_t ReadDosAttrib(FindSearch& search, const char* name, unsigned char dtype) {
  if (dtype == DT_REG && search.xattrUnsupportedForFiles) return 0;
  char value[256];
  ssize_t n = GetDosAttribValue(search, name, value, sizeof value);
  if (n >= 0) return ParseDosAttrib(value, static_cast<size_t>(n));
  if (errno == ERANGE) {
    // A longer value (a binary record after the text); only its start counts.
    const ssize_t size = GetDosAttribValue(search, name, nullptr, 0);
    if (size <= 0) return 0;
    std::vector<char> big(static_cast<size_t>(size));
    n = GetDosAttribValue(search, name, big.data(), big.size());
    return n > 0 ? ParseDosAttrib(big.data(), static_cast<size_t>(n)) : 0;
  }
  // A plain file's ENOTSUP holds for the whole directory's file system.
  if (errno == ENOTSUP && dtype == DT_REG) search.xattrUnsupportedForFiles = true;
  return 0;
}

constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME;

// Decides whether one directory entry is returned, and fills the record if so.
bool TakeEntry(FindSearch& search, const char* name, unsigned char dtype, FILEFINDBUF3* pBuf) {
  const size_t nameLen = std::strlen(name);
  if (nameLen >= sizeof pBuf->achName) return false;
  if (!search.matchAll && !MatchPattern(search.pattern, std::string_view(name, nameLen))) return false;

  const bool dots = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
  uint32_t attr = (name[0] == '.' && !dots) ? FILE_HIDDEN : 0;
  const uint32_t mask = search.mask;
  if ((attr & ~mask) != 0) return false;

  struct statx stx {};
  bool described = false;
  if ((mask & MUST_HAVE_DIRECTORY) != 0) {
    // Real directories only: a symbolic link to one is not entered.
    if (dtype == DT_UNKNOWN) {
      if (statx(search.dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatxMask, &stx) != 0) return false;
      if (!S_ISDIR(stx.stx_mode)) return false;
      described = true;
    } else if (dtype != DT_DIR) {
      return false;
    }
    attr |= FILE_DIRECTORY;
  } else {
    if (dtype == DT_DIR && (mask & FILE_DIRECTORY) == 0) return false;
    if (statx(search.dirfd, name, AT_NO_AUTOMOUNT, kStatxMask, &stx) != 0 &&
        statx(search.dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatxMask, &stx) != 0) {
      return false;  // gone since it was listed, or cannot be described
    }
    described = true;
    if (S_ISDIR(stx.stx_mode)) attr |= FILE_DIRECTORY;
  }
  if ((attr & kExcludingBits & ~mask) != 0) return false;

  const bool fDefer = (mask & FIND_DEFER_EXTENDED) != 0 && (mask & MUST_HAVE_DIRECTORY) == 0;
  // "." and ".." carry no attribute word of their own worth a call.
  if (!fDefer && !dots) {
    attr |= ReadDosAttrib(search, name, dtype);
    if ((attr & kExcludingBits & ~mask) != 0) return false;
  }

  *pBuf = FILEFINDBUF3{};
  if (fDefer) {
    pBuf->pPending = &search;
    search.lastType = dtype;
  }
  std::memcpy(pBuf->achName, name, nameLen);
  pBuf->achName[nameLen] = '\0';
  if (described) {
    if ((stx.stx_mode & S_IWUSR) == 0) attr |= FILE_READONLY;
    // A directory has no size of its own, as on the file systems the record
    // was designed for.
    pBuf->cbFile = S_ISDIR(stx.stx_mode) ? 0 : stx.stx_size;
    PackLocal(stx.stx_mtime.tv_sec, &pBuf->fdateLastWrite, &pBuf->ftimeLastWrite);
    PackLocal(stx.stx_atime.tv_sec, &pBuf->fdateLastAccess, &pBuf->ftimeLastAccess);
    if ((stx.stx_mask & STATX_BTIME) != 0) {
      PackLocal(stx.stx_btime.tv_sec, &pBuf->fdateCreation, &pBuf->ftimeCreation);
    }
  }
  pBuf->attrFile = attr;
  return true;
}

uint32_t NextEntry(FindSearch& search, FILEFINDBUF3* pBuf) {
  while (search.dirfd >= 0) {
    if (search.pos >= search.len) {
      ssize_t n;
      if (!search.atEnd) {
        do {
          n = getdents64(search.dirfd, search.buf.get(), kDirBufferSize);
        } while (n < 0 && errno == EINTR);
      } else {
        n = 0;
      }
      if (n <= 0) {
        const uint32_t rc = n < 0 ? ReturnCodeFromErrno(errno) : ERROR_NO_MORE_FILES;
        if (n == 0) {
          KeepListing(search);
        } else {
          search.CloseDir();
        }
        return rc;
      }
      ++search.reads;
      search.len = static_cast<size_t>(n);
      search.pos = 0;
    }
    const auto* entry = reinterpret_cast<const struct dirent64*>(search.buf.get() + search.pos);
    search.pos += entry->d_reclen;
    if (TakeEntry(search, entry->d_name, entry->d_type, pBuf)) return NO_ERROR;
  }
  return ERROR_NO_MORE_FILES;
}

}  // namespace

bool WildcardMatch(const char* pszPattern, const char* pszName) {
  if (pszPattern == nullptr || pszName == nullptr) return false;
  return MatchPattern(pszPattern, pszName);
}

uint32_t DosFindFirst(const char* pszSpec, HDIR* phdir, uint32_t ulAttrMask, FILEFINDBUF3* pBuf) {
  if (phdir == nullptr) return ERROR_INVALID_PARAMETER;
  *phdir = nullptr;
  if (pszSpec == nullptr || pBuf == nullptr) return ERROR_INVALID_PARAMETER;
  const std::string_view spec(pszSpec);
  if (spec.size() >= PATH_MAX) return ERROR_FILENAME_EXCED_RANGE;

  std::string dir = ".";
  std::string_view pattern = spec;
  const size_t slash = spec.rfind('/');
  if (slash != std::string_view::npos) {
    dir = slash == 0 ? std::string("/") : std::string(spec.substr(0, slash));
    pattern = spec.substr(slash + 1);
  }

  // The same text names another directory once the current directory has
  // changed, which moves the epoch (the layer is the only one to change it).
  if (gListing.search && gListing.search->dir == dir && gListing.search->epoch == gHostEpoch) {
    std::unique_ptr<FindSearch> search = std::move(gListing.search);
    search->mask = ulAttrMask;
    search->pattern = std::string(pattern);
    search->matchAll = pattern == "*" || pattern == "*.*";
    search->pos = 0;
    search->reads = 0;  // not kept again: the next search is of another directory
    search->atEnd = true;
    RefreshZone();
    *phdir = search.release();
    return NextEntry(**phdir, pBuf);
  }
  gListing.search.reset();

  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return ERROR_PATH_NOT_FOUND;
    return ReturnCodeFromErrno(errno);
  }
  auto search = std::make_unique<FindSearch>();
  search->dirfd = fd;
  search->dir = dir;
  search->epoch = gHostEpoch;
  search->mask = ulAttrMask;
  search->pattern = std::string(pattern);
  search->matchAll = pattern == "*" || pattern == "*.*";
  search->buf = std::make_unique_for_overwrite<char[]>(kDirBufferSize);
  // The path of the directory is needed only where the attribute cannot be
  // read relative to the descriptor.
  if (!gGetxattratMissing) {
  } else if (ProcFdUsable()) {
    search->xattrPath = "/proc/self/fd/" + std::to_string(fd) + "/";
  } else {
    // Without /proc the directory is named by an absolute path, so that a
    // change of the current directory during the search does not matter.
    if (dir[0] != '/') {
      char cwd[PATH_MAX];
      if (getcwd(cwd, sizeof cwd) != nullptr) dir = std::string(cwd) + "/" + dir;
    }
    search->xattrPath = dir + "/";
  }
  search->xattrPrefix = search->xattrPath.size();

  RefreshZone();
  *phdir = search.release();
  return NextEntry(**phdir, pBuf);
}

uint32_t DosFindNext(HDIR hdir, FILEFINDBUF3* pBuf) {
  if (hdir == nullptr) return ERROR_NO_MORE_FILES;
  if (pBuf == nullptr) return ERROR_INVALID_PARAMETER;
  return NextEntry(*hdir, pBuf);
}

bool DosCompleteEntry(const FILEFINDBUF3* pEntry, uint32_t* pulAttr) {
  uint32_t attr = pEntry->attrFile;
  if (pEntry->pPending != nullptr && pEntry->pPending->dirfd >= 0) {
    FindSearch& search = *pEntry->pPending;
    attr |= ReadDosAttrib(search, pEntry->achName, search.lastType);
    if ((attr & kExcludingBits & ~search.mask) != 0) return false;
  }
  *pulAttr = attr;
  return true;
}

uint32_t DosSetCurrentToSearch(HDIR hdir) {
  if (hdir == nullptr || hdir->dirfd < 0) return ERROR_INVALID_PARAMETER;
  BumpHostEpoch();
  if (fchdir(hdir->dirfd) != 0) return ReturnCodeFromErrno(errno);
  return NO_ERROR;
}

uint32_t DosEnterFromSearch(HDIR hdir, const char* pszName) {
  if (hdir == nullptr || hdir->dirfd < 0 || pszName == nullptr) return ERROR_INVALID_PARAMETER;
  BumpHostEpoch();
  const int fd = openat(hdir->dirfd, pszName, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ReturnCodeFromErrno(errno);
  const uint32_t rc = fchdir(fd) == 0 ? NO_ERROR : ReturnCodeFromErrno(errno);
  close(fd);
  return rc;
}

uint32_t DosFindClose(HDIR hdir) {
  delete hdir;
  return NO_ERROR;
}

}  // namespace zu
