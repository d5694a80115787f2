// The usage screen: the help text's layout, the banner and the version test.
#include "driver/usage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/fakes.h"
#include "helpers/harness.h"
#include "platform/sysinfo.h"
#include "support/console_fixture.h"

namespace zutest {
namespace {

// Checks the layout of the help text, the version range, the banner and the form of the build
// date. HelpLines splits the text at its line ends for the tests that look at whole lines; tests
// about the line ends or the exact opening use the raw text. The version tests replace the system
// query with fixed numbers, and the banner tests write to a stream in memory and read it back.
std::vector<std::string> HelpLines() {
  std::vector<std::string> lines;
  std::istringstream in(zu::pszHelpText);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(HelpTextTest, EveryLineEndedAndAtMost74Long) {
  const std::string text = zu::pszHelpText;
  ASSERT_FALSE(text.empty());
  // Tested on the raw text, because getline returns the last line the same way whether or not a
  // line end follows it.
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find('\t'), std::string::npos);
  const auto lines = HelpLines();
  EXPECT_GT(lines.size(), 200u);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), 74u) << "line " << i + 1 << ": " << lines[i];
    // The pager would swallow such a line as a question.
    EXPECT_FALSE(!lines[i].empty() && lines[i][0] == '?') << "line " << i + 1;
  }
}

TEST(HelpTextTest, BeginsWithTheFixedEighteenLinesAndAnEmptyOne) {
  // Compared byte for byte, including the blank after "Expressions" and the two blanks before "}".
  const std::string head =
      "USAGE: ZU \"command\" <filespecs> <options>\n"
      "\n"
      "Options are CASE SENSITIVE.\n"
      "\n"
      "Command Variables: @n name, @f full path, @p path, @d drive, @r file\n"
      "root, @e extension, @'prompt' ask user, @l last @'prompt'\n"
      "\n"
      "Execution Options:  v=<verbosity>, /s subdirectories, -c Don't change\n"
      "directories, /q Query, /d do DIRECTORY names, /x Use spawn(), /b Fast\n"
      "mode, w=<batchfilename>, P=<environment variable> /r Regular\n"
      "Expressions \n"
      "\n"
      "File Selectivity: x=<Exclude FileSpec>, a=<ARSH> match attributes,\n"
      "a!<ARSH> exclude attributes, a$<ARSH> include attributes, a+<ARSH>\n"
      "special include, d write date, l access date, c created, s size\n"
      "\n"
      "Comparison Operators: = equal to,  } greater than or equal, { less\n"
      "than or equal\n"
      "\n";
  EXPECT_EQ(std::string(zu::pszHelpText).substr(0, head.size()), head);
}

TEST(HelpTextTest, SectionsAndTablesStandInOrder) {
  const auto lines = HelpLines();
  const std::string dashes72(72, '-');
  const std::string dashes74(74, '-');
  // Each entry must be found alone on a line, after the one before it; a
  // table heading must be followed by its dash line.
  const struct {
    // Must equal the whole line, trailing blanks included, as in "Example: ".
    std::string line;
    std::string next;  // empty: not checked
  } order[] = {
      {"Example: ", ""},
      {"Variable    Description                 Example", dashes72},
      {"GENERAL OPTIONS", ""},
      {"ATTRIBUTE SELECTION", ""},
      {"Symbol  Meaning                 Example", dashes74},
      {"MULTIPLE COMMANDS and CONDITIONAL EXECUTION", ""},
      {"UPPERCASE AND PROMPT", ""},
      {"Variable    Description                 Expands to", dashes72},
      {"EXAMPLES", ""},
  };
  // Kept across the entries and never moved back, which is what enforces the order.
  size_t i = 0;
  for (const auto& o : order) {
    while (i < lines.size() && lines[i] != o.line) ++i;
    // Stops the test here, since after a failed search the index is past the end and later entries
    // could not be found either.
    ASSERT_LT(i, lines.size()) << "missing or out of order: " << o.line;
    if (!o.next.empty()) {
      ASSERT_LT(i + 1, lines.size());
      EXPECT_EQ(lines[i + 1], o.next) << "under " << o.line;
    }
    // Steps past the match, so the next entry has to be found on a later line.
    ++i;
  }
}

// Two layouts are accepted: the option alone with its text on the next line, or both on one line
// with the text at column 12. An option of 12 or more characters, such as "v=<verbosity>" with 13,
// can use only the first.
TEST(HelpTextTest, OptionEntriesIndentTheirExplanationBy12Columns) {
  const auto lines = HelpLines();
  const char* options[] = {"v=<verbosity>",
                           "+s or /s",
                           "-c",
                           "+q or /q",
                           "+d or /d",
                           "+x or /x",
                           "+b or /b",
                           "w=<batchfilename>",
                           "j=<jobs>",
                           "J=<joblist>",
                           "-0",
                           "P=<environment variable>",
                           "+r or /r",
                           "x=<Exclude FileSpec>",
                           "a=<ARSH>",
                           "a!<ARSH>",
                           "a$<ARSH>",
                           "a+<ARSH>"};
  for (const char* opt : options) {
    const std::string o = opt;
    bool fFound = false;
    // The search goes on past lines that begin with the option but have neither layout, and stops
    // at the first one that fits.
    for (size_t i = 0; i < lines.size() && !fFound; ++i) {
      if (lines[i].rfind(o, 0) != 0) continue;
      if (lines[i] == o) {
        // Explanation on the next line, indented by 12.
        ASSERT_LT(i + 1, lines.size());
        // Exactly 12 blanks are required: a thirteenth would shift the explanation and fails.
        fFound = lines[i + 1].rfind(std::string(12, ' '), 0) == 0 && lines[i + 1][12] != ' ';
      } else if (lines[i].size() > 12 && o.size() < 12 &&
                 lines[i].substr(o.size(), 12 - o.size()) == std::string(12 - o.size(), ' ')) {
        // The gap between the option and column 12 was just found blank. For "+s or /s", 8
        // characters long, that is columns 8 to 11.
        fFound = lines[i][12] != ' ';
      }
    }
    EXPECT_TRUE(fFound) << "option entry " << o;
  }
}

TEST(VersionTest, RangeIsInclusive) {
  // The minor number counts only at the ends of the range: 20.99 passes, while 30.11 is just above
  // the upper end of 30.10. 65556 is 65536 + 20, which would pass as 20 if the major number were
  // cut to 16 bits.
  const struct {
    uint32_t major, minor;
    int expected;
  } cases[] = {
      {20, 40, 1}, {20, 0, 1},  {30, 10, 1}, {20, 99, 1}, {30, 0, 1},    {30, 20, 0},
      {30, 11, 0}, {19, 99, 0}, {10, 0, 0},  {0, 0, 0},   {65556, 0, 0},
  };
  for (const auto& c : cases) {
    FixedSystemInfo info(c.major, c.minor);
    EXPECT_EQ(zu::CheckOSVersion(zu::OS_VERSION_LOW, zu::OS_VERSION_HIGH, info), c.expected)
        << c.major << "." << c.minor;
    // The fake keeps the arguments of the query: one call must ask for major through minor, with a
    // buffer of 8 bytes for the two 32-bit numbers.
    EXPECT_EQ(info.first, zu::QSV_VERSION_MAJOR);
    EXPECT_EQ(info.last, zu::QSV_VERSION_MINOR);
    EXPECT_EQ(info.cb, 8u);
  }
}

TEST(VersionTest, AFailingQueryPasses) {
  // Version 30.20 would be refused if it were read, so the result 1 can only come from the failed
  // query.
  FixedSystemInfo failing(30, 20, 87);
  EXPECT_EQ(zu::CheckOSVersion(zu::OS_VERSION_LOW, zu::OS_VERSION_HIGH, failing), 1);
  // This host cannot tell its version at all.
  zu::HostSystemInfo host;
  EXPECT_EQ(zu::CheckOSVersion(zu::OS_VERSION_LOW, zu::OS_VERSION_HIGH, host), 1);
}

TEST(VersionTest, BannerHasSixLinesAndReturnsSix) {
  FixedSystemInfo info(20, 40);
  MemoryStream stream;
  const int n = zu::ShowBanner("ZU", "Do X to all files fitting specification Y", "Jun 16 1995", info, stream.File());
  const std::string out = stream.Text();
  EXPECT_EQ(n, 6);
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // Stops before the indexing below if lines are missing.
  ASSERT_EQ(lines.size(), 6u) << out;
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(lines[0], "ZU");
  EXPECT_EQ(lines[1], "Do X to all files fitting specification Y");
  EXPECT_EQ(lines[2], "Jun 16 1995");
  // The wording of these two lines is left open; they only must not be empty.
  EXPECT_FALSE(lines[3].empty());
  EXPECT_FALSE(lines[4].empty());
  // getline yields this empty sixth line only because the output ends with two line ends in a row.
  EXPECT_EQ(lines[5], "");
}

// A wrong version is told after the banner, and the run ends with status -1
// (the driver turns the -1 into the run's status).
TEST(VersionTest, BannerTellsAWrongVersion) {
  FixedSystemInfo info(30, 20);
  MemoryStream stream;
  EXPECT_EQ(zu::ShowBanner("ZU", "Do X to all files fitting specification Y", "Jun 16 1995", info, stream.File()), -1);
  const std::string out = stream.Text();
  // The bounds are shown divided by ten, so 20.0 appears as 2.0 and 30.10 as 3.1. The double blank
  // and the blank before the line end belong to the text.
  const std::string message = "ZU only works on OS/2 versions  2.0 thru 3.1. \n";
  // Without this check the subtraction in the next line could wrap on a short output.
  ASSERT_GE(out.size(), message.size());
  EXPECT_EQ(out.substr(out.size() - message.size()), message);
  EXPECT_EQ(out.substr(0, 3), "ZU\n");
}

TEST(BuildDateTest, HasTheFormMonthDayYearWithSingleBlanks) {
  const std::string date = zu::BuildDate();
  // The compiler's __DATE__ pads a day below 10 with a second blank, as in "Jun  6 1995"; the
  // pattern demands a single blank and no leading zero.
  EXPECT_TRUE(MatchesEre(date, "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [1-9][0-9]? [0-9]{4}")) << date;
}

}  // namespace
}  // namespace zutest
