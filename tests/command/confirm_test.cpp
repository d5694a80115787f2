// Questions about commands and subcommands, and typed @'prompt' answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "command/command_fixture.h"

namespace zutest {
namespace {

using zu::FileOutcome;
using ConfirmTest = CommandTest;

TEST_F(ConfirmTest, PrefixQuestions) {
  struct Case {
    const char* pszText;
    const char* pszKeys;
    Strings expected;
    FileOutcome outcome;
    int nAsked;
  } cases[] = {
      {"?x;y", "n", {"y"}, FileOutcome::DONE, 1},
      {"?x;y", "y", {"x", "y"}, FileOutcome::DONE, 1},
      {"?x;y", "N", {"y"}, FileOutcome::DONE, 1},  // upper-case keys mean what lower-case ones do
      {"?x;y", "Y", {"x", "y"}, FileOutcome::DONE, 1},
      {"?x;y", " ", {"x", "y"}, FileOutcome::DONE, 1},  // any other key: the default, yes
      {"?x;y", "", {"y"}, FileOutcome::DONE, 1},        // no keyboard: no, never yes
      {"a;&b;c", "n", {"a"}, FileOutcome::DECLINED, 1},
      {"a;&b;c", "N", {"a"}, FileOutcome::DECLINED, 1},
      {"a;&b;c", "y", {"a", "b", "c"}, FileOutcome::DONE, 1},
      {"a;&b;c", "", {"a"}, FileOutcome::DECLINED, 1},
      {"&a;?b;&c", "yny", {"a", "c"}, FileOutcome::DONE, 3},
      {"?x;&y;?z", "a", {"x", "y", "z"}, FileOutcome::DONE, 1},  // "all" answers the later questions itself
      {"?x;&y;?z", "A", {"x", "y", "z"}, FileOutcome::DONE, 1},
      {"a;?b;c", "q", {"a"}, FileOutcome::QUIT, 1},  // nothing after a quit runs
      {"a;&b;c", "Q", {"a"}, FileOutcome::QUIT, 1},
      {" ?x; &y", "", {" ?x", " &y"}, FileOutcome::DONE, 0},  // a prefix counts only as the first character
      {"x?;y&", "", {"x?", "y&"}, FileOutcome::DONE, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pszText << " keys \"" << c.pszKeys << "\"");
    FreshRun();
    keys_.Set(c.pszKeys);
    FileOutcome outcome{};
    Recorded([&] { outcome = Walk(c.pszText); });
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(Texts(), c.expected);
    EXPECT_EQ(keys_.Asked(), c.nAsked);
  }
}

TEST_F(ConfirmTest, PrefixQuestionShowsDirectoryAndTextNeverBrief) {
  const std::string longText(90, 'L');
  keys_.Set("yy");
  input_.Set("v\n");
  const Written w = Recorded([&] { EXPECT_EQ(Walk("?rm @'P?' x;&" + longText), FileOutcome::DONE); });
  // The prompt is shown as written: the question comes before it is asked.
  EXPECT_NE(w.out.find("(/work/dir) rm @'P?' x [yes/no/quit] "), std::string::npos) << w.out;
  EXPECT_NE(w.out.find("(/work/dir) " + longText + " [yes/no/quit] "), std::string::npos) << w.out;
  EXPECT_EQ(Texts(), (Strings{"rm v x", longText}));
}

TEST_F(ConfirmTest, QuestionsShowControlCharactersEscaped) {
  dirPath_ = "/work/d\tx";
  settings_.fQuery = true;
  Template("echo @n");
  keys_.Set("y");
  const Written w = Recorded([&] { EXPECT_EQ(Expand("a\nb\033"), FileOutcome::DONE); });
  EXPECT_EQ(w.out, "(/work/d\\tx) echo 'a\\nb\\033' [yes/no/all/quit] \n");
  // The command itself gets the name's own bytes.
  EXPECT_EQ(Texts(), Strings{"echo 'a\nb\033'"});
}

TEST_F(ConfirmTest, QueryAboutTheWholeCommand) {
  settings_.fQuery = true;
  settings_.nVerbosity = 3;
  struct Case {
    const char* pszKeys;
    FileOutcome outcome;
    Strings expected;
  } cases[] = {
      {"n", FileOutcome::DECLINED, {}},
      {"N", FileOutcome::DECLINED, {}},
      {"", FileOutcome::DECLINED, {}},  // no keyboard
      {"q", FileOutcome::QUIT, {}},
      {"y", FileOutcome::DONE, {"a", "?b"}},   // the "?" is asked about after the query
      {"\r", FileOutcome::DONE, {"a", "?b"}},  // Enter: the default, yes
      {"x", FileOutcome::DONE, {"a"}},         // ignored: the y after it answers, and nothing is left for the "?"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszKeys);
    FreshRun();
    keys_.Set(std::string(c.pszKeys) + (*c.pszKeys != '\0' ? "y" : ""));
    FileOutcome outcome{};
    const Written w = Recorded([&] { outcome = Walk("a;??b"); });
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(Texts(), c.expected);
    // With /q the question takes the place of the command echo.
    EXPECT_EQ(w.out.rfind("(/work/dir) a;??b [yes/no/all/quit] ", 0), 0u) << w.out;
  }
}

TEST_F(ConfirmTest, QueryAllSilencesEveryLaterQuestion) {
  settings_.fQuery = true;
  keys_.Set("a");
  const Written w = Recorded([&] {
    EXPECT_EQ(Walk("?x;&y"), FileOutcome::DONE);
    EXPECT_EQ(Walk("z"), FileOutcome::DONE);
  });
  EXPECT_EQ(keys_.Asked(), 1);
  EXPECT_EQ(Texts(), (Strings{"x", "y", "z"}));
  EXPECT_EQ(w.out.find(") z"), std::string::npos) << w.out;
}

TEST_F(ConfirmTest, QueryBriefLabelsFrom73Characters) {
  dirPath_ = "/";  // "(/) " + command: the length is known
  settings_.fQuery = true;
  for (const auto& [cchCommand, pszLabels] :
       {std::pair<size_t, const char*>{68, " [yes/no/all/quit] "}, {69, " [y/n/a/q] "}}) {
    const std::string command(cchCommand, 'c');
    FreshRun();
    keys_.Set("y");
    const Written w = Recorded([&] { Walk(command); });
    EXPECT_EQ(w.out, "(/) " + command + pszLabels + "\n");
  }
}

TEST_F(ConfirmTest, PromptWithDefaultFromThePreviousAnswer) {
  input_.Set("x.txt\n\n");
  Written w = Recorded([&] { EXPECT_EQ(Walk("ren a.txt @'New name?'"), FileOutcome::DONE); });
  EXPECT_EQ(w.out, "\n(ren a.txt @'New name?')\nNew name?: ");
  w = Recorded([&] { EXPECT_EQ(Walk("ren b.txt @'New name?'"), FileOutcome::DONE); });
  EXPECT_EQ(w.out, "\n(ren b.txt @'New name?')\nNew name? [Return = x.txt ]: ");
  EXPECT_EQ(Texts(), (Strings{"ren a.txt x.txt", "ren b.txt x.txt"}));
  EXPECT_EQ(state_.lastAnswer, "x.txt");
}

TEST_F(ConfirmTest, PromptCases) {
  struct Case {
    const char* pszLabel;
    const char* pszText;
    const char* pszAnswers;
    Strings expected;
    bool fTerminal = false;  // the answers are typed at a terminal
  } cases[] = {
      {"only the first prompt is asked", "cp @'A?' @'B?';echo @'C?'", "one\ntwo\n", {"cp one @'B?'", "echo two"}},
      {"@l in the prompted subcommand only", "mv @'N?' @l.bak;echo @l", "z\n", {"mv z z.bak", "echo @l"}},
      {"@l without any prompt", "echo @l", "unused\n", {"echo @l"}},
      {"unclosed prompt stays and reads nothing", "echo @'oops;echo @'Q?'", "first\n", {"echo @'oops", "echo first"}},
      // Typed at a terminal the answer is the user's own shell text: it goes
      // in as typed, and nothing in it is taken for a variable.
      {"answer as typed", "x @'P' @l", "q@l @n $HOME\n", {"x q@l @n $HOME q@l @n $HOME"}, true},
      // Read from anything else it is data, quoted where it lands.
      {"answer read as data", "x @'P' \"@l\"", "q@l @n $HOME\n", {"x 'q@l @n $HOME' \"q@l @n \\$HOME\""}},
      {"a data answer gets no ./", "rm @'P'", "-rf\n", {"rm -rf"}},
      {"empty prompt text", "go @''!", "v\n", {"go v!"}},
      {"the answer is carried to the next subcommand", "a @'P?';b @'P?'", "k\n\n", {"a k", "b k"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    FreshRun();
    input_.Set(c.pszAnswers);
    input_.fTerminal = c.fTerminal;
    Recorded([&] { EXPECT_EQ(Walk(c.pszText), FileOutcome::DONE); });
    EXPECT_EQ(Texts(), c.expected);
  }
  input_.fTerminal = false;
  // A template without a prompt reads nothing from the input.
  EXPECT_EQ(input_.Unread(), "");
  FreshRun();
  input_.Set("unused\n");
  Recorded([&] { Walk("echo @l"); });
  EXPECT_EQ(input_.Unread(), "unused\n");
}

TEST_F(ConfirmTest, PromptTextHoldsTheFileValuesEscapedForTheScreen) {
  Template("mv @n @'Name for @n?'");
  input_.Set("new\n");
  const Written w = Recorded([&] { EXPECT_EQ(Expand("a\tb"), FileOutcome::DONE); });
  EXPECT_EQ(w.out, "\n(mv 'a\\tb' @'Name for a\\tb?')\nName for a\\tb?: ");
  EXPECT_EQ(Texts(), Strings{"mv 'a\tb' new"});
}

TEST_F(ConfirmTest, PromptWithoutAUsableAnswerRunsNothingOfTheFile) {
  struct Case {
    const char* pszLabel;
    const char* pszDefault;  // the last answer before
    const char* pszInput;
    bool fReadError;
    const char* pszReason;
  } cases[] = {
      {"end of the input", "", "", false, "no answer to the prompt could be read"},
      {"end of the input with a default", "old", "", false, "no answer to the prompt could be read"},
      {"a read error", "old", "x\n", true, "no answer to the prompt could be read"},
      {"an empty answer without a default", "", "\n", false, "empty answer to the prompt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    FreshRun();
    state_.lastAnswer = c.pszDefault;
    input_.Set(c.pszInput);
    if (c.fReadError) input_.failAfter = 0;
    Template("rm @n;mv @n @'To?';echo after");
    FileOutcome outcome{};
    const Written w = Recorded([&] { outcome = Expand("a\nb"); });
    input_.failAfter.reset();
    EXPECT_EQ(outcome, FileOutcome::REFUSED);
    // The subcommand before the prompt has run; nothing from the prompt on.
    EXPECT_EQ(Texts(), Strings{"rm 'a\nb'"});
    EXPECT_EQ(w.err, std::string("zu: ") + c.pszReason + " for a\\nb; its command is not run\n");
    // Where nothing was read, zu ends the prompt's line itself.
    if (std::string(c.pszReason).rfind("no answer", 0) == 0) {
      ASSERT_GE(w.out.size(), 3u);
      EXPECT_EQ(w.out.substr(w.out.size() - 3), ": \n") << w.out;
    }
    EXPECT_EQ(state_.lastAnswer, c.pszDefault);
  }
  // An empty answer with a default takes the default.
  FreshRun();
  state_.lastAnswer = "old";
  input_.Set("\n");
  Template("mv @n @'To?'");
  Recorded([&] { EXPECT_EQ(Expand("a"), FileOutcome::DONE); });
  EXPECT_EQ(Texts(), Strings{"mv a old"});
}

TEST_F(ConfirmTest, PromptInAnAcceptedPrefixedSubcommand) {
  keys_.Set("y");
  input_.Set("new\n");
  const Written w = Recorded([&] { EXPECT_EQ(Walk("?ren old @'To?' # @l"), FileOutcome::DONE); });
  EXPECT_EQ(Texts(), Strings{"ren old new # new"});
  EXPECT_NE(w.out.find("\n(?ren old @'To?' # @l)\nTo?: "), std::string::npos) << w.out;
}

TEST_F(ConfirmTest, AnswerCutTo127Characters) {
  input_.Set(std::string(200, 'w') + "\n");
  Recorded([&] { Walk("e @'P'"); });
  EXPECT_EQ(state_.lastAnswer, std::string(127, 'w'));
  EXPECT_EQ(Texts(), Strings{"e " + std::string(127, 'w')});
}

TEST_F(ConfirmTest, ExpandedSubcommandThatDoesNotFitIsNotRun) {
  const std::string answer(100, 'v');
  struct Case {
    const char* pszLabel;
    std::string text;
  } cases[] = {
      {"the prompt", std::string(420, 'a') + " @'P?' ;next"},
      {"the @l pieces", "@'P?' @l @l @l " + std::string(200, 'b') + ";next"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    FreshRun();
    input_.Set(answer + "\n");
    FileOutcome outcome{};
    const Written w = Recorded([&] { outcome = Walk(c.text); });
    EXPECT_EQ(outcome, FileOutcome::REFUSED);  // the file does not count, as for a command that does not fit
    EXPECT_TRUE(Texts().empty()) << "nothing after the refused subcommand runs";
    EXPECT_NE(w.err.find("does not fit 511 characters"), std::string::npos) << w.err;
    EXPECT_EQ(std::count(w.err.begin(), w.err.end(), '\n'), 1);
  }
}

}  // namespace
}  // namespace zutest
