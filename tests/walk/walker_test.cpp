// The directory walker: over real temporary trees for what the host shows,
// over the in-memory file system for the faults it cannot show on demand.
#include "walk/walker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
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
#include "walk/fake_filesys.h"

namespace zutest {
namespace {

using zu::FILEFINDBUF3;
using zu::WalkAnswer;

// Where an entry was handed over: its prefix, and the entry itself (for its
// directory).
struct Handed {
  std::string_view prefix;
  const zu::FoundEntry& found;
};

// Records every entry the walk hands over (the prefix and name, the
// physical path of its directory and whether a command could be started
// there), the lines of its errors and the verbose echo; answers as told.
class Recorder final : public zu::WalkVisitor {
 public:
  struct Visit {
    std::string prefix;
    std::string name;
    std::string dir;  // the physical path of the entry's directory
    bool fDescriptor = false;
  };
  std::function<WalkAnswer(const FILEFINDBUF3&, const Handed&)> answer;
  std::function<bool(const FILEFINDBUF3&)> mightTake;  // unset: every entry

  WalkAnswer OnEntry(const zu::FoundEntry& found, std::string_view prefix) override {
    visits.push_back(
        Visit{std::string(prefix), found.Record().achName, found.DirectoryPath(), found.DirectoryDescriptor() >= 0});
    return answer ? answer(found.Record(), Handed{prefix, found}) : WalkAnswer::CONTINUE;
  }
  // An entry that could not be described is reported when it might have
  // been taken, as the run's visitor does.
  void OnError(const zu::WalkError& error) override {
    if (error.kind == zu::WalkError::Kind::NOT_EXAMINED && mightTake && !mightTake(*error.pEntry)) return;
    errors += zu::WalkErrorText(error);
    fIncomplete = true;
  }
  void OnSearch(std::string_view spec) override { echo += "ForEachFile: " + std::string(spec) + "\n"; }
  std::vector<std::string> Paths() const {
    std::vector<std::string> out;
    for (const Visit& v : visits) out.push_back(v.prefix + v.name);
    return out;
  }
  std::vector<Visit> visits;
  std::string errors;
  std::string echo;
  bool fIncomplete = false;
};

// What one walk gave: its outcome, the errors reported and the verbose echo.
struct Walked {
  zu::WalkOutcome outcome;
  std::string err;
  std::string out;
  bool fIncomplete = false;
};

Walked Walk(zu::FileSystem& fs, Recorder& visitor, const std::string& spec, uint32_t mask, uint32_t flags, int baseFd) {
  visitor.errors.clear();
  visitor.echo.clear();
  visitor.fIncomplete = false;
  Walked w;
  w.outcome = zu::ForEachFile(fs, visitor, spec, mask, flags, baseFd);
  w.err = visitor.errors;
  w.out = visitor.echo;
  w.fIncomplete = visitor.fIncomplete;
  return w;
}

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

// ---- Over the in-memory file system ----------------------------------

class FakeWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_.File("a.txt");
    fs_.File("docs/d.txt");
    fs_.File("docs/lib/e.txt");
    fs_.File("docs/locked/x.txt");
    fs_.File("docs/more/m.txt");
    fs_.File("z.txt");
  }
  void TearDown() override {
    EXPECT_EQ(fs_.OpenSearches(), 0u) << "searches left open";
    EXPECT_EQ(fs_.Violations(), std::vector<std::string>{});
  }
  Walked Run(const std::string& spec, uint32_t flags = zu::WALK_RECURSE, uint32_t mask = 0) {
    return Walk(fs_, visitor_, spec, mask, flags, 7);
  }
  FakeFileSystem fs_;
  Recorder visitor_;
};

TEST_F(FakeWalk, EverythingInOrderAndTheBaseIsPassedOn) {
  const Walked w = Run("*.txt");
  EXPECT_EQ(visitor_.Paths(), (std::vector<std::string>{"a.txt", "z.txt", "docs/d.txt", "docs/lib/e.txt",
                                                        "docs/locked/x.txt", "docs/more/m.txt"}));
  EXPECT_EQ(fs_.LastBaseFd(), 7);
  EXPECT_EQ(w.err, "");
  EXPECT_FALSE(w.fIncomplete);
  EXPECT_EQ(visitor_.visits[3].dir, "/fake/docs/lib");
}

// Each failure gets one line with the directory and the reason; the rest of
// the tree is walked.
TEST_F(FakeWalk, DirectoryThatCannotBeOpened) {
  struct Case {
    uint32_t rc;
    std::string reason;
  };
  const Case cases[] = {
      {zu::ERROR_ACCESS_DENIED, zu::ReasonText(zu::ERROR_ACCESS_DENIED)},
      {zu::ERROR_TOO_MANY_OPEN_FILES, zu::ReasonText(zu::ERROR_TOO_MANY_OPEN_FILES)},
      {zu::ERROR_PATH_NOT_FOUND, "Path not found"},
  };
  for (const Case& c : cases) {
    fs_.Find("docs/locked")->rcOpen = c.rc;
    visitor_.visits.clear();
    const Walked w = Run("*.txt");
    EXPECT_EQ(visitor_.Paths(),
              (std::vector<std::string>{"a.txt", "z.txt", "docs/d.txt", "docs/lib/e.txt", "docs/more/m.txt"}))
        << c.reason;
    EXPECT_EQ(w.err, "zu: directory docs/locked not walked: " + c.reason + "\n");
    EXPECT_TRUE(w.fIncomplete);
  }
}

TEST_F(FakeWalk, SubdirectoryVanishedAfterTheListing) {
  visitor_.answer = [&](const FILEFINDBUF3& entry, const Handed&) {
    if (std::string(entry.achName) == "d.txt") fs_.Remove("docs/lib");
    return WalkAnswer::CONTINUE;
  };
  const Walked w = Run("*.txt");
  EXPECT_EQ(visitor_.Paths(),
            (std::vector<std::string>{"a.txt", "z.txt", "docs/d.txt", "docs/locked/x.txt", "docs/more/m.txt"}));
  EXPECT_EQ(w.err, "zu: directory docs/lib not walked: Path not found\n");
  EXPECT_TRUE(w.fIncomplete);
}

TEST_F(FakeWalk, ListingThatBreaksOff) {
  FakeFileSystem::Node& docs = *fs_.Find("docs");
  fs_.File("docs/d2.txt");
  docs.rcNext = zu::ERROR_ACCESS_DENIED;
  docs.cNextBefore = 1;
  const Walked w = Run("*.txt");
  // What was read is walked; without a whole listing its subdirectories are
  // not known, and one line says so.
  EXPECT_EQ(visitor_.Paths(), (std::vector<std::string>{"a.txt", "z.txt", "docs/d.txt"}));
  EXPECT_EQ(w.err, "zu: directory docs not read to its end: " + zu::ReasonText(zu::ERROR_ACCESS_DENIED) + "\n");
  EXPECT_TRUE(w.fIncomplete);
}

// The entries were read to their end, but the subdirectories could not be
// read (the second reading after a command failed): one line, and the run
// is incomplete.
TEST_F(FakeWalk, SubdirectoriesThatCannotBeRead) {
  fs_.File("docs/d2.txt");
  fs_.Find("docs")->rcTake = zu::ERROR_GEN_FAILURE;
  const Walked w = Run("*.txt");
  EXPECT_EQ(visitor_.Paths(), (std::vector<std::string>{"a.txt", "z.txt", "docs/d.txt", "docs/d2.txt"}));
  EXPECT_EQ(w.err, "zu: directory docs not read to its end: General failure\n");
  EXPECT_TRUE(w.fIncomplete);

  // When the visitor ended the directory's entries early, the same.
  visitor_.visits.clear();
  visitor_.answer = [](const FILEFINDBUF3&, const Handed& place) {
    return place.prefix == "docs/" ? WalkAnswer::SKIP_DIRECTORY : WalkAnswer::CONTINUE;
  };
  const Walked skipped = Run("*.txt");
  EXPECT_EQ(skipped.err, "zu: directory docs not read to its end: General failure\n");
  EXPECT_TRUE(skipped.fIncomplete);
}

TEST_F(FakeWalk, StartDirectoryThatCannotBeOpened) {
  fs_.Root().rcOpen = zu::ERROR_ACCESS_DENIED;
  Walked w = Run("*.txt");
  EXPECT_TRUE(visitor_.visits.empty());
  EXPECT_EQ(w.err, "zu: directory . not walked: " + zu::ReasonText(zu::ERROR_ACCESS_DENIED) + "\n");
  EXPECT_TRUE(w.fIncomplete);
  fs_.Root().rcOpen = zu::NO_ERROR;

  fs_.Find("docs")->rcOpen = zu::ERROR_TOO_MANY_OPEN_FILES;
  w = Run("docs/*.txt");
  EXPECT_EQ(w.err, "zu: directory docs not walked: " + zu::ReasonText(zu::ERROR_TOO_MANY_OPEN_FILES) + "\n");
  EXPECT_TRUE(w.fIncomplete);
}

TEST_F(FakeWalk, NamesInMessagesShowTheirControlCharacters) {
  fs_.Dir("bad\nname\033[2J").rcOpen = zu::ERROR_ACCESS_DENIED;
  const Walked w = Run("*.txt");
  EXPECT_EQ(w.err, "zu: directory bad\\nname\\033[2J not walked: " + zu::ReasonText(zu::ERROR_ACCESS_DENIED) + "\n");
}

// Below the root the directory is named with one '/'.
TEST_F(FakeWalk, SubdirectoryOfTheRootNamedWithOneSlash) {
  fs_.Find("docs")->rcOpen = zu::ERROR_ACCESS_DENIED;
  const Walked w = Run("/*.txt");
  EXPECT_EQ(visitor_.Paths(), (std::vector<std::string>{"/a.txt", "/z.txt"}));
  EXPECT_EQ(w.err, "zu: directory /docs not walked: " + zu::ReasonText(zu::ERROR_ACCESS_DENIED) + "\n");
}

TEST_F(FakeWalk, StopClosesEverySearch) {
  visitor_.answer = [](const FILEFINDBUF3& entry, const Handed&) {
    return std::string(entry.achName) == "e.txt" ? WalkAnswer::STOP : WalkAnswer::CONTINUE;
  };
  const Walked w = Run("*.txt");
  EXPECT_EQ(visitor_.Paths(), (std::vector<std::string>{"a.txt", "z.txt", "docs/d.txt", "docs/lib/e.txt"}));
  EXPECT_TRUE(w.outcome.fStopped);
  // TearDown checks that no search is left open.
}

// An entry that is listed but cannot be described is reported, not
// visited, when the visitor might have taken it; the walk goes on.
TEST_F(FakeWalk, EntriesThatCannotBeDescribed) {
  fs_.Find("docs/d.txt")->rcDescribe = zu::ERROR_ACCESS_DENIED;
  fs_.File("docs/skip.txt").rcDescribe = zu::ERROR_ACCESS_DENIED;
  fs_.Find("z.txt")->rcDescribe = zu::ERROR_NOT_ENOUGH_MEMORY;
  visitor_.mightTake = [](const FILEFINDBUF3& e) { return std::string(e.achName) != "skip.txt"; };
  const Walked w = Run("*.txt");
  EXPECT_EQ(visitor_.Paths(),
            (std::vector<std::string>{"a.txt", "docs/lib/e.txt", "docs/locked/x.txt", "docs/more/m.txt"}));
  EXPECT_EQ(w.err, "zu: entry z.txt not examined: " + zu::ReasonText(zu::ERROR_NOT_ENOUGH_MEMORY) +
                       "\nzu: entry docs/d.txt not examined: " + zu::ReasonText(zu::ERROR_ACCESS_DENIED) + "\n");
  EXPECT_TRUE(w.fIncomplete);
  EXPECT_FALSE(w.outcome.fStopped);
}

// Hidden (a dot name, or by its attribute) and system directories are
// entered only with their bit in the mask.
TEST_F(FakeWalk, HiddenAndSystemDirectoriesOnlyWithTheirBitInTheMask) {
  fs_.File("docs/.cache/c.txt");
  fs_.File("hid/h.txt");
  fs_.Find("hid")->ulDeferred = zu::FILE_HIDDEN;
  fs_.File("sys/s.txt");
  fs_.Find("sys")->ulAttr = zu::FILE_SYSTEM;
  const struct {
    uint32_t mask;
    std::vector<std::string> entered;  // of the three
  } cases[] = {
      {0, {}},
      {zu::FILE_HIDDEN, {"docs/.cache/c.txt", "hid/h.txt"}},
      {zu::FILE_SYSTEM, {"sys/s.txt"}},
      {zu::FILE_HIDDEN | zu::FILE_SYSTEM, {"docs/.cache/c.txt", "hid/h.txt", "sys/s.txt"}},
  };
  for (const auto& c : cases) {
    visitor_.visits.clear();
    Run("*.txt", zu::WALK_RECURSE, c.mask);
    std::vector<std::string> entered;
    for (const std::string& path : visitor_.Paths()) {
      if (path == "docs/.cache/c.txt" || path == "hid/h.txt" || path == "sys/s.txt") entered.push_back(path);
    }
    EXPECT_EQ(Sorted(entered), c.entered) << "mask " << c.mask;
  }
}

TEST_F(FakeWalk, WithoutRecursionNoSubdirectoryIsAskedFor) {
  Run("*.txt", 0);
  EXPECT_EQ(visitor_.Paths(), (std::vector<std::string>{"a.txt", "z.txt"}));
  EXPECT_EQ(fs_.Log(), (std::vector<std::string>{"open .", "close ."}));
}

// No tree may exhaust the stack: directories deeper than the limit are
// passed over with a message.
TEST(FakeWalkDepth, DeeperThanTheLimitIsReported) {
  FakeFileSystem fs;
  fs.SetLogging(false);
  FakeFileSystem::Node* dir = &fs.Root();
  for (int depth = 0; depth <= zu::MAX_WALK_DEPTH + 1; ++depth) {
    fs.Add(*dir, "f", false);
    dir = &fs.Add(*dir, "d", true);
  }
  Recorder visitor;
  const Walked w = Walk(fs, visitor, "f", 0, zu::WALK_RECURSE | zu::WALK_CHANGE_DIR, -1);
  // The entries of levels 0 to the limit, nothing deeper.
  EXPECT_EQ(visitor.visits.size(), static_cast<size_t>(zu::MAX_WALK_DEPTH) + 1);
  std::string deepest = "d";
  for (int i = 0; i < zu::MAX_WALK_DEPTH; ++i) deepest += "/d";
  EXPECT_EQ(w.err, "zu: directory " + deepest + " not walked: deeper than 3000 levels\n");
  EXPECT_TRUE(w.fIncomplete);
  EXPECT_EQ(fs.OpenSearches(), 0u);
  EXPECT_EQ(fs.Violations(), std::vector<std::string>{});
  // Far past the descriptor budget the levels held their place as the
  // current directory.
  EXPECT_GT(fs.cAnchors(), 0u);
  EXPECT_LE(fs.MaxHeldDescriptors(), static_cast<size_t>(zu::DirectoryDescriptorBudget()) + 1);
}

// Runs a walk over the fake in a child whose limit on open files gives a
// descriptor budget of 2; reports the visits, the messages, the outcome and
// what the fake saw.
ChildReport WalkUnderLowLimit(const std::function<void(FakeFileSystem&, Recorder&)>& setUp) {
  return RunInChildWithReport([&](std::string& report) {
    rlimit low{20, 20};
    if (setrlimit(RLIMIT_NOFILE, &low) != 0) return 11;
    if (zu::DirectoryDescriptorBudget() != 2) return 12;
    FakeFileSystem fs;
    fs.File("f0");
    fs.File("a/f1");
    fs.File("a/b/f2");
    fs.File("a/b/c/f3");
    fs.File("a/b/c/d/f4");
    fs.File("a/b/c/d/e/f5");
    fs.File("a/b/c2/f3x");
    fs.File("a/b/c2/g/f4x");
    fs.File("a/b2/f2y");
    fs.File("a/b2/h/f3y");
    fs.File("a2/f1z");
    Recorder visitor;
    setUp(fs, visitor);
    const Walked w = Walk(fs, visitor, "f*", 0, zu::WALK_RECURSE, -1);
    report = Joined(visitor.Paths()) + "\n" + w.err + "incomplete " + std::to_string(w.fIncomplete) + "\nanchors " +
             std::to_string(fs.cAnchors()) + "\nheld " + std::to_string(fs.MaxHeldDescriptors()) + "\nopen " +
             std::to_string(fs.OpenSearches()) + "\n" + Joined(fs.Violations());
    return 0;
  });
}

TEST(FakeWalkBudget, DeepLevelsHoldTheirPlaceAsTheCurrentDirectory) {
  const ChildReport child = WalkUnderLowLimit([](FakeFileSystem&, Recorder&) {});
  ASSERT_TRUE(ExitedWith(child.status, 0)) << child.status;
  // Levels 0 and 1 keep their descriptors; b, c, d, c2 and b2 (depth 2 and
  // more, with subdirectories) are anchored; never more than three
  // descriptors at once.
  EXPECT_EQ(child.text,
            "f0 a/f1 a/b/f2 a/b/c/f3 a/b/c/d/f4 a/b/c/d/e/f5 a/b/c2/f3x a/b/c2/g/f4x a/b2/f2y a/b2/h/f3y a2/f1z \n"
            "incomplete 0\nanchors 5\nheld 3\nopen 0\n");
}

TEST(FakeWalkBudget, DirectoryMovedDuringTheWalk) {
  // While c's entries are visited, c is moved elsewhere: the way back from
  // it does not lead to b, so what is left of b is not walked; a (which
  // keeps its descriptor) goes on with b2.
  const ChildReport child = WalkUnderLowLimit([](FakeFileSystem& fs, Recorder& visitor) {
    visitor.answer = [&fs](const FILEFINDBUF3& entry, const Handed&) {
      if (std::string(entry.achName) == "f3") fs.Move("a/b/c", "elsewhere");
      return WalkAnswer::CONTINUE;
    };
  });
  ASSERT_TRUE(ExitedWith(child.status, 0)) << child.status;
  EXPECT_EQ(child.text,
            "f0 a/f1 a/b/f2 a/b/c/f3 a/b/c/d/f4 a/b/c/d/e/f5 a/b2/f2y a/b2/h/f3y a2/f1z \n"
            "zu: directory a/b moved during the walk; the rest of it is not walked\n"
            "incomplete 1\nanchors 4\nheld 3\nopen 0\n");
}

TEST(FakeWalkBudget, PlaceThatCannotBeHeld) {
  const ChildReport child =
      WalkUnderLowLimit([](FakeFileSystem& fs, Recorder&) { fs.Find("a/b")->rcAnchor = zu::ERROR_ACCESS_DENIED; });
  ASSERT_TRUE(ExitedWith(child.status, 0)) << child.status;
  EXPECT_EQ(child.text,
            "f0 a/f1 a/b/f2 a/b2/f2y a/b2/h/f3y a2/f1z \n"
            "zu: directory a/b not walked further: " +
                zu::ReasonText(zu::ERROR_ACCESS_DENIED) +
                "\n"
                "incomplete 1\nanchors 1\nheld 3\nopen 0\n");
}

TEST(FakeWalkBudget, WayBackThatFails) {
  // Returning to c from d fails: c gives up, and so does b above it.
  const ChildReport child = WalkUnderLowLimit([](FakeFileSystem& fs, Recorder&) {
    fs.File("a/b/c/d2/f4z");
    fs.Find("a/b/c")->rcReturn = zu::ERROR_PATH_NOT_FOUND;
  });
  ASSERT_TRUE(ExitedWith(child.status, 0)) << child.status;
  EXPECT_EQ(child.text,
            "f0 a/f1 a/b/f2 a/b/c/f3 a/b/c/d/f4 a/b/c/d/e/f5 a/b2/f2y a/b2/h/f3y a2/f1z \n"
            "zu: directory a/b/c moved during the walk; the rest of it is not walked\n"
            "zu: directory a/b moved during the walk; the rest of it is not walked\n"
            "incomplete 1\nanchors 4\nheld 3\nopen 0\n");
}

}  // namespace
}  // namespace zutest
