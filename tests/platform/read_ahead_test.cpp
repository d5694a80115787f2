// The directory search with the subdirectories a walk enters next read
// ahead by worker threads: the same entries either way, and never a listing
// that no longer holds.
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

// The subdirectories a walk enters next may be read and described ahead by
// other threads. The searches below ask what their parent asked, as the
// walk's do, so that the listings read ahead can serve them.
class ReadAhead : public ::testing::Test {
 protected:
  static constexpr uint32_t MASK = zu::FILE_NORMAL | zu::FILE_HIDDEN | zu::FIND_COLLECT_SUBDIRS;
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
    parent.Subdirectories();
    EXPECT_TRUE(fs.WaitForReadAheadIdle());
    body(parent);
  }
  TempTree tree_;
  zu::ChildEvents events_;
  zu::WorkerPool readers_{3};
};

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
    std::string seen[2];
    uint64_t taken[2] = {0, 0};  // listings the searches took from the threads
    for (const bool fAhead : {false, true}) {
      zu::HostFileSystem fs(&events_, &readers_);
      fs.SetReadAhead(fAhead);
      WithParent(fs, ask.pattern, ask.mask, [&](OpenSearch& parent) {
        for (const std::string& name : Order(tree_.Path(), "p*", zu::FILE_DIRECTORY)) {
          zu::DirSearch* hdir = nullptr;
          FILEFINDBUF3 e;
          seen[fAhead] += "in " + name + "\n";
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
    EXPECT_EQ(seen[1], seen[0]) << ask.pattern << " " << ask.mask;
    EXPECT_NE(seen[0].find(ask.pattern[0] == '.' ? ".h.txt" : "x.txt"), std::string::npos) << ask.pattern;
    // A dot directory is entered only with the hidden bit.
    EXPECT_EQ(seen[0].find(".hsub") != std::string::npos, (ask.mask & zu::FILE_HIDDEN) != 0) << ask.pattern;
    EXPECT_EQ(taken[0], 0u) << ask.pattern << " " << ask.mask;
    EXPECT_GE(taken[1], 2u) << ask.pattern << " " << ask.mask;
  }
}

// A listing read before a command ran is not used: the command may have
// changed the directory.
TEST_F(ReadAhead, ListingReadBeforeAChildProcessIsNotUsed) {
  zu::HostFileSystem fs(&events_, &readers_);
  zu::HostProcessLauncher launcher(&events_);
  WithParent(fs, "*", MASK, [&](OpenSearch& parent) {
    ASSERT_EQ(launcher.RunShell("touch p2/new.txt && mkdir p2/newdir && rm p2/x.txt",
                                zu::WorkDir{fs.DirectoryDescriptor(parent.Handle())}),
              0);
    OpenSearch p2(fs, parent.Handle(), "p2", "*", MASK);
    std::vector<std::string> names = p2.Rest();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".h.txt", "dangling.txt", "link.txt", "new.txt", "other.c", "ro.txt"}));
    std::vector<std::string> subdirs = p2.Subdirectories();
    std::sort(subdirs.begin(), subdirs.end());
    EXPECT_EQ(subdirs, (std::vector<std::string>{".hsub", "newdir", "sub"}));
  });
  // p2 had been read ahead: that listing was dropped.
  EXPECT_EQ(fs.StaleListingsDropped(), 1u);
  EXPECT_EQ(fs.ListingsTakenAhead(), 0u);
}

//
TEST_F(ReadAhead, SubdirectoriesReadAgainAfterAChildProcessRan) {
  zu::HostFileSystem fs(&events_, &readers_);
  zu::HostProcessLauncher launcher(&events_);
  WithParent(fs, "*", MASK, [&](OpenSearch& parent) {
    OpenSearch p2(fs, parent.Handle(), "p2", "*", MASK);
    p2.Rest();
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
    ASSERT_EQ(unlink(tree_.Abs("p1").c_str()), 0);
    ASSERT_EQ(rename(tree_.Abs("p1.old").c_str(), tree_.Abs("p1").c_str()), 0);
  }
}

}  // namespace
}  // namespace zutest
