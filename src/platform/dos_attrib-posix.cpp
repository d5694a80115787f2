// Reading user.DOSATTRIB: relative to the directory's descriptor where the
// kernel has getxattrat, else through /proc or the directory's path.
#include "platform/dos_attrib.h"

#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/ascii.h"

namespace zu {

namespace {

constexpr const char* DOS_ATTRIB_NAME = "user.DOSATTRIB";
// The bits the attribute may add; read-only and directory come from the
// file's mode alone.
constexpr uint32_t DOS_ATTRIB_BITS = FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED;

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

// Whether entries can be named through the directory descriptor under /proc.
bool ProcFdUsable() {
  static const bool usable = access("/proc/self/fd", X_OK) == 0;
  return usable;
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

// How one entry's attribute is read: relative to the descriptor, or by a
// path that names it.
class AttributeReader {
 public:
  AttributeReader(int dirFd, const char* name, std::string_view dirPath)
      : dirFd_(dirFd), name_(name), dirPath_(dirPath) {}
  // No way to name the entry was left (the last read failed for that).
  bool NoWay() const { return fNoWay_; }

  // One read of the value; the result and errno as getxattr gives them.
  ssize_t Read(char* value, size_t size) {
    if (!gGetxattratMissing.load(std::memory_order_relaxed)) {
      XattrArgs args{reinterpret_cast<uintptr_t>(value), static_cast<uint32_t>(size), 0};
      const long n = syscall(SYS_GETXATTRAT, dirFd_, name_, 0, DOS_ATTRIB_NAME, &args, sizeof args);
      // An older kernel, or a filter that refuses unknown calls.
      if (n >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<ssize_t>(n);
      gGetxattratMissing = true;
    }
    if (path_.empty()) {
      // Name the directory through its descriptor, which stays right
      // whatever the current directory is, or failing that by its path.
      if (ProcFdUsable()) {
        path_ = StrCat({"/proc/self/fd/", std::to_string(dirFd_), "/", name_});
      } else if (!dirPath_.empty()) {
        path_ = StrCat({dirPath_ == "/" ? "" : dirPath_, "/", name_});
      } else {
        fNoWay_ = true;
        return -1;
      }
    }
    return getxattr(path_.c_str(), DOS_ATTRIB_NAME, value, size);
  }

 private:
  int dirFd_;
  const char* name_;
  std::string_view dirPath_;
  std::string path_;
  bool fNoWay_ = false;
};

}  // namespace

std::optional<uint32_t> ReadDosAttrib(int dirFd, const char* name, std::string_view dirPath, bool* pfUnsupported) {
  AttributeReader reader(dirFd, name, dirPath);
  char value[256];
  ssize_t n = reader.Read(value, sizeof value);
  if (reader.NoWay()) return std::nullopt;
  if (n >= 0) return ParseDosAttrib(value, static_cast<size_t>(n));
  if (errno == ERANGE) {
    // A longer value (a binary record after the text); only its start counts.
    const ssize_t size = reader.Read(nullptr, 0);
    if (size <= 0) return 0;
    std::vector<char> big(static_cast<size_t>(size));
    n = reader.Read(big.data(), big.size());
    return n > 0 ? ParseDosAttrib(big.data(), static_cast<size_t>(n)) : 0;
  }
  if (errno == ENOTSUP && pfUnsupported != nullptr) *pfUnsupported = true;
  return 0;
}

}  // namespace zu
