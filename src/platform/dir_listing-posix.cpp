// The rules every listed entry is judged by, and the reading of a listing.
#include "platform/dir_listing.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_attrib.h"
#include "platform/oserror.h"
#include "platform/wildcard.h"

namespace zu {

namespace {

constexpr uint32_t EXCLUDING_BITS = FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY;

// What an entry's description asks of statx.
constexpr unsigned STATX_MASK =
    STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME | STATX_INO;

// The mask an entry's bits are held against. A pattern that itself begins
// with '.' names dot names: it finds them without the hidden bit in the
// mask, as the shell's own globbing does.
uint32_t EntryMask(uint32_t mask, std::string_view pattern) {
  return !pattern.empty() && pattern[0] == '.' ? mask | FILE_HIDDEN : mask;
}

// Whether the subdirectory pass may enter a directory of this name: never
// "." or "..", a dot name only when the mask holds the hidden bit.
bool SubdirectoryByName(const char* name, uint32_t mask) {
  return name[0] != '.' || (!IsDotsName(name) && (mask & FILE_HIDDEN) != 0);
}

bool IsDirectoryNotFollowed(int dirFd, const char* name, struct statx* pStx) {
  return statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MASK, pStx) == 0 && S_ISDIR(pStx->stx_mode);
}

// The listing's tests of a name: it fits the pattern, and being a dot name
// does not make the mask exclude it.
bool NameFits(const SearchRules& rules, const char* name, size_t len) {
  if (len >= CCHMAXPATHCOMP) return false;
  if (!rules.wildcard.Matches(std::string_view(name, len))) return false;
  if (name[0] == '.' && !IsDotsName(name) && (rules.entryMask & FILE_HIDDEN) == 0) return false;
  return rules.pNames == nullptr || rules.pNames->Admits(std::string_view(name, len));
}

// The listing's test of a type: it does not make the mask exclude the entry.
bool TypeFits(const SearchRules& rules, unsigned char dtype) {
  if (rules.fDirKinds && dtype != DT_DIR && dtype != DT_LNK && dtype != DT_UNKNOWN) return false;
  if (rules.DirectoriesOnly()) return dtype == DT_DIR || dtype == DT_UNKNOWN;
  return dtype != DT_DIR || (rules.entryMask & FILE_DIRECTORY) != 0;
}

// Describes an admitted entry: a link by what it points to, a dangling one by
// itself; with DirectoriesOnly real directories only, never a link to one.
void Describe(const SearchRules& rules, int dirFd, const char* name, unsigned char dtype, EntryVerdict* pV) {
  if (rules.DirectoriesOnly()) {
    if (dtype == DT_DIR) {
      pV->fDirectory = true;
      return;
    }
    pV->fAdmitted = pV->fDescribed = pV->fDirectory = IsDirectoryNotFollowed(dirFd, name, &pV->stx);
    return;
  }
  if (statx(dirFd, name, AT_NO_AUTOMOUNT, STATX_MASK, &pV->stx) == 0 ||
      statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MASK, &pV->stx) == 0) {
    pV->fDescribed = true;
    pV->fDirectory = S_ISDIR(pV->stx.stx_mode);
  } else {
    pV->err = errno;
  }
}

}  // namespace

SearchRules SearchRules::FromMask(std::string_view pattern, uint32_t ulAttrMask, const NameFilter* pNames) {
  SearchRules rules;
  rules.wildcard = WildcardMatcher(pattern.empty() ? std::string_view("*.*") : pattern);
  rules.mask = ulAttrMask & ~(FIND_COLLECT_SUBDIRS | FIND_NO_WRITE_DATE | FIND_NO_ACCESS_DATE | FIND_NO_CREATE_DATE |
                              FIND_AHEAD_EXTENDED | FIND_DIRECTORY_KINDS);
  rules.entryMask = EntryMask(rules.mask, rules.wildcard.Pattern());
  rules.dates = ulAttrMask & (FIND_NO_WRITE_DATE | FIND_NO_ACCESS_DATE | FIND_NO_CREATE_DATE);
  // Directories only: the bits are read with the entry, always.
  rules.fDeferBits = (ulAttrMask & FIND_DEFER_EXTENDED) != 0 && !rules.DirectoriesOnly();
  rules.fBitsAhead = !rules.fDeferBits || (ulAttrMask & FIND_AHEAD_EXTENDED) != 0;
  rules.fSubdirs = (ulAttrMask & FIND_COLLECT_SUBDIRS) != 0;
  rules.fDirKinds = (ulAttrMask & FIND_DIRECTORY_KINDS) != 0;
  rules.pNames = pNames;
  return rules;
}

bool ExcludedByMask(uint32_t attr, uint32_t mask) { return (attr & EXCLUDING_BITS & ~mask) != 0; }

bool SubdirectoryExcluded(uint32_t bits, uint32_t mask) { return (bits & (FILE_HIDDEN | FILE_SYSTEM) & ~mask) != 0; }

bool IsSubdirectory(const SearchRules& rules, int dirFd, const char* name, unsigned char dtype) {
  if (!SubdirectoryByName(name, rules.mask)) return false;
  if (dtype != DT_UNKNOWN) return dtype == DT_DIR;
  struct statx type;
  return IsDirectoryNotFollowed(dirFd, name, &type);
}

EntryVerdict JudgeEntry(const SearchRules& rules, int dirFd, std::string_view dirPath, const char* name,
                        unsigned char dtype, bool fEntryBits) {
  EntryVerdict v;
  const size_t len = std::strlen(name);
  v.fSubdir = rules.fSubdirs && IsSubdirectory(rules, dirFd, name, dtype);
  v.fNameFits = NameFits(rules, name, len);
  v.fAdmitted = v.fNameFits && TypeFits(rules, dtype);
  if (v.fAdmitted) Describe(rules, dirFd, name, dtype, &v);
  // "." and ".." carry no attribute word of their own worth a call.
  const bool fDots = IsDotsName(name);
  bool fBits = v.fSubdir;
  if (fEntryBits && v.fAdmitted && !fDots && (v.fDescribed || v.fDirectory)) {
    const uint32_t own = (name[0] == '.' ? FILE_HIDDEN : 0) | (v.fDirectory ? FILE_DIRECTORY : 0);
    fBits = fBits || !ExcludedByMask(own, rules.entryMask);
  }
  if (fBits && !fDots) {
    const std::optional<uint32_t> bits = ReadDosAttrib(dirFd, name, dirPath);
    if (bits) v.bits = static_cast<int32_t>(*bits);
  }
  return v;
}

ssize_t ReadListingPiece(int fd, char* buf, size_t size) {
  ssize_t n;
  do {
    n = getdents64(fd, buf, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

int OpenSubdirectory(int parentFd, const char* name) {
  return openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
}

uint32_t CodeForOpenError(int err) {
  if (err == ENOENT || err == ENOTDIR) return ERROR_PATH_NOT_FOUND;
  // A symbolic link where a directory was listed.
  if (err == ELOOP) return ERROR_PATH_NOT_FOUND;
  return ReturnCodeFromErrno(err);
}

Listing::~Listing() {
  if (fd >= 0) close(fd);
}

}  // namespace zu
