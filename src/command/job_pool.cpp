#include "command/job_pool.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/filesys.h"
#include "platform/standard_streams.h"
#include "support/ascii.h"
#include "support/reporter.h"

namespace zu {

namespace {

// Output held for later turns: each job keeps at most this much in memory,
// all of them together at most the second figure; the rest goes to the
// spill file. Should that fail, a job at its bound is no longer read (its
// command waits) until its turn comes.
constexpr size_t JOB_MEMORY_LIMIT = 1024 * 1024;
constexpr size_t HELD_MEMORY_LIMIT = 4 * 1024 * 1024;
// What one round reads from one job's pipes at most, and what is read after
// its command has ended (a program it left running may go on writing).
constexpr size_t CB_READ_ROUND = 256 * 1024;
constexpr size_t CB_READ_AFTER_END = 1024 * 1024;
// Jobs submitted but not yet written, at most this many per parallel job.
constexpr size_t WINDOW_PER_JOB = 64;

}  // namespace

// One stream of a job's output held for its turn: the older part in the
// spill file (its pieces in order), the newer part in memory.
struct JobPool::Held {
  std::vector<std::pair<uint64_t, size_t>> spilled;
  std::string memory;
};

struct JobPool::Running {
  Job job;
  uint64_t tag = 0;     // names its starts
  DirectoryHandle dir;  // its own hold on the directory: the walk moves on
  size_t iStep = 0;
  bool fStarting = false;  // a start asked for and not yet made
  std::unique_ptr<CapturedChild> child;
  Held out;
  Held err;
  bool fTurn = false;  // its turn has come: its output is written as it comes
  bool fDone = false;

  size_t MemoryBytes() const { return out.memory.size() + err.memory.size(); }
  bool ShellStep() const { return iStep > 0 && job.steps[iStep - 1].kind == JobStep::Kind::SHELL; }
};

JobPool::JobPool(ProcessLauncher& launcher, StandardStreams& streams, Reporter& reporter, Directories& dirs, int nJobs,
                 uint32_t nVerbosity, CommandTally& tally)
    : launcher_(launcher),
      streams_(streams),
      reporter_(reporter),
      dirs_(dirs),
      nJobs_(nJobs < 1 ? 1 : static_cast<size_t>(nJobs)),
      nVerbosity_(nVerbosity),
      tally_(tally) {}

JobPool::~JobPool() { Drain(); }

size_t JobPool::CommandsRunning() const {
  size_t n = 0;
  for (const auto& job : jobs_) n += job->child || job->fStarting ? 1 : 0;
  return n;
}

void JobPool::StartStep(Running& job) {
  while (job.iStep < job.job.steps.size()) {
    const JobStep& step = job.job.steps[job.iStep++];
    if (step.kind == JobStep::Kind::MESSAGE) {
      Take(job, true, step.text);
      continue;
    }
    // Blanks only: no program name, a program that cannot be started.
    if (step.kind == JobStep::Kind::WORDS && step.words.empty()) {
      NotStarted(job, step, ENOENT);
      continue;
    }
    job.fStarting = true;
    const bool fShell = step.kind == JobStep::Kind::SHELL;
    launcher_.RequestCaptured(job.tag, fShell ? std::vector<std::string>{step.text} : step.words, fShell,
                              WorkDir{job.dir.Descriptor()});
    return;
  }
  job.fDone = true;
  job.dir = DirectoryHandle();  // no descriptor held while it waits for its turn
}

// The starts made since last asked: each child to its job, or its failure
// counted and reported, and the job's next subcommand asked for. True when
// there were some.
bool JobPool::TakeStarted() {
  started_.clear();
  launcher_.TakeStarted(&started_);
  for (StartedChild& started : started_) {
    for (auto& job : jobs_) {
      if (job->tag != started.tag || !job->fStarting) continue;
      job->fStarting = false;
      if (started.child) {
        job->child = std::move(started.child);
      } else if (!fStopped_) {
        NotStarted(*job, job->job.steps[job->iStep - 1], started.err);
        StartStep(*job);
      }
      break;
    }
  }
  return !started_.empty();
}

// A step that could not be started counts as a failed command; it is
// reported where the job's output stands, as a direct start reports it.
void JobPool::NotStarted(Running& job, const JobStep& step, int err) {
  tally_.Add(CommandEnd::NotStarted(err), step.kind == JobStep::Kind::SHELL);
  if (nVerbosity_ < 1) return;
  const std::string word =
      step.kind == JobStep::Kind::SHELL ? "/bin/sh" : (step.words.empty() ? std::string() : step.words[0]);
  Take(job, true, StrCat({EscapeControls(word), ": ", std::strerror(err), "\n"}));
}

bool JobPool::Submit(Job job, WorkDir dir) {
  // A slot for one more command, and room in the window of held jobs.
  while (!fStopped_ && (CommandsRunning() >= nJobs_ || jobs_.size() >= nJobs_ * WINDOW_PER_JOB)) Progress(-1);
  if (!fStopped_) {
    auto running = std::make_unique<Running>();
    running->job = std::move(job);
    running->tag = ++cJobs_;
    if (dir.fd >= 0) running->dir = dirs_.Duplicate(dir.fd);
    running->fTurn = jobs_.empty();
    jobs_.push_back(std::move(running));
    Running& added = *jobs_.back();
    Take(added, false, added.job.echo);
    StartStep(added);
    AdvanceHead();
  }
  if (fStopped_) EndAll();
  return !fStopped_;
}

bool JobPool::SubmitMessage(std::string text) {
  Job job;
  job.steps.push_back(JobStep{JobStep::Kind::MESSAGE, std::move(text), {}});
  return Submit(std::move(job), WorkDir{});
}

bool JobPool::MayRead(const Running& job) const {
  return job.fTurn || spill_.TakesMore() || (job.MemoryBytes() < JOB_MEMORY_LIMIT && cbMemory_ < HELD_MEMORY_LIMIT);
}

void JobPool::Read(Running& job, size_t cbMax) {
  scratchOut_.clear();
  scratchErr_.clear();
  job.child->ReadAvailable(scratchOut_, scratchErr_, cbMax);
  Take(job, false, scratchOut_);
  Take(job, true, scratchErr_);
}

void JobPool::Progress(int msTimeout) {
  if (TakeStarted()) msTimeout = 0;
  std::vector<CapturedChild*> children(jobs_.size());
  std::unique_ptr<bool[]> reading(new bool[jobs_.size()]);
  for (size_t i = 0; i < jobs_.size(); ++i) {
    children[i] = jobs_[i]->child.get();
    reading[i] = MayRead(*jobs_[i]);
  }
  launcher_.AwaitChildren(children, std::span<const bool>(reading.get(), jobs_.size()), msTimeout);
  TakeStarted();
  for (size_t i = 0; i < jobs_.size() && !fStopped_; ++i) {
    Running& job = *jobs_[i];
    if (!job.child) continue;
    if (MayRead(job)) Read(job, CB_READ_ROUND);
    if (!fStopped_ && job.child->Ended()) {
      // What is left in its pipes is taken whatever the bounds: once closed
      // they would lose it.
      for (size_t cbRead = 0; cbRead < CB_READ_AFTER_END && !fStopped_; cbRead += CB_READ_ROUND) {
        Read(job, CB_READ_ROUND);
        if (scratchOut_.empty() && scratchErr_.empty()) break;
      }
      tally_.Add(EndOfWaitStatus(job.child->Status()), job.ShellStep());
      job.child.reset();
      if (tally_.nStopSignal != 0) StopRun();
      if (!fStopped_) StartStep(job);
    }
  }
  if (!fStopped_) AdvanceHead();
}

void JobPool::Take(Running& job, bool fError, std::string_view data) {
  if (data.empty() || fStopped_) return;
  if (job.fTurn) {
    Emit(fError, data);
    return;
  }
  Held& held = fError ? job.err : job.out;
  held.memory.append(data);
  cbMemory_ += data.size();
  if (job.MemoryBytes() > JOB_MEMORY_LIMIT || cbMemory_ > HELD_MEMORY_LIMIT) Spill(job);
}

// The job's output in memory goes to the spill file, where it can; what the
// file cannot take stays where it is.
void JobPool::Spill(Running& job) {
  for (Held* held : {&job.out, &job.err}) {
    if (held->memory.empty()) continue;
    uint64_t offset = 0;
    if (!spill_.Append(held->memory, &offset)) return;
    held->spilled.emplace_back(offset, held->memory.size());
    cbSpilled_ += held->memory.size();
    cbMemory_ -= held->memory.size();
    std::string().swap(held->memory);
  }
}

void JobPool::WriteHeld(Running& job) {
  char buf[65536];
  for (bool fError : {false, true}) {
    Held& held = fError ? job.err : job.out;
    for (const auto& [offset, cb] : held.spilled) {
      for (size_t cbDone = 0; cbDone < cb && !fStopped_;) {
        const size_t cbPart = cb - cbDone < sizeof buf ? cb - cbDone : sizeof buf;
        if (!spill_.ReadAt(offset + cbDone, buf, cbPart)) {
          reporter_.Message("zu: output held for its turn could not be read back; part of it is missing\n");
          break;
        }
        Emit(fError, std::string_view(buf, cbPart));
        cbDone += cbPart;
      }
      spill_.Release(offset, cb);
      cbSpilled_ -= cb;
    }
    held.spilled.clear();
    if (cbSpilled_ == 0) spill_.Reset();
    Emit(fError, held.memory);
    cbMemory_ -= held.memory.size();
    std::string().swap(held.memory);
  }
}

// Written through at once: standard output first flushed before a line of
// standard error, so that the two keep their order on one terminal. When
// standard output has no reader any more, the run stops.
void JobPool::Emit(bool fError, std::string_view data) {
  if (data.empty() || fStopped_) return;
  const int err = streams_.Write(fError ? StandardStream::ERROR : StandardStream::OUTPUT, data);
  if (err != 0 && !fError && (err == EPIPE || streams_.OutputReaderGone())) {
    tally_.StopForGoneReader();
    StopRun();
  }
}

// The jobs whose output is all written leave; the next one's turn comes: what
// it holds is written, and from then on it writes straight through.
void JobPool::AdvanceHead() {
  while (!jobs_.empty() && !fStopped_) {
    Running& head = *jobs_.front();
    if (!head.fTurn) {
      head.fTurn = true;
      WriteHeld(head);
    }
    if (!head.fDone) return;
    jobs_.pop_front();
  }
}

void JobPool::StopRun() { fStopped_ = true; }

// After a stop: every running command is ended with what it started, starts
// still under way are awaited and ended too, and nothing more is written.
void JobPool::EndAll() {
  for (;;) {
    bool fPending = false;
    for (const auto& job : jobs_) fPending = fPending || job->fStarting;
    if (!fPending || launcher_.StartedDescriptor() < 0) break;
    launcher_.AwaitChildren({}, {}, -1);
    TakeStarted();
  }
  jobs_.clear();
  cbMemory_ = 0;
  cbSpilled_ = 0;
  spill_.Reset();
}

void JobPool::Drain() {
  while (!jobs_.empty() && !fStopped_) Progress(-1);
  if (fStopped_) EndAll();
}

}  // namespace zu
