// Name patterns through compilation and the selection test.
#include "select/name_pattern.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "select/criteria.h"
#include "select/fits.h"
#include "walk/fake_filesys.h"

namespace zutest {
namespace {

using zu::CNamePattern;
using zu::FILEFINDBUF3;

CNamePattern Compiled(const char* pszSpec) {
  CNamePattern slot;
  std::string message;
  EXPECT_TRUE(zu::CompileFileSpec(pszSpec, slot, zu::PATTERN_INIT_SIZE, &message)) << pszSpec;
  EXPECT_EQ(message, "") << pszSpec;
  EXPECT_NE(slot.pBuffer, nullptr);
  return slot;
}

FILEFINDBUF3 Entry(const std::string& name) {
  FILEFINDBUF3 e;
  e.attrFile = zu::FILE_ARCHIVED;
  std::snprintf(e.achName, sizeof e.achName, "%s", name.c_str());
  return e;
}

class NamePatterns : public ::testing::Test {
 protected:
  void AddExclusion(const char* psz) { settings_.aExcludePatterns.push_back(Compiled(psz)); }
  int Fits(const FILEFINDBUF3& e, const CNamePattern* pPattern) {
    return zu::FileFitsSpec(zu::FoundEntry(fs_, nullptr, e), settings_, pPattern);
  }
  zu::SelectionSettings settings_;
  FakeFileSystem fs_;
};

// Patterns against names: 1 selected, 0 not.
struct PatternRow {
  const char* pattern;
  std::string name;
  int expected;
};
const PatternRow PATTERN_ROWS[] = {
    {"abc", "abc", 1},
    {"abc", "ABC", 1},  // case-blind both ways
    {"ABC", "abc", 1},
    {"ab", "abc", 0},  // a beginning only
    {"bc", "abc", 0},  // anchored at the start
    {"a.c", "abc", 1},
    {"a.c", "a.c.d", 0},
    // Repetition right after the anchor is an ordinary character.
    {"*.txt", "a.txt", 0},
    {"*.txt", "*.TXT", 1},
    {"?x", "?x", 1},
    {"?x", "x", 0},
    {"+x", "+x", 1},
    {"a*", "aaa", 1},
    {"[a-z]+\\.c", "main.c", 1},
    {"[a-z]+\\.c", "Main.C", 1},
    {"[a-z]+\\.c", "main2.c", 0},
    {"[a-z]+\\.c", "x.cc", 0},
    {"[^.]*", "abc", 1},
    {"[^.]*", "a.c", 0},
    // Grouping and alternation are written with backslashes.
    {"\\(foo\\|bar\\)\\.c", "foo.c", 1},
    {"\\(foo\\|bar\\)\\.c", "BAR.c", 1},
    {"\\(foo\\|bar\\)\\.c", "baz.c", 0},
    {"x\\(ab\\)*y", "xababy", 1},
    {"\\(\\*\\|+\\)z", "+z", 1},  // '+' after "\|" is ordinary
    // Top-level alternation: each side must still cover the whole name.
    {"foo\\|bar", "foo", 1},
    {"foo\\|bar", "bar", 1},
    {"foo\\|bar", "foobar", 0},
    {"foo\\|foobar", "foobar", 1},
    // Plain ( ) | are characters.
    {"(a)", "(a)", 1},
    {"(a)", "a", 0},
    {"a|b", "a|b", 1},
    {"a|b", "a", 0},
    // The pattern keeps its case: the GNU escapes, classes and
    // back-references mean what they say, matched without regard to case
    // (so [[:lower:]] and [[:upper:]] stand for every letter).
    {"\\bfoo", "foo", 1},
    {"\\w+", "abc", 1},
    {"\\w+", "a_B9", 1},
    {"\\w+", "-+-", 0},
    {"\\W+", "-+-", 1},
    {"\\W+", "abc", 0},
    {"a\\sb", "a b", 1},
    {"a\\sb", "a_b", 0},
    {"a\\Sb", "a_b", 1},
    {"[[:lower:]]+", "abc", 1},
    {"[[:lower:]]+", "ABC", 1},
    {"[[:upper:]]+", "abc", 1},
    {"[[:lower:]]+", "ab1", 0},
    {"[[:digit:]]+\\.txt", "2026.TXT", 1},
    {"[[:alpha:]][[:alnum:]_]*", "Main_2", 1},
    {"[[:space:][:punct:]]+", " -!", 1},
    {"x[[:xdigit:]]*", "xDEADbeef", 1},
    {"x[[:xdigit:]]*", "xg", 0},
    {"\\(a\\)\\1", "aa", 1},
    {"\\(a\\)\\1", "aA", 1},
    {"\\(ab\\)x\\1", "ABxab", 1},
    {"\\(ab\\)x\\1", "abxba", 0},
    {"\\<[a-z]+\\>", "Word", 1},
    // No intervals in this syntax: braces are characters.
    {"a{2}", "a{2}", 1},
    {"a{2}", "aa", 0},
    // The directory part plays no role.
    {"src/[a-z]+\\.c", "util.c", 1},
    {"src/[a-z]+\\.c", "src", 0},
    {"/x.*", "xyz", 1},
    {"a/b/", "b", 0},  // an empty pattern part matches no name
    // A line end inside a name does not end it.
    {"abc", "abc\nx", 0},
    // Runs of repetition operators keep their meaning.
    {"a*+", "aaa", 1},
    {"ba*+", "b", 1},
    {"ba+?", "b", 1},
    {"ba??", "baa", 0},
    {"ba??", "ba", 1},
    {"ba++", "b", 0},
    {"ba++", "baa", 1},
    {"*+", "**", 1},  // the first star is an ordinary character
    {"*+", "a", 0},
    {"x\\(*+\\)", "x**", 1},
    {"[*+]+", "*+*", 1},
    {"a\\*+", "a**", 1},
    {"a\\*+", "aa", 0},
};

TEST_F(NamePatterns, PatternAgainstName) {
  for (const PatternRow& row : PATTERN_ROWS) {
    const CNamePattern slot = Compiled(row.pattern);
    FILEFINDBUF3 e = Entry(row.name);
    EXPECT_EQ(Fits(e, &slot), row.expected) << row.pattern << " / " << row.name;
  }
}

// A long run of operators would make the library's compile take minutes and
// gigabytes; it compiles at once and means what one operator means.
TEST_F(NamePatterns, LongRunsOfOperatorsCompileAtOnce) {
  const CNamePattern slot = Compiled(("a*" + std::string(40, '+') + "b").c_str());
  FILEFINDBUF3 hit = Entry("aaab");
  FILEFINDBUF3 miss = Entry("aaac");
  EXPECT_EQ(Fits(hit, &slot), 1);
  EXPECT_EQ(Fits(miss, &slot), 0);
}

TEST_F(NamePatterns, UncompiledSlotMatchesEverything) {
  const CNamePattern empty;
  FILEFINDBUF3 e = Entry("anything.at.all");
  EXPECT_EQ(Fits(e, &empty), 1);
  EXPECT_EQ(zu::MatchNamePattern(empty, "X"), 0);
}

TEST_F(NamePatterns, ExclusionsComeFirst) {
  AddExclusion("obj/.*\\.obj");  // the directory part is ignored
  AddExclusion("core");
  const CNamePattern all = Compiled(".*");
  const CNamePattern objOnly = Compiled(".*\\.obj");
  const struct {
    const char* name;
    const CNamePattern* pattern;
    int expected;
  } rows[] = {
      {"main.obj", &all, 0},   {"MAIN.OBJ", &objOnly, 0},  // excluded although the pattern matches
      {"main.c", &all, 1},     {"core", &all, 0},          // the second exclusion
      {"core.c", &all, 1},                                 // exclusions are anchored too
      {"main.c", &objOnly, 0},                             // not excluded, but the pattern fails
  };
  for (const auto& row : rows) {
    FILEFINDBUF3 e = Entry(row.name);
    EXPECT_EQ(Fits(e, row.pattern), row.expected) << row.name;
  }
  // Without a pattern (no /r) the exclusions are never consulted.
  FILEFINDBUF3 e = Entry("main.obj");
  EXPECT_EQ(Fits(e, nullptr), 1);
}

TEST_F(NamePatterns, OtherTestsRunBeforeTheName) {
  const CNamePattern all = Compiled(".*");
  settings_.critAtLeast.cbSize = 10;
  FILEFINDBUF3 e = Entry("small");
  e.cbFile = 5;
  EXPECT_EQ(Fits(e, &all), 0);
  e.cbFile = 10;
  EXPECT_EQ(Fits(e, &all), 1);
}

// A pattern that does not compile is refused with the line to show; the
// caller decides how the run ends.
TEST(CompileFileSpec, ErrorGivesTheMessageLine) {
  const struct {
    const char* spec;
    std::string message;
  } rows[] = {
      // The pattern's text as written, anchored.
      {"\\(abc", "Unmatched ( or \\( Compiling Regular Expression: ^\\(abc$\n"},
      {"src/\\(aBc", "Unmatched ( or \\( Compiling Regular Expression: ^\\(aBc$\n"},
      {"[abc", "Unmatched [, [^, [:, [., or [= Compiling Regular Expression: ^[abc$\n"},
      {"[[:nothing:]]", "Invalid character class name Compiling Regular Expression: ^[[:nothing:]]$\n"},
      {"\\(a\\)\\2", "Invalid back reference Compiling Regular Expression: ^\\(a\\)\\2$\n"},
  };
  for (const auto& row : rows) {
    CNamePattern slot;
    std::string message;
    EXPECT_FALSE(zu::CompileFileSpec(row.spec, slot, zu::PATTERN_INIT_SIZE, &message)) << row.spec;
    EXPECT_EQ(message, row.message) << row.spec;
    CNamePattern quiet;
    EXPECT_FALSE(zu::CompileFileSpec(row.spec, quiet, zu::PATTERN_INIT_SIZE, nullptr)) << row.spec;
  }
}

// The slot is compiled again in place, and the library may start from its
// own first block.
TEST(CompileFileSpec, SlotReusedAndFirstBlockOptional) {
  CNamePattern slot;
  std::string message;
  ASSERT_TRUE(zu::CompileFileSpec("a.*", slot, 0, &message));
  EXPECT_EQ(zu::MatchNamePattern(slot, "ABC"), 3);
  EXPECT_EQ(zu::MatchNamePattern(slot, "BC"), -1);
  ASSERT_TRUE(zu::CompileFileSpec("b.*", slot, zu::PATTERN_INIT_SIZE, &message));
  EXPECT_EQ(zu::MatchNamePattern(slot, "ABC"), -1);
  EXPECT_EQ(zu::MatchNamePattern(slot, "BC"), 2);
  ASSERT_TRUE(zu::CompileFileSpec(nullptr, slot, zu::PATTERN_INIT_SIZE, &message));
  EXPECT_EQ(zu::MatchNamePattern(slot, ""), 0);
  EXPECT_EQ(zu::MatchNamePattern(slot, "X"), -1);
  CNamePattern moved = std::move(slot);
  EXPECT_EQ(slot.pBuffer, nullptr);
  EXPECT_EQ(zu::MatchNamePattern(slot, "X"), 0) << "an empty slot matches";
  EXPECT_EQ(zu::MatchNamePattern(moved, "X"), -1);
}

}  // namespace
}  // namespace zutest
