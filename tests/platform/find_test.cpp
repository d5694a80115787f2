// Directory search: wildcard rule, attribute mask, entry records, dates.
#include "platform/find.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "helpers/harness.h"
#include "platform/filesys.h"
#include "platform/process.h"
#include "platform/oserror.h"
#include "platform_fixture.h"

namespace {

using zu::FILEFINDBUF3;

struct WildCase {
  const char* pattern;
  const char* name;
  bool match;
};

TEST(WildcardMatch, Table) {
  const WildCase cases[] = {
      {"*.txt", "notes.TXT", true},
      {"*.TXT", "notes.txt", true},
      {"NoTeS.tXt", "notes.txt", true},
      {"*.txt", "notes.txt.bak", false},
      {"*.c", "main.cc", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "abbc", false},
      {"???", "abc", true},
      {"???", "ab", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"*a*a*a", "aaaa", true},
      {"*", "anything.at.all", true},
      {"*.*", "README", true},
      {"*.*", ".profile", true},
      {"*.*", "a.b.c", true},
      {"README.*", "README", true},
      {"README.*", "readme.md", true},
      {"README.*", "READMEX", false},
      {"READ*.*", "READ", true},
      {"data", "data.bin", false},
      {"x", "y", false},
      // Only '*' and '?' are special: brackets and backslashes are bytes.
      {"[ab].txt", "a.txt", false},
      {"[ab].txt", "[AB].txt", true},
      {"a\\b", "a\\b", true},
      {"a\\*", "a*", false},
      {"a\\*", "a\\zz", true},
      // Case folding is for ASCII letters only.
      {"\xc3\x84.txt", "\xc3\xa4.txt", false},
      {"\xc3\x84.txt", "\xc3\x84.TXT", true},
      {"*.txt", "\xff\xfe.txt", true},
  };
  for (const WildCase& c : cases) {
    EXPECT_EQ(zu::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

// Every entry of one search, by name.
std::map<std::string, FILEFINDBUF3> Search(const std::string& spec, uint32_t mask, uint32_t* pFirstRc = nullptr) {
  std::map<std::string, FILEFINDBUF3> found;
  zu::HDIR hdir = nullptr;
  FILEFINDBUF3 buf;
  uint32_t rc = zu::DosFindFirst(spec.c_str(), &hdir, mask, &buf);
  if (pFirstRc != nullptr) *pFirstRc = rc;
  while (rc == zu::NO_ERROR) {
    EXPECT_EQ(found.count(buf.achName), 0u) << "returned twice: " << buf.achName;
    found[buf.achName] = buf;
    rc = zu::DosFindNext(hdir, &buf);
  }
  EXPECT_EQ(zu::DosFindNext(hdir, &buf), zu::ERROR_NO_MORE_FILES) << "the search does not stay at its end";
  zu::DosFindClose(hdir);
  return found;
}

std::set<std::string> Names(const std::map<std::string, FILEFINDBUF3>& found) {
  std::set<std::string> names;
  for (const auto& [name, buf] : found) names.insert(name);
  return names;
}

bool SetDosAttrib(const std::string& path, const std::string& value) {
  return setxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) == 0;
}

class FindTree : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.Write("plain.txt", "12345");
    tree_.Write(".hidden", "h");
    tree_.Write("ro.txt", "r");
    ASSERT_EQ(chmod(tree_.Abs("ro.txt").c_str(), 0444), 0);
    tree_.Write("wo.txt", "w");
    ASSERT_EQ(chmod(tree_.Abs("wo.txt").c_str(), 0200), 0);
    tree_.Mkdir("sub");
    tree_.Mkdir(".hdir");
    ASSERT_EQ(symlink("sub", tree_.Abs("linkdir").c_str()), 0);
    ASSERT_EQ(symlink("plain.txt", tree_.Abs("linkfile").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", tree_.Abs("dangle").c_str()), 0);
  }
  std::string All() const { return tree_.Path() + "/*"; }
  zutest::TempTree tree_;
};

TEST_F(FindTree, AttributeMaskRule) {
  using S = std::set<std::string>;
  const S files = {"plain.txt", "ro.txt", "wo.txt", "linkfile", "dangle"};
  auto with = [](S base, const S& more) {
    base.insert(more.begin(), more.end());
    return base;
  };
  struct MaskCase {
    uint32_t mask;
    S expected;
  };
  const MaskCase cases[] = {
      {zu::FILE_NORMAL, files},
      // Read-only and archive in the mask change nothing.
      {zu::FILE_READONLY | zu::FILE_ARCHIVED, files},
      {zu::FILE_HIDDEN, with(files, {".hidden"})},
      {zu::FILE_DIRECTORY, with(files, {".", "..", "sub", "linkdir"})},
      {zu::FILE_DIRECTORY | zu::FILE_HIDDEN, with(files, {".", "..", "sub", "linkdir", ".hdir", ".hidden"})},
      // Real directories only: never the link to one, never a hidden one.
      {zu::MUST_HAVE_DIRECTORY | zu::FILE_DIRECTORY, {".", "..", "sub"}},
      {zu::MUST_HAVE_DIRECTORY | zu::FILE_DIRECTORY | zu::FILE_HIDDEN, {".", "..", "sub", ".hdir"}},
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(Names(Search(All(), c.mask)), c.expected) << "mask " << c.mask;
  }
}

TEST_F(FindTree, EntryRecords) {
  const auto found = Search(All(), zu::FILE_DIRECTORY | zu::FILE_HIDDEN);
  struct AttrCase {
    const char* name;
    uint32_t attr;
  };
  // As root every file is writable; read-only comes from the owner's write bit.
  const AttrCase cases[] = {
      {"plain.txt", 0},
      {"ro.txt", zu::FILE_READONLY},
      {"wo.txt", 0},
      {".hidden", zu::FILE_HIDDEN},
      {"sub", zu::FILE_DIRECTORY},
      {".hdir", zu::FILE_DIRECTORY | zu::FILE_HIDDEN},
      {"linkdir", zu::FILE_DIRECTORY},
      {"linkfile", 0},
      {"dangle", 0},
      {".", zu::FILE_DIRECTORY},
      {"..", zu::FILE_DIRECTORY},
  };
  for (const AttrCase& c : cases) {
    auto it = found.find(c.name);
    ASSERT_NE(it, found.end()) << c.name;
    EXPECT_EQ(it->second.attrFile, c.attr) << c.name;
  }
  // A link is described by what it points to; a dangling one by itself.
  EXPECT_EQ(found.at("plain.txt").cbFile, 5u);
  EXPECT_EQ(found.at("linkfile").cbFile, 5u);
  EXPECT_EQ(found.at("dangle").cbFile, std::string("nowhere").size());
  EXPECT_EQ(found.at("sub").cbFile, 0u);
  EXPECT_NE(found.at("dangle").fdateLastWrite.day, 0u);
}

TEST_F(FindTree, DirectoriesOnlySearchNamesAndMarksDirectories) {
  const auto found = Search(All(), zu::MUST_HAVE_DIRECTORY | zu::FILE_DIRECTORY);
  ASSERT_EQ(found.count("sub"), 1u);
  EXPECT_STREQ(found.at("sub").achName, "sub");
  EXPECT_NE(found.at("sub").attrFile & zu::FILE_DIRECTORY, 0u);
  EXPECT_EQ(found.at("sub").attrFile & zu::FILE_HIDDEN, 0u);
}

TEST_F(FindTree, PatternFiltersBeforeTheMask) {
  EXPECT_EQ(Names(Search(tree_.Path() + "/*.TXT", zu::FILE_NORMAL)), (std::set<std::string>{"plain.txt", "ro.txt", "wo.txt"}));
  EXPECT_EQ(Names(Search(tree_.Path() + "/s?b", zu::FILE_DIRECTORY)), (std::set<std::string>{"sub"}));
  EXPECT_EQ(Names(Search(tree_.Path() + "/sub.*", zu::FILE_DIRECTORY)), (std::set<std::string>{"sub"}));
}

TEST_F(FindTree, NothingMatching) {
  uint32_t rc = 0;
  EXPECT_TRUE(Search(tree_.Path() + "/*.none", zu::FILE_DIRECTORY | zu::FILE_HIDDEN, &rc).empty());
  EXPECT_EQ(rc, zu::ERROR_NO_MORE_FILES);
  // Hidden entries match the name but not the mask.
  EXPECT_TRUE(Search(tree_.Path() + "/.h*", zu::FILE_NORMAL, &rc).empty());
  EXPECT_EQ(rc, zu::ERROR_NO_MORE_FILES);
}

TEST_F(FindTree, DirectoryThatCannotBeSearched) {
  struct DirCase {
    std::string spec;
    uint32_t rc;
  };
  const DirCase cases[] = {
      {tree_.Abs("missing/*"), zu::ERROR_PATH_NOT_FOUND},
      {tree_.Abs("plain.txt/*"), zu::ERROR_PATH_NOT_FOUND},
  };
  for (const DirCase& c : cases) {
    zu::HDIR hdir = reinterpret_cast<zu::HDIR>(1);
    FILEFINDBUF3 buf;
    EXPECT_EQ(zu::DosFindFirst(c.spec.c_str(), &hdir, zu::FILE_DIRECTORY, &buf), c.rc) << c.spec;
    FILEFINDBUF3 more;
    EXPECT_NE(zu::DosFindNext(hdir, &more), zu::NO_ERROR);
    zu::DosFindClose(hdir);
  }
}

TEST_F(FindTree, SpecWithoutDirectoryPartSearchesTheCurrentDirectory) {
  std::string old;
  ASSERT_TRUE(zu::_getcwd(old));
  ASSERT_EQ(zu::ChangeDir(tree_.Path().c_str()), 0);
  const auto names = Names(Search("*.txt", zu::FILE_NORMAL));
  ASSERT_EQ(zu::ChangeDir(old.c_str()), 0);
  EXPECT_EQ(names, (std::set<std::string>{"plain.txt", "ro.txt", "wo.txt"}));
}

// A directory listed in full may serve the next search of the same
// directory; it must never serve another one, nor outlive a change made by a
// child process.
TEST(FindListing, SameTextInAnotherDirectoryListsThatDirectory) {
  zutest::TempTree one, two;
  one.Write("only-in-one.txt");
  two.Write("only-in-two.txt");
  std::string old;
  ASSERT_TRUE(zu::_getcwd(old));
  ASSERT_EQ(zu::ChangeDir(one.Path().c_str()), 0);
  const auto first = Names(Search("*", zu::FILE_NORMAL));
  ASSERT_EQ(zu::ChangeDir(two.Path().c_str()), 0);
  const auto second = Names(Search("*", zu::FILE_NORMAL));
  ASSERT_EQ(zu::ChangeDir(old.c_str()), 0);
  EXPECT_EQ(first, std::set<std::string>{"only-in-one.txt"});
  EXPECT_EQ(second, std::set<std::string>{"only-in-two.txt"});
}

TEST(FindListing, ChildProcessChangesAreSeen) {
  zutest::TempTree tree;
  tree.Write("a.txt");
  const std::string spec = tree.Path() + "/*";
  EXPECT_EQ(Names(Search(spec, zu::FILE_NORMAL)), std::set<std::string>{"a.txt"});
  zu::RunShell(("touch '" + tree.Abs("b.txt") + "'").c_str());
  EXPECT_EQ(Names(Search(spec, zu::FILE_NORMAL)), (std::set<std::string>{"a.txt", "b.txt"}));
}

TEST(FindListing, SecondSearchOfTheDirectoryGivesTheSameEntriesInOrder) {
  zutest::TempTree tree;
  for (int i = 0; i < 50; ++i) tree.Write("f" + std::to_string(i) + ".txt");
  tree.Mkdir("d1");
  tree.Mkdir("d2");
  const std::string spec = tree.Path() + "/";
  auto order = [&](const std::string& pattern, uint32_t mask) {
    std::vector<std::string> names;
    FILEFINDBUF3 buf;
    zu::HDIR hdir = nullptr;
    for (uint32_t rc = zu::DosFindFirst((spec + pattern).c_str(), &hdir, mask, &buf); rc == zu::NO_ERROR;
         rc = zu::DosFindNext(hdir, &buf))
      names.push_back(buf.achName);
    zu::DosFindClose(hdir);
    return names;
  };
  const auto all = order("*", zu::FILE_DIRECTORY);
  const auto dirs = order("*", zu::MUST_HAVE_DIRECTORY | zu::FILE_DIRECTORY);
  std::vector<std::string> expectedDirs;
  for (const auto& n : all)
    if (n == "d1" || n == "d2" || n == "." || n == "..") expectedDirs.push_back(n);
  EXPECT_EQ(dirs, expectedDirs);
  EXPECT_EQ(order("*", zu::FILE_DIRECTORY), all);
}

TEST(FindSearch, FiveGibibyteSparseFileKeepsItsSize) {
  zutest::TempTree tree;
  tree.Write("big.bin");
  const int fd = open(tree.Abs("big.bin").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const uint64_t size = 5ull << 30;
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
  close(fd);
  const auto found = Search(tree.Path() + "/big.bin", zu::FILE_NORMAL);
  ASSERT_EQ(found.count("big.bin"), 1u);
  EXPECT_EQ(found.at("big.bin").cbFile, size);
}

class DosAttrib : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.Write("probe");
    if (!SetDosAttrib(tree_.Abs("probe"), "0x0")) GTEST_SKIP() << "user extended attributes refused here";
    unlink(tree_.Abs("probe").c_str());
  }
  zutest::TempTree tree_;
};

// With FIND_DEFER_EXTENDED the attribute is read only when the entry is
// completed; completing gives the same answer the eager search gives.
TEST_F(DosAttrib, DeferredBitsComeWithCompletion) {
  tree_.Write("plain");
  tree_.Write("hid");
  ASSERT_TRUE(SetDosAttrib(tree_.Abs("hid"), "0x22"));
  for (const uint32_t mask : {zu::FILE_NORMAL, zu::FILE_HIDDEN}) {
    std::map<std::string, std::pair<bool, uint32_t>> completed;
    FILEFINDBUF3 buf;
    zu::HDIR hdir = nullptr;
    const std::string spec = tree_.Path() + "/*";
    for (uint32_t rc = zu::DosFindFirst(spec.c_str(), &hdir, mask | zu::FIND_DEFER_EXTENDED, &buf);
         rc == zu::NO_ERROR; rc = zu::DosFindNext(hdir, &buf)) {
      EXPECT_NE(buf.pPending, nullptr) << buf.achName;
      EXPECT_EQ(buf.attrFile & zu::FILE_HIDDEN, 0u) << "not read yet: " << buf.achName;
      uint32_t attr = 0;
      const bool usable = zu::DosCompleteEntry(&buf, &attr);
      completed[buf.achName] = {usable, attr};
    }
    zu::DosFindClose(hdir);
    ASSERT_EQ(completed.count("hid"), 1u);
    EXPECT_EQ(completed["plain"], std::make_pair(true, uint32_t{0}));
    if (mask == zu::FILE_HIDDEN) {
      EXPECT_EQ(completed["hid"], std::make_pair(true, zu::FILE_HIDDEN | zu::FILE_ARCHIVED));
    } else {
      EXPECT_FALSE(completed["hid"].first) << "the mask excludes a hidden entry once its bits are known";
    }
  }
  // A record that is not pending is its own answer.
  FILEFINDBUF3 made;
  made.attrFile = zu::FILE_READONLY;
  uint32_t attr = 0;
  EXPECT_TRUE(zu::DosCompleteEntry(&made, &attr));
  EXPECT_EQ(attr, zu::FILE_READONLY);
}

TEST_F(DosAttrib, AttributeWordSetsHiddenSystemArchive) {
  struct XCase {
    const char* name;
    std::string value;
    uint32_t attr;
  };
  // Samba writes the text, a terminator and a binary record behind it.
  std::string sambaStyle = std::string("0x22") + '\0' + std::string(400, '\x03');
  const XCase cases[] = {
      {"hid", "0x2", zu::FILE_HIDDEN},
      {"sys", "0x4", zu::FILE_SYSTEM},
      {"arc", "0x20", zu::FILE_ARCHIVED},
      {"upper", "0X26", zu::FILE_HIDDEN | zu::FILE_SYSTEM | zu::FILE_ARCHIVED},
      {"samba", sambaStyle, zu::FILE_HIDDEN | zu::FILE_ARCHIVED},
      // Read-only and directory come from the mode only.
      {"rodir", "0x11", 0},
      {"junk", "hidden", 0},
      {"nodigits", "0x", 0},
  };
  for (const XCase& c : cases) {
    tree_.Write(c.name);
    ASSERT_TRUE(SetDosAttrib(tree_.Abs(c.name), c.value));
  }
  const auto found = Search(tree_.Path() + "/*", zu::FILE_HIDDEN | zu::FILE_SYSTEM);
  for (const XCase& c : cases) {
    ASSERT_EQ(found.count(c.name), 1u) << c.name;
    EXPECT_EQ(found.at(c.name).attrFile, c.attr) << c.name;
  }
  // Without the bits in the mask the hidden and system files stay out.
  EXPECT_EQ(Names(Search(tree_.Path() + "/*", zu::FILE_NORMAL)),
            (std::set<std::string>{"arc", "rodir", "junk", "nodigits"}));
  EXPECT_EQ(Names(Search(tree_.Path() + "/*", zu::FILE_HIDDEN)),
            (std::set<std::string>{"hid", "samba", "arc", "rodir", "junk", "nodigits"}));
}

TEST_F(DosAttrib, HiddenOrSystemDirectoryIsNotReturnedForDescent) {
  tree_.Mkdir("open");
  tree_.Mkdir("hiddendir");
  tree_.Mkdir("systemdir");
  ASSERT_TRUE(SetDosAttrib(tree_.Abs("hiddendir"), "0x12"));
  ASSERT_TRUE(SetDosAttrib(tree_.Abs("systemdir"), "0x14"));
  EXPECT_EQ(Names(Search(tree_.Path() + "/*", zu::MUST_HAVE_DIRECTORY | zu::FILE_DIRECTORY)),
            (std::set<std::string>{".", "..", "open"}));
  const auto all = Search(tree_.Path() + "/*", zu::MUST_HAVE_DIRECTORY | zu::FILE_DIRECTORY | zu::FILE_HIDDEN | zu::FILE_SYSTEM);
  ASSERT_EQ(all.count("hiddendir"), 1u);
  EXPECT_EQ(all.at("hiddendir").attrFile, zu::FILE_DIRECTORY | zu::FILE_HIDDEN);
}

TEST_F(DosAttrib, StillReadAfterTheCurrentDirectoryChanges) {
  // The walker changes into the directory between the first and later calls.
  for (const char* name : {"a", "b", "c", "d"}) {
    tree_.Write(std::string("d/") + name);
    ASSERT_TRUE(SetDosAttrib(tree_.Abs(std::string("d/") + name), "0x2"));
  }
  std::string old;
  ASSERT_TRUE(zu::_getcwd(old));
  ASSERT_EQ(zu::ChangeDir(tree_.Path().c_str()), 0);
  zu::HDIR hdir = nullptr;
  FILEFINDBUF3 buf;
  std::set<std::string> names;
  uint32_t rc = zu::DosFindFirst("d/*", &hdir, zu::FILE_HIDDEN, &buf);
  ASSERT_EQ(zu::ChangeDir("/"), 0);
  while (rc == zu::NO_ERROR) {
    names.insert(buf.achName);
    EXPECT_EQ(buf.attrFile, zu::FILE_HIDDEN) << buf.achName;
    rc = zu::DosFindNext(hdir, &buf);
  }
  zu::DosFindClose(hdir);
  ASSERT_EQ(zu::ChangeDir(old.c_str()), 0);
  EXPECT_EQ(names, (std::set<std::string>{"a", "b", "c", "d"}));
}

// Sets a file's last write and last access to UTC instants.
void SetTimes(const std::string& path, time_t write, time_t access) {
  struct timespec times[2] = {{access, 0}, {write, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct Wall {
  int year, month, day, hour, minute, second;
};

void ExpectWords(const zu::FDATE& d, const zu::FTIME& t, const Wall& w, const char* what) {
  EXPECT_EQ(d.year + 1980, w.year) << what;
  EXPECT_EQ(d.month, w.month) << what;
  EXPECT_EQ(d.day, w.day) << what;
  EXPECT_EQ(t.hours, w.hour) << what;
  EXPECT_EQ(t.minutes, w.minute) << what;
  EXPECT_EQ(t.twosecs * 2, w.second - w.second % 2) << what;
}

TEST(FindDates, LocalWallClockInTheUsersZone) {
  zuplat::TzGuard tz("America/New_York");
  zutest::TempTree tree;
  tree.Write("summer");
  tree.Write("winter");
  // 2021-07-15 16:30:11 UTC is 12:30:11 EDT; 2021-01-15 17:45:20 UTC is 12:45:20 EST.
  SetTimes(tree.Abs("summer"), 1626366611, 1626366611 - 86400);
  SetTimes(tree.Abs("winter"), 1610732720, 1610732720 + 3600);
  const auto found = Search(tree.Path() + "/*", zu::FILE_NORMAL);
  ASSERT_EQ(found.size(), 2u);
  const FILEFINDBUF3& s = found.at("summer");
  ExpectWords(s.fdateLastWrite, s.ftimeLastWrite, {2021, 7, 15, 12, 30, 11}, "summer write");
  ExpectWords(s.fdateLastAccess, s.ftimeLastAccess, {2021, 7, 14, 12, 30, 11}, "summer access");
  const FILEFINDBUF3& w = found.at("winter");
  ExpectWords(w.fdateLastWrite, w.ftimeLastWrite, {2021, 1, 15, 12, 45, 20}, "winter write");
  ExpectWords(w.fdateLastAccess, w.ftimeLastAccess, {2021, 1, 15, 13, 45, 20}, "winter access");
}

TEST(FindDates, ZoneChangeIsPickedUpByTheNextSearch) {
  zutest::TempTree tree;
  tree.Write("f");
  SetTimes(tree.Abs("f"), 1626366610, 1626366610);  // 2021-07-15 16:30:10 UTC
  {
    zuplat::TzGuard tz("UTC");
    const auto found = Search(tree.Path() + "/f", zu::FILE_NORMAL);
    EXPECT_EQ(found.at("f").ftimeLastWrite.hours, 16u);
  }
  {
    zuplat::TzGuard tz("Asia/Tokyo");
    const auto found = Search(tree.Path() + "/f", zu::FILE_NORMAL);
    EXPECT_EQ(found.at("f").ftimeLastWrite.hours, 1u);
    EXPECT_EQ(found.at("f").fdateLastWrite.day, 16u);
  }
}

TEST(FindDates, TimesTheWordsCannotHoldGiveZeroWords) {
  zuplat::TzGuard tz("UTC");
  zutest::TempTree tree;
  tree.Write("old");
  tree.Write("future");
  tree.Write("first");
  SetTimes(tree.Abs("old"), 157766400, 157766400);          // 1975-01-01
  SetTimes(tree.Abs("future"), 4449513600, 4449513600);     // 2111-01-01
  SetTimes(tree.Abs("first"), 315532800, 4354819199);       // 1980-01-01 00:00:00, 2107-12-31 23:59:59
  const auto found = Search(tree.Path() + "/*", zu::FILE_NORMAL);
  for (const char* name : {"old", "future"}) {
    const FILEFINDBUF3& b = found.at(name);
    EXPECT_EQ(b.fdateLastWrite.day | b.fdateLastWrite.month | b.fdateLastWrite.year, 0u) << name;
    EXPECT_EQ(b.ftimeLastWrite.hours | b.ftimeLastWrite.minutes | b.ftimeLastWrite.twosecs, 0u) << name;
  }
  const FILEFINDBUF3& f = found.at("first");
  ExpectWords(f.fdateLastWrite, f.ftimeLastWrite, {1980, 1, 1, 0, 0, 0}, "earliest");
  ExpectWords(f.fdateLastAccess, f.ftimeLastAccess, {2107, 12, 31, 23, 59, 59}, "latest");
}

TEST(FindDates, CreationWordsAreADateOrZero) {
  zutest::TempTree tree;
  tree.Write("f");
  const auto found = Search(tree.Path() + "/f", zu::FILE_NORMAL);
  const FILEFINDBUF3& b = found.at("f");
  const bool zero = b.fdateCreation.day == 0 && b.fdateCreation.month == 0 && b.fdateCreation.year == 0 &&
                    b.ftimeCreation.hours == 0 && b.ftimeCreation.minutes == 0 && b.ftimeCreation.twosecs == 0;
  if (!zero) {
    EXPECT_GE(b.fdateCreation.year + 1980, 2020);
    EXPECT_GE(b.fdateCreation.month, 1u);
    EXPECT_LE(b.fdateCreation.month, 12u);
    EXPECT_GE(b.fdateCreation.day, 1u);
    EXPECT_LE(b.ftimeCreation.hours, 23u);
    EXPECT_LE(b.ftimeCreation.minutes, 59u);
    EXPECT_LE(b.ftimeCreation.twosecs, 29u);
  }
}

TEST(FindSearch, ManyEntriesAllReturnedOnce) {
  // More entries than one read of the directory returns.
  zutest::TempTree tree;
  std::set<std::string> expected;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "entry-with-a-longish-name-" + std::to_string(i) + ".dat";
    const int fd = open(tree.Abs(name).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    expected.insert(name);
  }
  EXPECT_EQ(Names(Search(tree.Path() + "/*.DAT", zu::FILE_NORMAL)), expected);
}

}  // namespace
