// The single-key read: from the controlling terminal only, in non-canonical
// mode with echo, the terminal's mode put back after the key or a signal.
#include "platform/keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "helpers/harness.h"
#include "platform/console.h"
#include "platform/oserror.h"
#include "platform_fixture.h"

namespace zutest {
namespace {

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Reads what is there on fd, waiting at most about the given time for more.
std::string ReadSome(int fd, int waitMs) {
  std::string got;
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, waitMs) > 0 && (p.revents & POLLIN) != 0) {
    char buf[256];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
    waitMs = 50;
  }
  return got;
}

TEST(TerminalKeyboard, NoControllingTerminalMeansNoKey) {
  const int status = RunInChild([] {
    if (setsid() < 0) return 10;
    if (zu::HasControllingTerminal()) return 11;
    if (!zu::HostErrorStreamHost().IsDetached()) return 12;
    // Standard input holds a key, but standard input is not the keyboard.
    int fds[2];
    if (pipe(fds) != 0 || write(fds[1], "y", 1) != 1) return 13;
    dup2(fds[0], 0);
    zu::TerminalKeyboard keyboard;
    return keyboard.ReadKey() == -1 ? 0 : 14;
  });
  EXPECT_TRUE(ExitedWith(status, 0)) << status;
}

// A child whose controlling terminal is a fresh pseudo-terminal, with its
// standard input redirected away from it, calling the key read.
class PtyKey : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    const char* name = ptsname(master_);
    ASSERT_NE(name, nullptr);
    slavePath_ = name;
    // Held open here too, so the settings stay readable after the child ends.
    slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    ASSERT_EQ(tcgetattr(slave_, &initial_), 0);
    ASSERT_EQ(pipe(result_), 0);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, slave_, result_[0], result_[1]}) {
      if (fd >= 0) close(fd);
    }
  }

  // ignoreHangup: the child ignores SIGHUP, so a hang-up reaches the read.
  // keys: how many keys the child reads, reporting each.
  void StartChild(bool ignoreHangup = false, int keys = 1) {
    std::fflush(stdout);
    std::fflush(stderr);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      alarm(30);
      for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(sig, SIG_DFL);
      if (ignoreHangup) signal(SIGHUP, SIG_IGN);
      close(master_);
      close(slave_);
      close(result_[0]);
      setsid();
      const int tty = open(slavePath_.c_str(), O_RDWR);
      if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(20);
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);  // the key must not come from standard input
      zu::TerminalKeyboard keyboard;
      for (int i = 0; i < keys; ++i) {
        termios before{};
        tcgetattr(tty, &before);
        const int key = keyboard.ReadKey();
        termios after{};
        tcgetattr(tty, &after);
        const int report[2] = {key, SameMode(before, after) ? 1 : 0};
        if (write(result_[1], report, sizeof report) != static_cast<ssize_t>(sizeof report)) _exit(21);
      }
      _exit(0);
    }
    close(result_[1]);
    result_[1] = -1;
  }

  // Waits until the child has switched the terminal to its key mode.
  bool WaitForKeyMode(termios* pMode) {
    return WaitUntil([&] { return tcgetattr(slave_, pMode) == 0 && (pMode->c_lflag & ICANON) == 0; });
  }

  bool ReadReport(int* pKey, bool* pSame) {
    int report[2] = {0, 0};
    pollfd p{result_[0], POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) return false;
    if (read(result_[0], report, sizeof report) != static_cast<ssize_t>(sizeof report)) return false;
    *pKey = report[0];
    *pSame = report[1] == 1;
    return true;
  }

  int WaitChild() {
    int status = -1;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  int master_ = -1;
  int slave_ = -1;
  int result_[2] = {-1, -1};
  pid_t pid_ = -1;
  std::string slavePath_;
  termios initial_{};
};

TEST_F(PtyKey, OneKeyWithoutEnterEchoedModeRestored) {
  StartChild();
  termios during{};
  ASSERT_TRUE(WaitForKeyMode(&during));
  EXPECT_NE(during.c_lflag & ECHO, 0u);
  EXPECT_EQ(during.c_cc[VMIN], 1);
  EXPECT_EQ(during.c_cc[VTIME], 0);
  ASSERT_EQ(write(master_, "y", 1), 1);
  int key = 0;
  bool same = false;
  ASSERT_TRUE(ReadReport(&key, &same));
  EXPECT_EQ(key, 'y');
  EXPECT_TRUE(same) << "terminal mode differs after the key";
  EXPECT_TRUE(ExitedWith(WaitChild(), 0));
  EXPECT_NE(ReadSome(master_, 2000).find('y'), std::string::npos) << "key not echoed";
}

TEST_F(PtyKey, ByteAboveAsciiIsNotNegative) {
  StartChild();
  termios during{};
  ASSERT_TRUE(WaitForKeyMode(&during));
  ASSERT_EQ(write(master_, "\xe9", 1), 1);
  int key = 0;
  bool same = false;
  ASSERT_TRUE(ReadReport(&key, &same));
  EXPECT_EQ(key, 0xe9);
  EXPECT_TRUE(same);
}

// The bytes of an arrow key or of a letter outside ASCII are one key: the
// next question gets the next key, not the rest of the sequence.
TEST_F(PtyKey, KeyOfSeveralBytesIsOneKey) {
  StartChild(false, 4);
  struct Press {
    std::string bytes;
    int key;
  };
  const Press presses[] = {{"\x1b[A", 0x1b}, {"n", 'n'}, {"\xc3\xa9", 0xc3}, {"Y", 'Y'}};
  for (const Press& press : presses) {
    termios during{};
    ASSERT_TRUE(WaitForKeyMode(&during));
    ASSERT_EQ(write(master_, press.bytes.data(), press.bytes.size()), static_cast<ssize_t>(press.bytes.size()));
    int key = 0;
    bool same = false;
    ASSERT_TRUE(ReadReport(&key, &same));
    EXPECT_EQ(key, press.key);
    EXPECT_TRUE(same);
  }
  EXPECT_TRUE(ExitedWith(WaitChild(), 0));
}

TEST_F(PtyKey, EndingSignalRestoresTheModeFirst) {
  for (int sig : {SIGTERM, SIGINT}) {
    StartChild();
    termios during{};
    ASSERT_TRUE(WaitForKeyMode(&during));
    ASSERT_EQ(kill(pid_, sig), 0);
    const int status = WaitChild();
    EXPECT_TRUE(KilledBy(status, sig)) << "signal " << sig << " status " << status;
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_TRUE(SameMode(initial_, after)) << "signal " << sig;
    close(result_[0]);
    ASSERT_EQ(pipe(result_), 0);
  }
}

TEST_F(PtyKey, HangupGivesNoKey) {
  StartChild(/*ignoreHangup=*/true);
  termios during{};
  ASSERT_TRUE(WaitForKeyMode(&during));
  // The terminal goes away: the read fails and the answer must not be a key.
  close(slave_);
  slave_ = -1;
  close(master_);
  master_ = -1;
  int key = 0;
  bool same = false;
  ASSERT_TRUE(ReadReport(&key, &same));
  EXPECT_EQ(key, -1);
}

}  // namespace
}  // namespace zutest
