// Directory search: wildcard rule, attribute mask, entry records and their
// identity, dates, the subdirectories gathered by the same reading, opens
// through the parent's descriptor, physical paths, anchoring, and the
// descriptor budget.
#include "platform/file_system.h"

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
#include "platform/filesys.h"
#include "platform/oserror.h"
#include "platform/process.h"
#include "platform/worker_pool.h"
#include "platform_fixture.h"

namespace zutest {
namespace {

using zu::FILEFINDBUF3;

// Runs zu::HostFileSystem's directory searches against real temporary trees and compares names,
// records and return codes with expected ones. Simple tests go through Search, Names or Order,
// which drain one search and close it; OpenSearch keeps a handle open for questions about
// subdirectories, descriptors and paths. An open search is read to its end, then asked for its
// subdirectories, and its handle must still be open when a child is opened through it. Where a
// command matters, the file system and the launcher share one ChildEvents. Tests that lower limits
// or drop privileges do so in a child process.
struct WildCase {
  const char* pattern;
  const char* name;
  bool match;
};

// The rows pin the less obvious rules. A trailing ".*" also matches a name without an extension,
// so "README.*" takes "README", yet it must not swallow further letters, so "READMEX" fails.
// "*a*a*a" against "aaaa" needs a matcher that retries: if the last star takes nothing, the third
// 'a' lands one byte before the end, so that star has to take one 'a'.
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
std::map<std::string, FILEFINDBUF3> Search(const std::string& dir, const std::string& pattern, uint32_t mask,
                                           uint32_t* pFirstRc = nullptr, int baseFd = -1) {
  // A new file system for each call, so no state kept in the object passes from one search to the
  // next.
  zu::HostFileSystem fs;
  std::map<std::string, FILEFINDBUF3> found;
  zu::DirSearch* hdir = nullptr;
  FILEFINDBUF3 buf;
  uint32_t rc = fs.DosFindFirst(dir, baseFd, pattern, mask, &hdir, &buf);
  // A failed open and a search without matches both give an empty map; the first return code lets
  // the caller tell them apart.
  if (pFirstRc != nullptr) *pFirstRc = rc;
  // A search that opens but finds nothing still hands out a handle, which has to be closed like
  // any other.
  if (rc == zu::NO_ERROR || rc == zu::ERROR_NO_MORE_FILES) {
    EXPECT_NE(hdir, nullptr);
  }
  while (rc == zu::NO_ERROR) {
    // Storing a name twice in the map would silently replace the first record, so a repeated entry
    // is caught before it is stored.
    EXPECT_EQ(found.count(buf.achName), 0u) << "returned twice: " << buf.achName;
    found[buf.achName] = buf;
    rc = fs.DosFindNext(hdir, &buf);
  }
  // Asks once more after the end. This also runs when the open failed and hdir is null, where the
  // same code is expected.
  EXPECT_EQ(fs.DosFindNext(hdir, &buf), zu::ERROR_NO_MORE_FILES) << "the search does not stay at its end";
  fs.DosFindClose(hdir);
  return found;
}

// Drops the records and keeps the names in a set, so that comparisons do not depend on the order
// in which the directory happens to list them.
std::set<std::string> Names(const std::map<std::string, FILEFINDBUF3>& found) {
  std::set<std::string> names;
  for (const auto& [name, buf] : found) names.insert(name);
  return names;
}

// The names of one search in the order it returns them.
std::vector<std::string> Order(const std::string& dir, const std::string& pattern, uint32_t mask) {
  // Collects into a vector because the order itself is under test. A search that cannot be opened
  // gives an empty vector and reports nothing here.
  zu::HostFileSystem fs;
  std::vector<std::string> names;
  FILEFINDBUF3 buf;
  zu::DirSearch* hdir = nullptr;
  for (uint32_t rc = fs.DosFindFirst(dir, -1, pattern, mask, &hdir, &buf); rc == zu::NO_ERROR;
       rc = fs.DosFindNext(hdir, &buf)) {
    names.push_back(buf.achName);
  }
  fs.DosFindClose(hdir);
  return names;
}

// One open search, closed with the object.
class OpenSearch {
 public:
  // Opening already fetches the first entry into entry_, and rc_ says whether there is one; Rest
  // starts from that pair.
  OpenSearch(zu::FileSystem& fs, std::string_view dir, int baseFd, std::string_view pattern, uint32_t mask) : fs_(fs) {
    rc_ = fs.DosFindFirst(dir, baseFd, pattern, mask, &hdir_, &entry_);
  }
  // Opens a directory by its name within the parent's search. The parent must still be open at
  // this point; declaring it first also makes the child close before it, since locals are
  // destroyed in reverse order.
  OpenSearch(zu::FileSystem& fs, zu::DirSearch* pParent, std::string_view name, std::string_view pattern, uint32_t mask)
      : fs_(fs) {
    rc_ = fs.FindFirstInSubdirectory(pParent, name, pattern, mask, &hdir_, &entry_);
  }
  // The handle is null when the open failed, and then there is nothing to close. The file system
  // is held by reference and has to outlive this object.
  ~OpenSearch() {
    if (hdir_ != nullptr) fs_.DosFindClose(hdir_);
  }
  // A copy would hold the same handle and close it a second time.
  OpenSearch(const OpenSearch&) = delete;
  OpenSearch& operator=(const OpenSearch&) = delete;
  zu::DirSearch* Handle() const { return hdir_; }
  // Gives the opening result only until Rest is called, which overwrites it with
  // ERROR_NO_MORE_FILES.
  uint32_t FirstRc() const { return rc_; }
  // The names of the rest of the entries, the first one included.
  std::vector<std::string> Rest() {
    std::vector<std::string> names;
    // Tests the code of the entry already held before asking for the next, so the first entry is
    // not lost and a failed open yields no names.
    for (uint32_t rc = rc_; rc == zu::NO_ERROR; rc = fs_.DosFindNext(hdir_, &entry_)) names.push_back(entry_.achName);
    // Marks the search as used up, so that a second call returns an empty list instead of
    // repeating the entry last held.
    rc_ = zu::ERROR_NO_MORE_FILES;
    return names;
  }
  std::vector<std::string> Subdirectories(uint32_t* pRc = nullptr) {
    // The list starts with a stray name: TakeSubdirectories has to replace the contents, and if it
    // merely appended, "left over" would turn up in the comparisons.
    std::vector<std::string> names{"left over"};
    const uint32_t rc = fs_.TakeSubdirectories(hdir_, &names);
    if (pRc != nullptr) *pRc = rc;
    // An error fails the test unless the caller passed pRc, which means that it checks the code
    // itself.
    EXPECT_TRUE(rc == zu::NO_ERROR || pRc != nullptr) << rc;
    return names;
  }

 private:
  zu::FileSystem& fs_;
  zu::DirSearch* hdir_ = nullptr;
  FILEFINDBUF3 entry_;
  uint32_t rc_ = zu::ERROR_INVALID_HANDLE;
};

// Passes the length explicitly, so a value with zero bytes inside is written whole. Flags of 0
// create the attribute or replace it. False usually means that the file system holding the tree
// takes no user attributes, which the callers use to skip.
bool SetDosAttrib(const std::string& path, const std::string& value) {
  return setxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) == 0;
}

// A tree with one example of each kind the mask rules tell apart: plain, hidden, read-only and
// write-only files, a visible and a hidden directory, and links to a directory, to a file and to
// nothing.
class FindTree : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.Write("plain.txt", "12345");
    tree_.Write(".hidden", "h");
    tree_.Write("ro.txt", "r");
    ASSERT_EQ(chmod(tree_.Abs("ro.txt").c_str(), 0444), 0);
    tree_.Write("wo.txt", "w");
    // Mode 0200 takes away reading but keeps the owner's write bit, so this file must not count as
    // read-only, unlike "ro.txt" with 0444.
    ASSERT_EQ(chmod(tree_.Abs("wo.txt").c_str(), 0200), 0);
    tree_.Mkdir("sub");
    tree_.Mkdir(".hdir");
    // The link texts are relative and resolve from the directory holding the link, so they work
    // wherever the temporary tree lies.
    ASSERT_EQ(symlink("sub", tree_.Abs("linkdir").c_str()), 0);
    ASSERT_EQ(symlink("plain.txt", tree_.Abs("linkfile").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", tree_.Abs("dangle").c_str()), 0);
  }
  TempTree tree_;
};

// FILE_DIRECTORY in the mask adds directories to the files, while MUST_HAVE_DIRECTORY removes the
// files. "linkdir" shows the difference: it comes with the first and goes with the second,
// although its target is a directory.
TEST_F(FindTree, AttributeMaskRule) {
  using S = std::set<std::string>;
  // What an empty mask returns. A link to a file and a dangling link both count as files here.
  const S files = {"plain.txt", "ro.txt", "wo.txt", "linkfile", "dangle"};
  // Takes base by value, so the shared files set is not changed from one case to the next.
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
      // The request bits are no attributes.
      {zu::FILE_NORMAL | zu::FIND_REQUEST_BITS, files},
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(Names(Search(tree_.Path(), "*", c.mask)), c.expected) << "mask " << c.mask;
  }
}

// Compares the whole attribute word, not single bits, so a bit set in excess fails too. The mask
// lets hidden entries and directories through so that one search returns the complete tree.
TEST_F(FindTree, EntryRecords) {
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
    // Stops the test here, since the next line would otherwise read through the end iterator.
    ASSERT_NE(it, found.end()) << c.name;
    EXPECT_EQ(it->second.attrFile, c.attr) << c.name;
  }
  // A link is described by what it points to; a dangling one by itself.
  EXPECT_EQ(found.at("plain.txt").cbFile, 5u);
  // Five is the length of "12345" in plain.txt; the link's own size would be 9, the length of the
  // text "plain.txt".
  EXPECT_EQ(found.at("linkfile").cbFile, 5u);
  // The size of a symbolic link is the length of its text, here 7 for "nowhere".
  EXPECT_EQ(found.at("dangle").cbFile, std::string("nowhere").size());
  // stat often reports a non-zero size for a directory; the record gives 0 instead.
  EXPECT_EQ(found.at("sub").cbFile, 0u);
  // A day of 0 would stand for no date, so this shows that the dangling link has dates of its own
  // in the record.
  EXPECT_NE(found.at("dangle").fdateLastWrite.day, 0u);
}

// The identity of an entry is that of what it describes: the target of a
// link, the link itself when it dangles.
TEST_F(FindTree, EntryIdentity) {
  // A hard link is a second name for the same inode, so both names must report the same identity
  // with no link being followed.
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
    // stat would fail on the dangling link because its target does not exist; lstat describes the
    // link itself, as the record does.
    ASSERT_EQ(c.follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st), 0) << c.name;
    ASSERT_EQ(found.count(c.name), 1u) << c.name;
    // An inode number is unique only within its device, so the two are checked as a pair.
    EXPECT_EQ(found.at(c.name).idDevice, static_cast<uint64_t>(st.st_dev)) << c.name;
    EXPECT_EQ(found.at(c.name).idInode, static_cast<uint64_t>(st.st_ino)) << c.name;
  }
  // Two different files must differ; without this, a search that confused files could still
  // satisfy much of the table.
  EXPECT_NE(found.at("plain.txt").idInode, found.at("ro.txt").idInode);
}

TEST_F(FindTree, DirectoriesOnlySearchNamesAndMarksDirectories) {
  const auto found = Search(tree_.Path(), "*", zu::MUST_HAVE_DIRECTORY | zu::FILE_DIRECTORY);
  ASSERT_EQ(found.count("sub"), 1u);
  EXPECT_STREQ(found.at("sub").achName, "sub");
  EXPECT_NE(found.at("sub").attrFile & zu::FILE_DIRECTORY, 0u);
  EXPECT_EQ(found.at("sub").attrFile & zu::FILE_HIDDEN, 0u);
}

// Name and mask have to agree both. "sub.*" finds "sub" because the ".*" may stand for nothing,
// but it does so only since the mask admits directories.
TEST_F(FindTree, PatternFiltersBeforeTheMask) {
  EXPECT_EQ(Names(Search(tree_.Path(), "*.TXT", zu::FILE_NORMAL)),
            (std::set<std::string>{"plain.txt", "ro.txt", "wo.txt"}));
  EXPECT_EQ(Names(Search(tree_.Path(), "s?b", zu::FILE_DIRECTORY)), (std::set<std::string>{"sub"}));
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
  // With FILE_NORMAL, ".*" matches "." and ".." by name as well, but they are directories and the
  // mask drops them; with FILE_DIRECTORY they come back along with .hdir. "?hidden" would fit
  // ".hidden" letter for letter and still finds nothing, because its first character is not a dot.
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

// No match is the ordinary end of a search and not an error of its own: the first call answers
// ERROR_NO_MORE_FILES whether the names or the mask rule everything out.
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
  // A missing directory, a missing parent, a file used as a directory and a dangling link share
  // one code. The 5000-byte name is longer than Linux takes for a name or a path and has its own.
  const DirCase cases[] = {
      {tree_.Abs("missing"), zu::ERROR_PATH_NOT_FOUND},         {tree_.Abs("missing/deeper"), zu::ERROR_PATH_NOT_FOUND},
      {tree_.Abs("plain.txt"), zu::ERROR_PATH_NOT_FOUND},       {tree_.Abs("dangle"), zu::ERROR_PATH_NOT_FOUND},
      {std::string(5000, 'd'), zu::ERROR_FILENAME_EXCED_RANGE},
  };
  for (const DirCase& c : cases) {
    // Starts from a non-null marker, so the check below proves that a failed open sets the handle
    // to null rather than leaving it untouched.
    zu::DirSearch* hdir = reinterpret_cast<zu::DirSearch*>(1);
    FILEFINDBUF3 buf;
    EXPECT_EQ(fs.DosFindFirst(c.dir, -1, "*", zu::FILE_DIRECTORY, &hdir, &buf), c.rc) << c.dir.substr(0, 100);
    EXPECT_EQ(hdir, nullptr);
  }
  FILEFINDBUF3 buf;
  // Null handles and a null place for the handle get defined answers instead of a crash.
  EXPECT_EQ(fs.DosFindNext(nullptr, &buf), zu::ERROR_NO_MORE_FILES);
  EXPECT_EQ(fs.DosFindFirst(tree_.Path(), -1, "*", 0, nullptr, &buf), zu::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(fs.PhysicalPath(nullptr), "");
  EXPECT_EQ(fs.DirectoryDescriptor(nullptr), -1);
}

// A user who may not list a directory gets access denied.
TEST_F(FindTree, UnreadableDirectoryIsAccessDenied) {
  tree_.Mkdir("locked");
  // The other user has to pass through the tree's root to reach "locked", so the root is opened to
  // everybody.
  ASSERT_EQ(chmod(tree_.Path().c_str(), 0755), 0);
  // 0311 leaves the right to pass through the directory but not to list it, which is the case that
  // must end in access denied.
  ASSERT_EQ(chmod(tree_.Abs("locked").c_str(), 0311), 0);
  const std::string dir = tree_.Path();
  // Privileges are dropped in a child process so that the remaining tests keep theirs. The exit
  // code tells which step failed: 10 for the change of user, 11 for a wrong answer.
  const int status = RunInChild([&] {
    if (!BecomeUnprivileged()) return 10;
    zu::HostFileSystem fs;
    OpenSearch parent(fs, dir, -1, "*", zu::FILE_NORMAL | zu::FIND_COLLECT_SUBDIRS);
    parent.Rest();
    zu::DirSearch* hdir = nullptr;
    FILEFINDBUF3 buf;
    // The refusal has to read the same whether the directory is opened through its parent's search
    // or by its full path.
    const uint32_t viaParent = fs.FindFirstInSubdirectory(parent.Handle(), "locked", "*", 0, &hdir, &buf);
    const uint32_t byPath = fs.DosFindFirst(dir + "/locked", -1, "*", 0, &hdir, &buf);
    return viaParent == zu::ERROR_ACCESS_DENIED && byPath == zu::ERROR_ACCESS_DENIED && hdir == nullptr ? 0 : 11;
  });
  EXPECT_TRUE(ExitedWith(status, 0)) << status;
  chmod(tree_.Abs("locked").c_str(), 0755);
}

TEST_F(FindTree, RelativeDirectoryFromTheCurrentDirectoryOrTheBase) {
  TempTree other;
  // Both trees have a "sub" with different contents, so the name found tells which starting point
  // was used.
  other.Write("sub/elsewhere.txt");
  other.Write("only-in-other.txt");
  tree_.Write("sub/here.txt");
  CwdGuard cwd;
  ASSERT_EQ(chdir(tree_.Path().c_str()), 0);
  // An empty directory text means the current directory, the same as ".".
  EXPECT_EQ(Names(Search("", "*.txt", zu::FILE_NORMAL)), (std::set<std::string>{"plain.txt", "ro.txt", "wo.txt"}));
  EXPECT_EQ(Names(Search(".", "*.txt", zu::FILE_NORMAL)), (std::set<std::string>{"plain.txt", "ro.txt", "wo.txt"}));
  EXPECT_EQ(Names(Search("sub", "*", zu::FILE_NORMAL)), std::set<std::string>{"here.txt"});
  // With a base directory, a relative directory is found from there.
  const int base = open(other.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(base, 0);
  // The current directory is still tree_, which has a "sub" too; only the base can lead to
  // elsewhere.txt.
  EXPECT_EQ(Names(Search("sub", "*", zu::FILE_NORMAL, nullptr, base)), std::set<std::string>{"elsewhere.txt"});
  EXPECT_EQ(Names(Search(".", "*", zu::FILE_NORMAL, nullptr, base)), std::set<std::string>{"only-in-other.txt"});
  // An absolute directory does not depend on the base.
  EXPECT_EQ(Names(Search(tree_.Abs("sub"), "*", zu::FILE_NORMAL, nullptr, base)), std::set<std::string>{"here.txt"});
  // The base descriptor stays with the caller: it serves three searches above, so none of them may
  // close it.
  close(base);
}

// The directory text is empty both times while the current directory changes in between. A listing
// remembered by its text alone would return the first tree's file again.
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
  // The path is quoted for the shell. The second search must read the directory afresh and see the
  // file the command made.
  zu::HostProcessLauncher().RunShell("touch '" + tree.Abs("b.txt") + "'", zu::WorkDir{});
  EXPECT_EQ(Names(Search(tree.Path(), "*", zu::FILE_NORMAL)), (std::set<std::string>{"a.txt", "b.txt"}));
}

// The order need not be sorted, but it has to be stable, and a search for directories must return
// a subsequence of the full one. The expected order is therefore taken from the full listing
// rather than written down.
TEST(FindListing, SecondSearchOfTheDirectoryGivesTheSameEntriesInOrder) {
  TempTree tree;
  for (int i = 0; i < 50; ++i) tree.Write(Numbered("f", i, ".txt"));
  tree.Mkdir("d1");
  tree.Mkdir("d2");
  const auto all = Order(tree.Path(), "*", zu::FILE_DIRECTORY);
  const auto dirs = Order(tree.Path(), "*", zu::MUST_HAVE_DIRECTORY | zu::FILE_DIRECTORY);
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
    for (const char* dir : {"sub1", "sub2", "sub3", ".hdir"}) tree_.Mkdir(dir);
    // A directory one level further down. TakeSubdirectories gives direct children, so "inner" is
    // in no expected list, even where .hdir is.
    tree_.Mkdir(".hdir/inner");
    // A link to a directory is not a real subdirectory and must not be among those gathered, or a
    // walk could enter sub1 twice.
    ASSERT_EQ(symlink("sub1", tree_.Abs("linkdir").c_str()), 0);
  }
  // The real subdirectories not hidden, in listing order.
  std::vector<std::string> Listed() const {
    std::vector<std::string> dirs;
    for (const std::string& name : Order(tree_.Path(), "*", zu::MUST_HAVE_DIRECTORY | zu::FILE_DIRECTORY)) {
      // Without the hidden bit .hdir is already missing, but "." and ".." are returned; this test
      // removes them.
      if (name[0] != '.') dirs.push_back(name);
    }
    return dirs;
  }
  TempTree tree_;
  zu::ChildEvents events_;
  // Declared after events_ because it is built with its address, and so also destroyed before it.
  zu::HostFileSystem fs_{&events_};
};

TEST_F(Subdirectories, GatheredByTheSameReading) {
  const std::vector<std::string> listed = Listed();
  ASSERT_EQ(listed.size(), 3u);
  // The patterns match files, everything, nothing, and one directory. Each must yield the same
  // three subdirectories, since the pattern selects entries and not the directories to enter.
  const std::string patterns[] = {"*.txt", "*", "*.none", "sub2"};
  for (const std::string& pattern : patterns) {
    OpenSearch search(fs_, tree_.Path(), -1, pattern, zu::FILE_NORMAL | zu::FIND_COLLECT_SUBDIRS);
    ASSERT_NE(search.Handle(), nullptr) << pattern;
    search.Rest();
    // Made by this process after the reading: not seen, since no command
    // ran since the search began.
    tree_.Mkdir("late");
    EXPECT_EQ(search.Subdirectories(), listed) << pattern;
    // Removed again so that the next pattern's search, which reads the directory anew, does not
    // find it.
    ASSERT_EQ(rmdir(tree_.Abs("late").c_str()), 0);
  }
}

// Just the first entry has been fetched when the subdirectories are asked for. The remaining
// entries have to be read at that point, or directories later in the listing would be missing.
TEST_F(Subdirectories, RestOfTheListingReadWhenTheEntriesWereNot) {
  OpenSearch search(fs_, tree_.Path(), -1, "*", zu::FILE_DIRECTORY | zu::FIND_COLLECT_SUBDIRS);
  ASSERT_EQ(search.FirstRc(), zu::NO_ERROR);
  EXPECT_EQ(search.Subdirectories(), Listed());
}

// A dot directory is entered only when the mask holds the hidden bit; a
// pattern beginning with '.' finds dot names, but enters none. "." and ".."
// never.
TEST_F(Subdirectories, DotDirectoriesOnlyWithTheHiddenBit) {
  // Sorted copies are compared, because .hdir may stand anywhere in the listing and is simply
  // appended here.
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

TEST_F(Subdirectories, OnlyWhenAskedFor) {
  OpenSearch search(fs_, tree_.Path(), -1, "*", zu::FILE_NORMAL);
  search.Rest();
  uint32_t rc = 0;
  // Passing rc keeps the helper from failing the test over an error that is expected.
  search.Subdirectories(&rc);
  EXPECT_EQ(rc, zu::ERROR_INVALID_PARAMETER);
  // This search gathers nothing anyway; the null list must be answered with the same code and not
  // written to.
  EXPECT_EQ(fs_.TakeSubdirectories(search.Handle(), nullptr), zu::ERROR_INVALID_PARAMETER);
  std::vector<std::string> names;
  EXPECT_EQ(fs_.TakeSubdirectories(nullptr, &names), zu::ERROR_INVALID_PARAMETER);
}

// A command may add or remove directories: once a child process has run,
// the subdirectories are read again.
TEST_F(Subdirectories, ReadAgainAfterAChildProcessRan) {
  OpenSearch search(fs_, tree_.Path(), -1, "*.txt", zu::FILE_NORMAL | zu::FIND_COLLECT_SUBDIRS);
  search.Rest();
  // Shares events_ with fs_: this is how the file system learns that a command has run and its
  // gathered list may be out of date.
  zu::HostProcessLauncher launcher(&events_);
  const int fd = fs_.DirectoryDescriptor(search.Handle());
  ASSERT_GE(fd, 0);
  // Covers the ways a list can become wrong: a new directory, a removed one, a renamed one, and a
  // name that still exists but is now a link. "sub3" must therefore disappear although something
  // of that name is there.
  EXPECT_EQ(launcher.RunShell("mkdir added && rmdir sub2 && mv sub3 sub3.moved && ln -s sub1 sub3", zu::WorkDir{fd}),
            0);
  std::vector<std::string> expected;
  // Listed runs a new search after the command, so it gives the present state and not the one
  // before it.
  for (const std::string& name : Listed()) expected.push_back(name);
  std::vector<std::string> got = search.Subdirectories();
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
  // The literal names guard against both readings being wrong in the same way.
  EXPECT_EQ(got, (std::vector<std::string>{"added", "sub1", "sub3.moved"}));
}

TEST(DosAttribSubdirectories, HiddenOrSystemDirectoryIsNotEntered) {
  TempTree tree;
  tree.Write("probe");
  // Tries the attribute on a scratch file first, since some file systems refuse user attributes
  // and the rest would then prove nothing.
  if (!SetDosAttrib(tree.Abs("probe"), "0x0")) GTEST_SKIP() << "user extended attributes refused here";
  for (const char* dir : {"open", "hiddendir", "systemdir", "archived"}) tree.Mkdir(dir);
  // The value is the directory bit 0x10 plus the hidden bit 0x02; below, 0x14 adds the system bit
  // 0x04 and 0x30 the archive bit 0x20. Archive keeps no directory out.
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
    // The order of the listing is up to the file system, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.expected) << "mask " << c.mask;
  }
}

// A subdirectory opened through its parent's search is the one the parent
// listed: a symbolic link put in its place, or in the place of the parent's
// own path, leads nowhere.
TEST(ParentRelativeOpen, NeverFollowsALinkPutInAListedDirectorysPlace) {
  TempTree tree;
  tree.Write("p/sub/inner.txt");
  tree.Write("p/swapped/original.txt");
  tree.Write("decoy/sub/decoy.txt");
  tree.Write("outside/outside.txt");
  zu::HostFileSystem fs;
  CwdGuard cwd;
  // The parent stays open during the renames below; its handle is the one thing that still leads
  // to the directory it listed.
  OpenSearch parent(fs, tree.Abs("p"), -1, "*", zu::FILE_NORMAL | zu::FIND_COLLECT_SUBDIRS);
  parent.Rest();
  // "sub" and "swapped", both real directories at this time.
  EXPECT_EQ(parent.Subdirectories().size(), 2u);

  // The listed "swapped" becomes a link to a directory outside.
  ASSERT_EQ(rename(tree.Abs("p/swapped").c_str(), tree.Abs("p/swapped.old").c_str()), 0);
  ASSERT_EQ(symlink(tree.Abs("outside").c_str(), tree.Abs("p/swapped").c_str()), 0);
  // The parent's own path now leads to a decoy, and the current directory
  // is elsewhere.
  ASSERT_EQ(rename(tree.Abs("p").c_str(), tree.Abs("p.old").c_str()), 0);
  // Anyone who now opens "p/sub" by path gets decoy.txt, so finding inner.txt later proves that
  // the path was not used.
  ASSERT_EQ(symlink(tree.Abs("decoy").c_str(), tree.Abs("p").c_str()), 0);
  ASSERT_EQ(chdir("/"), 0);

  // The name was listed as a directory but is now a link. The open must fail with no handle
  // instead of reading outside.txt.
  OpenSearch link(fs, parent.Handle(), "swapped", "*", zu::FILE_NORMAL);
  EXPECT_EQ(link.FirstRc(), zu::ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(link.Handle(), nullptr);

  OpenSearch sub(fs, parent.Handle(), "sub", "*", zu::FILE_NORMAL);
  EXPECT_EQ(sub.Rest(), std::vector<std::string>{"inner.txt"});
  struct stat st {};
  ASSERT_EQ(fstat(fs.DirectoryDescriptor(sub.Handle()), &st), 0);
  struct stat real {};
  ASSERT_EQ(stat(tree.Abs("p.old/sub").c_str(), &real), 0);
  // Same inode as the directory reached by its new path, so the descriptor names the listed
  // directory and not the decoy.
  EXPECT_EQ(st.st_ino, real.st_ino);

  OpenSearch file(fs, parent.Handle(), "missing", "*", zu::FILE_NORMAL);
  EXPECT_EQ(file.FirstRc(), zu::ERROR_PATH_NOT_FOUND);
}

// The subdirectories a walk enters next may be read and described ahead by
// other threads. The searches below ask what their parent asked, as the
// walk's do, so that the listings read ahead can serve them.
class ReadAhead : public ::testing::Test {
 protected:
  // The mask shared by parent and children. Reading ahead happens before the child search is asked
  // for, so the questions have to be the same for its listing to be of use.
  static constexpr uint32_t MASK = zu::FILE_NORMAL | zu::FILE_HIDDEN | zu::FIND_COLLECT_SUBDIRS;
  // Three directories with the same contents: ordinary, hidden and read-only files, a good and a
  // dangling link, and a visible and a hidden subdirectory. The kinds of entry that need different
  // handling are thus all read ahead.
  void SetUp() override {
    for (const char* dir : {"p1", "p2", "p3"}) {
      const std::string d = dir;
      tree_.Write(d + "/x.txt", "12345");
      tree_.Write(d + "/.h.txt", "h");
      tree_.Write(d + "/ro.txt", "r");
      ASSERT_EQ(chmod(tree_.Abs(d + "/ro.txt").c_str(), 0444), 0);
      ASSERT_EQ(symlink("x.txt", tree_.Abs(d + "/link.txt").c_str()), 0);
      ASSERT_EQ(symlink("nowhere", tree_.Abs(d + "/dangling.txt").c_str()), 0);
      tree_.Write(d + "/sub/y.c");
      tree_.Write(d + "/.hsub/z.c");
      tree_.Write(d + "/other.c");
    }
    tree_.Write("top.txt");
  }
  // Lists the tree's root, waits until the threads have read ahead what they
  // will of its subdirectories (p1 and p2 at least: there are two places for
  // each thread), then lets body open them.
  void WithParent(zu::HostFileSystem& fs, const std::string& pattern, uint32_t mask,
                  const std::function<void(OpenSearch& parent)>& body) {
    OpenSearch parent(fs, tree_.Path(), -1, pattern, mask);
    parent.Rest();
    // The names are not used here; body opens the children by name. The call precedes the wait, as
    // a walk takes the subdirectories before entering them.
    parent.Subdirectories();
    // Without the wait, how many listings are ready would depend on thread timing and the counts
    // checked by the tests would vary. It must also succeed when reading ahead is switched off.
    EXPECT_TRUE(fs.WaitForReadAheadIdle());
    // The parent is open while body runs and closed on return, so callers read the counters after
    // the whole round is over.
    body(parent);
  }
  TempTree tree_;
  zu::ChildEvents events_;
  // A member of the fixture, so it outlives the file systems, which are local to the tests.
  zu::WorkerPool readers_{3};
};

// Puts into text what a caller can learn about an entry, so that two runs can be compared as
// strings. It has to be called right after the entry is returned, because CompleteEntry looks
// further only for the record its search returned last. The word before completion and the one
// after it are both included, so a difference in either shows.
std::string Describe(zu::FileSystem& fs, zu::DirSearch* hdir, const FILEFINDBUF3& e) {
  uint32_t attr = 0;
  const bool fits = fs.CompleteEntry(hdir, e, &attr);
  const auto words = [](const zu::FDATE& d, const zu::FTIME& t) {
    return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day) + "/" +
           std::to_string(t.hours) + ":" + std::to_string(t.minutes) + ":" + std::to_string(t.twosecs);
  };
  return std::string(e.achName) + " attr " + std::to_string(e.attrFile) + " size " + std::to_string(e.cbFile) + " w " +
         words(e.fdateLastWrite, e.ftimeLastWrite) + " a " + words(e.fdateLastAccess, e.ftimeLastAccess) + " c " +
         words(e.fdateCreation, e.ftimeCreation) + " id " + std::to_string(e.idInode) + " complete " +
         (fits ? std::to_string(attr) : "excluded") + "\n";
}

TEST_F(ReadAhead, SameEntriesEitherWay) {
  struct Ask {
    const char* pattern;
    uint32_t mask;
  };
  const Ask asks[] = {
      {"*", MASK},
      {"*.txt", MASK},
      {"*", MASK | zu::FILE_DIRECTORY | zu::FIND_DEFER_EXTENDED},
      {"*.TXT", MASK | zu::FIND_DEFER_EXTENDED | zu::FIND_AHEAD_EXTENDED | zu::FIND_NO_ACCESS_DATE},
      // Dot names by the pattern alone; dot directories not entered.
      {".*", zu::FILE_NORMAL | zu::FIND_COLLECT_SUBDIRS},
      {"*", zu::FILE_NORMAL | zu::FIND_COLLECT_SUBDIRS},
  };
  for (const Ask& ask : asks) {
    // Indexed by fAhead: element 0 is the run without reading ahead, element 1 the run with it.
    std::string seen[2];
    uint64_t taken[2] = {0, 0};  // listings the searches took from the threads
    for (const bool fAhead : {false, true}) {
      // A new file system for each round starts the counters at zero and leaves no listing from
      // the round before.
      zu::HostFileSystem fs(&events_, &readers_);
      fs.SetReadAhead(fAhead);
      WithParent(fs, ask.pattern, ask.mask, [&](OpenSearch& parent) {
        for (const std::string& name : Order(tree_.Path(), "p*", zu::FILE_DIRECTORY)) {
          zu::DirSearch* hdir = nullptr;
          FILEFINDBUF3 e;
          seen[fAhead] += "in " + name + "\n";
          // Asks with the parent's own pattern and mask, which lets a listing read ahead serve the
          // search.
          for (uint32_t rc = fs.FindFirstInSubdirectory(parent.Handle(), name, ask.pattern, ask.mask, &hdir, &e);
               rc == zu::NO_ERROR; rc = fs.DosFindNext(hdir, &e)) {
            seen[fAhead] += Describe(fs, hdir, e);
          }
          std::vector<std::string> subdirs;
          EXPECT_EQ(fs.TakeSubdirectories(hdir, &subdirs), zu::NO_ERROR);
          seen[fAhead] += "subdirectories " + Joined(subdirs) + "\n";
          fs.DosFindClose(hdir);
        }
      });
      taken[fAhead] = fs.ListingsTakenAhead();
    }
    // The text holds order, records and subdirectories, so reading ahead may change nothing a
    // caller can see.
    EXPECT_EQ(seen[1], seen[0]) << ask.pattern << " " << ask.mask;
    // Two empty texts would be equal as well; finding a known name shows that the searches
    // returned something.
    EXPECT_NE(seen[0].find(ask.pattern[0] == '.' ? ".h.txt" : "x.txt"), std::string::npos) << ask.pattern;
    // A dot directory is entered only with the hidden bit.
    EXPECT_EQ(seen[0].find(".hsub") != std::string::npos, (ask.mask & zu::FILE_HIDDEN) != 0) << ask.pattern;
    EXPECT_EQ(taken[0], 0u) << ask.pattern << " " << ask.mask;
    // Shows that the second run really used listings from the threads; otherwise the comparison
    // would be between two ordinary runs.
    EXPECT_GE(taken[1], 2u) << ask.pattern << " " << ask.mask;
  }
}

// A listing read before a command ran is not used: the command may have
// changed the directory.
TEST_F(ReadAhead, ListingReadBeforeAChildProcessIsNotUsed) {
  zu::HostFileSystem fs(&events_, &readers_);
  zu::HostProcessLauncher launcher(&events_);
  WithParent(fs, "*", MASK, [&](OpenSearch& parent) {
    // Runs after the threads have finished and before p2 is opened, so the listing already held
    // for p2 is out of date in its files and its directories.
    ASSERT_EQ(launcher.RunShell("touch p2/new.txt && mkdir p2/newdir && rm p2/x.txt",
                                zu::WorkDir{fs.DirectoryDescriptor(parent.Handle())}),
              0);
    OpenSearch p2(fs, parent.Handle(), "p2", "*", MASK);
    std::vector<std::string> names = p2.Rest();
    std::sort(names.begin(), names.end());
    // x.txt is gone and new.txt is there. link.txt pointed to x.txt and now dangles, but a
    // dangling link is still returned as a file.
    EXPECT_EQ(names, (std::vector<std::string>{".h.txt", "dangling.txt", "link.txt", "new.txt", "other.c", "ro.txt"}));
    std::vector<std::string> subdirs = p2.Subdirectories();
    std::sort(subdirs.begin(), subdirs.end());
    EXPECT_EQ(subdirs, (std::vector<std::string>{".hsub", "newdir", "sub"}));
  });
  // p2 had been read ahead: that listing was dropped.
  EXPECT_EQ(fs.StaleListingsDropped(), 1u);
  // The one child opened had its listing dropped, so nothing was taken from the threads.
  EXPECT_EQ(fs.ListingsTakenAhead(), 0u);
}

//
TEST_F(ReadAhead, SubdirectoriesReadAgainAfterAChildProcessRan) {
  zu::HostFileSystem fs(&events_, &readers_);
  zu::HostProcessLauncher launcher(&events_);
  WithParent(fs, "*", MASK, [&](OpenSearch& parent) {
    OpenSearch p2(fs, parent.Handle(), "p2", "*", MASK);
    p2.Rest();
    // Here the command runs after p2's entries have been taken, so the entries come from the
    // listing read ahead while the subdirectories have to be read again.
    launcher.RunShell("mkdir added", zu::WorkDir{fs.DirectoryDescriptor(p2.Handle())});
    std::vector<std::string> subdirs = p2.Subdirectories();
    std::sort(subdirs.begin(), subdirs.end());
    EXPECT_EQ(subdirs, (std::vector<std::string>{".hsub", "added", "sub"}));
  });
  EXPECT_EQ(fs.ListingsTakenAhead(), 1u) << "p2's entries came from the listing read ahead";
}

// A subdirectory swapped for a link after its parent was listed: read
// ahead before the swap, the directory listed is read; read in turn, the link
// is found and not followed. Either way the link's target is never read.
TEST_F(ReadAhead, NeverOfALinkPutInTheDirectorysPlace) {
  for (const bool fAhead : {false, true}) {
    SCOPED_TRACE(fAhead);
    TempTree outside;
    outside.Write("outside.txt");
    zu::HostFileSystem fs(&events_, &readers_);
    fs.SetReadAhead(fAhead);
    WithParent(fs, "*", MASK, [&](OpenSearch& parent) {
      ASSERT_EQ(rename(tree_.Abs("p1").c_str(), tree_.Abs("p1.old").c_str()), 0);
      ASSERT_EQ(symlink(outside.Path().c_str(), tree_.Abs("p1").c_str()), 0);
      // The swap came after the wait, so with reading ahead the listing of the old p1 is already
      // held; without it the open meets the link.
      OpenSearch p1(fs, parent.Handle(), "p1", "*", MASK);
      if (fAhead) {
        ASSERT_EQ(p1.FirstRc(), zu::NO_ERROR);
        const std::vector<std::string> names = p1.Rest();
        EXPECT_NE(std::find(names.begin(), names.end(), "x.txt"), names.end());
        EXPECT_EQ(std::find(names.begin(), names.end(), "outside.txt"), names.end());
      } else {
        EXPECT_EQ(p1.FirstRc(), zu::ERROR_PATH_NOT_FOUND);
        EXPECT_EQ(p1.Handle(), nullptr);
      }
    });
    EXPECT_EQ(fs.ListingsTakenAhead(), fAhead ? 1u : 0u);
    // Puts the tree back for the second round. The link must go first, since a directory cannot be
    // renamed onto a link.
    ASSERT_EQ(unlink(tree_.Abs("p1").c_str()), 0);
    ASSERT_EQ(rename(tree_.Abs("p1.old").c_str(), tree_.Abs("p1").c_str()), 0);
  }
}

// The path must come out the same however the directory was reached: relative to the current
// directory, through a link, from a base descriptor, or through a parent's search.
TEST(PhysicalPath, AbsoluteAndFreeOfLinks) {
  TempTree tree;
  tree.Write("real/x/f.txt");
  ASSERT_EQ(symlink("real", tree.Abs("link").c_str()), 0);
  zu::HostFileSystem fs;
  CwdGuard cwd;
  ASSERT_EQ(chdir(tree.Path().c_str()), 0);
  const std::string real = tree.Abs("real");

  OpenSearch relative(fs, "real", -1, "*", zu::FILE_NORMAL | zu::FIND_COLLECT_SUBDIRS);
  EXPECT_EQ(fs.PhysicalPath(relative.Handle()), real);
  OpenSearch throughLink(fs, tree.Abs("link/x"), -1, "*", zu::FILE_NORMAL);
  EXPECT_EQ(fs.PhysicalPath(throughLink.Handle()), real + "/x");
  OpenSearch current(fs, "", -1, "*", zu::FILE_NORMAL);
  EXPECT_EQ(fs.PhysicalPath(current.Handle()), tree.Path());

  // open follows the link, so the base is "real" itself and the path must not mention "link".
  const int base = open(tree.Abs("link").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(base, 0);
  OpenSearch fromBase(fs, "x", base, "*", zu::FILE_NORMAL);
  EXPECT_EQ(fs.PhysicalPath(fromBase.Handle()), real + "/x");
  close(base);

  relative.Rest();
  relative.Subdirectories();
  OpenSearch child(fs, relative.Handle(), "x", "*", zu::FILE_NORMAL);
  EXPECT_EQ(fs.PhysicalPath(child.Handle()), real + "/x");

  // The root is a case of its own: its path already ends in a slash, and a child must become
  // "/tmp" and not "//tmp".
  OpenSearch root(fs, "/", -1, "*", zu::FILE_DIRECTORY | zu::FIND_COLLECT_SUBDIRS);
  EXPECT_EQ(fs.PhysicalPath(root.Handle()), "/");
  root.Rest();
  const std::vector<std::string> top = root.Subdirectories();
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
  // Descriptors 0 to 2 belong to the standard streams, so a search must not settle there.
  ASSERT_GE(fd, 3);
  struct stat viaFd {
  }, viaPath{};
  ASSERT_EQ(fstat(fd, &viaFd), 0);
  ASSERT_EQ(stat(tree.Abs("d").c_str(), &viaPath), 0);
  // Equal inodes show that the descriptor is open on the directory asked for.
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
  ASSERT_EQ(chdir("/"), 0);

  OpenSearch top(fs, a, -1, "*", zu::FILE_NORMAL | zu::FIND_COLLECT_SUBDIRS);
  top.Rest();
  top.Subdirectories();
  // Returning makes sense only after anchoring, so the call is refused while the search still has
  // its descriptor.
  EXPECT_EQ(fs.ReturnToAnchor(top.Handle()), zu::ERROR_INVALID_HANDLE) << "not anchored yet";
  ASSERT_EQ(fs.AnchorAtCurrent(top.Handle()), zu::NO_ERROR);
  EXPECT_EQ(CurrentDir(), a);
  // Anchoring gives the descriptor up, which is its purpose; from here the current directory
  // stands in for it. The physical path has to stay known.
  EXPECT_EQ(fs.DirectoryDescriptor(top.Handle()), -1);
  EXPECT_EQ(fs.PhysicalPath(top.Handle()), a);
  EXPECT_EQ(fs.AnchorAtCurrent(top.Handle()), zu::ERROR_INVALID_HANDLE) << "its descriptor is gone";

  // Its subdirectories are opened from the current directory.
  {
    // The parent has no descriptor any more, so this works only while the current directory is
    // still the parent's.
    OpenSearch b(fs, top.Handle(), "b", "*", zu::FILE_DIRECTORY | zu::FIND_COLLECT_SUBDIRS);
    ASSERT_NE(b.Handle(), nullptr);
    EXPECT_EQ(fs.PhysicalPath(b.Handle()), a + "/b");
    b.Rest();
    EXPECT_EQ(b.Subdirectories(), std::vector<std::string>{"c"});
    // Anchoring the child moves the current directory down to a/b, and "c" is opened from there.
    ASSERT_EQ(fs.AnchorAtCurrent(b.Handle()), zu::NO_ERROR);
    EXPECT_EQ(CurrentDir(), a + "/b");
    OpenSearch c(fs, b.Handle(), "c", "*", zu::FILE_NORMAL);
    EXPECT_EQ(c.Rest(), std::vector<std::string>{"deep.txt"});
    // The walk has to come back up before it opens the next child of top; the block below relies
    // on it for b2.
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
    // The current directory moves along with the renamed b2, so its parent is now "elsewhere" and
    // no longer a.
    ASSERT_EQ(rename(tree.Abs("a/b2").c_str(), tree.Abs("elsewhere/b2").c_str()), 0);
    // An error is required here: going on would open the following names in the wrong directory.
    EXPECT_EQ(fs.ReturnToAnchor(top.Handle()), zu::ERROR_PATH_NOT_FOUND);
  }
  EXPECT_EQ(fs.AnchorAtCurrent(nullptr), zu::ERROR_INVALID_HANDLE);
  EXPECT_EQ(fs.ReturnToAnchor(nullptr), zu::ERROR_INVALID_HANDLE);
}

// The expected values fit half of what the limit leaves above 16, rounded down and capped at 256:
// 100 gives 84 / 2 = 42, 18 gives 1, 17 gives 0, and 1024 would give 504 but stops at 256. At 16
// and below the result is 0 and does not wrap round.
TEST(DirectoryDescriptorBudget, FromTheLimitOnOpenFiles) {
  const ChildReport child = RunInChildWithReport([](std::string& report) {
    rlimit old{};
    if (getrlimit(RLIMIT_NOFILE, &old) != 0) return 10;
    for (rlim_t limit : {4096, 1024, 100, 40, 18, 17, 16, 10}) {
      if (limit > old.rlim_max) continue;
      // Lowers the soft limit and leaves the hard one, so the next round can set its own value.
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
    // A low limit lets the loop below use up the descriptors quickly. It applies to the child
    // process alone.
    rlimit lowered{32, 32};
    if (setrlimit(RLIMIT_NOFILE, &lowered) != 0) return 10;
    // Opens until no descriptor is left and keeps them all; they are freed when the child exits.
    while (open("/dev/null", O_RDONLY) >= 0) {
    }
    // EMFILE means that this process reached its own limit, which is the condition wanted; another
    // error would make the test meaningless.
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
  // 5 GiB is 5368709120 and does not fit in 32 bits; cut to 32 bits it would come out as
  // 1073741824. ftruncate makes the file without writing any data.
  const uint64_t size = 5ull << 30;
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
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "entry-with-a-longish-name-" + std::to_string(i) + ".dat";
    const int fd = open(tree.Abs(name).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    expected.insert(name);
  }
  // A set would hide a name returned twice, but Search itself fails on repeats, so equality here
  // means that each entry came exactly once.
  EXPECT_EQ(Names(Search(tree.Path(), "*.DAT", zu::FILE_NORMAL)), expected);
}

// Skips its tests where user attributes are refused: a skip in SetUp keeps the test body from
// running.
class DosAttrib : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.Write("probe");
    if (!SetDosAttrib(tree_.Abs("probe"), "0x0")) GTEST_SKIP() << "user extended attributes refused here";
    // The probe would otherwise appear in the "*" searches and upset the expected sets.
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
  // The first mask excludes hidden entries and the second admits them; the search itself returns
  // "hid" under both, because its bits are not yet known.
  for (const uint32_t mask : {zu::FILE_NORMAL, zu::FILE_HIDDEN}) {
    std::map<std::string, std::pair<bool, uint32_t>> completed;
    FILEFINDBUF3 buf;
    zu::DirSearch* hdir = nullptr;
    for (uint32_t rc = fs.DosFindFirst(tree_.Path(), -1, "*", mask | zu::FIND_DEFER_EXTENDED, &hdir, &buf);
         rc == zu::NO_ERROR; rc = fs.DosFindNext(hdir, &buf)) {
      EXPECT_EQ(buf.attrFile & zu::FILE_HIDDEN, 0u) << "not read yet: " << buf.achName;
      uint32_t attr = 0;
      // Asked while the entry is the last one returned. The result says whether the entry still
      // fits the mask once the attribute has been read, and attr receives the full word.
      const bool usable = fs.CompleteEntry(hdir, buf, &attr);
      completed[buf.achName] = {usable, attr};
    }
    fs.DosFindClose(hdir);
    ASSERT_EQ(completed.count("hid"), 1u);
    EXPECT_EQ(completed["plain"], std::make_pair(true, uint32_t{0}));
    if (mask == zu::FILE_HIDDEN) {
      // 0x22 is the hidden bit 0x02 plus the archive bit 0x20.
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
  // With no search behind it, the record's own word comes back. The name "hid" does not lead to
  // the file's attribute, so the hidden bit stays out.
  EXPECT_TRUE(fs.CompleteEntry(nullptr, made, &attr));
  EXPECT_EQ(attr, zu::FILE_READONLY);
}

TEST_F(DosAttrib, AttributeWordSetsHiddenSystemArchive) {
  struct XCase {
    const char* name;
    // A string rather than a C string, because one value has a zero byte inside it and data after
    // that.
    std::string value;
    uint32_t attr;
  };
  // Samba writes the text, a terminator and a binary record behind it.
  std::string sambaStyle = std::string("0x22") + '\0' + std::string(400, '\x03');
  // 0X26 is 0x20 + 0x04 + 0x02 and shows that the capital X is read too. In the long value the
  // number ends at the zero byte. A text that holds no number sets no bits and does not hide the
  // file.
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
  // Both bits are in the mask so that hidden and system files are returned and their words can be
  // checked.
  const auto found = Search(tree_.Path(), "*", zu::FILE_HIDDEN | zu::FILE_SYSTEM);
  for (const XCase& c : cases) {
    ASSERT_EQ(found.count(c.name), 1u) << c.name;
    EXPECT_EQ(found.at(c.name).attrFile, c.attr) << c.name;
  }
  // Without the bits in the mask the hidden and system files stay out.
  EXPECT_EQ(Names(Search(tree_.Path(), "*", zu::FILE_NORMAL)),
            (std::set<std::string>{"arc", "rodir", "junk", "nodigits"}));
  // "upper" is both hidden and system, so it stays out here: the mask must hold each of the two
  // bits an entry has.
  EXPECT_EQ(Names(Search(tree_.Path(), "*", zu::FILE_HIDDEN)),
            (std::set<std::string>{"hid", "samba", "arc", "rodir", "junk", "nodigits"}));
}

TEST_F(DosAttrib, HiddenOrSystemDirectoryIsNotReturnedForDescent) {
  tree_.Mkdir("open");
  tree_.Mkdir("hiddendir");
  tree_.Mkdir("systemdir");
  ASSERT_TRUE(SetDosAttrib(tree_.Abs("hiddendir"), "0x12"));
  ASSERT_TRUE(SetDosAttrib(tree_.Abs("systemdir"), "0x14"));
  // Such a search supplies directories to descend into, so the attribute has to hide them here
  // just as a leading dot does.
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
  // Runs once with the attribute read during the search and once with it read on completion, since
  // each could depend on the current directory in its own way.
  for (const uint32_t defer : {0u, zu::FIND_DEFER_EXTENDED}) {
    zu::DirSearch* hdir = nullptr;
    FILEFINDBUF3 buf;
    std::set<std::string> names;
    uint32_t rc = fs.DosFindFirst("d", -1, "*", zu::FILE_HIDDEN | defer, &hdir, &buf);
    // From here the relative "d" no longer leads to the directory, so the attributes of the later
    // entries can only be found through what the search holds open.
    ASSERT_EQ(chdir("/"), 0);
    while (rc == zu::NO_ERROR) {
      names.insert(buf.achName);
      uint32_t attr = 0;
      EXPECT_TRUE(fs.CompleteEntry(hdir, buf, &attr));
      EXPECT_EQ(attr, zu::FILE_HIDDEN) << buf.achName;
      rc = fs.DosFindNext(hdir, &buf);
    }
    fs.DosFindClose(hdir);
    // Back to the tree, since the next round opens "d" relative to it again.
    ASSERT_EQ(chdir(tree_.Path().c_str()), 0);
    EXPECT_EQ(names, (std::set<std::string>{"a", "b", "c", "d"}));
  }
}

// Sets a file's last write and last access to UTC instants.
void SetTimes(const std::string& path, time_t write, time_t access) {
  // utimensat takes the access time first and the write time second, the reverse of this
  // function's parameters.
  struct timespec times[2] = {{access, 0}, {write, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct Wall {
  int year, month, day, hour, minute, second;
};

// Turns the packed words back into a calendar date: years count from 1980 and seconds in steps of
// two. For 11 seconds the word holds 5, which reads as 10, so the expected second is rounded down
// to an even number as well.
void ExpectWords(const zu::FDATE& d, const zu::FTIME& t, const Wall& w, const char* what) {
  EXPECT_EQ(d.year + 1980, w.year) << what;
  EXPECT_EQ(d.month, w.month) << what;
  EXPECT_EQ(d.day, w.day) << what;
  EXPECT_EQ(t.hours, w.hour) << what;
  EXPECT_EQ(t.minutes, w.minute) << what;
  EXPECT_EQ(t.twosecs * 2, w.second - w.second % 2) << what;
}

// Zero words mean that there is no date. They cannot be mistaken for the earliest one, 1980-01-01,
// because that has month 1 and day 1.
bool ZeroWords(const zu::FDATE& d, const zu::FTIME& t) {
  return d.day == 0 && d.month == 0 && d.year == 0 && t.hours == 0 && t.minutes == 0 && t.twosecs == 0;
}

// One search covers a summer and a winter file. New York is four hours behind UTC in July and five
// in January, so the offset has to follow each time stamp and not the present day.
TEST(FindDates, LocalWallClockInTheUsersZone) {
  TzGuard tz("America/New_York");
  TempTree tree;
  tree.Write("summer");
  tree.Write("winter");
  // 2021-07-15 16:30:11 UTC is 12:30:11 EDT; 2021-01-15 17:45:20 UTC is 12:45:20 EST.
  SetTimes(tree.Abs("summer"), 1626366611, 1626366611 - 86400);
  // The access time is one hour after the write time, so swapped fields would show.
  SetTimes(tree.Abs("winter"), 1610732720, 1610732720 + 3600);
  const auto found = Search(tree.Path(), "*", zu::FILE_NORMAL);
  ASSERT_EQ(found.size(), 2u);
  const FILEFINDBUF3& s = found.at("summer");
  ExpectWords(s.fdateLastWrite, s.ftimeLastWrite, {2021, 7, 15, 12, 30, 11}, "summer write");
  ExpectWords(s.fdateLastAccess, s.ftimeLastAccess, {2021, 7, 14, 12, 30, 11}, "summer access");
  const FILEFINDBUF3& w = found.at("winter");
  ExpectWords(w.fdateLastWrite, w.ftimeLastWrite, {2021, 1, 15, 12, 45, 20}, "winter write");
  ExpectWords(w.fdateLastAccess, w.ftimeLastAccess, {2021, 1, 15, 13, 45, 20}, "winter access");
}

TEST(FindDates, ZoneChangeIsPickedUpByTheNextSearch) {
  TempTree tree;
  tree.Write("f");
  SetTimes(tree.Abs("f"), 1626366610, 1626366610);  // 2021-07-15 16:30:10 UTC
  {
    TzGuard tz("UTC");
    const auto found = Search(tree.Path(), "f", zu::FILE_NORMAL);
    EXPECT_EQ(found.at("f").ftimeLastWrite.hours, 16u);
  }
  {
    TzGuard tz("Asia/Tokyo");
    const auto found = Search(tree.Path(), "f", zu::FILE_NORMAL);
    // Tokyo is nine hours ahead: 16:30 becomes 01:30 on the following day, so the day has to move
    // with the hour.
    EXPECT_EQ(found.at("f").ftimeLastWrite.hours, 1u);
    EXPECT_EQ(found.at("f").fdateLastWrite.day, 16u);
  }
}

// The year is kept as a count from 1980 in seven bits, which reaches 1980 + 127 = 2107. Times
// outside that span must give zero words and not wrap to some other year, while both ends of it
// are still held.
TEST(FindDates, TimesTheWordsCannotHoldGiveZeroWords) {
  TzGuard tz("UTC");
  TempTree tree;
  tree.Write("old");
  tree.Write("future");
  tree.Write("first");
  SetTimes(tree.Abs("old"), 157766400, 157766400);       // 1975-01-01
  SetTimes(tree.Abs("future"), 4449513600, 4449513600);  // 2111-01-01
  SetTimes(tree.Abs("first"), 315532800, 4354819199);    // 1980-01-01 00:00:00, 2107-12-31 23:59:59
  const auto found = Search(tree.Path(), "*", zu::FILE_NORMAL);
  for (const char* name : {"old", "future"}) {
    const FILEFINDBUF3& b = found.at(name);
    EXPECT_TRUE(ZeroWords(b.fdateLastWrite, b.ftimeLastWrite)) << name;
  }
  const FILEFINDBUF3& f = found.at("first");
  ExpectWords(f.fdateLastWrite, f.ftimeLastWrite, {1980, 1, 1, 0, 0, 0}, "earliest");
  // The 59th second is stored as 29 and reads back as 58, which ExpectWords allows for.
  ExpectWords(f.fdateLastAccess, f.ftimeLastAccess, {2107, 12, 31, 23, 59, 59}, "latest");
}

TEST(FindDates, CreationWordsAreADateOrZero) {
  TempTree tree;
  tree.Write("f");
  const auto found = Search(tree.Path(), "f", zu::FILE_NORMAL);
  const FILEFINDBUF3& b = found.at("f");
  // Not every file system records when a file was created, so zero words are accepted; anything
  // else has to be a plausible date.
  if (!ZeroWords(b.fdateCreation, b.ftimeCreation)) {
    EXPECT_GE(b.fdateCreation.year + 1980, 2020);
    EXPECT_GE(b.fdateCreation.month, 1u);
    EXPECT_LE(b.fdateCreation.month, 12u);
    EXPECT_GE(b.fdateCreation.day, 1u);
    EXPECT_LE(b.ftimeCreation.hours, 23u);
    EXPECT_LE(b.ftimeCreation.minutes, 59u);
    // Seconds are counted in pairs, so 29 stands for 58 and is the highest value.
    EXPECT_LE(b.ftimeCreation.twosecs, 29u);
  }
}

// Dates no test will read are left as zero words on request; the others
// are still there.
TEST(FindDates, DatesLeftOutOnRequest) {
  TzGuard tz("UTC");
  TempTree tree;
  tree.Write("f");
  SetTimes(tree.Abs("f"), 1626366610, 1626366610);
  const uint32_t none = zu::FIND_NO_WRITE_DATE | zu::FIND_NO_ACCESS_DATE | zu::FIND_NO_CREATE_DATE;
  // The record is copied, because the map it comes from is a temporary that is gone after this
  // statement.
  const FILEFINDBUF3 bare = Search(tree.Path(), "f", zu::FILE_NORMAL | none).at("f");
  EXPECT_TRUE(ZeroWords(bare.fdateLastWrite, bare.ftimeLastWrite));
  EXPECT_TRUE(ZeroWords(bare.fdateLastAccess, bare.ftimeLastAccess));
  EXPECT_TRUE(ZeroWords(bare.fdateCreation, bare.ftimeCreation));
  // Leaving one date out must not take another along, so each single request is checked for the
  // date it drops and the one it keeps.
  const FILEFINDBUF3 access = Search(tree.Path(), "f", zu::FILE_NORMAL | zu::FIND_NO_WRITE_DATE).at("f");
  EXPECT_TRUE(ZeroWords(access.fdateLastWrite, access.ftimeLastWrite));
  ExpectWords(access.fdateLastAccess, access.ftimeLastAccess, {2021, 7, 15, 16, 30, 10}, "access kept");
  const FILEFINDBUF3 write = Search(tree.Path(), "f", zu::FILE_NORMAL | zu::FIND_NO_ACCESS_DATE).at("f");
  ExpectWords(write.fdateLastWrite, write.ftimeLastWrite, {2021, 7, 15, 16, 30, 10}, "write kept");
  EXPECT_TRUE(ZeroWords(write.fdateLastAccess, write.ftimeLastAccess));
}

}  // namespace
}  // namespace zutest
