// The directory walker over the in-memory file system, for the faults a real
// tree cannot show on demand.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "helpers/text_helpers.h"
#include "platform/file_system.h"
#include "platform/oserror.h"
#include "platform/platform_fixture.h"
#include "walk/fake_filesys.h"
#include "walk/walk_recorder.h"
#include "walk/walker.h"

namespace zutest {
namespace {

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
