// Stand-ins for the services in unit tests: a scripted keyboard, a launcher
// that records what it is asked to start, input from a string, an error
// stream's host and the standard streams in memory, a reporter that records,
// a batch file in memory, and a version query with a fixed answer.
#pragma once
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/batchfile.h"
#include "platform/input.h"
#include "platform/keyboard.h"
#include "platform/oserror.h"
#include "platform/process.h"
#include "platform/standard_streams.h"
#include "platform/sysinfo.h"
#include "support/exceptions.h"
#include "support/reporter.h"

namespace zutest {

// Gives its keys in order, then -1 (no keyboard). Counts the discards of
// type-ahead (onDiscard, when set, runs at each); its display is the stream
// set in display (none by default).
class ScriptedKeyboard final : public zu::Keyboard {
 public:
  ScriptedKeyboard() = default;
  explicit ScriptedKeyboard(std::string_view keys) { Set(keys); }
  explicit ScriptedKeyboard(std::vector<int> keys) : keys_(std::move(keys)) {}

  void Set(std::string_view keys) {
    keys_.clear();
    for (const char c : keys) keys_.push_back(static_cast<unsigned char>(c));
    next_ = 0;
  }
  void Set(std::vector<int> keys) {
    keys_ = std::move(keys);
    next_ = 0;
  }
  int ReadKey() override {
    ++asked_;
    return next_ < keys_.size() ? keys_[next_++] : -1;
  }
  void DiscardTypeAhead() override {
    ++discarded_;
    if (onDiscard) onDiscard();
  }
  std::FILE* Display() override { return display; }
  int Asked() const { return asked_; }
  int Discarded() const { return discarded_; }
  void ResetCount() {
    asked_ = 0;
    discarded_ = 0;
  }

  std::FILE* display = nullptr;
  std::function<void()> onDiscard;

 private:
  std::vector<int> keys_;
  size_t next_ = 0;
  int asked_ = 0;
  int discarded_ = 0;
};

// One start the launcher was asked for.
struct LaunchRecord {
  enum class Kind { SHELL, SCRIPT, SPAWN, CAPTURED_SHELL, CAPTURED_SPAWN };
  Kind kind = Kind::SHELL;
  std::string text;               // the shell text, or the script's path
  std::vector<std::string> argv;  // SPAWN, CAPTURED_SPAWN
  int dirFd = -1;                 // the WorkDir it would start in

  // The shell text or script path, or the words joined by '|'.
  std::string Joined() const {
    if (kind != Kind::SPAWN && kind != Kind::CAPTURED_SPAWN) return text;
    std::string out;
    for (size_t i = 0; i < argv.size(); ++i) out += (i != 0 ? "|" : "") + argv[i];
    return out;
  }
};

// Records every start instead of starting anything. Spawns of a program whose
// name begins with failPrefix fail with failErrno; the shell, the script and
// the other programs end with the wait statuses set here. A start whose output is to be collected is
// recorded and fails with ENOSYS (no child to collect from).
class RecordingLauncher final : public zu::ProcessLauncher {
 public:
  int RunShell(std::string_view text, zu::WorkDir dir) override {
    records.push_back(LaunchRecord{LaunchRecord::Kind::SHELL, std::string(text), {}, dir.fd});
    return shellStatus;
  }
  int RunShellScript(std::string_view text, const zu::ScriptHandOver& handOver, zu::WorkDir dir) override {
    records.push_back(LaunchRecord{LaunchRecord::Kind::SCRIPT, std::string(text), {}, dir.fd});
    scriptHandOver = handOver;
    return scriptStatus;
  }
  int Spawn(const std::vector<std::string>& argv, zu::WorkDir dir, int* pErrno) override {
    records.push_back(LaunchRecord{LaunchRecord::Kind::SPAWN, {}, argv, dir.fd});
    if (fFailSpawns || (!failPrefix.empty() && !argv.empty() && argv[0].rfind(failPrefix, 0) == 0)) {
      if (pErrno != nullptr) *pErrno = failErrno;
      return -1;
    }
    return spawnStatus;
  }
  std::unique_ptr<zu::CapturedChild> StartCaptured(const std::vector<std::string>& argv, bool fShell, zu::WorkDir dir,
                                                   int* pErrno) override {
    if (fShell) {
      records.push_back(
          LaunchRecord{LaunchRecord::Kind::CAPTURED_SHELL, argv.empty() ? std::string() : argv[0], {}, dir.fd});
    } else {
      records.push_back(LaunchRecord{LaunchRecord::Kind::CAPTURED_SPAWN, {}, argv, dir.fd});
    }
    if (pErrno != nullptr) *pErrno = ENOSYS;
    return nullptr;
  }
  void SetChildTimeZoneGmt() override { fChildTzGmt = true; }
  void SetStartDirectory(std::string_view path) override { startDirectory = std::string(path); }
  bool ChooseHandOverNumbers(int* pnScript, int* pnReport) const override {
    *pnScript = 8;
    *pnReport = 9;
    return fHandOverNumbers;
  }

  // Joined() of every record, in order.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const LaunchRecord& r : records) texts.push_back(r.Joined());
    return texts;
  }

  std::vector<LaunchRecord> records;
  int shellStatus = 0;
  int scriptStatus = 0;
  zu::ScriptHandOver scriptHandOver;  // what the last RunShellScript was given
  bool fHandOverNumbers = true;       // whether ChooseHandOverNumbers finds two (8 and 9)
  int spawnStatus = 0;                // the wait status of every program that starts
  bool fFailSpawns = false;
  std::string failPrefix = "missing";
  int failErrno = ENOENT;
  bool fChildTzGmt = false;
  std::string startDirectory;
};

// The records of a text, read as the host's standard input reads them.
// failAfter: that many records are given, then a read error.
class StringInput final : public zu::RecordInput {
 public:
  StringInput() = default;
  explicit StringInput(std::string text) : text_(std::move(text)) {}

  void Set(std::string text) {
    text_ = std::move(text);
    pos_ = 0;
    cRead_ = 0;
  }
  bool IsTerminal() const override { return fTerminal; }
  zu::RecordStatus ReadRecord(char cDelimiter, size_t cbMax, std::string* pRecord) override {
    pRecord->clear();
    if (failAfter && cRead_ >= *failAfter) return zu::RecordStatus::ERROR;
    if (pos_ >= text_.size()) return zu::RecordStatus::END;
    size_t end = text_.find(cDelimiter, pos_);
    const size_t next = end == std::string::npos ? text_.size() : end + 1;
    if (end == std::string::npos) end = text_.size();
    const size_t cb = end - pos_;
    pRecord->assign(text_, pos_, cb < cbMax ? cb : cbMax);
    pos_ = next;
    ++cRead_;
    return cb > cbMax ? zu::RecordStatus::TOO_LONG : zu::RecordStatus::RECORD;
  }
  // What no read has taken yet.
  std::string Unread() const { return text_.substr(pos_); }

  std::optional<size_t> failAfter;
  bool fTerminal = false;  // what IsTerminal says

 private:
  std::string text_;
  size_t pos_ = 0;
  size_t cRead_ = 0;
};

// What a failing call on the batch file's path left: the status the run
// ends with and the line for the error stream; status -1 when f returned.
struct CallFailureEnd {
  int status = -1;
  std::string text;
};

template <typename F>
CallFailureEnd CallFailureOf(F&& f) {
  try {
    f();
  } catch (const zu::SystemCallFailure& e) {
    return CallFailureEnd{e.Status(), std::string(e.GetText()) + "\n"};
  }
  return CallFailureEnd{};
}

// Runs f: the status a failing call on the batch file's path ended the run
// with, or -1 when it returned.
template <typename F>
int ExitStatusOf(F&& f) {
  return CallFailureOf(std::forward<F>(f)).status;
}

// The error stream's host. The streams it opens are in memory (Text()), fail
// (fOpenFails), or are the host's own no-replace opens of real files
// (fRealFiles). Declare it before the reporter that uses it: the reporter
// closes the stream it opened.
class FakeErrorHost final : public zu::ErrorStreamHost {
 public:
  FakeErrorHost() = default;
  ~FakeErrorHost() override {
    for (const auto& b : buffers_) std::free(b->p);
  }
  FakeErrorHost(const FakeErrorHost&) = delete;
  FakeErrorHost& operator=(const FakeErrorHost&) = delete;

  bool IsDetached() const override { return fDetached; }
  const char* ConsoleDevice() const override { return "/dev/tty"; }
  std::FILE* OpenNoReplace(const char* pszName) override {
    opened.emplace_back(pszName != nullptr ? pszName : "");
    if (fOpenFails) return nullptr;
    if (fRealFiles) return zu::HostErrorStreamHost().OpenNoReplace(pszName);
    buffers_.push_back(std::make_unique<Buffer>());
    return open_memstream(&buffers_.back()->p, &buffers_.back()->cb);
  }

  // What reached the memory streams (each is flushed after a message).
  std::string Text() const {
    std::string text;
    for (const auto& b : buffers_) {
      if (b->p != nullptr) text.append(b->p, b->cb);
    }
    return text;
  }

  bool fDetached = true;
  bool fOpenFails = false;
  bool fRealFiles = false;
  std::vector<std::string> opened;  // every name OpenNoReplace was asked for

 private:
  struct Buffer {
    char* p = nullptr;
    size_t cb = 0;
  };
  std::vector<std::unique_ptr<Buffer>> buffers_;
};

// Standard output and standard error in memory: Out() and Err() hold what
// was written (through Write and through File() alike). fReaderGone: standard
// output has lost its reader, and writes to it fail with EPIPE.
class MemoryStandardStreams final : public zu::StandardStreams {
 public:
  MemoryStandardStreams() : out_(open_memstream(&pOut_, &cbOut_)), err_(open_memstream(&pErr_, &cbErr_)) {}
  ~MemoryStandardStreams() override {
    std::fclose(out_);
    std::fclose(err_);
    std::free(pOut_);
    std::free(pErr_);
  }
  MemoryStandardStreams(const MemoryStandardStreams&) = delete;
  MemoryStandardStreams& operator=(const MemoryStandardStreams&) = delete;

  int Write(zu::StandardStream stream, std::string_view data) override {
    if (stream == zu::StandardStream::OUTPUT && fReaderGone) return EPIPE;
    std::FILE* file = File(stream);
    std::fwrite(data.data(), 1, data.size(), file);
    std::fflush(file);
    return 0;
  }
  std::FILE* File(zu::StandardStream stream) override { return stream == zu::StandardStream::OUTPUT ? out_ : err_; }
  int FlushOutput() override { return std::fflush(out_) == 0 && !fReaderGone ? 0 : EPIPE; }
  bool OutputIsTerminal() const override { return fTerminal; }
  bool OutputReaderGone() const override { return fReaderGone; }

  std::string Out() {
    std::fflush(out_);
    return pOut_ != nullptr ? std::string(pOut_, cbOut_) : std::string();
  }
  std::string Err() {
    std::fflush(err_);
    return pErr_ != nullptr ? std::string(pErr_, cbErr_) : std::string();
  }

  bool fReaderGone = false;
  bool fTerminal = false;

 private:
  char* pOut_ = nullptr;
  size_t cbOut_ = 0;
  char* pErr_ = nullptr;
  size_t cbErr_ = 0;
  std::FILE* out_;
  std::FILE* err_;
};

// Keeps every line the run writes about itself: the reports that go to
// standard output in out, the messages (and the reports sent to standard
// error) in err, the error stream's messages in errorStream. fReaderGone: a
// report on standard output finds no reader.
class RecordingReporter final : public zu::Reporter {
 public:
  void ErrorStreamMessage(std::string_view text) override { errorStream += text; }
  void Clear() {
    out.clear();
    err.clear();
    errorStream.clear();
  }

  std::string out;
  std::string err;
  std::string errorStream;
  bool fReaderGone = false;

 protected:
  bool Write(zu::StandardStream stream, std::string_view text) override {
    if (stream == zu::StandardStream::ERROR) {
      err += text;
      return true;
    }
    if (fReaderGone) return false;
    out += text;
    return true;
  }
};

// What a MemoryScriptFile holds and did; shared with the test, so that it can
// be read after the file itself has gone.
struct ScriptFileState {
  std::string path = "/fake/ZU0001.CMD";
  std::string content;
  std::optional<size_t> failAfter;  // bytes the file takes before writes fail
  uint32_t writeError = zu::ERROR_DISK_FULL;
  bool fStillNamed = true;  // PathStillNamesIt()
  uint32_t deleteResult = zu::NO_ERROR;
  uint32_t saveResult = zu::NO_ERROR;
  zu::FileIdentity identity{1, 1};
  bool fDeleted = false;
  bool fClosed = false;              // the file was let go (the host's batch file is removed then, if still there)
  std::vector<std::string> savedAs;  // every SaveAs name, in order
  std::string savedContent;          // the content at the last successful SaveAs
  int cWrites = 0;
  int fd = 77;                   // Descriptor()
  std::string appended = "0\n";  // ReadAppended(): by default the report of a script that ran to its end
  int cCopiedToStdout = 0;       // CopyToStandardOutput() calls
  std::string copiedToStdout;    // what they would have written
};

// A batch file in memory that can fail after a number of bytes.
class MemoryScriptFile final : public zu::ScriptFile {
 public:
  explicit MemoryScriptFile(std::shared_ptr<ScriptFileState> state) : state_(std::move(state)) {}
  ~MemoryScriptFile() override { state_->fClosed = true; }
  MemoryScriptFile(const MemoryScriptFile&) = delete;
  MemoryScriptFile& operator=(const MemoryScriptFile&) = delete;

  uint32_t Write(std::string_view data, size_t* pcbWritten) override {
    ++state_->cWrites;
    size_t cb = data.size();
    if (state_->failAfter) {
      const size_t room = *state_->failAfter > state_->content.size() ? *state_->failAfter - state_->content.size() : 0;
      if (cb > room) cb = room;
    }
    state_->content.append(data.data(), cb);
    if (pcbWritten != nullptr) *pcbWritten = cb;
    return cb == data.size() ? zu::NO_ERROR : state_->writeError;
  }
  const std::string& Path() const override { return state_->path; }
  zu::FileIdentity Identity() const override { return state_->identity; }
  bool PathStillNamesIt() const override { return state_->fStillNamed; }
  int Descriptor() const override { return state_->fd; }
  uint32_t ReadAppended(size_t cbMax, std::string* pText) override {
    *pText = state_->appended.substr(0, cbMax);
    return zu::NO_ERROR;
  }
  uint32_t CopyToStandardOutput() override {
    ++state_->cCopiedToStdout;
    state_->copiedToStdout += state_->content;
    return state_->saveResult;
  }
  uint32_t Delete() override {
    state_->fDeleted = true;
    return state_->deleteResult;
  }
  uint32_t SaveAs(const char* pszName) override {
    state_->savedAs.emplace_back(pszName != nullptr ? pszName : "");
    if (state_->saveResult == zu::NO_ERROR) state_->savedContent = state_->content;
    return state_->saveResult;
  }

 private:
  std::shared_ptr<ScriptFileState> state_;
};

// Makes MemoryScriptFiles named DIR/PREFIX + a number + SUFFIX, or fails
// with createResult. next holds the state the next file gets (so a test can
// set it up first); files lists the states of every file made.
class MemoryScriptFileHost final : public zu::ScriptFileHost {
 public:
  uint32_t CreateUnique(std::string_view dir, std::string_view prefix, std::string_view suffix,
                        std::unique_ptr<zu::ScriptFile>* pFile) override {
    dirs.emplace_back(dir);
    if (createResult != zu::NO_ERROR) return createResult;
    std::shared_ptr<ScriptFileState> state = next ? std::move(next) : std::make_shared<ScriptFileState>();
    next.reset();
    state->path = std::string(dir) + "/" + std::string(prefix) + std::to_string(files.size() + 1) + std::string(suffix);
    files.push_back(state);
    *pFile = std::make_unique<MemoryScriptFile>(state);
    return zu::NO_ERROR;
  }
  bool OthersMayReplaceFilesIn(std::string_view dir) const override { return sharedDir == dir; }
  // Standard output as a file in memory: what reaches it is in
  // standardOutput->content.
  std::unique_ptr<zu::ScriptFile> StandardOutputFile() override {
    if (!standardOutput) standardOutput = std::make_shared<ScriptFileState>();
    standardOutput->path = "standard output";
    standardOutput->identity = zu::FileIdentity{};
    return std::make_unique<MemoryScriptFile>(standardOutput);
  }
  ScriptFileState& Last() { return *files.back(); }

  uint32_t createResult = zu::NO_ERROR;
  std::string sharedDir;  // the directory others may write without the sticky bit
  std::shared_ptr<ScriptFileState> next;
  std::vector<std::string> dirs;  // the directory of every request
  std::vector<std::shared_ptr<ScriptFileState>> files;
  std::shared_ptr<ScriptFileState> standardOutput;
};

// Answers the version query with major.minor, or fails with result; the
// processors and the limit on side-by-side commands are as set.
class FixedSystemInfo final : public zu::SystemInfo {
 public:
  FixedSystemInfo(uint32_t major, uint32_t minor, uint32_t failure = zu::NO_ERROR)
      : major_(major), minor_(minor), failure_(failure) {}
  uint32_t DosQuerySysInfo(uint32_t ulFirst, uint32_t ulLast, uint32_t* pBuf, uint32_t cbBuf) override {
    first = ulFirst;
    last = ulLast;
    cb = cbBuf;
    if (failure_ != zu::NO_ERROR) return failure_;
    if (cbBuf >= 2 * sizeof(uint32_t)) {
      pBuf[0] = major_;
      pBuf[1] = minor_;
    }
    return zu::NO_ERROR;
  }

  int ProcessorCount() const override { return nProcessors; }
  int ParallelJobLimit() const override { return nJobLimit; }

  uint32_t first = 0;
  uint32_t last = 0;
  uint32_t cb = 0;
  int nProcessors = 4;
  int nJobLimit = 1024;

 private:
  uint32_t major_;
  uint32_t minor_;
  uint32_t failure_;
};

}  // namespace zutest
