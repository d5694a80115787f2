// The directory-list source: the specifications searched in every directory
// an environment variable lists.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zu {

// Walks a directory list separated by ':' or ';', directory-major: for each
// directory, calls walkOne with "DIR/SPEC" for every specification
// (specText(i) gives the i-th), in order. An empty entry is the root; a
// trailing separator adds nothing. Stops early when walkOne returns false.
void ForEachListedSpec(std::string_view list, size_t cSpecs,
                       const std::function<bool(const std::string& search, size_t iSpec)>& walkOne,
                       const std::function<const std::string&(size_t iSpec)>& specText);

}  // namespace zu
