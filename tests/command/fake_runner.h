// A runner that runs nothing: it records what the pipeline hands it, in
// order, and answers as the test sets it.
#pragma once
#include <signal.h>

#include <string>
#include <vector>

#include "command/runner.h"

namespace zutest {

class RecordingRunner final : public zu::Runner {
 public:
  RecordingRunner(const zu::CommandSettings& settings, const zu::RunnerServices& services)
      : Runner(settings, services) {}

  bool BeginFile(const zu::CommandDir& dir, std::string_view echo) override {
    events.push_back("begin " + std::string(dir.path) + (echo.empty() ? "" : " echo " + std::string(echo)));
    return true;
  }
  zu::FileOutcome Run(zu::CommandStep& step, const zu::CommandDir& dir) override {
    std::string text = step.text;
    if (step.fWords) {
      text.clear();
      for (const std::string& w : step.words) text += (text.empty() ? "" : "|") + w;
    }
    events.push_back("run " + text + " in " + std::string(dir.path));
    if (++cRuns == stopAfter) tally_.nStopSignal = SIGPIPE;
    return AfterCommand();
  }
  zu::FileOutcome EndFile(const zu::CommandDir& dir, zu::FileOutcome outcome) override {
    (void)dir;
    events.push_back("end " + std::to_string(static_cast<int>(outcome)));
    return outcome;
  }
  void TellAboutFile(std::string text) override { events.push_back("tell " + text); }
  void BeforeQuestion() override { events.push_back("before question"); }

  std::vector<std::string> events;
  int cRuns = 0;
  int stopAfter = 0;  // the run that stops the run (as a command killed by SIGPIPE); 0: none
};

}  // namespace zutest
