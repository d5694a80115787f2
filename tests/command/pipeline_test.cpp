// The command pipeline: the twelve variables, values passed as data, the
// subcommand walk and its outcomes, and the names read from standard input.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "command/command_fixture.h"
#include "command/fake_runner.h"
#include "helpers/text_helpers.h"

namespace zutest {
namespace {

using zu::FileOutcome;
using PipelineTest = CommandTest;

// Each value follows a label and "=", so an empty value still shows, as in "p= P=", and a value
// never stands at the start of a word. That is why a name such as -rf comes out as "n=-rf" here,
// without the "./" it gets as a word of its own.
constexpr const char* ALL_VARIABLES = "n=@n N=@N r=@r R=@R e=@e E=@E p=@p P=@P f=@f F=@F d=@d D=@D";

// The cases pin how a path is cut: the last '/' ends @p and the last '.' after it parts @r from
// @e. So sub/dir/file.tar.gz gives p=sub/dir, r=file.tar and e=gz, while /top.c leaves p empty and
// "name." leaves e empty. Upper-casing changes only ASCII letters; the bytes of the accented
// letters stay as they are.
TEST_F(PipelineTest, TwelveVariables) {
  struct Case {
    const char* pszPath;
    const char* pszExpected;
  } cases[] = {
      {"sub/dir/file.tar.gz",
       "n=file.tar.gz N=FILE.TAR.GZ r=file.tar R=FILE.TAR e=gz E=GZ p=sub/dir P=SUB/DIR "
       "f=sub/dir/file.tar.gz F=SUB/DIR/FILE.TAR.GZ d= D="},
      {"Readme", "n=Readme N=README r=Readme R=README e= E= p= P= f=Readme F=README d= D="},
      {"name.", "n=name. N=NAME. r=name R=NAME e= E= p= P= f=name. F=NAME. d= D="},
      {"/top.c", "n=top.c N=TOP.C r=top R=TOP e=c E=C p= P= f=/top.c F=/TOP.C d= D="},
      {"/abs/x_1.Dat", "n=x_1.Dat N=X_1.DAT r=x_1 R=X_1 e=Dat E=DAT p=/abs P=/ABS f=/abs/x_1.Dat F=/ABS/X_1.DAT d= D="},
      {"dir.d/noext", "n=noext N=NOEXT r=noext R=NOEXT e= E= p=dir.d P=DIR.D f=dir.d/noext F=DIR.D/NOEXT d= D="},
      {"\xc3\xa9t\xc3\xa9.txt",
       "n=\xc3\xa9t\xc3\xa9.txt N=\xc3\xa9T\xc3\xa9.TXT r=\xc3\xa9t\xc3\xa9 R=\xc3\xa9T\xc3\xa9 "
       "e=txt E=TXT p= P= f=\xc3\xa9t\xc3\xa9.txt F=\xc3\xa9T\xc3\xa9.TXT d= D="},
  };
  // Set once, before the loop: FreshRun drops the runner, the records and the input but leaves
  // settings_ alone, and the parsed template is kept there.
  Template(ALL_VARIABLES);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszPath);
    FreshRun();
    EXPECT_EQ(Expand(c.pszPath), FileOutcome::DONE);
    EXPECT_EQ(Texts(), Strings{c.pszExpected});
    // The whole template has no separator, so each file makes exactly one launch, in the directory
    // Dir() names.
    ASSERT_EQ(launcher_.records.size(), 1u);
    EXPECT_EQ(launcher_.records[0].kind, LaunchRecord::Kind::SHELL);
    EXPECT_EQ(launcher_.records[0].dirFd, DIR_FD);
  }
}

// Quoting depends on the value: plain names go in bare, others in single quotes, and a quote
// inside closes the string, adds \' and opens it again, so it's becomes 'it'\''s'. In the last
// group @l stays because no prompt was answered, an unclosed @' stays as text, and @d and @D are
// empty.
TEST_F(PipelineTest, ValuesAreDataNeverTemplateText) {
  struct Case {
    const char* pszTemplate;
    const char* pszPath;
    const char* pszExpected;
  } cases[] = {
      // A value is never searched for variables, separators, prefixes or prompts.
      {"@n", "@e.txt", "@e.txt"},
      {"<@n>", "@n.c", "<@n.c>"},
      {"cat @n", "a;rm b", "cat 'a;rm b'"},
      {"@n", "?x", "'?x'"},
      {"echo @n", "@'x'", "echo '@'\\''x'\\'''"},
      {"echo @n", "$(id)", "echo '$(id)'"},
      {"echo @n", "it's", "echo 'it'\\''s'"},
      {"echo @n", "a\nb", "echo 'a\nb'"},
      // Ordinary names give the text they always gave.
      {"echo @n", "x_1-2.c:v+@%^", "echo x_1-2.c:v+@%^"},
      {"echo @n", "a,b", "echo 'a,b'"},  // a comma splits within bash's braces
      // A name beginning with '-' is never taken for an option.
      {"rm @n", "-rf", "rm ./-rf"},
      {"ls @p", "-d/x", "ls ./-d"},
      // What is not a variable stays as written.
      {"@x @ @1 mail@@home a@", "f.c", "@x @ @1 mail@@home a@"},
      {"echo @l @' @d@D", "f.c", "echo @l @' "},
      {"no variables at all", "f.c", "no variables at all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszTemplate);
    FreshRun();
    // A line is left waiting so that a prompt wrongly recognised in a value such as @'x' would
    // consume it. The checks on the keys and the unread input below would then fail.
    input_.Set("never read\n");
    Template(c.pszTemplate);
    EXPECT_EQ(Expand(c.pszPath), FileOutcome::DONE);
    EXPECT_EQ(Texts(), Strings{c.pszExpected});
    EXPECT_EQ(keys_.Asked(), 0);
    EXPECT_EQ(input_.Unread(), "never read\n");
  }
}

// Subcommands are rendered one at a time as the walk reaches them, so "echo one" has already run
// when the second one is refused. The refusal stops the rest of this file's command; it does not
// undo what came before.
TEST_F(PipelineTest, AValueThatCannotBeMadeSafeWhereItStandsIsRefused) {
  // A line end in a comment would end the comment and run the rest.
  Template("echo one;echo hi # @n");
  FileOutcome outcome{};
  const Written w = Recorded([&] { outcome = Expand("a\nrm -rf x"); });
  EXPECT_EQ(outcome, FileOutcome::REFUSED);
  EXPECT_EQ(Texts(), Strings{"echo one"});
  EXPECT_NE(w.err.find("; the command for a\\nrm -rf x is not run\n"), std::string::npos) << w.err;
  // The name itself holds a line end, so a count of one shows that the name was escaped and the
  // report stays a single line.
  EXPECT_EQ(std::count(w.err.begin(), w.err.end(), '\n'), 1);
}

// The limit applies to the text after the values are filled in. The 512 characters of tooLong are
// over it as written; grows is 503 as written but 500 + 1 + 16 = 517 with the long name; exact
// reaches 511 and still runs.
TEST_F(PipelineTest, CommandThatDoesNotFitIsNotRunNorCounted) {
  const std::string tooLong(512, 'a');
  const std::string grows = std::string(500, 'b') + " @n";
  const std::string exact = std::string(506, 'c') + "@n";  // 506 + "a.txt" = 511
  struct Case {
    const std::string* pTemplate;
    FileOutcome outcome;
    size_t cchRun;  // length of the command run, 0 for none
  } cases[] = {
      {&tooLong, FileOutcome::REFUSED, 0}, {&grows, FileOutcome::REFUSED, 0}, {&exact, FileOutcome::DONE, 511}};
  for (const auto& c : cases) {
    FreshRun();
    Template(*c.pTemplate);
    FileOutcome outcome{};
    // The name has to suit the case: five characters bring exact to 511, while the
    // sixteen-character one pushes grows over the limit and is the name the message must show.
    const Written w =
        Recorded([&] { outcome = Expand(c.outcome == FileOutcome::DONE ? "a.txt" : "sixteen-chars.ab"); });
    EXPECT_EQ(outcome, c.outcome);
    if (c.cchRun == 0) {
      EXPECT_TRUE(launcher_.records.empty());
      EXPECT_EQ(w.err, "zu: command for sixteen-chars.ab does not fit 511 characters; not run\n");
    } else {
      ASSERT_EQ(launcher_.records.size(), 1u);
      EXPECT_EQ(launcher_.records[0].text.size(), c.cchRun);
      EXPECT_EQ(w.err, "");
    }
  }
}

// Each character of the separator set splits on its own, and an empty set splits nothing. Empty
// pieces are dropped, so ";;a;;b;" gives just a and b, but blanks around a piece are kept. A
// template with no pieces left runs nothing and still ends as DONE.
TEST_F(PipelineTest, SplitAtSeparators) {
  struct Case {
    const char* pszSeparators;
    const char* pszText;
    Strings expected;
  } cases[] = {
      {";", ";;a;;b;", {"a", "b"}},
      {";", "one; two ;three", {"one", " two ", "three"}},
      {";,", "a,b;c,,;d", {"a", "b", "c", "d"}},
      {"+-", "x+y-z;w", {"x", "y", "z;w"}},
      {"", "a;b ; c", {"a;b ; c"}},
      {";", ";;;", {}},
      {";", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszText);
    FreshRun();
    Template(c.pszText, c.pszSeparators);
    const zu::VariableValues none;
    // Called directly because Walk would parse the text again with the default ";" and lose the
    // separators of the case.
    EXPECT_EQ(zu::RunSubcommands(Ctx(), none, Dir(), "f"), FileOutcome::DONE);
    EXPECT_EQ(Texts(), c.expected);
  }
}

// The echo starts at verbosity 3. With a query the question already shows the command, so the echo
// is left out even at 3.
TEST_F(PipelineTest, VerboseEchoBeforeTheSubcommands) {
  struct Case {
    uint32_t nVerbosity;
    bool fQuery;
    bool fEcho;
  } cases[] = {{2, false, false}, {3, false, true}, {10, false, true}, {3, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "v=" << c.nVerbosity << " q=" << c.fQuery);
    FreshRun();
    settings_.nVerbosity = c.nVerbosity;
    settings_.fQuery = c.fQuery;
    // Only the query case uses this key; the template has no prefixes, so the other cases ask
    // nothing.
    keys_.Set("y");
    const Written w = Recorded([&] { EXPECT_EQ(Walk("a;b"), FileOutcome::DONE); });
    if (c.fEcho) {
      EXPECT_EQ(w.out, "(/work/dir: a;b)\n");
    } else {
      // The question prints "(/work/dir) a;b", with the parenthesis closed before the command, so
      // this search matches the echo form alone.
      EXPECT_EQ(w.out.find(": a;b)"), std::string::npos) << w.out;
    }
  }
  // The echo shows the command as it runs, control characters escaped.
  FreshRun();
  // The last case of the loop left the query on and FreshRun does not reset settings, so it must
  // be turned off here or a question would replace the echo.
  settings_.fQuery = false;
  settings_.nVerbosity = 3;
  dirPath_ = "/work/\033d";
  Template("echo @n");
  const Written w = Recorded([&] { Expand("x\ty"); });
  EXPECT_EQ(w.out, "(/work/\\033d: echo 'x\\ty')\n");
}

// With two jobs the starts of different files may interleave, so only the order within a file is
// checked on the launches. The order between files is checked on the written output.
TEST_F(PipelineTest, WithParallelJobsEachFileIsOneJobWrittenInWalkOrder) {
  for (const zu::ExecMode mode : {zu::ExecMode::SHELL, zu::ExecMode::SPAWN}) {
    SCOPED_TRACE(static_cast<int>(mode));
    FreshRun();
    Mode(mode, 2);
    settings_.nVerbosity = 3;
    Template("echo @n;cat @n");
    // FreshRun does not clear the standard streams, so the second mode would otherwise see the
    // first mode's output too.
    const size_t cbBefore = streams_.Out().size();
    EXPECT_EQ(Expand("a b"), FileOutcome::DONE);
    EXPECT_EQ(Expand("c"), FileOutcome::DONE);
    // Finish must come before the output is read: it is what makes the runner complete the jobs
    // still left.
    EXPECT_TRUE(Finish());
    // The echoes are the jobs' own output, written in the walk's order.
    const std::string out = streams_.Out().substr(cbBefore);
    // The jobs start side by side; each file's subcommands in their order.
    const Strings texts = Texts();
    // A text that is missing gets the position past the end, which could satisfy a "less than"
    // check by accident. The sorted comparison before each use rules that out by requiring every
    // text to be present.
    const auto Pos = [&](const std::string& text) {
      return std::find(texts.begin(), texts.end(), text) - texts.begin();
    };
    if (mode == zu::ExecMode::SHELL) {
      EXPECT_EQ(Sorted(texts), Sorted(Strings{"echo 'a b'", "cat 'a b'", "echo c", "cat c"}));
      EXPECT_LT(Pos("echo 'a b'"), Pos("cat 'a b'"));
      EXPECT_LT(Pos("echo c"), Pos("cat c"));
      EXPECT_EQ(out, "(/work/dir: echo 'a b';cat 'a b')\n(/work/dir: echo c;cat c)\n");
    } else {
      // A spawned command is recorded as its words joined by '|', so "cat|a b" shows that the
      // blank stays inside one argument without quotes. The echo joins the same words with blanks.
      EXPECT_EQ(Sorted(texts), Sorted(Strings{"echo|a b", "cat|a b", "echo|c", "cat|c"}));
      EXPECT_LT(Pos("echo|a b"), Pos("cat|a b"));
      EXPECT_LT(Pos("echo|c"), Pos("cat|c"));
      EXPECT_EQ(out, "(/work/dir: echo a b;cat a b)\n(/work/dir: echo c;cat c)\n");
    }
    // Each launch must be a captured one: output has to be held back until its file's turn for the
    // walk order to hold.
    for (const LaunchRecord& r : launcher_.records) {
      EXPECT_EQ(r.kind,
                mode == zu::ExecMode::SHELL ? LaunchRecord::Kind::CAPTURED_SHELL : LaunchRecord::Kind::CAPTURED_SPAWN);
    }
    EXPECT_EQ(keys_.Asked(), 0);
  }
}

// How each command ended is counted; a death by SIGPIPE or SIGINT, or for a
// shell command also the shell's report of one (128 + the number), stops
// the run: no later subcommand of the file, and no later file, runs.
TEST_F(PipelineTest, CommandEndsAreCountedAndAStopEndsTheRun) {
  struct Case {
    const char* name;
    zu::ExecMode mode;
    // In the wait status an exit code sits in the high byte and a killing signal in the low bits.
    // So 1 << 8 is exit 1, plain SIGTERM is a death by that signal, and (128 + SIGINT) << 8 is
    // exit 130.
    int status;  // every command's wait status
    // Two files with two subcommands each make 4 launches when nothing stops the run, and 1 when
    // the first command does.
    size_t cRun;
    uint64_t cFailed;
    int nStop;
  } cases[] = {
      {"success", zu::ExecMode::SHELL, 0, 4, 0, 0},
      {"exit 1", zu::ExecMode::SHELL, 1 << 8, 4, 4, 0},
      {"killed by SIGTERM", zu::ExecMode::SHELL, SIGTERM, 4, 4, 0},
      {"killed by SIGPIPE", zu::ExecMode::SHELL, SIGPIPE, 1, 1, SIGPIPE},
      {"killed by SIGINT", zu::ExecMode::SHELL, SIGINT, 1, 1, SIGINT},
      {"the shell reports SIGINT", zu::ExecMode::SHELL, (128 + SIGINT) << 8, 1, 1, SIGINT},
      {"the shell reports SIGPIPE", zu::ExecMode::SHELL, (128 + SIGPIPE) << 8, 1, 1, SIGPIPE},
      {"a program's own 141", zu::ExecMode::SPAWN, (128 + SIGPIPE) << 8, 4, 4, 0},
      {"a program killed by SIGPIPE", zu::ExecMode::SPAWN, SIGPIPE, 1, 1, SIGPIPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRun();
    Mode(c.mode);
    launcher_.shellStatus = c.status;
    // Both statuses are set so that the case holds for shell commands and spawned programs alike.
    launcher_.spawnStatus = c.status;
    Template("first @n;second @n");
    const FileOutcome expected = c.nStop != 0 ? FileOutcome::STOPPED : FileOutcome::DONE;
    EXPECT_EQ(Expand("a"), expected);
    // The second file must also answer STOPPED without a launch; the record count below would
    // otherwise exceed 1.
    EXPECT_EQ(Expand("b"), expected);
    EXPECT_EQ(launcher_.records.size(), c.cRun);
    EXPECT_EQ(Tally().cCommands, c.cRun);
    // A command that stops the run is counted as failed as well, so the stopping cases expect one
    // failure.
    EXPECT_EQ(Tally().cFailedCommands, c.cFailed);
    EXPECT_EQ(Tally().nStopSignal, c.nStop);
  }
}

// What the pipeline hands the runner: each file's command begins (with its
// echo), its subcommands come rendered for the mode, each after its question
// and prompt, and it ends with what became of the file; a subcommand that
// cannot run is told to the runner (in the file's turn) and the rest is not
// handed on; once the runner stops, no further file begins.
TEST_F(PipelineTest, TheRunnerGetsEachFilesStepsInOrder) {
  // The recording runner writes an outcome as the number of its enumerator, so the expected events
  // are built from the same numbers.
  const std::string DONE = std::to_string(static_cast<int>(FileOutcome::DONE));
  const std::string REFUSED = std::to_string(static_cast<int>(FileOutcome::REFUSED));
  const std::string DECLINED = std::to_string(static_cast<int>(FileOutcome::DECLINED));
  const std::string STOPPED = std::to_string(static_cast<int>(FileOutcome::STOPPED));
  struct Case {
    const char* pszLabel;
    const char* pszTemplate;
    zu::ExecMode mode;
    uint32_t nVerbosity;
    // One string of keys serves both files. With "ny" the first file is declined at its "&"
    // question and the second accepted; the typed prompt takes its answer from the input but is
    // announced by "before question" too.
    const char* pszKeys;
    const char* pszInput;
    int stopAfter;
    Strings events;  // of the files "a b" and "c"
  } cases[] = {
      {"shell text, echo",
       "echo @n;cat @n",
       zu::ExecMode::SHELL,
       3,
       "",
       "",
       0,
       {"begin /work/dir echo (/work/dir: echo 'a b';cat 'a b')\n", "run echo 'a b' in /work/dir",
        "run cat 'a b' in /work/dir", "end " + DONE, "begin /work/dir echo (/work/dir: echo c;cat c)\n",
        "run echo c in /work/dir", "run cat c in /work/dir", "end " + DONE}},
      {"words",
       "echo @n x",
       zu::ExecMode::SPAWN,
       2,
       "",
       "",
       0,
       {"begin /work/dir", "run echo|a b|x in /work/dir", "end " + DONE, "begin /work/dir", "run echo|c|x in /work/dir",
        "end " + DONE}},
      {"a refusal",
       "echo one;echo x # @n",
       zu::ExecMode::SHELL,
       2,
       "",
       "",
       0,
       {"begin /work/dir", "run echo one in /work/dir", "tell ...; the command for a\\nb is not run\n",
        "end " + REFUSED, "begin /work/dir", "run echo one in /work/dir", "run echo x # c in /work/dir",
        "end " + DONE}},
      {"questions and prompts",
       "&rm @n;mv @n @'To?'",
       zu::ExecMode::SHELL,
       2,
       "ny",
       "d\n",
       0,
       {"begin /work/dir", "before question", "end " + DECLINED, "begin /work/dir", "before question",
        "run rm c in /work/dir", "before question", "run mv c d in /work/dir", "end " + DONE}},
      {"a stop",
       "one;two",
       zu::ExecMode::SHELL,
       2,
       "",
       "",
       1,
       {"begin /work/dir", "run one in /work/dir", "end " + STOPPED}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    FreshRun();
    // The mode decides how steps are rendered, as text or as words, even though the runner here is
    // the test's own. It is set directly because UseRunner replaces whatever runner the mode would
    // give.
    settings_.execMode = c.mode;
    settings_.nVerbosity = c.nVerbosity;
    keys_.Set(c.pszKeys);
    input_.Set(c.pszInput);
    RecordingRunner& runner = UseRunner(std::make_unique<RecordingRunner>(settings_, Services()));
    runner.stopAfter = c.stopAfter;
    Template(c.pszTemplate);
    // Only a name with a line end is refused inside the comment; the second file, "c", passes
    // through the same template and runs to its end.
    const bool fSecondLine = std::string(c.pszLabel) == "a refusal";
    const FileOutcome first = Expand(fSecondLine ? "a\nb" : "a b");
    const FileOutcome second = Expand("c");
    // (The text of a refusal is the renderer's: only its end is the pipeline's.)
    ASSERT_EQ(runner.events.size(), c.events.size()) << testing::PrintToString(runner.events);
    for (size_t i = 0; i < c.events.size(); ++i) {
      const std::string& expected = c.events[i];
      if (expected.starts_with("tell ...")) {
        EXPECT_TRUE(runner.events[i].starts_with("tell zu: ")) << runner.events[i];
        // "tell ..." is 8 characters long, so substr(8) leaves the ending that the message must
        // have.
        EXPECT_TRUE(runner.events[i].ends_with(expected.substr(8))) << runner.events[i];
      } else {
        EXPECT_EQ(runner.events[i], expected);
      }
    }
    // The events hold no second "begin", and the second file still has to report STOPPED to its
    // caller.
    if (c.stopAfter != 0) {
      EXPECT_EQ(first, FileOutcome::STOPPED);
      EXPECT_EQ(second, FileOutcome::STOPPED);
    }
  }
}

// Runs the lines of input_ through the template; the count and the quit flag.
struct LinesResult {
  // Lines that ran and lines that were declined count; a refused line and the line answered with
  // quit do not.
  uint64_t cCounted = 0;
  bool fQuit = false;
  Written written;
};

class StdinLinesTest : public CommandTest {
 protected:
  LinesResult Run(char cDelimiter = '\n') {
    LinesResult r;
    r.written = Recorded([&] { r.cCounted = zu::RunStdinLines(Ctx(), Dir(), cDelimiter, &r.fQuit); });
    return r;
  }
};

TEST_F(StdinLinesTest, EachLineIsAPathAsWrittenAndFillsEveryVariable) {
  Template(ALL_VARIABLES);
  input_.Set("a.txt\ndir/b.tar.gz\n/abs/c\nnoext\n.dot\nx y/z\n-rf\n");
  const LinesResult r = Run();
  EXPECT_EQ(r.cCounted, 7u);
  EXPECT_FALSE(r.fQuit);
  EXPECT_EQ(Texts(), (Strings{
                         "n=a.txt N=A.TXT r=a R=A e=txt E=TXT p= P= f=a.txt F=A.TXT d= D=",
                         "n=dir/b.tar.gz N=DIR/B.TAR.GZ r=b.tar R=B.TAR e=gz E=GZ p=dir P=DIR f=dir/b.tar.gz "
                         "F=DIR/B.TAR.GZ d= D=",
                         "n=/abs/c N=/ABS/C r=c R=C e= E= p=/abs P=/ABS f=/abs/c F=/ABS/C d= D=",
                         "n=noext N=NOEXT r=noext R=NOEXT e= E= p= P= f=noext F=NOEXT d= D=",
                         "n=.dot N=.DOT r=.dot R=.DOT e= E= p= P= f=.dot F=.DOT d= D=",
                         "n='x y/z' N='X Y/Z' r=z R=Z e= E= p='x y' P='X Y' f='x y/z' F='X Y/Z' d= D=",
                         "n=-rf N=-RF r=-rf R=-RF e= E= p= P= f=-rf F=-RF d= D=",
                     }));
  for (const LaunchRecord& rec : launcher_.records) EXPECT_EQ(rec.dirFd, DIR_FD);
}

// In "@p/@N" only the value that opens the word gets the prefix: -d/-x.c gives ./-d followed by
// /-D/-X.C. For -rf the directory is empty, the word starts with '/', and nothing is added.
TEST_F(StdinLinesTest, ALineBeginningWithADashGetsDotSlashWhereItStartsAWord) {
  Template("mv @n @r.bak;cp @f @p/@N");
  input_.Set("-rf\n-d/-x.c\n");
  const LinesResult r = Run();
  EXPECT_EQ(r.cCounted, 2u);
  EXPECT_EQ(Texts(),
            (Strings{"mv ./-rf -rf.bak", "cp ./-rf /-RF", "mv ./-d/-x.c -x.bak", "cp ./-d/-x.c ./-d/-D/-X.C"}));
}

TEST_F(StdinLinesTest, NulSeparatedNames) {
  Template("echo @n");
  // The length is given because a string built from the bare literal would end at the first NUL.
  // The 11 bytes hold three names, and the delimiter after the last one adds no empty fourth name.
  input_.Set(std::string("a b\0c\nd\0-e\0", 11));
  const LinesResult r = Run('\0');
  EXPECT_EQ(r.cCounted, 3u);
  EXPECT_EQ(Texts(), (Strings{"echo 'a b'", "echo 'c\nd'", "echo ./-e"}));
  EXPECT_FALSE(reporter_.Incomplete());
}

// Each bad line costs only itself: it is reported, left out of the count and marks the run
// incomplete, and reading resumes at the next line. The overlong line is quoted by its first 60
// characters only, to keep the message short.
TEST_F(StdinLinesTest, LinesThatCannotBeNamesAreReportedAndSkipped) {
  struct Case {
    const char* pszLabel;
    std::string input;
    std::string err;
  } cases[] = {
      {"a line holding a NUL byte", std::string("a\0b\nok\n", 7), "zu: input line holds a NUL byte; not run\n"},
      {"a line longer than the limit", std::string(70000, 'x') + "\nok\n",
       "zu: input line \"" + std::string(60, 'x') + "...\" is longer than 65536 bytes; not run\n"},
      {"a command that does not fit", std::string(600, 'y') + "\nok\n",
       "zu: command for input line \"" + std::string(600, 'y') + "\" does not fit 511 characters; not run\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    FreshRun();
    Template("echo @n");
    input_.Set(c.input);
    const LinesResult r = Run();
    EXPECT_EQ(r.cCounted, 1u) << "only the line that ran counts";
    EXPECT_EQ(Texts(), Strings{"echo ok"}) << "the lines after it still run";
    EXPECT_EQ(r.written.err, c.err);
    EXPECT_TRUE(reporter_.Incomplete());
  }
}

TEST_F(StdinLinesTest, AReadErrorEndsTheLines) {
  Template("echo @n");
  input_.Set("a\nb\n");
  // The input gives one line and then fails, so "a" runs and "b" is never handed on.
  input_.failAfter = 1;
  const LinesResult r = Run();
  EXPECT_EQ(r.cCounted, 1u);
  EXPECT_EQ(Texts(), Strings{"echo a"});
  EXPECT_EQ(r.written.err, "zu: standard input could not be read to its end\n");
  EXPECT_TRUE(reporter_.Incomplete());
}

TEST_F(StdinLinesTest, DeclinedLinesCountAndQuitStops) {
  settings_.fQuery = true;
  Template("rm @n");
  // The keys answer line by line: a runs, b is declined but counts, and c quits without counting,
  // which makes 2.
  keys_.Set("ynq");
  input_.Set("a\nb\nc\nd\n");
  const LinesResult r = Run();
  EXPECT_EQ(r.cCounted, 2u);
  EXPECT_TRUE(r.fQuit);
  EXPECT_EQ(Texts(), Strings{"rm a"});
  EXPECT_EQ(input_.Unread(), "d\n") << "no line is read after the quit";
  // Quitting is the user's choice, so it does not mark the run incomplete as an unreadable line
  // does.
  EXPECT_FALSE(reporter_.Incomplete());
}

TEST_F(StdinLinesTest, PromptAnswersComeFromTheSameInput) {
  Template("mv @n @'To?'");
  // Names and answers are taken from one stream in turn: "a" is a name, "new" answers its prompt,
  // "b" is the next name. The end of the input is no answer, so the earlier "new" is not taken as
  // a default and b is refused.
  input_.Set("a\nnew\nb\n");
  const LinesResult r = Run();
  // "b" is the next name; its prompt finds the input at its end.
  EXPECT_EQ(r.cCounted, 1u);
  EXPECT_EQ(Texts(), Strings{"mv a new"});
  EXPECT_EQ(r.written.err, "zu: no answer to the prompt could be read for input line \"b\"; its command is not run\n");
  EXPECT_TRUE(reporter_.Incomplete());
}

}  // namespace
}  // namespace zutest
