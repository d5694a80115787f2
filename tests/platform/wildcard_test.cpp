// The wildcard rule of file specifications.
#include "platform/wildcard.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace zutest {
namespace {

struct WildCase {
  const char* pattern;
  const char* name;
  bool match;
};

TEST(WildcardMatch, Table) {
  const WildCase cases[] = {
      {"*.txt", "notes.TXT", true},
      {"*.TXT", "notes.txt", true},
      {"NoTeS.tXt", "notes.txt", true},
      {"*.txt", "notes.txt.bak", false},
      {"*.c", "main.cc", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "abbc", false},
      {"???", "abc", true},
      {"???", "ab", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"*a*a*a", "aaaa", true},
      {"*", "anything.at.all", true},
      {"*.*", "README", true},
      {"*.*", ".profile", true},
      {"*.*", "a.b.c", true},
      {"README.*", "README", true},
      {"README.*", "readme.md", true},
      {"README.*", "READMEX", false},
      {"READ*.*", "READ", true},
      {"data", "data.bin", false},
      {"x", "y", false},
      // Only '*' and '?' are special: brackets and backslashes are bytes.
      {"[ab].txt", "a.txt", false},
      {"[ab].txt", "[AB].txt", true},
      {"a\\b", "a\\b", true},
      {"a\\*", "a*", false},
      {"a\\*", "a\\zz", true},
      // Case folding is for ASCII letters only.
      {"\xc3\x84.txt", "\xc3\xa4.txt", false},
      {"\xc3\x84.txt", "\xc3\x84.TXT", true},
      {"*.txt", "\xff\xfe.txt", true},
  };
  for (const WildCase& c : cases) {
    EXPECT_EQ(zu::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
    EXPECT_EQ(zu::WildcardMatcher(c.pattern).Matches(c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

// Every pattern of up to four symbols of "aA*?." against every name of up to
// four bytes of "aAb.": the compiled pattern answers as the matcher does,
// whether it became a plain comparison or not.
TEST(WildcardMatcher, AnswersAsTheMatcherDoes) {
  const auto all = [](std::string_view symbols, size_t maxLen) {
    std::vector<std::string> out{""};
    for (size_t at = 0; at < out.size(); ++at) {
      if (out[at].size() == maxLen) continue;
      for (const char c : symbols) out.push_back(out[at] + c);
    }
    return out;
  };
  const std::vector<std::string> names = all("aAb.", 4);
  for (const std::string& pattern : all("aA*?.", 4)) {
    const zu::WildcardMatcher matcher(pattern);
    for (const std::string& name : names) {
      ASSERT_EQ(matcher.Matches(name), zu::WildcardMatch(pattern, name)) << pattern << " vs " << name;
    }
  }
}

}  // namespace
}  // namespace zutest
