// Shared fixture of the command tests: a command context over fakes (keys,
// starts recorded, answers and input lines from a string, questions and
// everything the run reports kept in memory), the runner of the mode the
// test sets, and a directory the commands run in.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/batch_script.h"
#include "command/command_settings.h"
#include "command/confirm.h"
#include "command/pipeline.h"
#include "command/runner.h"
#include "command/script_runners.h"
#include "command/template.h"
#include "helpers/fakes.h"
#include "platform/environment.h"
#include "platform/filesys.h"
#include "support/ask.h"
#include "support/console_fixture.h"

namespace zutest {

using Strings = std::vector<std::string>;

class CommandTest : public ::testing::Test {
 protected:
  // The directory the commands of the tests run in: a descriptor the fake
  // launcher only records, and the path questions and scripts show.
  static constexpr int DIR_FD = 42;

  zu::CommandDir Dir() const { return zu::CommandDir{zu::WorkDir{DIR_FD}, dirPath_}; }

  // The template, parsed as the option loop leaves it.
  void Template(std::string_view text, std::string_view separators = ";") {
    settings_.command = std::string(text);
    settings_.tmpl = zu::ParseTemplate(settings_.command, separators);
  }

  // The subcommand walk over a template without values.
  zu::FileOutcome Walk(std::string_view text) {
    Template(text);
    const zu::VariableValues none;
    return zu::RunSubcommands(Ctx(), none, Dir(), "f.c");
  }

  // One file's command with the template set before.
  zu::FileOutcome Expand(std::string_view path) { return zu::ExpandFileCommand(Ctx(), path, Dir()); }

  Strings Texts() const { return launcher_.Texts(); }

  // The run's mode (and j=): the next context gets a new runner for it.
  void Mode(zu::ExecMode mode, int nJobs = 1) {
    settings_.execMode = mode;
    settings_.nJobs = nJobs;
    DropRunner();
  }

  // The context, with the runner of the mode set, made as the driver picks
  // it when there is none yet.
  zu::CommandContext& Ctx() {
    if (!runner_) {
      runner_ = MakeRunner();
      ctx_.emplace(zu::CommandContext{settings_, state_, *runner_, *asker_, input_, reporter_});
    }
    return *ctx_;
  }
  // A runner of the test's own in place of the mode's.
  template <typename R>
  R& UseRunner(std::unique_ptr<R> runner) {
    R& r = *runner;
    runner_ = std::move(runner);
    ctx_.emplace(zu::CommandContext{settings_, state_, *runner_, *asker_, input_, reporter_});
    return r;
  }
  zu::Runner& Runner() {
    Ctx();
    return *runner_;
  }
  const zu::CommandTally& Tally() { return Runner().Tally(); }
  // The end of the walk: the runner finishes what is left.
  bool Finish(bool fQuit = false) { return Runner().Finish(fQuit); }
  zu::RunnerServices Services() {
    return zu::RunnerServices{reporter_,    streams_, launcher_, files_,
                              environment_, dirs_,    startDir_, zu::WorkDir{START_DIR_FD}};
  }
  void DropRunner() {
    ctx_.reset();
    runner_.reset();
  }

  // A new run on the same settings: no sticky answer, no last answer, no
  // batch file, nothing started, no keys asked, no input.
  void FreshRun() {
    DropRunner();
    asker_.emplace(keys_, streams_, questions_.File());
    state_ = zu::CommandState();
    reporter_ = RecordingReporter();
    launcher_.records.clear();
    keys_.ResetCount();
    input_.Set("");
  }

  // A batch file in memory for the batch modes, opened as the driver opens it.
  ScriptFileState& OpenMemoryBatch(zu::ExecMode mode, std::string_view startDir) {
    Mode(mode);
    startDir_ = std::string(startDir);
    Ctx();
    return files_.Last();
  }

  // The directory the batch script runs in at the end, as its runner gets it.
  static constexpr int START_DIR_FD = 7;
  std::string startDir_ = "/start";

  // What f added to the questions and reports (out) and to the messages
  // (err).
  template <typename F>
  Written Recorded(F&& f) {
    const size_t cbQuestions = questions_.Text().size();
    const size_t cbOut = reporter_.out.size();
    const size_t cbErr = reporter_.err.size();
    f();
    return Written{questions_.Text().substr(cbQuestions) + reporter_.out.substr(cbOut), reporter_.err.substr(cbErr)};
  }

  std::string dirPath_ = "/work/dir";
  ScriptedKeyboard keys_;
  RecordingLauncher launcher_;
  StringInput input_;
  MemoryScriptFileHost files_;
  RecordingReporter reporter_;
  MemoryStandardStreams streams_;
  zu::HostEnvironment environment_;
  zu::HostDirectories dirs_;
  MemoryStream questions_;
  std::optional<zu::Asker> asker_{std::in_place, keys_, streams_, questions_.File()};
  zu::CommandSettings settings_;
  zu::CommandState state_;

 private:
  std::unique_ptr<zu::Runner> MakeRunner() { return zu::MakeRunner(settings_, Services()); }

  std::unique_ptr<zu::Runner> runner_;
  std::optional<zu::CommandContext> ctx_;
};

}  // namespace zutest
