// The selection test: directory kind, leading dot, time windows, sizes,
// attribute sets and, under /r, the exclusions and the specification's
// pattern, in that order (the cheap comparisons first).
#include "select/fits.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "driver/run_options.h"
#include "select/name_pattern.h"
#include "time/time_value.h"

namespace zu {

namespace {

// Bound minus file time: below 0 the file is later than the bound, above 0
// earlier. A bound of 0 is no criterion.
bool AfterBound(TIMEVAL tmBound, const FDATE& date, const FTIME& time) {
  return tmBound != 0 && DiffFileTime(tmBound, &date, &time) < 0;
}
bool BeforeBound(TIMEVAL tmBound, const FDATE& date, const FTIME& time) {
  return tmBound != 0 && DiffFileTime(tmBound, &date, &time) > 0;
}

}  // namespace

int FileFitsSpec(const FILEFINDBUF3* pEntry, const CNamePattern* pPattern) {
  CRunOptions& o = gOptions;
  const FILEFINDBUF3& e = *pEntry;

  const bool fDirectory = (e.attrFile & FILE_DIRECTORY) != 0;
  if (fDirectory != (o.fDirsOnly != 0)) return 0;
  if (e.achName[0] == '.') return 0;

  if (AfterBound(o.tmWriteTo(), e.fdateLastWrite, e.ftimeLastWrite)) return 0;
  if (AfterBound(o.tmCreateTo(), e.fdateCreation, e.ftimeCreation)) return 0;
  if (AfterBound(o.tmAccessTo(), e.fdateLastAccess, e.ftimeLastAccess)) return 0;
  if (BeforeBound(o.tmWriteFrom(), e.fdateLastWrite, e.ftimeLastWrite)) return 0;
  if (BeforeBound(o.tmCreateFrom(), e.fdateCreation, e.ftimeCreation)) return 0;
  if (BeforeBound(o.tmAccessFrom(), e.fdateLastAccess, e.ftimeLastAccess)) return 0;

  if (o.cbSizeEqual() != 0 && e.cbFile != o.cbSizeEqual()) return 0;
  if (o.cbSizeTo() != 0 && e.cbFile > o.cbSizeTo()) return 0;
  if (o.cbSizeFrom() != 0 && e.cbFile < o.cbSizeFrom()) return 0;

  // The attribute bits a search may leave to be read last, now that the
  // cheaper tests have passed; the mask of the search may still exclude it.
  uint32_t attr = 0;
  if (!DosCompleteEntry(pEntry, &attr)) return 0;

  if (o.attrExact() != 0 && attr != o.attrExact()) return 0;
  if (o.attrNone() != 0 && (attr & o.attrNone()) != 0) return 0;
  if (o.attrAny() != 0 && (attr & o.attrAny()) == 0) return 0;

  if (pPattern == nullptr) return 1;

  // Names match without case: patterns are upper-cased when compiled, the
  // name here.
  const void* pEnd = std::memchr(e.achName, '\0', sizeof e.achName);
  const size_t cchName = pEnd != nullptr ? static_cast<const char*>(pEnd) - e.achName : sizeof e.achName;
  std::array<char, sizeof e.achName> szUpper;
  for (size_t i = 0; i < cchName; ++i) {
    const char c = e.achName[i];
    szUpper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const std::string_view upper(szUpper.data(), cchName);
  // A failure inside the library (-2) counts as no match.
  const size_t cExcludes = o.nExcludes < 0 ? 0 : static_cast<size_t>(o.nExcludes);
  for (size_t i = 0; i < cExcludes && i < o.aExcludePatterns.size(); ++i) {
    if (MatchNamePattern(o.aExcludePatterns[i], upper) >= 0) return 0;
  }
  if (MatchNamePattern(*pPattern, upper) < 0) return 0;
  return 1;
}

}  // namespace zu
