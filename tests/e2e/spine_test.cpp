// End to end: the walk over file specifications, the @-variables, the
// subcommand split, the verbose outputs, and commands that do not fit the
// command buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_util.h"
#include "helpers/harness.h"

namespace zutest {
namespace {

// Records, for every command, the path text it received and the directory
// it ran in.
const char* const RECORD_TEMPLATE = "printf '%s\\n' \"@f|$(pwd -P)\" >> {OUT}";

// The two trees are kept apart so that the record file is not itself an entry of the walked tree.
// Were OUT written into tree_, specifications such as "*" or "" could match it and the expected
// lists would no longer hold.
class SpineTest : public ::testing::Test {
 protected:
  // The sizes matter to the totals: the visible .txt files hold 2, 4, 3 and 1 bytes, which gives
  // the "Total Files 4 Total Bytes 10" expected further down. The dot names and .dotdir are bait,
  // there to show up in a result if the walk fails to skip them. Changing a size or adding a .txt
  // file here changes several tests.
  void SetUp() override {
    tree_.Write("a.txt", "aa");
    tree_.Write("b.txt", "bbbb");
    tree_.Write("c.c", "c");
    tree_.Write(".hid.txt", "h");
    tree_.Write("sub/d.txt", "ddd");
    tree_.Write("sub/.x.txt", "x");
    tree_.Write("sub/deep/e.txt", "e");
    tree_.Write(".dotdir/f.txt", "f");
  }

  // The template with {OUT} standing for the record file.
  std::string Tmpl(const std::string& t) const { return Subst(t, "{OUT}", ShellQuote(Out())); }
  // An absolute path, because zu may run a command in a subdirectory. A relative name would
  // scatter the records over the directories visited.
  std::string Out() const { return out_.Abs("OUT"); }
  // "{O}" does not match inside "{OUT}", since the brace must follow the O directly, so the two
  // placeholders can be used side by side.
  std::string Expand(const std::string& s) const { return Subst(Subst(s, "{R}", tree_.Path()), "{O}", out_.Path()); }
  std::vector<std::string> Expand(const std::vector<std::string>& v) const {
    std::vector<std::string> out;
    for (const auto& s : v) out.push_back(Expand(s));
    return out;
  }
  // The options are taken by value, so filling in the default directory does not reach the
  // caller's copy. A test that sets cwd itself keeps its choice.
  RunResult Zu(const std::vector<std::string>& args, RunOptions o = {}) const {
    if (o.cwd.empty()) o.cwd = tree_.Path();
    return RunZu(args, o);
  }
  // When no command ran, the record file was not created. The NoMatch case relies on that reading
  // as no lines at all.
  std::vector<std::string> Recorded() const { return Lines(out_.Read("OUT")); }

  TempTree tree_;  // what zu walks
  TempTree out_;   // where the commands record what they did
};

// ------------------------------------------------------------ the walk

struct WalkCase {
  const char* name;
  std::vector<std::string> args;   // after the template; {R} the tree, {O} another directory
  const char* cwd;                 // "{R}" or "{O}"
  std::vector<std::string> lines;  // "path text|directory the command ran in", any order
};

// GoogleTest finds this overload through the namespace of the type and prints the case's name in
// its messages. Without it a failing parameter would be shown as raw bytes.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class WalkTest : public SpineTest, public ::testing::WithParamInterface<WalkCase> {};

// The case's arguments go between the template and "v=1", so they may hold specifications and
// options in whatever order the case needs. "v=1" silences the totals, which this test does not
// look at.
TEST_P(WalkTest, RunsTheCommandForEveryEntryInTheRightDirectory) {
  const WalkCase& c = GetParam();
  std::vector<std::string> args{Tmpl(RECORD_TEMPLATE)};
  for (const auto& a : Expand(c.args)) args.push_back(a);
  args.push_back("v=1");
  RunOptions o;
  o.cwd = Expand(c.cwd);
  RunResult r = Zu(args, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Both sides are sorted because the order in which a directory lists its entries is not fixed. A
  // file reached by two specifications has to be listed twice, as d.txt and e.txt are in
  // SecondSpecAfterSubdirs. The recorded directory comes from "pwd -P", so the tree's path must be
  // free of symbolic links to compare equal.
  EXPECT_EQ(Sorted(Recorded()), Sorted(Expand(c.lines)));
}

INSTANTIATE_TEST_SUITE_P(
    Specs, WalkTest,
    ::testing::Values(
        WalkCase{"Wildcard", {"*.txt"}, "{R}", {"a.txt|{R}", "b.txt|{R}"}},
        WalkCase{"WildcardIgnoresCase", {"*.TXT"}, "{R}", {"a.txt|{R}", "b.txt|{R}"}},
        WalkCase{"EmptySpecificationIsEveryName", {""}, "{R}", {"a.txt|{R}", "b.txt|{R}", "c.c|{R}"}},
        WalkCase{"StarSkipsDotNamesAndDirectories", {"*"}, "{R}", {"a.txt|{R}", "b.txt|{R}", "c.c|{R}"}},
        WalkCase{"Subdirs", {"*.txt", "/s"}, "{R}", {"a.txt|{R}", "b.txt|{R}", "d.txt|{R}/sub", "e.txt|{R}/sub/deep"}},
        WalkCase{"SubdirsNoChange",
                 {"*.txt", "/s", "-c"},
                 "{R}",
                 {"a.txt|{R}", "b.txt|{R}", "sub/d.txt|{R}", "sub/deep/e.txt|{R}"}},
        WalkCase{"PlusSubIsSubdirs",
                 {"*.txt", "+sub"},
                 "{R}",
                 {"a.txt|{R}", "b.txt|{R}", "d.txt|{R}/sub", "e.txt|{R}/sub/deep"}},
        WalkCase{"Relative", {"sub/*.txt"}, "{R}", {"d.txt|{R}/sub"}},
        WalkCase{"RelativeNoChange", {"sub/*.txt", "-c"}, "{R}", {"sub/d.txt|{R}"}},
        WalkCase{"BackslashNoChange", {"sub\\*.txt", "-c"}, "{R}", {"sub/d.txt|{R}"}},
        WalkCase{"BackslashChange", {"sub\\*.txt"}, "{R}", {"d.txt|{R}/sub"}},
        WalkCase{"TrailingSlashIsEveryName", {"sub/"}, "{R}", {"d.txt|{R}/sub"}},
        WalkCase{"RelativeSubdirsNoChange", {"sub/*.txt", "-c", "/s"}, "{R}", {"sub/d.txt|{R}", "sub/deep/e.txt|{R}"}},
        WalkCase{"Absolute", {"/{R}/sub/*.txt"}, "{O}", {"d.txt|{R}/sub"}},
        WalkCase{"AbsoluteNoChangeKeepsThePathAsWritten", {"/{R}/sub/*.txt", "-c"}, "{O}", {"/{R}/sub/d.txt|{O}"}},
        WalkCase{"AbsoluteSubdirs",
                 {"/{R}/*.txt", "/s"},
                 "{O}",
                 {"a.txt|{R}", "b.txt|{R}", "d.txt|{R}/sub", "e.txt|{R}/sub/deep"}},
        WalkCase{"DotRelative", {"./sub/*.txt", "-c"}, "{R}", {"./sub/d.txt|{R}"}},
        // After each specification the start directory is current again, so
        // the next relative one resolves from the same place.
        WalkCase{"SecondSpecResolvesFromTheStart", {"sub/deep/*.txt", "*.c"}, "{R}", {"e.txt|{R}/sub/deep", "c.c|{R}"}},
        WalkCase{
            "SecondSpecAfterSubdirs",
            {"*.txt", "sub/*.txt", "/s"},
            "{R}",
            {"a.txt|{R}", "b.txt|{R}", "d.txt|{R}/sub", "e.txt|{R}/sub/deep", "d.txt|{R}/sub", "e.txt|{R}/sub/deep"}},
        WalkCase{"DirectoriesOnly", {"*", "/d"}, "{R}", {"sub|{R}"}},
        WalkCase{"DirectoriesOnlySubdirs", {"*", "/d", "/s", "-c"}, "{R}", {"sub|{R}", "sub/deep|{R}"}},
        WalkCase{"NoMatch", {"*.none", "/s"}, "{R}", {}}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

// Here the order of the records is the point, so they are not sorted as a whole. Only the order
// inside one directory, and which of sub and sub2 comes first, is left open.
TEST_F(SpineTest, EntriesOfADirectoryComeBeforeThoseOfItsSubdirectories) {
  tree_.Write("sub2/g.txt");
  RunResult r = Zu({Tmpl("printf '%s\\n' @f >> {OUT}"), "*.txt", "/s", "-c", "v=1"});
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> got = Recorded();
  // This must stop the test on a mismatch, because got[0] and got[1] are read next.
  ASSERT_EQ(got.size(), 5u) << r.out;
  EXPECT_EQ(Sorted({got[0], got[1]}), (std::vector<std::string>{"a.txt", "b.txt"}));
  // Each subdirectory is walked completely before the next one.
  auto at = [&](const std::string& s) { return std::find(got.begin(), got.end(), s) - got.begin(); };
  // The sub directory gives two records and sub2 one, after the two of the top directory. So the
  // positions are d=2, e=3, g=4 or g=2, d=3, e=4. With g at 3 it would have split sub.
  EXPECT_EQ(at("sub/deep/e.txt"), at("sub/d.txt") + 1);
  EXPECT_TRUE(at("sub2/g.txt") == 2 || at("sub2/g.txt") == 4) << "sub2 in the middle of sub";
}

// The output is compared whole, which works because the template sends its own output to the
// record file. The total of 10 is 2 + 4 for a.txt and b.txt plus 3 + 1 for d.txt and e.txt, with
// .hid.txt, sub/.x.txt and .dotdir/f.txt left out.
TEST_F(SpineTest, CompletedRunEndsWithTheTotalsAndItsLineEnd) {
  RunResult r = Zu({Tmpl(RECORD_TEMPLATE), "*.txt", "/s"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Total Files 4 Total Bytes 10\n");
}

// ------------------------------------------------------------ variables

struct VarCase {
  const char* name;
  const char* file;               // created in the tree
  std::vector<std::string> args;  // {R} the tree
  const char* expected;           // {R} the tree, {RU} its upper case
};

void PrintTo(const VarCase& c, std::ostream* os) { *os << c.name; }

// Not built on SpineTest, because each case expects exactly one record. The fixture's c.c would
// also match "*.c" and add a second line.
class VariableTest : public ::testing::TestWithParam<VarCase> {};

// Six lower case variables and their upper case forms are printed by one command, so a case states
// all of them at once and an empty value shows as "p=" followed by a space.
TEST_P(VariableTest, AllTwelveVariables) {
  const VarCase& c = GetParam();
  TempTree tree, out;
  tree.Write(c.file, "12345");
  std::vector<std::string> args{"printf '%s\\n' \"n=@n N=@N r=@r R=@R e=@e E=@E p=@p P=@P f=@f F=@F d=@d D=@D\" >> " +
                                ShellQuote(out.Abs("OUT"))};
  for (const auto& a : c.args) args.push_back(Subst(a, "{R}", tree.Path()));
  args.push_back("v=1");
  RunOptions o;
  o.cwd = tree.Path();
  RunResult r = RunZu(args, o);
  EXPECT_EQ(r.status, 0) << r.err;
  // The upper case variables also raise the letters of the tree's own path, so the expected text
  // needs it in both forms. A tree at /tmp/t gives "p=//tmp/t/sub/lib" and "P=//TMP/T/SUB/LIB".
  std::string expected = Subst(Subst(c.expected, "{RU}", Upper(tree.Path())), "{R}", tree.Path());
  EXPECT_EQ(out.Read("OUT"), expected + "\n");
}

// The name is divided at its last dot: "Util.Two.c" gives the root "Util.Two" and the extension
// "c". "name." has the root "name" and an empty extension, though @n keeps the dot. @p is empty
// when zu changed into the file's directory, and with -c it holds the directory without a trailing
// slash. @d and @D are empty in each case.
INSTANTIATE_TEST_SUITE_P(
    Files, VariableTest,
    ::testing::Values(
        VarCase{"SubdirChange",
                "sub/lib/Util.Two.c",
                {"sub/lib/*.c"},
                "n=Util.Two.c N=UTIL.TWO.C r=Util.Two R=UTIL.TWO e=c E=C p= P= f=Util.Two.c F=UTIL.TWO.C d= D="},
        VarCase{"SubdirNoChange",
                "sub/lib/Util.Two.c",
                {"sub/lib/*.c", "-c"},
                "n=Util.Two.c N=UTIL.TWO.C r=Util.Two R=UTIL.TWO e=c E=C p=sub/lib P=SUB/LIB "
                "f=sub/lib/Util.Two.c F=SUB/LIB/UTIL.TWO.C d= D="},
        VarCase{"BackslashSpecNoChange",
                "sub/lib/Util.Two.c",
                {"sub\\lib\\*.c", "-c"},
                "n=Util.Two.c N=UTIL.TWO.C r=Util.Two R=UTIL.TWO e=c E=C p=sub/lib P=SUB/LIB "
                "f=sub/lib/Util.Two.c F=SUB/LIB/UTIL.TWO.C d= D="},
        VarCase{"ReachedBySubdirsNoChange",
                "sub/lib/Util.Two.c",
                {"*.c", "/s", "-c"},
                "n=Util.Two.c N=UTIL.TWO.C r=Util.Two R=UTIL.TWO e=c E=C p=sub/lib P=SUB/LIB "
                "f=sub/lib/Util.Two.c F=SUB/LIB/UTIL.TWO.C d= D="},
        VarCase{"ReachedBySubdirsChange",
                "sub/lib/Util.Two.c",
                {"*.c", "/s"},
                "n=Util.Two.c N=UTIL.TWO.C r=Util.Two R=UTIL.TWO e=c E=C p= P= f=Util.Two.c F=UTIL.TWO.C d= D="},
        VarCase{"AbsoluteNoChange",
                "sub/lib/Util.Two.c",
                {"/{R}/sub/lib/*.c", "-c"},
                "n=Util.Two.c N=UTIL.TWO.C r=Util.Two R=UTIL.TWO e=c E=C p=/{R}/sub/lib P=/{RU}/SUB/LIB "
                "f=/{R}/sub/lib/Util.Two.c F=/{RU}/SUB/LIB/UTIL.TWO.C d= D="},
        VarCase{"NoExtension",
                "sub/Makefile",
                {"sub/Make*", "-c"},
                "n=Makefile N=MAKEFILE r=Makefile R=MAKEFILE e= E= p=sub P=SUB f=sub/Makefile F=SUB/MAKEFILE d= D="},
        VarCase{"EndsInDot",
                "sub/name.",
                {"sub/nam*", "-c"},
                "n=name. N=NAME. r=name R=NAME e= E= p=sub P=SUB f=sub/name. F=SUB/NAME. d= D="},
        VarCase{"OnlyLettersChangeCase",
                "x-1_y.tar.gz",
                {"*.gz"},
                "n=x-1_y.tar.gz N=X-1_Y.TAR.GZ r=x-1_y.tar R=X-1_Y.TAR e=gz E=GZ p= P= f=x-1_y.tar.gz "
                "F=X-1_Y.TAR.GZ d= D="}),
    [](const ::testing::TestParamInfo<VarCase>& info) { return std::string(info.param.name); });

// A value is data: an "@" variable inside a name is never filled in again by
// a later variable's pass.
struct OrderCase {
  const char* name;
  const char* file;
  const char* expected;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class VariableOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(VariableOrderTest, ValuesAreNotScannedAgain) {
  TempTree tree, out;
  tree.Write(GetParam().file);
  RunOptions o;
  o.cwd = tree.Path();
  RunResult r = RunZu({"printf '%s\\n' '@n' >> " + ShellQuote(out.Abs("OUT")), "*", "v=1"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(out.Read("OUT"), std::string(GetParam().expected) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Names, VariableOrderTest,
                         ::testing::Values(OrderCase{"LowerExtension", "@e.txt", "@e.txt"},
                                           OrderCase{"UpperExtension", "@E.md", "@E.md"},
                                           OrderCase{"RootAfterName", "x@r.c", "x@r.c"},
                                           OrderCase{"NameNotRescanned", "@n.q", "@n.q"}),
                         [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ subcommands

struct SplitCase {
  const char* name;
  std::vector<std::string> options;
  const char* tmpl;  // {OUT} the record file
  const char* expected;
  // The default lets the cases whose pieces all succeed leave the status out.
  int status = 0;  // 1 when a piece the separator cut off fails in the shell
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

// The separators also apply to the record path inside the template, so the temporary directory's
// path must not contain a character that a case uses as a separator.
class SplitTest : public SpineTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitTest, SeparatorsCutTheCommand) {
  const SplitCase& c = GetParam();
  // A directory of its own with a single matching file, so that the commands run once and the
  // totals are 1 file and 3 bytes whatever the fixture's tree contains.
  tree_.Write("only/x.txt", "xyz");
  std::vector<std::string> args{Tmpl(c.tmpl), "*.txt"};
  for (const auto& a : c.options) args.push_back(a);
  RunOptions o;
  o.cwd = tree_.Abs("only");
  RunResult r = Zu(args, o);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(out_.Read("OUT"), c.expected);
  // The file counts whatever its subcommands did.
  EXPECT_EQ(TotalsLine(r.out), "Total Files 1 Total Bytes 3");
}

// In DefaultCutsInsideQuotes the command falls into "echo 'p" and "q' >> ...", each with an
// unpaired quote. The shell rejects both, nothing is recorded and the status is 1. S= replaces the
// whole set of separators: with "S=,+" the semicolon in 'x;y' is plain text, and with an empty set
// nothing is cut.
INSTANTIATE_TEST_SUITE_P(
    Separators, SplitTest,
    ::testing::Values(
        SplitCase{"EmptyPiecesSkipped", {}, ";;echo a >> {OUT};;echo b >> {OUT};", "a\nb\n"},
        SplitCase{
            "InOrder", {}, "echo @n 1 >> {OUT};echo @n 2 >> {OUT};echo @n 3 >> {OUT}", "x.txt 1\nx.txt 2\nx.txt 3\n"},
        SplitCase{"DefaultCutsInsideQuotes", {}, "echo 'p;q' >> {OUT}", "", 1},
        SplitCase{"SeveralCharacters", {"S=,+"}, "echo a >> {OUT},echo 'x;y' >> {OUT}+echo b >> {OUT}", "a\nx;y\nb\n"},
        SplitCase{"EmptyMakesOneSubcommand", {"S="}, "echo 'p;q' >> {OUT}", "p;q\n"},
        SplitCase{"LaterSReplacesEarlier", {"S=,", "S=+"}, "echo 'a,b' >> {OUT}+echo c >> {OUT}", "a,b\nc\n"}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// The template puts no quotes around @n, so the name must reach the shell as one word. If the
// shell saw a bare semicolon, "echo a" would print to standard output, outside the redirection,
// which is why r.out is expected to be empty.
TEST_F(SpineTest, SeparatorInAFileNameDoesNotSplitTheCommand) {
  TempTree t;
  t.Write("a;b.txt");
  RunOptions o;
  o.cwd = t.Path();
  RunResult r = RunZu({Tmpl("echo @n >> {OUT}"), "*.txt", "v=1"}, o);
  EXPECT_EQ(r.status, 0);
  // The name is one value of one command.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(out_.Read("OUT"), "a;b.txt\n");
}

// ------------------------------------------------------------ verbosity

TEST_F(SpineTest, VerbosityThreeEchoesEachFilesCommandBeforeItRuns) {
  // The commands are not redirected here, so their output lands in r.out between zu's own lines
  // and the order of the two can be checked.
  RunResult r = Zu({"echo run-@n; echo again-@n", "*.txt", "/s", "v=3"});
  EXPECT_EQ(r.status, 0);
  const std::string R = tree_.Path();
  for (const auto& [dir, name] : std::vector<std::pair<std::string, std::string>>{
           {R, "a.txt"}, {R, "b.txt"}, {R + "/sub", "d.txt"}, {R + "/sub/deep", "e.txt"}}) {
    // The echo and the output of both subcommands are searched as one unbroken text. For a.txt
    // that is "(R: echo run-a.txt; echo again-a.txt)", then "run-a.txt", then "again-a.txt", with
    // the tree's path for R. An echo that came out late, or output of another file in between,
    // would break the match.
    std::string block =
        "(" + dir + ": echo run-" + name + "; echo again-" + name + ")\nrun-" + name + "\nagain-" + name + "\n";
    EXPECT_NE(r.out.find(block), std::string::npos) << block << "\nin:\n" << r.out;
  }
  // One echo for each file, not for each subcommand, which would make eight. The tree's path must
  // not contain a parenthesis.
  EXPECT_EQ(Count(r.out, "("), 4u);
  EXPECT_EQ(TotalsLine(r.out), "Total Files 4 Total Bytes 10");
}

struct VerboseCase {
  const char* name;
  std::vector<std::string> args;    // after the template
  std::vector<std::string> has;     // lines (with their line end) that must be there; {R} the tree
  std::vector<std::string> hasNot;  // texts that must not be there
  bool totals;
};

void PrintTo(const VerboseCase& c, std::ostream* os) { *os << c.name; }

class VerboseTest : public SpineTest, public ::testing::WithParamInterface<VerboseCase> {};

TEST_P(VerboseTest, Output) {
  const VerboseCase& c = GetParam();
  std::vector<std::string> args{Tmpl(RECORD_TEMPLATE)};
  for (const auto& a : c.args) args.push_back(a);
  RunResult r = Zu(args);
  EXPECT_EQ(r.status, 0) << r.err;
  // The added line end in front of both texts ties the match to the start of a line, the first
  // line of the output included. An entry without its own line end, such as "({R}: printf", fixes
  // only how a line begins.
  for (const auto& h : Expand(c.has))
    EXPECT_NE(("\n" + r.out).find("\n" + h), std::string::npos) << h << " in\n" << r.out;
  // Unlike the texts above, these are searched anywhere in the output, not just at the start of a
  // line.
  for (const auto& h : Expand(c.hasNot)) EXPECT_EQ(r.out.find(h), std::string::npos) << h << " in\n" << r.out;
  EXPECT_EQ(TotalsLine(r.out).rfind("Total Files ", 0) == 0, c.totals) << r.out;
  // Whatever is shown, the commands ran.
  EXPECT_FALSE(Recorded().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Levels, VerboseTest,
    ::testing::Values(
        VerboseCase{"Default", {"*.txt"}, {}, {"ForEachFile", "(", "Range:"}, true},
        VerboseCase{"One", {"*.txt", "v=1"}, {}, {"Total", "ForEachFile", "("}, false},
        VerboseCase{"Zero", {"*.txt", "v=0"}, {}, {"Total", "ForEachFile", "("}, false},
        VerboseCase{"Five",
                    {"*.txt", "v=5"},
                    {"Creation Date Range: \n", "Last Access Date Range: \n", "Last Modify Date Range: \n"},
                    {"ForEachFile"},
                    true},
        VerboseCase{"WalkEcho",
                    {"*.txt", "/s", "v=10"},
                    {"ForEachFile: *.txt\n", "ForEachFile: sub/*.txt\n", "ForEachFile: deep/*.txt\n", "({R}: printf"},
                    {".dotdir", "ForEachFile: sub/deep"},
                    true},
        VerboseCase{"WalkEchoNoChange",
                    {"*.txt", "/s", "-c", "v=10"},
                    {"ForEachFile: *.txt\n", "ForEachFile: sub/*.txt\n", "ForEachFile: sub/deep/*.txt\n"},
                    {".dotdir", "ForEachFile: deep/"},
                    true},
        VerboseCase{"WalkEchoKeptWhenVerbosityLowered",
                    {"*.txt", "v=10", "v=2"},
                    {"ForEachFile: *.txt\n"},
                    {"(", "Range:"},
                    true},
        VerboseCase{"PastTheIntRangeIsTheLargest",
                    {"*.txt", "v=99999999999"},
                    {"ForEachFile: *.txt\n", "Last Modify Date Range: \n", "({R}: printf"},
                    {},
                    true}),
    [](const ::testing::TestParamInfo<VerboseCase>& info) { return std::string(info.param.name); });

// "/v5" is a path, not the verbosity: the run shows its totals, as at the
// default verbosity, and no date windows.
TEST_F(SpineTest, SlashVAndANumberIsAFileSpecification) {
  // Each is an absolute path that matches nothing, so only a.txt and b.txt count, 2 + 4 = 6 bytes.
  // The root directory of the machine must have no entries named "v5" or "v=5".
  for (const char* pszArg : {"/v5", "/v=5"}) {
    SCOPED_TRACE(pszArg);
    RunResult r = Zu({Tmpl(RECORD_TEMPLATE), "*.txt", pszArg});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Total Files 2 Total Bytes 6\n");
    EXPECT_EQ(r.err, "");
  }
}

// ------------------------------------------------------------ the command buffer

TEST_F(SpineTest, TemplateLongerThanTheBufferIsRefusedForEveryFile) {
  // The 600 characters alone exceed the limit, so the length of the file's name plays no part and
  // both files are refused.
  RunResult r = Zu({"echo " + std::string(600, 'x') + " @n >> " + ShellQuote(Out()), "*.txt"});
  EXPECT_EQ(r.status, 1);  // refused files make the run incomplete
  EXPECT_FALSE(out_.Exists("OUT")) << "a cut command ran";
  // One line for each file, naming it.
  std::vector<std::string> err = Lines(r.err);
  // Needed before err[0] and err[1] are read, and before back() is called on what would otherwise
  // be an empty string.
  ASSERT_EQ(err.size(), 2u) << r.err;
  EXPECT_EQ(r.err.back(), '\n');
  // The order of the two files is not fixed, so the first line decides which one should name
  // a.txt, and the other must name b.txt. If neither names a.txt, the next check fails.
  const bool aFirst = err[0].find("a.txt") != std::string::npos;
  EXPECT_NE(err[aFirst ? 0 : 1].find("a.txt"), std::string::npos) << r.err;
  EXPECT_NE(err[aFirst ? 1 : 0].find("b.txt"), std::string::npos) << r.err;
  // Refused files do not enter the totals, unlike files whose subcommands ran and failed.
  EXPECT_EQ(TotalsLine(r.out), "Total Files 0 Total Bytes 0");
}

TEST_F(SpineTest, ExpandedCommandOf511CharactersRunsAnd512IsRefused) {
  TempTree t;
  t.Write("a.txt", "aa");
  t.Write("ab.txt", "abab");
  const std::string tail = " >> " + ShellQuote(Out());
  // "echo " + pad + " " + "a.txt" + tail is exactly 511 characters.
  const size_t used = 5 + 1 + 5 + tail.size();
  // The subtraction below is unsigned. With a longer temporary path it would wrap round to a huge
  // pad instead of going negative.
  ASSERT_LT(used, 511u);
  // With a tail of 40 characters, used is 51 and the pad 460, so a.txt gives 5 + 460 + 1 + 5 + 40
  // = 511 and ab.txt gives 512. The sum counts the name as it stands, so the file names must be
  // ones that go into the command without added quotes.
  const std::string pad(511 - used, 'p');
  const std::string tmpl = "echo " + pad + " @n" + tail;
  RunOptions o;
  o.cwd = t.Path();
  RunResult r = RunZu({tmpl, "*.txt"}, o);
  EXPECT_EQ(r.status, 1);  // ab.txt was refused
  EXPECT_EQ(out_.Read("OUT"), pad + " a.txt\n");
  EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
  EXPECT_NE(r.err.find("ab.txt"), std::string::npos) << r.err;
  EXPECT_EQ(TotalsLine(r.out), "Total Files 1 Total Bytes 2");
}

// ------------------------------------------------------------ arguments

struct ArgCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> ran;  // the names the command ran for
  // Compared with the whole of standard error, so it includes the "zu: " in front and the line
  // end.
  std::string refused;           // the message of a refused argument (status 255), else ""
};

void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }

class ArgumentTest : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ArgumentTest, EachArgumentIsAnOptionASpecificationOrRefused) {
  const ArgCase& c = GetParam();
  TempTree tree, out;
  // Files with the names of options really exist, so an argument wrongly taken as a specification
  // would find its file and show up among the records.
  for (const char* f : {"x", "-s", "-n", "--", "+c", "y.txt"}) tree.Write(f);
  tree.Write("d/z.txt");
  // "v=1" has to come before the case's arguments: after a "--" it would be taken as a file
  // specification.
  std::vector<std::string> args{"printf '%s\\n' '@f' >> " + ShellQuote(out.Abs("OUT")), "v=1"};
  for (const auto& a : c.args) args.push_back(a);
  RunOptions o;
  o.cwd = tree.Path();
  RunResult r = RunZu(args, o);
  if (c.refused.empty()) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  } else {
    // Refused before anything runs, with one line naming the argument.
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, c.refused);
    EXPECT_EQ(r.out, "");
  }
  // Checked for refused arguments too, where ran is empty. In "x -n" the valid x comes first and
  // still must not have run.
  EXPECT_EQ(Sorted(Lines(out.Read("OUT"))), Sorted(c.ran));
}

// The message repeats the argument after "./", so each case appends the name once more.
const std::string UNKNOWN = ": unknown option; a file of that name is written ./";

// "/S" is not the key "/s": it is a path that matches nothing, so d/z.txt is not reached. After
// the first "--", the second one is a file name like the others, and "/s" is a path without a
// match. The cases with absolute paths need a system that has /bin/sh, /dev/null and
// /proc/version, and no match under the two zu-none paths. There x is added so that something
// runs.
INSTANTIATE_TEST_SUITE_P(
    Args, ArgumentTest,
    ::testing::Values(
        ArgCase{"OneCharacterIsASpec", {"x"}, {"x"}, ""}, ArgCase{"PlusCIsASpec", {"+c"}, {"+c"}, ""},
        ArgCase{"PlusSIsSubdirs", {"*.txt", "+s", "-c"}, {"y.txt", "d/z.txt"}, ""},
        ArgCase{"SlashSIsSubdirs", {"*.txt", "/s", "-c"}, {"y.txt", "d/z.txt"}, ""},
        ArgCase{"KeysAreCaseSensitive", {"*.txt", "/S"}, {"y.txt"}, ""},
        ArgCase{"SpecsAccumulate", {"x", "*.txt"}, {"x", "y.txt"}, ""},
        // A name beginning with '-' is written ./NAME or after "--"; "./"
        // keeps it from being an option for the command too.
        ArgCase{"DotSlashDashSIsASpec", {"./-s"}, {"./-s"}, ""},
        ArgCase{"AfterDoubleDashEverythingIsASpec", {"--", "-s", "/s", "--", "-n"}, {"./-s", "./--", "./-n"}, ""},
        ArgCase{"DashSIsRefused", {"-s"}, {}, "zu: -s" + UNKNOWN + "-s\n"},
        ArgCase{"DashNIsRefused", {"x", "-n"}, {}, "zu: -n" + UNKNOWN + "-n\n"},
        ArgCase{"DashXIsRefused", {"-x", "x"}, {}, "zu: -x" + UNKNOWN + "-x\n"},
        ArgCase{"DashCWithMoreIsRefused", {"x", "-cx"}, {}, "zu: -cx" + UNKNOWN + "-cx\n"},
        ArgCase{"LongUnknownOptionIsRefused", {"x", "--dry-runs"}, {}, "zu: --dry-runs" + UNKNOWN + "--dry-runs\n"},
        ArgCase{"DashAloneIsRefused",
                {"-"},
                {},
                "zu: -" + UNKNOWN + "-, and without any file specification the names are read from standard input\n"},
        ArgCase{"HelpAmongOptionsIsRefused",
                {"x", "--help"},
                {},
                "zu: --help: the usage screen is shown by zu --help alone; a file of that name is written ./--help\n"},
        // Absolute paths whose start is a switch's key are paths.
        ArgCase{"BinIsNotSlashB", {"/bin/sh", "-c"}, {"/bin/sh"}, ""},
        ArgCase{"DevIsNotSlashD", {"/dev/null", "-c"}, {"/dev/null"}, ""},
        ArgCase{"ProcIsNotSlashP", {"/proc/version", "-c"}, {"/proc/version"}, ""},
        ArgCase{"SrvIsNotSlashS", {"/srv/zu-none/*", "x"}, {"x"}, ""},
        ArgCase{"VarIsNotSlashV", {"/var/zu-none/*", "x"}, {"x"}, ""}),
    [](const ::testing::TestParamInfo<ArgCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zutest
