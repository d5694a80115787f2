// The reporter: where messages and reports go, the error stream of failing
// calls, and the check that ends the run with the call's code.
#include "support/reporter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "helpers/env_guard.h"
#include "helpers/fakes.h"
#include "helpers/harness.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/oserror.h"
#include "support/exceptions.h"

namespace zutest {
namespace {

// Checks zu::StreamReporter against streams held in memory, so nothing has to be captured from the
// process itself. Check works in two steps: CheckOSError ends the call with a status and a text,
// and ErrorStreamMessage then writes that text to the stream the reporter chooses. Each Check has
// a new reporter and so a new choice of stream, but streams_ and host_ last for the whole test and
// gather what all its calls wrote and opened. SetUp clears ERROR_OUTPUT so that only the test
// decides the target.
class ReporterTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.Set("ERROR_OUTPUT", std::nullopt); }

  // CheckOSError on a fresh reporter, and its message told where RunZu
  // tells it: the status it ends the run with (-1 when it returned).
  int Check(uint32_t rc, const char* pszText, const char* pszInsert) {
    zu::StreamReporter reporter(streams_, host_, environment_);
    // The inner EXPECT_EQ is reached only when the call returns; a failure leaves the lambda
    // before it, and its status and text arrive in end.
    const CallFailureEnd end = CallFailureOf([&] { EXPECT_EQ(reporter.CheckOSError(rc, pszText, pszInsert), 0); });
    // A call that returned has status -1 and nothing to tell. Writing for it anyway would open the
    // error stream, which the success test forbids.
    if (end.status >= 0) reporter.ErrorStreamMessage(end.text);
    return end.status;
  }

  EnvGuard env_;
  // Tests change the variable through env_, and the reporter is given this object to look it up.
  zu::HostEnvironment environment_;
  MemoryStandardStreams streams_;
  FakeErrorHost host_;
};

TEST_F(ReporterTest, MessagesGoToStandardErrorAndReportsWhereTheyAreSent) {
  zu::StreamReporter reporter(streams_, host_, environment_);
  reporter.Message("zu: a message\n");
  EXPECT_TRUE(reporter.Report("Total Files 1 Total Bytes 2\n"));
  // The switch applies to later reports only: the first stays on standard output, and the second
  // follows the message on standard error.
  reporter.SendReportsToStandardError(true);
  EXPECT_TRUE(reporter.Report("(dir: echo x)\n"));
  EXPECT_EQ(streams_.Out(), "Total Files 1 Total Bytes 2\n");
  EXPECT_EQ(streams_.Err(), "zu: a message\n(dir: echo x)\n");
  // Neither messages nor reports mark the run incomplete; only the explicit call below does.
  EXPECT_FALSE(reporter.Incomplete());
  reporter.MarkIncomplete();
  EXPECT_TRUE(reporter.Incomplete());
}

TEST_F(ReporterTest, AReportOnStandardOutputWithoutAReaderSaysSo) {
  zu::StreamReporter reporter(streams_, host_, environment_);
  streams_.fReaderGone = true;
  // The false result is how a caller learns that nobody reads standard output any more.
  EXPECT_FALSE(reporter.Report("(dir: echo x)\n"));
  // fReaderGone stays set, so the true result below comes from the change of stream alone.
  reporter.SendReportsToStandardError(true);
  EXPECT_TRUE(reporter.Report("(dir: echo x)\n")) << "standard error has no reader to lose";
}

TEST_F(ReporterTest, SuccessWritesNothingAndReturns) {
  TempTree dir;
  // The target could really be created here, so a stream opened too early would show both in
  // opened and as a file on disk.
  env_.Set("ERROR_OUTPUT", dir.Abs("err.txt"));
  host_.fRealFiles = true;
  EXPECT_EQ(Check(0, "text", ""), -1);
  EXPECT_EQ(Check(0, nullptr, nullptr), -1);
  EXPECT_EQ(streams_.Err(), "");
  EXPECT_TRUE(host_.opened.empty()) << "the stream is opened only for a message";
  EXPECT_FALSE(dir.Exists("err.txt"));
}

TEST_F(ReporterTest, NewErrorFileHoldsTextBlankAndMessage) {
  // The row with an empty text still expects the separating blank, so its file starts with " ".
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
    // A directory for each case, since the reporter won't write to an err.txt that is already
    // there.
    TempTree dir;
    env_.Set("ERROR_OUTPUT", dir.Abs("err.txt"));
    EXPECT_EQ(Check(c.rc, c.text, ""), static_cast<int>(c.rc));
    EXPECT_EQ(dir.Read("err.txt"), std::string(c.text) + " " + zu::SystemMessageText(c.rc)) << "code " << c.rc;
  }
}

TEST_F(ReporterTest, TheMessageIsOneLineAndTheInsertDoesNotChangeIt) {
  host_.fDetached = false;
  EXPECT_EQ(Check(zu::ERROR_DISK_FULL, "echo one", ""), static_cast<int>(zu::ERROR_DISK_FULL));
  EXPECT_TRUE(MatchesEre(host_.Text(), "echo one SYS0112: [^\n]+\n")) << host_.Text();
  // This second Check uses the same host_ as the first, so its message is compared with the end of
  // the text and not with the whole.
  EXPECT_EQ(Check(zu::ERROR_PATH_NOT_FOUND, "saved.cmd", "/tmp/ZU1.CMD"), static_cast<int>(zu::ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(host_.Text().ends_with("saved.cmd " + zu::SystemMessageText(zu::ERROR_PATH_NOT_FOUND)));
}

TEST_F(ReporterTest, AStreamThatCannotBeOpenedIsToldAndStandardErrorTakesItsPlace) {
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
    // streams_ still holds the first case's output when the second runs; cutting at the old length
    // leaves just the new message.
    const std::string before = streams_.Err();
    // The status is the code of the failing call, not that of the failed opening.
    EXPECT_EQ(Check(zu::ERROR_ACCESS_DENIED, "text", ""), static_cast<int>(zu::ERROR_ACCESS_DENIED));
    // Told once, on a line of its own, and the message itself is not lost.
    EXPECT_EQ(streams_.Err().substr(before.size()),
              "Failure To Open Error Stream: " + c.target + "\ntext " + zu::SystemMessageText(zu::ERROR_ACCESS_DENIED));
  }
  // The existing file must come through untouched, though ERROR_OUTPUT named it.
  EXPECT_EQ(dir.Read("err.txt"), "keep me");
}

TEST_F(ReporterTest, WhereTheStreamGoes) {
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
    // The host and the streams are made anew for each case, because opened and Err() are compared
    // whole.
    FakeErrorHost host;
    host.fDetached = c.fDetached;
    MemoryStandardStreams streams;
    zu::StreamReporter reporter(streams, host, environment_);
    // Asking for the stream directly shows the choice by itself, with no message written to it.
    std::FILE* pStream = reporter.GetErrorStream();
    EXPECT_EQ(host.opened, c.opened);
    EXPECT_EQ(streams.Err(), "") << "nothing to tell";
    ASSERT_NE(pStream, nullptr);
    // Standard error here is the one in memory, not the stderr of the process, and it is expected
    // exactly when nothing was opened.
    EXPECT_EQ(pStream == streams.File(zu::StandardStream::ERROR), c.opened.empty());
  }
}

TEST_F(ReporterTest, DetachedTheMessageGoesToStandardError) {
  host_.fDetached = true;
  EXPECT_EQ(Check(zu::ERROR_DISK_FULL, "echo one", ""), static_cast<int>(zu::ERROR_DISK_FULL));
  EXPECT_EQ(streams_.Err(), "echo one " + zu::SystemMessageText(zu::ERROR_DISK_FULL));
  // An empty list shows that the console was not even tried before falling back to standard error.
  EXPECT_TRUE(host_.opened.empty());
}

TEST_F(ReporterTest, TheStreamIsChosenOnce) {
  env_.Set("ERROR_OUTPUT", "/first");
  zu::StreamReporter reporter(streams_, host_, environment_);
  std::FILE* a = reporter.GetErrorStream();
  // Changing the target between the two calls would show a second lookup, as /second would then
  // appear in opened.
  env_.Set("ERROR_OUTPUT", "/second");
  std::FILE* b = reporter.GetErrorStream();
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(host_.opened, std::vector<std::string>{"/first"});

  // A stream that could not be opened is chosen once too: one message only.
  FakeErrorHost failing;
  failing.fOpenFails = true;
  // This reporter shares streams_ with the first one. The whole of Err() can still be compared
  // below, because the first opened /first without trouble and told nothing.
  zu::StreamReporter other(streams_, failing, environment_);
  std::FILE* c = other.GetErrorStream();
  // The second call must return the fallback as already chosen; a new attempt would repeat the
  // message and raise the count of openings to 2.
  std::FILE* d = other.GetErrorStream();
  EXPECT_EQ(c, streams_.File(zu::StandardStream::ERROR));
  EXPECT_EQ(d, c);
  EXPECT_EQ(streams_.Err(), "Failure To Open Error Stream: /second\n");
  EXPECT_EQ(failing.opened.size(), 1u);
}

}  // namespace
}  // namespace zutest
