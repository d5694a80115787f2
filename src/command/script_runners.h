// The runners that write the commands instead of running them: into the
// batch script (/b runs it at the end, w= and the dry run save it), or into
// the job list (J=, one line per file).
#pragma once
#include <memory>

#include "command/batch_script.h"
#include "command/runner.h"

namespace zu {

// What the two have in common: the batch file, made when the runner is, and
// its saving.
class BatchFileRunner : public Runner {
 public:
  void BeforeQuestion() override;
  bool Finish(bool fQuit) override;
  bool IsOwnFile(uint64_t idDevice, uint64_t idInode) const override;

 protected:
  // The batch file is created in TEMP, else TMP, else TMPDIR, else /tmp, with
  // a name of its own (ZU + a unique part + .CMD), and its header written; J=-
  // writes to standard output instead. A directory there that others may
  // write without the sticky bit, or any other failure, ends the run with the
  // system's message.
  BatchFileRunner(const CommandSettings& settings, const RunnerServices& services);
  // The script is complete: run it or save it. False when it did not run to
  // its end (reported).
  virtual bool RunOrSave() = 0;
  // Saves the script under the w= or J= name (w=-: writes it to standard
  // output), then deletes the batch file.
  void Save();

  BatchScript& Script() { return *script_; }

 private:
  std::unique_ptr<BatchScript> script_;
};

// /b, w= and the dry run: each subcommand a line of the batch script, with a
// checked directory line wherever the directory changes. /b runs the script
// in the start directory at the end and adds the commands it ran and those
// that failed to the run's counts; w= saves it.
class ScriptRunner final : public BatchFileRunner {
 public:
  ScriptRunner(const CommandSettings& settings, const RunnerServices& services) : BatchFileRunner(settings, services) {}
  FileOutcome Run(CommandStep& step, const CommandDir& dir) override;

 private:
  bool RunOrSave() override;
  bool RunScript();
};

// J=: a file's subcommands gathered into one line of the job list, which
// makes the file's directory current and runs them; saved at the end (J=-:
// written to standard output as it goes).
class JobListRunner final : public BatchFileRunner {
 public:
  JobListRunner(const CommandSettings& settings, const RunnerServices& services)
      : BatchFileRunner(settings, services) {}
  FileOutcome Run(CommandStep& step, const CommandDir& dir) override;
  FileOutcome EndFile(const CommandDir& dir, FileOutcome outcome) override;

 private:
  bool RunOrSave() override;
};

}  // namespace zu
