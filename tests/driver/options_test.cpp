// The option loop: keys, values, what every other argument becomes, the
// values refused, and the checks that need every option.
#include "driver/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "command/command_settings.h"
#include "helpers/env_guard.h"
#include "helpers/fakes.h"
#include "helpers/harness.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "support/console_fixture.h"
#include "support/exceptions.h"
#include "time/time_value.h"

namespace zutest {
namespace {

// 2024-03-15 10:30:00 on the zone-free clock.
constexpr int64_t NOW = 1710498600;

// Drives the option reader one argument at a time, then the checks that run once the options are
// known, and compares the settings or the refusal text left behind. Read passes each argument to
// ReadOption, which adds to s_; Refusal and Finish start from fresh settings and turn an
// OptionError into its text, so an empty string means the input was taken. Several Read calls in
// one test build on each other unless s_ is assigned anew in between. The clock, the system
// information and the environment are members, so a test sets the time, processor count or
// variables it needs before reading. The size parser is also tested directly, without the fixture.
class OptionsTest : public ::testing::Test {
 protected:
  // The loop keeps pointers into its arguments, as it does into argv.
  void Read(std::vector<std::string> args) {
    // The string is stored first and c_str() is taken from the stored copy, because the parameter
    // is gone when Read returns while s_ may still point at the text. Arguments before one that
    // throws have already taken effect.
    for (auto& a : args) {
      args_.push_back(std::move(a));
      zu::ReadOption(args_.back().c_str(), s_, clock_);
    }
  }
  // The message a refused argument gives (empty when it is taken).
  std::string Refusal(const std::string& arg) {
    // The reset comes before the read and not after it, so a caller can look at s_ afterwards and
    // see what the refused argument left there.
    zu::Settings fresh;
    s_ = std::move(fresh);
    try {
      Read({arg});
    } catch (const zu::OptionError& e) {
      // The exception text has no line end of its own; adding it here lets the expected strings be
      // written as the full line.
      return std::string(e.GetText()) + "\n";
    }
    return "";
  }
  // The message FinishSettings gives for the command and arguments.
  std::string Finish(const std::string& command, std::vector<std::string> args) {
    // Only the settings are reset. The strings of earlier calls stay in args_, which does no harm
    // and keeps older pointers valid.
    s_ = zu::Settings();
    s_.command.command = command;
    // This read stands outside the try: an argument refused by ReadOption escapes and fails the
    // test, so the returned message can come from FinishSettings alone.
    Read(std::move(args));
    try {
      zu::FinishSettings(s_, sysinfo_, environment_);
    } catch (const zu::OptionError& e) {
      return std::string(e.GetText()) + "\n";
    }
    return "";
  }

  // push_back on a deque leaves references to existing elements valid. A vector would move its
  // strings when it grows, and a short string usually holds its characters inside the object, so
  // saved pointers would dangle.
  std::deque<std::string> args_;  // never moved once read
  zu::Settings s_;
  // Stands still at NOW until a test calls Set, which makes dates such as "today" repeatable.
  zu::FixedClock clock_{NOW};
  EnvGuard env_;
  zu::HostEnvironment environment_;
  // The numbers are the major and minor version. The job tests change nProcessors and nJobLimit on
  // this object before calling Finish.
  FixedSystemInfo sysinfo_{20, 40};
};

// "+sub" acts as +s and "+quiet" as +q: the tail is ignored and must not end up as a file name,
// hence the check for no specifications. The '/' switches differ, since "/sub" is taken as a path.
TEST_F(OptionsTest, PlusFormsAreTheFirstTwoCharactersWhateverFollows) {
  Read({"+sub", "+quiet", "+d"});
  EXPECT_TRUE(s_.fSubdirs);
  EXPECT_TRUE(s_.command.fQuery);
  EXPECT_TRUE(s_.selection.fDirsOnly);
  // +d has two effects: it limits the selection to directories and also makes the search ask for
  // them.
  EXPECT_EQ(s_.ulFindAttr, zu::FILE_DIRECTORY);
  EXPECT_TRUE(s_.specs.empty());
}

// "/c" and "+c" are names although "-c" is an option, and "+v" is a name although "v=3" is one.
// Six arguments must give six entries in the same order, the empty one included.
TEST_F(OptionsTest, OtherArgumentsAreFileSpecifications) {
  Read({"/c", "+c", "x", "", "+v", "*.txt"});
  ASSERT_EQ(s_.specs.size(), 6u);
  EXPECT_EQ(s_.specs[0].text, "/c");
  EXPECT_EQ(s_.specs[3].text, "");
  EXPECT_EQ(s_.specs[5].text, "*.txt");
  // A bare argument is compiled as soon as it is read, even an empty one; compare the p= entry in
  // the next test.
  for (const auto& spec : s_.specs) EXPECT_NE(spec.pattern.pBuffer, nullptr) << spec.text;
}

// The key p= is cut off and the rest, "ublic/x", becomes the text. Unlike a bare argument, the
// entry keeps a null pattern buffer, so code that walks the specifications must expect one.
TEST_F(OptionsTest, APEqualsEntryGetsNoPattern) {
  Read({"p=ublic/x"});
  ASSERT_EQ(s_.specs.size(), 1u);
  EXPECT_EQ(s_.specs[0].text, "ublic/x");
  // It matches every name under /r.
  EXPECT_EQ(s_.specs[0].pattern.pBuffer, nullptr);
}

// What each argument is: an option (the setting it makes), a file
// specification (compiled, as written), or refused with one line.
TEST_F(OptionsTest, EachArgumentIsAnOptionASpecificationOrRefused) {
  using Check = bool (*)(const zu::Settings&);
  // The middle of the message; the argument stands on both sides of it, as in "zu: -n" + unknown +
  // "-n".
  const std::string unknown = ": unknown option; a file of that name is written ./";
  struct Case {
    // Read in order into one Settings, so a row can show how an earlier argument changes the
    // meaning of a later one, as "--" does.
    std::vector<std::string> args;
    Check option;                    // the setting the arguments make, or nullptr
    std::vector<std::string> specs;  // the file specifications they give
    std::string refusal;             // the message, "" when taken
  } cases[] = {
      {{"--dry-run"}, [](const zu::Settings& s) { return s.fDryRun; }, {}, ""},
      {{"-c"}, [](const zu::Settings& s) { return !s.fChangeDir; }, {}, ""},
      {{"-0"}, [](const zu::Settings& s) { return s.fNulInput; }, {}, ""},
      {{"/b"}, [](const zu::Settings& s) { return s.command.execMode == zu::ExecMode::BATCH; }, {}, ""},
      {{"+b"}, [](const zu::Settings& s) { return s.command.execMode == zu::ExecMode::BATCH; }, {}, ""},
      {{"/s"}, [](const zu::Settings& s) { return s.fSubdirs; }, {}, ""},
      {{"/q"}, [](const zu::Settings& s) { return s.command.fQuery; }, {}, ""},
      {{"/d"}, [](const zu::Settings& s) { return s.selection.fDirsOnly; }, {}, ""},
      {{"/x"}, [](const zu::Settings& s) { return s.command.execMode == zu::ExecMode::SPAWN; }, {}, ""},
      {{"/r"}, [](const zu::Settings& s) { return s.fRegex; }, {}, ""},
      {{"+x"}, [](const zu::Settings& s) { return s.command.execMode == zu::ExecMode::SPAWN; }, {}, ""},
      {{"+regex"}, [](const zu::Settings& s) { return s.fRegex; }, {}, ""},
      {{"j=3"}, [](const zu::Settings& s) { return s.command.nJobs == 3; }, {}, ""},
      {{"J=-"}, [](const zu::Settings& s) { return s.command.execMode == zu::ExecMode::JOB_LIST; }, {}, ""},
      {{"v=3"}, [](const zu::Settings& s) { return s.command.nVerbosity == 3; }, {}, ""},
      {{"w=out.sh"}, [](const zu::Settings& s) { return s.command.execMode == zu::ExecMode::SAVED_BATCH; }, {}, ""},
      // "--" ends the options: every later argument is a file specification,
      // a second "--" too.
      {{"--"}, nullptr, {}, ""},
      {{"--", "-x", "/s", "v=3", "--", "--dry-run", "-"},
       [](const zu::Settings& s) { return !s.fSubdirs && !s.fDryRun && s.command.nVerbosity == 2; },
       {"-x", "/s", "v=3", "--", "--dry-run", "-"},
       ""},
      {{"/s", "--", "/q"}, [](const zu::Settings& s) { return s.fSubdirs && !s.command.fQuery; }, {"/q"}, ""},
      // An argument beginning with '/' is a switch only when it is one of
      // the six exactly: paths, and the other keys with a value, are paths.
      {{"/var/log/*.log"}, nullptr, {"/var/log/*.log"}, ""},
      {{"/srv/x"}, nullptr, {"/srv/x"}, ""},
      {{"/bin/z*"}, nullptr, {"/bin/z*"}, ""},
      {{"/proc/1/*"}, nullptr, {"/proc/1/*"}, ""},
      {{"/dev/null"}, nullptr, {"/dev/null"}, ""},
      {{"/sub"}, nullptr, {"/sub"}, ""},
      {{"/v3"}, [](const zu::Settings& s) { return s.command.nVerbosity == 2; }, {"/v3"}, ""},
      {{"/v"}, nullptr, {"/v"}, ""},
      {{"/wsaved"}, [](const zu::Settings& s) { return s.command.execMode == zu::ExecMode::SHELL; }, {"/wsaved"}, ""},
      {{"/PINC"}, [](const zu::Settings& s) { return s.pszPathVar == nullptr; }, {"/PINC"}, ""},
      {{"/pa.h"}, nullptr, {"/pa.h"}, ""},
      {{"/"}, nullptr, {"/"}, ""},
      {{"//srv/x"}, nullptr, {"//srv/x"}, ""},
      {{"./-x"}, nullptr, {"./-x"}, ""},
      // Anything else beginning with '-' is refused, naming it.
      {{"-n"}, nullptr, {}, "zu: -n" + unknown + "-n\n"},
      {{"-x"}, nullptr, {}, "zu: -x" + unknown + "-x\n"},
      {{"-s"}, nullptr, {}, "zu: -s" + unknown + "-s\n"},
      {{"--dry"}, nullptr, {}, "zu: --dry" + unknown + "--dry\n"},
      {{"--dry-run=yes"}, nullptr, {}, "zu: --dry-run=yes" + unknown + "--dry-run=yes\n"},
      {{"---"}, nullptr, {}, "zu: ---" + unknown + "---\n"},
      // -c and -0 are exact: -c0 is not "-c -0", so it is refused rather than
      // taken for one of them.
      {{"-cx"}, nullptr, {}, "zu: -cx" + unknown + "-cx\n"},
      {{"-c0"}, nullptr, {}, "zu: -c0" + unknown + "-c0\n"},
      {{"-0c"}, nullptr, {}, "zu: -0c" + unknown + "-0c\n"},
      {{"-C"}, nullptr, {}, "zu: -C" + unknown + "-C\n"},
      {{"-"},
       nullptr,
       {},
       "zu: -" + unknown + "-, and without any file specification the names are read from standard input\n"},
      {{"--help"},
       nullptr,
       {},
       "zu: --help: the usage screen is shown by zu --help alone; a file of that name is written ./--help\n"},
      {{"-h"},
       nullptr,
       {},
       "zu: -h: the usage screen is shown by zu --help alone; a file of that name is written ./-h\n"},
      {{"--version"},
       nullptr,
       {},
       "zu: --version: the version is shown by zu --version alone; a file of that name is written ./--version\n"},
      {{"-\033[2J"}, nullptr, {}, "zu: -\\033[2J" + unknown + "-\\033[2J\n"},  // shown escaped
      {{"*.txt", "-n"}, nullptr, {}, "zu: -n" + unknown + "-n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Each row starts from the defaults; otherwise an option set by one row would satisfy the
    // check of another.
    s_ = zu::Settings();
    std::string refusal;
    try {
      Read(c.args);
    } catch (const zu::OptionError& e) {
      refusal = std::string(e.GetText()) + "\n";
    }
    EXPECT_EQ(refusal, c.refusal);
    // A refused row ends here, because arguments before the refused one have already been applied:
    // {"*.txt", "-n"} leaves *.txt among the specifications although the row lists none.
    if (!c.refusal.empty()) continue;
    std::vector<std::string> specs;
    for (const auto& spec : s_.specs) {
      specs.push_back(spec.text);
      EXPECT_NE(spec.pattern.pBuffer, nullptr) << spec.text;
    }
    EXPECT_EQ(specs, c.specs);
    // A null check means that the row is about its specifications or its refusal, not about a
    // setting.
    if (c.option != nullptr) {
      EXPECT_TRUE(c.option(s_));
    }
  }
}

TEST_F(OptionsTest, Verbosity) {
  struct Case {
    std::vector<std::string> args;
    uint32_t verbosity;
    bool walkVerbose;
  };
  // The value is held to 32 signed bits: 9999999999 becomes 2147483647 instead of wrapping. A
  // number of twenty digits, too large for 64 bits, is refused in the test of bad values. A blank
  // before the digits is accepted.
  const Case cases[] = {
      {{"v=3"}, 3, false},
      {{"v= 4"}, 4, false},
      {{"v=10", "v=2"}, 2, true},  // the walker's echo stays on
      {{"v=9999999999"}, INT32_MAX, true},
  };
  for (const auto& c : cases) {
    s_ = zu::Settings();
    Read(c.args);
    EXPECT_EQ(s_.command.nVerbosity, c.verbosity) << c.args[0];
    EXPECT_EQ(s_.fWalkVerbose, c.walkVerbose) << c.args[0];
  }
}

// Nothing is reset between the steps. The mode is a single field, so the last mode option wins,
// and a mode that takes a name replaces the earlier name with its own: saved.sh, then jobs, then
// other.
TEST_F(OptionsTest, LaterExecutionModeReplacesEarlier) {
  Read({"/x", "/b"});
  EXPECT_EQ(s_.command.execMode, zu::ExecMode::BATCH);
  Read({"w=saved.sh"});
  EXPECT_EQ(s_.command.execMode, zu::ExecMode::SAVED_BATCH);
  EXPECT_STREQ(s_.command.pszSaveName, "saved.sh");
  Read({"+x"});
  EXPECT_EQ(s_.command.execMode, zu::ExecMode::SPAWN);
  Read({"J=jobs"});
  EXPECT_EQ(s_.command.execMode, zu::ExecMode::JOB_LIST);
  EXPECT_STREQ(s_.command.pszSaveName, "jobs");
  Read({"w=other"});
  EXPECT_EQ(s_.command.execMode, zu::ExecMode::SAVED_BATCH);
  EXPECT_STREQ(s_.command.pszSaveName, "other");
}

TEST_F(OptionsTest, NewOptions) {
  Read({"-0", "j=3", "J=-"});
  EXPECT_TRUE(s_.fNulInput);
  EXPECT_EQ(s_.command.nJobs, 3);
  // "J=-" must leave the same text as the constant, since that name is what marks the job list as
  // going to standard output.
  EXPECT_STREQ(s_.command.pszSaveName, zu::JOB_LIST_TO_STDOUT);
  Read({"j=0"});
  EXPECT_EQ(s_.command.nJobs, 0) << "resolved to the cores when every option is known";
  // The largest count that is accepted; j=1025 is refused in the test of bad values.
  Read({"j=1024"});
  EXPECT_EQ(s_.command.nJobs, 1024);
}

// Each pair differs only in case but fills unrelated fields: P= names an environment variable and
// p= a file, S= gives separators and s= a size.
TEST_F(OptionsTest, KeysAreCaseSensitive) {
  Read({"P=INCLUDE", "S=,:", "s=10", "p=a.h"});
  // The name of the variable is kept, not its value; whether it is set is checked later by
  // FinishSettings.
  EXPECT_STREQ(s_.pszPathVar, "INCLUDE");
  EXPECT_EQ(s_.separators, ",:");
  EXPECT_EQ(s_.selection.critEqual.cbSize, 10u);
  ASSERT_EQ(s_.specs.size(), 1u);
  EXPECT_EQ(s_.specs[0].text, "a.h");
}

// '}' fills the lower bound, '{' the upper bound and '=' the exact size. 5000000000 does not fit
// in 32 bits, and 17179869183G is (2^34 - 1) * 2^30, the last whole number of G below 2^64.
TEST_F(OptionsTest, SizesAreSixtyFourBitWithSuffixes) {
  Read({"s}5000000000", "s{17179869183G", "s=2k"});
  EXPECT_EQ(s_.selection.critAtLeast.cbSize, 5000000000ull);
  EXPECT_EQ(s_.selection.critAtMost.cbSize, 17179869183ull << 30);
  EXPECT_EQ(s_.selection.critEqual.cbSize, 2048u);
}

// Letters count in either case, and repeated options of one kind add up: a!R and then a!s exclude
// both attributes. Each operator has its own field.
TEST_F(OptionsTest, AttributeLettersAccumulate) {
  Read({"a+HS", "a+R", "a!R", "a!s", "a$h", "a=rh"});
  // The a+ options alone already give these three bits, so this line cannot show what a= and a$
  // add. The loop below therefore tries each of them on fresh settings.
  EXPECT_EQ(s_.ulFindAttr, zu::FILE_HIDDEN | zu::FILE_SYSTEM | zu::FILE_READONLY);
  EXPECT_EQ(s_.selection.critNoneOf.ulAttr, zu::FILE_READONLY | zu::FILE_SYSTEM);
  EXPECT_EQ(s_.selection.critAnyOf.ulAttr, zu::FILE_HIDDEN);
  EXPECT_EQ(s_.selection.critEqual.ulAttr, zu::FILE_READONLY | zu::FILE_HIDDEN);
  // What a= and a$ ask for, the search must return; a! asks for nothing.
  for (const char* arg : {"a=H", "a$H", "a+H"}) {
    s_ = zu::Settings();
    Read({arg});
    EXPECT_EQ(s_.ulFindAttr, zu::FILE_HIDDEN) << arg;
  }
  s_ = zu::Settings();
  Read({"a!HS"});
  EXPECT_EQ(s_.ulFindAttr, 0u);
}

// One exclusion is read before /r and one after it; both must be counted and compiled. Whether /r
// was given at all is judged later by FinishSettings, once the order no longer matters.
TEST_F(OptionsTest, ExclusionsAndRegexInAnyOrder) {
  Read({"x=obj/.*\\.obj", "/r", "x=a"});
  EXPECT_TRUE(s_.fRegex);
  EXPECT_EQ(s_.cExcludes, 2u);
  ASSERT_EQ(s_.selection.aExcludePatterns.size(), 2u);
  EXPECT_NE(s_.selection.aExcludePatterns[0].pBuffer, nullptr);
  EXPECT_NE(s_.selection.aExcludePatterns[1].pBuffer, nullptr);
}

TEST_F(OptionsTest, MoreThanFiftySpecificationsAreKept) {
  std::vector<std::string> args;
  for (int i = 0; i < 60; ++i) args.push_back(Numbered("f", i, ".txt"));
  Read(args);
  ASSERT_EQ(s_.specs.size(), 60u);
  // Checking the last entry as well as the count shows that the late ones are stored in order and
  // not overwritten.
  EXPECT_EQ(s_.specs[59].text, "f59.txt");
}

TEST_F(OptionsTest, DateWindowThenLowerBoundKeepsTheUpper) {
  Read({"d=6/14/1995"});
  EXPECT_TRUE(s_.fDateOption) << "commands started from now on see TZ=GMT";
  // The bounds are copied here because the next Read changes the lower one in place.
  const zu::TIMEVAL from = s_.selection.critAtLeast.tmWrite;
  const zu::TIMEVAL to = s_.selection.critAtMost.tmWrite;
  // A plain date covers its whole day with both ends included: 00:00:00 to 23:59:59 is 86400 - 1
  // seconds.
  EXPECT_EQ(to - from, 86399);
  // '}' sets only the lower bound, so the upper one from the d= window must survive. June 1 lies
  // before June 14, hence the smaller value.
  Read({"d}6/1/1995"});
  EXPECT_EQ(s_.selection.critAtMost.tmWrite, to);
  EXPECT_LT(s_.selection.critAtLeast.tmWrite, from);
  // Access and creation times have bounds of their own. Each option fills one side, and the side
  // not given stays 0, which stands for no bound.
  Read({"l{6/1/1995", "c}6/2/1995"});
  EXPECT_NE(s_.selection.critAtMost.tmAccess, 0);
  EXPECT_EQ(s_.selection.critAtLeast.tmAccess, 0);
  EXPECT_NE(s_.selection.critAtLeast.tmCreate, 0);
  EXPECT_EQ(s_.selection.critAtMost.tmCreate, 0);
}

TEST_F(OptionsTest, RelativeDatesReadTheGivenClock) {
  Read({"d=today"});
  const zu::TIMEVAL from = s_.selection.critAtLeast.tmWrite;
  // The clock moves by exactly one day, so the start of "today" must move by the same 86400
  // seconds; a reader that used the real time would not follow it.
  clock_.Set(NOW + 86400);
  s_ = zu::Settings();
  Read({"d=today"});
  EXPECT_EQ(s_.selection.critAtLeast.tmWrite - from, 86400);
}

TEST_F(OptionsTest, ADateThatCannotBeReadIsATimeError) {
  for (const char* pszArg : {"d=bad", "l}13/45/95", "c{1/1/2108"}) {
    SCOPED_TRACE(pszArg);
    s_ = zu::Settings();
    try {
      Read({pszArg});
      // Reached only if nothing was thrown, that is, if the bad date was accepted.
      ADD_FAILURE() << "taken";
    } catch (const zu::CTimeException& e) {
      // pszArg + 2 skips the key and the operator, so "d=bad" must give a text that starts with
      // "Time Error: bad ". rfind at position 0 is a prefix test; the wording after it is left
      // open.
      EXPECT_EQ(std::string(e.GetText()).rfind(std::string("Time Error: ") + (pszArg + 2) + " ", 0), 0u) << e.GetText();
    }
  }
}

TEST_F(OptionsTest, BadValuesAreRefusedWithOneLine) {
  // Shared ends of the messages: a row puts "zu: " and the argument in front. A well-formed
  // negative size has a message of its own, while a malformed one such as " -0x" gets this one.
  const std::string size =
      ": the size must be a decimal number of bytes, with an optional k, M or G (1024, 1024^2, 1024^3)\n";
  const std::string attr = ": attribute letters are A, R, H and S\n";
  struct Case {
    const char* pszArg;
    std::string message;
  } cases[] = {
      {"v=abc", "zu: v=abc: the verbosity must be a number\n"},
      {"v=", "zu: v=: the verbosity must be a number\n"},
      {"v=3x", "zu: v=3x: the verbosity must be a number\n"},
      {"v=99999999999999999999", "zu: v=99999999999999999999: the verbosity must be a number\n"},
      {"v=-1", "zu: v=-1: the verbosity cannot be negative\n"},
      {"w=", "zu: w=: the name of the batch file to save must follow\n"},
      {"J=", "zu: J=: the name of the job list (or - for standard output) must follow\n"},
      {"j=", "zu: j=: the number of jobs must be a number, 0 for one per core\n"},
      {"j=x", "zu: j=x: the number of jobs must be a number, 0 for one per core\n"},
      {"j=-1", "zu: j=-1: the number of jobs must be a number, 0 for one per core\n"},
      {"j=1025", "zu: j=1025: at most 1024 jobs run at once\n"},
      {"a=X", std::string("zu: a=X") + attr},
      {"a!RQ", std::string("zu: a!RQ") + attr},
      {"a$1", std::string("zu: a$1") + attr},
      {"a+Z", std::string("zu: a+Z") + attr},
      {"a=\033", std::string("zu: a=\\033") + attr},  // shown escaped
      {"a=R,H", std::string("zu: a=R,H") + attr},
      {"a=RX", std::string("zu: a=RX") + attr},
      {"a$R H", std::string("zu: a$R H") + attr},
      {"a=", std::string("zu: a=") + attr},
      {"a!", std::string("zu: a!") + attr},
      {"s=", std::string("zu: s=") + size},
      {"s=abc", std::string("zu: s=abc") + size},
      {"s}1.5", std::string("zu: s}1.5") + size},
      {"s{10KB", std::string("zu: s{10KB") + size},
      {"s=1T", std::string("zu: s=1T") + size},
      {"s=17179869184G", std::string("zu: s=17179869184G") + size},
      {"s{-5", "zu: s{-5: a size cannot be negative\n"},
      {"s}-1k", "zu: s}-1k: a size cannot be negative\n"},
      {"s= -0x", std::string("zu: s= -0x") + size},
  };
  // Refusal starts from fresh settings each time, so the order of the rows does not matter.
  for (const auto& c : cases) {
    EXPECT_EQ(Refusal(c.pszArg), c.message) << c.pszArg;
  }
  // A refused attribute value changes nothing.
  Refusal("a=RX");
  // The valid R comes before the bad X. Both fields still being 0 shows that the whole value is
  // checked before a letter is applied; reading s_ works here because Refusal does not reset it on
  // the way out.
  EXPECT_EQ(s_.selection.critEqual.ulAttr, 0u);
  EXPECT_EQ(s_.ulFindAttr, 0u);
}

TEST_F(OptionsTest, ARegularExpressionThatDoesNotCompileIsRefused) {
  // Neither case gives /r, so the expression is compiled, and refused, while the argument is being
  // read.
  for (const std::string arg : {"a\\(b", "x=[z"}) {
    SCOPED_TRACE(arg);
    const std::string message = Refusal(arg);
    // The message shows the expression between the anchors ^ and $, without the key: "x=[z" is
    // reported as "^[z$".
    const std::string anchored = arg[0] == 'x' ? "^[z$" : "^a\\(b$";  // as written
    const std::string tail = " Compiling Regular Expression: " + anchored + "\n";
    // Requires some text before the tail, and keeps the subtraction in the next line from wrapping
    // below zero. What that text says is not compared.
    ASSERT_GT(message.size(), tail.size()) << message;
    EXPECT_EQ(message.substr(message.size() - tail.size()), tail);
  }
}

TEST(ParseSizeValueTest, NumbersWithSuffixes) {
  struct Case {
    const char* pszText;
    // Empty when the text must be refused. Of the overflow rows, 18014398509481984k is 2^54 * 2^10
    // = 2^64, one more than fits.
    std::optional<uint64_t> value;
  } cases[] = {
      {"0", 0},
      {"10", 10},
      {"+5", 5},
      {" 7", 7},
      {"2k", 2048},
      {"2K", 2048},
      {"3m", 3u << 20},
      {"3M", 3u << 20},
      {"1g", 1ull << 30},
      {"1G", 1ull << 30},
      {"0k", 0},
      {"5000000000", 5000000000ull},
      {"17179869183G", 17179869183ull << 30},  // the largest that fits
      {"-0", 0},
      // Negative sizes are refused (they would wrap into huge ones).
      {"-1", std::nullopt},
      {"-1k", std::nullopt},
      {"-9223372036854775806", std::nullopt},
      // Overflow.
      {"17179869184G", std::nullopt},
      {"-17179869184G", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"18014398509481984k", std::nullopt},
      // Junk.
      {"", std::nullopt},
      {"k", std::nullopt},
      {"-", std::nullopt},
      {"-k", std::nullopt},
      {"1.5", std::nullopt},
      {"1kk", std::nullopt},
      {"1 k", std::nullopt},
      {"1 ", std::nullopt},
      {"0x10", std::nullopt},
      {"1KB", std::nullopt},
      {"1T", std::nullopt},
      {"--1", std::nullopt},
      {"12abc", std::nullopt},
  };
  for (const auto& c : cases) {
    // A start value that no row expects, so a parser that returns true without storing a result is
    // caught.
    uint64_t value = 12345;
    const bool fOk = zu::ParseSizeValue(c.pszText, &value);
    EXPECT_EQ(fOk, c.value.has_value()) << '"' << c.pszText << '"';
    // Both conditions are needed: a refused row has no expected value to read, and a failed parse
    // gives no result to compare.
    if (c.value && fOk) {
      EXPECT_EQ(value, *c.value) << '"' << c.pszText << '"';
    }
  }
}

TEST_F(OptionsTest, FinishSettingsChecksWhatNeedsEveryOption) {
  env_.Set("ZU_TEST_SET_VAR", "/a;/b");
  // Removed explicitly, so that the row for an unset variable does not depend on the environment
  // the tests run in.
  env_.Set("ZU_TEST_UNSET_VAR", std::nullopt);
  const std::string parallel =
      ": questions and prompts (/q, ?, &, @'prompt') cannot be asked while commands run in parallel\n";
  // The complete message, the same in either order of the arguments: the conflict is found after
  // reading, so "-0 *.c" and "*.c -0" are refused alike.
  const std::string nul =
      "zu: -0: names separated by NUL bytes are read from standard input, so no file specification or P= may be "
      "given\n";
  struct Case {
    const char* pszCommand;
    std::vector<std::string> args;
    // An empty message means that FinishSettings must accept the row. The j=1 row shows that
    // questions are refused only when more than one job would run.
    std::string message;
  } cases[] = {
      {"rm @n", {"x=a"}, "Exclude Spec only valid if Regular Expressions are enabled +r \n"},
      {"rm @n", {"x=a", "/r"}, ""},
      {"rm @n", {"/r", "x=a"}, ""},
      {"rm @n",
       {"P=ZU_TEST_UNSET_VAR"},
       "zu: P=ZU_TEST_UNSET_VAR: the environment variable ZU_TEST_UNSET_VAR is not set\n"},
      {"rm @n", {"P=ZU_TEST_SET_VAR", "*.h"}, ""},
      {"rm @n", {"-0"}, ""},
      {"rm @n", {"-0", "*.c"}, nul},
      {"rm @n", {"*.c", "-0"}, nul},
      {"rm @n", {"-0", "P=ZU_TEST_SET_VAR"}, nul},
      {"rm @n", {"j=2"}, ""},
      {"rm @n", {"j=2", "/q"}, "zu: j=2" + parallel},
      {"rm @n;?ls", {"j=2"}, "zu: j=2" + parallel},
      {"rm @n;&ls", {"j=3"}, "zu: j=3" + parallel},
      {"mv @n @'To?'", {"j=2"}, "zu: j=2" + parallel},
      {"rm @n,?ls", {"j=2"}, ""},  // the separators came later: "?" is not a prefix here
      {"rm @n,?ls", {"j=2", "S=,"}, "zu: j=2" + parallel},
      {"rm @n", {"j=1", "/q"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pszCommand << " " << c.args[0]);
    EXPECT_EQ(Finish(c.pszCommand, c.args), c.message);
  }
}

// The template is split after the options are read. With S=, "a,b;c" gives "a" and "b;c"; with the
// default separators it gives "a,b" and "c". Both make two parts, so the last case tells them
// apart: "a,b,c" stays one command by default.
TEST_F(OptionsTest, FinishSettingsParsesTheTemplateWithTheLastSeparators) {
  EXPECT_EQ(Finish("a,b;c", {"S=,"}), "");
  ASSERT_EQ(s_.command.tmpl.subcommands.size(), 2u);
  EXPECT_EQ(Finish("a,b;c", {}), "");
  EXPECT_EQ(s_.command.tmpl.subcommands.size(), 2u);
  EXPECT_EQ(Finish("a,b,c", {}), "");
  EXPECT_EQ(s_.command.tmpl.subcommands.size(), 1u);
}

TEST_F(OptionsTest, JobsOnePerCoreAndNoneBesideABatchScript) {
  sysinfo_.nProcessors = 6;
  EXPECT_EQ(Finish("rm @n", {"j=0"}), "");
  EXPECT_EQ(s_.command.nJobs, 6);
  // No more than the limit on open files allows.
  sysinfo_.nJobLimit = 5;
  // j=0 first becomes the 6 processors and is then cut to the limit of 5. An explicit j=9 is cut
  // in the same way, without a refusal.
  EXPECT_EQ(Finish("rm @n", {"j=0"}), "");
  EXPECT_EQ(s_.command.nJobs, 5);
  EXPECT_EQ(Finish("rm @n", {"j=9"}), "");
  EXPECT_EQ(s_.command.nJobs, 5);
  // Raised again so that the limit plays no part below. The refusal then names j=6, which shows
  // that the 0 is resolved before the check for questions.
  sysinfo_.nJobLimit = 1024;
  // With questions, j=0 is refused wherever it means more than one job.
  EXPECT_EQ(Finish("rm @n", {"j=0", "/q"}),
            "zu: j=6: questions and prompts (/q, ?, &, @'prompt') cannot be asked "
            "while commands run in parallel\n");
  sysinfo_.nProcessors = 1;
  EXPECT_EQ(Finish("rm @n", {"j=0", "/q"}), "") << "one processor: one job";
  // The batch modes run one script: their commands are never parallel.
  for (const char* pszMode : {"/b", "w=saved", "J=jobs"}) {
    EXPECT_EQ(Finish("rm @n", {"j=4", pszMode}), "") << pszMode;
    // The 4 that was asked for is replaced by 1, so later code can rely on nJobs alone.
    EXPECT_EQ(s_.command.nJobs, 1) << pszMode;
  }
  // The spawn mode keeps its jobs. nProcessors is still 1 here, so an explicit count is not held
  // down to the number of processors.
  EXPECT_EQ(Finish("rm @n", {"j=4", "/x"}), "");
  EXPECT_EQ(s_.command.nJobs, 4);
}

}  // namespace
}  // namespace zutest
