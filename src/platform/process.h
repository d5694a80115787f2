// Starting child processes.
#pragma once
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zu {

// The directory a child starts in: an open directory descriptor, or -1 for
// the directory that is current in this process.
struct WorkDir {
  int fd = -1;
};

// How the batch file reaches the shell that runs it: the descriptor it is
// open on, and the numbers the shell gets it under (see RunShellScript).
struct ScriptHandOver {
  int fd = -1;
  int nScript = -1;
  int nReport = -1;
};

// How a command ended: with an exit status, killed by a signal, or not
// started at all (for a reason).
struct CommandEnd {
  enum class Kind { EXITED, KILLED, NOT_STARTED };
  Kind kind = Kind::EXITED;
  int nValue = 0;  // the exit status, the signal's number, or the errno

  // A non-zero status, a signal, or no start.
  bool Failed() const { return kind != Kind::EXITED || nValue != 0; }
  // The signal after which the run starts no further command: SIGPIPE (the
  // reader of the output is gone), SIGINT or SIGQUIT (the user interrupted
  // it). A death by one, or, for a command the shell ran (fShell), the
  // status 128 + its number by which the shell reports its own command's
  // death. 0 for every other end.
  int StopSignal(bool fShell) const;

  static CommandEnd NotStarted(int err) { return CommandEnd{Kind::NOT_STARTED, err}; }
};

// A wait status as a command's end; -1 (no start) is NOT_STARTED.
CommandEnd EndOfWaitStatus(int status);

// The signal a run ends with when the reader of its standard output is gone.
extern const int READER_GONE_SIGNAL;  // SIGPIPE

// True when standard output is a pipe whose reading end is closed.
bool StandardOutputReaderGone();

// A child whose standard output and standard error are collected through
// pipes, for commands that run side by side. Ending the object ends (SIGTERM)
// and reaps a child still running, together with what it started.
class CapturedChild {
 public:
  CapturedChild(int pid, int pidfd, int outFd, int errFd, bool fOwnGroup = false);
  ~CapturedChild();
  CapturedChild(const CapturedChild&) = delete;
  CapturedChild& operator=(const CapturedChild&) = delete;

  // Moves what its pipes hold now to out and err, without waiting: at most
  // cbMaxEach bytes from each.
  void ReadAvailable(std::string& out, std::string& err, size_t cbMaxEach = SIZE_MAX);
  // True once the child has ended and is reaped; its pipes are then read to
  // their end (what is still there) and closed.
  bool Ended();
  int Status() const { return status_; }

  int OutputDescriptor() const { return outFd_; }
  int ErrorDescriptor() const { return errFd_; }
  int ProcessDescriptor() const { return pidfd_; }

 private:
  void Close();
  int pid_;
  int pidfd_;
  int outFd_;
  int errFd_;
  bool fOwnGroup_;
  bool fEnded_ = false;
  int status_ = -1;
};

// Waits up to msTimeout milliseconds until one of the children has output (of
// those whose fReading entry is true) or has ended, or the descriptor
// extraFd (when not -1) is readable.
void WaitForChildren(std::span<CapturedChild* const> children, std::span<const bool> fReading, int msTimeout,
                     int extraFd = -1);

// A start asked for with RequestCaptured, once it has been made.
struct StartedChild {
  uint64_t tag = 0;
  std::unique_ptr<CapturedChild> child;  // nullptr: it could not be started
  int err = 0;                           // why not
};

// The process service: every command zu runs is started through it.
class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;

  // Runs the text through "/bin/sh -c" in dir and waits for it. Standard
  // output and standard error are flushed first. Returns the shell's wait
  // status, or -1 when it cannot start. Every command is started in a
  // process group of its own, unless zu is the foreground job of its
  // controlling terminal: then in zu's, so that it may use the terminal, and
  // Ctrl-C and Ctrl-Z reach it as under a shell.
  virtual int RunShell(std::string_view text, WorkDir dir) = 0;

  // Runs "/bin/sh -c TEXT" in dir with the batch file handed over: the
  // descriptor handOver.fd is given to the shell as handOver.nScript and as
  // handOver.nReport (in the child only; the text reads the script from
  // there, so that no name is looked up after it was written). Waits, and
  // returns as RunShell.
  virtual int RunShellScript(std::string_view text, const ScriptHandOver& handOver, WorkDir dir) = 0;

  // Two descriptor numbers for handing the batch file to its shell: single
  // digits (what every shell's redirections take) that no command started
  // from here expects, that is, not open in this process or open only for
  // it (close-on-exec). False when there are not two such numbers.
  virtual bool ChooseHandOverNumbers(int* pnScript, int* pnReport) const {
    *pnScript = 8;
    *pnReport = 9;
    return true;
  }

  // Starts the program argv[0] (looked up along PATH when it holds no '/')
  // with the argument vector in dir and waits for it. Returns its wait
  // status, or -1 when it could not be started; then *pErrno holds the
  // reason.
  virtual int Spawn(const std::vector<std::string>& argv, WorkDir dir, int* pErrno) = 0;

  // Starts argv (through "/bin/sh -c" when fShell, argv then holding the
  // text alone) in dir without waiting, its output collected. nullptr, with
  // *pErrno set, when it cannot be started; a service that cannot collect
  // output gives ENOSYS.
  virtual std::unique_ptr<CapturedChild> StartCaptured(const std::vector<std::string>& argv, bool fShell, WorkDir dir,
                                                       int* pErrno) {
    (void)argv;
    (void)fShell;
    (void)dir;
    if (pErrno != nullptr) *pErrno = ENOSYS;
    return nullptr;
  }

  // The same without waiting for the start itself, so that starts overlap:
  // the result comes back from TakeStarted, tagged. StartedDescriptor is
  // readable while results wait (-1: they are there at once).
  virtual void RequestCaptured(uint64_t tag, const std::vector<std::string>& argv, bool fShell, WorkDir dir) {
    StartedChild started;
    started.tag = tag;
    started.child = StartCaptured(argv, fShell, dir, &started.err);
    started_.push_back(std::move(started));
  }
  virtual void TakeStarted(std::vector<StartedChild>* pStarted) {
    for (StartedChild& s : started_) pStarted->push_back(std::move(s));
    started_.clear();
  }
  virtual int StartedDescriptor() const { return -1; }

  // Waits up to msTimeout milliseconds (-1: without a bound) until one of
  // the children has output (of those whose fReading entry is true) or has
  // ended, or a start asked for has been made.
  virtual void AwaitChildren(std::span<CapturedChild* const> children, std::span<const bool> fReading, int msTimeout) {
    WaitForChildren(children, fReading, msTimeout, StartedDescriptor());
  }

  // From now on every child gets TZ=GMT in its environment; this process
  // keeps its own zone.
  virtual void SetChildTimeZoneGmt() = 0;

  // The directory the run started in. A relative or empty PATH entry names a
  // directory relative to it, whatever directory a child starts in, so that
  // no program is found in a walked directory through such an entry. When
  // its path holds ':', which a PATH cannot hold, such entries are left out
  // (told once, on standard error, when the first command starts).
  virtual void SetStartDirectory(std::string_view path) = 0;

 private:
  std::vector<StartedChild> started_;
};

class ChildEvents;
class WorkerPool;

// The host's launcher; it tells events before each child starts (nullptr:
// nobody asks), and makes the starts of RequestCaptured on the workers
// (nullptr: on the calling thread). The workers must outlive the launcher.
class HostProcessLauncher final : public ProcessLauncher {
 public:
  explicit HostProcessLauncher(ChildEvents* pEvents = nullptr, WorkerPool* pWorkers = nullptr);
  ~HostProcessLauncher() override;
  int RunShell(std::string_view text, WorkDir dir) override;
  int RunShellScript(std::string_view text, const ScriptHandOver& handOver, WorkDir dir) override;
  bool ChooseHandOverNumbers(int* pnScript, int* pnReport) const override;
  int Spawn(const std::vector<std::string>& argv, WorkDir dir, int* pErrno) override;
  std::unique_ptr<CapturedChild> StartCaptured(const std::vector<std::string>& argv, bool fShell, WorkDir dir,
                                               int* pErrno) override;
  // Starts made as tasks of the workers: a start waits until the new
  // program is loaded, and several such waits overlap.
  void RequestCaptured(uint64_t tag, const std::vector<std::string>& argv, bool fShell, WorkDir dir) override;
  void TakeStarted(std::vector<StartedChild>* pStarted) override;
  int StartedDescriptor() const override;
  void SetChildTimeZoneGmt() override {
    fChildTzGmt_ = true;
    fEnvReady_ = false;
  }
  void SetStartDirectory(std::string_view path) override {
    startDir_ = path;
    fEnvReady_ = false;
  }

  // The environment a child gets (NAME=VALUE texts), the PATH entries a
  // program is looked up in, and the relative or empty entries left out
  // because the start directory's path holds ':'; exposed for tests.
  std::vector<std::string> ChildEnvironment() const;
  std::vector<std::string> SearchPath() const;
  std::vector<std::string> DroppedPathEntries() const;

 private:
  // Starts pszFile with argv in dir and waits; each (from, to) of dups is
  // dup2'ed in the child.
  int StartAndWait(const char* pszFile, const std::vector<std::string>& argv, WorkDir dir, int* pStartErr,
                   std::span<const std::pair<int, int>> dups = {});
  // True when this process is the foreground job of its controlling
  // terminal: its commands then share its process group.
  bool ChildrenShareGroup();
  // Tells once that PATH entries were left out, if any were.
  void TellDroppedPathEntries();
  std::once_flag ttyOnce_;
  int ttyFd_ = -1;
  std::once_flag droppedOnce_;
  // The program argv[0] names: as it is when it holds a '/', else found along
  // the anchored PATH. Empty, with *pErr, when there is none.
  std::string ResolveProgram(const std::string& name, int* pErr) const;
  bool fChildTzGmt_ = false;
  std::string startDir_;
  // The environment of the children started side by side, made once.
  std::vector<std::string> childEnv_;
  bool fEnvReady_ = false;
  uintptr_t envPrint_ = 0;  // what the environment looked like when it was made
  const std::vector<std::string>& CurrentChildEnvironment();
  struct Starts;  // the starts made on the workers, and what they started
  std::shared_ptr<Starts> starts_;
  struct ChildMask;  // the signal mask children start with
  std::unique_ptr<ChildMask> childMask_;
  ChildEvents* pEvents_;
  WorkerPool* pWorkers_;
};

// A wait status as words: "exit status 3", "signal 9".
std::string DescribeWaitStatus(int status);

}  // namespace zu
