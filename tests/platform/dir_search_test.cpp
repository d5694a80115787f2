// Directory search: the attribute mask, entry records and their identity,
// the subdirectories gathered by the same reading, opens through the
// parent's descriptor, physical paths, anchoring, and the descriptor budget.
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

// Builds a small tree holding files, hidden names, directories and three kinds of link. Several
// tests compare complete sets of names, so an entry added here also has to be added to the
// expected sets of the mask and pattern tests.
class FindTree : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.Write("plain.txt", "12345");
    tree_.Write(".hidden", "h");
    tree_.Write("ro.txt", "r");
    // With 0444 the owner's write bit is clear, and EntryRecords expects read-only from that.
    // wo.txt below is the opposite case: 0200 can't be read but can be written, so it must not
    // come out as read-only.
    ASSERT_EQ(chmod(tree_.Abs("ro.txt").c_str(), 0444), 0);
    tree_.Write("wo.txt", "w");
    ASSERT_EQ(chmod(tree_.Abs("wo.txt").c_str(), 0200), 0);
    tree_.Mkdir("sub");
    tree_.Mkdir(".hdir");
    // The link texts are relative, so they resolve inside the tree. Nothing named "nowhere" is
    // created, which leaves dangle without a target.
    ASSERT_EQ(symlink("sub", tree_.Abs("linkdir").c_str()), 0);
    ASSERT_EQ(symlink("plain.txt", tree_.Abs("linkfile").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", tree_.Abs("dangle").c_str()), 0);
  }
  TempTree tree_;
};

// Whole sets are compared, so an entry returned wrongly fails a row just as a missing one does.
// The hidden and directory bits add entries to the result, while MUST_HAVE_DIRECTORY takes the
// files out.
TEST_F(FindTree, AttributeMaskRule) {
  using S = std::set<std::string>;
  // linkfile and dangle count as files here. linkdir is left out because it is described by its
  // target, a directory, and so needs the directory bit.
  const S files = {"plain.txt", "ro.txt", "wo.txt", "linkfile", "dangle"};
  // Takes base by value, so files itself stays unchanged for the rows that follow.
  auto with = [](S base, const S& more) {
    base.insert(more.begin(), more.end());
    return base;
  };
  struct MaskCase {
    uint32_t mask;
    S expected;
  };
  // The bits work independently: FILE_DIRECTORY alone gives the five files plus ".", "..", "sub"
  // and "linkdir", nine names. .hidden needs only the hidden bit, but .hdir, being both, appears
  // only when both bits are set.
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
      // The request bits are no attributes.
      {zu::FILE_NORMAL | zu::FIND_REQUEST_BITS, files},
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(Names(Search(tree_.Path(), "*", c.mask)), c.expected) << "mask " << c.mask;
  }
}

TEST_F(FindTree, EntryRecords) {
  // Both bits are set so that hidden entries and directories are in the result too; otherwise the
  // lookups below would not find them.
  const auto found = Search(tree_.Path(), "*", zu::FILE_DIRECTORY | zu::FILE_HIDDEN);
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
    // Must be fatal: the next line dereferences the iterator, which is not allowed for end().
    ASSERT_NE(it, found.end()) << c.name;
    EXPECT_EQ(it->second.attrFile, c.attr) << c.name;
  }
  // A link is described by what it points to; a dangling one by itself.
  EXPECT_EQ(found.at("plain.txt").cbFile, 5u);
  // The 5 is the length of the target's content "12345". The link's own size would be 9, the
  // length of the text "plain.txt".
  EXPECT_EQ(found.at("linkfile").cbFile, 5u);
  // The size of a symbolic link is the length of the text it holds, 7 for "nowhere".
  EXPECT_EQ(found.at("dangle").cbFile, std::string("nowhere").size());
  // Directories report zero, whatever size the file system gives for them.
  EXPECT_EQ(found.at("sub").cbFile, 0u);
  // Days of a month count from 1, so a zero would mean that the date was never filled in.
  EXPECT_NE(found.at("dangle").fdateLastWrite.day, 0u);
}

// The identity of an entry is that of what it describes: the target of a
// link, the link itself when it dangles.
TEST_F(FindTree, EntryIdentity) {
  // Made before the search so that it is listed. A hard link is a second name for the same inode,
  // so both names must report one identity.
  ASSERT_EQ(link(tree_.Abs("plain.txt").c_str(), tree_.Abs("hardlink").c_str()), 0);
  const auto found = Search(tree_.Path(), "*", zu::FILE_DIRECTORY | zu::FILE_HIDDEN);
  struct IdCase {
    const char* name;
    const char* described;
    bool follow;
  };
  const IdCase cases[] = {
      {"plain.txt", "plain.txt", true},
      {"hardlink", "plain.txt", true},
      {"linkfile", "plain.txt", true},
      {"sub", "sub", true},
      {"linkdir", "sub", true},
      {"dangle", "dangle", false},
      {".", ".", true},
      {".hidden", ".hidden", true},
  };
  for (const IdCase& c : cases) {
    struct stat st {};
    const std::string path = tree_.Abs(c.described);
    // stat follows the link to its target. For dangle that would fail for want of a target, so its
    // row uses lstat and compares with the link's own inode.
    ASSERT_EQ(c.follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st), 0) << c.name;
    ASSERT_EQ(found.count(c.name), 1u) << c.name;
    // Inode numbers are unique only within one file system, so an identity is the device and inode
    // taken together.
    EXPECT_EQ(found.at(c.name).idDevice, static_cast<uint64_t>(st.st_dev)) << c.name;
    EXPECT_EQ(found.at(c.name).idInode, static_cast<uint64_t>(st.st_ino)) << c.name;
  }
  EXPECT_NE(found.at("plain.txt").idInode, found.at("ro.txt").idInode);
}

TEST_F(FindTree, DirectoriesOnlySearchNamesAndMarksDirectories) {
  const auto found = Search(tree_.Path(), "*", zu::MUST_HAVE_DIRECTORY | zu::FILE_DIRECTORY);
  // at() throws for a name that is not in the map, so the presence of "sub" is asserted first.
  ASSERT_EQ(found.count("sub"), 1u);
  EXPECT_STREQ(found.at("sub").achName, "sub");
  EXPECT_NE(found.at("sub").attrFile & zu::FILE_DIRECTORY, 0u);
  EXPECT_EQ(found.at("sub").attrFile & zu::FILE_HIDDEN, 0u);
}

TEST_F(FindTree, PatternFiltersBeforeTheMask) {
  // The upper-case pattern finds lower-case names, so matching ignores case. linkfile passes the
  // mask but not the pattern.
  EXPECT_EQ(Names(Search(tree_.Path(), "*.TXT", zu::FILE_NORMAL)),
            (std::set<std::string>{"plain.txt", "ro.txt", "wo.txt"}));
  EXPECT_EQ(Names(Search(tree_.Path(), "s?b", zu::FILE_DIRECTORY)), (std::set<std::string>{"sub"}));
  // "sub" has no dot, yet "sub.*" finds it: an ending of ".*" also matches a name without an
  // extension.
  EXPECT_EQ(Names(Search(tree_.Path(), "sub.*", zu::FILE_DIRECTORY)), (std::set<std::string>{"sub"}));
  // An empty pattern matches every name.
  EXPECT_EQ(Names(Search(tree_.Path(), "", zu::FILE_NORMAL)),
            (std::set<std::string>{"plain.txt", "ro.txt", "wo.txt", "linkfile", "dangle"}));
}

// A pattern that itself begins with '.' names dot names: it finds them
// without the hidden bit, as the shell's globbing does. "." and ".." are
// directories, returned only with the directory bit.
TEST_F(FindTree, PatternBeginningWithADotFindsDotNames) {
  using S = std::set<std::string>;
  // The pattern replaces only the hidden bit, not the directory bit: ".*" with FILE_NORMAL gives
  // just .hidden, and .hdir joins it once FILE_DIRECTORY is set. The "*" row shows that an
  // ordinary pattern still leaves dot names out.
  const struct {
    const char* pattern;
    uint32_t mask;
    S expected;
  } cases[] = {
      {".*", zu::FILE_NORMAL, {".hidden"}},
      {".h*", zu::FILE_NORMAL, {".hidden"}},
      {".HIDDEN", zu::FILE_NORMAL, {".hidden"}},
      {".?idden", zu::FILE_NORMAL, {".hidden"}},
      {".*", zu::FILE_DIRECTORY, {".", "..", ".hdir", ".hidden"}},
      {".*", zu::MUST_HAVE_DIRECTORY | zu::FILE_DIRECTORY, {".", "..", ".hdir"}},
      {"*", zu::FILE_NORMAL, {"plain.txt", "ro.txt", "wo.txt", "linkfile", "dangle"}},
      {"?hidden", zu::FILE_NORMAL, {}},  // the name part must itself begin with '.'
      {"*hidden", zu::FILE_NORMAL, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Names(Search(tree_.Path(), c.pattern, c.mask)), c.expected) << c.pattern << " mask " << c.mask;
  }
  // Found so, a dot name is still a hidden entry.
  EXPECT_EQ(Search(tree_.Path(), ".*", zu::FILE_NORMAL).at(".hidden").attrFile, zu::FILE_HIDDEN);
}

// The result code is the same whether the pattern or the mask turned the entries away. In this
// tree "*h*" matches only .hidden and .hdir, so with FILE_NORMAL nothing is left.
TEST_F(FindTree, NothingMatching) {
  uint32_t rc = 0;
  EXPECT_TRUE(Search(tree_.Path(), "*.none", zu::FILE_DIRECTORY | zu::FILE_HIDDEN, &rc).empty());
  EXPECT_EQ(rc, zu::ERROR_NO_MORE_FILES);
  // Hidden entries match the name but not the mask.
  EXPECT_TRUE(Search(tree_.Path(), "*h*", zu::FILE_NORMAL, &rc).empty());
  EXPECT_EQ(rc, zu::ERROR_NO_MORE_FILES);
}

TEST_F(FindTree, DirectoryThatCannotBeSearched) {
  zu::HostFileSystem fs;
  struct DirCase {
    std::string dir;
    uint32_t rc;
  };
  const DirCase cases[] = {
      {tree_.Abs("missing"), zu::ERROR_PATH_NOT_FOUND},         {tree_.Abs("missing/deeper"), zu::ERROR_PATH_NOT_FOUND},
      {tree_.Abs("plain.txt"), zu::ERROR_PATH_NOT_FOUND},       {tree_.Abs("dangle"), zu::ERROR_PATH_NOT_FOUND},
      {std::string(5000, 'd'), zu::ERROR_FILENAME_EXCED_RANGE},
  };
  for (const DirCase& c : cases) {
    // Starts as a non-null value that is never dereferenced, so the check below proves that a
    // failing call writes null to the handle.
    zu::DirSearch* hdir = reinterpret_cast<zu::DirSearch*>(1);
    FILEFINDBUF3 buf;
    // The directory is cut to 100 characters in the message because one row has a name of 5000.
    EXPECT_EQ(fs.DosFindFirst(c.dir, -1, "*", zu::FILE_DIRECTORY, &hdir, &buf), c.rc) << c.dir.substr(0, 100);
    EXPECT_EQ(hdir, nullptr);
  }
  FILEFINDBUF3 buf;
  // Null arguments have defined answers: a null search has no more files, an empty path and
  // descriptor -1, while a null place for the handle is an invalid parameter.
  EXPECT_EQ(fs.DosFindNext(nullptr, &buf), zu::ERROR_NO_MORE_FILES);
  EXPECT_EQ(fs.DosFindFirst(tree_.Path(), -1, "*", 0, nullptr, &buf), zu::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(fs.PhysicalPath(nullptr), "");
  EXPECT_EQ(fs.DirectoryDescriptor(nullptr), -1);
}

// A user who may not list a directory gets access denied.
TEST_F(FindTree, UnreadableDirectoryIsAccessDenied) {
  tree_.Mkdir("locked");
  ASSERT_EQ(chmod(tree_.Path().c_str(), 0755), 0);
  // 0311 has no read bit for anyone, but keeps the execute bit. The directory can still be passed
  // through, so what is refused is listing it.
  ASSERT_EQ(chmod(tree_.Abs("locked").c_str(), 0311), 0);
  const std::string dir = tree_.Path();
  // Run in a child so that the loss of privileges does not reach the tests that follow. It is
  // needed because root is not held back by the mode bits.
  const int status = RunInChild([&] {
    if (!BecomeUnprivileged()) return 10;
    zu::HostFileSystem fs;
    // Opened with the subdirectories requested and read to the end, as a walk does before it
    // descends. The same directory is then tried through the parent and by its path, and both ways
    // must give the same error.
    OpenSearch parent(fs, dir, -1, "*", zu::FILE_NORMAL | zu::FIND_COLLECT_SUBDIRS);
    parent.Rest();
    zu::DirSearch* hdir = nullptr;
    FILEFINDBUF3 buf;
    const uint32_t viaParent = fs.FindFirstInSubdirectory(parent.Handle(), "locked", "*", 0, &hdir, &buf);
    const uint32_t byPath = fs.DosFindFirst(dir + "/locked", -1, "*", 0, &hdir, &buf);
    return viaParent == zu::ERROR_ACCESS_DENIED && byPath == zu::ERROR_ACCESS_DENIED && hdir == nullptr ? 0 : 11;
  });
  EXPECT_TRUE(ExitedWith(status, 0)) << status;
  chmod(tree_.Abs("locked").c_str(), 0755);
}

TEST_F(FindTree, RelativeDirectoryFromTheCurrentDirectoryOrTheBase) {
  // Both trees have a "sub" with a different file in it, so the name that comes back tells which
  // directory was really searched.
  TempTree other;
  other.Write("sub/elsewhere.txt");
  other.Write("only-in-other.txt");
  tree_.Write("sub/here.txt");
  CwdGuard cwd;
  ASSERT_EQ(chdir(tree_.Path().c_str()), 0);
  EXPECT_EQ(Names(Search("", "*.txt", zu::FILE_NORMAL)), (std::set<std::string>{"plain.txt", "ro.txt", "wo.txt"}));
  EXPECT_EQ(Names(Search(".", "*.txt", zu::FILE_NORMAL)), (std::set<std::string>{"plain.txt", "ro.txt", "wo.txt"}));
  EXPECT_EQ(Names(Search("sub", "*", zu::FILE_NORMAL)), std::set<std::string>{"here.txt"});
  // With a base directory, a relative directory is found from there.
  const int base = open(other.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(base, 0);
  // The current directory is still tree_, which has a "sub" of its own. Getting elsewhere.txt
  // shows that the base takes precedence for a relative directory.
  EXPECT_EQ(Names(Search("sub", "*", zu::FILE_NORMAL, nullptr, base)), std::set<std::string>{"elsewhere.txt"});
  EXPECT_EQ(Names(Search(".", "*", zu::FILE_NORMAL, nullptr, base)), std::set<std::string>{"only-in-other.txt"});
  // An absolute directory does not depend on the base.
  EXPECT_EQ(Names(Search(tree_.Abs("sub"), "*", zu::FILE_NORMAL, nullptr, base)), std::set<std::string>{"here.txt"});
  close(base);
}

// The directory text is "" both times and only the current directory changes. A listing remembered
// under its text alone would give the first tree's file again.
TEST(FindListing, SameTextInAnotherDirectoryListsThatDirectory) {
  TempTree one, two;
  one.Write("only-in-one.txt");
  two.Write("only-in-two.txt");
  CwdGuard cwd;
  ASSERT_EQ(chdir(one.Path().c_str()), 0);
  const auto first = Names(Search("", "*", zu::FILE_NORMAL));
  ASSERT_EQ(chdir(two.Path().c_str()), 0);
  const auto second = Names(Search("", "*", zu::FILE_NORMAL));
  EXPECT_EQ(first, std::set<std::string>{"only-in-one.txt"});
  EXPECT_EQ(second, std::set<std::string>{"only-in-two.txt"});
}

TEST(FindListing, ChildProcessChangesAreSeen) {
  TempTree tree;
  tree.Write("a.txt");
  EXPECT_EQ(Names(Search(tree.Path(), "*", zu::FILE_NORMAL)), std::set<std::string>{"a.txt"});
  // The file is made by another process, so a listing kept from the search above would lack b.txt.
  zu::HostProcessLauncher().RunShell("touch '" + tree.Abs("b.txt") + "'", zu::WorkDir{});
  EXPECT_EQ(Names(Search(tree.Path(), "*", zu::FILE_NORMAL)), (std::set<std::string>{"a.txt", "b.txt"}));
}

TEST(FindListing, SecondSearchOfTheDirectoryGivesTheSameEntriesInOrder) {
  TempTree tree;
  for (int i = 0; i < 50; ++i) tree.Write(Numbered("f", i, ".txt"));
  tree.Mkdir("d1");
  tree.Mkdir("d2");
  const auto all = Order(tree.Path(), "*", zu::FILE_DIRECTORY);
  const auto dirs = Order(tree.Path(), "*", zu::MUST_HAVE_DIRECTORY | zu::FILE_DIRECTORY);
  // The order in which a file system lists names is not fixed, so the expected order is taken from
  // the full listing by keeping only its directories.
  std::vector<std::string> expectedDirs;
  for (const auto& n : all) {
    if (n == "d1" || n == "d2" || n == "." || n == "..") expectedDirs.push_back(n);
  }
  EXPECT_EQ(dirs, expectedDirs);
  EXPECT_EQ(Order(tree.Path(), "*", zu::FILE_DIRECTORY), all);
}

// One reading of the directory serves the entries and the subdirectories
// the walk enters next, whatever the pattern.
class Subdirectories : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.Write("a.txt");
    tree_.Write("b.c");
    // .hdir holds a directory of its own, made below, which must never show up: only direct
    // children are gathered.
    for (const char* dir : {"sub1", "sub2", "sub3", ".hdir"}) tree_.Mkdir(dir);
    tree_.Mkdir(".hdir/inner");
    ASSERT_EQ(symlink("sub1", tree_.Abs("linkdir").c_str()), 0);
  }
  // The real subdirectories not hidden, in listing order.
  std::vector<std::string> Listed() const {
    std::vector<std::string> dirs;
    // Uses a separate search, so the state of the search under test is not touched.
    for (const std::string& name : Order(tree_.Path(), "*", zu::MUST_HAVE_DIRECTORY | zu::FILE_DIRECTORY)) {
      // The mask has no hidden bit and already leaves .hdir out; this drops "." and "..".
      if (name[0] != '.') dirs.push_back(name);
    }
    return dirs;
  }
  TempTree tree_;
  // Has to be declared before fs_, which takes its address: members are constructed in this order
  // and destroyed in reverse, so the object outlives its user.
  zu::ChildEvents events_;
  zu::HostFileSystem fs_{&events_};
};

TEST_F(Subdirectories, GatheredByTheSameReading) {
  const std::vector<std::string> listed = Listed();
  ASSERT_EQ(listed.size(), 3u);
  // The patterns match one file, everything, nothing and a single directory. The gathered
  // subdirectories must be the same three each time.
  const std::string patterns[] = {"*.txt", "*", "*.none", "sub2"};
  for (const std::string& pattern : patterns) {
    OpenSearch search(fs_, tree_.Path(), -1, pattern, zu::FILE_NORMAL | zu::FIND_COLLECT_SUBDIRS);
    // The handle must exist even for "*.none". A search without a matching entry stays open, since
    // its subdirectories are still to be taken.
    ASSERT_NE(search.Handle(), nullptr) << pattern;
    search.Rest();
    // Made by this process after the reading: not seen, since no command
    // ran since the search began.
    tree_.Mkdir("late");
    EXPECT_EQ(search.Subdirectories(), listed) << pattern;
    // Removed again because the next pattern opens a new search, which would list it.
    ASSERT_EQ(rmdir(tree_.Abs("late").c_str()), 0);
  }
}

TEST_F(Subdirectories, RestOfTheListingReadWhenTheEntriesWereNot) {
  // Rest() is left out on purpose: only the first entry has been fetched, so taking the
  // subdirectories has to read the remainder itself.
  OpenSearch search(fs_, tree_.Path(), -1, "*", zu::FILE_DIRECTORY | zu::FIND_COLLECT_SUBDIRS);
  ASSERT_EQ(search.FirstRc(), zu::NO_ERROR);
  EXPECT_EQ(search.Subdirectories(), Listed());
}

// A dot directory is entered only when the mask holds the hidden bit; a
// pattern beginning with '.' finds dot names, but enters none. "." and ".."
// never.
TEST_F(Subdirectories, DotDirectoriesOnlyWithTheHiddenBit) {
  // Holds sub1, sub2, sub3 and .hdir. Listed() drops dot names, so .hdir is added by hand, and
  // since its place in the listing is unknown, both sides are sorted before they are compared.
  std::vector<std::string> all = Listed();
  all.push_back(".hdir");
  std::sort(all.begin(), all.end());
  const struct {
    const char* pattern;
    uint32_t mask;
    std::vector<std::string> expected;
  } cases[] = {
      {"*", zu::FILE_NORMAL, Listed()},
      {".*", zu::FILE_DIRECTORY, Listed()},
      {"*", zu::FILE_HIDDEN, all},
      {".*", zu::FILE_HIDDEN | zu::FILE_DIRECTORY, all},
  };
  for (const auto& c : cases) {
    OpenSearch search(fs_, tree_.Path(), -1, c.pattern, c.mask | zu::FIND_COLLECT_SUBDIRS);
    search.Rest();
    std::vector<std::string> got = search.Subdirectories();
    std::sort(got.begin(), got.end());
    std::vector<std::string> expected = c.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << c.pattern << " mask " << c.mask;
  }
}

// Without FIND_COLLECT_SUBDIRS the request is refused with an error rather than answered with an
// empty list, which would look like a directory without subdirectories.
TEST_F(Subdirectories, OnlyWhenAskedFor) {
  OpenSearch search(fs_, tree_.Path(), -1, "*", zu::FILE_NORMAL);
  search.Rest();
  uint32_t rc = 0;
  search.Subdirectories(&rc);
  EXPECT_EQ(rc, zu::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(fs_.TakeSubdirectories(search.Handle(), nullptr), zu::ERROR_INVALID_PARAMETER);
  std::vector<std::string> names;
  EXPECT_EQ(fs_.TakeSubdirectories(nullptr, &names), zu::ERROR_INVALID_PARAMETER);
}

// A command may add or remove directories: once a child process has run,
// the subdirectories are read again.
TEST_F(Subdirectories, ReadAgainAfterAChildProcessRan) {
  OpenSearch search(fs_, tree_.Path(), -1, "*.txt", zu::FILE_NORMAL | zu::FIND_COLLECT_SUBDIRS);
  search.Rest();
  // Shares events_ with fs_. Through this object the file system learns that a command ran and
  // that the gathered names may be out of date.
  zu::HostProcessLauncher launcher(&events_);
  const int fd = fs_.DirectoryDescriptor(search.Handle());
  ASSERT_GE(fd, 0);
  // The searched directory is the working directory, so the relative names refer to it. The
  // command adds one directory, removes sub2, renames sub3 and puts a link under the old name.
  // That link must not be gathered, as it is not a real directory.
  EXPECT_EQ(launcher.RunShell("mkdir added && rmdir sub2 && mv sub3 sub3.moved && ln -s sub1 sub3", zu::WorkDir{fd}),
            0);
  std::vector<std::string> expected;
  for (const std::string& name : Listed()) expected.push_back(name);
  std::vector<std::string> got = search.Subdirectories();
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
  // Listed() goes through the same file system code, so a fixed list is checked as well in case
  // both are wrong in the same way.
  EXPECT_EQ(got, (std::vector<std::string>{"added", "sub1", "sub3.moved"}));
}

TEST(ParentRelativeOpen, NeverFollowsALinkPutInAListedDirectorysPlace) {
  TempTree tree;
  tree.Write("p/sub/inner.txt");
  tree.Write("p/swapped/original.txt");
  tree.Write("decoy/sub/decoy.txt");
  tree.Write("outside/outside.txt");
  zu::HostFileSystem fs;
  CwdGuard cwd;
  // The descriptor opened here is what the later opens depend on, as the path "p" is about to lead
  // elsewhere. The listing is finished before anything is swapped.
  OpenSearch parent(fs, tree.Abs("p"), -1, "*", zu::FILE_NORMAL | zu::FIND_COLLECT_SUBDIRS);
  parent.Rest();
  EXPECT_EQ(parent.Subdirectories().size(), 2u);

  // The listed "swapped" becomes a link to a directory outside.
  ASSERT_EQ(rename(tree.Abs("p/swapped").c_str(), tree.Abs("p/swapped.old").c_str()), 0);
  ASSERT_EQ(symlink(tree.Abs("outside").c_str(), tree.Abs("p/swapped").c_str()), 0);
  // The parent's own path now leads to a decoy, and the current directory
  // is elsewhere.
  ASSERT_EQ(rename(tree.Abs("p").c_str(), tree.Abs("p.old").c_str()), 0);
  ASSERT_EQ(symlink(tree.Abs("decoy").c_str(), tree.Abs("p").c_str()), 0);
  ASSERT_EQ(chdir("/"), 0);

  // The name was a real directory when it was listed. Now that it is a link, the open must fail
  // instead of ending up in "outside".
  OpenSearch link(fs, parent.Handle(), "swapped", "*", zu::FILE_NORMAL);
  EXPECT_EQ(link.FirstRc(), zu::ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(link.Handle(), nullptr);

  // Two directories could answer to this name: the decoy's "sub" holds decoy.txt, the one in the
  // renamed parent inner.txt. Only an open relative to the parent's descriptor finds the latter.
  OpenSearch sub(fs, parent.Handle(), "sub", "*", zu::FILE_NORMAL);
  EXPECT_EQ(sub.Rest(), std::vector<std::string>{"inner.txt"});
  struct stat st {};
  ASSERT_EQ(fstat(fs.DirectoryDescriptor(sub.Handle()), &st), 0);
  struct stat real {};
  ASSERT_EQ(stat(tree.Abs("p.old/sub").c_str(), &real), 0);
  EXPECT_EQ(st.st_ino, real.st_ino);

  OpenSearch file(fs, parent.Handle(), "missing", "*", zu::FILE_NORMAL);
  EXPECT_EQ(file.FirstRc(), zu::ERROR_PATH_NOT_FOUND);
}

TEST(PhysicalPath, AbsoluteAndFreeOfLinks) {
  TempTree tree;
  tree.Write("real/x/f.txt");
  ASSERT_EQ(symlink("real", tree.Abs("link").c_str()), 0);
  zu::HostFileSystem fs;
  CwdGuard cwd;
  ASSERT_EQ(chdir(tree.Path().c_str()), 0);
  // The expected paths are built from the tree's own path, so the test relies on that path being
  // free of links.
  const std::string real = tree.Abs("real");

  OpenSearch relative(fs, "real", -1, "*", zu::FILE_NORMAL | zu::FIND_COLLECT_SUBDIRS);
  EXPECT_EQ(fs.PhysicalPath(relative.Handle()), real);
  OpenSearch throughLink(fs, tree.Abs("link/x"), -1, "*", zu::FILE_NORMAL);
  EXPECT_EQ(fs.PhysicalPath(throughLink.Handle()), real + "/x");
  OpenSearch current(fs, "", -1, "*", zu::FILE_NORMAL);
  EXPECT_EQ(fs.PhysicalPath(current.Handle()), tree.Path());

  // Opened through the link, but the descriptor refers to "real". The path must come from the
  // directory that was opened, not from the text used to reach it.
  const int base = open(tree.Abs("link").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(base, 0);
  OpenSearch fromBase(fs, "x", base, "*", zu::FILE_NORMAL);
  EXPECT_EQ(fs.PhysicalPath(fromBase.Handle()), real + "/x");
  close(base);

  relative.Rest();
  relative.Subdirectories();
  OpenSearch child(fs, relative.Handle(), "x", "*", zu::FILE_NORMAL);
  EXPECT_EQ(fs.PhysicalPath(child.Handle()), real + "/x");

  // The root is the special case when joining a parent and a name: "/" and "tmp" must give "/tmp",
  // not "//tmp".
  OpenSearch root(fs, "/", -1, "*", zu::FILE_DIRECTORY | zu::FIND_COLLECT_SUBDIRS);
  EXPECT_EQ(fs.PhysicalPath(root.Handle()), "/");
  root.Rest();
  const std::vector<std::string> top = root.Subdirectories();
  // The machine needs a real /tmp directory, since a link would not be among the subdirectories.
  ASSERT_NE(std::find(top.begin(), top.end(), "tmp"), top.end());
  OpenSearch tmp(fs, root.Handle(), "tmp", "*", zu::FILE_NORMAL);
  EXPECT_EQ(fs.PhysicalPath(tmp.Handle()), "/tmp");
}

TEST(DirectoryDescriptor, NamesTheSearchedDirectory) {
  TempTree tree;
  tree.Mkdir("d");
  zu::HostFileSystem fs;
  OpenSearch search(fs, tree.Abs("d"), -1, "*", zu::FILE_NORMAL);
  const int fd = fs.DirectoryDescriptor(search.Handle());
  // Numbers 0 to 2 belong to the standard streams, so a search must not hold one of them.
  ASSERT_GE(fd, 3);
  struct stat viaFd {
  }, viaPath{};
  ASSERT_EQ(fstat(fd, &viaFd), 0);
  ASSERT_EQ(stat(tree.Abs("d").c_str(), &viaPath), 0);
  EXPECT_EQ(viaFd.st_ino, viaPath.st_ino);
  // Not inherited by the commands the run starts.
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
}

// Past the descriptor budget a search holds its place as the current
// directory; returning to it from a subdirectory checks that it is the same
// directory.
TEST(Anchor, HoldsThePlaceAsTheCurrentDirectoryAndChecksTheWayBack) {
  TempTree tree;
  tree.Write("a/b/c/deep.txt");
  tree.Write("a/b2/x.txt");
  tree.Mkdir("elsewhere");
  const std::string a = tree.Abs("a");
  zu::HostFileSystem fs;
  CwdGuard cwd;
  // Starts away from the tree, so that finding the current directory to be "a" later can only be
  // the work of AnchorAtCurrent.
  ASSERT_EQ(chdir("/"), 0);

  OpenSearch top(fs, a, -1, "*", zu::FILE_NORMAL | zu::FIND_COLLECT_SUBDIRS);
  top.Rest();
  top.Subdirectories();
  EXPECT_EQ(fs.ReturnToAnchor(top.Handle()), zu::ERROR_INVALID_HANDLE) << "not anchored yet";
  // Anchoring trades the descriptor for the current directory. From here on DirectoryDescriptor
  // gives -1, while the physical path stays known.
  ASSERT_EQ(fs.AnchorAtCurrent(top.Handle()), zu::NO_ERROR);
  EXPECT_EQ(CurrentDir(), a);
  EXPECT_EQ(fs.DirectoryDescriptor(top.Handle()), -1);
  EXPECT_EQ(fs.PhysicalPath(top.Handle()), a);
  EXPECT_EQ(fs.AnchorAtCurrent(top.Handle()), zu::ERROR_INVALID_HANDLE) << "its descriptor is gone";

  // Its subdirectories are opened from the current directory.
  {
    OpenSearch b(fs, top.Handle(), "b", "*", zu::FILE_DIRECTORY | zu::FIND_COLLECT_SUBDIRS);
    ASSERT_NE(b.Handle(), nullptr);
    EXPECT_EQ(fs.PhysicalPath(b.Handle()), a + "/b");
    b.Rest();
    EXPECT_EQ(b.Subdirectories(), std::vector<std::string>{"c"});
    // A second anchor, one level down: the current directory moves on to a/b, and top can no
    // longer be used for opens until ReturnToAnchor has brought it back.
    ASSERT_EQ(fs.AnchorAtCurrent(b.Handle()), zu::NO_ERROR);
    EXPECT_EQ(CurrentDir(), a + "/b");
    OpenSearch c(fs, b.Handle(), "c", "*", zu::FILE_NORMAL);
    EXPECT_EQ(c.Rest(), std::vector<std::string>{"deep.txt"});
    EXPECT_EQ(fs.ReturnToAnchor(top.Handle()), zu::NO_ERROR);
    EXPECT_EQ(CurrentDir(), a);
  }

  // The subdirectory moved elsewhere while it was walked: the way back
  // leads to another directory, and the check says so.
  {
    OpenSearch b2(fs, top.Handle(), "b2", "*", zu::FILE_NORMAL | zu::FIND_COLLECT_SUBDIRS);
    ASSERT_NE(b2.Handle(), nullptr);
    b2.Rest();
    b2.Subdirectories();
    ASSERT_EQ(fs.AnchorAtCurrent(b2.Handle()), zu::NO_ERROR);
    // The process is inside b2 when it moves, so its parent directory is now "elsewhere". Going
    // back must compare identities, or the walk would carry on in the wrong directory.
    ASSERT_EQ(rename(tree.Abs("a/b2").c_str(), tree.Abs("elsewhere/b2").c_str()), 0);
    EXPECT_EQ(fs.ReturnToAnchor(top.Handle()), zu::ERROR_PATH_NOT_FOUND);
  }
  EXPECT_EQ(fs.AnchorAtCurrent(nullptr), zu::ERROR_INVALID_HANDLE);
  EXPECT_EQ(fs.ReturnToAnchor(nullptr), zu::ERROR_INVALID_HANDLE);
}

TEST(DirectoryDescriptorBudget, FromTheLimitOnOpenFiles) {
  // The limit applies to the whole process, so it is lowered in a child.
  const ChildReport child = RunInChildWithReport([](std::string& report) {
    rlimit old{};
    if (getrlimit(RLIMIT_NOFILE, &old) != 0) return 10;
    // The expected figures fit half of what exceeds 16, rounded down and capped at 256: (100 - 16)
    // / 2 = 42, (18 - 16) / 2 = 1, and 17 gives 0. 1024 would give 504 and is capped.
    for (rlim_t limit : {4096, 1024, 100, 40, 18, 17, 16, 10}) {
      // A limit above the hard limit cannot be set and is skipped. Its figure is then absent from
      // the report, so the full text expected below needs a hard limit of at least 4096.
      if (limit > old.rlim_max) continue;
      // Only the soft limit changes; the hard limit keeps its old value.
      rlimit lowered{limit, old.rlim_max};
      if (setrlimit(RLIMIT_NOFILE, &lowered) != 0) return 11;
      report += std::to_string(limit) + ":" + std::to_string(zu::DirectoryDescriptorBudget()) + " ";
    }
    return 0;
  });
  ASSERT_TRUE(ExitedWith(child.status, 0)) << child.status;
  // Never more than 256; what the run needs besides is held back.
  EXPECT_EQ(child.text, "4096:256 1024:256 100:42 40:12 18:1 17:0 16:0 10:0 ");
}

TEST(DirectoryDescriptorBudget, NoDescriptorLeftIsTooManyOpenFiles) {
  if (ZU_TEST_SANITIZED) GTEST_SKIP() << "the sanitizers need descriptors of their own";
  TempTree tree;
  const std::string dir = tree.Path();
  const int status = RunInChild([&] {
    // A low limit lets the loop below use up the descriptors after a few opens.
    rlimit lowered{32, 32};
    if (setrlimit(RLIMIT_NOFILE, &lowered) != 0) return 10;
    // The descriptors are left open on purpose, and the end of the child releases them. The errno
    // check that follows makes sure that the loop stopped for lack of descriptors and not for
    // another reason.
    while (open("/dev/null", O_RDONLY) >= 0) {
    }
    if (errno != EMFILE) return 11;
    zu::HostFileSystem fs;
    zu::DirSearch* hdir = reinterpret_cast<zu::DirSearch*>(1);
    FILEFINDBUF3 buf;
    const uint32_t rc = fs.DosFindFirst(dir, -1, "*", zu::FILE_DIRECTORY, &hdir, &buf);
    return rc == zu::ERROR_TOO_MANY_OPEN_FILES && hdir == nullptr ? 0 : 12;
  });
  EXPECT_TRUE(ExitedWith(status, 0)) << status;
}

TEST(FindSearch, FiveGibibyteSparseFileKeepsItsSize) {
  TempTree tree;
  tree.Write("big.bin");
  const int fd = open(tree.Abs("big.bin").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // 5,368,709,120 bytes, more than 32 bits can hold. Cut to 32 bits it would read as
  // 1,073,741,824, so a narrowed size shows up as a wrong number.
  const uint64_t size = 5ull << 30;
  // Extending the file this way writes no data, so the test needs hardly any disk space.
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
  close(fd);
  const auto found = Search(tree.Path(), "big.bin", zu::FILE_NORMAL);
  ASSERT_EQ(found.count("big.bin"), 1u);
  EXPECT_EQ(found.at("big.bin").cbFile, size);
}

TEST(FindSearch, ManyEntriesAllReturnedOnce) {
  // More entries than one read of the directory returns.
  TempTree tree;
  std::set<std::string> expected;
  // The names are 31 to 34 characters long, about 100,000 bytes in all, so the listing has to be
  // fetched in several parts and none may be lost between them.
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "entry-with-a-longish-name-" + std::to_string(i) + ".dat";
    const int fd = open(tree.Abs(name).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // Closed at once, as 3000 open files could exceed the process's limit.
    close(fd);
    expected.insert(name);
  }
  EXPECT_EQ(Names(Search(tree.Path(), "*.DAT", zu::FILE_NORMAL)), expected);
}

}  // namespace
}  // namespace zutest
