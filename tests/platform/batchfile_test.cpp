// Batch file services: safe creation in a shared directory, writing,
// deleting, copying to the saved name.
#include "platform/batchfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>

#include "helpers/harness.h"
#include "platform/oserror.h"
#include "platform_fixture.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class BatchFile : public ::testing::Test {
 protected:
  std::string Path() const { return tree_.Abs("ZU$$$$.CMD"); }
  zutest::TempTree tree_;
};

TEST_F(BatchFile, CreatesWritesAndCloses) {
  const mode_t oldMask = umask(0);
  zu::HFILE h = 0;
  const uint32_t rc = zu::DosOpenBatch(Path().c_str(), &h);
  umask(oldMask);
  ASSERT_EQ(rc, 0u);
  EXPECT_GE(h, 3);
  EXPECT_EQ(ModeOf(Path()), 0600u);
  const std::string big(200000, 'x');
  EXPECT_EQ(zu::DosWrite(h, "# line\n", 7), 0u);
  EXPECT_EQ(zu::DosWrite(h, big.data(), big.size()), 0u);
  EXPECT_EQ(zu::DosWrite(h, nullptr, 0), 0u);
  EXPECT_EQ(zu::DosClose(h), 0u);
  EXPECT_EQ(tree_.Read("ZU$$$$.CMD"), "# line\n" + big);
}

TEST_F(BatchFile, GatheredLinesKeepTheirOrderAndReachTheFile) {
  zu::HFILE h = 0;
  ASSERT_EQ(zu::DosOpenBatch(Path().c_str(), &h), 0u);
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    const std::string line = "echo line " + std::to_string(i) + "\n";
    ASSERT_EQ(zu::DosWrite(h, line.data(), line.size()), 0u);
    expected += line;
  }
  EXPECT_EQ(zu::DosResetBuffer(h), 0u);
  EXPECT_EQ(tree_.Read("ZU$$$$.CMD"), expected);
  ASSERT_EQ(zu::DosWrite(h, "tail\n", 5), 0u);
  EXPECT_EQ(zu::DosClose(h), 0u);
  EXPECT_EQ(tree_.Read("ZU$$$$.CMD"), expected + "tail\n");
}

TEST_F(BatchFile, ExitRoutinesWriteWhatIsGathered) {
  const std::string path = Path();
  EXPECT_EXIT(
      {
        zu::HFILE h = 0;
        if (zu::DosOpenBatch(path.c_str(), &h) != 0) std::_Exit(3);
        zu::DosWrite(h, "partly\n", 7);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(tree_.Read("ZU$$$$.CMD"), "partly\n");
}

// A write that fails stays failed: every later write and the close report
// it, so no command is lost while the run goes on as if all were written.
TEST_F(BatchFile, FailedWriteIsReportedByEveryLaterCall) {
  const std::string path = Path();
  EXPECT_EXIT(
      {
        signal(SIGXFSZ, SIG_IGN);
        zu::HFILE h = 0;
        if (zu::DosOpenBatch(path.c_str(), &h) != 0) std::_Exit(3);
        rlimit small;
        small.rlim_cur = small.rlim_max = 100;
        setrlimit(RLIMIT_FSIZE, &small);
        const std::string line(60, 'x');
        zu::DosWrite(h, line.data(), line.size());
        zu::DosWrite(h, line.data(), line.size());
        const uint32_t rcFlush = zu::DosResetBuffer(h);
        const uint32_t rcNext = zu::DosWrite(h, "next\n", 5);
        const uint32_t rcClose = zu::DosClose(h);
        std::_Exit(rcFlush != 0 && rcNext == rcFlush && rcClose == rcFlush ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(BatchFile, EmptiesOwnFileAndTightensItsMode) {
  tree_.Write("ZU$$$$.CMD", "old content that must go\n");
  ASSERT_EQ(chmod(Path().c_str(), 0755), 0);
  zu::HFILE h = 0;
  ASSERT_EQ(zu::DosOpenBatch(Path().c_str(), &h), 0u);
  EXPECT_EQ(zu::DosWrite(h, "new\n", 4), 0u);
  EXPECT_EQ(zu::DosClose(h), 0u);
  EXPECT_EQ(tree_.Read("ZU$$$$.CMD"), "new\n");
  EXPECT_EQ(ModeOf(Path()), 0600u);
}

TEST_F(BatchFile, RefusesWhatIsNotOwnPlainFile) {
  tree_.Write("victim", "precious\n");
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"symbolic link to a file", [&] { ASSERT_EQ(symlink(tree_.Abs("victim").c_str(), Path().c_str()), 0); }},
      {"dangling symbolic link", [&] { ASSERT_EQ(symlink(tree_.Abs("created").c_str(), Path().c_str()), 0); }},
      {"second hard link", [&] { ASSERT_EQ(link(tree_.Abs("victim").c_str(), Path().c_str()), 0); }},
      {"directory", [&] { tree_.Mkdir("ZU$$$$.CMD"); }},
      {"named pipe", [&] { ASSERT_EQ(mkfifo(Path().c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    c.make();
    zu::HFILE h = 12345;
    EXPECT_EQ(zu::DosOpenBatch(Path().c_str(), &h), zu::ERROR_ACCESS_DENIED) << c.what;
    EXPECT_EQ(h, 0) << c.what;
    EXPECT_EQ(tree_.Read("victim"), "precious\n") << c.what;
    EXPECT_FALSE(tree_.Exists("created")) << c.what;
    if (rmdir(Path().c_str()) != 0) unlink(Path().c_str());
  }
}

TEST_F(BatchFile, RefusesFileOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  tree_.Write("ZU$$$$.CMD", "planted\n");
  ASSERT_EQ(chown(Path().c_str(), 65534, 65534), 0);
  zu::HFILE h = 0;
  EXPECT_EQ(zu::DosOpenBatch(Path().c_str(), &h), zu::ERROR_ACCESS_DENIED);
  EXPECT_EQ(tree_.Read("ZU$$$$.CMD"), "planted\n");
}

TEST_F(BatchFile, HeldLockIsASharingViolationAndKeepsTheContent) {
  tree_.Write("ZU$$$$.CMD", "in use by another run\n");
  const int other = open(Path().c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  zu::HFILE h = 0;
  EXPECT_EQ(zu::DosOpenBatch(Path().c_str(), &h), zu::ERROR_SHARING_VIOLATION);
  EXPECT_EQ(tree_.Read("ZU$$$$.CMD"), "in use by another run\n");
  close(other);

  // And a run holding it keeps a second one out.
  ASSERT_EQ(zu::DosOpenBatch(Path().c_str(), &h), 0u);
  zu::HFILE second = 0;
  EXPECT_EQ(zu::DosOpenBatch(Path().c_str(), &second), zu::ERROR_SHARING_VIOLATION);
  EXPECT_EQ(zu::DosClose(h), 0u);
}

TEST_F(BatchFile, MissingDirectory) {
  zu::HFILE h = 0;
  EXPECT_EQ(zu::DosOpenBatch(tree_.Abs("no/such/ZU$$$$.CMD").c_str(), &h), zu::ERROR_PATH_NOT_FOUND);
}

TEST_F(BatchFile, NeverTakesTheStandardStreamsPlace) {
  const std::string path = Path();
  const int status = zuplat::RunInChild([&] {
    close(0);
    zu::HFILE h = 0;
    if (zu::DosOpenBatch(path.c_str(), &h) != 0) return 10;
    return h >= 3 ? 0 : 11;
  });
  EXPECT_TRUE(zuplat::ExitedWith(status, 0)) << status;
}

TEST_F(BatchFile, WriteAndCloseOnNoFile) {
  EXPECT_NE(zu::DosWrite(0, "x", 1), 0u);
  EXPECT_NE(zu::DosClose(0), 0u);
}

TEST_F(BatchFile, Delete) {
  tree_.Write("ZU$$$$.CMD", "x");
  EXPECT_EQ(zu::DosDelete(Path().c_str()), 0u);
  EXPECT_FALSE(tree_.Exists("ZU$$$$.CMD"));
  EXPECT_EQ(zu::DosDelete(Path().c_str()), zu::ERROR_FILE_NOT_FOUND);
}

TEST_F(BatchFile, CopyReplacesTheTarget) {
  tree_.Write("ZU$$$$.CMD", "# Generated\ncmd one\n");
  tree_.Write("saved.cmd", "a much longer earlier content that must not survive in part\n");
  EXPECT_EQ(zu::DosCopy(Path().c_str(), tree_.Abs("saved.cmd").c_str()), 0u);
  EXPECT_EQ(tree_.Read("saved.cmd"), "# Generated\ncmd one\n");
  EXPECT_EQ(tree_.Read("ZU$$$$.CMD"), "# Generated\ncmd one\n");
}

TEST_F(BatchFile, CopyCreatesTheTargetWithTheUsualMode) {
  tree_.Write("ZU$$$$.CMD", "echo hi\n");
  ASSERT_EQ(chmod(Path().c_str(), 0600), 0);
  const mode_t oldMask = umask(022);
  const uint32_t rc = zu::DosCopy(Path().c_str(), tree_.Abs("new.cmd").c_str());
  umask(oldMask);
  ASSERT_EQ(rc, 0u);
  EXPECT_EQ(tree_.Read("new.cmd"), "echo hi\n");
  EXPECT_EQ(ModeOf(tree_.Abs("new.cmd")), 0644u);
}

TEST_F(BatchFile, CopyFailures) {
  tree_.Write("ZU$$$$.CMD", "keep me\n");
  EXPECT_EQ(zu::DosCopy(tree_.Abs("missing").c_str(), tree_.Abs("t").c_str()), zu::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(tree_.Exists("t"));
  EXPECT_NE(zu::DosCopy(Path().c_str(), tree_.Abs("no/dir/t").c_str()), 0u);
  // Onto itself, directly or through a link: refused, and nothing is lost.
  EXPECT_NE(zu::DosCopy(Path().c_str(), Path().c_str()), 0u);
  ASSERT_EQ(symlink("ZU$$$$.CMD", tree_.Abs("alias").c_str()), 0);
  EXPECT_NE(zu::DosCopy(Path().c_str(), tree_.Abs("alias").c_str()), 0u);
  EXPECT_EQ(tree_.Read("ZU$$$$.CMD"), "keep me\n");
}

}  // namespace
