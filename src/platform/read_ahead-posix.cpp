// The read-ahead's queue and the reading its tasks do on the pool's threads.
#include "platform/read_ahead.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/oserror.h"

namespace zu {

namespace {

// At most this many pieces of a directory are read ahead; a longer directory
// is read on from its descriptor by the walk itself.
constexpr size_t AHEAD_PIECES = 2;

// Reads and judges the subdirectory name of the directory parentFd.
std::unique_ptr<Listing> ReadDirectoryAhead(int parentFd, const std::string& name, const SearchRules& rules,
                                            const ChildEvents& events) {
  auto listing = std::make_unique<Listing>();
  listing->cChildrenBefore = events.StartedSoFar();
  const int fd = OpenSubdirectory(parentFd, name.c_str());
  if (fd < 0) {
    listing->rcOpen = CodeForOpenError(errno);
    return listing;
  }
  listing->fd = fd;
  for (size_t iPiece = 0; iPiece < AHEAD_PIECES; ++iPiece) {
    Listing::Piece piece;
    piece.buf = std::make_unique_for_overwrite<char[]>(LISTING_PIECE_SIZE);
    const ssize_t n = ReadListingPiece(fd, piece.buf.get(), LISTING_PIECE_SIZE);
    if (n <= 0) {
      if (n < 0) listing->rcRead = ReturnCodeFromErrno(errno);
      listing->fComplete = true;
      break;
    }
    piece.len = static_cast<size_t>(n);
    for (size_t pos = 0; pos < piece.len;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(piece.buf.get() + pos);
      EntryVerdict v = JudgeEntry(rules, fd, std::string_view(), entry->d_name, entry->d_type, rules.fBitsAhead);
      if (v.fNameFits || v.fSubdir) piece.verdicts.emplace_back(pos, v);
      pos += entry->d_reclen;
    }
    listing->pieces.push_back(std::move(piece));
  }
  return listing;
}

}  // namespace

struct ReadAhead::State {
  struct Task {
    enum Phase { QUEUED, RUNNING, READY } phase = QUEUED;
    const void* parent = nullptr;
    int parentFd = -1;
    std::string name;
    SearchRules rules;
    std::unique_ptr<Listing> listing;
  };
  using TaskList = std::deque<std::shared_ptr<Task>>;

  State(WorkerPool& p, const ChildEvents& e, size_t cMaxReaders)
      : pool(p), events(e), cReadersMax(std::min(cMaxReaders, p.MaxThreads())), cSlotsMax(cReadersMax * 2) {}

  TaskList::iterator Find(const void* parent, std::string_view name) {
    for (auto it = tasks.begin(); it != tasks.end(); ++it) {
      if ((*it)->parent == parent && (*it)->name == name) return it;
    }
    return tasks.end();
  }

  // The nearest queued task, if it may start now: there is a free slot, or
  // *pDrop is the farthest listing read ahead that lies after it in the walk,
  // to be dropped to make room (tasks.end() when there is a free slot).
  bool StartableTask(TaskList::iterator* pTask, TaskList::iterator* pDrop) {
    auto first = tasks.end();
    for (auto it = tasks.begin(); it != tasks.end(); ++it) {
      if ((*it)->phase == Task::QUEUED) {
        first = it;
        break;
      }
    }
    if (first == tasks.end()) return false;
    *pTask = first;
    *pDrop = tasks.end();
    if (cSlots < cSlotsMax) return true;
    for (auto it = tasks.end(); it != first + 1;) {
      --it;
      if ((*it)->phase == Task::READY) {
        *pDrop = it;
        return true;
      }
    }
    return false;
  }

  // The nearest queued task, started, or nullptr when none may start.
  std::shared_ptr<Task> NextTask() {
    TaskList::iterator task, drop;
    if (!StartableTask(&task, &drop)) return nullptr;
    if (drop != tasks.end()) {
      (*drop)->listing.reset();
      (*drop)->phase = Task::QUEUED;
      --cSlots;
    }
    ++cSlots;
    (*task)->phase = Task::RUNNING;
    return *task;
  }

  bool AnyRunning(const void* parent) const {
    for (const auto& task : tasks) {
      if (task->phase == Task::RUNNING && (parent == nullptr || task->parent == parent)) return true;
    }
    return false;
  }

  // More readers while there is something to read and the pool has room
  // (called with the lock held): one for each task that may start now.
  void Kick(const std::shared_ptr<State>& self) {
    TaskList::iterator task, drop;
    if (!StartableTask(&task, &drop)) return;
    size_t cQueued = 0;
    for (const auto& t : tasks) cQueued += t->phase == Task::QUEUED ? 1 : 0;
    const size_t cFree = cSlotsMax > cSlots ? cSlotsMax - cSlots : 1;
    const size_t cWanted = std::min({cReadersMax, cQueued, cFree});
    while (cReaders < cWanted) {
      ++cReaders;
      if (!pool.Submit([self] { self->Read(); })) {
        --cReaders;
        return;
      }
    }
  }

  // A pool task: reads the nearest startable directories until none is left.
  void Read() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!fStop) {
      std::shared_ptr<Task> task = NextTask();
      if (!task) break;
      lock.unlock();
      std::unique_ptr<Listing> listing = ReadDirectoryAhead(task->parentFd, task->name, task->rules, events);
      lock.lock();
      task->listing = std::move(listing);
      task->phase = Task::READY;
      done.notify_all();
    }
    --cReaders;
    done.notify_all();
  }

  WorkerPool& pool;
  const ChildEvents& events;
  const size_t cReadersMax;  // the pool's threads that may read at once
  const size_t cSlotsMax;
  std::mutex mutex;
  std::condition_variable done;  // a task was read, or a reader ended
  TaskList tasks;
  size_t cSlots = 0;    // tasks running or read and not yet taken
  size_t cReaders = 0;  // pool tasks reading or about to
  bool fStop = false;
};

ReadAhead::ReadAhead(WorkerPool& pool, const ChildEvents& events, size_t cMaxReaders)
    : state_(std::make_shared<State>(pool, events, cMaxReaders)) {}

ReadAhead::~ReadAhead() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->fStop = true;
  state_->tasks.clear();
}

void ReadAhead::Enqueue(const void* parent, int parentFd, const std::vector<std::string>& names,
                        const SearchRules& rules) {
  State& st = *state_;
  std::lock_guard<std::mutex> lock(st.mutex);
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    auto task = std::make_shared<State::Task>();
    task->parent = parent;
    task->parentFd = parentFd;
    task->name = *it;
    task->rules = rules;
    st.tasks.push_front(std::move(task));
  }
  st.Kick(state_);
}

std::unique_ptr<Listing> ReadAhead::Take(const void* parent, std::string_view name, const SearchRules& rules) {
  State& st = *state_;
  std::unique_lock<std::mutex> lock(st.mutex);
  for (;;) {
    auto it = st.Find(parent, name);
    if (it == st.tasks.end()) return nullptr;
    std::shared_ptr<State::Task> task = *it;
    if (task->phase == State::Task::RUNNING) {
      st.done.wait(lock);
      continue;
    }
    st.tasks.erase(it);
    if (task->phase == State::Task::QUEUED || !(task->rules == rules)) return nullptr;
    --st.cSlots;
    st.Kick(state_);
    return std::move(task->listing);
  }
}

void ReadAhead::Forget(const void* parent) {
  State& st = *state_;
  std::unique_lock<std::mutex> lock(st.mutex);
  st.done.wait(lock, [&] { return !st.AnyRunning(parent); });
  for (auto it = st.tasks.begin(); it != st.tasks.end();) {
    if ((*it)->parent == parent) {
      if ((*it)->phase == State::Task::READY) --st.cSlots;
      it = st.tasks.erase(it);
    } else {
      ++it;
    }
  }
  st.Kick(state_);
}

void ReadAhead::WaitUntilIdle() {
  State& st = *state_;
  std::unique_lock<std::mutex> lock(st.mutex);
  st.done.wait(lock, [&] {
    State::TaskList::iterator task, drop;
    return !st.AnyRunning(nullptr) && !st.StartableTask(&task, &drop);
  });
}

}  // namespace zu
