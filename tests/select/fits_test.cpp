// The selection test over hand-made directory entries, with the entry's
// attribute word completed through the file-system service.
#include "select/fits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "select/criteria.h"
#include "select/name_pattern.h"
#include "time/time_value.h"
#include "walk/fake_filesys.h"

namespace zutest {
namespace {

using zu::FDATE;
using zu::FILEFINDBUF3;
using zu::FTIME;
using zu::SelectionSettings;
using zu::TIMEVAL;

// Judges hand-built directory entries against selection settings and checks whether each is taken.
// The fixture's tests are tables: a row changes default settings and a fresh base entry, and both
// go to FileFitsSpec, which answers 1 for selected and 0 for not. The completion tests use a fake
// file system that holds attribute bits back, so the number of late reads can be checked too. The
// last test covers entries whose description failed, where the name and the directory bit decide.
constexpr uint64_t GiB = uint64_t{1} << 30;

// The entry's three times, on even seconds (file times have a two-second
// resolution): creation earliest, last write in between, last access latest.
constexpr TIMEVAL C = 802778400;  // 1995-06-10 10:00:00
// W is C plus 365444 seconds: 4 days, 5 hours, 30 minutes and 44 seconds. The three times must
// differ, or a test reading the wrong pair would still pass.
constexpr TIMEVAL W = 803143844;  // 1995-06-14 15:30:44
constexpr TIMEVAL A = 803203200;  // 1995-06-15 08:00:00

// Packs a time into an entry's date and time fields. tm_year counts from 1900 and the entry's year
// from 1980, hence the 80: 1995 is 95 in the first and 15 in the second. W becomes year 15, month
// 5 + 1 = 6, day 14, 15:30 and 44 / 2 = 22 in twosecs. A failed conversion leaves only this
// function, so the caller carries on with the pair unset and the failure recorded.
void SetPair(TIMEVAL t, FDATE& d, FTIME& tm) {
  std::tm f{};
  ASSERT_EQ(zu::TimeToFields(t, &f), t);
  d.year = static_cast<uint16_t>(f.tm_year - 80);
  d.month = static_cast<uint16_t>(f.tm_mon + 1);
  d.day = static_cast<uint16_t>(f.tm_mday);
  tm.hours = static_cast<uint16_t>(f.tm_hour);
  tm.minutes = static_cast<uint16_t>(f.tm_min);
  tm.twosecs = static_cast<uint16_t>(f.tm_sec / 2);
}

// A name longer than the array is cut to fit and still ends in a NUL, because snprintf is given
// the array's full size.
void SetName(FILEFINDBUF3& e, const char* pszName) { std::snprintf(e.achName, sizeof e.achName, "%s", pszName); }

// The size lies above 4 GiB so that a comparison in 32 bits gives wrong answers, and two attribute
// bits are set so that "equal", "any of" and "none of" can be told apart.
FILEFINDBUF3 BaseEntry() {
  FILEFINDBUF3 e;
  SetPair(C, e.fdateCreation, e.ftimeCreation);
  SetPair(W, e.fdateLastWrite, e.ftimeLastWrite);
  SetPair(A, e.fdateLastAccess, e.ftimeLastAccess);
  e.cbFile = 5 * GiB;
  e.attrFile = zu::FILE_READONLY | zu::FILE_ARCHIVED;
  SetName(e, "file.txt");
  return e;
}

// Replaces the attribute word instead of adding to it, so the base entry's read-only and archive
// bits are gone. A row that wants more bits must OR them in after this call.
void MakeDirectory(FILEFINDBUF3& e, const char* pszName) {
  e.attrFile = zu::FILE_DIRECTORY;
  SetName(e, pszName);
}
// Stands for a volume that records only the write time: the other two pairs become all zero, and
// the write pair keeps W.
void NoCreationOrAccess(FILEFINDBUF3& e) {
  e.fdateCreation = FDATE{};
  e.ftimeCreation = FTIME{};
  e.fdateLastAccess = FDATE{};
  e.ftimeLastAccess = FTIME{};
}

// The setup is a plain function pointer, so a row's lambda cannot capture anything. It can still
// use W, C, A and GiB, which are constants at namespace scope.
struct Case {
  const char* what;
  void (*setup)(SelectionSettings& s, FILEFINDBUF3& e);
  int expected;
};

class FileFits : public ::testing::Test {
 protected:
  // Settings and entry are built anew for each row, so no row sees what an earlier one changed.
  // The check does not stop the loop, and the row's text tells which one failed. The null third
  // argument means no name pattern takes part.
  void Run(const Case* pCases, size_t cCases) {
    for (size_t i = 0; i < cCases; ++i) {
      SelectionSettings settings;
      FILEFINDBUF3 e = BaseEntry();
      pCases[i].setup(settings, e);
      EXPECT_EQ(zu::FileFitsSpec(zu::FoundEntry(fs_, nullptr, e), settings, nullptr), pCases[i].expected)
          << pCases[i].what;
    }
  }
  // One instance serves all rows of a test, since the framework builds a new fixture object for
  // each test and not for each row.
  FakeFileSystem fs_;
};

TEST_F(FileFits, KindAndLeadingDot) {
  const Case cases[] = {
      {"plain file, no criteria", [](SelectionSettings&, FILEFINDBUF3&) {}, 1},
      {"directory without /d", [](SelectionSettings&, FILEFINDBUF3& e) { MakeDirectory(e, "sub"); }, 0},
      {"directory with /d",
       [](SelectionSettings& s, FILEFINDBUF3& e) {
         // The setting swaps the kind that is wanted and does not widen it: with it set
         // directories pass and files fail, without it the reverse.
         s.fDirsOnly = true;
         MakeDirectory(e, "sub");
       },
       1},
      {"file with /d", [](SelectionSettings& s, FILEFINDBUF3&) { s.fDirsOnly = true; }, 0},
      {". with /d",
       [](SelectionSettings& s, FILEFINDBUF3& e) {
         // The kind is right here, so only the name can cause the refusal.
         s.fDirsOnly = true;
         MakeDirectory(e, ".");
       },
       0},
      {".. with /d",
       [](SelectionSettings& s, FILEFINDBUF3& e) {
         s.fDirsOnly = true;
         MakeDirectory(e, "..");
       },
       0},
      // Other dot names are hidden entries, selected where the search
      // returned them.
      {".git with /d",
       [](SelectionSettings& s, FILEFINDBUF3& e) {
         s.fDirsOnly = true;
         MakeDirectory(e, ".git");
         e.attrFile |= zu::FILE_HIDDEN;
       },
       1},
      {"dot file",
       [](SelectionSettings&, FILEFINDBUF3& e) {
         SetName(e, ".profile");
         e.attrFile |= zu::FILE_HIDDEN;
       },
       1},
      {"...",
       [](SelectionSettings&, FILEFINDBUF3& e) {
         SetName(e, "...");
         e.attrFile |= zu::FILE_HIDDEN;
       },
       1},
      {"directory with other bits and /d",
       [](SelectionSettings& s, FILEFINDBUF3& e) {
         s.fDirsOnly = true;
         MakeDirectory(e, "d");
         e.attrFile |= zu::FILE_READONLY;
       },
       1},
  };
  Run(cases, std::size(cases));
}

// Each bound is tried at the entry's own time and one second past it. A mixed-up pair shows at
// once: with tmCreate = C as upper bound, reading the write time would compare the later W with C
// and refuse an entry that must pass.
TEST_F(FileFits, TimeWindowsAreInclusiveAndReadTheirOwnPair) {
  const Case cases[] = {
      {"write at upper bound", [](SelectionSettings& s, FILEFINDBUF3&) { s.critAtMost.tmWrite = W; }, 1},
      {"write after upper bound", [](SelectionSettings& s, FILEFINDBUF3&) { s.critAtMost.tmWrite = W - 1; }, 0},
      {"write at lower bound", [](SelectionSettings& s, FILEFINDBUF3&) { s.critAtLeast.tmWrite = W; }, 1},
      {"write before lower bound", [](SelectionSettings& s, FILEFINDBUF3&) { s.critAtLeast.tmWrite = W + 1; }, 0},
      {"creation at upper bound", [](SelectionSettings& s, FILEFINDBUF3&) { s.critAtMost.tmCreate = C; }, 1},
      {"creation after upper bound", [](SelectionSettings& s, FILEFINDBUF3&) { s.critAtMost.tmCreate = C - 1; }, 0},
      {"creation at lower bound", [](SelectionSettings& s, FILEFINDBUF3&) { s.critAtLeast.tmCreate = C; }, 1},
      {"creation before lower bound", [](SelectionSettings& s, FILEFINDBUF3&) { s.critAtLeast.tmCreate = C + 1; }, 0},
      {"access at upper bound", [](SelectionSettings& s, FILEFINDBUF3&) { s.critAtMost.tmAccess = A; }, 1},
      {"access after upper bound", [](SelectionSettings& s, FILEFINDBUF3&) { s.critAtMost.tmAccess = A - 1; }, 0},
      {"access at lower bound", [](SelectionSettings& s, FILEFINDBUF3&) { s.critAtLeast.tmAccess = A; }, 1},
      {"access before lower bound", [](SelectionSettings& s, FILEFINDBUF3&) { s.critAtLeast.tmAccess = A + 1; }, 0},
      {"a window around the write time",
       [](SelectionSettings& s, FILEFINDBUF3&) {
         s.critAtLeast.tmWrite = W - 100;
         s.critAtMost.tmWrite = W + 100;
       },
       1},
      {"lower bound above upper bound",
       [](SelectionSettings& s, FILEFINDBUF3&) {
         // Both bounds apply as given and are not swapped. W is below W + 10, so the entry already
         // fails the lower one.
         s.critAtLeast.tmWrite = W + 10;
         s.critAtMost.tmWrite = W - 10;
       },
       0},
      {"invalid lower bound keeps valid files",
       [](SelectionSettings& s, FILEFINDBUF3&) { s.critAtLeast.tmWrite = zu::TIME_INVALID; }, 1},
      {"invalid upper bound drops valid files",
       [](SelectionSettings& s, FILEFINDBUF3&) { s.critAtMost.tmWrite = zu::TIME_INVALID; }, 0},
  };
  Run(cases, std::size(cases));
}

// The zeroed pairs count as an invalid time, which orders below every valid one. It therefore
// fails any valid lower bound and passes any upper bound, even TIME_EARLIEST.
TEST_F(FileFits, VolumeWithoutCreationOrAccessTimes) {
  const Case cases[] = {
      {"c} rejects",
       [](SelectionSettings& s, FILEFINDBUF3& e) {
         NoCreationOrAccess(e);
         // The earliest valid time is the loosest valid lower bound there is, and a missing
         // creation time still falls below it.
         s.critAtLeast.tmCreate = zu::TIME_EARLIEST;
       },
       0},
      {"l} rejects",
       [](SelectionSettings& s, FILEFINDBUF3& e) {
         NoCreationOrAccess(e);
         s.critAtLeast.tmAccess = W;
       },
       0},
      {"c{ accepts",
       [](SelectionSettings& s, FILEFINDBUF3& e) {
         NoCreationOrAccess(e);
         s.critAtMost.tmCreate = W;
       },
       1},
      {"l{ accepts",
       [](SelectionSettings& s, FILEFINDBUF3& e) {
         NoCreationOrAccess(e);
         s.critAtMost.tmAccess = zu::TIME_EARLIEST;
       },
       1},
      {"an invalid upper bound matches an invalid time",
       [](SelectionSettings& s, FILEFINDBUF3& e) {
         NoCreationOrAccess(e);
         s.critAtMost.tmCreate = zu::TIME_INVALID;
       },
       1},
      {"d} still reads the write time",
       [](SelectionSettings& s, FILEFINDBUF3& e) {
         // The write time is still W, so the zeroed pairs must not affect a criterion that names
         // another time.
         NoCreationOrAccess(e);
         s.critAtLeast.tmWrite = W;
       },
       1},
  };
  Run(cases, std::size(cases));
}

// The entry's 5 GiB is 4 GiB + 1 GiB, so its low 32 bits alone read as 1 GiB. A truncated
// comparison would call it equal to 1 GiB and within a 2 GiB limit, and both rows expect 0.
TEST_F(FileFits, SizesAre64BitAndInclusive) {
  const Case cases[] = {
      {"s= equal", [](SelectionSettings& s, FILEFINDBUF3&) { s.critEqual.cbSize = 5 * GiB; }, 1},
      {"s= equal in the low 32 bits only", [](SelectionSettings& s, FILEFINDBUF3&) { s.critEqual.cbSize = 1 * GiB; },
       0},
      {"s{ at the size", [](SelectionSettings& s, FILEFINDBUF3&) { s.critAtMost.cbSize = 5 * GiB; }, 1},
      {"s{ below the size", [](SelectionSettings& s, FILEFINDBUF3&) { s.critAtMost.cbSize = 5 * GiB - 1; }, 0},
      {"s{ below in the low 32 bits only", [](SelectionSettings& s, FILEFINDBUF3&) { s.critAtMost.cbSize = 2 * GiB; },
       0},
      {"s} at the size", [](SelectionSettings& s, FILEFINDBUF3&) { s.critAtLeast.cbSize = 5 * GiB; }, 1},
      {"s} above the size", [](SelectionSettings& s, FILEFINDBUF3&) { s.critAtLeast.cbSize = 5 * GiB + 1; }, 0},
      {"s} above 4 GiB with a small file",
       [](SelectionSettings& s, FILEFINDBUF3& e) {
         e.cbFile = 100;
         // The bound's low 32 bits are exactly 100, so cutting it to 32 bits would let this
         // 100-byte file pass.
         s.critAtLeast.cbSize = 4 * GiB + 100;
       },
       0},
      {"s{ of the largest size is no limit",
       [](SelectionSettings& s, FILEFINDBUF3&) { s.critAtMost.cbSize = UINT64_MAX; }, 1},
      {"no size criterion on an empty file", [](SelectionSettings&, FILEFINDBUF3& e) { e.cbFile = 0; }, 1},
  };
  Run(cases, std::size(cases));
}

TEST_F(FileFits, AttributeSets) {
  // The entry carries read-only and archive.
  const Case cases[] = {
      {"a=R against RA", [](SelectionSettings& s, FILEFINDBUF3&) { s.critEqual.ulAttr = zu::FILE_READONLY; }, 0},
      {"a=RA against RA",
       [](SelectionSettings& s, FILEFINDBUF3&) { s.critEqual.ulAttr = zu::FILE_READONLY | zu::FILE_ARCHIVED; }, 1},
      {"a=R against R",
       [](SelectionSettings& s, FILEFINDBUF3& e) {
         // Plain assignment drops the archive bit, leaving the exact word that the equality asks
         // for.
         e.attrFile = zu::FILE_READONLY;
         s.critEqual.ulAttr = zu::FILE_READONLY;
       },
       1},
      {"a=R under /d on a directory",
       [](SelectionSettings& s, FILEFINDBUF3& e) {
         s.fDirsOnly = true;
         MakeDirectory(e, "d");
         e.attrFile |= zu::FILE_READONLY;
         // Equality covers the whole attribute word, the directory bit included: read-only plus
         // directory is not read-only alone.
         s.critEqual.ulAttr = zu::FILE_READONLY;
       },
       0},
      {"a!R against RA", [](SelectionSettings& s, FILEFINDBUF3&) { s.critNoneOf.ulAttr = zu::FILE_READONLY; }, 0},
      {"a!HS against RA",
       [](SelectionSettings& s, FILEFINDBUF3&) { s.critNoneOf.ulAttr = zu::FILE_HIDDEN | zu::FILE_SYSTEM; }, 1},
      {"a$RH against RA",
       [](SelectionSettings& s, FILEFINDBUF3&) { s.critAnyOf.ulAttr = zu::FILE_READONLY | zu::FILE_HIDDEN; }, 1},
      {"a$HS against RA",
       [](SelectionSettings& s, FILEFINDBUF3&) { s.critAnyOf.ulAttr = zu::FILE_HIDDEN | zu::FILE_SYSTEM; }, 0},
      {"a$H against a hidden file",
       [](SelectionSettings& s, FILEFINDBUF3& e) {
         e.attrFile = zu::FILE_HIDDEN;
         s.critAnyOf.ulAttr = zu::FILE_HIDDEN;
       },
       1},
      {"a+ is never tested", [](SelectionSettings& s, FILEFINDBUF3&) { s.critAlsoFind.ulAttr = zu::FILE_HIDDEN; }, 1},
  };
  Run(cases, std::size(cases));
}

// The attribute bits a search left to be read last count for the attribute
// tests, and are read only for entries the cheaper tests let through.
TEST(FileFitsCompletion, DeferredBitsAreReadLastAndCount) {
  FakeFileSystem fs;
  // The fake holds the system bit back under the name that BaseEntry gives its entry. The entry
  // itself shows just read-only and archive until it is completed.
  fs.File("file.txt").ulDeferred = zu::FILE_SYSTEM;
  FILEFINDBUF3 e = BaseEntry();

  SelectionSettings sizeFails;
  sizeFails.critAtLeast.cbSize = 6 * GiB;
  // This criterion would need the deferred bit, but 5 GiB is below the 6 GiB minimum, so the entry
  // must be refused before anything is read.
  sizeFails.critAnyOf.ulAttr = zu::FILE_SYSTEM;
  EXPECT_EQ(zu::FileFitsSpec(zu::FoundEntry(fs, nullptr, e), sizeFails, nullptr), 0);
  SelectionSettings dateFails;
  dateFails.critAtMost.tmWrite = W - 2;
  EXPECT_EQ(zu::FileFitsSpec(zu::FoundEntry(fs, nullptr, e), dateFails, nullptr), 0);
  SelectionSettings kindFails;
  kindFails.fDirsOnly = true;
  EXPECT_EQ(zu::FileFitsSpec(zu::FoundEntry(fs, nullptr, e), kindFails, nullptr), 0);
  // The counter covers all three refusals above: size, date and kind. It also has to be zero here
  // for the total at the end of the test to hold.
  EXPECT_EQ(fs.cCompletions(), 0u) << "rejected entries were completed";

  // The completed word is read-only, archive and system together. That is why an equality with the
  // first two fails although it matches what the entry shows by itself.
  const struct {
    const char* what;
    void (*setup)(SelectionSettings& s);
    int expected;
  } rows[] = {
      {"a$S sees the deferred bit", [](SelectionSettings& s) { s.critAnyOf.ulAttr = zu::FILE_SYSTEM; }, 1},
      {"a!S sees the deferred bit", [](SelectionSettings& s) { s.critNoneOf.ulAttr = zu::FILE_SYSTEM; }, 0},
      {"a=RA misses the deferred bit",
       [](SelectionSettings& s) { s.critEqual.ulAttr = zu::FILE_READONLY | zu::FILE_ARCHIVED; }, 0},
      {"a=RAS",
       [](SelectionSettings& s) { s.critEqual.ulAttr = zu::FILE_READONLY | zu::FILE_ARCHIVED | zu::FILE_SYSTEM; }, 1},
  };
  for (const auto& row : rows) {
    SelectionSettings s;
    row.setup(s);
    EXPECT_EQ(zu::FileFitsSpec(zu::FoundEntry(fs, nullptr, e), s, nullptr), row.expected) << row.what;
  }
  // One completion for each of the four rows, although the same entry object is passed every time.
  EXPECT_EQ(fs.cCompletions(), std::size(rows));
}

// An entry whose deferred bits make its search's mask exclude it does not
// take part, whatever the criteria.
TEST(FileFitsCompletion, EntryTheMaskExcludesOnceComplete) {
  FakeFileSystem fs;
  fs.File("shown.txt");
  // The search can return this entry because the hidden bit is not known yet. It surfaces only on
  // completion, when the search's mask turns out not to admit it.
  fs.File("secret.txt").ulDeferred = zu::FILE_HIDDEN;
  zu::DirSearch* pSearch = nullptr;
  FILEFINDBUF3 e;
  std::vector<std::pair<std::string, int>> fits;
  for (uint32_t rc = fs.DosFindFirst(".", -1, "*", zu::FILE_NORMAL | zu::FIND_DEFER_EXTENDED, &pSearch, &e);
       rc == zu::NO_ERROR; rc = fs.DosFindNext(pSearch, &e)) {
    // Each entry is judged while its search is open and before the next find call overwrites it.
    // Passing the search lets the completed bits be held against its mask.
    fits.emplace_back(e.achName, zu::FileFitsSpec(zu::FoundEntry(fs, pSearch, e), SelectionSettings{}, nullptr));
  }
  fs.DosFindClose(pSearch);
  // The hidden file is in the list with a 0, which shows that the search did return it and that
  // the later test dropped it.
  EXPECT_EQ(fits, (std::vector<std::pair<std::string, int>>{{"shown.txt", 1}, {"secret.txt", 0}}));
}

// What an entry that could not be described is still judged by: its name
// (the patterns under /r, which also answer the search's name test), its
// being "." or "..", and the directory bit its listing gave.
TEST(FileFitsUndescribed, NameAndListingDecide) {
  zu::CNamePattern pattern;
  std::string message;
  ASSERT_TRUE(zu::CompileFileSpec("x.*", pattern, zu::PATTERN_INIT_SIZE, &message)) << message;
  SelectionSettings dirs;
  dirs.fDirsOnly = true;
  // A null pSel stands for default settings, which want files, and a null pPattern for no name
  // test. "sub" therefore fails with the defaults and passes with dirs, on the directory bit
  // alone.
  const struct {
    const char* name;
    bool fDirectory;
    const SelectionSettings* pSel;
    const zu::CNamePattern* pPattern;
    bool expected;
  } rows[] = {
      {"x.txt", false, nullptr, nullptr, true},  {"y.txt", false, nullptr, &pattern, false},
      {"x.txt", false, nullptr, &pattern, true}, {".", true, &dirs, nullptr, false},
      {"..", true, &dirs, nullptr, false},       {"sub", true, nullptr, nullptr, false},
      {"sub", true, &dirs, nullptr, true},       {".env", false, nullptr, nullptr, true},
  };
  const SelectionSettings files;
  for (const auto& row : rows) {
    FILEFINDBUF3 e;
    SetName(e, row.name);
    e.attrFile = row.fDirectory ? zu::FILE_DIRECTORY : 0;
    // Marks the entry as one whose description failed, so its size, times and other attributes are
    // not there to be judged.
    e.rcDescribe = zu::ERROR_ACCESS_DENIED;
    const SelectionSettings& sel = row.pSel != nullptr ? *row.pSel : files;
    EXPECT_EQ(zu::MightFitSpec(e, sel, row.pPattern), row.expected) << row.name;
    if (row.pPattern != nullptr) {
      const zu::SpecNameFilter filter(sel, *row.pPattern);
      // The filter sees only the name, yet in the rows with a pattern it must give the same answer
      // as the test of the whole entry.
      EXPECT_EQ(filter.Admits(row.name), row.expected) << row.name;
    }
  }
}

}  // namespace
}  // namespace zutest
