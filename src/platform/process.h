// Starting child processes and ending this one.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zu {

// From now on every child started gets TZ=GMT in its environment; this
// process keeps its own zone. Idempotent.
void SetChildTimeZoneGmt();

// Runs pszText through "/bin/sh -c" and waits for it. Standard output is
// flushed first. Returns the shell's wait status, or -1 when it cannot start.
int RunShell(const char* pszText);

// Runs "/bin/sh PATH" (the path as an argument, never pasted into a command
// text) and waits. Returns as RunShell.
int RunShellScript(const char* pszPath);

// Starts argv[0] looked up along PATH with the given argument vector (closed
// by a null entry), waits for it. Returns 0 when it ran, or -1 when it could
// not be started; then *pErrno holds the reason.
int SpawnWait(char* const argv[], int* pErrno);

// Writes "word: reason" for errno err on standard error, as perror does.
void ReportErrno(const char* pszWord, int err);

// Ends the process at once with the status, without exit routines
// (standard output and standard error are flushed first).
[[noreturn]] void ExitImmediately(int status);

// Test seam: while a runner is set, RunShell, RunShellScript and SpawnWait
// hand it what they would start instead of starting anything; its result is
// theirs (for SpawnWait, -1 means "cannot be started", with ENOENT).
struct ChildRecord {
  enum Kind { kShell, kScript, kSpawn } kind;
  std::vector<std::string> words;  // the text, the script path, or argv
};
void SetChildRunnerForTesting(std::function<int(const ChildRecord&)> runner);

}  // namespace zu
