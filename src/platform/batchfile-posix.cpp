// The batch file's services on the host.
#include "platform/batchfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/epoch.h"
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
    return WriteAll(fd_, data.data(), data.size(), pcbWritten);
  }
  const std::string& Path() const override { return path_; }
  FileIdentity Identity() const override { return id_; }

  bool PathStillNamesIt() const override {
    struct stat st {};
    return lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && id_.Matches(st.st_dev, st.st_ino);
  }

  uint32_t Delete() override {
    BumpHostEpoch();  // a directory's listing changes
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

 private:
  int fd_;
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
  if (lstat(name.c_str(), &stName) == 0) {
    if (id_.Matches(stName.st_dev, stName.st_ino)) return ERROR_SHARING_VIOLATION;  // the batch file itself
    if (S_ISDIR(stName.st_mode)) return ERROR_ACCESS_DENIED;
  }

  BumpHostEpoch();  // a directory's listing changes
  // The temporary sits beside the name, so that the rename stays on one file
  // system and replaces the name (never what a link there points to).
  const std::string dir = DirectoryOf(name);
  std::string temp;
  int out = -1;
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

  uint32_t rc = NO_ERROR;
  char buf[65536];
  off_t offset = 0;
  for (;;) {
    const ssize_t n = pread(fd_, buf, sizeof buf, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      rc = ReturnCodeFromErrno(errno);
      break;
    }
    if (n == 0) break;
    rc = WriteAll(out, buf, static_cast<size_t>(n), nullptr);
    if (rc != NO_ERROR) break;
    offset += n;
  }
  // The content is on the disk before the name is moved to it.
  if (rc == NO_ERROR && fsync(out) != 0) rc = ReturnCodeFromErrno(errno);
  if (close(out) != 0 && rc == NO_ERROR && errno != EINTR) rc = ReturnCodeFromErrno(errno);
  if (rc == NO_ERROR && rename(temp.c_str(), name.c_str()) != 0) rc = ReturnCodeFromErrno(errno);
  if (rc != NO_ERROR) unlink(temp.c_str());
  return rc;
}

class StandardOutputFile final : public ScriptFile {
 public:
  uint32_t Write(std::string_view data, size_t* pcbWritten) override {
    std::fflush(stdout);  // what zu itself wrote comes first
    return WriteAll(1, data.data(), data.size(), pcbWritten);
  }
  const std::string& Path() const override { return path_; }
  FileIdentity Identity() const override { return FileIdentity{}; }
  bool PathStillNamesIt() const override { return false; }
  uint32_t Delete() override { return NO_ERROR; }
  uint32_t SaveAs(const char*) override { return ERROR_NOT_SUPPORTED; }

 private:
  std::string path_ = "standard output";
};

}  // namespace

std::unique_ptr<ScriptFile> StandardOutputScriptFile() { return std::make_unique<StandardOutputFile>(); }

uint32_t HostScriptFileHost::CreateUnique(std::string_view dir, std::string_view prefix, std::string_view suffix,
                                          std::unique_ptr<ScriptFile>* pFile) {
  if (pFile == nullptr) return ERROR_INVALID_PARAMETER;
  pFile->reset();
  BumpHostEpoch();  // a directory's listing changes
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  if (dir.empty()) dir = ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path =
        StrCat({dir == "/" ? std::string_view() : dir, "/", prefix, namePart_ ? namePart_() : UniquePart(), suffix});
    if (path.size() >= PATH_MAX) return ERROR_FILENAME_EXCED_RANGE;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;  // taken, by another run or planted: another name
      if (errno == ENOENT) return ERROR_PATH_NOT_FOUND;
      return ReturnCodeFromErrno(errno);
    }
    TemporaryFileRegistration reg(path);
    fd = AboveStandardStreams(fd);
    if (fd < 0) {
      const uint32_t rc = ReturnCodeFromErrno(errno);
      unlink(path.c_str());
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
      unlink(path.c_str());
      return rc;
    }
    *pFile = std::make_unique<HostScriptFile>(
        fd, std::move(path), FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)},
        std::move(reg));
    return NO_ERROR;
  }
  return ERROR_FILE_EXISTS;
}

}  // namespace zu
