// End to end: regular-expression specifications (/r), exclusions (x=), the
// compile error, the exclusion check, and many specifications.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "helpers/harness.h"

namespace zutest {
namespace {

// Runs zu echoing each selected name in dir; gives the names, sorted.
std::vector<std::string> Selected(const std::string& dir, const std::vector<std::string>& options) {
  std::vector<std::string> args{"echo '@f'"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("v=1");
  RunOptions o;
  o.cwd = dir;
  const RunResult r = RunZu(args, o);
  EXPECT_EQ(r.status, 0) << Joined(options) << r.err;
  EXPECT_EQ(r.err, "") << Joined(options);
  return Sorted(Lines(r.out));
}

struct Case {
  std::vector<std::string> options;
  std::vector<std::string> names;
};

TEST(RegexSpecs, SelectWholeNamesInTheirDirectory) {
  TempTree tree;
  for (const char* f :
       {"src/main.c", "src/util.C", "src/main2.c", "src/x.cc", "src/notes.txt", "src/*.c", "top.c", "other/a.c"}) {
    tree.Write(f);
  }
  const Case cases[] = {
      {{"src/[a-z]+\\.c", "/r"}, {"main.c", "util.C"}},
      {{"/r", "src/[a-z]+\\.c"}, {"main.c", "util.C"}},
      {{"+r", "src/[a-z]+\\.c"}, {"main.c", "util.C"}},
      {{"src/[a-z]+\\.c"}, {}},           // without /r a wildcard name that names nothing
      {{"[a-z]+\\.c", "/r"}, {"top.c"}},  // no directory part: the current one
      {{"src/.*", "/r"}, {"*.c", "main.c", "main2.c", "notes.txt", "util.C", "x.cc"}},
      {{"src/MAIN\\.C", "/r"}, {"main.c"}},
      {{"src/main", "/r"}, {}},  // a beginning of a name is not enough
      {{"src/ain\\.c", "/r"}, {}},
      {{"src/*.c", "/r"}, {"*.c"}},  // the star after the anchor is a character
      {{"src/\\(main\\|util\\)\\.c", "/r"}, {"main.c", "util.C"}},
      {{"src/main\\|x", "/r"}, {}},  // each side of "\|" must still cover a whole name
      {{"src/m.*", "other/.*", "/r"}, {"a.c", "main.c", "main2.c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Selected(tree.Path(), c.options), c.names) << Joined(c.options);
}

// The pattern is compiled as written and matched without regard to case by
// the library: the GNU escapes, classes and back-references keep their
// meaning, and the names are passed on in their own case.
TEST(RegexSpecs, EscapesClassesAndBackReferencesOverMixedCaseNames) {
  TempTree tree;
  for (const char* f : {"abc", "a_b", "ABC", "Mixed9", "a-b", "x y", "aA", "abAB", "abba", "2026.Log"}) tree.Write(f);
  const Case cases[] = {
      {{"\\w*", "/r"}, {"ABC", "Mixed9", "aA", "a_b", "abAB", "abba", "abc"}},
      {{"\\w+\\.\\w+", "/r"}, {"2026.Log"}},
      {{"a\\Wb", "/r"}, {"a-b"}},
      {{"x\\sy", "/r"}, {"x y"}},
      {{"[[:lower:]]*", "/r"}, {"ABC", "aA", "abAB", "abba", "abc"}},
      {{"[[:alpha:]]+[[:digit:]]", "/r"}, {"Mixed9"}},
      {{"[[:digit:]]+\\.log", "/r"}, {"2026.Log"}},
      {{"\\(a\\)\\1", "/r"}, {"aA"}},
      {{"\\(ab\\)\\1", "/r"}, {"abAB"}},
      {{"\\(.\\)\\(.\\)\\2\\1", "/r"}, {"abba"}},
      {{".*", "/r", "x=[[:lower:]_]*"}, {"2026.Log", "Mixed9", "a-b", "x y"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Selected(tree.Path(), c.options), c.names) << Joined(c.options);
}

TEST(RegexSpecs, ExclusionsApplyInEveryDirectory) {
  TempTree tree;
  for (const char* f : {"a.obj", "a.c", "sub/b.obj", "sub/b.c", "sub/deep/c.OBJ", "obj/d.obj", "obj/e.c"}) {
    tree.Write(f);
  }
  const Case cases[] = {
      {{".*", "/r", "/s"}, {"a.c", "a.obj", "b.c", "b.obj", "c.OBJ", "d.obj", "e.c"}},
      {{".*", "/r", "/s", "x=obj/.*\\.obj"}, {"a.c", "b.c", "e.c"}},
      {{"x=obj/.*\\.obj", "/s", ".*", "/r"}, {"a.c", "b.c", "e.c"}},
      {{".*", "/r", "/s", "x=.*\\.obj", "x=e\\.c"}, {"a.c", "b.c"}},
      {{".*\\.obj", "/r", "/s", "x=C\\.obj"}, {"a.obj", "b.obj", "d.obj"}},
      {{".*", "/r", "/s", "x=b"}, {"a.c", "a.obj", "b.c", "b.obj", "c.OBJ", "d.obj", "e.c"}},
      {{".*\\.c", "/r", "x=.*"}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Selected(tree.Path(), c.options), c.names) << Joined(c.options);
}

struct ErrorCase {
  std::vector<std::string> options;
  std::string err;
};

void ExpectRefused(const ErrorCase& c) {
  TempTree tree;
  tree.Write("abc");
  tree.Write("a.c");
  std::vector<std::string> args{"touch ran-@f"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  RunOptions o;
  o.cwd = tree.Path();
  const RunResult r = RunZu(args, o);
  EXPECT_EQ(r.status, 255) << Joined(c.options);
  EXPECT_EQ(r.err, c.err) << Joined(c.options);
  EXPECT_EQ(r.out, "") << Joined(c.options);  // nothing run, no totals
  EXPECT_EQ(tree.List(), (std::vector<std::string>{"a.c", "abc"})) << Joined(c.options);
}

TEST(RegexSpecs, CompileErrorEndsTheRunWithOrWithoutRegex) {
  const std::string paren = "Unmatched ( or \\( Compiling Regular Expression: ^\\(abc$\n";
  const ErrorCase cases[] = {
      {{"\\(abc"}, paren},
      {{"\\(abc", "/r"}, paren},
      {{"/r", "\\(abc"}, paren},
      {{"abc", "/r", "src/\\(abc"}, paren},
      {{"abc", "/r", "x=\\(abc"}, paren},
      // A bad exclusion is reported before the exclusion check.
      {{"abc", "x=[abc"}, "Unmatched [, [^, [:, [., or [= Compiling Regular Expression: ^[abc$\n"},
      // The pattern's own case, as written.
      {{"/r", "[[:Lower:]]"}, "Invalid character class name Compiling Regular Expression: ^[[:Lower:]]$\n"},
  };
  for (const ErrorCase& c : cases) ExpectRefused(c);
}

TEST(RegexSpecs, ExclusionsNeedRegex) {
  const std::string msg = "Exclude Spec only valid if Regular Expressions are enabled +r \n";
  ExpectRefused({{"abc", "x=a"}, msg});
  ExpectRefused({{"x=a", "abc"}, msg});

  TempTree tree;
  tree.Write("abc");
  tree.Write("a.c");
  EXPECT_EQ(Selected(tree.Path(), {"x=a\\.c", "/r", ".*"}), std::vector<std::string>{"abc"});
  EXPECT_EQ(Selected(tree.Path(), {"/r", ".*", "x=a\\.c"}), std::vector<std::string>{"abc"});
}

TEST(RegexSpecs, SixtySpecificationsAndExclusions) {
  TempTree tree;
  std::vector<std::string> all;
  for (int i = 0; i <= 60; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%02d.txt", i);
    tree.Write(name);
    all.push_back(name);
  }
  std::vector<std::string> wildcards, patterns, exclusions{".*", "/r"};
  for (int i = 0; i < 60; ++i) {
    wildcards.push_back(all[i]);
    patterns.push_back(Subst(all[i], ".", "\\."));
    exclusions.push_back("x=" + patterns.back());
  }
  patterns.push_back("/r");
  const std::vector<std::string> first60(all.begin(), all.begin() + 60);
  EXPECT_EQ(Selected(tree.Path(), wildcards), first60);
  EXPECT_EQ(Selected(tree.Path(), patterns), first60);
  EXPECT_EQ(Selected(tree.Path(), exclusions), std::vector<std::string>{"f60.txt"});
}

}  // namespace
}  // namespace zutest
