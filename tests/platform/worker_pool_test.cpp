// The worker pool: every task runs, never on more threads than allowed, and
// the threads take no signal.
#include "platform/worker_pool.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zutest {
namespace {

constexpr auto BOUND = std::chrono::seconds(30);

// Tasks that hold their thread until released, counting how many run at once.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  int cRunning = 0;
  int cMostAtOnce = 0;
  int cDone = 0;
  bool fOpen = false;

  void Task() {
    std::unique_lock<std::mutex> lock(mutex);
    ++cRunning;
    cMostAtOnce = std::max(cMostAtOnce, cRunning);
    changed.notify_all();
    changed.wait(lock, [&] { return fOpen; });
    --cRunning;
    ++cDone;
    changed.notify_all();
  }
};

TEST(WorkerPool, RunsEveryTaskOnAtMostItsThreads) {
  Gate gate;
  zu::WorkerPool pool(3);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(pool.Submit([&] { gate.Task(); }));
  std::unique_lock<std::mutex> lock(gate.mutex);
  ASSERT_TRUE(gate.changed.wait_for(lock, BOUND, [&] { return gate.cRunning == 3; }));
  gate.fOpen = true;
  gate.changed.notify_all();
  ASSERT_TRUE(gate.changed.wait_for(lock, BOUND, [&] { return gate.cDone == 10; }));
  EXPECT_EQ(gate.cMostAtOnce, 3);
}

TEST(WorkerPool, ThreadsTakeNoSignal) {
  zu::WorkerPool pool(1);
  std::mutex mutex;
  std::condition_variable done;
  bool fAnswered = false;
  bool fAllBlocked = false;
  ASSERT_TRUE(pool.Submit([&] {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    bool fAll = true;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGCHLD, SIGUSR1}) {
      fAll = fAll && sigismember(&mask, sig) == 1;
    }
    std::lock_guard<std::mutex> lock(mutex);
    fAllBlocked = fAll;
    fAnswered = true;
    done.notify_all();
  }));
  std::unique_lock<std::mutex> lock(mutex);
  ASSERT_TRUE(done.wait_for(lock, BOUND, [&] { return fAnswered; }));
  EXPECT_TRUE(fAllBlocked);
  // The submitting thread's own mask is as it was.
  sigset_t mine;
  pthread_sigmask(SIG_SETMASK, nullptr, &mine);
  EXPECT_EQ(sigismember(&mine, SIGINT), 0);
}

TEST(WorkerPool, WithoutThreadsNothingIsTaken) {
  zu::WorkerPool pool(0);
  bool fRan = false;
  EXPECT_FALSE(pool.Submit([&] { fRan = true; }));
  EXPECT_FALSE(fRan);
}

}  // namespace
}  // namespace zutest
