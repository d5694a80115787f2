// Directory search over one directory: names filtered by a wildcard pattern
// first, then only the matching entries are described (statx, and the DOS
// attribute word a file may carry as an extended attribute). One reading of
// the directory serves the entries and, when asked, the subdirectories the
// walk enters next.
#include "platform/find.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/epoch.h"
#include "platform/oserror.h"
#include "support/ascii.h"

namespace zu {

namespace {

constexpr size_t DIR_BUFFER_SIZE = 32768;
constexpr const char* DOS_ATTRIB_NAME = "user.DOSATTRIB";
// The bits the extended attribute may add; read-only and directory come from
// the file's mode alone.
constexpr uint32_t DOS_ATTRIB_BITS = FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED;
constexpr uint32_t EXCLUDING_BITS = FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY;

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
    } else if (p < pat.size() && (pat[p] == '?' || LowerAscii(pat[p]) == LowerAscii(name[s]))) {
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
  return pat.size() >= 2 && pat.substr(pat.size() - 2) == ".*" && MatchWild(pat.substr(0, pat.size() - 2), name);
}

// The zone's offset from UTC (seconds east) at an instant. Files of a tree
// mostly share a few dates, so the offset is kept for the quarter hour it
// holds across: a window is kept only when the offset at its start and at its
// end agree, and no zone changes its offset twice within a quarter hour.
class ZoneOffsets {
 public:
  bool OffsetAt(int64_t seconds, int64_t* pOffset) {
    const int64_t window = seconds >= 0 ? seconds / WINDOW : (seconds - WINDOW + 1) / WINDOW;
    if (fValid_ && window == window_) {
      *pOffset = offset_;
      return true;
    }
    int64_t atStart = 0, atEnd = 0;
    if (!Compute(window * WINDOW, &atStart)) return false;
    if (!Compute(window * WINDOW + WINDOW - 1, &atEnd)) return false;
    if (atStart == atEnd) {
      fValid_ = true;
      window_ = window;
      offset_ = atStart;
      *pOffset = atStart;
      return true;
    }
    fValid_ = false;
    return Compute(seconds, pOffset);
  }
  void Forget() { fValid_ = false; }

 private:
  static constexpr int64_t WINDOW = 900;
  static bool Compute(int64_t seconds, int64_t* pOffset) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm fields {};
    if (localtime_r(&t, &fields) == nullptr) return false;
    *pOffset = fields.tm_gmtoff;
    return true;
  }
  bool fValid_ = false;
  int64_t window_ = 0;
  int64_t offset_ = 0;
};
ZoneOffsets gZoneOffsets;

// Local wall-clock date and time words of a UTC instant; zero words for a
// time the words cannot hold.
void PackLocal(int64_t seconds, FDATE* pDate, FTIME* pTime) {
  *pDate = FDATE{};
  *pTime = FTIME{};
  int64_t offset = 0;
  if (!gZoneOffsets.OffsetAt(seconds, &offset)) return;
  const int64_t local = seconds + offset;
  const int64_t days = FloorDiv(local, 86400);
  const int64_t secs = local - days * 86400;
  const CivilDate date = CivilFromDays(days);
  if (date.year < 1980 || date.year > 1980 + 127) return;
  pDate->day = static_cast<uint16_t>(date.day);
  pDate->month = static_cast<uint16_t>(date.month);
  pDate->year = static_cast<uint16_t>(date.year - 1980);
  pTime->twosecs = static_cast<uint16_t>((secs % 60) / 2);
  pTime->minutes = static_cast<uint16_t>((secs / 60) % 60);
  pTime->hours = static_cast<uint16_t>(secs / 3600);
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
  return digits == 0 ? 0 : (bits & DOS_ATTRIB_BITS);
}

// Whether entries can be named through the directory descriptor under /proc.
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
  gZoneOffsets.Forget();
  known = true;
  lastSet = tz != nullptr;
  last = tz != nullptr ? tz : "";
}

uint32_t CodeForOpenError(int err) {
  if (err == ENOENT || err == ENOTDIR) return ERROR_PATH_NOT_FOUND;
  // A symbolic link where a directory was listed.
  if (err == ELOOP) return ERROR_PATH_NOT_FOUND;
  return ReturnCodeFromErrno(err);
}

// An entry of a directory read ahead, described by a worker thread: what the
// walk needs of its statx, and the bits of its extended attribute.
struct Described {
  size_t offset = 0;     // of the entry in its piece of the listing
  bool fFits = false;    // its name fits the search: described
  bool fOk = false;      // statx succeeded
  int err = 0;           // why it failed
  bool fSubdir = false;  // a real subdirectory the walk would enter
  int32_t bits = -1;     // the extended attribute's bits, -1 when not read
  struct statx stx {};
};

// A directory read ahead: its listing in pieces, the described entries of
// each, and the descriptor to go on reading from when it was too long to be
// read whole.
struct Listing {
  struct Piece {
    std::unique_ptr<char[]> buf;
    size_t len = 0;
    std::vector<Described> described;  // in offset order
  };
  int fd = -1;
  uint32_t rcOpen = NO_ERROR;
  uint32_t rcRead = NO_ERROR;
  uint64_t epoch = 0;  // the host epoch when it was read
  bool fComplete = false;
  std::vector<Piece> pieces;
  ~Listing() {
    if (fd >= 0) close(fd);
  }
};

// What a search asks of the entries; a listing read ahead serves only a
// search that asks the same.
struct AheadRequest {
  std::string pattern;
  bool matchAll = false;
  uint32_t mask = 0;
  bool fBits = false;     // read the extended attribute of the entries that fit
  bool fSubdirs = false;  // gather the subdirectories
  bool operator==(const AheadRequest&) const = default;
};

}  // namespace

class DirSearch {
 public:
  ~DirSearch() { CloseDescriptor(); }
  void CloseDescriptor() {
    if (dirfd >= 0) close(dirfd);
    dirfd = -1;
  }

  int dirfd = -1;
  uint32_t mask = 0;
  uint32_t entryMask = 0;  // what the entries' own bits are held against (EntryMask)
  uint32_t request = 0;    // the FIND_NO_*_DATE bits
  std::string pattern;
  bool matchAll = false;
  bool collectSubdirs = false;
  std::unique_ptr<char[]> buf;
  size_t len = 0;
  size_t pos = 0;
  bool atEnd = false;
  uint32_t rcRead = NO_ERROR;  // a failed reading of the directory
  uint64_t epoch = 0;          // the host epoch when the reading began
  std::vector<std::string> subdirs;
  std::string physicalPath;
  dev_t dev = 0;
  ino_t ino = 0;
  bool anchored = false;  // the directory is the current one instead of an open descriptor
  // The entry returned last, while its extended attribute is still to be read.
  std::string lastName;
  unsigned char lastType = DT_UNKNOWN;
  // Naming entries for getxattr where the call relative to the descriptor is missing.
  std::string xattrPath;
  size_t xattrPrefix = 0;
  bool xattrUnsupportedForFiles = false;
  // The directory as read ahead, while its pieces are taken.
  std::unique_ptr<Listing> listing;
  size_t iNextPiece = 0;
  const std::vector<Described>* pDescribed = nullptr;  // of the piece in buf
  size_t iDescribed = 0;
  int32_t lastAheadBits = -1;  // the last entry's attribute bits when read ahead
  AheadRequest request2;       // what it asks (for the listings read ahead for its subdirectories)
  bool fAheadParent = false;   // its subdirectories may be read ahead
  size_t cDescribed = 0;       // entries described: reading ahead pays off where there are some
};

namespace {

// getxattrat (Linux 6.13): the attribute of a name relative to the directory
// descriptor, without resolving the directory's path again for every entry.
// The number is the same on every architecture that has it.
#if defined(__x86_64__) || defined(__aarch64__)
constexpr long SYS_GETXATTRAT = 464;
#else
constexpr long SYS_GETXATTRAT = -1;
#endif
struct XattrArgs {
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};
std::atomic<bool> gGetxattratMissing{SYS_GETXATTRAT < 0};

// One read of the attribute's value; the result and errno as getxattr gives.
ssize_t GetDosAttribValue(DirSearch& search, const char* name, char* value, size_t size) {
  if (!gGetxattratMissing) {
    XattrArgs args{reinterpret_cast<uintptr_t>(value), static_cast<uint32_t>(size), 0};
    const long n = syscall(SYS_GETXATTRAT, search.dirfd, name, 0, DOS_ATTRIB_NAME, &args, sizeof args);
    // An older kernel, or a filter that refuses unknown calls.
    if (n >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<ssize_t>(n);
    gGetxattratMissing = true;
  }
  if (search.xattrPrefix == 0) {
    // Name the directory through its descriptor, which stays right whatever
    // the current directory is, or failing that by its physical path.
    if (ProcFdUsable()) {
      search.xattrPath = StrCat({"/proc/self/fd/", std::to_string(search.dirfd), "/"});
    } else {
      search.xattrPath = search.physicalPath + "/";
    }
    search.xattrPrefix = search.xattrPath.size();
  }
  search.xattrPath.resize(search.xattrPrefix);
  search.xattrPath += name;
  return getxattr(search.xattrPath.c_str(), DOS_ATTRIB_NAME, value, size);
}

// The DOS attribute bits an entry carries in its extended attribute, or 0.
uint32_t ReadDosAttrib(DirSearch& search, const char* name, unsigned char dtype) {
  if (search.dirfd < 0) return 0;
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

// The attribute bits of an entry for a worker thread: nothing shared is
// changed. -1 when the main thread must read them (a long value, or a way of
// reading that is not known to work yet).
int32_t ReadDosAttribAhead(int dirfd, const char* name) {
  char value[256];
  ssize_t n = -1;
  if (!gGetxattratMissing.load(std::memory_order_relaxed)) {
    XattrArgs args{reinterpret_cast<uintptr_t>(value), static_cast<uint32_t>(sizeof value), 0};
    n = static_cast<ssize_t>(syscall(SYS_GETXATTRAT, dirfd, name, 0, DOS_ATTRIB_NAME, &args, sizeof args));
    if (n < 0 && (errno == ENOSYS || errno == EPERM)) return -1;
  } else {
    if (!ProcFdUsable()) return -1;
    const std::string path = StrCat({"/proc/self/fd/", std::to_string(dirfd), "/", name});
    n = getxattr(path.c_str(), DOS_ATTRIB_NAME, value, sizeof value);
  }
  if (n >= 0) return static_cast<int32_t>(ParseDosAttrib(value, static_cast<size_t>(n)));
  if (errno == ERANGE) return -1;
  return 0;
}

bool IsDotsName(const char* name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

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

// What an entry's description asks of statx.
constexpr unsigned STATX_MASK =
    STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME | STATX_INO;
// At most this many pieces of a directory are read ahead; a longer directory
// is read on from its descriptor by the walk itself.
constexpr size_t AHEAD_PIECES = 2;

// Whether a name would be described by a search asking req.
bool FitsRequest(const AheadRequest& req, const char* name, unsigned char dtype) {
  const size_t nameLen = std::strlen(name);
  if (nameLen >= CCHMAXPATHCOMP) return false;
  if ((req.mask & MUST_HAVE_DIRECTORY) != 0) return false;
  if (name[0] == '.' && !IsDotsName(name) && (EntryMask(req.mask, req.pattern) & FILE_HIDDEN) == 0) return false;
  if (dtype == DT_DIR && (req.mask & FILE_DIRECTORY) == 0) return false;
  return req.matchAll || MatchPattern(req.pattern, std::string_view(name, nameLen));
}

// Reads and describes the subdirectory name of the directory parentFd (a
// worker thread's part).
std::unique_ptr<Listing> ReadAhead(int parentFd, const std::string& name, const AheadRequest& req) {
  auto listing = std::make_unique<Listing>();
  listing->epoch = gHostEpoch;
  const int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    listing->rcOpen = CodeForOpenError(errno);
    return listing;
  }
  listing->fd = fd;
  for (size_t iPiece = 0; iPiece < AHEAD_PIECES; ++iPiece) {
    Listing::Piece piece;
    piece.buf = std::make_unique_for_overwrite<char[]>(DIR_BUFFER_SIZE);
    ssize_t n;
    do {
      n = getdents64(fd, piece.buf.get(), DIR_BUFFER_SIZE);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      if (n < 0) listing->rcRead = ReturnCodeFromErrno(errno);
      listing->fComplete = true;
      break;
    }
    piece.len = static_cast<size_t>(n);
    for (size_t pos = 0; pos < piece.len;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(piece.buf.get() + pos);
      Described d;
      d.offset = pos;
      d.fFits = FitsRequest(req, entry->d_name, entry->d_type);
      if (d.fFits) {
        d.fOk = statx(fd, entry->d_name, AT_NO_AUTOMOUNT, STATX_MASK, &d.stx) == 0 ||
                statx(fd, entry->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MASK, &d.stx) == 0;
        if (!d.fOk) d.err = errno;
      }
      if (req.fSubdirs && SubdirectoryByName(entry->d_name, req.mask)) {
        if (entry->d_type == DT_DIR) {
          d.fSubdir = true;
        } else if (entry->d_type == DT_UNKNOWN) {
          struct statx type {};
          d.fSubdir = statx(fd, entry->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &type) == 0 &&
                      S_ISDIR(type.stx_mode);
        }
      }
      if (!IsDotsName(entry->d_name) && (d.fSubdir || (d.fFits && d.fOk && req.fBits))) {
        d.bits = ReadDosAttribAhead(fd, entry->d_name);
      }
      if (d.fFits || d.fSubdir) piece.described.push_back(d);
      pos += entry->d_reclen;
    }
    listing->pieces.push_back(std::move(piece));
  }
  return listing;
}

// Worker threads that read the subdirectories the walk will enter next, each
// its own directory, while the walk goes on. The queue holds them in the
// order the walk visits them; a few are read at a time, so that memory and
// descriptors stay bounded.
class ReadAheadPool {
 public:
  static ReadAheadPool& Instance() {
    static ReadAheadPool pool;
    return pool;
  }
  bool Available() const { return !threads_.empty(); }

  // The subdirectories of parent, to be visited next (before everything queued).
  void Enqueue(const DirSearch* parent, int parentFd, const std::vector<std::string>& names, const AheadRequest& req) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = names.rbegin(); it != names.rend(); ++it) {
        auto task = std::make_shared<Task>();
        task->parent = parent;
        task->parentFd = parentFd;
        task->name = *it;
        task->req = req;
        tasks_.push_front(std::move(task));
      }
    }
    wake_.notify_all();
  }

  // The listing read ahead for this subdirectory, or nullptr (then the walk
  // reads it itself). Waits while a worker reads it.
  std::unique_ptr<Listing> Take(const DirSearch* parent, std::string_view name, const AheadRequest& req) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      auto it = Find(parent, name);
      if (it == tasks_.end()) return nullptr;
      std::shared_ptr<Task> task = *it;
      if (task->state == Task::RUNNING) {
        done_.wait(lock);
        continue;
      }
      tasks_.erase(it);
      if (task->state == Task::QUEUED || !(task->req == req)) return nullptr;
      --slots_;
      wake_.notify_all();
      return std::move(task->listing);
    }
  }

  // Waits until no worker reads and no queued task may start; false when
  // there are no workers.
  bool WaitUntilIdle() {
    if (threads_.empty()) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] {
      for (const auto& task : tasks_) {
        if (task->state == Task::RUNNING) return false;
      }
      TaskList::iterator task, drop;
      return !StartableTask(&task, &drop);
    });
    return true;
  }

  // parent closes its descriptor: nothing of it may be read any more.
  void Forget(const DirSearch* parent) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] {
      for (const auto& task : tasks_) {
        if (task->parent == parent && task->state == Task::RUNNING) return false;
      }
      return true;
    });
    for (auto it = tasks_.begin(); it != tasks_.end();) {
      if ((*it)->parent == parent) {
        if ((*it)->state == Task::READY) --slots_;
        it = tasks_.erase(it);
      } else {
        ++it;
      }
    }
    wake_.notify_all();
  }

 private:
  struct Task {
    enum State { QUEUED, RUNNING, READY } state = QUEUED;
    const DirSearch* parent = nullptr;
    int parentFd = -1;
    std::string name;
    AheadRequest req;
    std::unique_ptr<Listing> listing;
  };
  using TaskList = std::deque<std::shared_ptr<Task>>;

  ReadAheadPool() {
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    const long workers = cpus <= 1 ? 0 : (cpus - 1 > 3 ? 3 : cpus - 1);
    slotsMax_ = static_cast<size_t>(workers) * 2;
    // The workers take no signal: the ending signals are the main thread's.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    for (long i = 0; i < workers; ++i) threads_.emplace_back([this] { Serve(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  ~ReadAheadPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  TaskList::iterator Find(const DirSearch* parent, std::string_view name) {
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
      if ((*it)->parent == parent && (*it)->name == name) return it;
    }
    return tasks_.end();
  }

  // The nearest queued task, if it may start now: there is a free slot, or
  // *pDrop is the farthest listing read ahead that lies after it in the walk,
  // to be dropped to make room (tasks_.end() when there is a free slot).
  bool StartableTask(TaskList::iterator* pTask, TaskList::iterator* pDrop) {
    auto first = tasks_.end();
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
      if ((*it)->state == Task::QUEUED) {
        first = it;
        break;
      }
    }
    if (first == tasks_.end()) return false;
    *pTask = first;
    *pDrop = tasks_.end();
    if (slots_ < slotsMax_) return true;
    for (auto it = tasks_.end(); it != first + 1;) {
      --it;
      if ((*it)->state == Task::READY) {
        *pDrop = it;
        return true;
      }
    }
    return false;
  }

  // The nearest queued task, started, or nullptr when none may start.
  std::shared_ptr<Task> NextTask() {
    TaskList::iterator task, drop;
    if (!StartableTask(&task, &drop)) return nullptr;
    if (drop != tasks_.end()) {
      (*drop)->listing.reset();
      (*drop)->state = Task::QUEUED;
      --slots_;
    }
    ++slots_;
    (*task)->state = Task::RUNNING;
    return *task;
  }

  void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      std::shared_ptr<Task> task;
      wake_.wait(lock, [&] { return stop_ || (task = NextTask()) != nullptr; });
      if (stop_) return;
      lock.unlock();
      std::unique_ptr<Listing> listing = ReadAhead(task->parentFd, task->name, task->req);
      lock.lock();
      task->listing = std::move(listing);
      task->state = Task::READY;
      done_.notify_all();
    }
  }

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  TaskList tasks_;
  size_t slots_ = 0;  // tasks running or read and not yet taken
  size_t slotsMax_ = 0;
  bool stop_ = false;
};

// A real subdirectory the walk enters: not a link, not "." or "..", and
// hidden (a dot name, or by its extended attribute) or system only when the
// search's mask holds that bit.
void ConsiderSubdirectory(DirSearch& search, const char* name, unsigned char dtype, const Described* pAhead) {
  if (!SubdirectoryByName(name, search.mask)) return;
  const uint32_t excluded = (FILE_HIDDEN | FILE_SYSTEM) & ~search.mask;
  if (pAhead != nullptr) {
    if (!pAhead->fSubdir) return;
    const uint32_t bits = pAhead->bits >= 0 ? static_cast<uint32_t>(pAhead->bits) : ReadDosAttrib(search, name, DT_DIR);
    if ((bits & excluded) == 0) search.subdirs.emplace_back(name);
    return;
  }
  if (dtype == DT_UNKNOWN) {
    struct statx stx {};
    if (statx(search.dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &stx) != 0) return;
    if (!S_ISDIR(stx.stx_mode)) return;
  } else if (dtype != DT_DIR) {
    return;
  }
  if ((ReadDosAttrib(search, name, DT_DIR) & excluded) != 0) return;
  search.subdirs.emplace_back(name);
}

// The record of an entry that was listed but cannot be described (its
// directory may be read but not searched, say): its name, the bits its name
// and listing give, and the reason. An entry gone since it was listed is
// passed over. Returns whether there is such a record.
bool UndescribedEntry(const char* name, size_t nameLen, unsigned char dtype, uint32_t attr, int err,
                      FILEFINDBUF3* pBuf) {
  if (err == ENOENT) return false;
  *pBuf = FILEFINDBUF3{};
  std::memcpy(pBuf->achName, name, nameLen);
  pBuf->achName[nameLen] = '\0';
  pBuf->attrFile = attr | (dtype == DT_DIR ? FILE_DIRECTORY : 0);
  pBuf->rcDescribe = ReturnCodeFromErrno(err);
  return true;
}

// Decides whether one directory entry is returned, and fills the record if so.
bool TakeEntry(DirSearch& search, const char* name, unsigned char dtype, FILEFINDBUF3* pBuf, const Described* pAhead) {
  const size_t nameLen = std::strlen(name);
  if (nameLen >= sizeof pBuf->achName) return false;
  if (!search.matchAll && !MatchPattern(search.pattern, std::string_view(name, nameLen))) return false;

  const bool dots = IsDotsName(name);
  uint32_t attr = (name[0] == '.' && !dots) ? FILE_HIDDEN : 0;
  const uint32_t mask = search.entryMask;
  if ((attr & ~mask) != 0) return false;

  struct statx stx {};
  bool described = false;
  ++search.cDescribed;
  if ((mask & MUST_HAVE_DIRECTORY) != 0) {
    // Real directories only: a symbolic link to one is not entered.
    if (dtype == DT_UNKNOWN) {
      if (statx(search.dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MASK, &stx) != 0) return false;
      if (!S_ISDIR(stx.stx_mode)) return false;
      described = true;
    } else if (dtype != DT_DIR) {
      return false;
    }
    attr |= FILE_DIRECTORY;
  } else {
    if (dtype == DT_DIR && (mask & FILE_DIRECTORY) == 0) return false;
    if (pAhead != nullptr && pAhead->fFits) {
      if (!pAhead->fOk) return UndescribedEntry(name, nameLen, dtype, attr, pAhead->err, pBuf);
      stx = pAhead->stx;
    } else if (statx(search.dirfd, name, AT_NO_AUTOMOUNT, STATX_MASK, &stx) != 0 &&
               // A link stands for its target; a dangling one for itself.
               statx(search.dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MASK, &stx) != 0) {
      return UndescribedEntry(name, nameLen, dtype, attr, errno, pBuf);
    }
    described = true;
    if (S_ISDIR(stx.stx_mode)) attr |= FILE_DIRECTORY;
  }
  if ((attr & EXCLUDING_BITS & ~mask) != 0) return false;

  const bool fDefer = (mask & FIND_DEFER_EXTENDED) != 0 && (mask & MUST_HAVE_DIRECTORY) == 0;
  // "." and ".." carry no attribute word of their own worth a call.
  const int32_t aheadBits = pAhead != nullptr && pAhead->fFits ? pAhead->bits : -1;
  if (!fDefer && !dots) {
    attr |= aheadBits >= 0 ? static_cast<uint32_t>(aheadBits) : ReadDosAttrib(search, name, dtype);
    if ((attr & EXCLUDING_BITS & ~mask) != 0) return false;
  }

  *pBuf = FILEFINDBUF3{};
  if (fDefer) {
    search.lastName.assign(name, nameLen);
    search.lastType = dtype;
    search.lastAheadBits = dots ? 0 : aheadBits;
  }
  std::memcpy(pBuf->achName, name, nameLen);
  pBuf->achName[nameLen] = '\0';
  if (described) {
    if ((stx.stx_mode & S_IWUSR) == 0) attr |= FILE_READONLY;
    // A directory has no size of its own, as on the file systems the record
    // was designed for.
    pBuf->cbFile = S_ISDIR(stx.stx_mode) ? 0 : stx.stx_size;
    if ((search.request & FIND_NO_WRITE_DATE) == 0) {
      PackLocal(stx.stx_mtime.tv_sec, &pBuf->fdateLastWrite, &pBuf->ftimeLastWrite);
    }
    if ((search.request & FIND_NO_ACCESS_DATE) == 0) {
      PackLocal(stx.stx_atime.tv_sec, &pBuf->fdateLastAccess, &pBuf->ftimeLastAccess);
    }
    if ((search.request & FIND_NO_CREATE_DATE) == 0 && (stx.stx_mask & STATX_BTIME) != 0) {
      PackLocal(stx.stx_btime.tv_sec, &pBuf->fdateCreation, &pBuf->ftimeCreation);
    }
    pBuf->idDevice = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    pBuf->idInode = stx.stx_ino;
  }
  pBuf->attrFile = attr;
  return true;
}

// Reads the next piece of the listing (or takes it from the listing read
// ahead); false at the end or on a failure.
bool FillBuffer(DirSearch& search) {
  if (search.atEnd || search.dirfd < 0) return false;
  search.pDescribed = nullptr;
  search.iDescribed = 0;
  if (search.listing) {
    Listing& listing = *search.listing;
    if (search.iNextPiece < listing.pieces.size()) {
      Listing::Piece& piece = listing.pieces[search.iNextPiece++];
      search.buf = std::move(piece.buf);
      search.len = piece.len;
      search.pos = 0;
      search.pDescribed = &piece.described;
      return true;
    }
    if (listing.fComplete) {
      search.rcRead = listing.rcRead;
      search.atEnd = true;
      search.buf.reset();
      search.len = search.pos = 0;
      return false;
    }
  }
  if (!search.buf) search.buf = std::make_unique_for_overwrite<char[]>(DIR_BUFFER_SIZE);
  ssize_t n;
  do {
    n = getdents64(search.dirfd, search.buf.get(), DIR_BUFFER_SIZE);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    if (n < 0) search.rcRead = ReturnCodeFromErrno(errno);
    search.atEnd = true;
    search.buf.reset();  // the listing is done; its buffer is not kept
    search.len = search.pos = 0;
    return false;
  }
  search.len = static_cast<size_t>(n);
  search.pos = 0;
  return true;
}

// The entry at offset of the current piece as read ahead, while that still
// holds: a child process that has started since may have changed it.
const Described* AheadFor(DirSearch& search, size_t offset) {
  if (search.pDescribed == nullptr) return nullptr;
  if (search.listing->epoch != gHostEpoch) {
    search.pDescribed = nullptr;
    return nullptr;
  }
  const std::vector<Described>& described = *search.pDescribed;
  while (search.iDescribed < described.size() && described[search.iDescribed].offset < offset) ++search.iDescribed;
  if (search.iDescribed >= described.size() || described[search.iDescribed].offset != offset) return nullptr;
  return &described[search.iDescribed];
}

// The empty record an entry read ahead but not described leaves: such an
// entry is neither fitting nor a subdirectory.
const Described NOT_DESCRIBED{};

uint32_t NextEntry(DirSearch& search, FILEFINDBUF3* pBuf) {
  search.lastName.clear();
  search.lastAheadBits = -1;
  for (;;) {
    if (search.pos >= search.len && !FillBuffer(search)) {
      return search.rcRead != NO_ERROR ? search.rcRead : ERROR_NO_MORE_FILES;
    }
    const size_t offset = search.pos;
    const auto* entry = reinterpret_cast<const struct dirent64*>(search.buf.get() + offset);
    search.pos += entry->d_reclen;
    // In a piece read ahead, an entry without a description needs none.
    const Described* pAhead = AheadFor(search, offset);
    if (pAhead == nullptr && search.pDescribed != nullptr) pAhead = &NOT_DESCRIBED;
    if (search.collectSubdirs) ConsiderSubdirectory(search, entry->d_name, entry->d_type, pAhead);
    if (pAhead == &NOT_DESCRIBED) continue;
    if (TakeEntry(search, entry->d_name, entry->d_type, pBuf, pAhead)) return NO_ERROR;
  }
}

// The listing read again from its start for the subdirectories alone.
uint32_t RereadSubdirectories(DirSearch& search) {
  if (search.dirfd < 0) return ERROR_INVALID_HANDLE;
  // What was read ahead no longer counts: the directory itself is read again.
  search.listing.reset();
  search.pDescribed = nullptr;
  if (lseek(search.dirfd, 0, SEEK_SET) < 0) return ReturnCodeFromErrno(errno);
  search.subdirs.clear();
  search.atEnd = false;
  search.rcRead = NO_ERROR;
  search.len = search.pos = 0;
  while (FillBuffer(search)) {
    while (search.pos < search.len) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(search.buf.get() + search.pos);
      search.pos += entry->d_reclen;
      ConsiderSubdirectory(search, entry->d_name, entry->d_type, nullptr);
    }
  }
  return search.rcRead;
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

bool WildcardMatch(std::string_view pattern, std::string_view name) { return MatchPattern(pattern, name); }

bool WaitForReadAheadIdle() { return ReadAheadPool::Instance().WaitUntilIdle(); }

uint32_t HostFileSystem::DosFindFirst(const SearchPlace& place, std::string_view pattern, uint32_t ulAttrMask,
                                      HDIR* phdir, FILEFINDBUF3* pBuf) {
  if (phdir == nullptr) return ERROR_INVALID_PARAMETER;
  *phdir = nullptr;
  if (pBuf == nullptr) return ERROR_INVALID_PARAMETER;

  auto search = std::make_unique<DirSearch>();
  search->mask = ulAttrMask;
  search->collectSubdirs = (ulAttrMask & FIND_COLLECT_SUBDIRS) != 0;
  search->request = ulAttrMask & (FIND_NO_WRITE_DATE | FIND_NO_ACCESS_DATE | FIND_NO_CREATE_DATE);
  search->mask &=
      ~(FIND_COLLECT_SUBDIRS | FIND_NO_WRITE_DATE | FIND_NO_ACCESS_DATE | FIND_NO_CREATE_DATE | FIND_AHEAD_EXTENDED);
  search->pattern = std::string(pattern.empty() ? std::string_view("*.*") : pattern);
  search->matchAll = search->pattern == "*" || search->pattern == "*.*";
  search->entryMask = EntryMask(search->mask, search->pattern);
  search->request2 = AheadRequest{search->pattern, search->matchAll, search->mask,
                                  (ulAttrMask & FIND_DEFER_EXTENDED) == 0 || (ulAttrMask & FIND_AHEAD_EXTENDED) != 0,
                                  search->collectSubdirs};

  int fd = -1;
  const std::string dir(place.dir.empty() ? std::string_view(".") : place.dir);
  if (place.hdirParent != nullptr) {
    DirSearch& parent = *place.hdirParent;
    if (!parent.anchored && parent.dirfd < 0) return ERROR_INVALID_HANDLE;
    if (parent.fAheadParent) {
      std::unique_ptr<Listing> listing = ReadAheadPool::Instance().Take(&parent, dir, search->request2);
      if (listing && listing->epoch != gHostEpoch) {
        // Commands ran since it was read: it may no longer hold.
        listing.reset();
        nAheadBackoff_ = AHEAD_BACKOFF;
        ++cStaleDropped_;
      }
      if (listing) ++cTakenAhead_;
      if (listing && listing->rcOpen != NO_ERROR) return listing->rcOpen;
      if (listing) {
        fd = listing->fd;
        listing->fd = -1;
        search->epoch = listing->epoch;
        search->listing = std::move(listing);
      }
    }
    if (fd < 0) {
      const int base = parent.anchored ? AT_FDCWD : parent.dirfd;
      fd = openat(base, dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    }
  } else {
    if (dir.size() >= PATH_MAX) return ERROR_FILENAME_EXCED_RANGE;
    fd =
        openat(place.baseFd >= 0 ? place.baseFd : AT_FDCWD, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  }
  if (fd < 0) return CodeForOpenError(errno);

  search->dirfd = fd;
  if (!search->listing) search->epoch = gHostEpoch;
  if (place.hdirParent != nullptr) {
    const std::string& parentPath = place.hdirParent->physicalPath;
    if (!parentPath.empty()) search->physicalPath = StrCat({parentPath == "/" ? "" : parentPath, "/", dir});
  } else {
    search->physicalPath = PathOfDescriptor(fd, place.baseFd, dir);
  }

  RefreshZone();
  *phdir = search.release();
  const uint32_t rc = NextEntry(**phdir, pBuf);
  if (rc != NO_ERROR && rc != ERROR_NO_MORE_FILES) {
    DosFindClose(*phdir);
    *phdir = nullptr;
  }
  return rc;
}

uint32_t HostFileSystem::DosFindNext(HDIR hdir, FILEFINDBUF3* pBuf) {
  if (hdir == nullptr) return ERROR_NO_MORE_FILES;
  if (pBuf == nullptr) return ERROR_INVALID_PARAMETER;
  return NextEntry(*hdir, pBuf);
}

uint32_t HostFileSystem::DosFindClose(HDIR hdir) {
  if (hdir != nullptr && hdir->fAheadParent) ReadAheadPool::Instance().Forget(hdir);
  delete hdir;
  return NO_ERROR;
}

uint32_t HostFileSystem::TakeSubdirectories(HDIR hdir, std::vector<std::string>* pNames) {
  if (hdir == nullptr || pNames == nullptr) return ERROR_INVALID_PARAMETER;
  pNames->clear();
  DirSearch& search = *hdir;
  if (!search.collectSubdirs) return ERROR_INVALID_PARAMETER;
  // The rest of the listing, in case the entries were not read to the end.
  FILEFINDBUF3 scratch;
  while (!search.atEnd) NextEntry(search, &scratch);
  if (search.rcRead == NO_ERROR && search.epoch != gHostEpoch) {
    const uint32_t rc = RereadSubdirectories(search);
    if (rc != NO_ERROR) return rc;
  }
  if (search.rcRead != NO_ERROR) return search.rcRead;
  pNames->swap(search.subdirs);
  // The walk enters them next: the workers read them meanwhile.
  if (nAheadBackoff_ > 0) {
    --nAheadBackoff_;
  } else if (fReadAhead_ && !pNames->empty() && search.cDescribed > 0 && search.dirfd >= 0 && !search.anchored &&
             (search.mask & MUST_HAVE_DIRECTORY) == 0 && ReadAheadPool::Instance().Available()) {
    search.fAheadParent = true;
    ReadAheadPool::Instance().Enqueue(&search, search.dirfd, *pNames, search.request2);
  }
  return NO_ERROR;
}

bool HostFileSystem::CompleteEntry(HDIR hdir, const FILEFINDBUF3& entry, uint32_t* pulAttr) {
  uint32_t attr = entry.attrFile;
  if (hdir != nullptr && !hdir->lastName.empty() && hdir->lastName == entry.achName) {
    DirSearch& search = *hdir;
    attr |= search.lastAheadBits >= 0 && search.listing && search.listing->epoch == gHostEpoch
                ? static_cast<uint32_t>(search.lastAheadBits)
                : ReadDosAttrib(search, entry.achName, search.lastType);
    if ((attr & EXCLUDING_BITS & ~search.entryMask) != 0) return false;
  }
  *pulAttr = attr;
  return true;
}

const std::string& HostFileSystem::PhysicalPath(HDIR hdir) {
  static const std::string NONE;
  return hdir != nullptr ? hdir->physicalPath : NONE;
}

int HostFileSystem::DirectoryDescriptor(HDIR hdir) { return hdir != nullptr ? hdir->dirfd : -1; }

uint32_t HostFileSystem::AnchorAtCurrent(HDIR hdir) {
  if (hdir == nullptr || hdir->dirfd < 0) return ERROR_INVALID_HANDLE;
  if (hdir->fAheadParent) {
    ReadAheadPool::Instance().Forget(hdir);
    hdir->fAheadParent = false;
  }
  // Its identity, to check the way back: asked for only where a walk anchors.
  struct stat st {};
  if (fstat(hdir->dirfd, &st) != 0) return ReturnCodeFromErrno(errno);
  hdir->dev = st.st_dev;
  hdir->ino = st.st_ino;
  BumpHostEpoch();
  if (fchdir(hdir->dirfd) != 0) return ReturnCodeFromErrno(errno);
  hdir->CloseDescriptor();
  hdir->anchored = true;
  return NO_ERROR;
}

uint32_t HostFileSystem::ReturnToAnchor(HDIR hdir) {
  if (hdir == nullptr || !hdir->anchored) return ERROR_INVALID_HANDLE;
  BumpHostEpoch();
  if (chdir("..") != 0) return ReturnCodeFromErrno(errno);
  struct stat st {};
  if (stat(".", &st) != 0) return ReturnCodeFromErrno(errno);
  // Moved or replaced while its subdirectory was walked.
  if (st.st_dev != hdir->dev || st.st_ino != hdir->ino) return ERROR_PATH_NOT_FOUND;
  return NO_ERROR;
}

int HostFileSystem::HoldCurrentDirectory() { return open(".", O_PATH | O_DIRECTORY | O_CLOEXEC); }

void HostFileSystem::ReturnToHeldDirectory(int handle) {
  if (handle < 0) return;
  BumpHostEpoch();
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
