// Keys that send several bytes answer one question, not several.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "helpers/harness.h"

namespace zutest {
namespace {

TEST(MultiByteKeys, AnswerOneQuestionEach) {
  const struct {
    const char* pszName;
    std::string key;
  } keys[] = {{"up arrow", "\x1b[A"}, {"function key", "\x1b[15~"}, {"letter outside ASCII", "\xc3\xa9"}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.pszName);
    TempTree tree;
    tree.Write("a.txt");
    tree.Write("b.txt");
    tree.Write("c.txt");
    RunOptions o;
    o.cwd = tree.Path();
    PtySession s({"echo @n >> OUT", "*.txt", "/q", "v=1"}, o);
    ASSERT_TRUE(s.WaitForNth("[yes/no/all/quit] ", 1));
    s.Send(k.key);  // any key but n and q: yes, for this question alone
    ASSERT_TRUE(s.WaitForNth("[yes/no/all/quit] ", 2)) << s.Screen();
    s.Send("n");
    ASSERT_TRUE(s.WaitForNth("[yes/no/all/quit] ", 3)) << s.Screen();
    s.Send("n");
    EXPECT_EQ(s.Wait(), 0);
    const std::string out = tree.Read("OUT");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  }
}

}  // namespace
}  // namespace zutest
