// The error stream of failing system calls: where it goes, and the check
// that ends the run with the call's code.
#include "support/error_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "helpers/env_guard.h"
#include "helpers/fakes.h"
#include "helpers/harness.h"
#include "platform/console.h"
#include "platform/oserror.h"
#include "support/console_fixture.h"

namespace zutest {
namespace {

// Checks how zu::ErrorReporter picks the stream for a failing call's message and ends the run with
// that call's code. Check builds a new reporter over the shared host_, runs CheckOSError inside an
// output capture, and hands back the exit status and, on request, the captured standard error.
// SetUp clears ERROR_OUTPUT, so a value set where the tests run can't decide a result; a test that
// wants a target sets it, and the host's flags, before calling Check. host_ lives for the whole
// test, so the names it records as opened cover every Check made there.
class ErrorReportTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.Set("ERROR_OUTPUT", std::nullopt); }

  // CheckOSError on a fresh reporter: the status it ended the run with (-1
  // when it returned) and what reached standard error.
  int Check(uint32_t rc, const char* pszText, const char* pszInsert, std::string* pErr = nullptr) {
    zu::ErrorReporter reporter(host_);
    int status = -1;
    // The exit is caught inside the capture, so w is filled for a run that ended as well as for
    // one that returned. The inner EXPECT_EQ is reached only when CheckOSError returns, which must
    // be with 0.
    const Written w = CaptureOutput(
        [&] { status = ExitStatusOf([&] { EXPECT_EQ(reporter.CheckOSError(rc, pszText, pszInsert), 0); }); });
    if (pErr != nullptr) *pErr = w.err;
    return status;
  }

  EnvGuard env_;
  ThrowingErrorHost host_;
};

TEST_F(ErrorReportTest, SuccessWritesNothingAndReturns) {
  TempTree dir;
  // With a real target and real files, an early opening would leave err.txt behind, and the last
  // check would see it.
  env_.Set("ERROR_OUTPUT", dir.Abs("err.txt"));
  host_.fRealFiles = true;
  std::string err;
  EXPECT_EQ(Check(0, "text", "", &err), -1);
  // Code 0 must return before either text is needed, so null is passed for both.
  EXPECT_EQ(Check(0, nullptr, nullptr), -1);
  EXPECT_EQ(err, "");
  EXPECT_TRUE(host_.opened.empty()) << "the stream is opened only for a message";
  EXPECT_FALSE(dir.Exists("err.txt"));
}

TEST_F(ErrorReportTest, NewErrorFileHoldsTextBlankAndMessage) {
  // The blank stands even after an empty text: the ERROR_DISK_FULL row expects a file that begins
  // with " ".
  const struct {
    uint32_t rc;
    const char* text;
  } cases[] = {
      {zu::ERROR_ACCESS_DENIED, "/tmp/ZU1.CMD"},
      {zu::ERROR_SHARING_VIOLATION, "Closing Batch File"},
      {zu::ERROR_DISK_FULL, ""},
      {250, "odd code"},
  };
  host_.fRealFiles = true;
  for (const auto& c : cases) {
    // Each case needs its own directory, because an error file that already exists is refused.
    TempTree dir;
    env_.Set("ERROR_OUTPUT", dir.Abs("err.txt"));
    EXPECT_EQ(Check(c.rc, c.text, ""), static_cast<int>(c.rc));
    EXPECT_EQ(dir.Read("err.txt"), std::string(c.text) + " " + zu::SystemMessageText(c.rc)) << "code " << c.rc;
  }
}

TEST_F(ErrorReportTest, TheMessageIsOneLine) {
  host_.fDetached = false;
  EXPECT_EQ(Check(zu::ERROR_DISK_FULL, "echo one", ""), static_cast<int>(zu::ERROR_DISK_FULL));
  const std::string text = host_.Text();
  // The pattern fixes the text, the code tag and the line end, and leaves the wording of the
  // message open.
  EXPECT_TRUE(MatchesEre(text, "echo one SYS0112: [^\n]+\n")) << text;
}

TEST_F(ErrorReportTest, InsertTextDoesNotChangeTheMessage) {
  host_.fDetached = false;
  // The insert is a path that would be easy to see in the output; comparing the whole text shows
  // that it is left out.
  EXPECT_EQ(Check(zu::ERROR_PATH_NOT_FOUND, "saved.cmd", "/tmp/ZU1.CMD"), static_cast<int>(zu::ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(host_.Text(), "saved.cmd " + zu::SystemMessageText(zu::ERROR_PATH_NOT_FOUND));
}

TEST_F(ErrorReportTest, AStreamThatCannotBeOpenedIsToldAndStandardErrorTakesItsPlace) {
  TempTree dir;
  dir.Write("err.txt", "keep me");
  struct Case {
    const char* pszLabel;
    std::string target;
  } cases[] = {{"an existing file", dir.Abs("err.txt")}, {"a missing directory", dir.Abs("missing-dir/err.txt")}};
  host_.fRealFiles = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    env_.Set("ERROR_OUTPUT", c.target);
    std::string err;
    // Failing to open the stream must not replace the code being reported: the status is still
    // ERROR_ACCESS_DENIED.
    EXPECT_EQ(Check(zu::ERROR_ACCESS_DENIED, "text", "", &err), static_cast<int>(zu::ERROR_ACCESS_DENIED));
    // Told once, on a line of its own, and the message itself is not lost.
    EXPECT_EQ(err,
              "Failure To Open Error Stream: " + c.target + "\ntext " + zu::SystemMessageText(zu::ERROR_ACCESS_DENIED));
  }
  // The refused file keeps its content, so an earlier report is neither overwritten nor added to.
  EXPECT_EQ(dir.Read("err.txt"), "keep me");
}

TEST_F(ErrorReportTest, WhereTheStreamGoes) {
  using Opt = std::optional<std::string>;
  struct Case {
    const char* pszLabel;
    Opt errorOutput;
    bool fDetached;
    std::vector<std::string> opened;  // empty: standard error
  } cases[] = {
      {"ERROR_OUTPUT", "/some/file", false, {"/some/file"}},
      {"ERROR_OUTPUT, detached", "/some/file", true, {"/some/file"}},
      {"the console", std::nullopt, false, {zu::CONSOLE_DEVICE}},
      {"an empty ERROR_OUTPUT counts as unset", "", false, {zu::CONSOLE_DEVICE}},
      {"detached: standard error", std::nullopt, true, {}},
      {"detached, empty ERROR_OUTPUT", "", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    env_.Set("ERROR_OUTPUT", c.errorOutput);
    // A host of its own for each case keeps opened to the names of that case alone.
    ThrowingErrorHost host;
    host.fDetached = c.fDetached;
    zu::ErrorReporter reporter(host);
    std::FILE* pStream = nullptr;
    const Written w = CaptureOutput([&] { pStream = reporter.GetErrorStream(); });
    // A non-empty ERROR_OUTPUT wins even when detached; without one the console is opened, unless
    // the run is detached, and then nothing is.
    EXPECT_EQ(host.opened, c.opened);
    EXPECT_EQ(w.err, "") << "nothing to tell";
    ASSERT_NE(pStream, nullptr);
    EXPECT_EQ(pStream == stderr, c.opened.empty());
  }
}

TEST_F(ErrorReportTest, DetachedTheMessageGoesToStandardError) {
  host_.fDetached = true;
  std::string err;
  EXPECT_EQ(Check(zu::ERROR_DISK_FULL, "echo one", "", &err), static_cast<int>(zu::ERROR_DISK_FULL));
  EXPECT_EQ(err, "echo one " + zu::SystemMessageText(zu::ERROR_DISK_FULL));
  EXPECT_TRUE(host_.opened.empty());
}

TEST_F(ErrorReportTest, TheStreamIsChosenOnce) {
  env_.Set("ERROR_OUTPUT", "/first");
  zu::ErrorReporter reporter(host_);
  std::FILE* a = reporter.GetErrorStream();
  // The variable changes after the first choice, so a reporter that looked again would open
  // /second and fail the checks below.
  env_.Set("ERROR_OUTPUT", "/second");
  std::FILE* b = reporter.GetErrorStream();
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(host_.opened, std::vector<std::string>{"/first"});

  // A stream that could not be opened is chosen once too: one message only.
  ThrowingErrorHost failing;
  failing.fOpenFails = true;
  // ERROR_OUTPUT still holds /second here, which is why the message below names it.
  zu::ErrorReporter other(failing);
  std::FILE* c = nullptr;
  std::FILE* d = nullptr;
  const Written w = CaptureOutput([&] {
    c = other.GetErrorStream();
    d = other.GetErrorStream();
  });
  EXPECT_EQ(c, stderr);
  EXPECT_EQ(d, stderr);
  EXPECT_EQ(w.err, "Failure To Open Error Stream: /second\n");
  // A failed opening is recorded too, so a size of 1 means that the second call made no new
  // attempt.
  EXPECT_EQ(failing.opened.size(), 1u);
}

}  // namespace
}  // namespace zutest
