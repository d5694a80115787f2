// Questions about commands and subcommands, and typed @'prompt' answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/filesys.h"
#include "command/command_fixture.h"

namespace zutest_command {
namespace {

using Strings = std::vector<std::string>;
using ConfirmTest = CommandTest;

TEST_F(ConfirmTest, PrefixQuestions) {
  struct Case {
    const char* pszText;
    const char* pszKeys;
    Strings expected;
    int nResult;
    int nAsked;
  } cases[] = {
      {"?x;y", "n", {"y"}, 1, 1},
      {"?x;y", "y", {"x", "y"}, 1, 1},
      {"?x;y", "N", {"x", "y"}, 1, 1},  // only a lower-case n declines
      {"a;&b;c", "n", {"a"}, 0, 1},
      {"a;&b;c", "y", {"a", "b", "c"}, 1, 1},
      {"&a;?b;&c", "yny", {"a", "c"}, 1, 3},
      {"?x;&y;?z", "a", {"x", "y", "z"}, 1, 1},  // "all" answers the later questions itself
      {" ?x; &y", "", {" ?x", " &y"}, 1, 0},     // a prefix counts only as the first character
      {"x?;y&", "", {"x?", "y&"}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pszText << " keys " << c.pszKeys);
    children_.clear();
    keysAsked_ = 0;
    zu::nStickyAnswer = 0;
    Keys(c.pszKeys);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Walk(c.pszText), c.nResult);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Texts(), c.expected);
    EXPECT_EQ(keysAsked_, c.nAsked);
  }
}

TEST_F(ConfirmTest, PrefixQuestionShowsDirectoryAndTextNeverBrief) {
  const std::string longText(90, 'L');
  Keys("yy");
  testing::internal::CaptureStdout();
  Walk("?rm @'P?' x;&" + longText);
  const std::string out = testing::internal::GetCapturedStdout();
  // The prompt is shown as written; the answer comes from standard input,
  // which is empty here.
  EXPECT_NE(out.find("(" + Cwd() + ") rm @'P?' x [yes/no/quit] "), std::string::npos) << out;
  EXPECT_NE(out.find("(" + Cwd() + ") " + longText + " [yes/no/quit] "), std::string::npos) << out;
}

TEST_F(ConfirmTest, QuitAtAQuestionEndsTheProcessWithStatusZero) {
  for (const char* pszText : {"?x", "a;&b"}) {
    EXPECT_EXIT(
        {
          Keys("q");
          Walk(pszText);
          std::exit(3);  // not reached
        },
        testing::ExitedWithCode(0), "")
        << pszText;
  }
  EXPECT_EXIT(
      {
        zu::gOptions.fQuery = 1;
        Keys("q");
        Walk("x");
        std::exit(3);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(ConfirmTest, QueryAboutTheWholeCommand) {
  zu::gOptions.fQuery = 1;
  zu::gOptions.nVerbosity = 3;
  struct Case {
    const char* pszKeys;
    int nResult;
    Strings expected;
  } cases[] = {
      {"n", 0, {}},
      {"y", 1, {"a", "?b"}},        // the "?" is asked about after the query
      {"x", 1, {"a", "?b"}},        // any other key: the default, yes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszKeys);
    children_.clear();
    Keys(std::string(c.pszKeys) + "y");
    testing::internal::CaptureStdout();
    const int nResult = Walk("a;??b");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(nResult, c.nResult);
    EXPECT_EQ(Texts(), c.expected);
    EXPECT_EQ(out.rfind("(" + Cwd() + ") a;??b [yes/no/all/quit] ", 0), 0u) << out;
  }
}

TEST_F(ConfirmTest, QueryAllSilencesEveryLaterQuestion) {
  zu::gOptions.fQuery = 1;
  Keys("a");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Walk("?x;&y"), 1);
  EXPECT_EQ(Walk("z"), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(keysAsked_, 1);
  EXPECT_EQ(Texts(), (Strings{"x", "y", "z"}));
  EXPECT_EQ(out.find(") z"), std::string::npos) << out;
}

TEST_F(ConfirmTest, QueryBriefLabelsFrom73Characters) {
  zu::ChangeDir("/");  // "(/) " + command: the length is known
  zu::gOptions.fQuery = 1;
  for (const auto& [cchCommand, pszLabels] :
       {std::pair<size_t, const char*>{68, " [yes/no/all/quit] "}, {69, " [y/n/a/q] "}}) {
    const std::string command(cchCommand, 'c');
    ASSERT_EQ(("(/) " + command).size(), cchCommand + 4);
    Keys("y");
    testing::internal::CaptureStdout();
    Walk(command);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "(/) " + command + pszLabels + "\n");
  }
}

TEST_F(ConfirmTest, PromptWithDefaultFromThePreviousAnswer) {
  Answers("x.txt\n\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Walk("ren a.txt @'New name?'"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n(ren a.txt @'New name?')\nNew name?: ");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Walk("ren b.txt @'New name?'"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n(ren b.txt @'New name?')\nNew name? [Return = x.txt ]: ");
  EXPECT_EQ(Texts(), (Strings{"ren a.txt x.txt", "ren b.txt x.txt"}));
  EXPECT_EQ(zu::szLastAnswer, "x.txt");
}

TEST_F(ConfirmTest, PromptCases) {
  struct Case {
    const char* pszLabel;
    const char* pszText;
    const char* pszAnswers;
    Strings expected;
  } cases[] = {
      {"only the first prompt is asked", "cp @'A?' @'B?';echo @'C?'", "one\ntwo\n",
       {"cp one @'B?'", "echo two"}},
      {"@l in the prompted subcommand only", "mv @'N?' @l.bak;echo @l", "z\n", {"mv z z.bak", "echo @l"}},
      {"@l without any prompt", "echo @l", "unused\n", {"echo @l"}},
      {"empty first answer removes the prompt", "a@'P?'b", "\n", {"ab"}},
      {"end of input, no default", "a@'P?'b", "", {"ab"}},
      {"unclosed prompt stays and reads nothing", "echo @'oops;echo @'Q?'", "first\n",
       {"echo @'oops", "echo first"}},
      {"answer bringing @l in", "x @'P' @l", "q@l\n", {"x qq@l q@l"}},
      {"empty prompt text", "go @''!", "v\n", {"go v!"}},
      {"the answer is carried to the next subcommand", "a @'P?';b @'P?'", "k\n\n", {"a k", "b k"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    children_.clear();
    zu::szLastAnswer.clear();
    Answers(c.pszAnswers);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Walk(c.pszText), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Texts(), c.expected);
  }
}

TEST_F(ConfirmTest, PromptInAnAcceptedPrefixedSubcommand) {
  Keys("y");
  Answers("new\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Walk("?ren old @'To?' # @l"), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Texts(), Strings{"ren old new # new"});
  EXPECT_NE(out.find("\n(?ren old @'To?' # @l)\nTo?: "), std::string::npos) << out;
}

TEST_F(ConfirmTest, AnswerCutTo127Characters) {
  Answers(std::string(200, 'w') + "\n");
  testing::internal::CaptureStdout();
  Walk("e @'P'");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(zu::szLastAnswer, std::string(127, 'w'));
  EXPECT_EQ(Texts(), Strings{"e " + std::string(127, 'w')});
}

TEST_F(ConfirmTest, ExpandedSubcommandThatDoesNotFitIsNotRun) {
  const std::string answer(100, 'v');
  struct Case {
    const char* pszLabel;
    std::string text;
  } cases[] = {
      {"the prompt", std::string(420, 'a') + " @'P?' ;next"},
      {"the @l pass", "@'P?' @l @l @l " + std::string(200, 'b') + ";next"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    children_.clear();
    zu::szLastAnswer.clear();
    Answers(answer + "\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int nResult = Walk(c.text);
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(nResult, 0);  // the file does not count, as for a command that does not fit
    EXPECT_TRUE(Texts().empty()) << "nothing after the refused subcommand runs";
    EXPECT_NE(err.find("does not fit 511 characters"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  }
}

}  // namespace
}  // namespace zutest_command
