// Shared pieces of the libFuzzer targets: a byte reader over the input and a
// quiet standard output. The service fakes come from tests/helpers/fakes.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace zu::fuzz {

// Takes the input apart from the front; past the end every read gives 0 or "".
class CInput {
 public:
  CInput(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
  bool Empty() const { return p_ >= end_; }
  // The bytes up to (not including) the next cDelim, which is consumed.
  std::string Field(char cDelim) {
    std::string out;
    while (p_ < end_ && *p_ != static_cast<uint8_t>(cDelim)) out.push_back(static_cast<char>(*p_++));
    if (p_ < end_) ++p_;
    return out;
  }
  std::string Rest() {
    std::string out(reinterpret_cast<const char*>(p_), static_cast<size_t>(end_ - p_));
    p_ = end_;
    return out;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// A text as the C functions take it: cut at the first NUL.
inline std::string CText(std::string s) {
  const size_t i = s.find('\0');
  if (i != std::string::npos) s.resize(i);
  return s;
}

// The questions and echoes go to standard output; nobody reads them here.
inline void QuietStdout() {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

// Stops with a message that libFuzzer reports as a crash.
[[noreturn]] inline void Fail(const char* pszWhat, std::string_view detail) {
  std::fprintf(stderr, "fuzz invariant broken: %s [%.*s]\n", pszWhat, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// A fixed wall clock for every target: 2024-03-15 10:30:00.
inline constexpr int64_t FUZZ_NOW = 1710498600;

}  // namespace zu::fuzz
