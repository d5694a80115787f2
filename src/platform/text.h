// Byte-string helpers of the C library the system was written against.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace zu {

// ASCII letters only; every other byte is left as it is. In place; returns psz.
char* strupr(char* psz);
char* strlwr(char* psz);
std::string ToUpperAscii(std::string_view s);
std::string ToLowerAscii(std::string_view s);

// Splits a path into drive, directory, root and extension. The host has no
// drives, so drive is always empty. dir keeps its final '/', ext its dot.
struct SplitPath {
  std::string drive;
  std::string dir;
  std::string fname;
  std::string ext;
};
SplitPath _splitpath(std::string_view path);

}  // namespace zu
