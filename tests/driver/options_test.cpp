// The option loop: keys, values and what every other argument becomes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver/run_options.h"
#include "driver/zu_main.h"
#include "platform/find.h"
#include "walk/walker.h"

namespace zu {
namespace {

class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override { gOptions = CRunOptions{}; }
  void TearDown() override { gOptions = CRunOptions{}; }

  // The loop keeps pointers into its arguments, as it does into argv.
  void Read(std::vector<std::string> args) {
    args_ = std::move(args);
    for (auto& a : args_) ReadOption(a.data());
  }
  std::vector<std::string> args_;
};

TEST_F(OptionsTest, KeyIsTheFirstTwoCharactersWhateverFollows) {
  Read({"/sub", "-cx", "/quiet", "+d"});
  EXPECT_EQ(gOptions.fSubdirs, 1);
  EXPECT_EQ(gOptions.fChangeDir, 0);
  EXPECT_EQ(gOptions.fQuery, 1);
  EXPECT_EQ(gOptions.fDirsOnly, 1);
  EXPECT_EQ(gOptions.ulFindAttr, FILE_DIRECTORY);
  EXPECT_EQ(gOptions.nSpecs, 0);
}

TEST_F(OptionsTest, OtherArgumentsAreFileSpecifications) {
  Read({"/c", "+c", "-s", "x", "", "+v", "*.txt"});
  ASSERT_EQ(gOptions.nSpecs, 7);
  EXPECT_STREQ(gOptions.apszSpecs[0], "/c");
  EXPECT_STREQ(gOptions.apszSpecs[4], "");
  EXPECT_STREQ(gOptions.apszSpecs[6], "*.txt");
  for (const auto& slot : gOptions.aSpecPatterns) EXPECT_NE(slot.pBuffer, nullptr);
}

TEST_F(OptionsTest, SpecificationBeginningWithAKeyIsThatOption) {
  Read({"/public/x"});
  ASSERT_EQ(gOptions.nSpecs, 1);
  EXPECT_STREQ(gOptions.apszSpecs[0], "ublic/x");
  // A p= entry gets no pattern: it matches every name.
  EXPECT_EQ(gOptions.aSpecPatterns[0].pBuffer, nullptr);
}

TEST_F(OptionsTest, Verbosity) {
  struct Case {
    std::vector<std::string> args;
    uint32_t verbosity;
    bool walkVerbose;
  };
  const Case cases[] = {
      {{"v=3"}, 3, false},
      {{"/v=5"}, 0, false},  // the value starts right after the key
      {{"/v7"}, 7, false},
      {{"v=-1"}, UINT32_MAX, true},
      {{"v=10", "v=2"}, 2, true},  // the walker's echo stays on
      {{"v=abc"}, 0, false},
      {{"v=99999999999999999999"}, INT32_MAX, true},
  };
  for (const auto& c : cases) {
    gOptions = CRunOptions{};
    Read(c.args);
    EXPECT_EQ(gOptions.nVerbosity, c.verbosity) << c.args[0];
    EXPECT_EQ((gOptions.ulWalkFlags & WALK_VERBOSE) != 0, c.walkVerbose) << c.args[0];
  }
}

TEST_F(OptionsTest, LaterExecutionModeReplacesEarlier) {
  Read({"/x", "/b"});
  EXPECT_EQ(gOptions.nExecMode, EXEC_BATCH);
  Read({"w=saved.sh"});
  EXPECT_EQ(gOptions.nExecMode, EXEC_SAVED_BATCH);
  EXPECT_STREQ(gOptions.pszSaveName, "saved.sh");
  Read({"+x"});
  EXPECT_EQ(gOptions.nExecMode, EXEC_SPAWN);
}

TEST_F(OptionsTest, KeysAreCaseSensitive) {
  Read({"P=INCLUDE", "S=,:", "s=10", "p=a.h"});
  EXPECT_STREQ(gOptions.pszPathVar, "INCLUDE");
  EXPECT_STREQ(gOptions.pszSeparators, ",:");
  EXPECT_EQ(gOptions.cbSizeEqual(), 10u);
  ASSERT_EQ(gOptions.nSpecs, 1);
  EXPECT_STREQ(gOptions.apszSpecs[0], "a.h");
}

TEST_F(OptionsTest, SizesAreSixtyFourBit) {
  Read({"s}5000000000", "s{-1"});
  EXPECT_EQ(gOptions.cbSizeFrom(), 5000000000ull);
  EXPECT_EQ(gOptions.cbSizeTo(), UINT64_MAX);  // no upper limit
}

TEST_F(OptionsTest, AttributeLettersAccumulate) {
  Read({"a+HS", "a+R", "a!R", "a!s", "a$h", "a=rh"});
  EXPECT_EQ(gOptions.ulFindAttr, FILE_HIDDEN | FILE_SYSTEM | FILE_READONLY);
  EXPECT_EQ(gOptions.attrNone(), FILE_READONLY | FILE_SYSTEM);
  EXPECT_EQ(gOptions.attrAny(), FILE_HIDDEN);
  EXPECT_EQ(gOptions.attrExact(), FILE_READONLY | FILE_HIDDEN);
}

TEST_F(OptionsTest, ExclusionsAndRegexInAnyOrder) {
  Read({"x=obj/.*\\.obj", "/r", "x=a"});
  EXPECT_EQ(gOptions.fRegex, 1);
  ASSERT_EQ(gOptions.nExcludes, 2);
  EXPECT_STREQ(gOptions.apszExcludes[0], "obj/.*\\.obj");
  EXPECT_NE(gOptions.aExcludePatterns[1].pBuffer, nullptr);
}

TEST_F(OptionsTest, MoreThanFiftySpecificationsAreKept) {
  std::vector<std::string> args;
  for (int i = 0; i < 60; ++i) args.push_back("f" + std::to_string(i) + ".txt");
  Read(args);
  ASSERT_EQ(gOptions.nSpecs, 60);
  EXPECT_STREQ(gOptions.apszSpecs[59], "f59.txt");
  EXPECT_EQ(gOptions.aSpecPatterns.size(), 60u);
}

TEST_F(OptionsTest, DateWindowThenLowerBoundKeepsTheUpper) {
  Read({"d=6/14/1995"});
  const int32_t from = gOptions.tmWriteFrom();
  const int32_t to = gOptions.tmWriteTo();
  EXPECT_EQ(to - from, 86399);
  Read({"d}6/1/1995"});
  EXPECT_EQ(gOptions.tmWriteTo(), to);
  EXPECT_LT(gOptions.tmWriteFrom(), from);
  Read({"l{6/1/1995", "c}6/2/1995"});
  EXPECT_NE(gOptions.tmAccessTo(), 0);
  EXPECT_EQ(gOptions.tmAccessFrom(), 0);
  EXPECT_NE(gOptions.tmCreateFrom(), 0);
  EXPECT_EQ(gOptions.tmCreateTo(), 0);
}

TEST(ReplaceCharTest, ReplacesEveryOccurrenceAndCounts) {
  std::string s = "docs\\sub\\*.c";
  EXPECT_EQ(ReplaceChar(s.data(), '\\', '/'), 2);
  EXPECT_EQ(s, "docs/sub/*.c");
  EXPECT_EQ(ReplaceChar(s.data(), 'x', 'y'), 0);
}

}  // namespace
}  // namespace zu
