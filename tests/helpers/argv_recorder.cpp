// A stand-in command for the end-to-end tests: it appends one record of how
// it was called to the file named by ZU_RECORD and does nothing else.
//
// Record: the physical current directory, NUL, the argument count in decimal,
// NUL, then each argument after the program name followed by NUL. The record
// goes out in one write() on a descriptor opened with O_APPEND, so records of
// commands running side by side never interleave.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

int Fail(std::string_view what) {
  std::fprintf(stderr, "zu_argv_recorder: %.*s: %s\n", static_cast<int>(what.size()), what.data(),
               std::strerror(errno));
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = std::getenv("ZU_RECORD");
  if (path == nullptr || *path == '\0') {
    std::fputs("zu_argv_recorder: ZU_RECORD is not set\n", stderr);
    return 2;
  }
  // getcwd gives the physical path: no symbolic link in it.
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return Fail("getcwd");

  std::string record(cwd);
  record.push_back('\0');
  record += std::to_string(argc > 0 ? argc - 1 : 0);
  record.push_back('\0');
  for (int i = 1; i < argc; ++i) {
    record += argv[i];
    record.push_back('\0');
  }

  Fd out(open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (out.Get() < 0) return Fail(path);
  ssize_t n;
  do {
    n = write(out.Get(), record.data(), record.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Fail("write");
  if (static_cast<size_t>(n) != record.size()) {
    std::fputs("zu_argv_recorder: short write\n", stderr);
    return 2;
  }
  return 0;
}
