// The selection test every found entry is put to.
#pragma once
#include <mutex>
#include <string_view>

#include "platform/file_system.h"

namespace zu {

struct CNamePattern;
struct SelectionSettings;

// Whether the entry takes part. pPattern is the walked specification's
// pattern under /r, else nullptr (then neither the pattern nor the
// exclusions are consulted). The entry's whole attribute word is asked for
// only once the cheaper tests have passed.
bool FileFitsSpec(const FoundEntry& entry, const SelectionSettings& settings, const CNamePattern* pPattern);

// The name test alone (the last of FileFitsSpec's): under /r the exclusions
// and the specification's pattern, else true.
bool NameFitsSpec(std::string_view name, const SelectionSettings& settings, const CNamePattern* pPattern);

// For an entry that was listed but could not be described: whether the
// tests its name and listing answer would still take it (never "." or "..",
// nor a directory where files are selected, nor a name the patterns refuse).
bool MightFitSpec(const FILEFINDBUF3& entry, const SelectionSettings& settings, const CNamePattern* pPattern);

// The name test handed to the search, so that the entries it refuses are
// never described. The compiled patterns are shared by the threads that
// read ahead, so one match runs at a time.
class SpecNameFilter final : public NameFilter {
 public:
  SpecNameFilter(const SelectionSettings& settings, const CNamePattern& pattern)
      : settings_(settings), pattern_(pattern) {}
  bool Admits(std::string_view name) const override;

 private:
  const SelectionSettings& settings_;
  const CNamePattern& pattern_;
  mutable std::mutex mutex_;
};

}  // namespace zu
