#include "support/cstring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/console_fixture.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using zutest_support::ConsoleTest;
using zutest_support::ScriptedKeys;
using zutest_support::StdinText;

// ---- MakePath ----

struct PathCase {
  const char* name;
  const char* ext;
  const char* dir;
  const char* drive;
  const char* expected;
};

TEST(MakePathTest, JoinsAndCollapsesSeparators) {
  const PathCase cases[] = {
      {"ZU$$$$.CMD", nullptr, "/tmp", nullptr, "/tmp/ZU$$$$.CMD"},
      {"ZU$$$$.CMD", nullptr, "/tmp/", nullptr, "/tmp/ZU$$$$.CMD"},
      {"ZU$$$$.CMD", nullptr, "", nullptr, "/ZU$$$$.CMD"},
      {"ZU$$$$.CMD", nullptr, nullptr, nullptr, "ZU$$$$.CMD"},
      {"ZU$$$$.CMD", nullptr, "//var///tmp//", nullptr, "/var/tmp/ZU$$$$.CMD"},
      {"ZU$$$$.CMD", "", "rel/dir", "", "rel/dir/ZU$$$$.CMD"},
      {"*", "*", "src", nullptr, "src/*.*"},
      {"*", "*", nullptr, nullptr, "*.*"},
      {"name", "ext", "a::b", nullptr, "a:b/name.ext"},
      // The drive step: added unless the directory already carries one.
      {"name", nullptr, "dir", "C", "C:dir/name"},
      {"name", nullptr, "C:dir", "D", "C:dir/name"},
      {"name", nullptr, nullptr, "C", "C:name"},
      {"name", nullptr, nullptr, "C:", "C:name"},
      {"name", nullptr, "", "C", "C:/name"},
      {"name", nullptr, "x", "C", "C:x/name"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zu::MakePath(c.name, c.ext, c.dir, c.drive), c.expected)
        << "name " << c.name << " dir " << (c.dir ? c.dir : "(none)") << " drive " << (c.drive ? c.drive : "(none)");
  }
}

TEST(MakePathTest, WithoutANameGivesThePreviousTextBack) {
  const std::string first = zu::MakePath("ZU$$$$.CMD", nullptr, "/tmp", nullptr);
  EXPECT_EQ(zu::MakePath("", "ext", "/other", "C"), first);
  EXPECT_EQ(zu::MakePath(nullptr, nullptr, "/other", nullptr), first);
}

TEST(MakePathTest, LongPathsAreKeptWhole) {
  const std::string dir(600, 'd');
  EXPECT_EQ(zu::MakePath("n", nullptr, dir.c_str(), nullptr), dir + "/n");
}

// ---- FormatThousands ----

TEST(FormatThousandsTest, GroupsDigitsByThree) {
  const struct {
    uint64_t value;
    const char* expected;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {123456, "123,456"},
      {999999, "999,999"},
      {1000000, "1,000,000"},
      {1234567, "1,234,567"},
      {2147483648ull, "2,147,483,648"},
      {4294967296ull, "4,294,967,296"},
      {5000000000ull, "5,000,000,000"},
      {UINT64_MAX, "18,446,744,073,709,551,615"},
  };
  for (const auto& c : cases) EXPECT_EQ(zu::FormatThousands(c.value), c.expected) << c.value;
}

// ---- ReadInputLine and InputWithDefault ----

TEST(ReadInputLineTest, ReadsWholeLinesAndALastLineWithoutLineEnd) {
  const std::string longLine(5000, 'x');
  StdinText in("first\n\n" + longLine + "\nlast");
  std::string line;
  ASSERT_TRUE(zu::ReadInputLine(line));
  EXPECT_EQ(line, "first");
  ASSERT_TRUE(zu::ReadInputLine(line));
  EXPECT_EQ(line, "");
  ASSERT_TRUE(zu::ReadInputLine(line));
  EXPECT_EQ(line, longLine);
  ASSERT_TRUE(zu::ReadInputLine(line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(zu::ReadInputLine(line));
  EXPECT_EQ(line, "");
  EXPECT_FALSE(zu::ReadInputLine(line));
}

TEST(ReadInputLineTest, EmptyInputGivesFalse) {
  StdinText in("");
  std::string line = "stale";
  EXPECT_FALSE(zu::ReadInputLine(line));
  EXPECT_EQ(line, "");
}

TEST(InputWithDefaultTest, ShowsThePromptAndTakesTheTypedLine) {
  StdinText in("x.txt\n");
  std::string answer;
  CaptureStdout();
  EXPECT_EQ(zu::InputWithDefault("New name?", answer), "x.txt");
  EXPECT_EQ(GetCapturedStdout(), "New name?: ");
  EXPECT_EQ(answer, "x.txt");
}

TEST(InputWithDefaultTest, ReturnAloneOrTheEndOfInputKeepsTheDefault) {
  StdinText in("\n");
  std::string answer = "x.txt";
  CaptureStdout();
  zu::InputWithDefault("New name?", answer);
  EXPECT_EQ(GetCapturedStdout(), "New name? [Return = x.txt ]: ");
  EXPECT_EQ(answer, "x.txt");

  // The input has ended now.
  CaptureStdout();
  zu::InputWithDefault("Again?", answer);
  EXPECT_EQ(GetCapturedStdout(), "Again? [Return = x.txt ]: ");
  EXPECT_EQ(answer, "x.txt");
}

TEST(InputWithDefaultTest, AnAnswerIsCutTo127Characters) {
  const std::string typed = std::string(127, 'a') + "bcdef";
  StdinText in(typed + "\nnext\n");
  std::string answer;
  CaptureStdout();
  zu::InputWithDefault("Name", answer);
  GetCapturedStdout();
  EXPECT_EQ(answer, std::string(127, 'a'));
  // The rest of the long line is not taken as the next answer.
  CaptureStdout();
  zu::InputWithDefault("Name", answer);
  GetCapturedStdout();
  EXPECT_EQ(answer, "next");
}

// ---- PageText ----

class PageTextTest : public ConsoleTest {
 protected:
  // Pages the text to standard output, returns what was written.
  std::string Page(const std::string& text, uint32_t flags, int nUsed, int nPageLines, int* pResult) {
    CaptureStdout();
    *pResult = zu::PageText(text.c_str(), flags, nUsed, nPageLines, stdout);
    return GetCapturedStdout();
  }
  static std::string Lines(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\n";
    return s;
  }
};

const std::string kErase = "\r" + std::string(69, ' ') + "\r";

TEST_F(PageTextTest, WithoutPauseWritesEverythingAndDropsQuestionLines) {
  ScriptedKeys keys;
  int result = 0;
  const std::string out = Page("one\n?Ask me\ntwo\n?\nthree", zu::ASK_ERASE, 0, 2, &result);
  EXPECT_EQ(out, "one\ntwo\nthree");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(keys.Asked(), 0);
}

TEST_F(PageTextTest, LongLinesAreCutAt76CharactersAndLoseTheirLineEnd) {
  ScriptedKeys keys;
  const std::string s75(75, 'a');
  const std::string s76(76, 'b');
  const std::string s80(80, 'c');
  int result = 0;
  const std::string out = Page(s75 + "\n" + s76 + "\n" + s80 + "\nnext\n" + s80, 0, 0, 22, &result);
  EXPECT_EQ(out, s75 + "\n" + s76 + s80.substr(0, 76) + "next\n" + s80.substr(0, 76));
  EXPECT_EQ(result, 1);
}

TEST_F(PageTextTest, PausesWithMoreAfterAFullPage) {
  ScriptedKeys keys({'y', 'y'});
  int result = 0;
  const std::string out = Page(Lines(1, 7), zu::PAGE_PAUSE, 0, 3, &result);
  EXPECT_EQ(out, Lines(1, 3) + "More [yes/no] \n" + Lines(4, 6) + "More [yes/no] \n" + Lines(7, 7));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(keys.Asked(), 2);
}

TEST_F(PageTextTest, LinesAlreadyUsedShortenTheFirstPage) {
  // The usage screen: 6 banner lines, pages of 22.
  ScriptedKeys keys({'y', 'y'});
  int result = 0;
  const std::string out = Page(Lines(1, 40), zu::PAGE_PAUSE | zu::ASK_ERASE, 6, 22, &result);
  EXPECT_EQ(out, Lines(1, 16) + "More [yes/no] " + kErase + Lines(17, 38) + "More [yes/no] " + kErase + Lines(39, 40));
  EXPECT_EQ(result, 1);
}

TEST_F(PageTextTest, NoStopsTheListing) {
  ScriptedKeys keys({'n'});
  int result = -5;
  const std::string out = Page(Lines(1, 5), zu::PAGE_PAUSE | zu::ASK_ERASE, 0, 2, &result);
  EXPECT_EQ(out, Lines(1, 2) + "More [yes/no] " + kErase);
  EXPECT_EQ(result, 0);
}

TEST_F(PageTextTest, AllLetsTheRestFlowWithoutAnotherPause) {
  ScriptedKeys keys({'a', 'n', 'n'});
  int result = 0;
  const std::string out = Page(Lines(1, 10), zu::PAGE_PAUSE | zu::ASK_ERASE, 0, 2, &result);
  EXPECT_EQ(out, Lines(1, 2) + "More [yes/no] " + kErase + Lines(3, 10));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(keys.Asked(), 1);
}

TEST_F(PageTextTest, QuitAndOtherKeysGoOn) {
  ScriptedKeys keys({'q', ' ', 'N'});
  int result = 0;
  const std::string out = Page(Lines(1, 7), zu::PAGE_PAUSE | zu::ASK_ERASE, 0, 2, &result);
  // q ends the question line instead of erasing it.
  EXPECT_EQ(out, Lines(1, 2) + "More [yes/no] \n" + Lines(3, 4) + "More [yes/no] " + kErase + Lines(5, 6) +
                     "More [yes/no] " + kErase + Lines(7, 7));
  EXPECT_EQ(result, 1);
}

TEST_F(PageTextTest, NoKeyboardStopsTheListing) {
  ScriptedKeys keys;
  int result = -5;
  const std::string out = Page(Lines(1, 5), zu::PAGE_PAUSE, 0, 2, &result);
  EXPECT_EQ(out, Lines(1, 2) + "More [yes/no] \n");
  EXPECT_EQ(result, 0);
}

TEST_F(PageTextTest, QuestionLinesAskTheirOwnQuestionAndStartANewPage) {
  ScriptedKeys keys({'y', 'y'});
  int result = 0;
  const std::string out = Page("a\n?Go on\nb\nc\nd\n", zu::PAGE_PAUSE, 0, 3, &result);
  // The "?" line counts as a line, is not written, and its question resets
  // the counter: the next pause comes three lines later.
  EXPECT_EQ(out, "a\nGo on [yes/no] \nb\nc\nd\nMore [yes/no] \n");
  EXPECT_EQ(result, 1);

  ScriptedKeys stop({'n'});
  CaptureStdout();
  EXPECT_EQ(zu::PageText("a\n?Stop here\nb\n", zu::PAGE_PAUSE, 0, 22, stdout), 0);
  EXPECT_EQ(GetCapturedStdout(), "a\nStop here [yes/no] \n");
}

TEST_F(PageTextTest, AQuestionIsCutTo127Characters) {
  ScriptedKeys keys({'y'});
  const std::string rest = std::string(127, 'q') + "TAIL";
  int result = 0;
  const std::string out = Page("?" + rest + "\n", zu::PAGE_PAUSE, 0, 22, &result);
  EXPECT_EQ(out, std::string(127, 'q') + " [yes/no] \n");
}

TEST_F(PageTextTest, LastLineWithoutLineEndEndsTheText) {
  ScriptedKeys keys({'y'});
  int result = 0;
  // The last line fills the page: the pause still comes, then the text ends.
  const std::string out = Page("a\nb", zu::PAGE_PAUSE, 0, 2, &result);
  EXPECT_EQ(out, "a\nbMore [yes/no] \n");
  EXPECT_EQ(result, 1);

  EXPECT_EQ(Page("", zu::PAGE_PAUSE, 0, 2, &result), "");
  EXPECT_EQ(result, 1);
}

TEST_F(PageTextTest, WritesToTheGivenStream) {
  ScriptedKeys keys({'y'});
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  CaptureStdout();
  EXPECT_EQ(zu::PageText("1\n2\n3\n", zu::PAGE_PAUSE, 0, 2, f), 1);
  EXPECT_EQ(GetCapturedStdout(), "More [yes/no] \n");
  std::rewind(f);
  char buf[64] = {};
  const size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n), "1\n2\n3\n");
}

}  // namespace
