// The spill file for held output: what it takes comes back in place, it has
// no name in its directory, and a limit it cannot pass leaves what it holds
// readable while it takes nothing more until it is empty again.
#include "platform/spill.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "helpers/env_guard.h"
#include "helpers/harness.h"
#include "platform/signals.h"
#include "platform_fixture.h"

namespace zutest {
namespace {

std::string ReadBack(const zu::SpillFile& spill, uint64_t offset, size_t cb) {
  std::string text(cb, '\0');
  return spill.ReadAt(offset, text.data(), cb) ? text : std::string("<unreadable>");
}

TEST(SpillFile, GivesBackWhatItTookAndLeavesNoNameBehind) {
  TempTree dir;
  EnvGuard tmpdir("TMPDIR", dir.Path().c_str());
  zu::SpillFile spill;
  uint64_t first = 99, second = 99;
  ASSERT_TRUE(spill.Append("first piece", &first));
  ASSERT_TRUE(spill.Append(std::string(100000, 'x') + "end", &second));
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(second, 11u);
  EXPECT_EQ(dir.List(), std::vector<std::string>{});
  spill.Release(first, 11);  // given back; the later piece stays as it is
  EXPECT_EQ(ReadBack(spill, second + 100000, 3), "end");
  spill.Reset();
  uint64_t again = 99;
  ASSERT_TRUE(spill.Append("after", &again));
  EXPECT_EQ(again, 0u);
  EXPECT_EQ(ReadBack(spill, again, 5), "after");
}

TEST(SpillFile, WithoutADirectoryItTakesNothing) {
  TempTree dir;
  EnvGuard tmpdir("TMPDIR", dir.Abs("missing").c_str());
  zu::SpillFile spill;
  uint64_t offset = 0;
  EXPECT_FALSE(spill.Append("data", &offset));
  EXPECT_FALSE(spill.TakesMore());
}

// Past the file-size limit (the kernel's SIGXFSZ for this process's own
// write is left to the write) an append fails whole: what came before stays
// readable, nothing more is taken until the file is empty again.
TEST(SpillFile, AtTheFileSizeLimitItKeepsWhatItHolds) {
  TempTree dir;
  const ChildReport r = RunInChildWithReport([&](std::string& report) {
    setenv("TMPDIR", dir.Path().c_str(), 1);
    zu::InstallEndingSignalHandlers();
    const rlimit limit{1000, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    zu::SpillFile spill;
    uint64_t offset = 0;
    report += spill.Append(std::string(600, 'a'), &offset) ? "a" : "-";
    report += spill.Append(std::string(600, 'b'), &offset) ? "b" : "-";
    report += spill.TakesMore() ? "+" : "full";
    report += ReadBack(spill, 598, 2) == "aa" && ReadBack(spill, 600, 1) == "<unreadable>" ? " kept" : " lost";
    spill.Reset();
    report += spill.Append(std::string(600, 'c'), &offset) && offset == 0 ? " c" : " -";
    return 0;
  });
  EXPECT_TRUE(ExitedWith(r.status, 0)) << r.status;
  EXPECT_EQ(r.text, "a-full kept c");
  EXPECT_EQ(dir.List(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zutest
