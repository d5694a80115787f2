// The runners that start each subcommand at once and wait for it: through
// the shell, or as a program started directly (/x).
#pragma once
#include "command/runner.h"

namespace zu {

// Each subcommand's text through "/bin/sh -c" in its file's directory. A
// shell that cannot be started is reported from verbosity 1 on.
class ShellRunner final : public Runner {
 public:
  ShellRunner(const CommandSettings& settings, const RunnerServices& services) : Runner(settings, services) {}
  FileOutcome Run(CommandStep& step, const CommandDir& dir) override;
};

// Each subcommand's words as a program and its arguments, started directly in
// its file's directory. A program that cannot be started (no words: no
// program name) is reported from verbosity 1 on.
class SpawnRunner final : public Runner {
 public:
  SpawnRunner(const CommandSettings& settings, const RunnerServices& services) : Runner(settings, services) {}
  FileOutcome Run(CommandStep& step, const CommandDir& dir) override;
};

}  // namespace zu
