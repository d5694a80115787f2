// The usage screen of zu started without a command, through a real terminal:
// the banner, the help text a page at a time, and the answers at a pause.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "helpers/harness.h"

namespace zutest {
namespace {

const char* const MORE = "More [yes/no] ";
const std::string ERASE = "\r" + std::string(69, ' ') + "\r";

// The help text as zu shows it, banner left out: tests/e2e/golden/help.txt.
// After a change of the help text, regenerate it with
//   cmake --build build --target zu_update_golden
// (it runs UsageGolden.* with ZU_UPDATE_GOLDEN=1) and review the diff.
std::string GoldenPath() { return std::string(ZU_GOLDEN_DIR) + "/help.txt"; }

const std::vector<std::string>& GoldenLines() {
  static const std::vector<std::string> lines = Lines(ReadFile(GoldenPath()));
  return lines;
}

// Lines from to to (0-based, inclusive) of the golden help text, each with
// its line end.
std::string HelpLines(size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i <= to && i < GoldenLines().size(); ++i) s += GoldenLines()[i] + "\n";
  return s;
}

// The six banner lines: name, description, build date, two lines, empty.
void ExpectBanner(const std::string& screen) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (int i = 0; i < 6; ++i) {
    const size_t end = screen.find('\n', start);
    ASSERT_NE(end, std::string::npos) << screen;
    lines.push_back(screen.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(lines[0], "ZU");
  EXPECT_EQ(lines[1], "Do X to all files fitting specification Y");
  EXPECT_TRUE(MatchesEre(lines[2], "[A-Z][a-z]{2} [1-9][0-9]? [0-9]{4}")) << lines[2];
  EXPECT_FALSE(lines[3].empty());
  EXPECT_FALSE(lines[4].empty());
  EXPECT_EQ(lines[5], "");
}

std::string BannerOf(const std::string& screen) {
  size_t pos = 0;
  for (int i = 0; i < 6 && pos != std::string::npos; ++i) pos = screen.find('\n', pos) + 1;
  return screen.substr(0, pos);
}

TEST(UsageScreenTest, BannerAndSixteenHelpLinesThenThePause) {
  PtySession s({});
  ASSERT_TRUE(s.WaitFor(MORE)) << s.Screen();
  const std::string first = Plain(s.Screen());
  ExpectBanner(first);
  EXPECT_EQ(first, BannerOf(first) + HelpLines(0, 15) + MORE);

  // y: the pause line is erased, and the next page follows on it.
  s.Send("y");
  ASSERT_TRUE(s.WaitForNth(MORE, 2)) << s.Screen();
  const std::string screen = Plain(s.Screen());
  const size_t page2 = screen.find(ERASE);
  ASSERT_EQ(screen.substr(0, page2), first + "y");
  const std::string secondPage = screen.substr(page2 + ERASE.size(), screen.rfind(MORE) - page2 - ERASE.size());
  // The second page: 22 more lines, help lines 17 and 18 first.
  EXPECT_EQ(Count(secondPage, "\n"), 22u) << secondPage;
  EXPECT_EQ(secondPage.substr(0, HelpLines(16, 17).size()), HelpLines(16, 17));

  s.Send("n");
  EXPECT_EQ(s.Wait(), 0);
  EXPECT_EQ(Count(s.Screen(), MORE), 2u);
  EXPECT_EQ(s.TerminalModes(), s.InitialModes());
  EXPECT_EQ(s.Err(), "");
}

TEST(UsageScreenTest, NoAtTheFirstPauseEndsWithStatusZero) {
  PtySession s({});
  ASSERT_TRUE(s.WaitFor(MORE)) << s.Screen();
  s.Send("n");
  EXPECT_EQ(s.Wait(), 0);
  const std::string screen = Plain(s.Screen());
  // Nothing after the erased pause line.
  EXPECT_EQ(screen.substr(screen.find(MORE)), std::string(MORE) + "n" + ERASE);
  EXPECT_EQ(s.TerminalModes(), s.InitialModes());
}

TEST(UsageScreenTest, AllShowsTheRestWithoutAnotherPause) {
  RunOptions o;
  o.stdinText = "n\nn\n";  // the key comes from the terminal, not from standard input
  PtySession s({}, o);
  ASSERT_TRUE(s.WaitFor(MORE)) << s.Screen();
  s.Send("a");
  EXPECT_EQ(s.Wait(), 0);
  const std::string screen = Plain(s.Screen());
  EXPECT_EQ(Count(screen, MORE), 1u) << screen;
  const size_t rest = screen.find(ERASE);
  ASSERT_NE(rest, std::string::npos) << screen;
  ASSERT_EQ(screen.substr(0, rest), screen.substr(0, screen.find(MORE)) + MORE + "a") << screen;
  // The listing goes on from help line 17 on the erased pause line (the
  // whole text is UsageGolden's to compare).
  ASSERT_GT(GoldenLines().size(), 16u);
  const std::string tail = screen.substr(rest + ERASE.size());
  EXPECT_EQ(tail.substr(0, HelpLines(16, 17).size()), HelpLines(16, 17));
  EXPECT_EQ(s.TerminalModes(), s.InitialModes());
}

TEST(UsageScreenTest, QuitAtAPauseEndsTheLineAndTheListingGoesOn) {
  for (const char* pszQuit : {"q", "Q"}) {
    SCOPED_TRACE(pszQuit);
    PtySession s({});
    ASSERT_TRUE(s.WaitFor(MORE)) << s.Screen();
    s.Send(pszQuit);
    // Not erased: the line ends after the echoed key, then the next page.
    ASSERT_TRUE(s.WaitFor(std::string(MORE) + pszQuit + "\r\n" + GoldenLines()[16] + "\r\n")) << s.Screen();
    // The second pause (the first one also follows a line end): a key sent
    // before it is echoed in the middle of the page.
    ASSERT_TRUE(s.WaitForNth(MORE, 2)) << s.Screen();
    // Other keys go on too, the default being yes.
    s.Send(" ");
    ASSERT_TRUE(s.WaitFor(std::string(MORE) + " " + ERASE)) << s.Screen();
    ASSERT_TRUE(s.WaitForNth(MORE, 3)) << s.Screen();
    s.Send("N");  // upper-case N is no
    EXPECT_EQ(s.Wait(), 0);
    EXPECT_EQ(Count(s.Screen(), MORE), 3u) << s.Screen();
    EXPECT_EQ(s.TerminalModes(), s.InitialModes());
  }
}

// Into a pipe or a file the help is written whole, with no pause: with a
// terminal to read keys from (zu --help | cat typed at a shell), with
// standard output a file, and without any terminal.
TEST(UsageScreenTest, NotOnATerminalTheHelpIsWrittenWholeWithoutPauses) {
  const std::string help = ReadFile(GoldenPath());
  ASSERT_FALSE(help.empty());
  {
    RunOptions o;
    o.prefix = {"/bin/sh", "-c", "\"$0\" --help | cat"};
    PtySession s({}, o);
    EXPECT_EQ(s.Wait(), 0);
    const std::string screen = Plain(s.Screen());
    ExpectBanner(screen);
    EXPECT_EQ(screen, BannerOf(screen) + help);
    EXPECT_EQ(s.TerminalModes(), s.InitialModes());
  }
  {
    TempTree t;
    RunOptions o;
    o.stdoutPath = t.Abs("help.txt");
    PtySession s({"--help"}, o);
    EXPECT_EQ(s.Wait(), 0);
    EXPECT_EQ(s.Screen(), "") << "a pause was shown on the terminal";
    const std::string out = t.Read("help.txt");
    EXPECT_EQ(out, BannerOf(out) + help);
  }
  const RunResult r = RunZu({});
  EXPECT_EQ(r.status, 0);
  ExpectBanner(r.out);
  EXPECT_EQ(r.out, BannerOf(r.out) + help);
  EXPECT_EQ(r.err, "");
}

// The whole help text, read through a terminal with "all" at the first
// pause, compared with the golden file.
TEST(UsageGolden, HelpTextMatchesTheGoldenFile) {
  PtySession s({});
  ASSERT_TRUE(s.WaitFor(MORE)) << s.Screen();
  s.Send("a");
  ASSERT_EQ(s.Wait(), 0);
  const std::string screen = Plain(s.Screen());
  const std::string banner = BannerOf(screen);
  const size_t pause = screen.find(std::string(MORE) + "a" + ERASE);
  ASSERT_NE(pause, std::string::npos) << screen;
  const std::string help =
      screen.substr(banner.size(), pause - banner.size()) + screen.substr(pause + std::strlen(MORE) + 1 + ERASE.size());
  if (std::getenv("ZU_UPDATE_GOLDEN") != nullptr) {
    WriteFile(GoldenPath(), help);
    GTEST_SKIP() << "written: " << GoldenPath();
  }
  EXPECT_EQ(help, ReadFile(GoldenPath())) << "if the help text was changed on purpose, regenerate " << GoldenPath()
                                          << " (cmake --build build --target zu_update_golden)";
}

}  // namespace
}  // namespace zutest
