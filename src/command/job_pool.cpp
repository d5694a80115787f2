#include "command/job_pool.h"

#include <cstdio>
#include <cstring>

#include "platform/filesys.h"
#include "support/ascii.h"

namespace zu {

namespace {

// Output held for jobs that must wait for the ones before them. Past this
// the later jobs' pipes are no longer read (their commands wait), so memory
// stays bounded whatever the commands write; the first job is always read.
constexpr size_t HELD_OUTPUT_LIMIT = 4 * 1024 * 1024;
// Jobs submitted but not yet written, at most this many per parallel job.
constexpr size_t WINDOW_PER_JOB = 64;

void Write(std::FILE* stream, const std::string& text) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace

struct JobPool::Running {
  Job job;
  uint64_t tag = 0;     // names its starts
  DirectoryHandle dir;  // its own hold on the directory: the walk moves on
  size_t iStep = 0;
  bool fStarting = false;  // a start asked for and not yet made
  std::unique_ptr<CapturedChild> child;
  std::string out;
  std::string err;
  bool fDone = false;
};

JobPool::JobPool(ProcessLauncher& launcher, int nJobs, uint32_t nVerbosity)
    : launcher_(launcher), nJobs_(nJobs < 1 ? 1 : static_cast<size_t>(nJobs)), nVerbosity_(nVerbosity) {}

JobPool::~JobPool() { Drain(); }

size_t JobPool::CommandsRunning() const {
  size_t n = 0;
  for (const auto& job : jobs_) n += job->child || job->fStarting ? 1 : 0;
  return n;
}

void JobPool::StartStep(Running& job) {
  if (job.iStep >= job.job.steps.size()) {
    job.fDone = true;
    return;
  }
  const JobStep& step = job.job.steps[job.iStep++];
  job.fStarting = true;
  if (step.fShell) {
    launcher_.RequestCaptured(job.tag, {step.text}, true, WorkDir{job.dir.Descriptor()});
  } else {
    launcher_.RequestCaptured(job.tag, step.words, false, WorkDir{job.dir.Descriptor()});
  }
}

// The starts made since last asked: each child to its job, or its failure
// reported and the job's next subcommand asked for. True when there were some.
bool JobPool::TakeStarted() {
  started_.clear();
  launcher_.TakeStarted(&started_);
  for (StartedChild& started : started_) {
    for (auto& job : jobs_) {
      if (job->tag != started.tag || !job->fStarting) continue;
      job->fStarting = false;
      if (started.child) {
        job->child = std::move(started.child);
      } else {
        if (nVerbosity_ >= 1) ReportStartFailure(*job, started.err);
        StartStep(*job);
      }
      break;
    }
  }
  return !started_.empty();
}

// A program that cannot be started is reported where its output would have
// been, and the next subcommand follows.
void JobPool::ReportStartFailure(Running& job, int err) {
  const JobStep& step = job.job.steps[job.iStep - 1];
  const std::string word = step.fShell ? std::string("/bin/sh") : (step.words.empty() ? std::string() : step.words[0]);
  job.err += StrCat({EscapeControls(word), ": ", std::strerror(err), "\n"});
}

void JobPool::Submit(Job job, WorkDir dir) {
  // A slot for one more command, and room in the window of held jobs.
  while (CommandsRunning() >= nJobs_ || jobs_.size() >= nJobs_ * WINDOW_PER_JOB) Progress(-1);
  auto running = std::make_unique<Running>();
  running->job = std::move(job);
  running->tag = ++cJobs_;
  running->dir = DirectoryHandle::Duplicate(dir.fd);
  running->out = running->job.echo;
  cbBuffered_ += running->out.size();
  StartStep(*running);
  jobs_.push_back(std::move(running));
  WriteFinishedHead();
}

void JobPool::Progress(int msTimeout) {
  if (TakeStarted()) msTimeout = 0;
  std::vector<CapturedChild*> children(jobs_.size());
  std::unique_ptr<bool[]> reading(new bool[jobs_.size()]);
  for (size_t i = 0; i < jobs_.size(); ++i) {
    children[i] = jobs_[i]->child.get();
    reading[i] = i == 0 || cbBuffered_ < HELD_OUTPUT_LIMIT;
  }
  WaitForChildren(children, std::span<const bool>(reading.get(), jobs_.size()), msTimeout,
                  launcher_.StartedDescriptor());
  TakeStarted();
  for (size_t i = 0; i < jobs_.size(); ++i) {
    Running& job = *jobs_[i];
    if (!job.child) continue;
    if (reading[i]) {
      const size_t before = job.out.size() + job.err.size();
      job.child->ReadAvailable(job.out, job.err);
      cbBuffered_ += job.out.size() + job.err.size() - before;
    }
    if (job.child->Ended()) {
      const size_t before = job.out.size() + job.err.size();
      job.child->ReadAvailable(job.out, job.err);
      cbBuffered_ += job.out.size() + job.err.size() - before;
      job.child.reset();
      StartStep(job);
    }
  }
  WriteFinishedHead();
}

void JobPool::WriteFinishedHead() {
  while (!jobs_.empty() && jobs_.front()->fDone) {
    Running& job = *jobs_.front();
    std::fflush(stdout);
    Write(stdout, job.out);
    std::fflush(stdout);
    Write(stderr, job.err);
    std::fflush(stderr);
    cbBuffered_ -= job.out.size() + job.err.size();
    jobs_.pop_front();
  }
}

void JobPool::Drain() {
  while (!jobs_.empty()) Progress(-1);
}

}  // namespace zu
