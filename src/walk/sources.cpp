/*
 * Joins listed directories with specifications in one reused buffer and hands each result to a
 * callback.
 */
#include "walk/sources.h"

namespace zu {

void ForEachListedSpec(std::string_view list, size_t cSpecs,
                       const std::function<bool(const std::string& search, size_t iSpec)>& walkOne,
                       const std::function<const std::string&(size_t iSpec)>& specText) {
  size_t cursor = 0;
  std::string search;
  // For "a:" cursor reaches 2, the size, so no empty entry follows.
  while (cursor < list.size()) {
    // Linux path lists (PATH, MANPATH) use ':', the original ones ';'.
    const size_t semi = list.find_first_of(":;", cursor);
    const size_t end = semi == std::string_view::npos ? list.size() : semi;
    const std::string_view dir = list.substr(cursor, end - cursor);
    for (size_t i = 0; i < cSpecs; ++i) {
      search.assign(dir.data(), dir.size());
      search += '/';
      search += specText(i);
      if (!walkOne(search, i)) return;
    }
    // Without this break, npos + 1 would wrap cursor to 0 and restart the list.
    if (semi == std::string_view::npos) break;
    cursor = semi + 1;
  }
}

}  // namespace zu
