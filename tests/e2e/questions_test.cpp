// End to end through a pseudo-terminal: the command-line guard, /q, the "?"
// and "&" subcommands, @'prompt' input, and the terminal's settings after
// every run. Screen text carries "\r\n" line ends (the terminal's output
// processing); Plain() turns them back into "\n".
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cctype>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "helpers/harness.h"
#include "helpers/recorder.h"

namespace zutest {
namespace {

using std::chrono::milliseconds;

// The path comes from a macro the build must define as a string. It goes into command templates
// through ShellQuote, because a shell parses those templates.
const std::string RECORDER = ZU_RECORDER;

// The blanks on both sides belong to the match. The closing bracket keeps the four sets apart:
// GUARD is not found inside SUB, nor SUB inside QUERY, so counting one kind of question on a
// screen never counts another.
const std::string QUERY = " [yes/no/all/quit] ";
const std::string QUERY_BRIEF = " [y/n/a/q] ";
const std::string SUB = " [yes/no/quit] ";
const std::string GUARD = " [yes/no] ";

// The labels a /q question of this text gets.
std::string QueryMarker(const std::string& question) { return question.size() > 72 ? QUERY_BRIEF : QUERY; }

// Base of the suites here. Google Test builds a new fixture object for each test, so each one
// starts with its own tree and no leftover OUT file.
class QuestionsTest : public ::testing::Test {
 protected:
  // Waits for the end and checks that the terminal is left as it was.
  int Finish(PtySession& s) {
    // The wait comes first, since the settings can be judged only once the program has had its
    // chance to restore them. The check is an EXPECT because Google Test's ASSERT macros cannot be
    // used in a function that returns a value.
    int status = s.Wait();
    EXPECT_EQ(s.TerminalModes(), s.InitialModes()) << "terminal settings changed";
    return status;
  }
  // "(DIR) TEXT", the form of every confirmation question.
  std::string Q(const std::string& text) const { return "(" + tree_.Path() + ") " + text; }

  // Tests write their input files here and commands append to OUT here. That name lacks the .txt
  // ending, so "*.txt" never selects the output as another input.
  TempTree tree_;
};

// ------------------------------------------------------------ /q

struct QueryCase {
  const char* name;
  // The list is shorter than the three files when a or q ends the questions early.
  std::vector<std::string> keys;  // one per question, in the order asked
};

// Google Test finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of the raw bytes of the struct. The other case types below do the same.
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

class QueryTest : public QuestionsTest, public ::testing::WithParamInterface<QueryCase> {};

// The expected runs, bytes and number of questions are worked out from the keys while the dialog
// goes on, so a new row in the table needs no expected values of its own.
TEST_P(QueryTest, AnswersDecideWhatRunsAndWhatCounts) {
  const std::vector<std::string> files{"a.txt", "b.txt", "c.txt"};
  // The sizes are 1, 2 and 3 bytes, so the file count and byte total together identify which files
  // were counted: 2 files with 4 bytes can only be a.txt and c.txt, while 3 bytes mean c.txt for
  // one file and a.txt with b.txt for two.
  for (size_t i = 0; i < files.size(); ++i) tree_.Write(files[i], std::string(i + 1, 'x'));
  // The command is the recorder: what ran is known with its directory and
  // its exact argument.
  const std::string recorder = ShellQuote(RECORDER);
  // One marker serves the three questions because the file names are equally long, which puts
  // their questions on the same side of the 72 character limit.
  const std::string marker = QueryMarker(Q(recorder + " a.txt"));

  // The recorder learns its output file from ZU_RECORD. The path is absolute, and the name has no
  // .txt ending, so the pattern does not pick it up.
  PtySession s({recorder + " @n", "*.txt", "/q"}, InDir(tree_, {"ZU_RECORD=" + tree_.Abs("records")}));
  // What should happen, answer by answer: y, a and every other key run the
  // file, n skips it, q ends the run; after a nothing more is asked. The
  // upper-case letters mean what the lower-case ones mean.
  std::vector<std::string> expectRun;
  uint64_t expectBytes = 0;
  // Has two uses: an insert that fails reveals a file asked about twice, and after an a the files
  // missing from the set are the ones that must run unasked.
  std::set<std::string> asked;
  size_t question = 0;
  bool sticky = false, quit = false;
  for (const std::string& key : GetParam().keys) {
    ++question;
    // Earlier questions stay in the screen text, so the wait is for the occurrence with this
    // number, counted from 1. Waiting for just the marker could be met by the question already
    // answered.
    ASSERT_TRUE(s.WaitForNth(marker, question)) << Plain(s.Screen());
    std::string text = NthQuestion(s.Screen(), marker, question);
    std::string file;
    // The file is recognised from the full question text, so the test does not depend on the order
    // in which the program visits the directory.
    for (const auto& f : files)
      if (text == Q(recorder + " " + f)) file = f;
    ASSERT_FALSE(file.empty()) << "unexpected question: " << text;
    EXPECT_TRUE(asked.insert(file).second) << file << " asked twice";
    s.Send(key);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF. A key string longer than one character is kept as it is and so counts as a plain
    // yes.
    const std::string meaning =
        key.size() == 1 ? std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])))) : key;
    if (meaning == "q") {
      quit = true;
      break;
    }
    // This stands before the check for a, because a also runs the file it was given for. Enter,
    // space and line feed land here too, being neither n nor q.
    if (meaning != "n") {
      expectRun.push_back(file);
      expectBytes += tree_.Read(file).size();
    }
    if (meaning == "a") {
      sticky = true;
      break;
    }
  }
  // Adds the files that were never asked about. With the keys n, a the first file is skipped, the
  // second was added in the loop, and the third is added here.
  if (sticky) {
    for (const auto& f : files) {
      if (!asked.count(f)) {
        expectRun.push_back(f);
        expectBytes += tree_.Read(f).size();
      }
    }
  }
  // Ending the run with q is still a success, so the status is 0 whatever the answers were.
  EXPECT_EQ(Finish(s), 0);
  const std::string screen = Plain(s.Screen());
  // Compares the final screen with the number of questions answered, which proves that nothing
  // more was asked after a or q.
  EXPECT_EQ(Count(screen, marker), question) << screen;
  // Without a or q to cut the dialog short, the keys must have covered all three files.
  if (!quit && !sticky) {
    EXPECT_EQ(question, files.size());
  }
  std::vector<Record> expectRecords;
  for (const auto& f : expectRun) expectRecords.push_back({tree_.Path(), {f}});
  // Both sides are sorted because the visiting order is left open. Each record holds the directory
  // and an argument list with just the file name, so wrong quoting or an extra argument would
  // show.
  EXPECT_EQ(Sorted(ReadRecords(tree_.Abs("records"))), Sorted(expectRecords));
  EXPECT_EQ(TotalsLine(screen),
            "Total Files " + std::to_string(expectRun.size()) + " Total Bytes " + std::to_string(expectBytes));
  EXPECT_EQ(s.Err(), "");
}

// Which file a key applies to depends on the visiting order, so the names speak of first and
// second question, not of files. The last argument turns the case name into the test name, which
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Keys, QueryTest,
                         ::testing::Values(QueryCase{"YesNoYes", {"y", "n", "y"}}, QueryCase{"AllNo", {"n", "n", "n"}},
                                           QueryCase{"AllAtFirst", {"a"}}, QueryCase{"AllAtSecond", {"n", "a"}},
                                           QueryCase{"QuitAtFirst", {"q"}}, QueryCase{"QuitPartWay", {"y", "q"}},
                                           QueryCase{"UpperCaseYesNo", {"Y", "N", "Y"}},
                                           QueryCase{"UpperCaseAllAtFirst", {"A"}},
                                           QueryCase{"UpperCaseAllAtSecond", {"N", "A"}},
                                           QueryCase{"UpperCaseQuitAtFirst", {"Q"}},
                                           QueryCase{"UpperCaseQuitPartWay", {"Y", "Q"}},
                                           QueryCase{"EnterAndSpaceAreYesThenNo", {"\r", " ", "n"}},
                                           QueryCase{"EnterSpaceAndLineFeedAreTheDefault", {"\r", " ", "\n"}}),
                         [](const ::testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

TEST_F(QuestionsTest, QueryShowsTheKeyAndEndsTheLine) {
  tree_.Write("a.txt");
  // The high verbosity is there to provoke the echo line, so that its absence below means
  // something.
  PtySession s({"echo @n >> OUT", "*.txt", "/q", "v=3"}, InDir(tree_));
  const std::string q = Q("echo a.txt >> OUT");
  ASSERT_TRUE(s.WaitFor(q + QueryMarker(q))) << Plain(s.Screen());
  s.Send("y");
  EXPECT_EQ(Finish(s), 0);
  // Searched in the raw screen text, not in Plain(), so that the carriage return and line feed
  // straight after the echoed key are part of the check.
  EXPECT_NE(s.Screen().find(q + QueryMarker(q) + "y\r\n"), std::string::npos) << s.Screen();
  // The question takes the place of the verbose echo.
  EXPECT_EQ(s.Screen().find("(" + tree_.Path() + ": "), std::string::npos) << s.Screen();
  EXPECT_EQ(tree_.Read("OUT"), "a.txt\n");
}

struct LengthCase {
  const char* name;
  // Counts the directory in parentheses and the expanded command, but neither the labels nor a
  // leading "?".
  size_t length;       // of the question text
  const char* prefix;  // "" for /q, "?" for a subcommand question
  const char* labels;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class QuestionLengthTest : public QuestionsTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(QuestionLengthTest, LongQueriesGetBriefLabels) {
  const LengthCase& c = GetParam();
  tree_.Write("a.txt");
  // "(" ROOT ") true " PAD " a.txt"
  const size_t fixed = 1 + tree_.Path().size() + 2 + 5 + 1 + 5;
  // Must hold before the subtraction below, which is unsigned and would wrap around to a huge pad.
  // Being strict, it also leaves at least one p.
  ASSERT_LT(fixed, c.length) << "temporary directory path too long for this test";
  // Fills the question up to the wanted length whatever the temporary directory is called. With a
  // path of 20 characters the fixed part is 1 + 20 + 2 + 5 + 1 + 5 = 34, so a length of 72 takes
  // 38 p's.
  const std::string pad(c.length - fixed, 'p');
  std::vector<std::string> args{std::string(c.prefix) + "true " + pad + " @n", "*.txt"};
  if (std::string(c.prefix).empty()) args.push_back("/q");
  PtySession s(args, InDir(tree_));
  const std::string question = Q("true " + pad + " a.txt");
  // Checks the arithmetic above against the real text: if the command's form changes and the fixed
  // part does not follow, the test stops here instead of probing the wrong length.
  ASSERT_EQ(question.size(), c.length);
  ASSERT_TRUE(s.WaitFor(question + c.labels)) << Plain(s.Screen());
  s.Send("y");
  EXPECT_EQ(Finish(s), 0);
  EXPECT_EQ(TotalsLine(Plain(s.Screen())), "Total Files 1 Total Bytes 0");
}

// 72 and 73 lie on the two sides of the limit for /q. The subcommand rows show that the limit has
// no effect there, even at 200 characters.
INSTANTIATE_TEST_SUITE_P(Lengths, QuestionLengthTest,
                         ::testing::Values(LengthCase{"Query72", 72, "", " [yes/no/all/quit] "},
                                           LengthCase{"Query73", 73, "", " [y/n/a/q] "},
                                           LengthCase{"Subcommand73NeverBrief", 73, "?", " [yes/no/quit] "},
                                           LengthCase{"Subcommand200NeverBrief", 200, "?", " [yes/no/quit] "}),
                         [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ "?" and "&"

struct PrefixCase {
  const char* name;
  const char* tmpl;
  std::vector<std::string> keys;  // one per question asked
  // Differs from the template where variables were filled in: "2-@n" is asked as "2-a.txt", while
  // a prompt such as @'Val' still stands as written.
  const char* firstQuestion;      // text after "(DIR) "
  const char* out;
  // The number of files the totals must report, 0 or 1, as the test creates a single input file.
  int files;
};

void PrintTo(const PrefixCase& c, std::ostream* os) { *os << c.name; }

class PrefixTest : public QuestionsTest, public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(PrefixTest, SubcommandQuestions) {
  const PrefixCase& c = GetParam();
  // Three bytes, so that the byte total is three times the expected file count and a file left out
  // of one total but not the other is noticed.
  tree_.Write("a.txt", "abc");
  PtySession s({c.tmpl, "*.txt"}, InDir(tree_));
  // Only the first question is compared by its text, which also shows that the prefix is dropped
  // from it. The loop then goes by the labels alone.
  ASSERT_TRUE(s.WaitFor(Q(c.firstQuestion) + SUB)) << Plain(s.Screen());
  for (size_t i = 0; i < c.keys.size(); ++i) {
    ASSERT_TRUE(s.WaitForNth(SUB, i + 1)) << Plain(s.Screen());
    s.Send(c.keys[i]);
  }
  EXPECT_EQ(Finish(s), 0);
  const std::string screen = Plain(s.Screen());
  // Catches surplus questions. In the row where a silences the next one, two prefixed subcommands
  // must give a single question.
  EXPECT_EQ(Count(screen, SUB), c.keys.size()) << screen;
  EXPECT_EQ(tree_.Read("OUT"), c.out);
  EXPECT_EQ(TotalsLine(screen),
            "Total Files " + std::to_string(c.files) + " Total Bytes " + std::to_string(c.files * 3));
}

// The rows set the prefixes apart by what a no costs. After "?" the remaining subcommands still
// run and the file counts, so OUT is "1\n3\n" with 1 file; after "&" the rest is dropped and the
// file does not count, leaving "1\n" with 0 files.
INSTANTIATE_TEST_SUITE_P(
    Prefixes, PrefixTest,
    ::testing::Values(
        PrefixCase{"QuestionNoSkipsOnlyItself",
                   "echo 1 >> OUT;?echo 2-@n >> OUT;echo 3 >> OUT",
                   {"n"},
                   "echo 2-a.txt >> OUT",
                   "1\n3\n",
                   1},
        PrefixCase{"QuestionYesRunsWithoutThePrefix",
                   "echo 1 >> OUT;?echo 2 >> OUT;echo 3 >> OUT",
                   {"y"},
                   "echo 2 >> OUT",
                   "1\n2\n3\n",
                   1},
        PrefixCase{"QuestionEnterIsYes", "?echo 1 >> OUT;echo 2 >> OUT", {"\r"}, "echo 1 >> OUT", "1\n2\n", 1},
        PrefixCase{"AmpersandNoDropsTheRestAndTheCount",
                   "echo 1 >> OUT;&echo 2 >> OUT;echo 3 >> OUT",
                   {"n"},
                   "echo 2 >> OUT",
                   "1\n",
                   0},
        PrefixCase{
            "AmpersandYes", "echo 1 >> OUT;&echo 2 >> OUT;echo 3 >> OUT", {"y"}, "echo 2 >> OUT", "1\n2\n3\n", 1},
        PrefixCase{"QuitEndsTheRun", "echo 1 >> OUT;?echo 2 >> OUT;echo 3 >> OUT", {"q"}, "echo 2 >> OUT", "1\n", 0},
        PrefixCase{"AllSilencesTheNextQuestion", "?echo 1 >> OUT;&echo 2 >> OUT", {"a"}, "echo 1 >> OUT", "1\n2\n", 1},
        PrefixCase{"PromptShownAsWritten", "?echo @'Val' >> OUT", {"n"}, "echo @'Val' >> OUT", "", 1}),
    [](const ::testing::TestParamInfo<PrefixCase>& info) { return std::string(info.param.name); });

// The order matters: the confirmation shows the prompt unexpanded, and the user is asked for the
// value only after accepting the command. With the answer n, as in the table above, no value is
// asked for.
TEST_F(QuestionsTest, AcceptedPrefixSubcommandAsksItsPromptAfterwards) {
  tree_.Write("a.txt");
  PtySession s({"?echo @'Val' >> OUT", "*.txt"}, InDir(tree_));
  ASSERT_TRUE(s.WaitFor(Q("echo @'Val' >> OUT") + SUB)) << Plain(s.Screen());
  s.Send("y");
  ASSERT_TRUE(s.WaitFor("Val: ")) << Plain(s.Screen());
  s.Send("typed\n");
  EXPECT_EQ(Finish(s), 0);
  EXPECT_EQ(tree_.Read("OUT"), "typed\n");
}

TEST_F(QuestionsTest, PrefixOnlyAsTheFirstCharacter) {
  tree_.Write("a.txt");
  // No question is expected, so this runs without a pseudo-terminal and reads standard output
  // directly.
  RunResult r = RunZu({"echo 1 >> OUT; ?echo 2 >> OUT", "*.txt"}, InDir(tree_));
  EXPECT_EQ(r.status, 1);  // the shell finds no program " ?echo": a failed command
  EXPECT_EQ(r.out.find("[yes/no"), std::string::npos) << r.out;
  EXPECT_EQ(tree_.Read("OUT"), "1\n");  // " ?echo 2" went to the shell as it stands
  // The failing subcommand sets the exit status to 1 but does not take the file out of the count.
  EXPECT_EQ(TotalsLine(r.out), "Total Files 1 Total Bytes 0");
}

// ------------------------------------------------------------ the guard

struct GuardCase {
  const char* name;
  const char* script;  // the template: a command without "@" or blank
  std::string key;
  bool query;                      // run with /q
  std::vector<std::string> later;  // keys for the /q questions that must follow
  // Whether the script must have run, once for each of the two input files.
  bool runs;
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class GuardTest : public QuestionsTest, public ::testing::WithParamInterface<GuardCase> {};

// The guard is asked once, before the files are processed, and its answer can also settle the /q
// questions that come later.
TEST_P(GuardTest, CommandWithoutAtOrBlank) {
  const GuardCase& c = GetParam();
  tree_.Write("a.txt");
  tree_.Write("b.txt");
  tree_.Write(c.script, "#!/bin/sh\necho ran >> OUT\n");
  // The template names the script as a program, so it needs the execute permission.
  ASSERT_EQ(chmod(tree_.Abs(c.script).c_str(), 0755), 0);
  const std::string tmpl = std::string("./") + c.script;
  std::vector<std::string> args{tmpl, "*.txt"};
  if (c.query) args.push_back("/q");
  PtySession s(args, InDir(tree_));
  // The whole template, however long.
  const std::string guard = "(" + tmpl + ") Does not appear to be a command line.\r\nExecute anyway?" + GUARD;
  // Compared with the raw screen, since the expected text contains "\r\n". The parentheses here
  // hold the template, unlike the other questions, which show the directory there.
  ASSERT_TRUE(s.WaitFor(guard)) << s.Screen();
  s.Send(c.key);
  for (size_t i = 0; i < c.later.size(); ++i) {
    // Waits for the bare bracket so that long and brief labels both match. The guard supplies the
    // first bracket, so later question 0 is the second one and the index is offset by 2.
    ASSERT_TRUE(s.WaitForNth("]", i + 2)) << Plain(s.Screen());
    s.Send(c.later[i]);
  }
  EXPECT_EQ(Finish(s), 0);
  const std::string screen = Plain(s.Screen());
  EXPECT_EQ(Count(screen, "] "), 1 + c.later.size()) << screen;
  // The script ignores its arguments and appends one line per run, so two input files give two
  // lines.
  EXPECT_EQ(tree_.Read("OUT"), c.runs ? "ran\nran\n" : "");
  if (c.runs) {
    EXPECT_EQ(TotalsLine(screen), "Total Files 2 Total Bytes 0");
  } else {
    EXPECT_EQ(screen.find("Total"), std::string::npos) << "no totals before the run was set up";
  }
}

// Only n stops at the guard; q continues like any other key, though it ends the run at a /q
// question. With /q, y leaves both later questions to be asked, while a silences them, hence the
// empty list of later keys.
INSTANTIATE_TEST_SUITE_P(Keys, GuardTest,
                         ::testing::Values(GuardCase{"NoStops", "rec", "n", false, {}, false},
                                           GuardCase{"YesContinues", "rec", "y", false, {}, true},
                                           GuardCase{"QuitContinues", "rec", "q", false, {}, true},
                                           GuardCase{"EnterContinues", "rec", "\r", false, {}, true},
                                           GuardCase{"OtherKeyContinues", "rec", "x", false, {}, true},
                                           GuardCase{"YesLeavesLaterQuestions", "rec", "y", true, {"y", "y"}, true},
                                           GuardCase{"AllSilencesLaterQuestions", "rec", "a", true, {}, true},
                                           GuardCase{
                                               "LongTemplateShownWhole",
                                               "rec_with_a_rather_long_name_that_does_not_fit_the_eighty_characters",
                                               "y",
                                               false,
                                               {},
                                               true}),
                         [](const ::testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ prompts

struct PromptCase {
  const char* name;
  const char* tmpl;
  // The typed texts end in a line feed, because a prompt reads a whole line, unlike the single
  // keys of the yes or no questions.
  std::vector<std::pair<std::string, std::string>> dialog;  // wait for the first, then type the second
  // Texts that must be missing from the final screen, such as a default offered before there was
  // an earlier answer.
  std::vector<std::string> notShown;
  const char* out;
};

void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

class PromptTest : public QuestionsTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(PromptTest, AnswersReplaceThePrompt) {
  const PromptCase& c = GetParam();
  tree_.Write("a.txt");
  PtySession s({c.tmpl, "*.txt"}, InDir(tree_));
  // Typing waits for each prompt, so an answer cannot arrive ahead of the question it belongs to.
  for (const auto& [wait, type] : c.dialog) {
    ASSERT_TRUE(s.WaitFor(wait)) << Plain(s.Screen());
    s.Send(type);
  }
  EXPECT_EQ(Finish(s), 0);
  const std::string screen = Plain(s.Screen());
  for (const auto& n : c.notShown) EXPECT_EQ(screen.find(n), std::string::npos) << n << " in " << screen;
  EXPECT_EQ(tree_.Read("OUT"), c.out);
}

// Several rows expect variable text to survive in OUT: a second prompt in one subcommand, @l in a
// subcommand without a prompt, and @l or @n inside an answer are passed on literally. The shell
// still expands a typed answer, so x$(printf y)z within double quotes comes out as xyz.
INSTANTIATE_TEST_SUITE_P(
    Prompts, PromptTest,
    ::testing::Values(PromptCase{"SubcommandShownThenPrompt",
                                 "printf '%s\\n' \"@n=@'Value'\" >> OUT",
                                 {{"\r\n(printf '%s\\n' \"a.txt=@'Value'\" >> OUT)\r\nValue: ", "v1\n"}},
                                 {"[Return"},
                                 "a.txt=v1\n"},
                      PromptCase{"OnlyTheFirstOfTwoIsAsked",
                                 "printf '%s\\n' \"@n @'First' @'Second'\" >> OUT",
                                 {{"First: ", "X\n"}},
                                 {"Second: ", "Second ["},
                                 "a.txt X @'Second'\n"},
                      PromptCase{"LastAnswerInTheSameSubcommandOnly",
                                 "printf '%s\\n' \"@'Name' again=@l\" >> OUT;printf '%s\\n' \"no prompt @l\" >> OUT",
                                 {{"Name: ", "zz\n"}},
                                 {},
                                 "zz again=zz\nno prompt @l\n"},
                      PromptCase{"AnswerIsNotScannedForVariables",
                                 "printf '%s\\n' \"@'Name' again=@l @n\" >> OUT",
                                 {{"Name: ", "q@l@n\n"}},
                                 {},
                                 "q@l@n again=q@l@n a.txt\n"},
                      // Typed at the terminal, the answer is the user's own shell text.
                      PromptCase{"TypedAnswerIsShellText",
                                 "printf '%s\\n' \"@'Name'\" >> OUT",
                                 {{"Name: ", "x$(printf y)z\n"}},
                                 {},
                                 "xyz\n"},
                      PromptCase{"AnswerCarriesToTheNextSubcommand",
                                 "printf '%s\\n' \"@'One'\" >> OUT;printf '%s\\n' \"@'Two'\" >> OUT",
                                 {{"One: ", "first\n"}, {"Two [Return = first ]: ", "\n"}},
                                 {},
                                 "first\nfirst\n"}),
    [](const ::testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

// An empty answer with no earlier one to stand for it is never pasted in:
// the file's command does not run, one line says so, and the file does not
// count.
TEST_F(QuestionsTest, EmptyFirstAnswerRunsNothing) {
  tree_.Write("a.txt", "abc");
  PtySession s({"printf '%s\\n' \"[@'Value']\" >> OUT", "*.txt"}, InDir(tree_));
  ASSERT_TRUE(s.WaitFor("Value: ")) << Plain(s.Screen());
  s.Send("\n");
  // Unlike a question answered no, which leaves the status at 0, the missing value counts as a
  // failure.
  EXPECT_EQ(Finish(s), 1);
  EXPECT_FALSE(tree_.Exists("OUT"));
  // One line feed in total, found at the very end, means exactly one line of error text.
  EXPECT_EQ(Count(s.Err(), "\n"), 1u) << s.Err();
  EXPECT_TRUE(EndsWith(s.Err(), "\n")) << s.Err();
  EXPECT_EQ(TotalsLine(Plain(s.Screen())), "Total Files 0 Total Bytes 0");
}

TEST_F(QuestionsTest, PreviousAnswerIsTheDefaultOnTheNextFile) {
  tree_.Write("a.txt");
  tree_.Write("b.txt");
  tree_.Write("c.txt");
  PtySession s({"printf '%s\\n' \"@n=@'New name?'\" >> OUT", "*.txt"}, InDir(tree_));
  ASSERT_TRUE(s.WaitFor("New name?: ")) << Plain(s.Screen());
  s.Send("x.txt\n");
  ASSERT_TRUE(s.WaitFor("New name? [Return = x.txt ]: ")) << Plain(s.Screen());
  // An empty line accepts the offered default, which then stays the default for the third file.
  s.Send("\n");
  // The second and third files show the same prompt text, so the second occurrence has to be
  // awaited before the new answer is typed.
  ASSERT_TRUE(s.WaitForNth("New name? [Return = x.txt ]: ", 2)) << Plain(s.Screen());
  s.Send("y.txt\n");
  EXPECT_EQ(Finish(s), 0);
  std::vector<std::string> out = Lines(tree_.Read("OUT"));
  ASSERT_EQ(out.size(), 3u);
  // Drops the five characters of the file name, since it is not fixed which file comes first:
  // "b.txt=x.txt" leaves "=x.txt". The answers, in contrast, must appear in the order they were
  // given.
  EXPECT_EQ(out[0].substr(5), "=x.txt");
  EXPECT_EQ(out[1].substr(5), "=x.txt");
  EXPECT_EQ(out[2].substr(5), "=y.txt");
}

TEST_F(QuestionsTest, UnclosedPromptStaysAndAsksNothing) {
  tree_.Write("a.txt");
  // Standard output is expected to be empty at this verbosity, so a stray prompt would be caught
  // by the comparison below.
  RunResult r = RunZu({"printf '%s\\n' \"@n @'open\" >> OUT", "*.txt", "v=1"}, InDir(tree_));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(tree_.Read("OUT"), "a.txt @'open\n");
}

// ------------------------------------------------------------ keys from the terminal

TEST_F(QuestionsTest, KeysComeFromTheTerminalWhenNamesComeFromStandardInput) {
  RunOptions o = InDir(tree_);
  // Standard input holds the two names, so the keys have to come from elsewhere. Reading a key
  // from it would swallow part of a name, and the questions below would not match.
  o.stdinText = "one\ntwo\n";
  PtySession s({"echo @n >> OUT", "/q"}, o);
  ASSERT_TRUE(s.WaitFor(Q("echo one >> OUT"))) << Plain(s.Screen());
  s.Send("n");
  ASSERT_TRUE(s.WaitFor(Q("echo two >> OUT"))) << Plain(s.Screen());
  s.Send("y");
  EXPECT_EQ(Finish(s), 0);
  // The different answers show that each key reached its own question: n for "one", y for "two".
  // The names need no files behind them, as echo merely prints them.
  EXPECT_EQ(tree_.Read("OUT"), "two\n");
}

struct NoTerminalCase {
  const char* name;
  const char* tmpl;
  std::vector<std::string> options;
  const char* shown;  // a text of the question on standard output
  const char* out;
  // False where the run stops at the guard, before totals exist.
  bool totals;
};

void PrintTo(const NoTerminalCase& c, std::ostream* os) { *os << c.name; }

class NoTerminalTest : public QuestionsTest, public ::testing::WithParamInterface<NoTerminalCase> {};

// Without a terminal every question is answered no, never with the default.
TEST_P(NoTerminalTest, EveryQuestionIsNo) {
  const NoTerminalCase& c = GetParam();
  tree_.Write("a.txt", "12");
  tree_.Write("b.txt", "34");
  // Created for each row, though only the guard row runs it. The name does not match "*.txt", so
  // the other rows see just two files.
  tree_.Write("rec", "#!/bin/sh\necho ran >> OUT\n");
  ASSERT_EQ(chmod(tree_.Abs("rec").c_str(), 0755), 0);
  std::vector<std::string> args{c.tmpl, "*.txt"};
  for (const auto& a : c.options) args.push_back(a);
  RunResult r = RunZu(args, InDir(tree_));  // detached: no controlling terminal
  // Being unable to ask is not an error: the refusals lead to the same status 0 as a typed no.
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
  EXPECT_EQ(tree_.Read("OUT"), c.out);
  EXPECT_EQ(r.out.find("Total") != std::string::npos, c.totals) << r.out;
}

// With two input files, what remains after the refused subcommand appears twice: "2\n2\n" after
// "?", "1\n1\n" before "&".
INSTANTIATE_TEST_SUITE_P(
    Questions, NoTerminalTest,
    ::testing::Values(
        NoTerminalCase{"GuardStops", "./rec", {}, "Execute anyway? [yes/no] ", "", false},
        NoTerminalCase{"QuestionSkips", "?echo 1 >> OUT;echo 2 >> OUT", {}, "[yes/no/quit]", "2\n2\n", true},
        NoTerminalCase{
            "AmpersandDrops", "echo 1 >> OUT;&echo 2 >> OUT;echo 3 >> OUT", {}, "[yes/no/quit]", "1\n1\n", true}),
    [](const ::testing::TestParamInfo<NoTerminalCase>& info) { return std::string(info.param.name); });

TEST_F(QuestionsTest, NoTerminalQueryRunsAndCountsNothing) {
  tree_.Write("a.txt", "12");
  tree_.Write("b.txt", "34");
  RunResult r = RunZu({"echo @n >> OUT", "*.txt", "/q", "v=3"}, InDir(tree_));
  EXPECT_EQ(r.status, 0);
  // Finding both questions once each shows that the implied answer is n and not q, which would
  // have ended the run after the first.
  EXPECT_EQ(Count(r.out, Q("echo a.txt >> OUT") + QueryMarker(Q("echo a.txt >> OUT"))), 1u) << r.out;
  EXPECT_EQ(Count(r.out, Q("echo b.txt >> OUT") + QueryMarker(Q("echo b.txt >> OUT"))), 1u) << r.out;
  EXPECT_EQ(r.out.find("(" + tree_.Path() + ": "), std::string::npos) << "no echo under /q";
  EXPECT_EQ(TotalsLine(r.out), "Total Files 0 Total Bytes 0");
  EXPECT_FALSE(tree_.Exists("OUT"));
}

// ------------------------------------------------------------ the terminal's settings

struct SignalCase {
  const char* name;
  int sig;
  bool byKey;  // sent as the terminal's interrupt character
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class SignalTest : public QuestionsTest, public ::testing::WithParamInterface<SignalCase> {};

// The comparison of settings is made in Finish(). The dialog only has to bring the program to the
// point where the settings are changed and then end it there.
TEST_P(SignalTest, SettingsRestoredWhenASignalEndsAQuestion) {
  const SignalCase& c = GetParam();
  tree_.Write("a.txt");
  PtySession s({"echo @n >> OUT", "*.txt", "/q"}, InDir(tree_));
  // These are the long labels, so the question must stay within 72 characters. The command takes
  // 17 and the parentheses with the blank 3, which leaves 52 for the directory.
  ASSERT_TRUE(s.WaitFor("[yes/no/all/quit] ")) << Plain(s.Screen());
  // The question is written before the key read switches the terminal;
  // wait until it has.
  ASSERT_TRUE(s.WaitUntil([&] { return s.TerminalModes() != s.InitialModes(); }, WAIT_BOUND))
      << "the key read did not change the terminal's mode";
  if (c.byKey) {
    // Byte 3 is Ctrl-C, the usual interrupt character. It takes the route through the terminal,
    // whereas the other branch signals the process directly.
    s.Send("\x03");
  } else {
    ASSERT_EQ(kill(s.Pid(), c.sig), 0);
  }
  // Follows the shell convention for death by signal: 130 for SIGINT, 143 for SIGTERM and 129 for
  // SIGHUP.
  EXPECT_EQ(Finish(s), 128 + c.sig);
  EXPECT_FALSE(tree_.Exists("OUT"));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT, false},
                                           SignalCase{"Terminate", SIGTERM, false}, SignalCase{"HangUp", SIGHUP, false},
                                           SignalCase{"InterruptKey", SIGINT, true}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// The erase answer line: after the key the question is overwritten by 69
// blanks between carriage returns, and the next text starts on that line.
TEST_F(QuestionsTest, ErasedQuestionAtTheHelpPause) {
  // With no arguments the program shows its help and pauses in between.
  PtySession s({}, InDir(tree_));
  ASSERT_TRUE(s.WaitFor("More" + GUARD)) << Plain(s.Screen());
  s.Send("y");
  const std::string erased = "More" + GUARD + "y\r" + std::string(69, ' ') + "\r";
  ASSERT_TRUE(s.WaitFor(erased)) << s.Screen();
  // The second pause is answered with n, which ends the help with status 0. By then text has
  // followed the erased line, and the checks below can look at it.
  ASSERT_TRUE(s.WaitForNth("More" + GUARD, 2)) << Plain(s.Screen());
  s.Send("n");
  EXPECT_EQ(Finish(s), 0);
  const std::string& screen = s.Screen();
  // Index of the first character after the erasure. The wait above already found this text, so
  // find() succeeds; the next assertion makes sure there is a character to look at.
  size_t after = screen.find(erased) + erased.size();
  ASSERT_LT(after, screen.size());
  EXPECT_NE(screen[after], '\r');
  EXPECT_NE(screen[after], '\n');
}

}  // namespace
}  // namespace zutest
