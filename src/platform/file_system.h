// The file system as the walker sees it: the directory search (find first,
// find next over one directory, with wildcard names and an attribute mask,
// filling one entry record) and the entries it finds.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_dates.h"
#include "platform/wildcard.h"

namespace zu {

// File attribute bits as the entry record and the search mask carry them.
inline constexpr uint32_t FILE_NORMAL = 0x00;
inline constexpr uint32_t FILE_READONLY = 0x01;
inline constexpr uint32_t FILE_HIDDEN = 0x02;
inline constexpr uint32_t FILE_SYSTEM = 0x04;
inline constexpr uint32_t FILE_DIRECTORY = 0x10;
inline constexpr uint32_t FILE_ARCHIVED = 0x20;
// In a search mask: return directories only.
inline constexpr uint32_t MUST_HAVE_DIRECTORY = 0x1000;
// In a search mask: the bits of an entry's extended attribute are read only
// when CompleteEntry asks for them, so that entries the cheaper tests reject
// are never asked (the attribute is one more system call per entry).
inline constexpr uint32_t FIND_DEFER_EXTENDED = 0x80000000;
// In a search mask: gather the subdirectories the walk enters while the
// entries are read (TakeSubdirectories).
inline constexpr uint32_t FIND_COLLECT_SUBDIRS = 0x40000000;
// In a search mask: dates no test will read are left as zero words, so that
// the entries are described without converting them.
inline constexpr uint32_t FIND_NO_WRITE_DATE = 0x20000000;
inline constexpr uint32_t FIND_NO_ACCESS_DATE = 0x10000000;
inline constexpr uint32_t FIND_NO_CREATE_DATE = 0x08000000;
// In a search mask with FIND_DEFER_EXTENDED: the extended attribute will be
// asked for nearly every entry (no cheaper test can reject one), so it may be
// read ahead with the rest of a directory's description.
inline constexpr uint32_t FIND_AHEAD_EXTENDED = 0x04000000;
// In a search mask: only directories (and links to them) are wanted, so an
// entry the listing types as anything else (a plain file, a device, a pipe)
// is passed over without being described.
inline constexpr uint32_t FIND_DIRECTORY_KINDS = 0x02000000;
inline constexpr uint32_t FIND_REQUEST_BITS =
    FIND_DEFER_EXTENDED | FIND_COLLECT_SUBDIRS | FIND_NO_WRITE_DATE | FIND_NO_ACCESS_DATE | FIND_NO_CREATE_DATE;

inline constexpr int CCHMAXPATHCOMP = 256;  // a name of up to 255 bytes and its terminator

// One directory entry.
struct FILEFINDBUF3 {
  FDATE fdateCreation{};
  FTIME ftimeCreation{};
  FDATE fdateLastAccess{};
  FTIME ftimeLastAccess{};
  FDATE fdateLastWrite{};
  FTIME ftimeLastWrite{};
  uint64_t cbFile = 0;    // the real size; 4 GiB and more do not wrap
  uint32_t attrFile = 0;  // FILE_* bits (without the extended attribute's while it is deferred)
  char achName[CCHMAXPATHCOMP] = {};
  // The file's identity on its device, so that the run can recognise its own
  // files among the entries.
  uint64_t idDevice = 0;
  uint64_t idInode = 0;
  // NO_ERROR, or the code of why an entry that was listed could not be
  // described (its directory may be read but not searched): then only the
  // name and the bits its name and listing give (hidden, directory) are set.
  uint32_t rcDescribe = 0;
};

// A test of an entry's name alone that the caller applies anyway: an entry
// whose name it refuses is passed over before it is described.
class NameFilter {
 public:
  virtual ~NameFilter() = default;
  // Called from the walk's thread and from the threads reading ahead of it.
  virtual bool Admits(std::string_view name) const = 0;
};

// One open search; its directory stays open until the search is closed.
// Each file system has its own kind (the host's is in dir_search-posix.cpp).
class DirSearch;

// The file-system service of the walker.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens a search on the directory dir names, as the user wrote it (links
  // followed; "" is "."), relative to baseFd (-1: the current directory)
  // unless it is absolute, and fills *pBuf with the first entry whose name
  // fits the wildcard pattern and which the mask lets through (an entry that
  // cannot be described is returned too, with rcDescribe set; one gone since
  // it was listed is not). Returns NO_ERROR or ERROR_NO_MORE_FILES (nothing
  // fits); *ppSearch is set in both cases and must be passed to
  // DosFindClose. Any other code: the directory could not be opened or read
  // (*ppSearch is nullptr then).
  //
  // Wildcards: '*' any run, '?' one character, ASCII letters without case;
  // "*.*" matches every name and a pattern ending in ".*" also matches the
  // name without that part. Mask: an entry with the hidden, system or
  // directory bit is returned only when the mask holds that bit; a pattern
  // that itself begins with '.' finds the hidden dot names without it (as
  // the shell's globbing does); MUST_HAVE_DIRECTORY returns real directories
  // only (never a symbolic link to one). Only entries whose name fits are
  // described.
  virtual uint32_t DosFindFirst(std::string_view dir, int baseFd, std::string_view pattern, uint32_t ulAttrMask,
                                DirSearch** ppSearch, FILEFINDBUF3* pBuf) = 0;
  // The same for the subdirectory name of the directory pParent searches:
  // opened through the parent's open directory (the current one once the
  // parent is anchored), never through a symbolic link, even one put in its
  // place after the parent listed it. The parent stays open while it is.
  virtual uint32_t FindFirstInSubdirectory(DirSearch* pParent, std::string_view name, std::string_view pattern,
                                           uint32_t ulAttrMask, DirSearch** ppSearch, FILEFINDBUF3* pBuf) = 0;
  // The next entry; ERROR_NO_MORE_FILES at the end, another code when the
  // directory cannot be read further.
  virtual uint32_t DosFindNext(DirSearch* pSearch, FILEFINDBUF3* pBuf) = 0;
  virtual uint32_t DosFindClose(DirSearch* pSearch) = 0;

  // Once DosFindNext has reached the end: the names of the real
  // subdirectories of the searched directory, in listing order, that the
  // subdirectory walk enters: never "." or "..", and a hidden one (a dot
  // name included) or a system one only when the search's mask holds that
  // bit.
  // They are gathered by the same reading of the directory; when a child
  // process ran since the search began, the directory is read again for
  // them, since a command may have added or removed some.
  virtual uint32_t TakeSubdirectories(DirSearch* pSearch, std::vector<std::string>* pNames) = 0;

  // The entry's whole attribute word in *pulAttr: for the entry the search
  // returned last, the extended attribute's bits are read now and added.
  // Returns false when those bits make the search's mask exclude the entry.
  virtual bool CompleteEntry(DirSearch* pSearch, const FILEFINDBUF3& entry, uint32_t* pulAttr) = 0;

  // The searched directory's absolute physical path ("" when unknown).
  virtual const std::string& PhysicalPath(DirSearch* pSearch) = 0;
  // A descriptor of the searched directory for starting commands in it; -1
  // once the search has let it go.
  virtual int DirectoryDescriptor(DirSearch* pSearch) = 0;

  // For walks deeper than the descriptors allow: makes the searched
  // directory the current one and closes its descriptor; its subdirectories
  // are then opened from the current directory.
  virtual uint32_t AnchorAtCurrent(DirSearch* pSearch) = 0;
  // Makes the anchored search's directory current again from one of its
  // subdirectories (the current one), checking that it is the same
  // directory.
  virtual uint32_t ReturnToAnchor(DirSearch* pSearch) = 0;

  // The current directory held (a handle, -1 when it cannot be held) before
  // a walk first anchors, and made current again when the walk ends.
  virtual int HoldCurrentDirectory() { return -1; }
  virtual void ReturnToHeldDirectory(int handle) { (void)handle; }

  // Whether the subdirectories a walk enters next may be read and described
  // ahead by other threads (the walk sees the same entries either way; a
  // listing read before a child process started is not used).
  virtual void SetReadAhead(bool fReadAhead) { (void)fReadAhead; }
  // The name test the searches opened from now on apply before describing
  // an entry (nullptr: none). It must outlive those searches.
  virtual void SetNameFilter(const NameFilter* pFilter) { (void)pFilter; }
};

// One entry as a search returned it: its record, and what is read of it only
// when asked. It lives while the walk hands it over.
class FoundEntry {
 public:
  FoundEntry(FileSystem& fs, DirSearch* pSearch, const FILEFINDBUF3& record)
      : fs_(fs), pSearch_(pSearch), record_(record) {}

  const FILEFINDBUF3& Record() const { return record_; }
  // The whole attribute word: the record's, with the extended attribute's
  // bits read now when the search left them out; nullopt when those bits
  // make the search's mask exclude the entry.
  std::optional<uint32_t> Attributes() const {
    uint32_t attr = 0;
    if (!fs_.CompleteEntry(pSearch_, record_, &attr)) return std::nullopt;
    return attr;
  }
  // The directory it was found in, for starting commands there: a descriptor
  // (-1 once the search has let it go) and the absolute physical path ("" when
  // unknown).
  int DirectoryDescriptor() const { return fs_.DirectoryDescriptor(pSearch_); }
  const std::string& DirectoryPath() const { return fs_.PhysicalPath(pSearch_); }

 private:
  FileSystem& fs_;
  DirSearch* pSearch_;
  const FILEFINDBUF3& record_;
};

class ChildEvents;
struct Listing;
class LocalDateWords;
class ReadAhead;
class WorkerPool;

// The host's file system. It learns from events when child processes start
// (nullptr: none starts while its searches are open); with a pool of worker
// threads it reads the subdirectories a walk enters next ahead of the walk.
class HostFileSystem final : public FileSystem {
 public:
  // The read-ahead runs on pPool, with at most cReaders of its threads.
  explicit HostFileSystem(const ChildEvents* pEvents = nullptr, WorkerPool* pPool = nullptr,
                          size_t cReaders = SIZE_MAX);
  ~HostFileSystem() override;
  HostFileSystem(const HostFileSystem&) = delete;
  HostFileSystem& operator=(const HostFileSystem&) = delete;

  uint32_t DosFindFirst(std::string_view dir, int baseFd, std::string_view pattern, uint32_t ulAttrMask,
                        DirSearch** ppSearch, FILEFINDBUF3* pBuf) override;
  uint32_t FindFirstInSubdirectory(DirSearch* pParent, std::string_view name, std::string_view pattern,
                                   uint32_t ulAttrMask, DirSearch** ppSearch, FILEFINDBUF3* pBuf) override;
  uint32_t DosFindNext(DirSearch* pSearch, FILEFINDBUF3* pBuf) override;
  uint32_t DosFindClose(DirSearch* pSearch) override;
  uint32_t TakeSubdirectories(DirSearch* pSearch, std::vector<std::string>* pNames) override;
  bool CompleteEntry(DirSearch* pSearch, const FILEFINDBUF3& entry, uint32_t* pulAttr) override;
  const std::string& PhysicalPath(DirSearch* pSearch) override;
  int DirectoryDescriptor(DirSearch* pSearch) override;
  uint32_t AnchorAtCurrent(DirSearch* pSearch) override;
  uint32_t ReturnToAnchor(DirSearch* pSearch) override;
  int HoldCurrentDirectory() override;
  void ReturnToHeldDirectory(int handle) override;
  void SetReadAhead(bool fReadAhead) override { fReadAhead_ = fReadAhead; }
  void SetNameFilter(const NameFilter* pFilter) override { pNameFilter_ = pFilter; }

  // Whether it has threads to read ahead with.
  bool ReadsAhead() const { return readAhead_ != nullptr; }
  // Waits until the threads that read ahead have nothing left they could
  // start and none is reading, so that a test knows what has been read
  // ahead; false when it has no such threads (nothing is ever read ahead).
  bool WaitForReadAheadIdle();
  // How many searches took the listing read ahead for them, and how many
  // found it read before a child process started and read in turn instead.
  uint64_t ListingsTakenAhead() const { return cTakenAhead_; }
  uint64_t StaleListingsDropped() const { return cStaleDropped_; }

 private:
  friend class DirSearch;
  // The child processes started so far.
  uint64_t ChildrenStarted() const;
  // Starts a search on the directory open on fd; see DosFindFirst.
  uint32_t StartSearch(std::unique_ptr<DirSearch> search, int fd, std::unique_ptr<Listing> listing,
                       std::string physicalPath, DirSearch** ppSearch, FILEFINDBUF3* pBuf);

  // Listings read ahead and found stale make the next searches read in turn.
  static constexpr int AHEAD_BACKOFF = 32;
  const ChildEvents* pEvents_;
  std::unique_ptr<ReadAhead> readAhead_;
  std::unique_ptr<LocalDateWords> dates_;
  bool fReadAhead_ = true;
  const NameFilter* pNameFilter_ = nullptr;
  int nAheadBackoff_ = 0;
  uint64_t cTakenAhead_ = 0;
  uint64_t cStaleDropped_ = 0;
};

// How many directory descriptors a walk may keep open at once, from the
// process's limit on open files (what the run needs besides is held back).
int DirectoryDescriptorBudget();

}  // namespace zu
