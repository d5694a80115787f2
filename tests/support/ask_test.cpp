// The single-key question: the offered answers, the keys in either case, the
// sticky "all", and a missing keyboard.
#include "support/ask.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "helpers/fakes.h"
#include "helpers/harness.h"
#include "support/console_fixture.h"

namespace zutest {
namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// One question on a fresh run: the answer and what was written.
struct Asked {
  int answer;
  std::string out;
};

Asked AskOnce(std::vector<int> keys, const char* pszQuestion, int flags, int nDefault) {
  ScriptedKeyboard keyboard(std::move(keys));
  MemoryStandardStreams streams;
  MemoryStream out;
  zu::Asker asker(keyboard, streams, out.File());
  const int answer = asker.AskUser(pszQuestion, flags, nDefault);
  return Asked{answer, out.Text()};
}

TEST(AskUserTest, ShowsTheOfferedAnswersInOrder) {
  const struct {
    int flags;
    const char* expected;
  } cases[] = {
      {15, "text [yes/no/all/quit] "},
      {15 | zu::ASK_BRIEF, "text [y/n/a/q] "},
      {3, "text [yes/no] "},
      {11, "text [yes/no/quit] "},
      {11 | zu::ASK_BRIEF, "text [y/n/q] "},
      {zu::ASK_NO | zu::ASK_QUIT, "text [/no/quit] "},
      {0, "text [] "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AskOnce({'y'}, "text", c.flags, 1).out, std::string(c.expected) + "\n") << "flags " << c.flags;
  }
}

TEST(AskUserTest, QuestionTextIsWrittenUnchanged) {
  EXPECT_EQ(AskOnce({'n'}, "(cls) Does not appear to be a command line.\nExecute anyway?", 3, 1).out,
            "(cls) Does not appear to be a command line.\nExecute anyway? [yes/no] \n");
  EXPECT_EQ(AskOnce({'n'}, nullptr, 3, 1).out, " [yes/no] \n");
}

TEST(AskUserTest, KeysInEitherCaseAndEveryOtherKeyTheDefault) {
  const struct {
    int key;
    int nDefault;
    int expected;
  } cases[] = {
      {'y', 1, 1},
      {'n', 1, 0},
      {'q', 1, -1},
      {'a', 1, 1},
      // A Caps Lock changes nothing: Y N A Q mean y n a q.
      {'Y', 1, 1},
      {'N', 1, 0},
      {'A', 1, 1},
      {'Q', 1, -1},
      {'\r', 1, 1},
      {'\n', 1, 1},
      {' ', 1, 1},
      {'x', 1, 1},
      {0, 1, 1},
      {255, 1, 1},
      // A byte outside ASCII is no letter, whatever its value less 128 would be.
      {'n' + 128, 1, 1},
      {'N' + 128, 1, 1},
      {'q' + 128, 1, 1},
      // The default is the caller's, whatever it is.
      {'N', 7, 0},
      {' ', -1, -1},
      {'x', 7, 7},
      {'n', 7, 0},
      {'y', 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AskOnce({c.key}, "Go", 15, c.nDefault).answer, c.expected)
        << "key " << c.key << " default " << c.nDefault;
  }
}

TEST(AskUserTest, AnswersWorkAtADialogThatDoesNotOfferThem) {
  for (const int key : {'q', 'Q'}) {
    const Asked a = AskOnce({key}, "Go", 3, 1);
    EXPECT_EQ(a.answer, -1);
    EXPECT_EQ(a.out, "Go [yes/no] \n");
  }
  for (const int key : {'a', 'A'}) {
    ScriptedKeyboard keyboard({key});
    MemoryStandardStreams streams;
    MemoryStream out;
    zu::Asker asker(keyboard, streams, out.File());
    EXPECT_EQ(asker.AskUser("Go", 3, 1), 1);
    EXPECT_EQ(asker.StickyAnswer(), zu::STICKY_ALL);
  }
}

TEST(AskUserTest, AllMakesEveryLaterDialogWithNoAnswerYesSilently) {
  ScriptedKeyboard keyboard({'a', 'n', 'n'});
  MemoryStandardStreams streams;
  MemoryStream out;
  zu::Asker asker(keyboard, streams, out.File());
  EXPECT_EQ(asker.AskUser("first", 3, 1), 1);
  EXPECT_EQ(out.Text(), "first [yes/no] \n");
  EXPECT_EQ(asker.StickyAnswer(), zu::STICKY_ALL);

  for (int flags : {3, 11, 15, 15 | zu::ASK_BRIEF, zu::ASK_NO}) {
    EXPECT_EQ(asker.AskUser("later", flags, 0), 1) << "flags " << flags;
  }
  EXPECT_EQ(out.Text(), "first [yes/no] \n") << "nothing more is shown";
  EXPECT_EQ(keyboard.Asked(), 1);

  // A dialog without ASK_NO still asks.
  EXPECT_EQ(asker.AskUser("yes only", zu::ASK_YES, 1), 0);
  EXPECT_EQ(out.Text(), "first [yes/no] \nyes only [yes] \n");
  EXPECT_EQ(keyboard.Asked(), 2);
}

TEST(AskUserTest, TheStickyAnswerBelongsToOneAsker) {
  ScriptedKeyboard keyboard({'a', 'n'});
  MemoryStandardStreams streams;
  MemoryStream out;
  zu::Asker first(keyboard, streams, out.File());
  zu::Asker second(keyboard, streams, out.File());
  EXPECT_EQ(first.AskUser("one", 3, 1), 1);
  EXPECT_EQ(second.StickyAnswer(), 0);
  EXPECT_EQ(second.AskUser("two", 3, 1), 0);
}

TEST(AskUserTest, EraseOverwritesTheLineAfterTheKey) {
  for (int key : {'y', 'n', 'a', ' ', 'N'}) {
    EXPECT_EQ(AskOnce({key}, "More", 3 | zu::ASK_ERASE, 1).out, "More [yes/no] " + ERASE) << "key " << key;
  }
}

TEST(AskUserTest, QuitEndsTheLineAndIsNeverErased) {
  const Asked a = AskOnce({'q'}, "More", 3 | zu::ASK_ERASE | 32768, 1);
  EXPECT_EQ(a.answer, -1);
  EXPECT_EQ(a.out, "More [yes/no] \n");
}

TEST(AskUserTest, PagerFlagIsIgnored) {
  const Asked a = AskOnce({'y'}, "More", 3 | 32768, 1);
  EXPECT_EQ(a.answer, 1);
  EXPECT_EQ(a.out, "More [yes/no] \n");
}

TEST(AskUserTest, NoKeyboardAnswersNoAndEndsTheLine) {
  // -1: no controlling terminal, or the key could not be read. The default
  // yes must never be taken for it.
  for (int flags : {3, 11, 15, 3 | zu::ASK_ERASE}) {
    ScriptedKeyboard keyboard;
    MemoryStandardStreams streams;
    MemoryStream out;
    zu::Asker asker(keyboard, streams, out.File());
    EXPECT_EQ(asker.AskUser("Go", flags, 1), zu::ANSWER_NO) << "flags " << flags;
    const std::string text = out.Text();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "flags " << flags;
    EXPECT_EQ(text.find('\r'), std::string::npos) << "flags " << flags;
    EXPECT_EQ(asker.StickyAnswer(), 0);
  }
}

// With ASK_ANSWER_KEYS_ONLY a key that is no answer rings the bell and the
// same question reads the next key; without a next key the answer is no.
TEST(AskUserTest, OnlyAnswerKeysAnswerWhenAsked) {
  const int only = 15 | zu::ASK_ANSWER_KEYS_ONLY;
  const struct {
    std::vector<int> keys;
    int expected;
    int bells;
  } cases[] = {
      {{'x', 'n'}, zu::ANSWER_NO, 1},
      {{'x', '1', '\t', 'Y'}, zu::ANSWER_YES, 3},
      {{0x1b, 'q'}, zu::ANSWER_QUIT, 1},
      {{0, 'N'}, zu::ANSWER_NO, 1},
      {{'n' + 128, 'n'}, zu::ANSWER_NO, 1},  // not an n
      {{0xc3, 'y'}, zu::ANSWER_YES, 1},
      {{4, 'a'}, zu::ANSWER_YES, 1},  // Ctrl-D is no answer either
      {{'x'}, zu::ANSWER_NO, 1},      // then no key at all
      {{'\r'}, 7, 0},                 // Enter, line feed and space give the default
      {{'\n'}, 7, 0},
      {{' '}, 7, 0},
      {{'y'}, zu::ANSWER_YES, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.keys));
    ScriptedKeyboard keyboard(c.keys);
    MemoryStandardStreams streams;
    MemoryStream out;
    zu::Asker asker(keyboard, streams, out.File());
    EXPECT_EQ(asker.AskUser("Go", only, 7), c.expected);
    const std::string text = out.Text();
    EXPECT_EQ(Count(text, "\a"), static_cast<size_t>(c.bells)) << text;
    // One question, however many keys it took.
    EXPECT_EQ(text.rfind("Go [yes/no/all/quit] ", 0), 0u) << text;
    EXPECT_EQ(Count(text, "Go"), 1u) << text;
    EXPECT_EQ(keyboard.Discarded(), 1);
  }
  const Asked a = AskOnce({'x', 'x', 'n'}, "Go", only, 1);
  EXPECT_EQ(a.out, "Go [yes/no/all/quit] \a\a\n");
}

// Type-ahead is dropped before the question is written, so that a key typed
// once the question is seen is kept; an answered-by-"all" dialog asks
// nothing and drops nothing.
TEST(AskUserTest, TypeAheadIsDroppedBeforeTheQuestionIsShown) {
  ScriptedKeyboard keyboard({'x', 'y', 'a'});
  MemoryStandardStreams streams;
  MemoryStream out;
  zu::Asker asker(keyboard, streams, out.File());
  std::vector<std::string> shownAtDiscard;
  keyboard.onDiscard = [&] { shownAtDiscard.push_back(out.Text()); };
  EXPECT_EQ(asker.AskUser("one", 15 | zu::ASK_ANSWER_KEYS_ONLY, 1), zu::ANSWER_YES);
  EXPECT_EQ(asker.AskUser("two", 3, 0), zu::ANSWER_YES);
  EXPECT_EQ(asker.AskUser("three", 3, 0), zu::ANSWER_YES);
  EXPECT_EQ(shownAtDiscard, (std::vector<std::string>{"", "one [yes/no/all/quit] \a\n"}));
  EXPECT_EQ(keyboard.Discarded(), 2);
}

// Without a stream of its own the asker writes to the keyboard's display,
// after what standard output holds.
TEST(AskUserTest, QuestionsGoToTheKeyboardsDisplayAfterStandardOutput) {
  ScriptedKeyboard keyboard({'y'});
  MemoryStandardStreams streams;
  zu::Asker asker(keyboard, streams);
  // The display is a file that standard output also writes into, so the
  // order of the two shows.
  TempTree dir;
  std::FILE* pDisplay = std::fopen(dir.Abs("screen").c_str(), "a");
  ASSERT_NE(pDisplay, nullptr);
  keyboard.display = pDisplay;
  std::FILE* pOut = streams.File(zu::StandardStream::OUTPUT);
  std::fputs("before ", pOut);
  EXPECT_EQ(asker.StartQuestion(), pDisplay);
  EXPECT_EQ(streams.Out(), "before ") << "standard output is flushed first";
  EXPECT_EQ(asker.AskUser("Go", 3, 1), 1);
  std::fclose(pDisplay);
  EXPECT_EQ(dir.Read("screen"), "Go [yes/no] \n");
}

// Without a terminal the questions go to standard output, or to standard
// error while standard output holds a script.
TEST(AskUserTest, WithoutADisplayQuestionsGoToStandardOutputOrStandardError) {
  ScriptedKeyboard keyboard({'y', 'y'});
  MemoryStandardStreams streams;
  zu::Asker asker(keyboard, streams);
  asker.AskUser("Go", 3, 1);
  EXPECT_EQ(streams.Out(), "Go [yes/no] \n");
  asker.SetFallbackToStandardError(true);
  asker.AskUser("On", 3, 1);
  EXPECT_EQ(streams.Err(), "On [yes/no] \n");
  EXPECT_EQ(streams.Out(), "Go [yes/no] \n");
}

}  // namespace
}  // namespace zutest
