// Test fixtures: temporary directory trees, running the real zu binary, and
// pseudo-terminal sessions that are the child's controlling terminal.
#pragma once
#include <sys/resource.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zutest {

// Bounds on waits: far above what a wait takes even on a loaded machine, so
// only a failing test ever reaches them. One for a condition (a text on a
// terminal, a file, a process gone), one for a whole run of zu.
inline constexpr std::chrono::seconds WAIT_BOUND{30};
inline constexpr std::chrono::seconds RUN_BOUND{60};

// Whole-file reads and writes for fixtures: "" when the file cannot be read;
// a write that fails throws.
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, std::string_view content);

// prefix, the decimal number n, then suffix: Numbered("f", 7, ".txt") is
// "f7.txt".
inline std::string Numbered(std::string_view prefix, long long n, std::string_view suffix = "") {
  std::string out(prefix);
  out += std::to_string(n);
  out += suffix;
  return out;
}

// A fresh directory under $TMPDIR (else /tmp), removed with everything in it
// when the object goes away. Its name is the prefix and six letters or
// digits, so with a prefix of letters, digits and '-' it can stand in a death
// test's pattern.
class TempTree {
 public:
  explicit TempTree(std::string_view prefix = "zutest-");
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& Path() const { return path_; }
  std::filesystem::path Dir() const { return path_; }
  std::string Abs(const std::string& rel) const;  // Path() + "/" + rel
  // Creates the file (and its parent directories) with the content.
  void Write(const std::string& rel, const std::string& content = "");
  void Mkdir(const std::string& rel);
  std::string Read(const std::string& rel) const;  // "" when missing
  bool Exists(const std::string& rel) const;
  // Sorted names directly in rel ("" for the root), without . and ..
  std::vector<std::string> List(const std::string& rel = "") const;

 private:
  std::string path_;
};

// A resource limit set in the child before it starts (setrlimit).
struct ResourceLimit {
  int resource = RLIMIT_NOFILE;  // RLIMIT_NOFILE, RLIMIT_FSIZE, RLIMIT_AS, ...
  rlim_t value = RLIM_INFINITY;  // soft and hard limit
};

struct RunOptions {
  std::string cwd;                  // empty: the test's current directory
  std::vector<std::string> env;     // "NAME=VALUE" set, "NAME" removed, on top of ours
  std::string stdinText;            // given on standard input (then closed)
  bool detach = true;               // run without a controlling terminal (setsid)
  std::vector<std::string> prefix;  // run as prefix + zu + args (for example faketime)
  std::chrono::milliseconds timeout{RUN_BOUND};
  std::vector<ResourceLimit> limits;  // set in the child
  std::vector<int> ignoredSignals;    // ignored in the child (an ignored signal stays ignored across exec)
  // Standard output: captured (RunZu) or the terminal (PtySession) when both
  // are unset; else the file opened for writing (for example /dev/full), or
  // closed (RunZu only).
  std::string stdoutPath;
  bool closeStdout = false;
  // PtySession only: the session's leader stays as a job-control parent, as
  // an interactive shell does, and zu runs in a process group of its own in
  // the terminal's foreground, which is then not orphaned: Ctrl-Z (SIGTSTP)
  // really stops it, and the test continues it (ContinueJob) as fg would.
  bool jobControl = false;
};

struct RunResult {
  int status = -1;  // exit status 0-255, or 128+signal, or -1 on timeout
  std::string out;
  std::string err;
};

// Runs ZU_BINARY with the arguments and waits for it.
RunResult RunZu(const std::vector<std::string>& args, const RunOptions& opts = {});

// zu running with a pseudo-terminal as its controlling terminal and as its
// standard output (unless stdoutPath is given; standard input too, unless
// stdinText is given; standard error is captured separately).
class PtySession {
 public:
  PtySession(const std::vector<std::string>& args, const RunOptions& opts = {});
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  void Send(const std::string& keys);
  // Waits until the screen output so far contains text; false on timeout.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = WAIT_BOUND);
  // Waits until the screen output so far holds text at least n times.
  bool WaitForNth(const std::string& text, size_t n, std::chrono::milliseconds timeout = WAIT_BOUND);
  // Reads the child's output while it waits until the predicate holds (it is
  // asked every few milliseconds); false on timeout.
  bool WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = WAIT_BOUND);
  // Waits for the child to end; returns its status as RunResult::status.
  int Wait(std::chrono::milliseconds timeout = RUN_BOUND);
  const std::string& Screen();  // everything the terminal received so far
  std::string Err();            // standard error so far
  std::string TerminalModes();  // the terminal's settings, as `stty -g` would print them
  // The process started: zu itself, or the first process of prefix; with
  // jobControl the job's process, below the leader that waits for it.
  int Pid() const { return jobPid_ > 0 ? jobPid_ : pid_; }
  // With jobControl: SIGCONT to the job's process group, as fg sends it.
  void ContinueJob();
  // The terminal's settings before zu started, in the form of TerminalModes().
  const std::string& InitialModes() const { return initialModes_; }

 private:
  int master_ = -1;
  int errFd_ = -1;
  int pid_ = -1;     // the child the test waits for
  int jobPid_ = -1;  // with jobControl: the job below it
  int status_ = -1;
  bool done_ = false;
  std::string screen_;
  std::string err_;
  int slave_ = -1;  // held open by the test: the settings stay readable after the child ends
  int inFd_ = -1;   // standard input pipe when stdinText is given
  std::string pendingIn_;
  std::string slavePath_;
  std::string initialModes_;
  void Drain(std::chrono::milliseconds wait);
};

// The state letter of a process in /proc (R, S, T, Z, ...); '\0' when there
// is no such process.
char ProcessState(int pid);

// Every process below pid (children, their children, ...), by /proc.
std::vector<int> DescendantsOf(int pid);

// Waits until the predicate holds, asking it every few milliseconds; false on
// timeout. (A PtySession has its own, which reads the terminal meanwhile.)
bool WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = WAIT_BOUND);

// True when the process has ended: no such process, or one that waits to be
// reaped (a zombie counts as ended, whoever reaps it and however late).
bool ProcessEnded(int pid);

// True when the whole text matches the POSIX extended regular expression.
bool MatchesEre(const std::string& text, const std::string& ere);

// Runs a shell command line for fixture set-up; returns its exit status.
// A command still running after the timeout is ended with everything in its
// process group, the test fails, and the status is -1.
int Shell(const std::string& command, std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace zutest
