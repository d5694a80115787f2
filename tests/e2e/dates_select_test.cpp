// End to end: date options over real file times (local wall clock, summer and
// winter time), the zone the commands see, malformed dates, size bounds over
// a large sparse file, attribute sets, and creation times on a volume that
// keeps none.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "helpers/harness.h"

namespace zutest {
namespace {

const char* const ZONE = "TZ=America/New_York";

// Runs zu with "echo @f" over the arguments in dir, TZ set, on top of the
// options o (a fake clock, say); gives the names echoed, sorted.
std::vector<std::string> Selected(const std::string& dir, std::vector<std::string> args, RunOptions o = {},
                                  int* pStatus = nullptr, std::string* pErr = nullptr) {
  args.insert(args.begin(), "echo @f");
  args.push_back("v=1");
  o.cwd = dir;
  o.env.push_back(ZONE);
  const RunResult r = RunZu(args, o);
  if (pStatus != nullptr) *pStatus = r.status;
  if (pErr != nullptr) *pErr = r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return Sorted(Lines(r.out));
}

// Sets a file's last-write and last-access times as a New York wall-clock
// reading.
void Touch(const TempTree& tree, const std::string& rel, const std::string& when) {
  ASSERT_EQ(Shell("TZ=America/New_York touch -d " + ShellQuote(when) + " " + ShellQuote(tree.Abs(rel))), 0);
}

struct SelectCase {
  std::vector<std::string> options;
  std::vector<std::string> names;
};

TEST(DateOptions, WallClockWindowsInSummerAndWinter) {
  TempTree tree;
  tree.Write("summer.txt", "s");
  tree.Write("winter.txt", "w");
  tree.Write("old.txt", "o");
  Touch(tree, "summer.txt", "2026-07-04 12:00:00");  // daylight saving time
  Touch(tree, "winter.txt", "2026-01-15 12:00:00");  // standard time
  Touch(tree, "old.txt", "1995-06-14 15:30:44");

  const SelectCase cases[] = {
      {{"d=7/4/2026"}, {"summer.txt"}},
      {{"d=7/4/26"}, {"summer.txt"}},
      {{"d=1/15/2026"}, {"winter.txt"}},
      {{"d=6/14/95"}, {"old.txt"}},
      // The hour as read on the wall clock, in either season.
      {{"d=7/4/2026-12"}, {"summer.txt"}},
      {{"d=1/15/2026-12"}, {"winter.txt"}},
      {{"d=7/4/2026-11"}, {}},
      {{"d=1/15/2026-17"}, {}},
      // Both ends inclusive.
      {{"d}7/4/2026-12:00:00"}, {"summer.txt"}},
      {{"d}7/4/2026-12:00:01"}, {}},
      {{"d{7/4/2026-12:00:00"}, {"old.txt", "summer.txt", "winter.txt"}},
      {{"d{7/4/2026-11:59:59"}, {"old.txt", "winter.txt"}},
      {{"d{1/15/2026-12:00"}, {"old.txt", "winter.txt"}},
      {{"d}1/1/2026", "d{12/31/2026"}, {"summer.txt", "winter.txt"}},
      {{"d}1/1/2000"}, {"summer.txt", "winter.txt"}},
      {{"d{12/31/1999"}, {"old.txt"}},
      {{"d}7/5/2026", "d{7/1/2026"}, {}},
      // Last access was set with the write time.
      {{"l=1/15/2026"}, {"winter.txt"}},
      // A later option of the same kind replaces the bound it sets.
      {{"d}1/1/2027", "d}1/1/2026"}, {"summer.txt", "winter.txt"}},
  };
  for (const SelectCase& c : cases) {
    std::vector<std::string> args{"*.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(Selected(tree.Path(), args), c.names) << Joined(c.options);
  }
}

TEST(DateOptions, RelativeWordsAtAFixedNow) {
  // Sunday 06/14/2026 15:30:45 in New York.
  RunOptions fixedNow;
  if (!UseFakeClock(fixedNow, "2026-06-14 15:30:45")) GTEST_SKIP() << "faketime is not installed";
  TempTree tree;
  for (const char* name : {"morning", "hour", "yest", "week", "next"}) tree.Write(name);
  Touch(tree, "morning", "2026-06-14 08:00:00");
  Touch(tree, "hour", "2026-06-14 15:10:00");
  Touch(tree, "yest", "2026-06-13 20:00:00");
  Touch(tree, "week", "2026-06-05 12:00:00");
  Touch(tree, "next", "2026-06-18 09:00:00");

  const SelectCase cases[] = {
      // Today falls on a Sunday: its window is still the day.
      {{"d=today"}, {"hour", "morning"}},
      {{"d=thisweek"}, {"hour", "morning", "next"}},
      {{"d=lastweek"}, {"yest"}},
      {{"d=lastweek-1"}, {"week"}},
      {{"d=yesterday"}, {"yest"}},
      {{"d=thishour"}, {"hour"}},
      {{"d}today-1"}, {"hour", "morning", "next", "yest"}},
      {{"d}startoflastweek"}, {"hour", "morning", "next", "yest"}},
      {{"d{yesterday"}, {"week"}},
      {{"d}8:00"}, {"hour", "morning", "next"}},
      {{"d}8:00:01"}, {"hour", "next"}},
      {{"d}now"}, {"next"}},
      {{"d}1/1/2026", "d{6/13/2026-23:59:59"}, {"week", "yest"}},
  };
  for (const SelectCase& c : cases) {
    std::vector<std::string> args{"*"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(Selected(tree.Path(), args, fixedNow), c.names) << Joined(c.options);
  }
}

// A date bound in the first hours of 1980-01-01, before the earliest time
// value, is that earliest value: the window of the day still holds the day's
// later files.
TEST(DateOptions, TheFirstDayOf1980) {
  TempTree tree;
  tree.Write("noon.txt");
  tree.Write("next.txt");
  Touch(tree, "noon.txt", "1980-01-01 12:00:00");
  Touch(tree, "next.txt", "1980-01-02 12:00:00");
  const SelectCase cases[] = {
      {{"*.txt", "d=1/1/1980"}, {"noon.txt"}},
      {{"*.txt", "d=1/1/80"}, {"noon.txt"}},
      {{"*.txt", "d}1/1/1980"}, {"next.txt", "noon.txt"}},
      {{"*.txt", "d{1/1/1980-23:59:59"}, {"noon.txt"}},
      {{"*.txt", "d{1/1/1980"}, {}},
  };
  for (const SelectCase& c : cases) EXPECT_EQ(Selected(tree.Path(), c.options), c.names) << Joined(c.options);
}

TEST(DateOptions, DatesPast2038) {
  TempTree tree;
  tree.Write("2030.txt");
  tree.Write("2040.txt");
  Touch(tree, "2030.txt", "2030-01-01");
  Touch(tree, "2040.txt", "2040-01-01");

  const SelectCase cases[] = {
      {{"d}1/1/2040"}, {"2040.txt"}},
      {{"d}1/1/2040-0:0:1"}, {}},
      {{"d{12/31/2039"}, {"2030.txt"}},
      // Both ends inclusive: the 2040 file is stamped exactly at midnight.
      {{"d{1/1/2040"}, {"2030.txt", "2040.txt"}},
      {{"d=1/1/2040"}, {"2040.txt"}},
      {{"d=1/1/30"}, {"2030.txt"}},
      {{"d}1/1/2035", "d{12/31/2107"}, {"2040.txt"}},
      {{"l}1/1/2031"}, {"2040.txt"}},
  };
  for (const SelectCase& c : cases) {
    std::vector<std::string> args{"*.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(Selected(tree.Path(), args), c.names) << Joined(c.options);
  }

  // A year past 2107 is the time error, not a bound that lets every file in.
  const std::string marker = tree.Abs("ran");
  RunOptions o;
  o.cwd = tree.Path();
  o.env = {ZONE};
  const RunResult r = RunZu({"touch " + ShellQuote(marker), "*.txt", "d}1/1/2108"}, o);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "Time Error: 1/1/2108 -1\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(tree.Exists("ran"));
}

TEST(DateOptions, WindowReportInThe22ndCentury) {
  TempTree tree;
  tree.Write("a.txt");
  RunOptions o = InDir(tree, {ZONE});
  // Monday 03/01/2100 12:00:00 in New York: yesterday was Sunday the 28th
  // (2100 has no leap day), and its window is that day.
  if (!UseFakeClock(o, "2100-03-01 12:00:00")) GTEST_SKIP() << "faketime is not installed";
  const RunResult r = RunZu({"echo @f", "a.txt", "d=yesterday", "c=2/29/2100", "l}12/31/2107-23:59:59", "v=5"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_GE(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0], "Creation Date Range: 03/01/00 00:00:00-><-03/01/00 23:59:59");
  EXPECT_EQ(lines[1], "Last Access Date Range: 12/31/07 23:59:59->");
  EXPECT_EQ(lines[2], "Last Modify Date Range: 02/28/00 00:00:00-><-02/28/00 23:59:59");
}

TEST(DateOptions, CommandsSeeGmtOnlyAfterADateOption) {
  TempTree tree;
  tree.Write("a.txt");
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"echo @f $TZ", "a.txt"}, "a.txt America/New_York\n"},
      {{"echo @f $TZ", "a.txt", "s}0", "a!H"}, "a.txt America/New_York\n"},
      {{"echo @f $TZ", "a.txt", "d}1/1/2000"}, "a.txt GMT\n"},
      {{"echo @f $TZ", "a.txt", "c{12/31/2037"}, "a.txt GMT\n"},
      {{"echo @f $TZ", "a.txt", "l}6/14"}, "a.txt GMT\n"},  // an invalid date sets it too
      {{"echo @f $TZ", "a.txt", "d}1/1/2000", "/b"}, "a.txt GMT\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("v=1");
    RunOptions o;
    o.cwd = tree.Path();
    o.env = {ZONE};
    const RunResult r = RunZu(args, o);
    EXPECT_EQ(r.status, 0) << Joined(c.args) << r.err;
    EXPECT_EQ(r.out, c.out) << Joined(c.args);
  }
}

TEST(DateOptions, MalformedDateEndsTheRunBeforeAnything) {
  TempTree tree;
  tree.Write("a.txt");
  const std::string marker = tree.Abs("ran");
  const struct {
    std::vector<std::string> options;
    std::string err;
  } cases[] = {
      {{"d=(6/14/95)"}, "Time Error: (6/14/95) -1\n"},
      {{"d="}, "Time Error:  -1\n"},
      {{"c}6/14/95-24:00"}, "Time Error: 6/14/95-24:00 -1\n"},
      {{"l{13/01/95"}, "Time Error: 13/01/95 -1\n"},
      {{"d=Garbage"}, "Time Error: Garbage -1\n"},
      {{"d}1/1/2026", "/b", "d=6/32/2026"}, "Time Error: 6/32/2026 -1\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"touch " + ShellQuote(marker) + " @f", "a.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunOptions o;
    o.cwd = tree.Path();
    o.env = {ZONE};
    const RunResult r = RunZu(args, o);
    EXPECT_EQ(r.status, 255) << Joined(c.options);
    EXPECT_EQ(r.err, c.err) << Joined(c.options);
    EXPECT_EQ(r.out, "") << Joined(c.options);  // no totals either
    EXPECT_FALSE(tree.Exists("ran")) << Joined(c.options);
    EXPECT_EQ(tree.List(), std::vector<std::string>{"a.txt"}) << "no batch file left behind";
  }
}

TEST(SizeOptions, BoundsAre64Bit) {
  TempTree tree;
  tree.Write("empty");
  tree.Write("small", std::string(100, 'x'));
  tree.Write("big");
  ASSERT_EQ(Shell("truncate -s 5G " + ShellQuote(tree.Abs("big"))), 0);  // sparse

  const SelectCase cases[] = {
      {{"s=100"}, {"small"}},
      {{"s=5368709120"}, {"big"}},
      {{"s=1073741824"}, {}},  // 5 GiB in the low 32 bits only
      {{"s}5000000000"}, {"big"}},
      {{"s}100"}, {"big", "small"}},
      {{"s}101"}, {"big"}},
      {{"s{100"}, {"empty", "small"}},
      {{"s{99"}, {"empty"}},
      {{"s{4294967296"}, {"empty", "small"}},
      {{"s{17179869183G"}, {"big", "empty", "small"}},
      {{"s=0", "s}0", "s{0"}, {"big", "empty", "small"}},
      {{"s}101", "s{5368709120"}, {"big"}},
      {{"s}5368709121"}, {}},
  };
  for (const SelectCase& c : cases) {
    std::vector<std::string> args{"*"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(Selected(tree.Path(), args), c.names) << Joined(c.options);
  }
}

TEST(AttributeOptions, ReadOnlyAndHidden) {
  TempTree tree;
  tree.Write("ro.txt");
  tree.Write("rw.txt");
  tree.Write("hid.txt");
  ASSERT_EQ(Shell("chmod a-w " + ShellQuote(tree.Abs("ro.txt"))), 0);
  if (Shell("setfattr -n user.DOSATTRIB -v '\"0x2\"' " + ShellQuote(tree.Abs("hid.txt")) + " 2>/dev/null") != 0) {
    GTEST_SKIP() << "no user extended attributes here";
  }

  const SelectCase cases[] = {
      {{}, {"ro.txt", "rw.txt"}},      {{"a=R"}, {"ro.txt"}},
      {{"a=r"}, {"ro.txt"}},           {{"a=RA"}, {}},
      {{"a!R"}, {"rw.txt"}},           {{"a$R"}, {"ro.txt"}},
      {{"a$H"}, {"hid.txt"}},  // what a$ asks for, the search returns
      {{"a=H"}, {"hid.txt"}},          {{"a+H"}, {"hid.txt", "ro.txt", "rw.txt"}},
      {{"a+H", "a$H"}, {"hid.txt"}},   {{"a+H", "a!H"}, {"ro.txt", "rw.txt"}},
      {{"a+H", "a=H"}, {"hid.txt"}},   {{"a+R"}, {"ro.txt", "rw.txt"}},
      {{"a+A"}, {"ro.txt", "rw.txt"}}, {{"a!R", "a!S"}, {"rw.txt"}},
  };
  for (const SelectCase& c : cases) {
    std::vector<std::string> args{"*.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(Selected(tree.Path(), args), c.names) << Joined(c.options);
  }
}

// Dot names are hidden entries: found with the hidden bit (a+H, a$H, a=H) or
// by a wildcard whose name part begins with '.', as the shell's globbing
// finds them; "." and ".." never. /s enters a dot directory only with the
// hidden bit. Under /r the listing is that of "*", so dot names take a+H.
TEST(AttributeOptions, DotNamesAreHiddenEntries) {
  TempTree tree;
  for (const char* f :
       {"a.txt", ".bashrc", "src/x.c", "src/.env", "src/.env.local", ".config/c.txt", ".config/.inner"}) {
    tree.Write(f);
  }
  const SelectCase cases[] = {
      {{"*"}, {"a.txt"}},
      {{".*"}, {".bashrc"}},
      {{".bashrc"}, {".bashrc"}},
      {{".BASHRC"}, {".bashrc"}},
      {{"-c", "src/.env*"}, {"src/.env", "src/.env.local"}},
      {{"*", "a+H"}, {".bashrc", "a.txt"}},
      {{"*", "a$H"}, {".bashrc"}},
      {{"*", "a=H"}, {".bashrc"}},
      {{"*", "a+H", "a!H"}, {"a.txt"}},
      {{".*", "a!H"}, {}},
      {{"-c", "*", "/s"}, {"a.txt", "src/x.c"}},
      {{"-c", ".*", "/s"}, {".bashrc", "src/.env", "src/.env.local"}},
      {{"-c", "*", "/s", "a+H"},
       {".bashrc", ".config/.inner", ".config/c.txt", "a.txt", "src/.env", "src/.env.local", "src/x.c"}},
      {{"-c", "*.txt", "/s", "a$H"}, {}},  // .config is entered, but c.txt is no hidden file
      {{"*", "/d"}, {"src"}},
      {{"*", "/d", "a+H"}, {".config", "src"}},
      {{".*", "/d"}, {".config"}},
      {{".*", "/r"}, {"a.txt"}},
      {{"\\..*", "/r"}, {}},
      {{"\\..*", "/r", "a+H"}, {".bashrc"}},
  };
  for (const SelectCase& c : cases) EXPECT_EQ(Selected(tree.Path(), c.options), c.names) << Joined(c.options);
}

// A directory on a volume that keeps no birth times: a ramfs mounted for the
// test, else /dev/shm when it keeps none.
class NoBirthTimeDir {
 public:
  NoBirthTimeDir() {
    mount_ = tree_.Abs("mnt");
    tree_.Mkdir("mnt");
    if (Shell("mount -t ramfs ramfs " + ShellQuote(mount_) + " 2>/dev/null") == 0) {
      mounted_ = true;
      path_ = mount_;
    } else if (Shell("test \"$(stat -c %W /dev/shm)\" = 0") == 0) {
      shm_ = "/dev/shm/zu-nobirth-" + std::to_string(::getpid());
      Shell("mkdir -p " + ShellQuote(shm_));
      path_ = shm_;
    }
    if (!path_.empty() && Shell("touch " + ShellQuote(path_ + "/probe") + " && test \"$(stat -c %W " +
                                ShellQuote(path_ + "/probe") + ")\" = 0") != 0) {
      path_.clear();
    }
  }
  ~NoBirthTimeDir() {
    if (mounted_) {
      Shell("umount " + ShellQuote(mount_));
    } else if (!shm_.empty()) {
      Shell("rm -rf " + ShellQuote(shm_));
    }
  }
  const std::string& Path() const { return path_; }  // empty: none to be had

 private:
  TempTree tree_;
  std::string mount_;
  std::string shm_;
  std::string path_;
  bool mounted_ = false;
};

TEST(DateOptions, CreationBoundsOnAVolumeWithoutBirthTimes) {
  NoBirthTimeDir dir;
  if (dir.Path().empty()) GTEST_SKIP() << "no file system without birth times here";
  ASSERT_EQ(Shell("cd " + ShellQuote(dir.Path()) + " && echo x > a.txt && echo y > b.txt && rm -f probe"), 0);

  EXPECT_EQ(Selected(dir.Path(), {"*.txt", "c}1/1/2000"}), std::vector<std::string>{});
  EXPECT_EQ(Selected(dir.Path(), {"*.txt", "c{1/1/2000"}), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(Selected(dir.Path(), {"*.txt", "c=today"}), std::vector<std::string>{});
  EXPECT_EQ(Selected(dir.Path(), {"*.txt", "d}1/1/2000"}), (std::vector<std::string>{"a.txt", "b.txt"}));

  // Where birth times are kept, the same bound selects the new files.
  TempTree tree;
  tree.Write("a.txt", "x");
  if (Shell("test \"$(stat -c %W " + ShellQuote(tree.Abs("a.txt")) + ")\" != 0") == 0) {
    EXPECT_EQ(Selected(tree.Path(), {"*.txt", "c}1/1/2000"}), std::vector<std::string>{"a.txt"});
  }
}

}  // namespace
}  // namespace zutest
