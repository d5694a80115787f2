// End to end: names from standard input, the P= directory list, the totals
// line and the date-window report.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "helpers/harness.h"

namespace zutest {
namespace {

// ------------------------------------------------------------ standard input

struct StdinCase {
  // Becomes the suffix of the generated test name through the lambda at the instantiation, so it
  // has to be unique in its suite and made of characters gtest accepts in a test name.
  const char* name;
  // Handed to zu as a single argument. The doubled backslash leaves \n for the shell's printf to
  // interpret, and >> lets successive commands add to the same OUT.
  const char* tmpl;
  std::string input;
  std::string out;  // {R} the start directory
  // This can be lower than the number of input lines: a line taken as the answer to a prompt is
  // not a name. The prompt case feeds four lines and expects 2.
  int lines;        // counted as files
};

// gtest finds this overload by argument-dependent lookup and uses it to show the parameter in its
// messages. Without it the struct would be shown as raw bytes.
void PrintTo(const StdinCase& c, std::ostream* os) { *os << c.name; }

class StdinTest : public ::testing::TestWithParam<StdinCase> {};

// The template is the sole argument. With no file specification and no P= list, zu takes its names
// from standard input, and OUT lands in the temporary tree because that is the working directory.
TEST_P(StdinTest, EachLineIsAName) {
  const StdinCase& c = GetParam();
  TempTree tree;
  RunOptions o;
  o.cwd = tree.Path();
  o.stdinText = c.input;
  RunResult r = RunZu({c.tmpl}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  // OUT holds what the commands wrote, in input order, so this checks both the substituted text
  // and the sequence. The {R} marker is filled in at run time because the tree's path differs from
  // run to run.
  EXPECT_EQ(tree.Read("OUT"), Subst(c.out, "{R}", tree.Path()));
  // The totals come last (a prompt before them may end without line end).
  EXPECT_TRUE(EndsWith(r.out, "Total Files " + std::to_string(c.lines) + " Total Bytes 0\n")) << r.out;
}

// In the prompt case "a" is a name, "ans1" answers its prompt, "b" is the next name and the empty
// line accepts the default, the previous answer; hence a=ans1, b=ans1 and a count of 2. Elsewhere
// an empty line is a name like another, so "a\n\nb\n" counts 3. The 1500-character line goes with
// a template that has no variable, which keeps the command short however long the line is; reading
// the line in pieces would show up as extra "fixed" rows.
INSTANTIATE_TEST_SUITE_P(
    Lines, StdinTest,
    ::testing::Values(
        StdinCase{"Name", "printf '%s\\n' \"@n\" >> OUT", "Read.Me\n", "Read.Me\n", 1},
        StdinCase{"NameUpper", "printf '%s\\n' \"@N\" >> OUT", "Read.Me\n", "READ.ME\n", 1},
        StdinCase{"Full", "printf '%s\\n' \"@f\" >> OUT", "Read.Me\n", "Read.Me\n", 1},
        StdinCase{"FullUpper", "printf '%s\\n' \"@F\" >> OUT", "Read.Me\n", "READ.ME\n", 1},
        StdinCase{"EveryKindInOneLine", "printf '%s\\n' \"@n @N @F @f\" >> OUT", "Read.Me\n",
                  "Read.Me READ.ME READ.ME Read.Me\n", 1},
        StdinCase{"EmptyLine", "printf '%s\\n' \"[@n]\" >> OUT", "a\n\nb\n", "[a]\n[]\n[b]\n", 3},
        StdinCase{"LastLineWithoutLineEnd", "printf '%s\\n' \"[@n]\" >> OUT", "a\nb", "[a]\n[b]\n", 2},
        StdinCase{"BlanksKept", "printf '%s\\n' \"[@n]\" >> OUT", "  two  blanks  \n", "[  two  blanks  ]\n", 1},
        StdinCase{"NoSelection", "printf '%s\\n' \"[@n]\" >> OUT", ".hidden\nmissing\n*\n",
                  "[.hidden]\n[missing]\n[*]\n", 3},
        StdinCase{"NoVariableRunsOncePerLine", "printf '%s\\n' fixed >> OUT", "a\nb\n", "fixed\nfixed\n", 2},
        StdinCase{"LongLineReadWhole", "printf '%s\\n' \"[@n]\" >> OUT", std::string(300, 'l') + "\n",
                  "[" + std::string(300, 'l') + "]\n", 1},
        StdinCase{"LongLineIsOneLineNotPieces", "printf '%s\\n' fixed >> OUT", std::string(1500, 'l') + "\nz\n",
                  "fixed\nfixed\n", 2},
        StdinCase{"RunsInTheStartDirectory", "printf '%s\\n' \"@n|$(pwd -P)\" >> OUT", "x\n", "x|{R}\n", 1},
        StdinCase{"PromptTakesTheNextLine", "printf '%s\\n' \"@n=@'Answer'\" >> OUT", "a\nans1\nb\n\n",
                  "a=ans1\nb=ans1\n", 2}),
    [](const ::testing::TestParamInfo<StdinCase>& info) { return std::string(info.param.name); });

// Each file holds 3 bytes, yet the expected total is 0: names from standard input are counted but
// add no size. c.txt is not named in the input and has to survive, which shows that the directory
// itself is not searched.
TEST(StdinSourceTest, RemovesEachNamedFile) {
  TempTree tree;
  tree.Write("a.txt", "aaa");
  tree.Write("b.txt", "bbb");
  tree.Write("c.txt", "ccc");
  RunOptions o;
  o.cwd = tree.Path();
  o.stdinText = "a.txt\nb.txt\n";
  RunResult r = RunZu({"rm @n"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree.List(), (std::vector<std::string>{"c.txt"}));
  EXPECT_EQ(r.out, "Total Files 2 Total Bytes 0\n");
}

// A line whose command does not fit the command buffer is refused whole: no
// piece of it runs as a name of its own.
TEST(StdinSourceTest, LineTooLongForTheCommandIsRefusedAndTheNextRuns) {
  TempTree tree;
  RunOptions o;
  o.cwd = tree.Path();
  // The 600 characters become part of the command through @n, unlike the 1500-character line
  // above, which meets a template without variables. The short second line proves that the run
  // goes on after the refusal.
  o.stdinText = std::string(600, 'x') + "\nshort\n";
  RunResult r = RunZu({"printf '%s\\n' \"[@n]\" >> OUT"}, o);
  EXPECT_EQ(r.status, 1);  // a refused line makes the run incomplete
  EXPECT_EQ(tree.Read("OUT"), "[short]\n");
  // One line end means one message for the refused line. A line cut into pieces could give several
  // messages, or extra rows in OUT.
  EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
  // The refused line is left out of the count: two lines read, one counted.
  EXPECT_EQ(TotalsLine(r.out), "Total Files 1 Total Bytes 0");
}

// Lines one and three are the names, lines two and four the answers. v=1 turns the totals off, so
// standard output holds the prompts alone and can be compared as a whole.
TEST(StdinSourceTest, PromptShowsTheDefaultFromTheLastAnswer) {
  TempTree tree;
  RunOptions o;
  o.cwd = tree.Path();
  o.stdinText = "a\nans1\nb\n\n";
  RunResult r = RunZu({"printf '%s\\n' \"@n=@'Answer'\" >> OUT", "v=1"}, o);
  EXPECT_EQ(r.status, 0);
  // The command is shown before the question with @n already replaced and the prompt variable
  // still as written, because its value is not known yet. No line end follows "Answer: ", as the
  // answer comes from a pipe and is not echoed.
  const std::string first = "\n(printf '%s\\n' \"a=@'Answer'\" >> OUT)\nAnswer: ";
  // The answer to the first prompt is offered as the default here. The empty fourth input line
  // accepts it.
  const std::string second = "\n(printf '%s\\n' \"b=@'Answer'\" >> OUT)\nAnswer [Return = ans1 ]: ";
  EXPECT_EQ(r.out, first + second) << r.out;
}

// Every variable from each line, in each mode that runs commands: the line
// is a path as written. Each value is printed as one argument followed by
// "//", so a value that split or merged would show; the words carry a label
// so that /x keeps the empty ones.
TEST(StdinVariablesTest, EveryVariableFromTheLineInEveryMode) {
  struct Line {
    std::string line;
    std::vector<std::string> values;  // n N r R e E p P f F (d and D are empty)
  };
  // The rows cover the splitting rules. In "dir/b.tar.gz" the extension starts at the last dot,
  // giving "b.tar" and "gz", and the path part "dir" carries no trailing slash. The dot that
  // begins ".dot" starts no extension, so the whole name is the root part. "x y/z" has a blank
  // that would split an argument if it were not quoted.
  const std::vector<Line> lines = {
      {"a.txt", {"a.txt", "A.TXT", "a", "A", "txt", "TXT", "", "", "a.txt", "A.TXT"}},
      {"dir/b.tar.gz",
       {"dir/b.tar.gz", "DIR/B.TAR.GZ", "b.tar", "B.TAR", "gz", "GZ", "dir", "DIR", "dir/b.tar.gz", "DIR/B.TAR.GZ"}},
      {"/abs/c", {"/abs/c", "/ABS/C", "c", "C", "", "", "/abs", "/ABS", "/abs/c", "/ABS/C"}},
      {"noext", {"noext", "NOEXT", "noext", "NOEXT", "", "", "", "", "noext", "NOEXT"}},
      {".dot", {".dot", ".DOT", ".dot", ".DOT", "", "", "", "", ".dot", ".DOT"}},
      {"x y/z", {"x y/z", "X Y/Z", "z", "Z", "", "", "x y", "X Y", "x y/z", "X Y/Z"}},
  };
  // The order has to match the values in each row above and the words of the template below, since
  // the expected text is built by index.
  const char* const labels[] = {"n=", "N=", "r=", "R=", "e=", "E=", "p=", "P=", "f=", "F="};
  // printf reuses its format for every argument, so each word comes out followed by "//", and the
  // echo ends the row. The variables stand unquoted on purpose: keeping a value in one word is
  // zu's task here. For a.txt the row starts "a.txt//n=a.txt//N=A.TXT//r=a//R=A//".
  const std::string tmpl = "printf %s// @n n=@n N=@N r=@r R=@R e=@e E=@E p=@p P=@P f=@f F=@F d=@d D=@D;echo";
  std::string input, inputNul, expected;
  for (const Line& l : lines) {
    input += l.line + "\n";
    // The NUL is added as a one-character string because appending the literal "\0" would add
    // nothing: it would be read as an empty C string.
    inputNul += l.line + std::string(1, '\0');
    expected += l.line + "//";
    // The bound is the length of labels and of every values list. A new variable needs a label, a
    // value in each row, a word in the template and a higher bound here.
    for (size_t i = 0; i < 10; ++i) expected += labels[i] + l.values[i] + "//";
    expected += "d=//D=//\n";
  }
  // Every mode is held to the same expected text. For j=3 this also means that the output of the
  // commands has to appear in input order and unmixed. fNul selects the NUL-separated input that
  // goes with -0.
  const struct {
    const char* name;
    std::vector<std::string> options;
    bool fNul;
  } modes[] = {
      {"shell", {}, false}, {"/x", {"/x"}, false},         {"/b", {"/b"}, false},
      {"-0", {"-0"}, true}, {"/x -0", {"/x", "-0"}, true}, {"j=3", {"j=3"}, false},
  };
  for (const auto& m : modes) {
    TempTree tree;
    // v=1 leaves out the totals line, so the output consists of the commands' rows and nothing
    // else.
    std::vector<std::string> args{tmpl, "v=1"};
    args.insert(args.end(), m.options.begin(), m.options.end());
    RunOptions o = InDir(tree);
    o.stdinText = m.fNul ? inputNul : input;
    const RunResult r = RunZu(args, o);
    EXPECT_EQ(r.status, 0) << m.name << ": " << r.err;
    EXPECT_EQ(r.err, "") << m.name;
    EXPECT_EQ(r.out, expected) << m.name;
  }
}

// A line that begins with '-' is no option to the command, where it starts a
// word, in every mode.
TEST(StdinVariablesTest, ALeadingDashGetsDotSlash) {
  for (const char* mode : {"", "/x", "/b"}) {
    TempTree tree;
    tree.Write("-rf", "x");
    // Without the prefix cp would take "-rf" as options and fail. With it the command amounts to
    // cp ./-rf ./-rf.copy. The second word shows that text following the variable does not prevent
    // the prefix.
    std::vector<std::string> args{"cp @n @f.copy", "v=1"};
    // The empty mode stands for the default way of running and must add no argument; an empty
    // string pushed here would reach zu as an argument of its own.
    if (*mode != '\0') args.push_back(mode);
    RunOptions o = InDir(tree);
    o.stdinText = "-rf\n";
    const RunResult r = RunZu(args, o);
    EXPECT_EQ(r.status, 0) << mode << ": " << r.err;
    EXPECT_EQ(tree.Read("-rf.copy"), "x") << mode;
  }
}

// ------------------------------------------------------------ P=

struct PathCase {
  const char* name;
  std::string value;               // {R} the tree
  std::vector<std::string> args;   // specifications and options
  // Directory and specification joined, as zu reports them at high verbosity. A search that finds
  // nothing is listed too, which is how the entries for the root can be checked.
  std::vector<std::string> walks;  // the searches, in order
  // The text after the bar is the working directory of the command, which stays the start
  // directory whichever listed directory the file was found in.
  std::vector<std::string> ran;    // "path text|directory", in order; {O} the start directory
  const char* totals;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class PathListTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathListTest, SearchesEverySpecificationInEveryListedDirectory) {
  const PathCase& c = GetParam();
  // Two separate trees keep the listed directories apart from the start directory. The file sizes
  // 1, 2, 3, 4 and 5 all differ, so the byte total helps tell which files were taken. x.h matches
  // *.h and would appear in the results if the start directory were searched as well.
  TempTree tree, start;
  tree.Write("inc/a.h", "1");
  tree.Write("inc/b.hpp", "22");
  tree.Write("inc/sub/e.h", "55555");
  tree.Write("h/c.h", "333");
  tree.Write("h/d.hpp", "4444");
  start.Write("x.h", "in the start directory");
  auto expand = [&](const std::string& s) { return Subst(Subst(s, "{R}", tree.Path()), "{O}", start.Path()); };

  // OUT is given as an absolute path so that it is found in the same place even if a command ran
  // elsewhere; the pwd part then reports the wrong directory instead of the row going missing. P=
  // takes the name of an environment variable, and the list itself is that variable's value.
  std::vector<std::string> args{"printf '%s\\n' \"@f|$(pwd -P)\" >> " + ShellQuote(start.Abs("OUT")), "P=ZU_DIRS"};
  for (const auto& a : c.args) args.push_back(a);
  // Verbosity 10 makes zu print the "ForEachFile: " lines that the walks are read from below.
  args.push_back("v=10");
  RunOptions o;
  o.cwd = start.Path();
  o.env = {"ZU_DIRS=" + expand(c.value)};
  o.stdinText = "from-stdin\n";  // never read with P=
  RunResult r = RunZu(args, o);
  EXPECT_EQ(r.status, 0) << r.err;

  std::vector<std::string> walks;
  // rfind with position 0 is a prefix test, and 13 is the length of "ForEachFile: " including the
  // blank. Other output at this verbosity is passed over.
  for (const auto& line : Lines(r.out))
    if (line.rfind("ForEachFile: ", 0) == 0) walks.push_back(line.substr(13));
  std::vector<std::string> expectWalks, expectRan;
  for (const auto& w : c.walks) expectWalks.push_back(expand(w));
  for (const auto& l : c.ran) expectRan.push_back(expand(l));
  // The vectors are compared in order, so a walk that goes specification by specification instead
  // of directory by directory fails even though it finds the same files.
  EXPECT_EQ(walks, expectWalks);
  EXPECT_EQ(Lines(start.Read("OUT")), expectRan);
  EXPECT_EQ(TotalsLine(r.out), c.totals);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, PathListTest,
    ::testing::Values(PathCase{"DirectoryMajorOrder",
                               "{R}/inc;{R}/h",
                               {"*.h", "*.hpp"},
                               {"{R}/inc/*.h", "{R}/inc/*.hpp", "{R}/h/*.h", "{R}/h/*.hpp"},
                               {"{R}/inc/a.h|{O}", "{R}/inc/b.hpp|{O}", "{R}/h/c.h|{O}", "{R}/h/d.hpp|{O}"},
                               "Total Files 4 Total Bytes 10"},
                      PathCase{"NoChangeIsTheSame",
                               "{R}/inc;{R}/h",
                               {"*.h", "*.hpp", "-c"},
                               {"{R}/inc/*.h", "{R}/inc/*.hpp", "{R}/h/*.h", "{R}/h/*.hpp"},
                               {"{R}/inc/a.h|{O}", "{R}/inc/b.hpp|{O}", "{R}/h/c.h|{O}", "{R}/h/d.hpp|{O}"},
                               "Total Files 4 Total Bytes 10"},
                      PathCase{"Subdirectories",
                               "{R}/inc",
                               {"*.h", "/s"},
                               {"{R}/inc/*.h", "{R}/inc/sub/*.h"},
                               {"{R}/inc/a.h|{O}", "{R}/inc/sub/e.h|{O}"},
                               "Total Files 2 Total Bytes 6"},
                      PathCase{"EmptyMiddleEntryIsTheRoot",
                               "{R}/inc;;{R}/h",
                               {"*.h"},
                               {"{R}/inc/*.h", "/*.h", "{R}/h/*.h"},
                               {"{R}/inc/a.h|{O}", "{R}/h/c.h|{O}"},
                               "Total Files 2 Total Bytes 4"},
                      PathCase{"LeadingSemicolonIsTheRoot",
                               ";{R}/h",
                               {"*.h"},
                               {"/*.h", "{R}/h/*.h"},
                               {"{R}/h/c.h|{O}"},
                               "Total Files 1 Total Bytes 3"},
                      PathCase{"TrailingSemicolonAddsNothing",
                               "{R}/h;",
                               {"*.h"},
                               {"{R}/h/*.h"},
                               {"{R}/h/c.h|{O}"},
                               "Total Files 1 Total Bytes 3"},
                      // Linux path lists (PATH, MANPATH) separate with ':'.
                      PathCase{"ColonSeparated",
                               "{R}/inc:{R}/h",
                               {"*.h", "*.hpp"},
                               {"{R}/inc/*.h", "{R}/inc/*.hpp", "{R}/h/*.h", "{R}/h/*.hpp"},
                               {"{R}/inc/a.h|{O}", "{R}/inc/b.hpp|{O}", "{R}/h/c.h|{O}", "{R}/h/d.hpp|{O}"},
                               "Total Files 4 Total Bytes 10"},
                      PathCase{"BothSeparatorsInOneList",
                               "{R}/h;{R}/inc/sub:{R}/inc",
                               {"*.h"},
                               {"{R}/h/*.h", "{R}/inc/sub/*.h", "{R}/inc/*.h"},
                               {"{R}/h/c.h|{O}", "{R}/inc/sub/e.h|{O}", "{R}/inc/a.h|{O}"},
                               "Total Files 3 Total Bytes 9"},
                      PathCase{"EmptyEntriesBetweenColons",
                               ":{R}/h::{R}/inc:",
                               {"*.h"},
                               {"/*.h", "{R}/h/*.h", "/*.h", "{R}/inc/*.h"},
                               {"{R}/h/c.h|{O}", "{R}/inc/a.h|{O}"},
                               "Total Files 2 Total Bytes 4"},
                      PathCase{"MissingDirectoryPassedOver",
                               "{R}/none;{R}/h",
                               {"*.hpp"},
                               {"{R}/none/*.hpp", "{R}/h/*.hpp"},
                               {"{R}/h/d.hpp|{O}"},
                               "Total Files 1 Total Bytes 4"},
                      PathCase{"WithoutSpecificationsNothingAndNoStandardInput",
                               "{R}/inc;{R}/h",
                               {},
                               {},
                               {},
                               "Total Files 0 Total Bytes 0"}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// An unset variable is a bad option value: nothing is walked or read.
TEST(PathListSourceTest, UnsetVariableIsRefused) {
  TempTree tree;
  // a.h matches the specification and is also the name on standard input, so falling back to
  // either source would run the command and create OUT.
  tree.Write("a.h");
  RunOptions o;
  o.cwd = tree.Path();
  // The entry has no "=value" part, unlike the ZU_DIRS one above, because this case needs the
  // variable to be unset and not merely empty.
  o.env = {"ZU_NOT_SET"};
  o.stdinText = "a.h\n";
  RunResult r = RunZu({"echo @n >> OUT", "P=ZU_NOT_SET", "*.h"}, o);
  EXPECT_EQ(r.status, 255);
  EXPECT_FALSE(tree.Exists("OUT"));
  EXPECT_EQ(r.out, "");
  // The pattern allows one line that starts with the option as given and names the variable again
  // in the explanation. The wording between is left open.
  EXPECT_TRUE(MatchesEre(r.err, "zu: P=ZU_NOT_SET: [^\n]*ZU_NOT_SET[^\n]*\n")) << r.err;
}

// ------------------------------------------------------------ totals

struct TotalsCase {
  const char* name;
  std::vector<uint64_t> sizes;  // one file each, sparse
  std::vector<std::string> options;
  const char* out;  // the whole standard output
};

void PrintTo(const TotalsCase& c, std::ostream* os) { *os << c.name; }

class TotalsTest : public ::testing::TestWithParam<TotalsCase> {};

TEST_P(TotalsTest, FilesAndBytesWithThousandsSeparators) {
  const TotalsCase& c = GetParam();
  TempTree tree;
  for (size_t i = 0; i < c.sizes.size(); ++i) {
    std::string name = tree.Abs("f" + std::to_string(i) + ".dat");
    // truncate sets the length without writing data, so the cases of several GiB need next to no
    // disk space where the file system supports sparse files. A failure here ends the case at
    // once, since the totals would mean nothing.
    ASSERT_EQ(Shell("truncate -s " + std::to_string(c.sizes[i]) + " " + ShellQuote(name)), 0);
  }
  // true does nothing and succeeds, so the command neither changes the files nor adds to the
  // output that is compared.
  std::vector<std::string> args{"true @n", "*.dat"};
  for (const auto& a : c.options) args.push_back(a);
  RunOptions o;
  o.cwd = tree.Path();
  RunResult r = RunZu(args, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, c.out);
}

// The large sizes sit where narrower arithmetic breaks. 2,147,483,648 is negative in a signed
// 32-bit integer, and 4,294,967,296 becomes 0 in an unsigned one. 3,000,000,000 and 2,000,000,000
// each fit in 32 unsigned bits but their sum does not: it would wrap to 705,032,704. 999, 1000 and
// 1234567 cover no, one and two separators.
INSTANTIATE_TEST_SUITE_P(
    Sizes, TotalsTest,
    ::testing::Values(
        TotalsCase{"Nothing", {}, {}, "Total Files 0 Total Bytes 0\n"},
        TotalsCase{"EmptyFile", {0}, {}, "Total Files 1 Total Bytes 0\n"},
        TotalsCase{"Bytes999", {999}, {}, "Total Files 1 Total Bytes 999\n"},
        TotalsCase{"Bytes1000", {1000}, {}, "Total Files 1 Total Bytes 1,000\n"},
        TotalsCase{"Bytes1234567", {1234567}, {}, "Total Files 1 Total Bytes 1,234,567\n"},
        TotalsCase{"SumToAMillion", {999999, 1}, {}, "Total Files 2 Total Bytes 1,000,000\n"},
        TotalsCase{"Bytes2To31NotNegative", {2147483648ULL}, {}, "Total Files 1 Total Bytes 2,147,483,648\n"},
        TotalsCase{"Bytes2To32", {4294967296ULL}, {}, "Total Files 1 Total Bytes 4,294,967,296\n"},
        TotalsCase{"FiveGiB", {5368709120ULL}, {}, "Total Files 1 Total Bytes 5,368,709,120\n"},
        TotalsCase{"SumPast2To32", {3000000000ULL, 2000000000ULL}, {}, "Total Files 2 Total Bytes 5,000,000,000\n"},
        TotalsCase{"VerbosityOneNoTotals", {999}, {"v=1"}, ""},
        TotalsCase{"VerbosityZeroNoTotals", {999}, {"v=0"}, ""}),
    [](const ::testing::TestParamInfo<TotalsCase>& info) { return std::string(info.param.name); });

// The size a directory entry adds is the file system's business; the label
// and the count are not.
TEST(TotalsLineTest, Directories) {
  TempTree tree;
  tree.Mkdir("d1");
  // Writing a file inside d2 gives the second directory. file.txt matches "*" as well, so a count
  // of 2 shows that /d leaves plain files out.
  tree.Write("d2/inner.txt", "x");
  tree.Write("file.txt", "not a directory");
  RunOptions o;
  o.cwd = tree.Path();
  RunResult r = RunZu({"true @n", "*", "/d"}, o);
  EXPECT_EQ(r.status, 0);
  const std::string label = "Total Directories 2 Total Bytes ";
  // Fatal on purpose: the cut below takes the label's length off the front and would give nonsense
  // if the line began otherwise.
  ASSERT_EQ(r.out.rfind(label, 0), 0u) << r.out;
  // A number in groups of three: 0, 4,096, 12,288 ...
  ASSERT_TRUE(EndsWith(r.out, "\n")) << r.out;
  // Drops the label in front and the single line end behind, which leaves the digits and commas.
  const std::string bytes = r.out.substr(label.size(), r.out.size() - label.size() - 1);
  ASSERT_FALSE(bytes.empty());
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Positions are counted from the end, where each group is three digits and a comma. In "4,096"
    // the comma has index 1 and 5 - 1 = 4; in "12,288" it has index 2 and 6 - 2 = 4. The other
    // positions there give no multiple of 4 and must be digits.
    const bool comma = (bytes.size() - i) % 4 == 0;
    EXPECT_TRUE(comma ? bytes[i] == ',' : std::isdigit(static_cast<unsigned char>(bytes[i])) != 0) << r.out;
  }
}

TEST(TotalsLineTest, SLOW_ThousandFilesCounted) {
  TempTree tree;
  // One shell loop makes all the files, which avoids starting a process for each. ": >" creates an
  // empty file, so the byte total stays 0.
  ASSERT_EQ(Shell("cd " + ShellQuote(tree.Path()) + " && i=0; while [ $i -lt 1000 ]; do : > f$i.dat; i=$((i+1)); done"),
            0);
  RunOptions o;
  o.cwd = tree.Path();
  // The template runs once per file, a thousand commands in all, so the run gets two minutes.
  o.timeout = std::chrono::milliseconds(120000);
  RunResult r = RunZu({"true @n", "*.dat"}, o);
  EXPECT_EQ(r.status, 0);
  // The file count is grouped in thousands just as the bytes are.
  EXPECT_EQ(r.out, "Total Files 1,000 Total Bytes 0\n");
}

// ------------------------------------------------------------ date windows

struct DateCase {
  const char* name;
  std::vector<std::string> options;
  const char* now;  // the clock zu sees
  // Decides which local date the clock time belongs to, and so what "today" and the other relative
  // words mean.
  const char* tz;
  const char* report;  // the three window lines
};

void PrintTo(const DateCase& c, std::ostream* os) { *os << c.name; }

class DateReportTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateReportTest, WindowsAtVerbosityFive) {
  const DateCase& c = GetParam();
  TempTree tree;
  // The tree is empty, so the specification matches nothing and the totals are zero. What remains
  // of the output is the report of the windows.
  std::vector<std::string> args{"true @n", "*.none"};
  for (const auto& a : c.options) args.push_back(a);
  args.push_back("v=5");
  RunOptions o = InDir(tree, {std::string("TZ=") + c.tz});
  // The clock has to be arranged in the options before the run. The cases with relative words have
  // fixed expected dates, so without a fake clock the test is skipped, not failed.
  if (!UseFakeClock(o, c.now)) GTEST_SKIP() << "faketime is not installed";
  RunResult r = RunZu(args, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(c.report) + "Total Files 0 Total Bytes 0\n");
}

// c, l and d select the creation, access and modify window; "}" sets the lower bound, "{" the
// upper one and "=" both. The span of "=" follows the precision given: "12/1/1996-12" covers
// 12:00:00 to 12:59:59, "10:00" one minute of today, a bare date the whole day. Options apply in
// order: a later "{" replaces the upper bound alone, while a later "=" replaces both. "d{12/31/95"
// ends at 00:00:00, not at the day's end. On Tuesday 2026-03-31 lastweek runs from Sunday 03/22 to
// Saturday 03/28, and lastmonth is February with its 28 days.
INSTANTIATE_TEST_SUITE_P(
    Windows, DateReportTest,
    ::testing::Values(
        DateCase{"NoBounds",
                 {},
                 "2026-06-17 15:30:45",
                 "UTC",
                 "Creation Date Range: \nLast Access Date Range: \nLast Modify Date Range: \n"},
        DateCase{"FromDate",
                 {"d}2/1/93"},
                 "2026-06-17 15:30:45",
                 "UTC",
                 "Creation Date Range: \nLast Access Date Range: \nLast Modify Date Range: 02/01/93 00:00:00->\n"},
        DateCase{"OneHour",
                 {"d=12/1/1996-12"},
                 "2026-06-17 15:30:45",
                 "UTC",
                 "Creation Date Range: \nLast Access Date Range: \n"
                 "Last Modify Date Range: 12/01/96 12:00:00-><-12/01/96 12:59:59\n"},
        DateCase{"WindowThenUpperBound",
                 {"d=12/1/96", "d{12/1/96-18:00"},
                 "2026-06-17 15:30:45",
                 "UTC",
                 "Creation Date Range: \nLast Access Date Range: \n"
                 "Last Modify Date Range: 12/01/96 00:00:00-><-12/01/96 18:00:00\n"},
        DateCase{"UpperBoundThenWindow",
                 {"d{12/1/96-18:00", "d=12/1/96"},
                 "2026-06-17 15:30:45",
                 "UTC",
                 "Creation Date Range: \nLast Access Date Range: \n"
                 "Last Modify Date Range: 12/01/96 00:00:00-><-12/01/96 23:59:59\n"},
        DateCase{"FromAndTo",
                 {"d}1/1/95", "d{12/31/95"},
                 "2026-06-17 15:30:45",
                 "UTC",
                 "Creation Date Range: \nLast Access Date Range: \n"
                 "Last Modify Date Range: 01/01/95 00:00:00-><-12/31/95 00:00:00\n"},
        DateCase{"RelativeWordsOnTheFakeClock",
                 {"c}today-2", "l=10:00", "d=yesterday"},
                 "2026-06-17 15:30:45",
                 "UTC",
                 "Creation Date Range: 06/15/26 00:00:00->\n"
                 "Last Access Date Range: 06/17/26 10:00:00-><-06/17/26 10:00:59\n"
                 "Last Modify Date Range: 06/16/26 00:00:00-><-06/16/26 23:59:59\n"},
        // Each window is the day the word names, whatever weekday it falls
        // on and wherever it lies from 1970-02-01: a Sunday as today, as
        // yesterday (on a Monday) and as today-2 (on a Tuesday), and a day
        // a whole number of 30-day spans after 1970-02-01 (2026-01-08).
        DateCase{"DaysOnASunday",
                 {"c=today-2", "l=yesterday", "d=today"},
                 "2026-12-20 15:30:45",
                 "UTC",
                 "Creation Date Range: 12/18/26 00:00:00-><-12/18/26 23:59:59\n"
                 "Last Access Date Range: 12/19/26 00:00:00-><-12/19/26 23:59:59\n"
                 "Last Modify Date Range: 12/20/26 00:00:00-><-12/20/26 23:59:59\n"},
        DateCase{"DaysOnAMonday",
                 {"c=today-2", "l=yesterday", "d=today"},
                 "2026-12-21 09:00:00",
                 "UTC",
                 "Creation Date Range: 12/19/26 00:00:00-><-12/19/26 23:59:59\n"
                 "Last Access Date Range: 12/20/26 00:00:00-><-12/20/26 23:59:59\n"
                 "Last Modify Date Range: 12/21/26 00:00:00-><-12/21/26 23:59:59\n"},
        DateCase{"DaysOnATuesday",
                 {"c=today-2", "l=yesterday", "d=today"},
                 "2026-12-22 23:59:00",
                 "UTC",
                 "Creation Date Range: 12/20/26 00:00:00-><-12/20/26 23:59:59\n"
                 "Last Access Date Range: 12/21/26 00:00:00-><-12/21/26 23:59:59\n"
                 "Last Modify Date Range: 12/22/26 00:00:00-><-12/22/26 23:59:59\n"},
        DateCase{"DaysOnAWednesday",
                 {"c=today-2", "l=yesterday", "d=today"},
                 "2026-06-17 15:30:45",
                 "Europe/Berlin",
                 "Creation Date Range: 06/15/26 00:00:00-><-06/15/26 23:59:59\n"
                 "Last Access Date Range: 06/16/26 00:00:00-><-06/16/26 23:59:59\n"
                 "Last Modify Date Range: 06/17/26 00:00:00-><-06/17/26 23:59:59\n"},
        DateCase{"DayThirtyDaySpansAfterTheOrigin",
                 {"c=today-2", "l=yesterday", "d=today"},
                 "2026-01-08 12:00:00",
                 "UTC",
                 "Creation Date Range: 01/06/26 00:00:00-><-01/06/26 23:59:59\n"
                 "Last Access Date Range: 01/07/26 00:00:00-><-01/07/26 23:59:59\n"
                 "Last Modify Date Range: 01/08/26 00:00:00-><-01/08/26 23:59:59\n"},
        DateCase{"ThatDayAsYesterdayAndTodayMinusTwo",
                 {"c=today-2", "l=yesterday"},
                 "2026-01-10 12:00:00",
                 "UTC",
                 "Creation Date Range: 01/08/26 00:00:00-><-01/08/26 23:59:59\n"
                 "Last Access Date Range: 01/09/26 00:00:00-><-01/09/26 23:59:59\n"
                 "Last Modify Date Range: \n"},
        // Weeks, months and years: the calendar unit the word names.
        DateCase{"WeekMonthYear",
                 {"c=lastweek", "l=thisyear", "d=lastmonth"},
                 "2026-03-31 10:00:00",
                 "UTC",
                 "Creation Date Range: 03/22/26 00:00:00-><-03/28/26 23:59:59\n"
                 "Last Access Date Range: 01/01/26 00:00:00-><-12/31/26 23:59:59\n"
                 "Last Modify Date Range: 02/01/26 00:00:00-><-02/28/26 23:59:59\n"},
        // A date in the first hours of 1980 begins at the earliest time.
        DateCase{"TheFirstDay",
                 {"d=1/1/1980", "l}1/1/80"},
                 "2026-06-17 15:30:45",
                 "UTC",
                 "Creation Date Range: \n"
                 "Last Access Date Range: 01/01/80 08:00:00->\n"
                 "Last Modify Date Range: 01/01/80 08:00:00-><-01/01/80 23:59:59\n"},
        // 22:30 in New York is already the next day in UTC: "today" is the
        // local date.
        DateCase{"TodayIsTheLocalDate",
                 {"d=today"},
                 "2026-06-17 22:30:00",
                 "America/New_York",
                 "Creation Date Range: \nLast Access Date Range: \n"
                 "Last Modify Date Range: 06/17/26 00:00:00-><-06/17/26 23:59:59\n"}),
    [](const ::testing::TestParamInfo<DateCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zutest
