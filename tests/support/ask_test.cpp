#include "support/ask.h"

#include <gtest/gtest.h>

#include <string>

#include "support/console_fixture.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using zutest_support::ConsoleTest;
using zutest_support::ScriptedKeys;

const std::string kErase = "\r" + std::string(69, ' ') + "\r";

class AskUserTest : public ConsoleTest {};

struct PromptCase {
  int flags;
  const char* expected;
};

TEST_F(AskUserTest, ShowsTheOfferedAnswersInOrder) {
  const PromptCase cases[] = {
      {15, "text [yes/no/all/quit] "},
      {15 | zu::ASK_BRIEF, "text [y/n/a/q] "},
      {3, "text [yes/no] "},
      {11, "text [yes/no/quit] "},
      {11 | zu::ASK_BRIEF, "text [y/n/q] "},
      {zu::ASK_NO | zu::ASK_QUIT, "text [/no/quit] "},
      {0, "text [] "},
  };
  for (const auto& c : cases) {
    ScriptedKeys keys({'y'});
    CaptureStdout();
    zu::AskUser("text", c.flags, 1);
    EXPECT_EQ(GetCapturedStdout(), std::string(c.expected) + "\n") << "flags " << c.flags;
  }
}

TEST_F(AskUserTest, QuestionTextIsWrittenUnchanged) {
  ScriptedKeys keys({'n'});
  CaptureStdout();
  zu::AskUser("(cls) Does not appear to be a command line.\nExecute anyway?", 3, 1);
  EXPECT_EQ(GetCapturedStdout(), "(cls) Does not appear to be a command line.\nExecute anyway? [yes/no] \n");
}

struct KeyCase {
  int key;
  int nDefault;
  int expected;
};

TEST_F(AskUserTest, KeysGiveTheirCodesAndEveryOtherKeyTheDefault) {
  const KeyCase cases[] = {
      {'y', 1, 1}, {'n', 1, 0}, {'q', 1, -1}, {'a', 1, 1},
      // Only the lower-case letters mean anything; an upper-case N is yes.
      {'Y', 1, 1}, {'N', 1, 1}, {'A', 1, 1}, {'Q', 1, 1},
      {'\r', 1, 1}, {'\n', 1, 1}, {' ', 1, 1}, {'x', 1, 1}, {0, 1, 1}, {255, 1, 1},
      // The default is the caller's, whatever it is.
      {'N', 0, 0}, {' ', -1, -1}, {'x', 7, 7}, {'n', 7, 0}, {'y', 0, 1},
  };
  for (const auto& c : cases) {
    zu::nStickyAnswer = 0;
    ScriptedKeys keys({c.key});
    CaptureStdout();
    const int answer = zu::AskUser("Go", 15, c.nDefault);
    GetCapturedStdout();
    EXPECT_EQ(answer, c.expected) << "key " << c.key << " default " << c.nDefault;
  }
}

TEST_F(AskUserTest, AnswersWorkAtADialogThatDoesNotOfferThem) {
  {
    ScriptedKeys keys({'q'});
    CaptureStdout();
    EXPECT_EQ(zu::AskUser("Go", 3, 1), -1);
    EXPECT_EQ(GetCapturedStdout(), "Go [yes/no] \n");
  }
  {
    ScriptedKeys keys({'a'});
    CaptureStdout();
    EXPECT_EQ(zu::AskUser("Go", 3, 1), 1);
    GetCapturedStdout();
    EXPECT_EQ(zu::nStickyAnswer, zu::STICKY_ALL);
  }
}

TEST_F(AskUserTest, AllMakesEveryLaterDialogWithNoAnswerYesSilently) {
  ScriptedKeys keys({'a', 'n', 'n'});
  CaptureStdout();
  EXPECT_EQ(zu::AskUser("first", 3, 1), 1);
  EXPECT_EQ(GetCapturedStdout(), "first [yes/no] \n");
  EXPECT_EQ(zu::nStickyAnswer, zu::STICKY_ALL);

  for (int flags : {3, 11, 15, 15 | zu::ASK_BRIEF, zu::ASK_NO}) {
    CaptureStdout();
    EXPECT_EQ(zu::AskUser("later", flags, 0), 1) << "flags " << flags;
    EXPECT_EQ(GetCapturedStdout(), "") << "flags " << flags;
  }
  EXPECT_EQ(keys.Asked(), 1);

  // A dialog without ASK_NO still asks.
  CaptureStdout();
  EXPECT_EQ(zu::AskUser("yes only", zu::ASK_YES, 1), 0);
  EXPECT_EQ(GetCapturedStdout(), "yes only [yes] \n");
  EXPECT_EQ(keys.Asked(), 2);
}

TEST_F(AskUserTest, EraseOverwritesTheLineAfterTheKey) {
  for (int key : {'y', 'n', 'a', ' '}) {
    zu::nStickyAnswer = 0;
    ScriptedKeys keys({key});
    CaptureStdout();
    zu::AskUser("More", 3 | zu::ASK_ERASE, 1);
    EXPECT_EQ(GetCapturedStdout(), "More [yes/no] " + kErase) << "key " << key;
  }
}

TEST_F(AskUserTest, QuitEndsTheLineAndIsNeverErased) {
  ScriptedKeys keys({'q'});
  CaptureStdout();
  EXPECT_EQ(zu::AskUser("More", 3 | zu::ASK_ERASE | 32768, 1), -1);
  EXPECT_EQ(GetCapturedStdout(), "More [yes/no] \n");
}

TEST_F(AskUserTest, PagerFlagIsIgnored) {
  ScriptedKeys keys({'y'});
  CaptureStdout();
  EXPECT_EQ(zu::AskUser("More", 3 | 32768, 1), 1);
  EXPECT_EQ(GetCapturedStdout(), "More [yes/no] \n");
}

TEST_F(AskUserTest, NoKeyboardAnswersNoAndEndsTheLine) {
  // -1: no controlling terminal, or the key could not be read. The default
  // yes must never be taken for it.
  for (int flags : {3, 11, 15, 3 | zu::ASK_ERASE}) {
    ScriptedKeys keys;
    CaptureStdout();
    EXPECT_EQ(zu::AskUser("Go", flags, 1), zu::ANSWER_NO) << "flags " << flags;
    const std::string out = GetCapturedStdout();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n') << "flags " << flags;
    EXPECT_EQ(zu::nStickyAnswer, 0);
  }
}

}  // namespace
