// The wildcard rule of file specifications.
#pragma once
#include <string_view>

namespace zu {

// '*' any run of bytes, '?' one byte, ASCII letters compared without case,
// every other byte itself; "*.*" matches every name, and a pattern ending in
// ".*" also matches the name without that part.
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace zu
