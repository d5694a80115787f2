/*
 * Runs one step to its end before returning. The launcher's status becomes a command end, which
 * goes to CountEnd even when nothing started, and AfterCommand then gives the outcome.
 */
#include "command/direct_runners.h"

#include <cerrno>
#include <cstring>

#include "platform/process.h"
#include "support/ascii.h"
#include "support/reporter.h"

namespace zu {

namespace {

// "word: reason", as perror writes it.
std::string NotStartedText(std::string_view word, int err) {
  return StrCat({EscapeControls(word), ": ", std::strerror(err), "\n"});
}

}  // namespace

FileOutcome ShellRunner::Run(CommandStep& step, const CommandDir& dir) {
  // Cleared so that a value left by an earlier call is not reported as this failure's reason;
  // ENOENT stands in when none is set.
  errno = 0;
  const int status = services_.launcher.RunShell(step.text, dir.dir);
  const int err = errno != 0 ? errno : ENOENT;
  if (status == -1 && settings_.nVerbosity >= 1) reporter_.Message(NotStartedText("/bin/sh", err));
  CountEnd(status == -1 ? CommandEnd::NotStarted(err) : EndOfWaitStatus(status), true);
  return AfterCommand();
}

FileOutcome SpawnRunner::Run(CommandStep& step, const CommandDir& dir) {
  int err = ENOENT;
  // An empty step launches nothing: err keeps ENOENT and the -1 takes the not-started path.
  const int status = step.words.empty() ? -1 : services_.launcher.Spawn(step.words, dir.dir, &err);
  const CommandEnd end = status == -1 ? CommandEnd::NotStarted(err) : EndOfWaitStatus(status);
  if (end.kind == CommandEnd::Kind::NOT_STARTED && settings_.nVerbosity >= 1)
    reporter_.Message(NotStartedText(step.words.empty() ? "" : step.words[0], err));
  CountEnd(end, false);
  return AfterCommand();
}

}  // namespace zu
