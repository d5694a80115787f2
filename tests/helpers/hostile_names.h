// A tree of file names that are shell syntax, quoting, control characters,
// wildcards, option look-alikes and zu's own variables: every one must reach
// a command as exactly its own bytes.
//
//   h/<each of HostileNames()>
//   h/$(touch X)/inner
//
// A name that is run as shell text instead of passed as data leaves a file
// named PWNED or X behind (see Markers()).
#pragma once
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "helpers/harness.h"

namespace zutest {

inline const std::string HOSTILE_DIR = "h";
inline const std::string HOSTILE_SUBDIR = "$(touch X)";  // a directory inside h/
inline const std::string INNER_NAME = "inner";           // the one file in it

// 255 bytes, the longest name a Linux file system takes; plain letters, so
// quoting adds nothing to it.
inline std::string LongName() { return "long" + std::string(247, 'n') + ".txt"; }

struct HostileOptions {
  // Leave out the 255-byte name: a template that holds two values of it
  // cannot stay within zu's 511-character command.
  bool longName = true;
};

// The file names directly in h/, as bytes.
inline std::vector<std::string> HostileNames(HostileOptions opts = {}) {
  std::vector<std::string> names{
      "a;touch PWNED",
      "$(touch PWNED)",
      "`touch PWNED`",
      "it's",
      "say \"hi\"",
      "back\\slash",
      "sp ace",
      "tab\there",
      "new\nline",
      "-rf",
      "*",
      "?x",
      "[ab]",
      "~tilde",
      "#hash",
      "!bang",
      "{a,b}",
      "a=b",
      "pipe|amp&lt<gt>",
      "paren(x)",
      "\xff\xfe",
      "x@dy.txt",
      "p@'Q?'.txt",
      "@n@N@r@R@e@E@p@P@f@F@d@D@l",
      "semi;colon",
      "q?mark",
      "amp&rest",
  };
  if (opts.longName) names.push_back(LongName());
  return names;
}

// The hostile file names, and more values of their kind for tests of the
// template alone (no file needs them as its name): the empty value, lone quotes and operators, expansions, and text
// that closes a quote to run something.
inline std::vector<std::string> HostileValues() {
  std::vector<std::string> values = HostileNames();
  const std::vector<std::string> more = {
      "",
      "plain.txt",
      "a b",
      "a\tb",
      "a\nb",
      "'",
      "\"",
      "\\",
      "a\\",
      "$HOME",
      "${HOME}",
      "$((1+1))",
      "$(touch PWNED)",
      "`touch PWNED`",
      "a;touch PWNED",
      "a|touch PWNED",
      "a&touch PWNED",
      "a&&touch PWNED",
      "<x",
      ">PWNED",
      "(touch PWNED)",
      "*",
      "?",
      "[a]",
      "~",
      "~root",
      "#x",
      "!x",
      "{a,b}",
      "}",
      "a=b",
      "E",
      "\xff\xfe",
      "\x01\x7f\r",
      "-n",
      "-e",
      "@n",
      "@N@f@p@r@e@d",
      "@'x'",
      "@l",
      ";",
      "x@dy.txt",
      "p@'Q?'.txt",
      "'; touch PWNED; '",
      "\"; touch PWNED; \"",
      "'$(touch PWNED)'",
      "\"$(touch PWNED)\"",
      "\\\"; touch PWNED; \\\"",
      "a'b\"c`d$e\\f",
      "$'\\x41'",
      "a,b",
      "1..3",
      "#x",
      "%x",
      "/x",
      "a/b",
      "a&b",
      "+(x)",
      "@(x|y)",
      "if",
      "esac",
      "7",
      "-3",
      "+4",
      "0",
      "007",
      "123456789012345678901",
      "E\xff",
      "<(",
      "a>( )",
      "x<",
      "\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a",  // bytes one shell uses as its own markers
  };
  for (const std::string& value : more) {
    if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
  }
  std::string longName;
  while (longName.size() < 255) longName += "a b'c\"d$(e)`f`\\;|&<>*?[]~#!{}=-";
  longName.resize(255);
  values.push_back(longName);
  return values;
}

struct HostileFile {
  std::string dir;   // relative to the tree: "h" or "h/$(touch X)"
  std::string name;  // the entry's name
  std::string Rel() const { return dir + "/" + name; }
};

// Creates h/ in the tree (empty files) and returns every file in it, the one
// in the subdirectory last.
inline std::vector<HostileFile> MakeHostileTree(TempTree& tree, HostileOptions opts = {}) {
  std::vector<HostileFile> files;
  for (const auto& name : HostileNames(opts)) files.push_back({HOSTILE_DIR, name});
  files.push_back({HOSTILE_DIR + "/" + HOSTILE_SUBDIR, INNER_NAME});
  for (const auto& f : files) tree.Write(f.Rel());
  return files;
}

// Paths (relative to root) of every PWNED or X anywhere below root: what a
// name run as a command would have created.
inline std::vector<std::string> Markers(const std::string& root) {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == "PWNED" || name == "X") found.push_back(fs::relative(it->path(), root).string());
  }
  return found;
}

}  // namespace zutest
