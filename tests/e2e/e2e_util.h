// Small helpers shared by the end-to-end tests.
#pragma once
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "helpers/harness.h"

namespace zutest {

// A script that, run in t/a or t/b, replaces the other of the two by a link
// to ../outside: the tree changes under a walk or a script that listed it.
inline constexpr std::string_view SIBLING_SWAP_SCRIPT =
    "here=$(basename \"$PWD\"); cd .. || exit 1\n"
    "for d in a b; do\n"
    "  [ \"$d\" = \"$here\" ] && continue; [ -L \"$d\" ] && continue\n"
    "  mv \"$d\" \"$d.real\" && ln -s ../outside \"$d\"\n"
    "done\n";

// The lines of a text; a last line without line end counts too.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

inline std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Replaces every occurrence of from by to.
inline std::string Subst(std::string text, const std::string& from, const std::string& to) {
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

inline std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The totals line is the last line zu writes: the last line of standard
// output, without its line end.
inline std::string TotalsLine(std::string out) {
  if (!out.empty() && out.back() == '\n') out.pop_back();
  size_t nl = out.rfind('\n');
  return nl == std::string::npos ? out : out.substr(nl + 1);
}

inline bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size())) ++n;
  return n;
}

// A POSIX shell word holding s literally.
inline std::string ShellQuote(const std::string& s) {
  std::string quoted = "'";
  quoted.append(Subst(s, "'", "'\\''")).append("'");
  return quoted;
}

// s as a POSIX extended regular expression that matches s literally.
inline std::string EreQuote(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// The names in dir of the form of zu's batch files (ZU, a unique part,
// .CMD), sorted; none when dir cannot be read.
inline std::vector<std::string> BatchFilesIn(const std::string& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (MatchesEre(name, "ZU.*\\.CMD")) found.push_back(name);
  }
  return Sorted(found);
}

// The prefix that runs zu as the unprivileged user nobody (the tests run as
// root); empty when this user cannot be taken on here or cannot start zu.
inline std::vector<std::string> AsNobody() {
  const std::string prefix = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
  if (Shell(prefix + "/bin/sh -c 'test -x \"$0\"' " + ShellQuote(ZU_BINARY) + " 2>/dev/null") != 0) return {};
  return {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
}

}  // namespace zutest
