// A reader on a FIFO, for tests of what is written into one: a thread reads
// everything until the writers close it.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace zutest {

class FifoReader {
 public:
  explicit FifoReader(const std::string& path)
      : path_(path), thread_([this] {
          const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
          if (fd >= 0) {
            char buf[4096];
            for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text_.append(buf, static_cast<size_t>(n));
            close(fd);
          }
          fDone_ = true;
        }) {}
  ~FifoReader() { Text(); }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  // What was read, once the writers have closed the FIFO. A reader still
  // waiting for a writer (none came) is let go with nothing.
  std::string Text() {
    while (!fDone_) {
      const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) close(fd);
      std::this_thread::yield();
    }
    if (thread_.joinable()) thread_.join();
    return text_;
  }

 private:
  std::string path_;
  std::string text_;
  std::atomic<bool> fDone_{false};
  std::thread thread_;
};

}  // namespace zutest
