#include "command/direct_runners.h"

#include <cerrno>

#include "platform/process.h"
#include "support/ascii.h"

namespace zu {

FileOutcome ShellRunner::Run(CommandStep& step, const CommandDir& dir) {
  errno = 0;
  const int status = launcher_.RunShell(step.text, dir.dir);
  const int err = errno != 0 ? errno : ENOENT;
  if (status == -1 && settings_.nVerbosity >= 1) ReportErrno("/bin/sh", err);
  CountEnd(status == -1 ? CommandEnd::NotStarted(err) : EndOfWaitStatus(status), true);
  return AfterCommand();
}

FileOutcome SpawnRunner::Run(CommandStep& step, const CommandDir& dir) {
  int err = ENOENT;
  const int status = step.words.empty() ? -1 : launcher_.Spawn(step.words, dir.dir, &err);
  const CommandEnd end = status == -1 ? CommandEnd::NotStarted(err) : EndOfWaitStatus(status);
  if (end.kind == CommandEnd::Kind::NOT_STARTED && settings_.nVerbosity >= 1)
    ReportErrno(step.words.empty() ? "" : EscapeControls(step.words[0]).c_str(), err);
  CountEnd(end, false);
  return AfterCommand();
}

}  // namespace zu
