// The selection test: directory kind, "." and "..", time windows, sizes,
// attribute sets and, under /r, the exclusions and the specification's
// pattern, in that order (the cheap comparisons first).
#include "select/fits.h"

#include <cstring>
#include <string>
#include <string_view>

#include "select/criteria.h"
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

int FileFitsSpec(const FILEFINDBUF3& e, const SelectionSettings& sel, const CNamePattern* pPattern, FileSystem& fs,
                 HDIR hdir) {
  const bool fDirectory = (e.attrFile & FILE_DIRECTORY) != 0;
  if (fDirectory != sel.fDirsOnly) return 0;
  // "." and ".." are never selected; other dot names are hidden entries,
  // which the search returns only where they were asked for.
  if (e.achName[0] == '.' && (e.achName[1] == '\0' || (e.achName[1] == '.' && e.achName[2] == '\0'))) return 0;

  if (AfterBound(sel.critAtMost.tmWrite, e.fdateLastWrite, e.ftimeLastWrite)) return 0;
  if (AfterBound(sel.critAtMost.tmCreate, e.fdateCreation, e.ftimeCreation)) return 0;
  if (AfterBound(sel.critAtMost.tmAccess, e.fdateLastAccess, e.ftimeLastAccess)) return 0;
  if (BeforeBound(sel.critAtLeast.tmWrite, e.fdateLastWrite, e.ftimeLastWrite)) return 0;
  if (BeforeBound(sel.critAtLeast.tmCreate, e.fdateCreation, e.ftimeCreation)) return 0;
  if (BeforeBound(sel.critAtLeast.tmAccess, e.fdateLastAccess, e.ftimeLastAccess)) return 0;

  if (sel.critEqual.cbSize != 0 && e.cbFile != sel.critEqual.cbSize) return 0;
  if (sel.critAtMost.cbSize != 0 && e.cbFile > sel.critAtMost.cbSize) return 0;
  if (sel.critAtLeast.cbSize != 0 && e.cbFile < sel.critAtLeast.cbSize) return 0;

  // The attribute bits a search may leave to be read last, now that the
  // cheaper tests have passed; the mask of the search may still exclude it.
  uint32_t attr = 0;
  if (!fs.CompleteEntry(hdir, e, &attr)) return 0;

  if (sel.critEqual.ulAttr != 0 && attr != sel.critEqual.ulAttr) return 0;
  if (sel.critNoneOf.ulAttr != 0 && (attr & sel.critNoneOf.ulAttr) != 0) return 0;
  if (sel.critAnyOf.ulAttr != 0 && (attr & sel.critAnyOf.ulAttr) == 0) return 0;

  return NameFitsSpec(e, sel, pPattern);
}

int NameFitsSpec(const FILEFINDBUF3& e, const SelectionSettings& sel, const CNamePattern* pPattern) {
  if (pPattern == nullptr) return 1;
  // The patterns match without regard to case themselves.
  const void* pEnd = std::memchr(e.achName, '\0', sizeof e.achName);
  const size_t cchName = pEnd != nullptr ? static_cast<const char*>(pEnd) - e.achName : sizeof e.achName;
  const std::string_view name(e.achName, cchName);
  // A failure inside the library (-2) counts as no match.
  for (const CNamePattern& exclude : sel.aExcludePatterns) {
    if (MatchNamePattern(exclude, name) >= 0) return 0;
  }
  if (MatchNamePattern(*pPattern, name) < 0) return 0;
  return 1;
}

}  // namespace zu
