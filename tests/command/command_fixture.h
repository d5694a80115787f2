// Shared fixture of the command tests: a command context over fakes (keys,
// starts recorded, answers and input lines from a string, an error stream
// whose exit throws) and a directory the commands run in.
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/batch_script.h"
#include "command/command_settings.h"
#include "command/confirm.h"
#include "command/execute.h"
#include "command/pipeline.h"
#include "command/template.h"
#include "helpers/fakes.h"
#include "support/ask.h"
#include "support/console_fixture.h"
#include "support/error_report.h"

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
    return zu::RunSubcommands(ctx_, none, Dir(), "f.c");
  }

  // One file's command with the template set before.
  zu::FileOutcome Expand(std::string_view path) { return zu::ExpandFileCommand(ctx_, path, Dir()); }

  Strings Texts() const { return launcher_.Texts(); }

  // A new run on the same settings: no sticky answer, no last answer, no
  // batch file, nothing started, no keys asked, no input.
  void FreshRun() {
    asker_.emplace(keys_);
    state_ = zu::CommandState();
    launcher_.records.clear();
    keys_.ResetCount();
    input_.Set("");
  }

  // A batch file in memory for the batch modes, opened as the driver opens it.
  ScriptFileState& OpenMemoryBatch(int nExecMode, std::string_view startDir) {
    settings_.nExecMode = nExecMode;
    zu::OpenBatchFile(ctx_, files_, startDir);
    return files_.Last();
  }

  std::string dirPath_ = "/work/dir";
  ScriptedKeyboard keys_;
  RecordingLauncher launcher_;
  StringInput input_;
  MemoryScriptFileHost files_;
  ThrowingErrorHost errorHost_;
  zu::ErrorReporter errors_{errorHost_};
  std::optional<zu::Asker> asker_{std::in_place, keys_};
  zu::CommandSettings settings_;
  zu::CommandState state_;
  zu::CommandContext ctx_{settings_, state_, launcher_, *asker_, input_, errors_};
};

}  // namespace zutest
