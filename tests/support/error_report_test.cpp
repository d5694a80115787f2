#include "support/error_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/oserror.h"
#include "support/console_fixture.h"

namespace {

using zutest_support::ReadFile;
using zutest_support::ScratchDir;
using zutest_support::WriteFile;

// Every test that reports an error ends the process, and the error stream is
// chosen once per process: each runs in a death-test child, so the choice of
// one test never reaches another.

TEST(CheckOSErrorTest, SuccessWritesNothingAndReturns) {
  ScratchDir dir;
  const std::string target = dir.Str("err.txt");
  setenv("ERROR_OUTPUT", target.c_str(), 1);
  EXPECT_EQ(zu::CheckOSError(0, "text", ""), 0);
  EXPECT_EQ(zu::CheckOSError(0, nullptr, nullptr), 0);
  unsetenv("ERROR_OUTPUT");
  EXPECT_FALSE(zutest_support::fs::exists(target));
}

TEST(CheckOSErrorDeathTest, NewErrorFileHoldsTextBlankAndMessage) {
  struct Case {
    uint32_t rc;
    const char* text;
  };
  const Case cases[] = {
      {zu::ERROR_ACCESS_DENIED, "/tmp/ZU$$$$.CMD"},
      {zu::ERROR_SHARING_VIOLATION, "Closing Batch File"},
      {zu::ERROR_DISK_FULL, ""},
      {250, "odd code"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const std::string target = dir.Str("err.txt");
    EXPECT_EXIT(
        {
          setenv("ERROR_OUTPUT", target.c_str(), 1);
          zu::CheckOSError(c.rc, c.text, "");
        },
        testing::ExitedWithCode(static_cast<int>(c.rc)), "")
        << "code " << c.rc;
    EXPECT_EQ(ReadFile(target), std::string(c.text) + " " + zu::SystemMessageText(c.rc)) << "code " << c.rc;
  }
}

TEST(CheckOSErrorDeathTest, InsertTextDoesNotChangeTheMessage) {
  ScratchDir dir;
  const std::string target = dir.Str("err.txt");
  EXPECT_EXIT(
      {
        setenv("ERROR_OUTPUT", target.c_str(), 1);
        zu::CheckOSError(zu::ERROR_PATH_NOT_FOUND, "saved.cmd", "/tmp/ZU$$$$.CMD");
      },
      testing::ExitedWithCode(static_cast<int>(zu::ERROR_PATH_NOT_FOUND)), "");
  EXPECT_EQ(ReadFile(target), "saved.cmd " + zu::SystemMessageText(zu::ERROR_PATH_NOT_FOUND));
}

TEST(CheckOSErrorDeathTest, ExistingFileRefusesTheStreamAndTheStatusStaysTheCode) {
  ScratchDir dir;
  const std::string target = dir.Str("err.txt");
  const std::string stderrFile = dir.Str("stderr.txt");
  WriteFile(target, "keep me");
  EXPECT_EXIT(
      {
        setenv("ERROR_OUTPUT", target.c_str(), 1);
        std::freopen(stderrFile.c_str(), "w", stderr);
        zu::CheckOSError(zu::ERROR_ACCESS_DENIED, "text", "");
      },
      testing::ExitedWithCode(static_cast<int>(zu::ERROR_ACCESS_DENIED)), "");
  // The failure is told once, without a line end; the message itself is lost.
  EXPECT_EQ(ReadFile(stderrFile), "Failure To Open Error Stream: " + target);
  EXPECT_EQ(ReadFile(target), "keep me");
}

TEST(CheckOSErrorDeathTest, FailureIsReportedOnStandardError) {
  ScratchDir dir;
  const std::string target = dir.Str("missing-dir/err.txt");
  EXPECT_EXIT(
      {
        setenv("ERROR_OUTPUT", target.c_str(), 1);
        zu::CheckOSError(zu::ERROR_FILE_NOT_FOUND, "text", "");
      },
      testing::ExitedWithCode(static_cast<int>(zu::ERROR_FILE_NOT_FOUND)),
      "^Failure To Open Error Stream: " + target + "$");
}

TEST(GetErrorStreamDeathTest, StreamIsChosenOnceAndAlwaysUsable) {
  ScratchDir dir;
  const std::string first = dir.Str("first.txt");
  const std::string second = dir.Str("second.txt");
  EXPECT_EXIT(
      {
        setenv("ERROR_OUTPUT", first.c_str(), 1);
        std::FILE* a = zu::GetErrorStream();
        setenv("ERROR_OUTPUT", second.c_str(), 1);
        std::FILE* b = zu::GetErrorStream();
        std::exit(a != nullptr && a == b ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_TRUE(zutest_support::fs::exists(first));
  EXPECT_FALSE(zutest_support::fs::exists(second));

  // A stream that could not be opened still takes writes (they are lost).
  WriteFile(second, "");
  EXPECT_EXIT(
      {
        setenv("ERROR_OUTPUT", second.c_str(), 1);
        std::FILE* a = zu::GetErrorStream();
        std::FILE* b = zu::GetErrorStream();
        const bool fUsable = a != nullptr && a == b && std::fputs("lost", a) >= 0;
        std::exit(fUsable ? 0 : 1);
      },
      testing::ExitedWithCode(0), "Failure To Open Error Stream: ");
  EXPECT_EQ(ReadFile(second), "");
}

}  // namespace
