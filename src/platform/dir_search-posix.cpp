// Directory search over one directory: the listing's tests first (the
// wildcard pattern, the bits a name and a type give), then only the entries
// they let through are described. One reading of the directory serves the
// entries and, when asked, the subdirectories the walk enters next; those
// may be read ahead by the worker threads while the walk goes on.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_events.h"
#include "platform/dir_listing.h"
#include "platform/dos_attrib.h"
#include "platform/file_system.h"
#include "platform/local_dates.h"
#include "platform/oserror.h"
#include "platform/read_ahead.h"
#include "support/ascii.h"

namespace zu {

// One open search; its directory stays open until the search is closed.
class DirSearch {
 public:
  DirSearch(HostFileSystem& fs, SearchRules rules) : fs_(fs), rules_(std::move(rules)) {}
  ~DirSearch() {
    if (fReadsAheadBelow_) fs_.readAhead_->Forget(this);
    CloseDescriptor();
  }
  DirSearch(const DirSearch&) = delete;
  DirSearch& operator=(const DirSearch&) = delete;

  // Starts on the directory open on fd (a listing read ahead for it when
  // there is one), named physicalPath.
  void Start(int fd, std::unique_ptr<Listing> listing, std::string physicalPath);
  uint32_t Next(FILEFINDBUF3* pBuf);
  uint32_t TakeSubdirectories(std::vector<std::string>* pNames);
  bool Complete(const FILEFINDBUF3& entry, uint32_t* pulAttr);
  uint32_t Anchor();
  uint32_t ReturnFromSubdirectory();

  // The descriptor subdirectories are opened from: AT_FDCWD once anchored,
  // -1 once let go otherwise.
  int BaseForSubdirectories() const { return fAnchored_ ? AT_FDCWD : dirFd_; }
  int Descriptor() const { return dirFd_; }
  const std::string& PhysicalPath() const { return physicalPath_; }
  const SearchRules& Rules() const { return rules_; }
  // Whether the subdirectories it gathered are read ahead for the walk.
  bool ReadsAheadBelow() const { return fReadsAheadBelow_; }

 private:
  void CloseDescriptor() {
    if (dirFd_ >= 0) close(dirFd_);
    dirFd_ = -1;
  }
  bool FillBuffer();
  const EntryVerdict* AheadFor(size_t offset);
  bool MakeRecord(const char* name, unsigned char dtype, const EntryVerdict& v, FILEFINDBUF3* pBuf);
  void ConsiderSubdirectory(const char* name, bool fSubdir, int32_t bits);
  bool TakeVerdict(const struct dirent64* entry, const EntryVerdict& v, FILEFINDBUF3* pBuf);
  uint32_t EntryBits(const char* name, unsigned char dtype);
  uint32_t RereadSubdirectories();
  void ReadAheadBelow();

  HostFileSystem& fs_;
  const SearchRules rules_;
  int dirFd_ = -1;
  std::string physicalPath_;
  // The piece of the listing being handed out.
  std::unique_ptr<char[]> buf_;
  size_t len_ = 0;
  size_t pos_ = 0;
  bool fAtEnd_ = false;
  uint32_t rcRead_ = NO_ERROR;    // a failed reading of the directory
  uint64_t cChildrenBefore_ = 0;  // the child processes started when the reading began
  std::vector<std::string> subdirs_;
  size_t cNamesFit_ = 0;  // entries whose names fit: reading ahead pays off where there are some
  // Its identity, to check the way back, once anchored (its directory made
  // the current one instead of an open descriptor).
  bool fAnchored_ = false;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  // The entry returned last, while its extended attribute is still to be read.
  std::string lastName_;
  unsigned char lastType_ = DT_UNKNOWN;
  int32_t lastAheadBits_ = -1;     // its attribute bits when they were read ahead
  bool fBitsUnsupported_ = false;  // the file system keeps no attribute for plain files
  // The directory as read ahead, while its pieces are taken.
  std::unique_ptr<Listing> listing_;
  size_t iNextPiece_ = 0;
  const std::vector<std::pair<size_t, EntryVerdict>>* pVerdicts_ = nullptr;  // of the piece in buf_
  size_t iVerdict_ = 0;
  bool fReadsAheadBelow_ = false;
};

namespace {

// The empty verdict an entry read ahead but not judged worth keeping
// leaves: such an entry is neither admitted nor a subdirectory.
const EntryVerdict NOT_KEPT{};

// The record of an entry that was listed but cannot be described (its
// directory may be read but not searched, say): its name, the bits its name
// and listing give, and the reason.
void UndescribedRecord(const char* name, size_t nameLen, unsigned char dtype, uint32_t attr, int err,
                       FILEFINDBUF3* pBuf) {
  *pBuf = FILEFINDBUF3{};
  std::memcpy(pBuf->achName, name, nameLen);
  pBuf->achName[nameLen] = '\0';
  pBuf->attrFile = attr | (dtype == DT_DIR ? FILE_DIRECTORY : 0);
  pBuf->rcDescribe = ReturnCodeFromErrno(err);
}

bool ProcFdUsable() {
  static const bool usable = access("/proc/self/fd", X_OK) == 0;
  return usable;
}

std::string PathOfDescriptor(int fd, int baseFd, std::string_view dir) {
  if (ProcFdUsable()) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = readlink(link, target, sizeof target);
    if (n > 0 && static_cast<size_t>(n) < sizeof target && target[0] == '/')
      return std::string(target, static_cast<size_t>(n));
  }
  if (!dir.empty() && dir[0] == '/') return std::string(dir);
  if (baseFd < 0) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) {
      std::string path(cwd);
      if (path != "/") path += '/';
      path.append(dir.data(), dir.size());
      return path;
    }
  }
  return std::string();
}

}  // namespace

void DirSearch::Start(int fd, std::unique_ptr<Listing> listing, std::string physicalPath) {
  dirFd_ = fd;
  physicalPath_ = std::move(physicalPath);
  cChildrenBefore_ = listing ? listing->cChildrenBefore : fs_.ChildrenStarted();
  listing_ = std::move(listing);
}

// Reads the next piece of the listing (or takes it from the listing read
// ahead); false at the end or on a failure.
bool DirSearch::FillBuffer() {
  if (fAtEnd_ || dirFd_ < 0) return false;
  pVerdicts_ = nullptr;
  iVerdict_ = 0;
  if (listing_) {
    if (iNextPiece_ < listing_->pieces.size()) {
      Listing::Piece& piece = listing_->pieces[iNextPiece_++];
      buf_ = std::move(piece.buf);
      len_ = piece.len;
      pos_ = 0;
      pVerdicts_ = &piece.verdicts;
      return true;
    }
    if (listing_->fComplete) {
      rcRead_ = listing_->rcRead;
      fAtEnd_ = true;
      buf_.reset();
      len_ = pos_ = 0;
      return false;
    }
  }
  if (!buf_) buf_ = std::make_unique_for_overwrite<char[]>(LISTING_PIECE_SIZE);
  const ssize_t n = ReadListingPiece(dirFd_, buf_.get(), LISTING_PIECE_SIZE);
  if (n <= 0) {
    if (n < 0) rcRead_ = ReturnCodeFromErrno(errno);
    fAtEnd_ = true;
    buf_.reset();  // the listing is done; its buffer is not kept
    len_ = pos_ = 0;
    return false;
  }
  len_ = static_cast<size_t>(n);
  pos_ = 0;
  return true;
}

// The verdict on the entry at offset of the current piece as read ahead,
// while that still holds: a child process that has started since may have
// changed the directory. NOT_KEPT for an entry read ahead but not kept.
const EntryVerdict* DirSearch::AheadFor(size_t offset) {
  if (pVerdicts_ == nullptr) return nullptr;
  if (listing_->cChildrenBefore != fs_.ChildrenStarted()) {
    pVerdicts_ = nullptr;
    return nullptr;
  }
  const auto& verdicts = *pVerdicts_;
  while (iVerdict_ < verdicts.size() && verdicts[iVerdict_].first < offset) ++iVerdict_;
  if (iVerdict_ >= verdicts.size() || verdicts[iVerdict_].first != offset) return &NOT_KEPT;
  return &verdicts[iVerdict_].second;
}

// A real subdirectory the walk enters: hidden (a dot name, or by its
// extended attribute) or system only when the search's mask holds that bit.
void DirSearch::ConsiderSubdirectory(const char* name, bool fSubdir, int32_t bits) {
  if (!fSubdir) return;
  const uint32_t own = bits >= 0 ? static_cast<uint32_t>(bits) : ReadDosAttrib(dirFd_, name, physicalPath_).value_or(0);
  if (!SubdirectoryExcluded(own, rules_.mask)) subdirs_.emplace_back(name);
}

// The extended attribute's bits of an entry, read now. Where a plain file's
// file system has said that it keeps none, plain files are not asked again.
uint32_t DirSearch::EntryBits(const char* name, unsigned char dtype) {
  if (dirFd_ < 0) return 0;
  if (dtype == DT_REG && fBitsUnsupported_) return 0;
  return ReadDosAttrib(dirFd_, name, physicalPath_, dtype == DT_REG ? &fBitsUnsupported_ : nullptr).value_or(0);
}

// Fills the record of an entry the listing admitted; false when its own bits
// make the mask exclude it (or it is gone since it was listed).
bool DirSearch::MakeRecord(const char* name, unsigned char dtype, const EntryVerdict& v, FILEFINDBUF3* pBuf) {
  const size_t nameLen = std::strlen(name);
  const bool fDots = IsDotsName(name);
  uint32_t attr = (name[0] == '.' && !fDots) ? FILE_HIDDEN : 0;
  if (!v.fDescribed && v.err != 0) {
    if (v.err == ENOENT) return false;
    UndescribedRecord(name, nameLen, dtype, attr, v.err, pBuf);
    return true;
  }
  if (v.fDirectory) attr |= FILE_DIRECTORY;
  if (ExcludedByMask(attr, rules_.entryMask)) return false;
  if (!rules_.fDeferBits && !fDots) {
    attr |= v.bits >= 0 ? static_cast<uint32_t>(v.bits) : EntryBits(name, dtype);
    if (ExcludedByMask(attr, rules_.entryMask)) return false;
  }

  *pBuf = FILEFINDBUF3{};
  if (rules_.fDeferBits) {
    lastName_.assign(name, nameLen);
    lastType_ = dtype;
    lastAheadBits_ = fDots ? 0 : v.bits;
  }
  std::memcpy(pBuf->achName, name, nameLen);
  pBuf->achName[nameLen] = '\0';
  if (v.fDescribed) {
    const struct statx& stx = v.stx;
    if ((stx.stx_mode & S_IWUSR) == 0) attr |= FILE_READONLY;
    // A directory has no size of its own, as on the file systems the record
    // was designed for.
    pBuf->cbFile = S_ISDIR(stx.stx_mode) ? 0 : stx.stx_size;
    LocalDateWords& dates = *fs_.dates_;
    if ((rules_.dates & FIND_NO_WRITE_DATE) == 0) {
      dates.Pack(stx.stx_mtime.tv_sec, &pBuf->fdateLastWrite, &pBuf->ftimeLastWrite);
    }
    if ((rules_.dates & FIND_NO_ACCESS_DATE) == 0) {
      dates.Pack(stx.stx_atime.tv_sec, &pBuf->fdateLastAccess, &pBuf->ftimeLastAccess);
    }
    if ((rules_.dates & FIND_NO_CREATE_DATE) == 0 && (stx.stx_mask & STATX_BTIME) != 0) {
      dates.Pack(stx.stx_btime.tv_sec, &pBuf->fdateCreation, &pBuf->ftimeCreation);
    }
    pBuf->idDevice = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    pBuf->idInode = stx.stx_ino;
  }
  pBuf->attrFile = attr;
  return true;
}

uint32_t DirSearch::Next(FILEFINDBUF3* pBuf) {
  lastName_.clear();
  lastAheadBits_ = -1;
  for (;;) {
    if (pos_ >= len_ && !FillBuffer()) return rcRead_ != NO_ERROR ? rcRead_ : ERROR_NO_MORE_FILES;
    const size_t offset = pos_;
    const auto* entry = reinterpret_cast<const struct dirent64*>(buf_.get() + offset);
    pos_ += entry->d_reclen;
    const EntryVerdict* pAhead = AheadFor(offset);
    if (pAhead != nullptr) {
      if (TakeVerdict(entry, *pAhead, pBuf)) return NO_ERROR;
      continue;
    }
    // Judged in place (a verdict is a few hundred bytes: no copy per entry).
    // The entry's own bits are read when its record is made.
    const EntryVerdict judged = JudgeEntry(rules_, dirFd_, physicalPath_, entry->d_name, entry->d_type, false);
    if (TakeVerdict(entry, judged, pBuf)) return NO_ERROR;
  }
}

// What the verdict on one listed entry brings: a subdirectory to walk, a
// name that fits, a record. True when pBuf holds the entry's record.
bool DirSearch::TakeVerdict(const struct dirent64* entry, const EntryVerdict& v, FILEFINDBUF3* pBuf) {
  ConsiderSubdirectory(entry->d_name, v.fSubdir, v.bits);
  if (v.fNameFits) ++cNamesFit_;
  return v.fAdmitted && MakeRecord(entry->d_name, entry->d_type, v, pBuf);
}

// The listing read again from its start for the subdirectories alone.
uint32_t DirSearch::RereadSubdirectories() {
  if (dirFd_ < 0) return ERROR_INVALID_HANDLE;
  // What was read ahead no longer counts: the directory itself is read again.
  listing_.reset();
  pVerdicts_ = nullptr;
  if (lseek(dirFd_, 0, SEEK_SET) < 0) return ReturnCodeFromErrno(errno);
  subdirs_.clear();
  fAtEnd_ = false;
  rcRead_ = NO_ERROR;
  len_ = pos_ = 0;
  while (FillBuffer()) {
    while (pos_ < len_) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buf_.get() + pos_);
      pos_ += entry->d_reclen;
      ConsiderSubdirectory(entry->d_name, IsSubdirectory(rules_, dirFd_, entry->d_name, entry->d_type), -1);
    }
  }
  return rcRead_;
}

uint32_t DirSearch::TakeSubdirectories(std::vector<std::string>* pNames) {
  pNames->clear();
  if (!rules_.fSubdirs) return ERROR_INVALID_PARAMETER;
  // The rest of the listing, in case the entries were not read to the end.
  FILEFINDBUF3 scratch;
  while (!fAtEnd_) Next(&scratch);
  if (rcRead_ == NO_ERROR && cChildrenBefore_ != fs_.ChildrenStarted()) {
    const uint32_t rc = RereadSubdirectories();
    if (rc != NO_ERROR) return rc;
  }
  if (rcRead_ != NO_ERROR) return rcRead_;
  pNames->swap(subdirs_);
  // The walk enters them next: the workers read them meanwhile.
  if (fs_.nAheadBackoff_ > 0) {
    --fs_.nAheadBackoff_;
  } else if (fs_.fReadAhead_ && fs_.readAhead_ && !pNames->empty() && cNamesFit_ > 0 && dirFd_ >= 0 && !fAnchored_ &&
             !rules_.DirectoriesOnly()) {
    fReadsAheadBelow_ = true;
    fs_.readAhead_->Enqueue(this, dirFd_, *pNames, rules_);
  }
  return NO_ERROR;
}

bool DirSearch::Complete(const FILEFINDBUF3& entry, uint32_t* pulAttr) {
  uint32_t attr = entry.attrFile;
  if (!lastName_.empty() && lastName_ == entry.achName) {
    const bool fAheadHolds = lastAheadBits_ >= 0 && listing_ && listing_->cChildrenBefore == fs_.ChildrenStarted();
    if (fAheadHolds) {
      attr |= static_cast<uint32_t>(lastAheadBits_);
    } else {
      attr |= EntryBits(entry.achName, lastType_);
    }
    if (ExcludedByMask(attr, rules_.entryMask)) return false;
  }
  *pulAttr = attr;
  return true;
}

uint32_t DirSearch::Anchor() {
  if (dirFd_ < 0) return ERROR_INVALID_HANDLE;
  if (fReadsAheadBelow_) {
    fs_.readAhead_->Forget(this);
    fReadsAheadBelow_ = false;
  }
  // Its identity, to check the way back: asked for only where a walk anchors.
  struct stat st {};
  if (fstat(dirFd_, &st) != 0) return ReturnCodeFromErrno(errno);
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  if (fchdir(dirFd_) != 0) return ReturnCodeFromErrno(errno);
  CloseDescriptor();
  fAnchored_ = true;
  return NO_ERROR;
}

uint32_t DirSearch::ReturnFromSubdirectory() {
  if (!fAnchored_) return ERROR_INVALID_HANDLE;
  if (chdir("..") != 0) return ReturnCodeFromErrno(errno);
  struct stat st {};
  if (stat(".", &st) != 0) return ReturnCodeFromErrno(errno);
  // Moved or replaced while its subdirectory was walked.
  if (st.st_dev != dev_ || st.st_ino != ino_) return ERROR_PATH_NOT_FOUND;
  return NO_ERROR;
}

HostFileSystem::HostFileSystem(const ChildEvents* pEvents, WorkerPool* pPool, size_t cReaders)
    : pEvents_(pEvents), dates_(std::make_unique<LocalDateWords>()) {
  if (pEvents != nullptr && pPool != nullptr && std::min(cReaders, pPool->MaxThreads()) > 0) {
    readAhead_ = std::make_unique<ReadAhead>(*pPool, *pEvents, cReaders);
  }
}

HostFileSystem::~HostFileSystem() = default;

uint64_t HostFileSystem::ChildrenStarted() const { return pEvents_ != nullptr ? pEvents_->StartedSoFar() : 0; }

bool HostFileSystem::WaitForReadAheadIdle() {
  if (!readAhead_) return false;
  readAhead_->WaitUntilIdle();
  return true;
}

uint32_t HostFileSystem::StartSearch(std::unique_ptr<DirSearch> search, int fd, std::unique_ptr<Listing> listing,
                                     std::string physicalPath, DirSearch** ppSearch, FILEFINDBUF3* pBuf) {
  search->Start(fd, std::move(listing), std::move(physicalPath));
  dates_->FollowZone();
  *ppSearch = search.release();
  const uint32_t rc = (*ppSearch)->Next(pBuf);
  if (rc != NO_ERROR && rc != ERROR_NO_MORE_FILES) {
    DosFindClose(*ppSearch);
    *ppSearch = nullptr;
  }
  return rc;
}

uint32_t HostFileSystem::DosFindFirst(std::string_view dir, int baseFd, std::string_view pattern, uint32_t ulAttrMask,
                                      DirSearch** ppSearch, FILEFINDBUF3* pBuf) {
  if (ppSearch == nullptr) return ERROR_INVALID_PARAMETER;
  *ppSearch = nullptr;
  if (pBuf == nullptr) return ERROR_INVALID_PARAMETER;
  const std::string path(dir.empty() ? std::string_view(".") : dir);
  if (path.size() >= PATH_MAX) return ERROR_FILENAME_EXCED_RANGE;
  const int fd = openat(baseFd >= 0 ? baseFd : AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return CodeForOpenError(errno);
  return StartSearch(std::make_unique<DirSearch>(*this, SearchRules::FromMask(pattern, ulAttrMask, pNameFilter_)), fd,
                     nullptr, PathOfDescriptor(fd, baseFd, path), ppSearch, pBuf);
}

uint32_t HostFileSystem::FindFirstInSubdirectory(DirSearch* pParent, std::string_view name, std::string_view pattern,
                                                 uint32_t ulAttrMask, DirSearch** ppSearch, FILEFINDBUF3* pBuf) {
  if (ppSearch == nullptr) return ERROR_INVALID_PARAMETER;
  *ppSearch = nullptr;
  if (pBuf == nullptr || pParent == nullptr) return ERROR_INVALID_PARAMETER;
  const int base = pParent->BaseForSubdirectories();
  if (base == -1) return ERROR_INVALID_HANDLE;
  auto search = std::make_unique<DirSearch>(*this, SearchRules::FromMask(pattern, ulAttrMask, pNameFilter_));
  const std::string sub(name);
  int fd = -1;
  std::unique_ptr<Listing> listing;
  if (pParent->ReadsAheadBelow()) {
    listing = readAhead_->Take(pParent, sub, search->Rules());
    if (listing && listing->cChildrenBefore != ChildrenStarted()) {
      // Commands ran since it was read: it may no longer hold.
      listing.reset();
      nAheadBackoff_ = AHEAD_BACKOFF;
      ++cStaleDropped_;
    }
    if (listing) ++cTakenAhead_;
    if (listing && listing->rcOpen != NO_ERROR) return listing->rcOpen;
    if (listing) std::swap(fd, listing->fd);
  }
  if (fd < 0) fd = OpenSubdirectory(base, sub.c_str());
  if (fd < 0) return CodeForOpenError(errno);
  const std::string& parentPath = pParent->PhysicalPath();
  std::string physicalPath =
      parentPath.empty() ? std::string() : StrCat({parentPath == "/" ? "" : parentPath, "/", sub});
  return StartSearch(std::move(search), fd, std::move(listing), std::move(physicalPath), ppSearch, pBuf);
}

uint32_t HostFileSystem::DosFindNext(DirSearch* pSearch, FILEFINDBUF3* pBuf) {
  if (pSearch == nullptr) return ERROR_NO_MORE_FILES;
  if (pBuf == nullptr) return ERROR_INVALID_PARAMETER;
  return pSearch->Next(pBuf);
}

uint32_t HostFileSystem::DosFindClose(DirSearch* pSearch) {
  delete pSearch;
  return NO_ERROR;
}

uint32_t HostFileSystem::TakeSubdirectories(DirSearch* pSearch, std::vector<std::string>* pNames) {
  if (pSearch == nullptr || pNames == nullptr) return ERROR_INVALID_PARAMETER;
  return pSearch->TakeSubdirectories(pNames);
}

bool HostFileSystem::CompleteEntry(DirSearch* pSearch, const FILEFINDBUF3& entry, uint32_t* pulAttr) {
  if (pSearch == nullptr) {
    *pulAttr = entry.attrFile;
    return true;
  }
  return pSearch->Complete(entry, pulAttr);
}

const std::string& HostFileSystem::PhysicalPath(DirSearch* pSearch) {
  static const std::string NONE;
  return pSearch != nullptr ? pSearch->PhysicalPath() : NONE;
}

int HostFileSystem::DirectoryDescriptor(DirSearch* pSearch) { return pSearch != nullptr ? pSearch->Descriptor() : -1; }

uint32_t HostFileSystem::AnchorAtCurrent(DirSearch* pSearch) {
  return pSearch != nullptr ? pSearch->Anchor() : ERROR_INVALID_HANDLE;
}

uint32_t HostFileSystem::ReturnToAnchor(DirSearch* pSearch) {
  return pSearch != nullptr ? pSearch->ReturnFromSubdirectory() : ERROR_INVALID_HANDLE;
}

int HostFileSystem::HoldCurrentDirectory() { return open(".", O_PATH | O_DIRECTORY | O_CLOEXEC); }

void HostFileSystem::ReturnToHeldDirectory(int handle) {
  if (handle < 0) return;
  if (fchdir(handle) != 0) {
    // Nothing can be done about it here; the caller's later opens name their base.
  }
  close(handle);
}

int DirectoryDescriptorBudget() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 256;
  // Held back for the standard streams, the batch file, the error stream,
  // the terminal, the start directory and the parallel jobs' pipes.
  const long cur = static_cast<long>(limit.rlim_cur);
  const long budget = (cur - 16) / 2;
  if (budget < 0) return 0;
  return budget > 256 ? 256 : static_cast<int>(budget);
}

}  // namespace zu
