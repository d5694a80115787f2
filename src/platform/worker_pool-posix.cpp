// The worker pool's threads, started with every signal blocked.
#include "platform/worker_pool.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <utility>

namespace zu {

WorkerPool::WorkerPool(size_t cMaxThreads) : cMaxThreads_(cMaxThreads) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fStop_ = true;
    tasks_.clear();
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool WorkerPool::Submit(std::function<void()> task) {
  if (cMaxThreads_ == 0) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
    if (cIdle_ < tasks_.size() && threads_.size() < cMaxThreads_) {
      // Signals stay with the main thread: the new thread starts with all of
      // them blocked, and this thread's mask is put back at once.
      sigset_t all, old;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, &old);
      threads_.emplace_back([this] { Serve(); });
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
  }
  wake_.notify_one();
  return true;
}

void WorkerPool::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++cIdle_;
    wake_.wait(lock, [this] { return fStop_ || !tasks_.empty(); });
    --cIdle_;
    if (fStop_) return;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

size_t ReadAheadThreads(int cProcessors) {
  // Three threads read ahead as fast as the walk takes the listings; more
  // only contend in the kernel (see bench/RESULTS.md).
  constexpr int MOST = 3;
  if (cProcessors <= 1) return 0;
  return static_cast<size_t>(cProcessors - 1 < MOST ? cProcessors - 1 : MOST);
}

size_t StartThreads(int cProcessors) {
  constexpr int MOST = 4;
  if (cProcessors <= 1) return 1;
  return static_cast<size_t>(cProcessors < MOST ? cProcessors : MOST);
}

size_t HostWorkerThreads(int cProcessors) { return std::max(ReadAheadThreads(cProcessors), StartThreads(cProcessors)); }

}  // namespace zu
