// ASCII case conversion and path splitting.
#include "platform/text.h"

namespace zu {

namespace {

// Plain range tests, so the locale has no say and bytes above 127, such as those of UTF-8 text,
// pass unchanged.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

char* strupr(char* psz) {
  if (psz == nullptr) return psz;
  for (char* p = psz; *p != '\0'; ++p) *p = UpperAscii(*p);
  return psz;
}

char* strlwr(char* psz) {
  if (psz == nullptr) return psz;
  for (char* p = psz; *p != '\0'; ++p) *p = LowerAscii(*p);
  return psz;
}

std::string ToUpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

SplitPath _splitpath(std::string_view path) {
  SplitPath parts;
  // Only '/' separates on this host; there are no drives.
  const size_t slash = path.rfind('/');
  std::string_view name = path;
  if (slash != std::string_view::npos) {
    // The slash stays with dir: "a/b.tar.gz" gives dir "a/", fname "b.tar" and ext ".gz".
    parts.dir = std::string(path.substr(0, slash + 1));
    name = path.substr(slash + 1);
  }
  // Searched in the name alone, so the dot in "a.d/x" starts no extension. The last dot counts
  // even in front: ".profile" gives an empty fname and ext ".profile".
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    parts.fname = std::string(name);
  } else {
    parts.fname = std::string(name.substr(0, dot));
    parts.ext = std::string(name.substr(dot));
  }
  return parts;
}

}  // namespace zu
