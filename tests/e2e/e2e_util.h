// Small helpers shared by the end-to-end tests.
#pragma once
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "helpers/harness.h"

namespace zutest {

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

// A braced list of values is taken as strings.
template <typename T = std::string>
std::vector<T> Sorted(std::vector<T> v) {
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

// The words, each followed by a blank; with fShellWords each as a shell word,
// so the result can start a shell command line.
inline std::string Joined(const std::vector<std::string>& words, bool fShellWords = false) {
  std::string out;
  for (const auto& w : words) out += (fShellWords ? ShellQuote(w) : w) + " ";
  return out;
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

// A script that, run in root/a or root/b, replaces the other of the two by a
// symbolic link to target: the tree changes under a walk or a script that
// listed it. Run in any other directory it does nothing.
inline std::string SiblingSwapScript(const std::string& root, const std::string& target) {
  return "here=$(basename \"$PWD\"); [ \"$here\" = a ] || [ \"$here\" = b ] || exit 0\n"
         "cd " +
         ShellQuote(root) +
         " || exit 1\n"
         "for d in a b; do\n"
         "  [ \"$d\" = \"$here\" ] && continue; [ -L \"$d\" ] && continue\n"
         "  mv \"$d\" \"$d.real\" && ln -s " +
         ShellQuote(target) +
         " \"$d\"\n"
         "done\n";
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

// A run in the tree's root with the environment edits env ("NAME=VALUE" sets,
// "NAME" removes).
inline RunOptions InDir(const TempTree& tree, std::vector<std::string> env = {}) {
  RunOptions o;
  o.cwd = tree.Path();
  o.env = std::move(env);
  return o;
}

// Makes the run see the clock start at now ("YYYY-MM-DD hh:mm:ss" local
// time) through faketime; false, with o unchanged, when faketime is not
// installed (the caller skips the test).
inline bool UseFakeClock(RunOptions& o, const std::string& now) {
  if (Shell("command -v faketime >/dev/null 2>&1") != 0) return false;
  o.prefix = {"faketime", now};
  // faketime preloads its library ahead of a sanitizer runtime; let a
  // sanitizer build of zu accept that order.
  o.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  return true;
}

// Screen text with the terminal's "\r\n" line ends turned back into "\n".
inline std::string Plain(const std::string& screen) { return Subst(screen, "\r\n", "\n"); }

// The text of the n-th question (1-based) on the screen that ends in marker:
// from the start of its line up to the marker; "" when there are fewer.
inline std::string NthQuestion(const std::string& screen, const std::string& marker, size_t n) {
  size_t pos = std::string::npos;
  for (size_t i = 0, from = 0; i < n; ++i, from = pos + marker.size()) {
    pos = screen.find(marker, from);
    if (pos == std::string::npos) return "";
  }
  const size_t nl = screen.rfind('\n', pos);
  const size_t start = nl == std::string::npos ? 0 : nl + 1;
  return screen.substr(start, pos - start);
}

// For a /q run of "echo @n >> seen" over the files first and second: waits
// for the first question and gives the two names in the order they are
// asked; empty when no question comes.
inline std::vector<std::string> QueryOrder(PtySession& s, const std::string& first = "a.txt",
                                           const std::string& second = "b.txt") {
  auto asked = [&](const std::string& name) {
    return s.Screen().find("echo " + name + " >> seen [") != std::string::npos;
  };
  std::vector<std::string> order;
  s.WaitUntil([&] {
    if (asked(first)) order = {first, second};
    if (asked(second)) order = {second, first};
    return !order.empty();
  });
  return order;
}

}  // namespace zutest
