// One run through RunZu on fake services where a fake shows what the real
// ones cannot: which scripts would run.
#include "driver/zu_main.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "command/batch_script.h"
#include "helpers/env_guard.h"
#include "helpers/fakes.h"
#include "helpers/harness.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/filesys.h"
#include "platform/oserror.h"
#include "support/console_fixture.h"
#include "support/reporter.h"

namespace zutest {
namespace {

class RunZuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("ERROR_OUTPUT", std::nullopt);
    tree_.Write("a.txt", "a");
    tree_.Write("b.txt", "bb");
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    saved_ = buf;
    ASSERT_EQ(chdir(tree_.Path().c_str()), 0);
  }
  void TearDown() override { EXPECT_EQ(chdir(saved_.c_str()), 0); }

  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "zu");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    zu::StreamReporter reporter(streams_, errorHost_, environment_);
    zu::Services services{clock_,   keys_,  launcher_, fs_,          input_, reporter,
                          streams_, files_, sysinfo_,  environment_, dirs_};
    const size_t cbOut = streams_.Out().size();
    const size_t cbErr = streams_.Err().size();
    const int status = zu::RunZu(static_cast<int>(args.size()), argv.data(), services, &nStopSignal_);
    written_ = Written{streams_.Out().substr(cbOut), streams_.Err().substr(cbErr)};
    return status;
  }

  EnvGuard env_;
  TempTree tree_;
  std::string saved_;
  zu::FixedClock clock_{1710498600};
  ScriptedKeyboard keys_;
  RecordingLauncher launcher_;
  zu::HostFileSystem fs_;
  StringInput input_;
  MemoryStandardStreams streams_;
  FakeErrorHost errorHost_;
  zu::HostEnvironment environment_;
  zu::HostDirectories dirs_;
  MemoryScriptFileHost files_;
  FixedSystemInfo sysinfo_{20, 40};
  Written written_;
  int nStopSignal_ = 0;
};

TEST_F(RunZuTest, AQuitWhileTheScriptIsWrittenNeitherRunsNorSavesIt) {
  for (const char* pszMode : {"/b", "w=saved.sh"}) {
    SCOPED_TRACE(pszMode);
    launcher_.records.clear();
    keys_.Set("yq");
    keys_.ResetCount();
    EXPECT_EQ(Run({"echo @n", "*.txt", pszMode, "/q"}), 0);
    EXPECT_EQ(keys_.Asked(), 2);
    EXPECT_TRUE(launcher_.records.empty()) << "the script of a quit run ran";
    ASSERT_FALSE(files_.files.empty());
    EXPECT_TRUE(files_.Last().savedAs.empty()) << "the script of a quit run was saved";
  }
}

TEST_F(RunZuTest, ACompletedBatchRunRunsItsScriptOnce) {
  keys_.Set("yy");
  EXPECT_EQ(Run({"echo @n", "*.txt", "/b", "/q"}), 0);
  ASSERT_EQ(launcher_.records.size(), 1u);
  EXPECT_EQ(launcher_.records[0].kind, LaunchRecord::Kind::SCRIPT);
  EXPECT_EQ(launcher_.scriptHandOver.fd, files_.Last().fd) << "handed over on its descriptor";
  EXPECT_NE(files_.Last().content.find("echo a.txt || zu_c $?\n"), std::string::npos);
  EXPECT_NE(files_.Last().content.find("echo b.txt || zu_c $?\n"), std::string::npos);
  const std::string totals = "Total Files 2 Total Bytes 3\n";
  ASSERT_GE(written_.out.size(), totals.size());
  EXPECT_EQ(written_.out.substr(written_.out.size() - totals.size()), totals);
}

// The count the /b script reports: after the totals one line says how many
// of its commands failed (from verbosity 1 on), and the run ends with 1.
TEST_F(RunZuTest, FailedCommandsOfABatchScriptAreReportedAfterTheTotals) {
  struct Case {
    const char* pszVerbosity;
    const char* pszReport;
    int status;
    const char* pszOut;
    const char* pszErr;
  } cases[] = {
      {"v=2", "0\n", 0, "Total Files 2 Total Bytes 3\n", ""},
      {"v=2", "1\n", 1, "Total Files 2 Total Bytes 3\n", "zu: 1 of 4 commands failed\n"},
      {"v=1", "3\n", 1, "", "zu: 3 of 4 commands failed\n"},
      {"v=0", "3\n", 1, "", ""},
      {"v=2", "", 1, "Total Files 2 Total Bytes 3\n", "zu: the batch script stopped before its end (exit status 0)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pszVerbosity) + " report " + c.pszReport);
    files_.next = std::make_shared<ScriptFileState>();
    files_.next->appended = c.pszReport;
    EXPECT_EQ(Run({"echo @n;false", "*.txt", "/b", c.pszVerbosity}), c.status);
    EXPECT_EQ(written_.out, c.pszOut);
    EXPECT_EQ(written_.err, c.pszErr);
  }
}

// A dry run in any mode writes the script /b would run, in the form that runs
// from anywhere, to standard output and nothing else; it runs nothing, and
// zu's own lines go to standard error.
TEST_F(RunZuTest, ADryRunInAnyModeWritesTheScriptAndRunsNothing) {
  std::string first;
  for (const std::vector<std::string>& mode :
       {std::vector<std::string>{}, {"/x"}, {"/b"}, {"j=4"}, {"--dry-run", "/x"}, {"w=-"}}) {
    SCOPED_TRACE(mode.empty() ? std::string("shell") : mode[0]);
    std::vector<std::string> args{"echo @n", "a*.txt", "v=3"};
    args.insert(args.end(), mode.begin(), mode.end());
    if (mode.empty() || mode[0] != "w=-") args.emplace_back("--dry-run");
    EXPECT_EQ(Run(args), 0) << written_.err;
    EXPECT_TRUE(launcher_.records.empty());
    const std::string start = tree_.Path();
    const std::string count = std::string(zu::COUNT_FAILURE_SUFFIX) + "\n";
    EXPECT_EQ(written_.out, "") << "standard output holds the script alone";
    EXPECT_EQ(files_.Last().copiedToStdout, "#!/bin/sh\n# Generated By ZU.EXE\nset -v\ncd -P -- '" + start +
                                                "' && [ \"$PWD\" = '" + start + "' ] || exit 1\n" + zu::COUNT_SETUP +
                                                "echo a.txt" + count + "cd -- '" + start + "'\n[ \"$zu_f\" = 0 ]\n");
    EXPECT_EQ(written_.err, "(" + start + ": echo a.txt)\nTotal Files 1 Total Bytes 1\n");
  }
}

TEST_F(RunZuTest, OptionsThatNameTwoPlacesForTheScriptAreRefused) {
  for (const std::vector<std::string>& extra : {std::vector<std::string>{"w=s.sh", "J=jobs"},
                                                {"J=jobs", "w=s.sh"},
                                                {"J=-", "w=-"},
                                                {"w=s.sh", "--dry-run"},
                                                {"--dry-run", "J=-"}}) {
    SCOPED_TRACE(extra[0] + " " + extra[1]);
    std::vector<std::string> args{"echo @n", "*.txt"};
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_EQ(Run(args), 255);
    EXPECT_EQ(written_.out, "");
    EXPECT_EQ(std::count(written_.err.begin(), written_.err.end(), '\n'), 1) << written_.err;
    EXPECT_TRUE(files_.files.empty());
    EXPECT_TRUE(launcher_.records.empty());
  }
}

// A failing call on the batch file's path ends the run at once with its
// code: its message goes to the error stream (the console here), nothing
// runs, and the batch file made so far is removed. A code above 128 is a
// status, not a signal that stopped the run.
TEST_F(RunZuTest, AFailingCallOnTheBatchFilesPathEndsTheRunWithItsCode) {
  errorHost_.fDetached = false;
  struct Case {
    const char* pszLabel;
    uint32_t rc;
    bool fSave;  // the save fails, else the file cannot be made
  } cases[] = {
      {"the file cannot be made", zu::ERROR_ACCESS_DENIED, false},
      {"the save fails", zu::ERROR_DIR_NOT_EMPTY, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    files_.createResult = c.fSave ? zu::NO_ERROR : c.rc;
    files_.next = std::make_shared<ScriptFileState>();
    files_.next->saveResult = c.rc;
    const std::string before = errorHost_.Text();
    EXPECT_EQ(Run({"echo @n", "*.txt", c.fSave ? "w=saved.sh" : "/b"}), static_cast<int>(c.rc));
    EXPECT_EQ(nStopSignal_, 0);
    EXPECT_TRUE(launcher_.records.empty());
    EXPECT_EQ(written_.err, "");
    const std::string told = errorHost_.Text().substr(before.size());
    EXPECT_TRUE(told.ends_with(" " + zu::SystemMessageText(c.rc))) << told;
    if (c.fSave) {
      ASSERT_FALSE(files_.files.empty());
      EXPECT_TRUE(files_.Last().fClosed) << "the batch file outlived the run";
    }
  }
}

// A command's stop is told apart from a status: RunZu names the signal, which
// zu then ends with.
TEST_F(RunZuTest, AStopByACommandsSignalIsToldApartFromTheStatus) {
  launcher_.shellStatus = SIGPIPE;  // killed by SIGPIPE
  EXPECT_EQ(Run({"echo @n", "*.txt"}), 128 + SIGPIPE);
  EXPECT_EQ(nStopSignal_, SIGPIPE);
  EXPECT_EQ(launcher_.records.size(), 1u);
}

// The usage screen ends the run with status -1 when the version test fails.
TEST_F(RunZuTest, TheUsageScreenEndsWithStatusMinusOneOnAWrongVersion) {
  FixedSystemInfo wrong(30, 20);
  zu::StreamReporter reporter(streams_, errorHost_, environment_);
  zu::Services services{clock_, keys_, launcher_, fs_, input_, reporter, streams_, files_, wrong, environment_, dirs_};
  char zu[] = "zu";
  char help[] = "--help";
  char* argv[] = {zu, help, nullptr};
  EXPECT_EQ(zu::RunZu(2, argv, services), 255);
  EXPECT_TRUE(streams_.Out().ends_with("ZU only works on OS/2 versions  2.0 thru 3.1. \n")) << streams_.Out();
}

}  // namespace
}  // namespace zutest
