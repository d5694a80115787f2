// Return codes from errno, their message lines and reasons, and the error
// stream's host services.
#include "platform/oserror.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "helpers/harness.h"
#include "platform/signals.h"
#include "platform_fixture.h"

namespace zutest {
namespace {

TEST(ReturnCodeFromErrno, Table) {
  struct Case {
    int err;
    uint32_t rc;
  };
  // Several errno values may share one code. The last three rows pin the fallback: an errno
  // without a code of its own, zero and a negative number all give the general failure, never
  // success.
  const Case cases[] = {
      {ENOENT, zu::ERROR_FILE_NOT_FOUND},
      {ENOTDIR, zu::ERROR_PATH_NOT_FOUND},
      {ELOOP, zu::ERROR_PATH_NOT_FOUND},
      {EMFILE, zu::ERROR_TOO_MANY_OPEN_FILES},
      {ENFILE, zu::ERROR_TOO_MANY_OPEN_FILES},
      {EACCES, zu::ERROR_ACCESS_DENIED},
      {EPERM, zu::ERROR_ACCESS_DENIED},
      {EISDIR, zu::ERROR_ACCESS_DENIED},
      {EBADF, zu::ERROR_INVALID_HANDLE},
      {ENOMEM, zu::ERROR_NOT_ENOUGH_MEMORY},
      {EXDEV, zu::ERROR_NOT_SAME_DEVICE},
      {EIO, zu::ERROR_WRITE_FAULT},
      {EWOULDBLOCK, zu::ERROR_SHARING_VIOLATION},
      {ETXTBSY, zu::ERROR_SHARING_VIOLATION},
      {EEXIST, zu::ERROR_FILE_EXISTS},
      {EINVAL, zu::ERROR_INVALID_PARAMETER},
      {ENOSPC, zu::ERROR_DISK_FULL},
      {EDQUOT, zu::ERROR_DISK_FULL},
      // A file grown past the process's size limit is a full disk to the run.
      {EFBIG, zu::ERROR_DISK_FULL},
      {ENOTEMPTY, zu::ERROR_DIR_NOT_EMPTY},
      {ENAMETOOLONG, zu::ERROR_FILENAME_EXCED_RANGE},
      {ENOTSUP, zu::ERROR_NOT_SUPPORTED},
      {EROFS, 19},
      {EPROTO, zu::ERROR_GEN_FAILURE},
      {0, zu::ERROR_GEN_FAILURE},
      {-5, zu::ERROR_GEN_FAILURE},
  };
  // EXPECT rather than ASSERT, so that one run names every wrong row.
  for (const Case& c : cases) {
    EXPECT_EQ(zu::ReturnCodeFromErrno(c.err), c.rc) << "errno " << c.err;
  }
}

// A process's exit status keeps only the low eight bits: a code of 256 would reach the parent as 0
// and look like success. The range runs past the errno values Linux defines, so unknown ones are
// covered too.
TEST(ReturnCodeFromErrno, EveryCodeIsAnExitStatus) {
  for (int err = 1; err < 200; ++err) {
    const uint32_t rc = zu::ReturnCodeFromErrno(err);
    EXPECT_GT(rc, 0u) << err;
    EXPECT_LT(rc, 256u) << err;
  }
}

TEST(SystemMessageText, OneLineWithTheCodeInFourDigits) {
  // The expected text comes from strerror in this same process, so the test does not depend on the
  // C library's wording.
  EXPECT_EQ(zu::SystemMessageText(2), std::string("SYS0002: ") + std::strerror(ENOENT) + "\n");
  EXPECT_EQ(zu::SystemMessageText(80), std::string("SYS0080: ") + std::strerror(EEXIST) + "\n");
  EXPECT_EQ(zu::SystemMessageText(112), std::string("SYS0112: ") + std::strerror(ENOSPC) + "\n");
  // Every code the map can give, and codes it never gives, make one line.
  for (int err = 0; err < 200; ++err) {
    // Each number is tried twice: mapped as an errno, and taken directly as a return code, which
    // also reaches codes the map does not produce.
    for (uint32_t rc : {zu::ReturnCodeFromErrno(err), static_cast<uint32_t>(err)}) {
      const std::string text = zu::SystemMessageText(rc);
      // Sixteen bytes hold the longest head exactly: "SYS", ten digits, a colon, a space and the
      // terminating null.
      char head[16];
      std::snprintf(head, sizeof head, "SYS%04u: ", rc);
      // With start position 0, rfind can match only at the beginning, so this tests for a prefix.
      EXPECT_EQ(text.rfind(head, 0), 0u) << text;
      // The 1 is for the newline: after the nine characters of "SYS0002: " the text must be longer
      // than ten to hold any description.
      EXPECT_GT(text.size(), std::strlen(head) + 1) << "no description: " << text;
      EXPECT_LE(text.size(), 180u) << text;
      // The first newline must be the last character, which rules out both a missing one and a
      // second one.
      EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    }
  }
  // Four digits are a minimum width; a longer code is not cut.
  EXPECT_EQ(zu::SystemMessageText(12345).rfind("SYS12345: ", 0), 0u);
}

TEST(ReasonText, TheDescriptionAloneOfTheMessageLine) {
  struct Case {
    uint32_t rc;
    // A string of its own, because a later strerror call may overwrite the text an earlier one
    // returned.
    std::string reason;
  };
  const Case cases[] = {
      {zu::ERROR_ACCESS_DENIED, std::strerror(EACCES)},
      {zu::ERROR_TOO_MANY_OPEN_FILES, std::strerror(EMFILE)},
      {zu::ERROR_FILE_NOT_FOUND, std::strerror(ENOENT)},
      // Codes no errno stands for have texts of their own.
      {zu::ERROR_PATH_NOT_FOUND, "Path not found"},
      {zu::ERROR_NO_MORE_FILES, "No more files"},
      {zu::ERROR_GEN_FAILURE, "General failure"},
      {zu::NO_ERROR, "No error"},
      {9999, "Unknown error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zu::ReasonText(c.rc), c.reason) << c.rc;
  }
  // The message line is made of it, for every code.
  for (uint32_t rc = 0; rc < 300; ++rc) {
    const std::string reason = zu::ReasonText(rc);
    EXPECT_FALSE(reason.empty()) << rc;
    EXPECT_EQ(reason.find('\n'), std::string::npos) << rc;
    char head[16];
    std::snprintf(head, sizeof head, "SYS%04u: ", rc);
    EXPECT_EQ(zu::SystemMessageText(rc), head + reason + "\n") << rc;
  }
}

TEST(OpenNoReplace, CreatesNewFilesOnly) {
  TempTree tree;
  zu::HostErrorStreamHost host;
  const std::string fresh = tree.Abs("errors.txt");
  std::FILE* f = host.OpenNoReplace(fresh.c_str());
  ASSERT_NE(f, nullptr);
  std::fputs("message\n", f);
  std::fclose(f);
  EXPECT_EQ(tree.Read("errors.txt"), "message\n");
  struct stat st {};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  // Only the owner may read or write the new file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // An existing file is never opened, emptied or appended to.
  errno = 0;
  // errno is cleared just before, so EEXIST must come from this call; the contents are then read
  // again to show that the refusal did not truncate the file.
  EXPECT_EQ(host.OpenNoReplace(fresh.c_str()), nullptr);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(tree.Read("errors.txt"), "message\n");

  // Nor is a file reached through a symbolic link, or one created for it.
  ASSERT_EQ(symlink("target", tree.Abs("link").c_str()), 0);
  // The link dangles: a plain creating open would follow it and make "target".
  EXPECT_EQ(host.OpenNoReplace(tree.Abs("link").c_str()), nullptr);
  EXPECT_FALSE(tree.Exists("target"));
  ASSERT_EQ(symlink("errors.txt", tree.Abs("tofile").c_str()), 0);
  EXPECT_EQ(host.OpenNoReplace(tree.Abs("tofile").c_str()), nullptr);
  EXPECT_EQ(tree.Read("errors.txt"), "message\n");

  // Missing directories are not made, and an empty or null name gives a null stream instead of a
  // crash.
  EXPECT_EQ(host.OpenNoReplace(tree.Abs("no/such/dir/file").c_str()), nullptr);
  EXPECT_EQ(host.OpenNoReplace(""), nullptr);
  EXPECT_EQ(host.OpenNoReplace(nullptr), nullptr);
}

TEST(OpenNoReplace, DevicesAndPipesAreOpenedAsTheyAre) {
  zu::HostErrorStreamHost host;
  std::FILE* f = host.OpenNoReplace("/dev/null");
  ASSERT_NE(f, nullptr);
  EXPECT_GT(std::fputs("gone\n", f), 0);
  // The text may sit in the stream's buffer until now, so a failed write would show up here.
  EXPECT_EQ(std::fclose(f), 0);

  TempTree tree;
  const std::string fifo = tree.Abs("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Without a reader the open fails at once instead of waiting.
  EXPECT_EQ(host.OpenNoReplace(fifo.c_str()), nullptr);
  // Opened without blocking, the read end succeeds at once although no writer exists yet.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  f = host.OpenNoReplace(fifo.c_str());
  ASSERT_NE(f, nullptr);
  std::fputs("via pipe", f);
  std::fclose(f);
  char buf[32] = {};
  // fclose has flushed the eight characters by now, so they are there to read. One byte of the
  // buffer is kept back to end the string.
  EXPECT_EQ(read(reader, buf, sizeof buf - 1), 8);
  EXPECT_STREQ(buf, "via pipe");
  close(reader);
}

TEST(ErrorStreamHost, DetachedWithoutAControllingTerminal) {
  const int status = RunInChild([] {
    // A new session has no controlling terminal. This is done in a child because setsid fails for
    // a process group leader, which a freshly forked child is not, and because the test process
    // must keep its own session.
    if (setsid() < 0) return 10;
    return zu::HostErrorStreamHost().IsDetached() ? 0 : 11;
  });
  // The number printed is the raw wait status: exit code 11, not detached, shows as 2816, which is
  // 11 times 256.
  EXPECT_TRUE(ExitedWith(status, 0)) << status;
}

}  // namespace
}  // namespace zutest
