// The command pipeline: replacement, the twelve variables, the subcommand walk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "command/command_fixture.h"

namespace zutest_command {
namespace {

using Strings = std::vector<std::string>;

struct ReplaceCase {
  const char* pszLabel;
  std::string text;
  const char* pszName;
  const char* pszValue;
  size_t cbCapacity;
  int nResult;
  std::string expected;
};

TEST(ReplaceAll, Cases) {
  const std::string full511(509, 'x');  // 509 + "@n" = 511 characters
  const ReplaceCase cases[] = {
      {"one occurrence", "del @n now", "@n", "a.txt", 512, 1, "del a.txt now"},
      {"every occurrence", "@n @n@n", "@n", "x", 512, 3, "x xx"},
      {"empty value deletes", "a@nb@nc", "@n", "", 512, 2, "abc"},
      {"inserted value not searched again", "@n-@n", "@n", "@n@n", 512, 2, "@n@n-@n@n"},
      {"value holding the name once", "[@e]", "@e", "x@ey", 512, 1, "[x@ey]"},
      {"grows: rest moved right", "ab@ncd@nef", "@n", "LONGER", 512, 2, "abLONGERcdLONGERef"},
      {"shrinks: rest moved left", "ab@Xcd@Xef", "@X", "", 512, 2, "abcdef"},
      {"longer name, shorter value", "1@long2@long3", "@long", "s", 512, 2, "1s2s3"},
      {"case-sensitive", "@N @n", "@n", "v", 512, 1, "@N v"},
      {"no occurrence", "plain text", "@n", "v", 512, 0, "plain text"},
      {"empty text", "", "@n", "v", 512, 0, ""},
      {"empty name", "a@nb", "", "v", 512, 0, "a@nb"},
      {"missing name", "a@nb", nullptr, "v", 512, 0, "a@nb"},
      {"missing value", "a@nb", "@n", nullptr, 512, 0, "a@nb"},
      {"lone @ and overlap", "@@@n", "@@", "#", 512, 1, "#@n"},
      {"fits exactly 511", full511 + "@n", "@n", "yz", 512, 1, full511 + "yz"},
      {"one over: unchanged", full511 + "@n", "@n", "xyz", 512, zu::REPLACE_OVERFLOW, full511 + "@n"},
      {"small capacity fits", "a@n", "@n", "bcd", 5, 1, "abcd"},
      {"small capacity over", "a@n@n", "@n", "bcd", 6, zu::REPLACE_OVERFLOW, "a@n@n"},
      {"shrinking never overflows", "a@n@n", "@n", "b", 6, 2, "abb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    std::vector<char> buf(c.cbCapacity + 8, '\x7f');  // guard bytes after the capacity
    std::memcpy(buf.data(), c.text.c_str(), c.text.size() + 1);
    EXPECT_EQ(zu::ReplaceAll(buf.data(), c.cbCapacity, c.pszName, c.pszValue), c.nResult);
    EXPECT_EQ(std::string(buf.data()), c.expected);
    for (size_t i = c.cbCapacity; i < buf.size(); ++i) ASSERT_EQ(buf[i], '\x7f') << "written past at " << i;
  }
}

TEST(ReplaceAll, CommandBufferOverload) {
  zu::CCommandBuffer buf;
  ASSERT_TRUE(buf.Assign(std::string(509, 'a') + "@n"));
  EXPECT_EQ(zu::ReplaceAll(buf, "@n", "bcd"), zu::REPLACE_OVERFLOW);
  EXPECT_EQ(std::string(buf.sz), std::string(509, 'a') + "@n");
  EXPECT_EQ(zu::ReplaceAll(buf, "@n", "bc"), 1);
  EXPECT_EQ(std::strlen(buf.sz), 511u);
}

TEST(CommandBuffer, AssignRefusesWhatDoesNotFit) {
  zu::CCommandBuffer buf;
  EXPECT_TRUE(buf.Assign(std::string(511, 'z')));
  EXPECT_EQ(std::strlen(buf.sz), 511u);
  EXPECT_FALSE(buf.Assign(std::string(512, 'z')));
  EXPECT_STREQ(buf.sz, "");
}

using ExpandFileCommandTest = CommandTest;

constexpr const char* kAllVariables = "n=@n N=@N r=@r R=@R e=@e E=@E p=@p P=@P f=@f F=@F d=@d D=@D";

TEST_F(ExpandFileCommandTest, TwelveVariables) {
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
  };
  zu::gOptions.pszCommand = kAllVariables;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszPath);
    children_.clear();
    EXPECT_EQ(zu::ExpandFileCommand(c.pszPath), 1);
    EXPECT_EQ(Texts(), Strings{c.pszExpected});
  }
}

TEST_F(ExpandFileCommandTest, OrderOfPassesAndNonVariables) {
  struct Case {
    const char* pszTemplate;
    const char* pszPath;
    const char* pszExpected;
  } cases[] = {
      // The name brings in "@e", which the later pass expands.
      {"@n", "@e.txt", "txt.txt"},
      // "@n" is not searched again by its own pass, nor by "@N".
      {"<@n>", "@n.c", "<@n.c>"},
      {"@x @ @1 mail@@home a@", "f.c", "@x @ @1 mail@@home a@"},
      {"echo @l @' @d@D", "f.c", "echo @l @' "},
      {"no variables at all", "f.c", "no variables at all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszTemplate);
    children_.clear();
    zu::gOptions.pszCommand = c.pszTemplate;
    EXPECT_EQ(zu::ExpandFileCommand(c.pszPath), 1);
    EXPECT_EQ(Texts(), Strings{c.pszExpected});
  }
}

TEST_F(ExpandFileCommandTest, CommandThatDoesNotFitIsNotRunNorCounted) {
  const std::string tooLong(512, 'a');
  const std::string grows = std::string(500, 'b') + " @n";
  const std::string exact = std::string(506, 'c') + "@n";  // 506 + "a.txt" = 511
  struct Case {
    const std::string* pTemplate;
    int nResult;
    size_t cchRun;  // length of the command run, 0 for none
  } cases[] = {{&tooLong, 0, 0}, {&grows, 0, 0}, {&exact, 1, 511}};
  for (const auto& c : cases) {
    children_.clear();
    zu::gOptions.pszCommand = c.pTemplate->c_str();
    testing::internal::CaptureStderr();
    EXPECT_EQ(zu::ExpandFileCommand(c.nResult ? "a.txt" : "sixteen-chars.ab"), c.nResult);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.cchRun == 0) {
      EXPECT_TRUE(children_.empty());
      EXPECT_EQ(err, "zu: command for sixteen-chars.ab does not fit 511 characters; not run\n");
    } else {
      ASSERT_EQ(children_.size(), 1u);
      EXPECT_EQ(children_[0].words[0].size(), c.cchRun);
      EXPECT_EQ(err, "");
    }
  }
}

using RunSubcommandsTest = CommandTest;

TEST_F(RunSubcommandsTest, SplitAtSeparators) {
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
    children_.clear();
    zu::gOptions.pszSeparators = c.pszSeparators;
    EXPECT_EQ(Walk(c.pszText), 1);
    EXPECT_EQ(Texts(), c.expected);
  }
}

TEST_F(RunSubcommandsTest, SeparatorInsideAFileNameSplitsTheCommand) {
  zu::gOptions.pszCommand = "cat @n";
  EXPECT_EQ(zu::ExpandFileCommand("a;rm b"), 1);
  EXPECT_EQ(Texts(), (Strings{"cat a", "rm b"}));
}

TEST_F(RunSubcommandsTest, VerboseEchoBeforeTheSubcommands) {
  struct Case {
    uint32_t nVerbosity;
    int fQuery;
    bool fEcho;
  } cases[] = {{2, 0, false}, {3, 0, true}, {10, 0, true}, {3, 1, false}};
  const std::string expectedEcho = "(" + Cwd() + ": a;b)\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "v=" << c.nVerbosity << " q=" << c.fQuery);
    zu::gOptions.nVerbosity = c.nVerbosity;
    zu::gOptions.fQuery = c.fQuery;
    Keys("y");
    testing::internal::CaptureStdout();
    EXPECT_EQ(Walk("a;b"), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    if (c.fEcho) {
      EXPECT_EQ(out, expectedEcho);
    } else {
      EXPECT_EQ(out.find(": a;b)"), std::string::npos) << out;
    }
  }
}

TEST_F(RunSubcommandsTest, ExecuteCommandByMode) {
  const int aModes[] = {zu::EXEC_SHELL, zu::EXEC_SPAWN, 7, -1};
  const zu::ChildRecord::Kind aKinds[] = {zu::ChildRecord::kShell, zu::ChildRecord::kSpawn,
                                         zu::ChildRecord::kShell, zu::ChildRecord::kShell};
  for (size_t i = 0; i < std::size(aModes); ++i) {
    children_.clear();
    zu::gOptions.nExecMode = aModes[i];
    char text[] = "prog arg";
    zu::ExecuteCommand(text);
    ASSERT_EQ(children_.size(), 1u);
    EXPECT_EQ(children_[0].kind, aKinds[i]) << "mode " << aModes[i];
  }
}

}  // namespace
}  // namespace zutest_command
