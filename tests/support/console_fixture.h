// Fixtures of the console and string tests: a stream in memory, the
// process's standard output and standard error captured around a call, and
// what an erased question leaves on the screen.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zutest {

// What erasing a question writes: back to the start of the line, blanks over
// it, and back again.
inline const std::string ERASE = "\r" + std::string(69, ' ') + "\r";

// A stdio stream whose bytes stay in memory.
class MemoryStream {
 public:
  MemoryStream() : file_(open_memstream(&buffer_, &cb_)) {}
  ~MemoryStream() {
    if (file_ != nullptr) std::fclose(file_);
    std::free(buffer_);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  std::FILE* File() const { return file_; }
  // Everything written so far.
  std::string Text() {
    std::fflush(file_);
    return buffer_ != nullptr ? std::string(buffer_, cb_) : std::string();
  }

 private:
  char* buffer_ = nullptr;
  size_t cb_ = 0;
  std::FILE* file_;
};

// What a call wrote to standard output and standard error.
struct Written {
  std::string out;
  std::string err;
};

// Runs f with both streams captured; an exception from f passes through
// after the capture has ended.
template <typename F>
Written CaptureOutput(F&& f) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Written w;
  try {
    f();
  } catch (...) {
    std::fflush(nullptr);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    throw;
  }
  std::fflush(nullptr);
  w.err = testing::internal::GetCapturedStderr();
  w.out = testing::internal::GetCapturedStdout();
  return w;
}

}  // namespace zutest
