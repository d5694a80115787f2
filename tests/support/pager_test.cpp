// The pager.
#include "support/pager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "helpers/fakes.h"
#include "support/ask.h"
#include "support/console_fixture.h"

namespace zutest {
namespace {

// Runs zu::PageText over short texts with scripted keys and compares the exact output. Page sends
// text and questions to one memory stream, so a single string shows both in the order they were
// written, and the result comes back through pResult: 1 when the listing went on to its end, 0
// when an answer stopped it. The keyboard is shared by the calls of a test and reloaded by Page,
// while the asker is new each time.
class PageTextTest : public ::testing::Test {
 protected:
  // Pages the text with these keys; the text and the questions share one stream.
  std::string Page(const std::string& text, std::vector<int> keys, uint32_t flags, int nUsed, int nPageLines,
                   int* pResult) {
    keys_.Set(std::move(keys));
    keys_.ResetCount();
    MemoryStream out;
    // A new asker for each call keeps an "all" given in one listing from silencing the pauses of
    // the next.
    zu::Asker asker(keys_, streams_, out.File());
    *pResult = zu::PageText(text.c_str(), flags, nUsed, nPageLines, out.File(), asker);
    return out.Text();
  }
  // Both ends are included: Lines(7, 7) is one line.
  static std::string Lines(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\n";
    return s;
  }
  ScriptedKeyboard keys_;
  MemoryStandardStreams streams_;
};

TEST_F(PageTextTest, WithoutPauseWritesEverythingAndDropsQuestionLines) {
  int result = 0;
  // Five lines against a page of 2 would pause if ASK_ERASE were enough; only PAGE_PAUSE brings
  // questions.
  const std::string out = Page("one\n?Ask me\ntwo\n?\nthree", {}, zu::ASK_ERASE, 0, 2, &result);
  EXPECT_EQ(out, "one\ntwo\nthree");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(keys_.Asked(), 0);
}

TEST_F(PageTextTest, LongLinesAreCutAt76CharactersAndLoseTheirLineEnd) {
  const std::string s75(75, 'a');
  const std::string s76(76, 'b');
  const std::string s80(80, 'c');
  int result = 0;
  // The limit of 76 counts the line end. 75 characters and their line end just fit; 76 use up the
  // limit, so the line end is lost and the next line follows directly; 80 lose four characters as
  // well.
  const std::string out = Page(s75 + "\n" + s76 + "\n" + s80 + "\nnext\n" + s80, {}, 0, 0, 22, &result);
  EXPECT_EQ(out, s75 + "\n" + s76 + s80.substr(0, 76) + "next\n" + s80.substr(0, 76));
  EXPECT_EQ(result, 1);
}

TEST_F(PageTextTest, PausesWithMoreAfterAFullPage) {
  int result = 0;
  const std::string out = Page(Lines(1, 7), {'y', 'y'}, zu::PAGE_PAUSE, 0, 3, &result);
  EXPECT_EQ(out, Lines(1, 3) + "More [yes/no] \n" + Lines(4, 6) + "More [yes/no] \n" + Lines(7, 7));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(keys_.Asked(), 2);
}

TEST_F(PageTextTest, LinesAlreadyUsedShortenTheFirstPage) {
  // The usage screen: 6 banner lines, pages of 22.
  int result = 0;
  const std::string out = Page(Lines(1, 40), {'y', 'y'}, zu::PAGE_PAUSE | zu::ASK_ERASE, 6, 22, &result);
  EXPECT_EQ(out, Lines(1, 16) + "More [yes/no] " + ERASE + Lines(17, 38) + "More [yes/no] " + ERASE + Lines(39, 40));
  EXPECT_EQ(result, 1);
}

TEST_F(PageTextTest, NoStopsTheListingInEitherCase) {
  for (const int key : {'n', 'N'}) {
    int result = -5;
    const std::string out = Page(Lines(1, 5), {key}, zu::PAGE_PAUSE | zu::ASK_ERASE, 0, 2, &result);
    EXPECT_EQ(out, Lines(1, 2) + "More [yes/no] " + ERASE) << "key " << key;
    EXPECT_EQ(result, 0);
  }
}

TEST_F(PageTextTest, AllLetsTheRestFlowWithoutAnotherPause) {
  int result = 0;
  const std::string out = Page(Lines(1, 10), {'a', 'n', 'n'}, zu::PAGE_PAUSE | zu::ASK_ERASE, 0, 2, &result);
  EXPECT_EQ(out, Lines(1, 2) + "More [yes/no] " + ERASE + Lines(3, 10));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(keys_.Asked(), 1);
}

TEST_F(PageTextTest, QuitAndOtherKeysGoOn) {
  int result = 0;
  // Only an answer of no stops the listing. Quit, which the asker returns as -1, continues it just
  // as the default given by the space does.
  const std::string out = Page(Lines(1, 7), {'q', ' ', 'Q'}, zu::PAGE_PAUSE | zu::ASK_ERASE, 0, 2, &result);
  // q ends the question line instead of erasing it.
  EXPECT_EQ(out, Lines(1, 2) + "More [yes/no] \n" + Lines(3, 4) + "More [yes/no] " + ERASE + Lines(5, 6) +
                     "More [yes/no] \n" + Lines(7, 7));
  EXPECT_EQ(result, 1);
}

TEST_F(PageTextTest, NoKeyboardStopsTheListing) {
  int result = -5;
  // With no key to read the asker answers no, so the listing stops at the first pause instead of
  // running on unseen.
  const std::string out = Page(Lines(1, 5), {}, zu::PAGE_PAUSE, 0, 2, &result);
  EXPECT_EQ(out, Lines(1, 2) + "More [yes/no] \n");
  EXPECT_EQ(result, 0);
}

TEST_F(PageTextTest, QuestionLinesAskTheirOwnQuestionAndStartANewPage) {
  int result = 0;
  // "a" and the "?" line make two of three lines. Without the reset, "b" would fill the page and
  // bring the pause two lines too early.
  std::string out = Page("a\n?Go on\nb\nc\nd\n", {'y', 'y'}, zu::PAGE_PAUSE, 0, 3, &result);
  // The "?" line counts as a line, is not written, and its question resets
  // the counter: the next pause comes three lines later.
  EXPECT_EQ(out, "a\nGo on [yes/no] \nb\nc\nd\nMore [yes/no] \n");
  EXPECT_EQ(result, 1);

  out = Page("a\n?Stop here\nb\n", {'n'}, zu::PAGE_PAUSE, 0, 22, &result);
  EXPECT_EQ(out, "a\nStop here [yes/no] \n");
  EXPECT_EQ(result, 0);
}

TEST_F(PageTextTest, AQuestionIsCutTo127Characters) {
  const std::string rest = std::string(127, 'q') + "TAIL";
  int result = 0;
  // The leading "?" is not part of the 127, and the cut-off TAIL is not written as text either.
  const std::string out = Page("?" + rest + "\n", {'y'}, zu::PAGE_PAUSE, 0, 22, &result);
  EXPECT_EQ(out, std::string(127, 'q') + " [yes/no] \n");
}

TEST_F(PageTextTest, LastLineWithoutLineEndEndsTheText) {
  int result = 0;
  // The last line fills the page: the pause still comes, then the text ends.
  EXPECT_EQ(Page("a\nb", {'y'}, zu::PAGE_PAUSE, 0, 2, &result), "a\nbMore [yes/no] \n");
  EXPECT_EQ(result, 1);
  // An empty text has no line to count, so no question is asked and the key stays unused.
  EXPECT_EQ(Page("", {'y'}, zu::PAGE_PAUSE, 0, 2, &result), "");
  EXPECT_EQ(result, 1);
}

TEST_F(PageTextTest, TextAndQuestionsGoWhereTheyAreSent) {
  ScriptedKeyboard keys({'y'});
  MemoryStream text;
  MemoryStream questions;
  MemoryStandardStreams streams;
  zu::Asker asker(keys, streams, questions.File());
  EXPECT_EQ(zu::PageText("1\n2\n3\n", zu::PAGE_PAUSE, 0, 2, text.File(), asker), 1);
  EXPECT_EQ(text.Text(), "1\n2\n3\n");
  EXPECT_EQ(questions.Text(), "More [yes/no] \n");
}

}  // namespace
}  // namespace zutest
