// The directory walker over real temporary trees: what the host shows.
#include "walk/walker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/harness.h"
#include "helpers/text_helpers.h"
#include "platform/child_events.h"
#include "platform/file_system.h"
#include "platform/filesys.h"
#include "platform/oserror.h"
#include "platform/platform_fixture.h"
#include "platform/process.h"
#include "platform/worker_pool.h"
#include "walk/walk_recorder.h"

namespace zutest {
namespace {

// A real tree, walked from a descriptor of its root; every case runs with the
// subdirectories read ahead by worker threads and read in turn.
class RealWalk : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    tree_.Write("a.txt");
    tree_.Write("b.c");
    tree_.Write(".hidden.txt");
    tree_.Write("docs/d.txt");
    tree_.Write("docs/lib/e.txt");
    tree_.Write("docs/lib/f.c");
    tree_.Write(".git/g.txt");
    base_ = open(tree_.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(base_, 0);
    before_ = CurrentDir();
  }
  void TearDown() override {
    // The walk never changes the directory of the process.
    EXPECT_EQ(CurrentDir(), before_);
    close(base_);
  }
  Walked Run(const std::string& spec, uint32_t flags, uint32_t mask = 0) {
    return Walk(fs_, visitor_, spec, mask, flags, base_);
  }
  std::string Root() const { return tree_.Path(); }

  TempTree tree_;
  zu::ChildEvents events_;
  zu::WorkerPool readers_{3};
  zu::HostFileSystem fs_{&events_, GetParam() ? &readers_ : nullptr};
  zu::HostProcessLauncher launcher_{&events_};
  Recorder visitor_;
  int base_ = -1;
  std::string before_;
};

INSTANTIATE_TEST_SUITE_P(RealWalkReading, RealWalk, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "ReadAhead" : "InTurn";
                         });

TEST_P(RealWalk, PatternWithoutDirectoryPart) {
  const Walked w = Run("*.txt", 0);
  EXPECT_EQ(visitor_.Paths(), std::vector<std::string>{"a.txt"});  // the dot file is hidden
  ASSERT_EQ(visitor_.visits.size(), 1u);
  EXPECT_EQ(visitor_.visits[0].dir, Root());
  EXPECT_TRUE(visitor_.visits[0].fDescriptor);
  EXPECT_FALSE(w.outcome.fStopped);
  EXPECT_FALSE(w.fIncomplete);
  EXPECT_EQ(w.err, "");
}

TEST_P(RealWalk, EachDirectoryBeforeItsChildrenDotDirectoriesSkipped) {
  Run("*.txt", zu::WALK_RECURSE);
  EXPECT_EQ(visitor_.Paths(), (std::vector<std::string>{"a.txt", "docs/d.txt", "docs/lib/e.txt"}));
  ASSERT_EQ(visitor_.visits.size(), 3u);
  EXPECT_EQ(visitor_.visits[0].dir, Root());
  EXPECT_EQ(visitor_.visits[1].dir, Root() + "/docs");
  EXPECT_EQ(visitor_.visits[2].dir, Root() + "/docs/lib");
  for (const auto& v : visitor_.visits) EXPECT_TRUE(v.fDescriptor) << v.name;
}

// Dot names are hidden entries: the hidden bit finds them and enters the dot
// directories; a pattern beginning with '.' finds them in every directory
// the walk enters, but enters no dot directory.
TEST_P(RealWalk, DotNamesWithTheHiddenBitOrADotPattern) {
  tree_.Write("docs/.env.local");
  tree_.Write(".git/.keep");
  const struct {
    const char* spec;
    uint32_t mask;
    std::vector<std::string> paths;
  } cases[] = {
      {"*.txt", zu::FILE_HIDDEN, {".hidden.txt", "a.txt", ".git/g.txt", "docs/d.txt", "docs/lib/e.txt"}},
      {".*", 0, {".hidden.txt", "docs/.env.local"}},
      {".*", zu::FILE_HIDDEN, {".hidden.txt", ".git/.keep", "docs/.env.local"}},
      {"docs/.env*", 0, {"docs/.env.local"}},
      {".hidden.txt", 0, {".hidden.txt"}},
  };
  for (const auto& c : cases) {
    visitor_.visits.clear();
    Run(c.spec, zu::WALK_RECURSE, c.mask);
    EXPECT_EQ(Sorted(visitor_.Paths()), Sorted(c.paths)) << c.spec << " mask " << c.mask;
  }
}

// With WALK_CHANGE_DIR the entries come with an empty prefix, their
// directory named by the search (the process itself stays where it is).
TEST_P(RealWalk, ChangeDirHandsBareNamesWithTheirDirectory) {
  Run("docs/*.txt", zu::WALK_RECURSE | zu::WALK_CHANGE_DIR);
  ASSERT_EQ(visitor_.visits.size(), 2u);
  EXPECT_EQ(visitor_.visits[0].prefix, "");
  EXPECT_EQ(visitor_.visits[0].name, "d.txt");
  EXPECT_EQ(visitor_.visits[0].dir, Root() + "/docs");
  EXPECT_EQ(visitor_.visits[1].prefix, "");
  EXPECT_EQ(visitor_.visits[1].name, "e.txt");
  EXPECT_EQ(visitor_.visits[1].dir, Root() + "/docs/lib");
}

TEST_P(RealWalk, PrefixWithoutChangeDir) {
  Run("docs/*.c", zu::WALK_RECURSE);
  EXPECT_EQ(visitor_.Paths(), std::vector<std::string>{"docs/lib/f.c"});
  ASSERT_EQ(visitor_.visits.size(), 1u);
  EXPECT_EQ(visitor_.visits[0].prefix, "docs/lib/");
}

TEST_P(RealWalk, EmptyPatternAndTrailingSlashListEverything) {
  Run("docs/", zu::WALK_RECURSE);
  EXPECT_EQ(Sorted(visitor_.Paths()), (std::vector<std::string>{"docs/d.txt", "docs/lib/e.txt", "docs/lib/f.c"}));
  visitor_.visits.clear();
  Run("", 0);
  EXPECT_EQ(Sorted(visitor_.Paths()), (std::vector<std::string>{"a.txt", "b.c"}));
}

TEST_P(RealWalk, AbsoluteSpecification) {
  Run(Root() + "/docs/lib/*", zu::WALK_CHANGE_DIR);
  EXPECT_EQ(Sorted(visitor_.Paths()), (std::vector<std::string>{"e.txt", "f.c"}));
  EXPECT_EQ(visitor_.visits[0].dir, Root() + "/docs/lib");
  visitor_.visits.clear();
  Run(Root() + "/docs/*.c", zu::WALK_RECURSE);
  EXPECT_EQ(visitor_.Paths(), std::vector<std::string>{Root() + "/docs/lib/f.c"});
}

TEST_P(RealWalk, SkipDirectoryEndsItsEntriesButNotItsSubdirectories) {
  tree_.Write("z.txt");
  visitor_.answer = [](const FILEFINDBUF3&, const Handed& place) {
    return place.prefix.empty() ? WalkAnswer::SKIP_DIRECTORY : WalkAnswer::CONTINUE;
  };
  const Walked w = Run("*.txt", zu::WALK_RECURSE);
  ASSERT_EQ(visitor_.visits.size(), 3u);  // one of a.txt/z.txt, then docs and docs/lib
  EXPECT_EQ(visitor_.Paths()[1], "docs/d.txt");
  EXPECT_EQ(visitor_.Paths()[2], "docs/lib/e.txt");
  EXPECT_FALSE(w.outcome.fStopped);
}

TEST_P(RealWalk, StopEndsTheWholeWalk) {
  visitor_.answer = [](const FILEFINDBUF3& entry, const Handed&) {
    return std::string(entry.achName) == "d.txt" ? WalkAnswer::STOP : WalkAnswer::CONTINUE;
  };
  const Walked w = Run("*.txt", zu::WALK_RECURSE);
  EXPECT_EQ(visitor_.Paths(), (std::vector<std::string>{"a.txt", "docs/d.txt"}));
  EXPECT_TRUE(w.outcome.fStopped);
  EXPECT_FALSE(w.fIncomplete);
}

TEST_P(RealWalk, DirectoryBitInTheMaskReturnsDirectoriesAndDotEntries) {
  Run("*", 0, zu::FILE_DIRECTORY);
  const auto names = Sorted(visitor_.Paths());
  for (const char* name : {"docs", ".", ".."}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
}

// The search's name test and "directories only" pass over entries before
// they are described; neither keeps the walk out of a subdirectory. The
// names the test was asked about are recorded from every reading thread.
class SuffixFilter final : public zu::NameFilter {
 public:
  explicit SuffixFilter(std::string suffix) : suffix_(std::move(suffix)) {}
  bool Admits(std::string_view name) const override {
    const std::lock_guard<std::mutex> lock(mutex_);
    asked_.emplace(name);
    return name.size() >= suffix_.size() && name.substr(name.size() - suffix_.size()) == suffix_;
  }
  std::set<std::string> Asked() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
  }

 private:
  const std::string suffix_;
  mutable std::mutex mutex_;
  mutable std::set<std::string> asked_;
};

TEST_P(RealWalk, NameTestAndDirectoryKindsDecideFromTheListing) {
  ASSERT_EQ(symlink("lib", tree_.Abs("docs/liblink").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", tree_.Abs("docs/dangle").c_str()), 0);
  const struct {
    const char* suffix;  // nullptr: no name test
    uint32_t mask;
    std::vector<std::string> paths;
  } cases[] = {
      {".txt", zu::FILE_NORMAL, {"a.txt", "docs/d.txt", "docs/lib/e.txt"}},
      {"g.txt", zu::FILE_NORMAL | zu::FILE_HIDDEN, {".git/g.txt"}},
      {nullptr, zu::FILE_DIRECTORY | zu::FIND_DIRECTORY_KINDS, {"docs", "docs/dangle", "docs/lib", "docs/liblink"}},
      {"lib", zu::FILE_DIRECTORY | zu::FIND_DIRECTORY_KINDS, {"docs/lib"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix != nullptr ? c.suffix : "(none)");
    SuffixFilter filter(c.suffix != nullptr ? c.suffix : "");
    fs_.SetNameFilter(c.suffix != nullptr ? &filter : nullptr);
    visitor_.visits.clear();
    const Walked w = Run("*", zu::WALK_RECURSE, c.mask);
    fs_.SetNameFilter(nullptr);
    std::vector<std::string> paths;
    for (const std::string& path : visitor_.Paths()) {
      const std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
      if (name != "." && name != "..") paths.push_back(path);
    }
    EXPECT_EQ(Sorted(paths), c.paths);
    EXPECT_EQ(w.err, "");
    // Every name of every directory the walk entered was put to the test.
    if (c.suffix != nullptr) {
      EXPECT_TRUE(filter.Asked().contains("f.c"));
    }
  }
}

TEST_P(RealWalk, SymbolicLinkLoopIsNotEntered) {
  ASSERT_EQ(symlink("..", tree_.Abs("docs/lib/up").c_str()), 0);
  ASSERT_EQ(symlink("lib", tree_.Abs("docs/same").c_str()), 0);
  const Walked w = Run("*.txt", zu::WALK_RECURSE | zu::WALK_CHANGE_DIR);
  EXPECT_EQ(visitor_.visits.size(), 3u);
  EXPECT_EQ(w.err, "");
}

TEST_P(RealWalk, MissingDirectoryPartFindsNothingSilently) {
  const Walked w = Run("nowhere/*.txt", zu::WALK_RECURSE | zu::WALK_CHANGE_DIR);
  EXPECT_TRUE(visitor_.visits.empty());
  EXPECT_FALSE(w.fIncomplete);
  EXPECT_EQ(w.err, "");
}

TEST_P(RealWalk, VerboseEchoesEverySpecification) {
  struct Case {
    uint32_t flags;
    std::string echo;
  };
  const Case cases[] = {
      {zu::WALK_RECURSE | zu::WALK_VERBOSE, "ForEachFile: *.c\nForEachFile: docs/*.c\nForEachFile: docs/lib/*.c\n"},
      {zu::WALK_RECURSE | zu::WALK_VERBOSE | zu::WALK_CHANGE_DIR,
       "ForEachFile: *.c\nForEachFile: docs/*.c\nForEachFile: lib/*.c\n"},
      {zu::WALK_RECURSE, ""},
  };
  for (const Case& c : cases) {
    const Walked w = Run("*.c", c.flags);
    EXPECT_EQ(w.out, c.echo) << c.flags;
    EXPECT_EQ(w.err, "") << c.flags;
  }
}

// A directory removed after its parent was listed: reported, and the walk
// goes on (read in turn: a listing read ahead may predate a removal that no
// command of the run made). Removed by a command the run started: the
// parent's list is read again, and nothing is missing.
TEST_P(RealWalk, VanishedSubdirectory) {
  fs_.SetReadAhead(false);
  tree_.Write("docs/zz/late.txt");
  visitor_.answer = [&](const FILEFINDBUF3& entry, const Handed&) {
    if (std::string(entry.achName) == "d.txt") zutest::Shell("rm -r '" + tree_.Abs("docs/lib") + "'");
    return WalkAnswer::CONTINUE;
  };
  Walked w = Run("*.txt", zu::WALK_RECURSE);
  EXPECT_EQ(visitor_.Paths(), (std::vector<std::string>{"a.txt", "docs/d.txt", "docs/zz/late.txt"}));
  EXPECT_EQ(w.err, "zu: directory docs/lib not walked: Path not found\n");
  EXPECT_TRUE(w.fIncomplete);

  tree_.Write("docs/lib/e.txt");
  visitor_.visits.clear();
  fs_.SetReadAhead(true);
  visitor_.answer = [&](const FILEFINDBUF3& entry, const Handed& place) {
    if (std::string(entry.achName) == "d.txt") {
      launcher_.RunShell("rm -r lib", zu::WorkDir{place.found.DirectoryDescriptor()});
    }
    return WalkAnswer::CONTINUE;
  };
  w = Run("*.txt", zu::WALK_RECURSE);
  EXPECT_EQ(visitor_.Paths(), (std::vector<std::string>{"a.txt", "docs/d.txt", "docs/zz/late.txt"}));
  EXPECT_EQ(w.err, "");
  EXPECT_FALSE(w.fIncomplete);
}

// The same with the subdirectories read ahead: a command that ran in a
// directory read ahead does not make its subdirectories disappear. While
// the first of the siblings is walked, the others are read ahead.
//
TEST_P(RealWalk, CommandInADirectoryReadAheadKeepsItsSubdirectories) {
  TempTree tree;
  std::vector<std::string> expected;
  for (const char* dir : {"p1", "p2", "p3", "p4"}) {
    tree.Write(std::string(dir) + "/d.txt");
    tree.Write(std::string(dir) + "/lib/e.txt");
    expected.push_back(std::string(dir) + "/d.txt");
    expected.push_back(std::string(dir) + "/lib/e.txt");
  }
  tree.Write("a.txt");
  expected.push_back("a.txt");
  const int base = open(tree.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(base, 0);
  Recorder visitor;
  // In the first subdirectory walked nothing runs, and the reading threads
  // read ahead the next ones meanwhile; in the others a command runs.
  std::string first;
  visitor.answer = [&](const FILEFINDBUF3& entry, const Handed& place) {
    const std::string prefix(place.prefix);
    if (!prefix.empty() && first.empty()) {
      first = prefix;
      fs_.WaitForReadAheadIdle();
    }
    if (std::string(entry.achName) == "d.txt" && prefix != first) {
      launcher_.RunShell("mkdir added", zu::WorkDir{place.found.DirectoryDescriptor()});
    }
    return WalkAnswer::CONTINUE;
  };
  const Walked w = Walk(fs_, visitor, "*.txt", 0, zu::WALK_RECURSE, base);
  close(base);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Sorted(visitor.Paths()), expected);
  EXPECT_EQ(w.err, "");
  // The second subdirectory, where the first command ran, was read ahead.
  EXPECT_EQ(fs_.ListingsTakenAhead() >= 1, GetParam());
}

// A listed subdirectory swapped for a link to somewhere else before it is
// walked: the walk never goes there. Read in turn, the link is found and
// reported; read ahead before the swap, the directory listed is walked.
TEST_P(RealWalk, SubdirectorySwappedForALinkIsNotEntered) {
  const bool fReadAhead = GetParam();
  TempTree outside;
  outside.Write("outside.txt");
  TempTree tree;
  tree.Write("a.txt");  // a directory with entries to describe is read ahead
  tree.Write("one/one.txt");
  tree.Write("two/two.txt");
  const int base = open(tree.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(base, 0);
  Recorder visitor;
  // In the subdirectory walked first, once the threads have read ahead what
  // they will, the other one becomes a link.
  std::string first;
  std::string swapped;
  visitor.answer = [&](const FILEFINDBUF3& entry, const Handed& place) {
    if (swapped.empty() && !place.prefix.empty()) {
      first = std::string(entry.achName) == "one.txt" ? "one" : "two";
      swapped = first == "one" ? "two" : "one";
      fs_.WaitForReadAheadIdle();
      EXPECT_EQ(rename(tree.Abs(swapped).c_str(), tree.Abs(swapped + ".old").c_str()), 0);
      EXPECT_EQ(symlink(outside.Path().c_str(), tree.Abs(swapped).c_str()), 0);
    }
    return WalkAnswer::CONTINUE;
  };
  const Walked w = Walk(fs_, visitor, "*.txt", 0, zu::WALK_RECURSE, base);
  close(base);
  const std::string firstFile = first + "/" + first + ".txt";
  if (!fReadAhead) {
    EXPECT_EQ(visitor.Paths(), (std::vector<std::string>{"a.txt", firstFile}));
    EXPECT_EQ(w.err, "zu: directory " + swapped + " not walked: Path not found\n");
    EXPECT_TRUE(w.fIncomplete);
    EXPECT_EQ(fs_.ListingsTakenAhead(), 0u);
  } else {
    EXPECT_EQ(visitor.Paths(), (std::vector<std::string>{"a.txt", firstFile, swapped + "/" + swapped + ".txt"}));
    ASSERT_EQ(visitor.visits.size(), 3u);
    EXPECT_EQ(visitor.visits[2].dir, tree.Path() + "/" + swapped);
    EXPECT_EQ(w.err, "");
    EXPECT_FALSE(w.fIncomplete);
    EXPECT_GE(fs_.ListingsTakenAhead(), 1u);
  }
}

// What a user who may not read a directory gets (run as another user, since
// root may read everything): one it may not list is not walked; in one it may
// list but not search (mode 444) the entries' names are read, but they cannot
// be described, and each one the pattern names gets one line. Either way the
// walk goes on.
TEST(RealWalkPermissions, UnreadableDirectoryOrEntriesAreReportedAndTheWalkGoesOn) {
  const struct {
    mode_t mode;
    std::string err;
  } cases[] = {
      {0311, "zu: directory locked not walked: Permission denied\n"},
      {0444, "zu: entry locked/x.txt not examined: Permission denied\n"},
  };
  for (const auto& c : cases) {
    TempTree tree;
    tree.Write("a.txt");
    tree.Write("locked/x.txt");
    tree.Write("locked/y.c");
    tree.Write("open/b.txt");
    ASSERT_EQ(chmod(tree.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(tree.Abs("locked").c_str(), c.mode), 0);
    const std::string root = tree.Path();
    const ChildReport child = RunInChildWithReport([&](std::string& report) {
      if (!BecomeUnprivileged()) return 10;
      zu::HostFileSystem fs;
      Recorder visitor;
      zu::DirectoryHandle base(root.c_str());
      const Walked w = Walk(fs, visitor, "*.txt", 0, zu::WALK_RECURSE, base.Descriptor());
      report = Joined(Sorted(visitor.Paths())) + "| " + w.err + "| " + std::to_string(w.fIncomplete);
      return 0;
    });
    chmod(tree.Abs("locked").c_str(), 0755);
    ASSERT_TRUE(ExitedWith(child.status, 0)) << child.status;
    EXPECT_EQ(child.text, "a.txt open/b.txt | " + c.err + "| 1") << c.mode;
  }
}

// The start directory may be one the user can enter but not list: a
// specification with a directory part still walks from it.
TEST(RealWalkPermissions, SearchOnlyStartDirectory) {
  TempTree tree;
  tree.Write("x/sub/f.txt");
  ASSERT_EQ(chmod(tree.Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(tree.Abs("x").c_str(), 0311), 0);
  const std::string start = tree.Abs("x");
  const ChildReport child = RunInChildWithReport([&](std::string& report) {
    if (!BecomeUnprivileged()) return 10;
    zu::DirectoryHandle base(start.c_str());
    if (!base.Valid()) return 11;
    zu::HostFileSystem fs;
    Recorder visitor;
    zu::ForEachFile(fs, visitor, "sub/*.txt", 0, zu::WALK_CHANGE_DIR, base.Descriptor());
    for (const Recorder::Visit& v : visitor.visits) report += v.name + "@" + v.dir + " ";
    return 0;
  });
  chmod(tree.Abs("x").c_str(), 0755);
  ASSERT_TRUE(ExitedWith(child.status, 0)) << child.status;
  EXPECT_EQ(child.text, "f.txt@" + start + "/sub ");
}

// Below the descriptor budget a real walk holds its place through the
// current directory: every entry is still found, its directory still named
// and open for commands, and no descriptor is left behind.
TEST(RealWalkBudget, DeepTreeUnderALowLimit) {
  TempTree tree;
  std::string rel;
  std::vector<std::string> expected;
  for (int depth = 0; depth < 8; ++depth) {
    tree.Write(rel + "f" + std::to_string(depth));
    tree.Write(rel + "side" + std::to_string(depth) + "/s");
    expected.push_back(rel + "f" + std::to_string(depth));
    rel += Numbered("d", depth, "/");
  }
  const std::string root = tree.Path();
  const ChildReport child = RunInChildWithReport([&](std::string& report) {
    const int base = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base < 0) return 10;
    rlimit low{24, 24};
    if (setrlimit(RLIMIT_NOFILE, &low) != 0) return 11;
    if (zu::DirectoryDescriptorBudget() != 4) return 12;
    const int probeBefore = dup(0);
    close(probeBefore);
    zu::HostFileSystem fs;
    Recorder visitor;
    const Walked w = Walk(fs, visitor, "f*", 0, zu::WALK_RECURSE, base);
    const int probeAfter = dup(0);
    close(probeAfter);
    for (const Recorder::Visit& v : visitor.visits) {
      const std::string dir = root + (v.prefix.empty() ? "" : "/" + v.prefix.substr(0, v.prefix.size() - 1));
      report +=
          v.prefix + v.name + (v.dir == dir ? "" : " (in " + v.dir + ")") + (v.fDescriptor ? "" : " (no fd)") + "\n";
    }
    report += w.fIncomplete ? "incomplete\n" : "";
    report += probeAfter == probeBefore ? "" : "descriptors left open\n";
    return 0;
  });
  ASSERT_TRUE(ExitedWith(child.status, 0)) << child.status;
  std::string want;
  for (const std::string& path : expected) want += path + "\n";
  EXPECT_EQ(child.text, want);
}

// A walk that held its place through the current directory puts back the
// directory that was current before it: names relative to it (a w= file)
// must not land in a walked directory.
TEST(RealWalkBudget, TheDirectoryCurrentBeforeIsCurrentAgain) {
  TempTree tree;
  tree.Write("a/b/c/d/e/f");
  const std::string root = tree.Path();
  const ChildReport child = RunInChildWithReport([&](std::string& report) {
    if (chdir(root.c_str()) != 0) return 10;
    rlimit low{20, 20};
    if (setrlimit(RLIMIT_NOFILE, &low) != 0) return 11;
    zu::HostFileSystem fs;
    Recorder visitor;
    zu::ForEachFile(fs, visitor, "*", 0, zu::WALK_RECURSE, -1);
    report = CurrentDir();
    return 0;
  });
  ASSERT_TRUE(ExitedWith(child.status, 0)) << child.status;
  EXPECT_EQ(child.text, root);
}

}  // namespace
}  // namespace zutest
