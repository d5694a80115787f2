// One run through RunZu on fake services where a fake shows what the real
// ones cannot: which scripts would run.
#include "driver/zu_main.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/env_guard.h"
#include "helpers/fakes.h"
#include "helpers/harness.h"
#include "platform/clock.h"
#include "platform/find.h"
#include "support/console_fixture.h"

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
    zu::Services services{clock_, keys_, launcher_, fs_, input_, errorHost_, files_, sysinfo_};
    int status = -1;
    written_ = CaptureOutput([&] { status = zu::RunZu(static_cast<int>(args.size()), argv.data(), services); });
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
  ThrowingErrorHost errorHost_;
  MemoryScriptFileHost files_;
  FixedSystemInfo sysinfo_{20, 40};
  Written written_;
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
  EXPECT_EQ(launcher_.records[0].text, files_.Last().path);
  EXPECT_NE(files_.Last().content.find("echo a.txt\n"), std::string::npos);
  EXPECT_NE(files_.Last().content.find("echo b.txt\n"), std::string::npos);
  const std::string totals = "Total Files 2 Total Bytes 3\n";
  ASSERT_GE(written_.out.size(), totals.size());
  EXPECT_EQ(written_.out.substr(written_.out.size() - totals.size()), totals);
}

}  // namespace
}  // namespace zutest
