// The selection test over hand-made directory entries.
#include "select/fits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "driver/run_options.h"
#include "time/time_value.h"

namespace zu {
namespace {

constexpr uint64_t GiB = uint64_t{1} << 30;

// The entry's three times, on even seconds (file times have a two-second
// resolution): creation earliest, last write in between, last access latest.
constexpr TIMEVAL C = 802778400;  // 1995-06-10 10:00:00
constexpr TIMEVAL W = 803143844;  // 1995-06-14 15:30:44
constexpr TIMEVAL A = 803203200;  // 1995-06-15 08:00:00

void SetPair(TIMEVAL t, FDATE& d, FTIME& tm) {
  std::tm f{};
  ASSERT_EQ(TimeToFields(t, &f), t);
  d.year = static_cast<uint16_t>(f.tm_year - 80);
  d.month = static_cast<uint16_t>(f.tm_mon + 1);
  d.day = static_cast<uint16_t>(f.tm_mday);
  tm.hours = static_cast<uint16_t>(f.tm_hour);
  tm.minutes = static_cast<uint16_t>(f.tm_min);
  tm.twosecs = static_cast<uint16_t>(f.tm_sec / 2);
}

FILEFINDBUF3 BaseEntry() {
  FILEFINDBUF3 e;
  SetPair(C, e.fdateCreation, e.ftimeCreation);
  SetPair(W, e.fdateLastWrite, e.ftimeLastWrite);
  SetPair(A, e.fdateLastAccess, e.ftimeLastAccess);
  e.cbFile = 5 * GiB;
  e.attrFile = FILE_READONLY | FILE_ARCHIVED;
  std::strcpy(e.achName, "file.txt");
  return e;
}

void MakeDirectory(FILEFINDBUF3& e, const char* pszName) {
  e.attrFile = FILE_DIRECTORY;
  std::snprintf(e.achName, sizeof e.achName, "%s", pszName);
}
void NoCreationOrAccess(FILEFINDBUF3& e) {
  e.fdateCreation = FDATE{};
  e.ftimeCreation = FTIME{};
  e.fdateLastAccess = FDATE{};
  e.ftimeLastAccess = FTIME{};
}

struct Case {
  const char* what;
  void (*setup)(CRunOptions& o, FILEFINDBUF3& e);
  int expected;
};

class FileFits : public ::testing::Test {
 protected:
  void SetUp() override { gOptions = CRunOptions{}; }
  void TearDown() override { gOptions = CRunOptions{}; }
  void Run(const Case* pCases, size_t cCases) {
    for (size_t i = 0; i < cCases; ++i) {
      gOptions = CRunOptions{};
      FILEFINDBUF3 e = BaseEntry();
      pCases[i].setup(gOptions, e);
      EXPECT_EQ(FileFitsSpec(&e, nullptr), pCases[i].expected) << pCases[i].what;
    }
  }
};

TEST_F(FileFits, KindAndLeadingDot) {
  const Case cases[] = {
      {"plain file, no criteria", [](CRunOptions&, FILEFINDBUF3&) {}, 1},
      {"directory without /d", [](CRunOptions&, FILEFINDBUF3& e) { MakeDirectory(e, "sub"); }, 0},
      {"directory with /d", [](CRunOptions& o, FILEFINDBUF3& e) { o.fDirsOnly = 1; MakeDirectory(e, "sub"); }, 1},
      {"file with /d", [](CRunOptions& o, FILEFINDBUF3&) { o.fDirsOnly = 1; }, 0},
      {". with /d", [](CRunOptions& o, FILEFINDBUF3& e) { o.fDirsOnly = 1; MakeDirectory(e, "."); }, 0},
      {".. with /d", [](CRunOptions& o, FILEFINDBUF3& e) { o.fDirsOnly = 1; MakeDirectory(e, ".."); }, 0},
      {".git with /d", [](CRunOptions& o, FILEFINDBUF3& e) { o.fDirsOnly = 1; MakeDirectory(e, ".git"); }, 0},
      {"dot file", [](CRunOptions&, FILEFINDBUF3& e) { std::strcpy(e.achName, ".profile"); }, 0},
      {"directory with other bits and /d", [](CRunOptions& o, FILEFINDBUF3& e) { o.fDirsOnly = 1; MakeDirectory(e, "d"); e.attrFile |= FILE_READONLY; }, 1},
  };
  Run(cases, std::size(cases));
}

TEST_F(FileFits, TimeWindowsAreInclusiveAndReadTheirOwnPair) {
  const Case cases[] = {
      {"write at upper bound", [](CRunOptions& o, FILEFINDBUF3&) { o.tmWriteTo() = W; }, 1},
      {"write after upper bound", [](CRunOptions& o, FILEFINDBUF3&) { o.tmWriteTo() = W - 1; }, 0},
      {"write at lower bound", [](CRunOptions& o, FILEFINDBUF3&) { o.tmWriteFrom() = W; }, 1},
      {"write before lower bound", [](CRunOptions& o, FILEFINDBUF3&) { o.tmWriteFrom() = W + 1; }, 0},
      {"creation at upper bound", [](CRunOptions& o, FILEFINDBUF3&) { o.tmCreateTo() = C; }, 1},
      {"creation after upper bound", [](CRunOptions& o, FILEFINDBUF3&) { o.tmCreateTo() = C - 1; }, 0},
      {"creation at lower bound", [](CRunOptions& o, FILEFINDBUF3&) { o.tmCreateFrom() = C; }, 1},
      {"creation before lower bound", [](CRunOptions& o, FILEFINDBUF3&) { o.tmCreateFrom() = C + 1; }, 0},
      {"access at upper bound", [](CRunOptions& o, FILEFINDBUF3&) { o.tmAccessTo() = A; }, 1},
      {"access after upper bound", [](CRunOptions& o, FILEFINDBUF3&) { o.tmAccessTo() = A - 1; }, 0},
      {"access at lower bound", [](CRunOptions& o, FILEFINDBUF3&) { o.tmAccessFrom() = A; }, 1},
      {"access before lower bound", [](CRunOptions& o, FILEFINDBUF3&) { o.tmAccessFrom() = A + 1; }, 0},
      {"a window around the write time", [](CRunOptions& o, FILEFINDBUF3&) { o.tmWriteFrom() = W - 100; o.tmWriteTo() = W + 100; }, 1},
      {"lower bound above upper bound", [](CRunOptions& o, FILEFINDBUF3&) { o.tmWriteFrom() = W + 10; o.tmWriteTo() = W - 10; }, 0},
      {"invalid lower bound keeps valid files", [](CRunOptions& o, FILEFINDBUF3&) { o.tmWriteFrom() = TIME_INVALID; }, 1},
      {"invalid upper bound drops valid files", [](CRunOptions& o, FILEFINDBUF3&) { o.tmWriteTo() = TIME_INVALID; }, 0},
  };
  Run(cases, std::size(cases));
}

TEST_F(FileFits, VolumeWithoutCreationOrAccessTimes) {
  const Case cases[] = {
      {"c} rejects", [](CRunOptions& o, FILEFINDBUF3& e) { NoCreationOrAccess(e); o.tmCreateFrom() = TIME_EARLIEST; }, 0},
      {"l} rejects", [](CRunOptions& o, FILEFINDBUF3& e) { NoCreationOrAccess(e); o.tmAccessFrom() = W; }, 0},
      {"c{ accepts", [](CRunOptions& o, FILEFINDBUF3& e) { NoCreationOrAccess(e); o.tmCreateTo() = W; }, 1},
      {"l{ accepts", [](CRunOptions& o, FILEFINDBUF3& e) { NoCreationOrAccess(e); o.tmAccessTo() = TIME_EARLIEST; }, 1},
      {"an invalid upper bound matches an invalid time", [](CRunOptions& o, FILEFINDBUF3& e) { NoCreationOrAccess(e); o.tmCreateTo() = TIME_INVALID; }, 1},
      {"d} still reads the write time", [](CRunOptions& o, FILEFINDBUF3& e) { NoCreationOrAccess(e); o.tmWriteFrom() = W; }, 1},
  };
  Run(cases, std::size(cases));
}

TEST_F(FileFits, SizesAre64BitAndInclusive) {
  const Case cases[] = {
      {"s= equal", [](CRunOptions& o, FILEFINDBUF3&) { o.cbSizeEqual() = 5 * GiB; }, 1},
      {"s= equal in the low 32 bits only", [](CRunOptions& o, FILEFINDBUF3&) { o.cbSizeEqual() = 1 * GiB; }, 0},
      {"s{ at the size", [](CRunOptions& o, FILEFINDBUF3&) { o.cbSizeTo() = 5 * GiB; }, 1},
      {"s{ below the size", [](CRunOptions& o, FILEFINDBUF3&) { o.cbSizeTo() = 5 * GiB - 1; }, 0},
      {"s{ below in the low 32 bits only", [](CRunOptions& o, FILEFINDBUF3&) { o.cbSizeTo() = 2 * GiB; }, 0},
      {"s} at the size", [](CRunOptions& o, FILEFINDBUF3&) { o.cbSizeFrom() = 5 * GiB; }, 1},
      {"s} above the size", [](CRunOptions& o, FILEFINDBUF3&) { o.cbSizeFrom() = 5 * GiB + 1; }, 0},
      {"s} above 4 GiB with a small file", [](CRunOptions& o, FILEFINDBUF3& e) { e.cbFile = 100; o.cbSizeFrom() = 4 * GiB + 100; }, 0},
      {"s{-1 is no limit", [](CRunOptions& o, FILEFINDBUF3&) { o.cbSizeTo() = static_cast<uint64_t>(int64_t{-1}); }, 1},
      {"s=0 s{0 s}0 on an empty file", [](CRunOptions&, FILEFINDBUF3& e) { e.cbFile = 0; }, 1},
  };
  Run(cases, std::size(cases));
}

TEST_F(FileFits, AttributeSets) {
  // The entry carries read-only and archive.
  const Case cases[] = {
      {"a=R against RA", [](CRunOptions& o, FILEFINDBUF3&) { o.attrExact() = FILE_READONLY; }, 0},
      {"a=RA against RA", [](CRunOptions& o, FILEFINDBUF3&) { o.attrExact() = FILE_READONLY | FILE_ARCHIVED; }, 1},
      {"a=R against R", [](CRunOptions& o, FILEFINDBUF3& e) { e.attrFile = FILE_READONLY; o.attrExact() = FILE_READONLY; }, 1},
      {"a=R under /d on a directory", [](CRunOptions& o, FILEFINDBUF3& e) { o.fDirsOnly = 1; MakeDirectory(e, "d"); e.attrFile |= FILE_READONLY; o.attrExact() = FILE_READONLY; }, 0},
      {"a!R against RA", [](CRunOptions& o, FILEFINDBUF3&) { o.attrNone() = FILE_READONLY; }, 0},
      {"a!HS against RA", [](CRunOptions& o, FILEFINDBUF3&) { o.attrNone() = FILE_HIDDEN | FILE_SYSTEM; }, 1},
      {"a$RH against RA", [](CRunOptions& o, FILEFINDBUF3&) { o.attrAny() = FILE_READONLY | FILE_HIDDEN; }, 1},
      {"a$HS against RA", [](CRunOptions& o, FILEFINDBUF3&) { o.attrAny() = FILE_HIDDEN | FILE_SYSTEM; }, 0},
      {"a$H against a hidden file", [](CRunOptions& o, FILEFINDBUF3& e) { e.attrFile = FILE_HIDDEN; o.attrAny() = FILE_HIDDEN; }, 1},
      {"a+ is never tested", [](CRunOptions& o, FILEFINDBUF3&) { o.attrPlus() = FILE_HIDDEN; }, 1},
  };
  Run(cases, std::size(cases));
}

}  // namespace
}  // namespace zu
