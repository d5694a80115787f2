// Inside the host layer: listings of the subdirectories a walk enters next,
// read and described by worker threads while the walk goes on.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_events.h"
#include "platform/dir_listing.h"
#include "platform/worker_pool.h"

namespace zu {

// The queue holds the directories in the order the walk visits them; a few
// are read at a time (two for each thread of the pool), so that memory and
// descriptors stay bounded, and the nearest first. A search is known by its
// address alone: nothing of it is read here.
class ReadAhead {
 public:
  // At most cMaxReaders of the pool's threads read at once.
  ReadAhead(WorkerPool& pool, const ChildEvents& events, size_t cMaxReaders);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The subdirectories of parent (open on parentFd), which the walk visits
  // next, before everything queued so far.
  void Enqueue(const void* parent, int parentFd, const std::vector<std::string>& names, const SearchRules& rules);
  // The listing read ahead for this subdirectory with these rules, or
  // nullptr (then the walk reads it itself). Waits while a thread reads it.
  std::unique_ptr<Listing> Take(const void* parent, std::string_view name, const SearchRules& rules);
  // The parent is about to let its descriptor go: nothing more of it is read.
  void Forget(const void* parent);
  // Waits until no thread reads and nothing queued may start.
  void WaitUntilIdle();

 private:
  struct State;  // shared with the pool's tasks, which may outlive this object
  std::shared_ptr<State> state_;
};

}  // namespace zu
