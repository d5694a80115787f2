// End to end: the Linux conventions. Every line zu writes ends with a line
// end; --help, -h and --version; symbolic links; the batch file's lines are
// on disk before the next question; the manual's checksum example.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "helpers/harness.h"

namespace zutest {
namespace {

// ------------------------------------------------------------ line ends

struct LineEndCase {
  const char* name;
  std::vector<std::string> args;  // {T} the tree
  bool fStdout;                   // the line is on standard output (else standard error)
  std::string ere;                // the line without its line end
  int status;
  std::function<void(TempTree&)> setUp;  // besides a.txt
};

// Both streams end with a line end (or are empty), and the message is one
// whole line of its stream.
TEST(LinuxLineEnds, EveryMessageAndTheTotalsEndWithALineEnd) {
  const LineEndCase cases[] = {
      {"totals", {"true @n", "*.txt"}, true, "Total Files 1 Total Bytes 0", 0, nullptr},
      {"time error", {"true @n", "*.txt", "d=garbage"}, false, "Time Error: garbage -1", 255, nullptr},
      {"regular expression",
       {"true @n", "\\(abc", "/r"},
       false,
       "Unmatched \\( or \\\\\\( Compiling Regular Expression: \\^\\\\\\(abc\\$",
       255,
       nullptr},
      {"exclusion without /r",
       {"true @n", "*.txt", "x=a"},
       false,
       "Exclude Spec only valid if Regular Expressions are enabled \\+r ",
       255,
       nullptr},
      {"does not fit",
       {"echo " + std::string(600, 'x') + " @n", "*.txt"},
       false,
       "zu: command for a\\.txt does not fit [^\n]*",
       1,
       nullptr},
      {"unreadable prompt answer",
       {"true @'Value' @n", "*.txt"},
       false,
       "zu: [^\n]*prompt[^\n]*a\\.txt[^\n]*",
       1,
       nullptr},
      {"spawn failure",
       {"zu-no-such-program @n", "*.txt", "/x"},
       false,
       "zu-no-such-program: No such file or directory",
       1,
       nullptr},
      // The command in a or b swaps the other one for a dangling link.
      {"directory not walked",
       {"sh {T}/swap.sh; true @n", "*.txt", "/s"},
       false,
       "zu: directory [ab] not walked: [^\n]+",
       1,
       [](TempTree& t) {
         t.Write("a/x.txt");
         t.Write("b/y.txt");
         t.Write("swap.sh", SiblingSwapScript(t.Path(), "/nonexistent"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    t.Write("a.txt");
    if (c.setUp) c.setUp(t);
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(Subst(a, "{T}", t.Path()));
    RunResult r = RunZu(args, InDir(t));
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::string& stream = c.fStdout ? r.out : r.err;
    EXPECT_TRUE(MatchesEre(stream, "(.*\n)?" + c.ere + "\n(.*\n)?")) << Subst(stream, "\n", "\\n\n");
    EXPECT_TRUE(r.out.empty() || EndsWith(r.out, "\n")) << r.out;
    EXPECT_TRUE(r.err.empty() || EndsWith(r.err, "\n")) << r.err;
  }
}

// ------------------------------------------------------------ --help, -h, --version

TEST(LinuxHelp, HelpOrHAloneGiveWhatZuAloneGives) {
  // Into a pipe the whole text, without pauses.
  const RunResult plain = RunZu({});
  EXPECT_EQ(plain.status, 0);
  EXPECT_NE(plain.out.find("\nUSAGE: ZU \"command\" <filespecs> <options>\n"), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.find("More [yes/no]"), std::string::npos) << plain.out;
  for (const char* pszArg : {"--help", "-h"}) {
    SCOPED_TRACE(pszArg);
    const RunResult r = RunZu({pszArg});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST(LinuxHelp, VersionIsOneLine) {
  const RunResult r = RunZu({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "zu 1.0.0\n");
  EXPECT_EQ(r.err, "");
}

// In a longer command line the first argument is the template (which meets
// the command-line guard, answered no without a terminal); after it they are
// refused, so that nothing runs and the status says so; a file of such a
// name is written ./NAME or after "--".
TEST(LinuxHelp, InALongerCommandLineTheyAreTemplatesOrRefused) {
  TempTree t;
  for (const char* name : {"a.txt", "--help", "-h", "--version"}) t.Write(name);
  const std::string help = ": the usage screen is shown by zu --help alone; a file of that name is written ./";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--help", "a.txt"}, 0, "(--help) Does not appear to be a command line.\nExecute anyway? [yes/no] \n", ""},
      {{"-h", "a.txt"}, 0, "(-h) Does not appear to be a command line.\nExecute anyway? [yes/no] \n", ""},
      {{"--version", "a.txt"}, 0, "(--version) Does not appear to be a command line.\nExecute anyway? [yes/no] \n", ""},
      {{"echo @n", "--help", "v=1"}, 255, "", "zu: --help" + help + "--help\n"},
      {{"echo @n", "-h", "v=1"}, 255, "", "zu: -h" + help + "-h\n"},
      {{"echo @n", "a.txt", "--version", "v=1"},
       255,
       "",
       "zu: --version: the version is shown by zu --version alone; a file of that name is written ./--version\n"},
      {{"echo @n", "v=1", "--", "--help", "-h", "--version"}, 0, "./--help\n./-h\n./--version\n", ""},
      {{"echo @n", "v=1", "./--help"}, 0, "./--help\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const RunResult r = RunZu(c.args, InDir(t));
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// ------------------------------------------------------------ symbolic links

// A link to a file stands for its target (size and dates, as find -L sees
// them), a dangling link for itself, and /s never enters a link to a
// directory (here also one that points back up).
TEST(LinuxLinks, LinksToFilesCountTheirTargetAndLinksToDirectoriesAreNotEntered) {
  TempTree t;
  t.Write("target.dat", std::string(5000, 't'));
  t.Write("real/f.dat", "0123456789");
  ASSERT_EQ(Shell("cd " + ShellQuote(t.Path()) +
                  " && TZ=UTC touch -d '2001-06-01 12:00:00' target.dat && ln -s target.dat link.dat"
                  " && ln -s missing dangling.dat && ln -s real linkdir && ln -s .. real/up"),
            0);
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> names;
    std::string totals;
  } cases[] = {
      // The dangling link's own size is the length of what it names.
      {{}, {"dangling.dat", "link.dat", "real/f.dat", "target.dat"}, "Total Files 4 Total Bytes 10,017"},
      {{"s=5000"}, {"link.dat", "target.dat"}, "Total Files 2 Total Bytes 10,000"},
      {{"d{1/1/2002"}, {"link.dat", "target.dat"}, "Total Files 2 Total Bytes 10,000"},
      {{"d}1/1/2002"}, {"dangling.dat", "real/f.dat"}, "Total Files 2 Total Bytes 17"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"echo @f", "*.dat", "/s", "-c"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = RunZu(args, InDir(t));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.totals);
    lines.pop_back();
    EXPECT_EQ(Sorted(lines), c.names);
  }
}

// ------------------------------------------------------------ /q in a /b run

// Each answered command's line is in the batch file before the next question
// is asked, so a failing write is known before the user answers again.
TEST(LinuxBatchQuestions, LinesAreInTheBatchFileBeforeTheNextQuestion) {
  TempTree t;
  t.Write("a.txt");
  t.Write("b.txt");
  t.Mkdir("tmp");
  PtySession s({"echo @n >> seen", "*.txt", "/q", "/b"}, InDir(t, {"TEMP=" + t.Abs("tmp")}));
  const std::vector<std::string> order = QueryOrder(s);
  ASSERT_EQ(order.size(), 2u) << s.Screen();
  s.Send("y");
  ASSERT_TRUE(s.WaitFor("echo " + order[1] + " >> seen [")) << s.Screen();
  const std::vector<std::string> files = BatchFilesIn(t.Abs("tmp"));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(MatchesEre(t.Read("tmp/" + files[0]), "# Generated By ZU\\.EXE\nexec [3-9]<&-\n" +
                                                        EreQuote("zu_f=0\nzu_c() { zu_f=$((zu_f+1)); return $1; }") +
                                                        "\necho " + EreQuote(order[0]) + " >> seen" +
                                                        EreQuote(" || zu_c $?") + "\n"))
      << t.Read("tmp/" + files[0]);
  s.Send("y");
  EXPECT_EQ(s.Wait(), 0);
  EXPECT_EQ(Sorted(Lines(t.Read("seen"))), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(t.List("tmp"), std::vector<std::string>{});
}

// ------------------------------------------------------------ the manual's checksum example

// Run as the manual writes it, the list is one sha256sum -c accepts: paths
// below the start directory, no totals line, the list itself not summed.
TEST(LinuxManualExamples, ChecksumsOfATreeAreAcceptedBySha256sum) {
  if (Shell("command -v sha256sum >/dev/null 2>&1") != 0) GTEST_SKIP() << "sha256sum is not installed";
  TempTree t;
  t.Write("tree/a.txt", "a");
  t.Write("tree/sub/b.txt", "b");
  t.Write("tree/sub/deep/c d.txt", "c");
  t.Write("tree/-x", "x");
  const std::string zu = ShellQuote(ZU_BINARY);
  ASSERT_EQ(Shell("cd " + ShellQuote(t.Abs("tree")) + " && " + zu +
                  " \"sha256sum @f\" '*' /s -c /b v=1 > ../sums.txt && sha256sum -c ../sums.txt > ../checked.txt"),
            0)
      << t.Read("sums.txt");
  EXPECT_EQ(Sorted(Lines(t.Read("checked.txt"))),
            (std::vector<std::string>{"./-x: OK", "a.txt: OK", "sub/b.txt: OK", "sub/deep/c d.txt: OK"}));
  // A file changed since is found.
  t.Write("tree/sub/b.txt", "changed");
  EXPECT_NE(Shell("cd " + ShellQuote(t.Abs("tree")) + " && sha256sum -c ../sums.txt >/dev/null 2>&1"), 0);
}

}  // namespace
}  // namespace zutest
