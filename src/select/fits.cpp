// The selection test: directory kind, "." and "..", time windows, sizes,
// attribute sets and, under /r, the exclusions and the specification's
// pattern, in that order (the cheap comparisons first).
#include "select/fits.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "select/criteria.h"
#include "select/name_pattern.h"
#include "time/time_value.h"

namespace zu {

namespace {

bool IsDotsName(const char* name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

std::string_view NameOf(const FILEFINDBUF3& e) {
  const void* pEnd = std::memchr(e.achName, '\0', sizeof e.achName);
  return {e.achName,
          pEnd != nullptr ? static_cast<size_t>(static_cast<const char*>(pEnd) - e.achName) : sizeof e.achName};
}

// Bound minus file time: below 0 the file is later than the bound, above 0
// earlier. A bound of 0 is no criterion.
bool AfterBound(TIMEVAL tmBound, const FDATE& date, const FTIME& time) {
  return tmBound != 0 && DiffFileTime(tmBound, &date, &time) < 0;
}
bool BeforeBound(TIMEVAL tmBound, const FDATE& date, const FTIME& time) {
  return tmBound != 0 && DiffFileTime(tmBound, &date, &time) > 0;
}

}  // namespace

bool FileFitsSpec(const FoundEntry& found, const SelectionSettings& sel, const CNamePattern* pPattern) {
  const FILEFINDBUF3& e = found.Record();
  const bool fDirectory = (e.attrFile & FILE_DIRECTORY) != 0;
  if (fDirectory != sel.fDirsOnly) return false;
  // "." and ".." are never selected; other dot names are hidden entries,
  // which the search returns only where they were asked for.
  if (IsDotsName(e.achName)) return false;

  if (AfterBound(sel.critAtMost.tmWrite, e.fdateLastWrite, e.ftimeLastWrite)) return false;
  if (AfterBound(sel.critAtMost.tmCreate, e.fdateCreation, e.ftimeCreation)) return false;
  if (AfterBound(sel.critAtMost.tmAccess, e.fdateLastAccess, e.ftimeLastAccess)) return false;
  if (BeforeBound(sel.critAtLeast.tmWrite, e.fdateLastWrite, e.ftimeLastWrite)) return false;
  if (BeforeBound(sel.critAtLeast.tmCreate, e.fdateCreation, e.ftimeCreation)) return false;
  if (BeforeBound(sel.critAtLeast.tmAccess, e.fdateLastAccess, e.ftimeLastAccess)) return false;

  if (sel.critEqual.cbSize != 0 && e.cbFile != sel.critEqual.cbSize) return false;
  if (sel.critAtMost.cbSize != 0 && e.cbFile > sel.critAtMost.cbSize) return false;
  if (sel.critAtLeast.cbSize != 0 && e.cbFile < sel.critAtLeast.cbSize) return false;

  // The attribute bits a search may leave to be read last, now that the
  // cheaper tests have passed; the mask of the search may still exclude it.
  const std::optional<uint32_t> completed = found.Attributes();
  if (!completed) return false;
  const uint32_t attr = *completed;

  if (sel.critEqual.ulAttr != 0 && attr != sel.critEqual.ulAttr) return false;
  if (sel.critNoneOf.ulAttr != 0 && (attr & sel.critNoneOf.ulAttr) != 0) return false;
  if (sel.critAnyOf.ulAttr != 0 && (attr & sel.critAnyOf.ulAttr) == 0) return false;

  return NameFitsSpec(NameOf(e), sel, pPattern);
}

bool MightFitSpec(const FILEFINDBUF3& e, const SelectionSettings& sel, const CNamePattern* pPattern) {
  if (IsDotsName(e.achName)) return false;
  if ((e.attrFile & FILE_DIRECTORY) != 0 && !sel.fDirsOnly) return false;
  return NameFitsSpec(NameOf(e), sel, pPattern);
}

bool NameFitsSpec(std::string_view name, const SelectionSettings& sel, const CNamePattern* pPattern) {
  if (pPattern == nullptr) return true;
  // The patterns match without regard to case themselves. A failure inside
  // the library (-2) counts as no match.
  for (const CNamePattern& exclude : sel.aExcludePatterns) {
    if (MatchNamePattern(exclude, name) >= 0) return false;
  }
  if (MatchNamePattern(*pPattern, name) < 0) return false;
  return true;
}

bool SpecNameFilter::Admits(std::string_view name) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return NameFitsSpec(name, settings_, &pattern_);
}

}  // namespace zu
