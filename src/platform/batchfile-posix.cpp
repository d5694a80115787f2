// The batch file's services on the host.
#include "platform/batchfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "platform/filesys.h"
#include "platform/oserror.h"
#include "platform/signals.h"
#include "support/ascii.h"

namespace zu {

namespace {

// Writes all bytes, resuming after partial writes and interruptions.
uint32_t WriteAll(int fd, const char* p, size_t cb, size_t* pcbWritten) {
  size_t done = 0;
  uint32_t rc = NO_ERROR;
  while (done < cb) {
    const ssize_t n = write(fd, p + done, cb - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      rc = ReturnCodeFromErrno(errno);
      break;
    }
    if (n == 0) {
      rc = ERROR_WRITE_FAULT;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (pcbWritten != nullptr) *pcbWritten = done;
  return rc;
}

// A part no other run will pick: letters and digits from the kernel's
// random source. Without one, the process id, the clock's nanoseconds and a
// count of the calls mixed, so that every attempt still names another file.
std::string UniquePart() {
  static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static uint64_t cCalls = 0;
  ++cCalls;
  unsigned char bytes[10];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t seed = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(now.tv_nsec) ^
                    (static_cast<uint64_t>(now.tv_sec) << 20) ^ (cCalls * 0xD1B54A32D192ED03ull);
    for (unsigned char& b : bytes) {
      seed ^= seed >> 33;
      seed *= 0xFF51AFD7ED558CCDull;
      seed ^= seed >> 29;
      b = static_cast<unsigned char>(seed);
    }
  }
  std::string part;
  for (unsigned char b : bytes) part += ALPHABET[b % (sizeof ALPHABET - 1)];
  return part;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Copies the content of fd (from its start) to out.
uint32_t CopyContent(int fd, int out) {
  char buf[65536];
  off_t offset = 0;
  for (;;) {
    const ssize_t n = pread(fd, buf, sizeof buf, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ReturnCodeFromErrno(errno);
    }
    if (n == 0) return NO_ERROR;
    const uint32_t rc = WriteAll(out, buf, static_cast<size_t>(n), nullptr);
    if (rc != NO_ERROR) return rc;
    offset += n;
  }
}

// A descriptor connected to the socket at path (a stream socket, else a
// datagram one); -1 with errno when there is none.
int ConnectSocket(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  path.copy(addr.sun_path, path.size());
  for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
    const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
    const int err = errno;
    close(fd);
    errno = err;
    if (err != EPROTOTYPE) return -1;
  }
  return -1;
}

// The standard stream (1 or 2) that is open on the file st describes, or -1.
int StandardStreamOn(const struct stat& st) {
  for (const int fd : {1, 2}) {
    struct stat stStream {};
    if (fstat(fd, &stStream) == 0 && SameFile(stStream, st)) return fd;
  }
  return -1;
}

// True when the directory others may write without the sticky bit: users
// other than this one (root aside) may then remove or rename its entries.
bool SharedWithoutStickyBit(const struct stat& st) {
  if ((st.st_mode & S_ISVTX) != 0) return false;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return true;
  return st.st_uid != geteuid() && st.st_uid != 0 && (st.st_mode & S_IWUSR) != 0;
}

class HostScriptFile final : public ScriptFile {
 public:
  HostScriptFile(int fd, std::string path, FileIdentity id, TemporaryFileRegistration reg)
      : fd_(fd), path_(std::move(path)), id_(id), reg_(std::move(reg)) {}
  // The file is the run's own temporary: it never outlives its object.
  ~HostScriptFile() override {
    if (fd_ >= 0) Delete();
  }

  uint32_t Write(std::string_view data, size_t* pcbWritten) override {
    if (fd_ < 0) {
      if (pcbWritten != nullptr) *pcbWritten = 0;
      return ERROR_INVALID_HANDLE;
    }
    size_t cb = 0;
    const uint32_t rc = WriteAll(fd_, data.data(), data.size(), &cb);
    cbWritten_ += cb;
    if (pcbWritten != nullptr) *pcbWritten = cb;
    return rc;
  }
  const std::string& Path() const override { return path_; }
  FileIdentity Identity() const override { return id_; }

  bool PathStillNamesIt() const override {
    struct stat st {};
    return lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && id_.Matches(st.st_dev, st.st_ino);
  }

  int Descriptor() const override { return fd_; }

  uint32_t ReadAppended(size_t cbMax, std::string* pText) override {
    pText->clear();
    if (fd_ < 0) return ERROR_INVALID_HANDLE;
    pText->resize(cbMax);
    ssize_t n;
    while ((n = pread(fd_, pText->data(), cbMax, static_cast<off_t>(cbWritten_))) < 0 && errno == EINTR) {
    }
    if (n < 0) {
      pText->clear();
      return ReturnCodeFromErrno(errno);
    }
    pText->resize(static_cast<size_t>(n));
    return NO_ERROR;
  }

  uint32_t Delete() override {
    uint32_t rc = NO_ERROR;
    // Only the file's own name is removed: a name that someone has pointed
    // elsewhere is left alone.
    if (PathStillNamesIt()) {
      if (unlink(path_.c_str()) != 0) rc = ReturnCodeFromErrno(errno);
    }
    reg_.Release();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return rc;
  }

  uint32_t SaveAs(const char* pszName) override;

  uint32_t CopyToStandardOutput() override {
    if (fd_ < 0) return ERROR_INVALID_HANDLE;
    std::fflush(stdout);  // what zu itself wrote comes first
    return CopyContent(fd_, 1);
  }

 private:
  // Writes the content into the device, FIFO or socket pszName names: st is
  // what was found there; fFollow whether a link to it may be followed.
  uint32_t WriteInto(const std::string& name, const struct stat& st, bool fFollow);
  // Writes the content to a temporary beside name and renames it over name;
  // pKeep: the regular file replaced, whose permissions, owner and group the
  // new one takes.
  uint32_t ReplaceWith(const std::string& name, const struct stat* pKeep);

  int fd_;
  size_t cbWritten_ = 0;  // what Write put in the file
  std::string path_;
  FileIdentity id_;
  TemporaryFileRegistration reg_;
};

uint32_t HostScriptFile::SaveAs(const char* pszName) {
  if (pszName == nullptr || *pszName == '\0') return ERROR_INVALID_PARAMETER;
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  const std::string name(pszName);
  if (name.size() >= PATH_MAX) return ERROR_FILENAME_EXCED_RANGE;
  struct stat stName {};
  if (lstat(name.c_str(), &stName) != 0) return ReplaceWith(name, nullptr);
  if (id_.Matches(stName.st_dev, stName.st_ino)) return ERROR_SHARING_VIOLATION;  // the batch file itself
  if (S_ISDIR(stName.st_mode) || S_ISBLK(stName.st_mode)) return ERROR_ACCESS_DENIED;
  if (S_ISCHR(stName.st_mode) || S_ISFIFO(stName.st_mode) || S_ISSOCK(stName.st_mode)) {
    return WriteInto(name, stName, false);
  }
  if (S_ISLNK(stName.st_mode) && (stName.st_uid == geteuid() || stName.st_uid == 0)) {
    // A link of this user's or root's (such as /dev/stdout) leads where it
    // points; one of anybody else's is only ever replaced.
    struct stat stTarget {};
    if (stat(name.c_str(), &stTarget) == 0) {
      if (id_.Matches(stTarget.st_dev, stTarget.st_ino)) return ERROR_SHARING_VIOLATION;
      if (S_ISBLK(stTarget.st_mode)) return ERROR_ACCESS_DENIED;
      if (S_ISCHR(stTarget.st_mode) || S_ISFIFO(stTarget.st_mode) || S_ISSOCK(stTarget.st_mode) ||
          StandardStreamOn(stTarget) >= 0) {
        return WriteInto(name, stTarget, true);
      }
    }
  }
  return ReplaceWith(name, S_ISREG(stName.st_mode) ? &stName : nullptr);
}

uint32_t HostScriptFile::WriteInto(const std::string& name, const struct stat& st, bool fFollow) {
  std::fflush(stdout);  // what zu itself wrote comes first
  const int stream = StandardStreamOn(st);
  if (stream >= 0) return CopyContent(fd_, stream);
  int out = open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (fFollow ? 0 : O_NOFOLLOW));
  if (out < 0 && errno == ENXIO && S_ISSOCK(st.st_mode)) {
    out = ConnectSocket(name);
  } else if (out >= 0) {
    // Still what was looked at: nothing put in its place since is written.
    struct stat stOpened {};
    if (fstat(out, &stOpened) != 0 || !SameFile(stOpened, st)) {
      close(out);
      return ERROR_ACCESS_DENIED;
    }
  }
  if (out < 0) return ReturnCodeFromErrno(errno);
  uint32_t rc = CopyContent(fd_, out);
  if (close(out) != 0 && rc == NO_ERROR && errno != EINTR) rc = ReturnCodeFromErrno(errno);
  return rc;
}

uint32_t HostScriptFile::ReplaceWith(const std::string& name, const struct stat* pKeep) {
  // The temporary sits beside the name, so that the rename stays on one file
  // system and replaces the name (never what a link there points to).
  const std::string dir = DirectoryOf(name);
  std::string temp;
  int out = -1;
  // No ending signal comes between the temporary's making and its
  // registration.
  std::optional<EndingSignalsHeld> held(std::in_place);
  for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
    temp = StrCat({dir == "/" ? std::string_view() : std::string_view(dir), "/.zu-save-", UniquePart()});
    out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (out < 0 && errno != EEXIST) return ReturnCodeFromErrno(errno);
  }
  if (out < 0) return ERROR_FILE_EXISTS;
  out = AboveStandardStreams(out);
  if (out < 0) {
    const uint32_t rc = ReturnCodeFromErrno(errno);
    unlink(temp.c_str());
    return rc;
  }
  TemporaryFileRegistration tempReg(temp);
  held.reset();

  uint32_t rc = CopyContent(fd_, out);
  if (rc == NO_ERROR && pKeep != nullptr) {
    // The owner and group where this process may give them (root: both; a
    // user: a group the user is in), then the permission bits, which a
    // change of owner may have cleared.
    if (geteuid() == 0) {
      (void)!fchown(out, pKeep->st_uid, pKeep->st_gid);
    } else if (pKeep->st_gid != getegid()) {
      (void)!fchown(out, static_cast<uid_t>(-1), pKeep->st_gid);
    }
    if (fchmod(out, pKeep->st_mode & 0777) != 0) rc = ReturnCodeFromErrno(errno);
  }
  // The content is on the disk before the name is moved to it.
  if (rc == NO_ERROR && fsync(out) != 0) rc = ReturnCodeFromErrno(errno);
  if (close(out) != 0 && rc == NO_ERROR && errno != EINTR) rc = ReturnCodeFromErrno(errno);
  if (rc == NO_ERROR && rename(temp.c_str(), name.c_str()) != 0) rc = ReturnCodeFromErrno(errno);
  if (rc != NO_ERROR) unlink(temp.c_str());
  return rc;
}

class StandardOutputScriptFile final : public ScriptFile {
 public:
  uint32_t Write(std::string_view data, size_t* pcbWritten) override {
    std::fflush(stdout);  // what zu itself wrote comes first
    return WriteAll(1, data.data(), data.size(), pcbWritten);
  }
  const std::string& Path() const override { return path_; }
  FileIdentity Identity() const override { return FileIdentity{}; }
  bool PathStillNamesIt() const override { return false; }
  int Descriptor() const override { return -1; }
  uint32_t ReadAppended(size_t, std::string* pText) override {
    pText->clear();
    return ERROR_NOT_SUPPORTED;
  }
  uint32_t Delete() override { return NO_ERROR; }
  uint32_t SaveAs(const char*) override { return ERROR_NOT_SUPPORTED; }
  uint32_t CopyToStandardOutput() override { return ERROR_NOT_SUPPORTED; }

 private:
  std::string path_ = "standard output";
};

}  // namespace

std::unique_ptr<ScriptFile> HostScriptFileHost::StandardOutputFile() {
  return std::make_unique<StandardOutputScriptFile>();
}

bool HostScriptFileHost::OthersMayReplaceFilesIn(std::string_view dir) const {
  struct stat st {};
  return stat(std::string(dir).c_str(), &st) == 0 && S_ISDIR(st.st_mode) && SharedWithoutStickyBit(st);
}

uint32_t HostScriptFileHost::CreateUnique(std::string_view dir, std::string_view prefix, std::string_view suffix,
                                          std::unique_ptr<ScriptFile>* pFile) {
  if (pFile == nullptr) return ERROR_INVALID_PARAMETER;
  pFile->reset();
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  if (dir.empty()) dir = ".";
  // The directory is held while it is checked and the file made in it, so
  // that the file is made in the directory that was checked.
  const int dirFd = open(std::string(dir).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ReturnCodeFromErrno(errno);
  struct stat stDir {};
  uint32_t rcDir = NO_ERROR;
  if (fstat(dirFd, &stDir) != 0) {
    rcDir = ReturnCodeFromErrno(errno);
  } else if (SharedWithoutStickyBit(stDir)) {
    rcDir = ERROR_ACCESS_DENIED;  // another user could put a file of theirs in its place
  }
  if (rcDir != NO_ERROR) {
    close(dirFd);
    return rcDir;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = StrCat({prefix, namePart_ ? namePart_() : UniquePart(), suffix});
    std::string path = StrCat({dir == "/" ? std::string_view() : dir, "/", name});
    if (path.size() >= PATH_MAX) {
      close(dirFd);
      return ERROR_FILENAME_EXCED_RANGE;
    }
    // O_APPEND: what the shell that runs the file writes to it (its report)
    // lands behind the script. No ending signal comes between the file's
    // making and its registration.
    const EndingSignalsHeld held;
    int fd =
        openat(dirFd, name.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;  // taken, by another run or planted: another name
      const uint32_t rc = errno == ENOENT ? ERROR_PATH_NOT_FOUND : ReturnCodeFromErrno(errno);
      close(dirFd);
      return rc;
    }
    TemporaryFileRegistration reg(path);
    fd = AboveStandardStreams(fd);
    if (fd < 0) {
      const uint32_t rc = ReturnCodeFromErrno(errno);
      unlinkat(dirFd, name.c_str(), 0);
      close(dirFd);
      return rc;
    }
    struct stat st {};
    uint32_t rc = NO_ERROR;
    if (fstat(fd, &st) != 0) {
      rc = ReturnCodeFromErrno(errno);
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      rc = errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : ReturnCodeFromErrno(errno);
    } else if ((st.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0) {
      rc = ReturnCodeFromErrno(errno);
    }
    if (rc != NO_ERROR) {
      close(fd);
      unlinkat(dirFd, name.c_str(), 0);
      close(dirFd);
      return rc;
    }
    close(dirFd);
    *pFile = std::make_unique<HostScriptFile>(
        fd, std::move(path), FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)},
        std::move(reg));
    return NO_ERROR;
  }
  close(dirFd);
  return ERROR_FILE_EXISTS;
}

}  // namespace zu
