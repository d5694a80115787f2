// End to end: names are data. A file name, a line of standard input or a
// NUL-separated name reaches the command as exactly its own bytes and as one
// argument, whichever way zu runs the command: nothing in a name runs, splits
// the command, asks a question or is substituted again. The command in these
// tests is zu_argv_recorder, which writes down its directory and arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "helpers/harness.h"
#include "helpers/hostile_names.h"
#include "helpers/recorder.h"

namespace zutest {
namespace {

const std::string RECORDER = ZU_RECORDER;

// The argument a value gives: a name that begins with '-' gets "./" so it
// cannot pass for an option.
std::string AsArgument(const std::string& value) { return !value.empty() && value[0] == '-' ? "./" + value : value; }

std::string Totals(size_t files) { return "Total Files " + std::to_string(files) + " Total Bytes 0"; }

std::string Describe(const std::vector<std::vector<Record>>& chunks) {
  std::ostringstream s;
  for (const auto& chunk : chunks) {
    s << "\n ";
    for (const auto& r : chunk) {
      s << " ";
      PrintTo(r, &s);
    }
  }
  return s.str();
}

// Compares the records of a run with the expected ones, file by file: each
// file's records come together, in its subcommands' order; the files may come
// in any order. Reports what is missing and what ran that should not have.
void ExpectRecords(std::vector<std::vector<Record>> expected, const std::vector<Record>& records, size_t perFile) {
  ASSERT_GT(perFile, 0u);
  std::vector<std::vector<Record>> actual;
  for (size_t i = 0; i < records.size(); i += perFile)
    actual.emplace_back(records.begin() + static_cast<std::ptrdiff_t>(i),
                        records.begin() + static_cast<std::ptrdiff_t>(std::min(records.size(), i + perFile)));
  std::sort(expected.begin(), expected.end());
  std::sort(actual.begin(), actual.end());
  std::vector<std::vector<Record>> missing, extra;
  std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter(missing));
  std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(), std::back_inserter(extra));
  EXPECT_EQ(records.size(), expected.size() * perFile) << "records: " << records.size();
  EXPECT_TRUE(missing.empty()) << "commands that did not run as expected:" << Describe(missing);
  EXPECT_TRUE(extra.empty()) << "commands that ran instead:" << Describe(extra);
}

// Both forms of the /q labels ([yes/no/all/quit] and [y/n/a/q]) begin so.
const std::string ANY_QUERY_LABELS = " [y";
const std::string SUBCOMMAND_LABELS = " [yes/no/quit] ";

// The environment of every run: the recorder's file and the batch file's
// directory outside h/, failing system calls reported into the tree.
RunOptions InTree(const TempTree& t) {
  return InDir(t, {"ZU_RECORD=" + t.Abs("records"), "ZU_REC=" + RECORDER, "TEMP=" + t.Abs("tmp"), "TMP",
                   "ERROR_OUTPUT=" + t.Abs("err.txt")});
}

// ------------------------------------------------------------ every mode

// Where the values come from.
enum class Source {
  WALK,       // h/* with /s from the root: each file in its own directory; @n its name
  NO_CHANGE,  // the same with -c: every command in the root; @f the path h/NAME
  LINES,      // lines of standard input read in h/: every name without a line end
  NUL,        // -0: the paths h/NAME, NUL-separated, read in the root
};

// What runs the commands.
enum class Runner {
  ZU,       // zu itself
  SAVED,    // w=saved writes a script, the test runs it with sh
  JOB_LIST  // J=jobs writes one line per file, the test runs each line alone
};

struct ModeCase {
  const char* name;
  const char* tmpl;  // {REC} the recorder quoted for the shell, {RAW} its path, {ENV} "$ZU_REC"
  std::vector<std::string> options;
  Source source = Source::WALK;
  Runner runner = Runner::ZU;
  bool upperToo = false;  // a second subcommand records @N
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class NamesTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(NamesTest, EachValueIsOneArgumentHoldingItsOwnBytes) {
  const ModeCase& c = GetParam();
  if (std::string(c.tmpl).find("{RAW}") != std::string::npos) {
    ASSERT_EQ(RECORDER.find_first_of(" \t"), std::string::npos) << "/x cuts the template at blanks: " << RECORDER;
  }
  TempTree t;
  // Two values of the 255-byte name do not fit one command.
  const std::vector<HostileFile> files = MakeHostileTree(t, {.longName = !c.upperToo});
  t.Mkdir("tmp");

  std::string tmpl = Subst(c.tmpl, "{REC}", ShellQuote(RECORDER));
  tmpl = Subst(Subst(tmpl, "{RAW}", RECORDER), "{ENV}", "\"$ZU_REC\"");
  std::vector<std::string> args{tmpl};
  RunOptions o = InTree(t);

  struct Item {
    std::string cwd;    // where its command must run
    std::string value;  // what @n (@f under -c) stands for
  };
  std::vector<Item> items;
  size_t refused = 0;  // names a job list cannot hold on one line
  for (const auto& f : files) {
    switch (c.source) {
      case Source::WALK:
        if (c.runner == Runner::JOB_LIST && f.name.find('\n') != std::string::npos) {
          ++refused;
          break;
        }
        items.push_back({t.Abs(f.dir), f.name});
        break;
      case Source::NO_CHANGE: items.push_back({t.Path(), f.Rel()}); break;
      case Source::LINES: {
        const std::string line = f.Rel().substr(HOSTILE_DIR.size() + 1);
        if (line.find('\n') != std::string::npos) break;
        items.push_back({t.Abs(HOSTILE_DIR), line});
        o.stdinText += line + "\n";
        break;
      }
      case Source::NUL:
        items.push_back({t.Path(), f.Rel()});
        o.stdinText += f.Rel() + std::string(1, '\0');
        break;
    }
  }
  switch (c.source) {
    case Source::WALK: args.insert(args.end(), {HOSTILE_DIR + "/*", "/s"}); break;
    case Source::NO_CHANGE: args.insert(args.end(), {HOSTILE_DIR + "/*", "/s", "-c"}); break;
    case Source::LINES: o.cwd = t.Abs(HOSTILE_DIR); break;
    case Source::NUL: args.push_back("-0"); break;
  }
  args.insert(args.end(), c.options.begin(), c.options.end());

  RunResult r = RunZu(args, o);
  EXPECT_EQ(r.status, refused == 0 ? 0 : 1) << r.err;
  if (refused == 0) {
    EXPECT_EQ(Visible(r.err), "");
  } else {
    EXPECT_EQ(Count(r.err, "\n"), refused) << Visible(r.err);
    EXPECT_NE(r.err.find("one line of the job list"), std::string::npos) << Visible(r.err);
  }
  EXPECT_EQ(Visible(t.Read("err.txt")), "");
  EXPECT_EQ(TotalsLine(r.out), Totals(items.size())) << Visible(r.out);

  const std::string setRecord = "ZU_RECORD=" + ShellQuote(t.Abs("records"));
  // A script or a job line that hangs fails the case well inside its timeout.
  const std::chrono::seconds scriptTimeout{20};
  if (c.runner == Runner::SAVED) {
    EXPECT_TRUE(ReadRecords(t.Abs("records")).empty()) << "w= must not run the commands";
    EXPECT_EQ(Shell("cd " + ShellQuote(t.Path()) + " && " + setRecord + " sh saved", scriptTimeout), 0);
  } else if (c.runner == Runner::JOB_LIST) {
    EXPECT_TRUE(ReadRecords(t.Abs("records")).empty()) << "J= must not run the commands";
    size_t jobs = 0;
    for (const auto& line : Lines(t.Read("jobs"))) {
      if (line.empty() || line[0] == '#') continue;
      ++jobs;
      // Each line alone, started elsewhere, as a job runner would.
      EXPECT_EQ(Shell("cd / && " + setRecord + " sh -c " + ShellQuote(line), scriptTimeout), 0) << Visible(line);
    }
    EXPECT_EQ(jobs, items.size()) << "one line per file:\n" << Visible(t.Read("jobs"));
  }

  EXPECT_EQ(Markers(t.Path()), std::vector<std::string>{}) << "a name ran as a command";
  std::vector<std::vector<Record>> expected;
  for (const auto& item : items) {
    std::vector<Record> chunk{{item.cwd, {AsArgument(item.value)}}};
    if (c.upperToo) chunk.push_back({item.cwd, {AsArgument(Upper(item.value))}});
    expected.push_back(std::move(chunk));
  }
  ExpectRecords(expected, ReadRecords(t.Abs("records")), c.upperToo ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, NamesTest,
    ::testing::Values(ModeCase{"ShellBare", "{REC} @n", {}}, ModeCase{"ShellInSingleQuotes", "{REC} '@n'", {}},
                      ModeCase{"ShellInDoubleQuotes", "{REC} \"@n\"", {}},
                      ModeCase{"ShellInCommandSubstitution", "{REC} \"$(printf '%s' @n)\"", {}},
                      ModeCase{"ShellInBackquotes", "{REC} \"`printf '%s' @n`\"", {}},
                      ModeCase{"Spawn", "{RAW} @n", {"/x"}}, ModeCase{"Batch", "{REC} @n", {"/b"}},
                      ModeCase{"BatchInDoubleQuotes", "{REC} \"@n\"", {"/b"}},
                      ModeCase{"SavedScript", "{REC} @n", {"w=saved"}, Source::WALK, Runner::SAVED},
                      ModeCase{"JobList", "{REC} @n", {"J=jobs"}, Source::WALK, Runner::JOB_LIST},
                      ModeCase{"ParallelShell", "{REC} @n", {"j=2"}},
                      ModeCase{"ParallelSpawn", "{RAW} @n", {"/x", "j=2"}},
                      ModeCase{"NoChangeFullPath", "{REC} @f", {}, Source::NO_CHANGE},
                      ModeCase{"StandardInputLines", "{REC} @n", {}, Source::LINES},
                      ModeCase{"StandardInputNul", "{REC} @n", {}, Source::NUL},
                      ModeCase{"TwoSubcommands", "{REC} @n;{REC} @N", {}, Source::WALK, Runner::ZU, true},
                      ModeCase{"TwoSubcommandsSpawn", "{RAW} @n;{RAW} @N", {"/x"}, Source::WALK, Runner::ZU, true},
                      ModeCase{"TwoSubcommandsBatch", "{REC} @n;{REC} @N", {"/b"}, Source::WALK, Runner::ZU, true},
                      // The recorder's path might hold an x: it comes from the environment.
                      ModeCase{"OtherSeparator", "{ENV} @nx{ENV} @N", {"S=x"}, Source::WALK, Runner::ZU, true}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ subcommands that share one shell

struct SharedCase {
  const char* name;
  const char* tmpl;  // {REC} the recorder
  std::vector<std::string> options;
  bool fRefused;  // status 255 before anything runs, where subcommands share one shell
};

void PrintTo(const SharedCase& c, std::ostream* os) { *os << c.name; }

class SharedShellTest : public ::testing::TestWithParam<SharedCase> {};

// Where the subcommands share one shell (/b, w=, J=), a subcommand that
// leaves a quote, a here-document or a compound command open would take in
// the script's next lines, and with them other files' names and
// directories: the template is refused before anything runs. Each
// subcommand its own shell (shell mode) needs no refusal: nothing runs from a
// name there either.
TEST_P(SharedShellTest, NothingOfANameRunsAcrossSubcommands) {
  const SharedCase& c = GetParam();
  for (const char* pszMode : {"/b", "w=saved", "J=jobs", "shell"}) {
    SCOPED_TRACE(pszMode);
    TempTree t;
    t.Mkdir("tmp");
    t.Write("a.txt", "a\n");
    t.Write("b;touch PWNED;.txt", "c\n");
    t.Write("$(touch X).txt");
    t.Write("$(touch X)/in.txt");
    std::vector<std::string> args{Subst(c.tmpl, "{REC}", ShellQuote(RECORDER)), "*.txt", "/s"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const bool fShared = std::string(pszMode) != "shell";
    if (fShared) args.push_back(pszMode);
    const RunResult r = RunZu(args, InTree(t));
    if (fShared && c.fRefused) {
      EXPECT_EQ(r.status, 255) << r.err;
      EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
      EXPECT_NE(r.err.find("subcommand"), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(t.Exists("saved") || t.Exists("jobs"));
    } else {
      EXPECT_NE(r.status, 255) << r.err;
    }
    // What was written runs as a user would run it.
    for (const char* pszFile : {"saved", "jobs"}) {
      if (t.Exists(pszFile)) Shell("cd " + ShellQuote(t.Path()) + " && sh " + pszFile + " >/dev/null 2>&1");
    }
    EXPECT_EQ(Markers(t.Path()), std::vector<std::string>{}) << "a name ran as a command";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Templates, SharedShellTest,
    ::testing::Values(SharedCase{"QuoteCutBySeparator", "sed -i 's/a/b/;s/c/d/' @n", {}, true},
                      SharedCase{"DoubleQuoteCutBySeparator", "echo \"done; @n\"", {}, true},
                      SharedCase{"HereDocumentCutBySeparator", "cat <<EOF >> list;@n;EOF", {}, true},
                      // One subcommand: the body would be the script's next line, a
                      // directory named $(touch X) among them.
                      SharedCase{"HereDocumentLeftOpen", "cat <<EOF >> list;@n;EOF", {"S="}, true},
                      SharedCase{"CompoundLeftOpen", "if true;then {REC} @n", {}, true},
                      SharedCase{"ListLeftOpen", "test -f @n &&", {}, true},
                      SharedCase{"CompoundAcrossSubcommands", "if true;then {REC} @n;fi", {}, false},
                      SharedCase{"WholeWithSeparatorsChosen", "sed -i 's/a/b/;s/c/d/' @n", {"S="}, false}),
    [](const ::testing::TestParamInfo<SharedCase>& info) { return std::string(info.param.name); });

TEST(SharedShell, ACompoundCommandSpreadOverSubcommandsRunsInAScript) {
  TempTree t;
  t.Mkdir("tmp");
  const std::vector<HostileFile> files = MakeHostileTree(t, {.longName = false});
  const RunResult r =
      RunZu({"if true;then " + ShellQuote(RECORDER) + " @n;fi", HOSTILE_DIR + "/*", "/s", "/b"}, InTree(t));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Markers(t.Path()), std::vector<std::string>{}) << "a name ran as a command";
  std::vector<std::vector<Record>> expected;
  for (const auto& f : files) expected.push_back({{t.Abs(f.dir), {AsArgument(f.name)}}});
  ExpectRecords(expected, ReadRecords(t.Abs("records")), 1);
}

// ------------------------------------------------------------ answers read from standard input

struct AnswerSource {
  const char* name;
  std::vector<std::string> options;
  bool fNul;  // names NUL-separated (-0); the answer is still a line
};

void PrintTo(const AnswerSource& c, std::ostream* os) { *os << c.name; }

class PipedAnswerTest : public ::testing::TestWithParam<AnswerSource> {};

// ls | zu "mv @n @'New name?'": the names and the answers come from one
// pipe, so an answer is as much data as a name is.
TEST_P(PipedAnswerTest, AnAnswerFromAPipeIsData) {
  const AnswerSource& c = GetParam();
  TempTree t;
  t.Mkdir("tmp");
  const std::string answer = "b$(touch PWNED).txt";
  RunOptions o = InTree(t);
  o.stdinText = (c.fNul ? std::string("a.txt", 5) + '\0' : std::string("a.txt\n")) + answer + "\n";
  std::vector<std::string> args{(c.options == std::vector<std::string>{"/x"} ? RECORDER : ShellQuote(RECORDER)) +
                                " @n @'New name?'"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  if (c.fNul) args.push_back("-0");
  const RunResult r = RunZu(args, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Markers(t.Path()), std::vector<std::string>{}) << "the answer ran as a command";
  ExpectRecords({{{t.Path(), {"a.txt", answer}}}}, ReadRecords(t.Abs("records")), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, PipedAnswerTest,
                         ::testing::Values(AnswerSource{"Shell", {}, false}, AnswerSource{"Batch", {"/b"}, false},
                                           AnswerSource{"Spawn", {"/x"}, false}, AnswerSource{"Nul", {}, true},
                                           AnswerSource{"BatchNul", {"/b"}, true}),
                         [](const ::testing::TestParamInfo<AnswerSource>& info) {
                           return std::string(info.param.name);
                         });

// ------------------------------------------------------------ arithmetic

// A value in arithmetic must be a decimal integer: anything else would be
// evaluated. That file's command is refused with one line; the others run.
TEST(Arithmetic, OnlyIntegersAndTheRestRefusedOneByOne) {
  TempTree t;
  t.Write("n/5");
  t.Write("n/a[$(touch PWNED)]");
  t.Write("n/x_1");
  const RunResult r = RunZu({ShellQuote(RECORDER) + " $((@n + 1))", "n/*"}, InTree(t));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(Count(r.err, "\n"), 2u) << r.err;
  EXPECT_EQ(TotalsLine(r.out), Totals(1));
  EXPECT_EQ(Markers(t.Path()), std::vector<std::string>{});
  ExpectRecords({{{t.Abs("n"), {"6"}}}}, ReadRecords(t.Abs("records")), 1);
}

// ------------------------------------------------------------ values are not expanded again

TEST(SecondOrder, VariablesAndPromptsInANameStayText) {
  TempTree t;
  const std::vector<std::string> names{"x@dy.txt", "p@'Q?'.txt", "@n@N@r@R@e@E@p@P@f@F@d@D@l"};
  for (const auto& n : names) t.Write("d/" + n);
  RunResult r = RunZu({ShellQuote(RECORDER) + " @n", "d/*"}, InTree(t));  // detached: no terminal
  EXPECT_EQ(r.status, 0) << r.err;
  // No question and no prompt: the totals are all zu writes.
  EXPECT_EQ(Lines(r.out), std::vector<std::string>{Totals(names.size())}) << r.out;
  EXPECT_EQ(r.err, "");
  std::vector<std::vector<Record>> expected;
  for (const auto& n : names) expected.push_back({{t.Abs("d"), {n}}});
  ExpectRecords(expected, ReadRecords(t.Abs("records")), 1);
}

TEST(SecondOrder, PromptInALineOfStandardInputDoesNotTakeTheNextLine) {
  TempTree t;
  RunOptions o = InTree(t);
  o.stdinText = "p@'Q?'.txt\nnext\n";
  RunResult r = RunZu({ShellQuote(RECORDER) + " @n"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out), std::vector<std::string>{Totals(2)}) << r.out;
  ExpectRecords({{{t.Path(), {"p@'Q?'.txt"}}}, {{t.Path(), {"next"}}}}, ReadRecords(t.Abs("records")), 1);
}

// ------------------------------------------------------------ questions

struct EscapeCase {
  const char* name;
  const char* tmpl;  // {REC} the recorder
  std::vector<std::string> options;
  std::string labels;  // what every question ends in
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class EscapedQuestionTest : public ::testing::TestWithParam<EscapeCase> {};

// A name's control characters would break the question's line or drive the
// terminal: they are shown as escapes, and the command still gets the bytes.
TEST_P(EscapedQuestionTest, ControlCharactersShownEscapedOnTheQuestionLine) {
  const EscapeCase& c = GetParam();
  TempTree t;
  const std::map<std::string, std::string> shown{{"a\nb", "\\n"}, {"c\033[2Jd", "\\033"}, {"t\tb", "\\t"}};
  for (const auto& entry : shown) t.Write(entry.first);
  std::vector<std::string> args{Subst(c.tmpl, "{REC}", ShellQuote(RECORDER)), "*"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  RunOptions o = InTree(t);
  o.env.push_back("ZU_RECORD=" + t.Abs("out/records"));  // out/ is a directory: "*" leaves it
  t.Mkdir("out");

  PtySession s(args, o);
  std::map<std::string, int> asked;  // escape -> questions that showed it
  for (size_t n = 1; n <= shown.size(); ++n) {
    ASSERT_TRUE(s.WaitForNth(c.labels, n)) << Visible(Plain(s.Screen()));
    const std::string line = NthQuestion(s.Screen(), c.labels, n);
    EXPECT_EQ(line.rfind("(" + t.Path() + ") ", 0), 0u) << "not one line: " << Visible(line);
    for (const auto& entry : shown)
      if (line.find(entry.second) != std::string::npos) ++asked[entry.second];
    s.Send("y");
  }
  EXPECT_EQ(s.Wait(), 0);
  for (const auto& entry : shown) EXPECT_EQ(asked[entry.second], 1) << entry.second << " in\n" << Visible(s.Screen());
  EXPECT_EQ(s.Screen().find("\033[2J"), std::string::npos) << "the name's escape sequence reached the terminal";
  std::vector<std::vector<Record>> expected;
  for (const auto& entry : shown) expected.push_back({{t.Path(), {entry.first}}});
  ExpectRecords(expected, ReadRecords(t.Abs("out/records")), 1);
}

INSTANTIATE_TEST_SUITE_P(Questions, EscapedQuestionTest,
                         ::testing::Values(EscapeCase{"Query", "{REC} @n", {"/q"}, ANY_QUERY_LABELS},
                                           EscapeCase{"SubcommandQuestion", "?{REC} @n", {}, SUBCOMMAND_LABELS}),
                         [](const ::testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ prompts

struct PromptCase {
  const char* name;
  std::string input;  // standard input; "" is at its end at once
  bool runs;
};

void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

class PromptAnswerTest : public ::testing::TestWithParam<PromptCase> {};

// Without an answer the prompt must not turn into an empty text: here that
// would make ./@'dir'/cache the cache at the root.
TEST_P(PromptAnswerTest, NoAnswerRunsNothing) {
  const PromptCase& c = GetParam();
  TempTree t;
  t.Write("a.txt", "abc");
  t.Write("cache/keep");
  t.Write("sub/cache/keep");
  RunOptions o = InTree(t);
  o.stdinText = c.input;
  RunResult r = RunZu({"rm -rf ./@'dir'/cache", "*.txt"}, o);  // detached: no terminal
  EXPECT_TRUE(t.Exists("cache/keep")) << "the command ran without its answer";
  EXPECT_EQ(t.Exists("sub/cache"), !c.runs);
  // The prompt has no line end of its own: the totals follow it.
  EXPECT_TRUE(EndsWith(TotalsLine(r.out), c.runs ? "Total Files 1 Total Bytes 3" : Totals(0))) << r.out;
  if (c.runs) {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  } else {
    // The wording is free: one line that names the file or the answer.
    EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
    std::string lower = r.err;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(lower.find("a.txt") != std::string::npos || lower.find("answer") != std::string::npos) << r.err;
    // Whether the answer could not be read or was empty with no earlier one
    // to stand for it, the file's command is refused: the run is incomplete.
    EXPECT_EQ(r.status, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, PromptAnswerTest,
                         ::testing::Values(PromptCase{"EndOfInput", "", false},
                                           PromptCase{"EmptyFirstAnswer", "\n", false},
                                           PromptCase{"TypedAnswer", "sub\n", true}),
                         [](const ::testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zutest
