// The DOS attribute word of user.DOSATTRIB: its bits, read when the entry is
// completed or with it, and the directories it keeps the walk out of.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "helpers/harness.h"
#include "helpers/sanitizers.h"
#include "helpers/text_helpers.h"
#include "platform/child_events.h"
#include "platform/file_system.h"
#include "platform/filesys.h"
#include "platform/oserror.h"
#include "platform/process.h"
#include "platform/worker_pool.h"
#include "platform_fixture.h"
#include "search_fixture.h"

namespace zutest {
namespace {

TEST(DosAttribSubdirectories, HiddenOrSystemDirectoryIsNotEntered) {
  TempTree tree;
  tree.Write("probe");
  if (!SetDosAttrib(tree.Abs("probe"), "0x0")) GTEST_SKIP() << "user extended attributes refused here";
  for (const char* dir : {"open", "hiddendir", "systemdir", "archived"}) tree.Mkdir(dir);
  ASSERT_TRUE(SetDosAttrib(tree.Abs("hiddendir"), "0x12"));
  ASSERT_TRUE(SetDosAttrib(tree.Abs("systemdir"), "0x14"));
  ASSERT_TRUE(SetDosAttrib(tree.Abs("archived"), "0x30"));
  zu::HostFileSystem fs;
  // Each bit in the mask lets its directories be entered.
  const struct {
    uint32_t mask;
    std::vector<std::string> expected;
  } cases[] = {
      {zu::FILE_NORMAL, {"archived", "open"}},
      {zu::FILE_HIDDEN, {"archived", "hiddendir", "open"}},
      {zu::FILE_SYSTEM, {"archived", "open", "systemdir"}},
      {zu::FILE_HIDDEN | zu::FILE_SYSTEM, {"archived", "hiddendir", "open", "systemdir"}},
  };
  for (const auto& c : cases) {
    OpenSearch search(fs, tree.Path(), -1, "*", c.mask | zu::FIND_COLLECT_SUBDIRS);
    search.Rest();
    std::vector<std::string> names = search.Subdirectories();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.expected) << "mask " << c.mask;
  }
}

// A subdirectory opened through its parent's search is the one the parent
// listed: a symbolic link put in its place, or in the place of the parent's
// own path, leads nowhere.
class DosAttrib : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.Write("probe");
    if (!SetDosAttrib(tree_.Abs("probe"), "0x0")) GTEST_SKIP() << "user extended attributes refused here";
    unlink(tree_.Abs("probe").c_str());
  }
  TempTree tree_;
};

// With FIND_DEFER_EXTENDED the attribute is read only when the entry is
// completed; completing gives the same answer the eager search gives.
TEST_F(DosAttrib, DeferredBitsComeWithCompletion) {
  tree_.Write("plain");
  tree_.Write("hid");
  ASSERT_TRUE(SetDosAttrib(tree_.Abs("hid"), "0x22"));
  zu::HostFileSystem fs;
  for (const uint32_t mask : {zu::FILE_NORMAL, zu::FILE_HIDDEN}) {
    std::map<std::string, std::pair<bool, uint32_t>> completed;
    FILEFINDBUF3 buf;
    zu::DirSearch* hdir = nullptr;
    for (uint32_t rc = fs.DosFindFirst(tree_.Path(), -1, "*", mask | zu::FIND_DEFER_EXTENDED, &hdir, &buf);
         rc == zu::NO_ERROR; rc = fs.DosFindNext(hdir, &buf)) {
      EXPECT_EQ(buf.attrFile & zu::FILE_HIDDEN, 0u) << "not read yet: " << buf.achName;
      uint32_t attr = 0;
      const bool usable = fs.CompleteEntry(hdir, buf, &attr);
      completed[buf.achName] = {usable, attr};
    }
    fs.DosFindClose(hdir);
    ASSERT_EQ(completed.count("hid"), 1u);
    EXPECT_EQ(completed["plain"], std::make_pair(true, uint32_t{0}));
    if (mask == zu::FILE_HIDDEN) {
      EXPECT_EQ(completed["hid"], std::make_pair(true, zu::FILE_HIDDEN | zu::FILE_ARCHIVED));
    } else {
      EXPECT_FALSE(completed["hid"].first) << "the mask excludes a hidden entry once its bits are known";
    }
  }
  // A record the search did not return last is its own answer.
  FILEFINDBUF3 made;
  made.attrFile = zu::FILE_READONLY;
  std::snprintf(made.achName, sizeof made.achName, "hid");
  uint32_t attr = 0;
  EXPECT_TRUE(fs.CompleteEntry(nullptr, made, &attr));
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
  const auto found = Search(tree_.Path(), "*", zu::FILE_HIDDEN | zu::FILE_SYSTEM);
  for (const XCase& c : cases) {
    ASSERT_EQ(found.count(c.name), 1u) << c.name;
    EXPECT_EQ(found.at(c.name).attrFile, c.attr) << c.name;
  }
  // Without the bits in the mask the hidden and system files stay out.
  EXPECT_EQ(Names(Search(tree_.Path(), "*", zu::FILE_NORMAL)),
            (std::set<std::string>{"arc", "rodir", "junk", "nodigits"}));
  EXPECT_EQ(Names(Search(tree_.Path(), "*", zu::FILE_HIDDEN)),
            (std::set<std::string>{"hid", "samba", "arc", "rodir", "junk", "nodigits"}));
}

TEST_F(DosAttrib, HiddenOrSystemDirectoryIsNotReturnedForDescent) {
  tree_.Mkdir("open");
  tree_.Mkdir("hiddendir");
  tree_.Mkdir("systemdir");
  ASSERT_TRUE(SetDosAttrib(tree_.Abs("hiddendir"), "0x12"));
  ASSERT_TRUE(SetDosAttrib(tree_.Abs("systemdir"), "0x14"));
  EXPECT_EQ(Names(Search(tree_.Path(), "*", zu::MUST_HAVE_DIRECTORY | zu::FILE_DIRECTORY)),
            (std::set<std::string>{".", "..", "open"}));
  const auto all =
      Search(tree_.Path(), "*", zu::MUST_HAVE_DIRECTORY | zu::FILE_DIRECTORY | zu::FILE_HIDDEN | zu::FILE_SYSTEM);
  ASSERT_EQ(all.count("hiddendir"), 1u);
  EXPECT_EQ(all.at("hiddendir").attrFile, zu::FILE_DIRECTORY | zu::FILE_HIDDEN);
}

TEST_F(DosAttrib, StillReadAfterTheCurrentDirectoryChanges) {
  // Commands and anchoring change the current directory between calls.
  for (const char* name : {"a", "b", "c", "d"}) {
    tree_.Write(std::string("d/") + name);
    ASSERT_TRUE(SetDosAttrib(tree_.Abs(std::string("d/") + name), "0x2"));
  }
  CwdGuard cwd;
  ASSERT_EQ(chdir(tree_.Path().c_str()), 0);
  zu::HostFileSystem fs;
  for (const uint32_t defer : {0u, zu::FIND_DEFER_EXTENDED}) {
    zu::DirSearch* hdir = nullptr;
    FILEFINDBUF3 buf;
    std::set<std::string> names;
    uint32_t rc = fs.DosFindFirst("d", -1, "*", zu::FILE_HIDDEN | defer, &hdir, &buf);
    ASSERT_EQ(chdir("/"), 0);
    while (rc == zu::NO_ERROR) {
      names.insert(buf.achName);
      uint32_t attr = 0;
      EXPECT_TRUE(fs.CompleteEntry(hdir, buf, &attr));
      EXPECT_EQ(attr, zu::FILE_HIDDEN) << buf.achName;
      rc = fs.DosFindNext(hdir, &buf);
    }
    fs.DosFindClose(hdir);
    ASSERT_EQ(chdir(tree_.Path().c_str()), 0);
    EXPECT_EQ(names, (std::set<std::string>{"a", "b", "c", "d"}));
  }
}

}  // namespace
}  // namespace zutest
