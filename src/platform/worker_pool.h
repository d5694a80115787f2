// A few threads of the process's own that run the tasks handed to them.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zu {

// Runs tasks on up to a fixed number of threads, first come first served.
// A thread is started only when a task finds every running thread busy, so
// that a run with little to do starts none. The threads take no signal:
// every signal is blocked in them, and the ending signals reach the main
// thread alone. When the pool goes, the tasks still queued are dropped and
// the running ones are waited for; a task must therefore keep alive what it
// uses (a shared state) rather than rely on its submitter.
class WorkerPool {
 public:
  explicit WorkerPool(size_t cMaxThreads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The most threads the pool runs (0: it runs nothing).
  size_t MaxThreads() const { return cMaxThreads_; }
  // Queues a task; false, and the task dropped, when the pool has no threads.
  bool Submit(std::function<void()> task);

 private:
  void Serve();

  const size_t cMaxThreads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  size_t cIdle_ = 0;  // threads waiting for a task
  bool fStop_ = false;
};

// The threads worth reading directories ahead of a walk on this many
// processors: none on one, and never more than the reading can use.
size_t ReadAheadThreads(int cProcessors);

// The threads worth starting commands side by side on: up to four, whose
// waits for the new programs to load overlap.
size_t StartThreads(int cProcessors);

// The threads of the one pool that serves both.
size_t HostWorkerThreads(int cProcessors);

}  // namespace zu
