// Test fixtures: temporary trees, running zu with captured streams, and
// pseudo-terminal sessions.
//
// Screen text of a PtySession is kept raw: the terminal's output processing
// (ONLCR) turns every "\n" that zu writes into "\r\n", so tests search for
// texts without line ends or expect "\r\n".
#include "helpers/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <regex.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace zutest {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// Writes to a closed pipe must give EPIPE, not end the test binary.
void IgnoreSigpipe() {
  static bool done = false;
  if (!done) {
    signal(SIGPIPE, SIG_IGN);
    done = true;
  }
}

// Removes path and everything below it; makes directories writable and
// searchable first so read-only trees go too. Symbolic links are removed,
// never followed.
void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    chmod(path.c_str(), 0700);
    if (DIR* d = opendir(path.c_str())) {
      std::vector<std::string> names;
      while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
      }
      closedir(d);
      for (const auto& n : names) RemoveTree(path + "/" + n);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// A POSIX shell word holding text literally.
std::string QuoteForShell(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void MakeDirs(const std::string& path) {
  if (path.empty()) return;
  std::string cur;
  size_t pos = 0;
  while (pos != std::string::npos) {
    size_t next = path.find('/', pos + 1);
    cur = path.substr(0, next);
    if (!cur.empty() && cur != "/") {
      if (mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) Fail("mkdir " + cur);
    }
    pos = next;
  }
}

// Our environment with the edits applied: "NAME=VALUE" sets, "NAME" removes.
std::vector<std::string> EditedEnv(const std::vector<std::string>& edits) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& edit : edits) {
    size_t eq = edit.find('=');
    std::string name = edit.substr(0, eq);
    env.erase(std::remove_if(env.begin(), env.end(),
                             [&](const std::string& s) { return s.compare(0, name.size() + 1, name + "=") == 0; }),
              env.end());
    if (eq != std::string::npos) env.push_back(edit);
  }
  return env;
}

std::vector<char*> CVector(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// What the child runs: prefix + zu + args.
std::vector<std::string> CommandLine(const std::vector<std::string>& args, const RunOptions& opts) {
  std::vector<std::string> argv = opts.prefix;
  argv.emplace_back(ZU_BINARY);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// In the child after fork: the common part before exec. Only calls that are
// safe after fork; on failure the child ends with 127.
[[noreturn]] void ExecChild(const RunOptions& opts, char** argv, char** envp) {
  signal(SIGPIPE, SIG_DFL);
  for (int sig : opts.ignoredSignals) signal(sig, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const ResourceLimit& limit : opts.limits) {
    const rlimit value{limit.value, limit.value};
    if (setrlimit(limit.resource, &value) != 0) _exit(127);
  }
  if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0) _exit(127);
  environ = envp;
  execvp(argv[0], argv);
  _exit(127);
}

// In the session leader after fork, with the terminal its own: starts the
// job in a process group of its own in the terminal's foreground, tells the
// test its id, and waits for it, through its stops, as a job-control shell
// does; ends with the job's status (128 + N for a signal).
[[noreturn]] void RunAsJob(const RunOptions& opts, char** argv, char** envp, int reportFd) {
  const pid_t job = fork();
  if (job < 0) _exit(127);
  if (job == 0) {
    setpgid(0, 0);
    // A process group that is not the foreground one may take the terminal
    // only with SIGTTOU held off.
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    if (tcsetpgrp(1, getpid()) != 0) _exit(127);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    ExecChild(opts, argv, envp);
  }
  setpgid(job, job);
  if (write(reportFd, &job, sizeof job) != static_cast<ssize_t>(sizeof job)) _exit(127);
  close(reportFd);
  for (;;) {
    int ws = 0;
    const pid_t w = waitpid(job, &ws, WUNTRACED);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) _exit(127);
    if (WIFEXITED(ws)) _exit(WEXITSTATUS(ws));
    if (WIFSIGNALED(ws)) _exit(128 + WTERMSIG(ws));
  }
}

int DecodeStatus(int ws) {
  if (WIFEXITED(ws)) return WEXITSTATUS(ws);
  if (WIFSIGNALED(ws)) return 128 + WTERMSIG(ws);
  return -1;
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads what is available on fd into out; false at end of file or error.
bool ReadSome(int fd, std::string& out) {
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    return false;  // 0: end of file; EIO: the terminal's other side is gone
  }
}

// Writes as much of pending as the pipe takes; closes fd when all is written
// or the reader is gone.
void WriteSome(int& fd, std::string& pending) {
  while (fd >= 0 && !pending.empty()) {
    ssize_t n = write(fd, pending.data(), pending.size());
    if (n > 0) {
      pending.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return;
    } else {
      pending.clear();
    }
  }
  if (fd >= 0 && pending.empty()) {
    close(fd);
    fd = -1;
  }
}

std::string FormatModes(const termios& t) {
  std::ostringstream s;
  s << std::hex << t.c_iflag << ':' << t.c_oflag << ':' << t.c_cflag << ':' << t.c_lflag;
  for (size_t i = 0; i < NCCS; ++i) s << ':' << static_cast<unsigned>(t.c_cc[i]);
  return s.str();
}

}  // namespace

// ---------------------------------------------------------------- TempTree

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return "";
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteFile(const std::filesystem::path& path, std::string_view content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) Fail("open " + path.string());
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!f.flush()) Fail("write " + path.string());
}

TempTree::TempTree(std::string_view prefix) {
  IgnoreSigpipe();
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + std::string(prefix) + "XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) Fail("mkdtemp " + tmpl);
  // The resolved path, so it compares equal to what the program reads as
  // its current directory.
  char* real = realpath(buf.data(), nullptr);
  path_ = real ? real : buf.data();
  std::free(real);
}

TempTree::~TempTree() {
  RemoveTree(path_);
  // A tree deeper than the path limit cannot be removed by its paths; rm
  // steps down relative to each directory.
  struct stat st;
  if (lstat(path_.c_str(), &st) == 0) {
    const std::string quoted = QuoteForShell(path_);
    Shell("chmod -R u+rwx -- " + quoted + " 2>/dev/null; rm -rf -- " + quoted);
  }
}

std::string TempTree::Abs(const std::string& rel) const { return path_ + "/" + rel; }

void TempTree::Write(const std::string& rel, const std::string& content) {
  std::string full = Abs(rel);
  size_t slash = full.rfind('/');
  MakeDirs(full.substr(0, slash));
  WriteFile(full, content);
}

void TempTree::Mkdir(const std::string& rel) { MakeDirs(Abs(rel)); }

std::string TempTree::Read(const std::string& rel) const { return ReadFile(Abs(rel)); }

bool TempTree::Exists(const std::string& rel) const {
  struct stat st;
  return lstat(Abs(rel).c_str(), &st) == 0;
}

std::vector<std::string> TempTree::List(const std::string& rel) const {
  std::vector<std::string> names;
  std::string dir = rel.empty() ? path_ : Abs(rel);
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// ---------------------------------------------------------------- RunZu

RunResult RunZu(const std::vector<std::string>& args, const RunOptions& opts) {
  IgnoreSigpipe();
  std::vector<std::string> argvS = CommandLine(args, opts);
  std::vector<std::string> envS = EditedEnv(opts.env);
  std::vector<char*> argv = CVector(argvS);
  std::vector<char*> envp = CVector(envS);

  int outPipe[2], errPipe[2], inPipe[2] = {-1, -1};
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) Fail("pipe");
  bool feed = !opts.stdinText.empty();
  if (feed && pipe2(inPipe, O_CLOEXEC) != 0) Fail("pipe");

  pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    // With detach the child is a session leader without a terminal (and its
    // own process group, which a timeout ends whole); else it shares ours.
    if (opts.detach) setsid();
    int in = feed ? inPipe[0] : open("/dev/null", O_RDONLY);
    if (in < 0) _exit(127);
    dup2(in, 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    if (opts.closeStdout) {
      close(1);
    } else if (!opts.stdoutPath.empty()) {
      const int out = open(opts.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0) _exit(127);
      dup2(out, 1);
      close(out);
    }
    ExecChild(opts, argv.data(), envp.data());
  }
  close(outPipe[1]);
  close(errPipe[1]);
  int inFd = -1;
  std::string pending = opts.stdinText;
  if (feed) {
    close(inPipe[0]);
    inFd = inPipe[1];
    SetNonBlocking(inFd);
  }
  int outFd = outPipe[0], errFd = errPipe[0];
  SetNonBlocking(outFd);
  SetNonBlocking(errFd);

  RunResult r;
  const auto deadline = Clock::now() + opts.timeout;
  bool exited = false, timedOut = false;
  int ws = 0;
  auto exitTime = Clock::time_point::max();
  while (outFd >= 0 || errFd >= 0 || !exited) {
    WriteSome(inFd, pending);
    pollfd fds[3];
    int n = 0;
    if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (n > 0) poll(fds, static_cast<nfds_t>(n), 20);
    if (outFd >= 0 && !ReadSome(outFd, r.out)) {
      close(outFd);
      outFd = -1;
    }
    if (errFd >= 0 && !ReadSome(errFd, r.err)) {
      close(errFd);
      errFd = -1;
    }
    if (!exited) {
      pid_t w = waitpid(pid, &ws, WNOHANG);
      if (w == pid) {
        exited = true;
        exitTime = Clock::now();
      } else if (n == 0) {
        usleep(20000);
      }
    }
    // A grandchild left running may hold the pipes open: stop reading a
    // while after zu itself has ended.
    if (exited && Clock::now() - exitTime > std::chrono::seconds(2)) break;
    if (Clock::now() > deadline) {
      timedOut = true;
      break;
    }
  }
  if (timedOut && !exited) {
    kill(opts.detach ? -pid : pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, &ws, 0);
  }
  for (int fd : {outFd, errFd, inFd})
    if (fd >= 0) close(fd);
  r.status = timedOut ? -1 : DecodeStatus(ws);
  return r;
}

// ---------------------------------------------------------------- PtySession

PtySession::PtySession(const std::vector<std::string>& args, const RunOptions& opts) {
  IgnoreSigpipe();
  std::vector<std::string> argvS = CommandLine(args, opts);
  std::vector<std::string> envS = EditedEnv(opts.env);
  std::vector<char*> argv = CVector(argvS);
  std::vector<char*> envp = CVector(envS);

  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) Fail("posix_openpt");
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) Fail("grantpt");
  const char* name = ptsname(master_);
  if (!name) Fail("ptsname");
  slavePath_ = name;
  // Held open by the test for the whole session: the terminal's settings
  // stay readable after the child has ended.
  slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) Fail("open " + slavePath_);
  winsize ws{};
  ws.ws_row = 24;
  ws.ws_col = 80;
  ioctl(slave_, TIOCSWINSZ, &ws);
  termios t;
  if (tcgetattr(slave_, &t) == 0) initialModes_ = FormatModes(t);

  int errPipe[2], inPipe[2] = {-1, -1}, jobPipe[2] = {-1, -1};
  if (pipe2(errPipe, O_CLOEXEC) != 0) Fail("pipe");
  bool feed = !opts.stdinText.empty();
  if (feed && pipe2(inPipe, O_CLOEXEC) != 0) Fail("pipe");
  if (opts.jobControl && pipe2(jobPipe, O_CLOEXEC) != 0) Fail("pipe");

  pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    setsid();
    int tty = open(slavePath_.c_str(), O_RDWR);  // first terminal of the new session: it becomes ours
    if (tty < 0) _exit(127);
    ioctl(tty, TIOCSCTTY, 0);
    dup2(feed ? inPipe[0] : tty, 0);
    dup2(tty, 1);
    if (!opts.stdoutPath.empty()) {
      const int out = open(opts.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0) _exit(127);
      dup2(out, 1);
      close(out);
    }
    dup2(errPipe[1], 2);
    if (tty > 2) close(tty);
    if (opts.jobControl) RunAsJob(opts, argv.data(), envp.data(), jobPipe[1]);
    ExecChild(opts, argv.data(), envp.data());
  }
  pid_ = pid;
  if (opts.jobControl) {
    close(jobPipe[1]);
    pid_t job = -1;
    pollfd wait{jobPipe[0], POLLIN, 0};
    if (poll(&wait, 1, 10000) == 1 && read(jobPipe[0], &job, sizeof job) == static_cast<ssize_t>(sizeof job))
      jobPid_ = job;
    close(jobPipe[0]);
  }
  close(errPipe[1]);
  errFd_ = errPipe[0];
  SetNonBlocking(errFd_);
  SetNonBlocking(master_);
  if (feed) {
    close(inPipe[0]);
    inFd_ = inPipe[1];
    SetNonBlocking(inFd_);
    pendingIn_ = opts.stdinText;
    WriteSome(inFd_, pendingIn_);
  }
}

PtySession::~PtySession() {
  if (pid_ > 0 && !done_) {
    if (jobPid_ > 0) kill(-jobPid_, SIGKILL);
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    int ws;
    waitpid(pid_, &ws, 0);
  }
  for (int fd : {master_, errFd_, inFd_, slave_})
    if (fd >= 0) close(fd);
}

void PtySession::Drain(std::chrono::milliseconds wait) {
  WriteSome(inFd_, pendingIn_);
  pollfd fds[3];
  int n = 0;
  if (master_ >= 0) fds[n++] = {master_, POLLIN, 0};
  if (errFd_ >= 0) fds[n++] = {errFd_, POLLIN, 0};
  if (inFd_ >= 0) fds[n++] = {inFd_, POLLOUT, 0};
  if (n > 0) poll(fds, static_cast<nfds_t>(n), static_cast<int>(wait.count()));
  if (master_ >= 0) ReadSome(master_, screen_);
  if (errFd_ >= 0 && !ReadSome(errFd_, err_)) {
    close(errFd_);
    errFd_ = -1;
  }
}

void PtySession::Send(const std::string& keys) {
  size_t off = 0;
  while (off < keys.size()) {
    ssize_t n = write(master_, keys.data() + off, keys.size() - off);
    if (n > 0) {
      off += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      Drain(std::chrono::milliseconds(10));
    } else {
      return;
    }
  }
}

bool PtySession::WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    Drain(std::chrono::milliseconds(0));
    if (predicate()) return true;
    if (Clock::now() > deadline) return false;
    // Waits for output a little; once the terminal's other side is gone the
    // poll returns at once, so the loop still takes a breath each round.
    const auto before = Clock::now();
    Drain(std::chrono::milliseconds(10));
    if (Clock::now() - before < std::chrono::milliseconds(2)) usleep(5000);
  }
}

bool PtySession::WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
  return WaitForNth(text, 1, timeout);
}

bool PtySession::WaitForNth(const std::string& text, size_t n, std::chrono::milliseconds timeout) {
  return WaitUntil(
      [&] {
        size_t found = 0;
        for (size_t pos = screen_.find(text); pos != std::string::npos && found < n;
             pos = screen_.find(text, pos + std::max<size_t>(text.size(), 1)))
          ++found;
        return found >= n;
      },
      timeout);
}

int PtySession::Wait(std::chrono::milliseconds timeout) {
  if (done_) return status_;
  const auto deadline = Clock::now() + timeout;
  int ws = 0;
  for (;;) {
    Drain(std::chrono::milliseconds(20));
    pid_t w = waitpid(pid_, &ws, WNOHANG);
    if (w == pid_) break;
    if (Clock::now() > deadline) {
      if (jobPid_ > 0) kill(-jobPid_, SIGKILL);
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      waitpid(pid_, &ws, 0);
      done_ = true;
      status_ = -1;
      return status_;
    }
  }
  done_ = true;
  status_ = DecodeStatus(ws);
  // What the child wrote just before it ended.
  for (int i = 0; i < 5; ++i) Drain(std::chrono::milliseconds(10));
  return status_;
}

const std::string& PtySession::Screen() {
  Drain(std::chrono::milliseconds(0));
  return screen_;
}

std::string PtySession::Err() {
  Drain(std::chrono::milliseconds(0));
  return err_;
}

void PtySession::ContinueJob() {
  if (jobPid_ > 0) kill(-jobPid_, SIGCONT);
}

std::string PtySession::TerminalModes() {
  termios t;
  if (slave_ < 0 || tcgetattr(slave_, &t) != 0) return "";
  return FormatModes(t);
}

char ProcessState(int pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '\0';
}

std::vector<int> DescendantsOf(int pid) {
  std::vector<int> found;
  std::vector<int> pending{pid};
  while (!pending.empty()) {
    const int parent = pending.back();
    pending.pop_back();
    const std::string tasks = "/proc/" + std::to_string(parent) + "/task";
    DIR* d = opendir(tasks.c_str());
    if (d == nullptr) continue;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::istringstream children(ReadFile(tasks + "/" + e->d_name + "/children"));
      for (int child; children >> child;) {
        if (std::find(found.begin(), found.end(), child) != found.end()) continue;
        found.push_back(child);
        pending.push_back(child);
      }
    }
    closedir(d);
  }
  return found;
}

bool WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (predicate()) return true;
    if (Clock::now() > deadline) return false;
    usleep(5000);
  }
}

int Shell(const std::string& command, std::chrono::milliseconds timeout) {
  pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    // Its own process group, so a timeout ends whatever it started too.
    setpgid(0, 0);
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(pid, pid);  // also here: the child may not have run yet when a timeout ends it
  const auto deadline = Clock::now() + timeout;
  int ws = 0;
  for (useconds_t pause = 500;; pause = std::min<useconds_t>(pause * 2, 20000)) {
    const pid_t w = waitpid(pid, &ws, WNOHANG);
    if (w == pid) return DecodeStatus(ws);
    if (w < 0 && errno != EINTR) return -1;
    if (Clock::now() > deadline) break;
    usleep(pause);
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  waitpid(pid, &ws, 0);
  ADD_FAILURE() << "shell command ended after " << timeout.count() << " ms without finishing: " << command;
  return -1;
}

bool ProcessEnded(int pid) {
  if (kill(pid, 0) != 0) return true;
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

bool MatchesEre(const std::string& text, const std::string& ere) {
  regex_t re;
  if (regcomp(&re, ("^(" + ere + ")$").c_str(), REG_EXTENDED | REG_NOSUB) != 0) return false;
  const bool matched = regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
  regfree(&re);
  return matched;
}

}  // namespace zutest
