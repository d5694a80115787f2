#include "driver/usage.h"

#include <gtest/gtest.h>

#include "helpers/harness.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sysinfo.h"
#include "support/console_fixture.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using zutest_support::ReadFile;
using zutest_support::ScratchDir;

std::vector<std::string> HelpLines() {
  std::vector<std::string> lines;
  std::string text = zu::pszHelpText;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST(HelpTextTest, Has273LinesEachEndedAndAtMost74Long) {
  const std::string text = zu::pszHelpText;
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  size_t cLineEnds = 0;
  for (char c : text) cLineEnds += c == '\n';
  EXPECT_EQ(cLineEnds, 273u);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find('\t'), std::string::npos);
  const auto lines = HelpLines();
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), 74u) << "line " << i + 1 << ": " << lines[i];
    // The pager would swallow such a line as a question.
    EXPECT_FALSE(!lines[i].empty() && lines[i][0] == '?') << "line " << i + 1;
  }
}

TEST(HelpTextTest, BeginsWithTheFixedEighteenLinesAndAnEmptyOne) {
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
  size_t i = 0;
  for (const auto& o : order) {
    while (i < lines.size() && lines[i] != o.line) ++i;
    ASSERT_LT(i, lines.size()) << "missing or out of order: " << o.line;
    if (!o.next.empty()) {
      ASSERT_LT(i + 1, lines.size());
      EXPECT_EQ(lines[i + 1], o.next) << "under " << o.line;
    }
    ++i;
  }
}

TEST(HelpTextTest, OptionEntriesIndentTheirExplanationBy12Columns) {
  const auto lines = HelpLines();
  const char* options[] = {"v=<verbosity>", "+s or /s", "-c", "+q or /q", "+d or /d", "+x or /x", "+b or /b",
                           "w=<batchfilename>", "P=<environment variable>", "+r or /r", "x=<Exclude FileSpec>",
                           "a=<ARSH>", "a!<ARSH>", "a$<ARSH>", "a+<ARSH>"};
  for (const char* opt : options) {
    const std::string o = opt;
    bool fFound = false;
    for (size_t i = 0; i < lines.size() && !fFound; ++i) {
      if (lines[i].rfind(o, 0) != 0) continue;
      if (lines[i] == o) {
        // Explanation on the next line, indented by 12.
        ASSERT_LT(i + 1, lines.size());
        fFound = lines[i + 1].rfind(std::string(12, ' '), 0) == 0 && lines[i + 1][12] != ' ';
      } else if (lines[i].size() > 12 && lines[i].substr(o.size(), 12 - o.size()) == std::string(12 - o.size(), ' ')) {
        fFound = lines[i][12] != ' ';
      }
    }
    EXPECT_TRUE(fFound) << "option entry " << o;
  }
}

class VersionTest : public ::testing::Test {
 protected:
  void TearDown() override { zu::SetSysInfoForTesting(nullptr); }
  // Installs a query that reports major.minor (or fails with rc).
  void Report(uint32_t major, uint32_t minor, uint32_t rc = 0) {
    zu::SetSysInfoForTesting([=, this](uint32_t first, uint32_t last, uint32_t* pBuf, uint32_t cb) -> uint32_t {
      first_ = first;
      last_ = last;
      cb_ = cb;
      if (rc != 0) return rc;
      pBuf[0] = major;
      pBuf[1] = minor;
      return 0;
    });
  }
  uint32_t first_ = 0, last_ = 0, cb_ = 0;
};

TEST_F(VersionTest, RangeIsInclusive) {
  const struct {
    uint32_t major, minor;
    int expected;
  } cases[] = {
      {20, 40, 1}, {20, 0, 1}, {30, 10, 1}, {20, 99, 1}, {30, 0, 1},
      {30, 20, 0}, {30, 11, 0}, {19, 99, 0}, {10, 0, 0}, {0, 0, 0}, {65556, 0, 0},
  };
  for (const auto& c : cases) {
    Report(c.major, c.minor);
    EXPECT_EQ(zu::CheckOSVersion(zu::OS_VERSION_LOW, zu::OS_VERSION_HIGH), c.expected)
        << c.major << "." << c.minor;
  }
  EXPECT_EQ(first_, zu::QSV_VERSION_MAJOR);
  EXPECT_EQ(last_, zu::QSV_VERSION_MINOR);
  EXPECT_EQ(cb_, 8u);
}

TEST_F(VersionTest, AFailingQueryPasses) {
  Report(30, 20, 87);
  EXPECT_EQ(zu::CheckOSVersion(zu::OS_VERSION_LOW, zu::OS_VERSION_HIGH), 1);
  zu::SetSysInfoForTesting(nullptr);
  // This host cannot tell its version at all.
  EXPECT_EQ(zu::CheckOSVersion(zu::OS_VERSION_LOW, zu::OS_VERSION_HIGH), 1);
}

TEST_F(VersionTest, BannerHasSixLinesAndReturnsSix) {
  Report(20, 40);
  CaptureStdout();
  const int n = zu::ShowBanner("ZU", "Do X to all files fitting specification Y", "Jun 16 1995");
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(n, 6);
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 6u) << out;
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(lines[0], "ZU");
  EXPECT_EQ(lines[1], "Do X to all files fitting specification Y");
  EXPECT_EQ(lines[2], "Jun 16 1995");
  EXPECT_FALSE(lines[3].empty());
  EXPECT_FALSE(lines[4].empty());
  EXPECT_EQ(lines[5], "");
}

TEST_F(VersionTest, BannerEndsTheRunOnAWrongVersion) {
  ScratchDir dir;
  const std::string outFile = dir.Str("out.txt");
  EXPECT_EXIT(
      {
        Report(30, 20);
        std::freopen(outFile.c_str(), "w", stdout);
        zu::ShowBanner("ZU", "Do X to all files fitting specification Y", "Jun 16 1995");
        std::exit(0);
      },
      testing::ExitedWithCode(255), "");
  const std::string out = ReadFile(outFile);
  const std::string message = "ZU only works on OS/2 versions  2.0 thru 3.1. \n";
  ASSERT_GE(out.size(), message.size());
  EXPECT_EQ(out.substr(out.size() - message.size()), message);
  EXPECT_EQ(out.substr(0, 3), "ZU\n");
}

TEST(BuildDateTest, HasTheFormMonthDayYearWithSingleBlanks) {
  const std::string date = zu::BuildDate();
  EXPECT_TRUE(zutest::MatchesEre(date, "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [1-9][0-9]? [0-9]{4}"))
      << date;
}

}  // namespace
