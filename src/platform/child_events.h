// The child processes started so far, counted where they are started.
#pragma once
#include <atomic>
#include <cstdint>

namespace zu {

// The launcher tells it before each child process starts; the directory
// search asks it, since a command may change the tree: what was read of a
// directory before a child started may no longer hold. Read by the threads
// that read directories ahead too.
class ChildEvents {
 public:
  void ChildStarting() { cStarted_.fetch_add(1); }
  uint64_t StartedSoFar() const { return cStarted_.load(); }

 private:
  std::atomic<uint64_t> cStarted_{0};
};

}  // namespace zu
