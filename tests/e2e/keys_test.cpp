// Keys at the questions, through a pseudo-terminal: type-ahead never answers
// a later question, keys that are no answer ring and leave the question
// waiting, and questions and prompts are shown on the terminal the keys come
// from, whatever standard output is.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "helpers/harness.h"

namespace zutest {
namespace {

const std::string QUERY = "[yes/no/all/quit] ";
const std::string SUB = "[yes/no/quit] ";

// Three files; the template records which ran.
class KeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) tree_.Write(name);
  }
  std::vector<std::string> Ran() const { return Lines(tree_.Read("OUT")); }
  // The file the n-th question (1-based) ending in marker is about, in the
  // order the walk found them.
  static std::string Asked(PtySession& s, const std::string& marker, size_t n) {
    const std::string question = NthQuestion(s.Screen(), marker, n);
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
      if (question.find(name) != std::string::npos) return name;
    }
    return "";
  }

  TempTree tree_;
};

// Whatever follows the answer in one burst of typing is dropped before the
// next question is shown: "no" declines one file and the next question
// waits for its own key.
TEST_F(KeysTest, TypeAheadIsDiscardedBeforeTheNextQuestion) {
  for (const std::string typed : {"no", "ny", "nyyy", "n\r", "n "}) {
    SCOPED_TRACE(testing::PrintToString(typed));
    tree_.Write("OUT");
    PtySession s({"echo @n >> OUT", "*.txt", "/q"}, InDir(tree_));
    ASSERT_TRUE(s.WaitForNth(QUERY, 1)) << s.Screen();
    s.Send(typed);
    ASSERT_TRUE(s.WaitForNth(QUERY, 2)) << s.Screen();
    s.Send("n");
    ASSERT_TRUE(s.WaitForNth(QUERY, 3)) << s.Screen();
    s.Send("y");
    EXPECT_EQ(s.Wait(), 0);
    EXPECT_EQ(Ran(), std::vector<std::string>{Asked(s, QUERY, 3)});
    // Dropped, not read and refused: no bell.
    EXPECT_EQ(s.Screen().find('\a'), std::string::npos) << s.Screen();
    EXPECT_EQ(s.TerminalModes(), s.InitialModes());
  }
}

// The rest of "yes" typed at a question does not become the start of the
// answer to the prompt that follows.
TEST_F(KeysTest, TypeAheadDoesNotReachAPrompt) {
  PtySession s({"echo @n=@'Value' >> OUT", "a.txt", "/q"}, InDir(tree_));
  ASSERT_TRUE(s.WaitFor(QUERY)) << s.Screen();
  s.Send("yes");
  ASSERT_TRUE(s.WaitFor("Value: ")) << s.Screen();
  s.Send("v1\n");
  EXPECT_EQ(s.Wait(), 0);
  EXPECT_EQ(Ran(), std::vector<std::string>{"a.txt=v1"});
}

// A key that is none of y, n, a, q, Enter or space rings the bell once and
// answers nothing: the question waits. A key of several bytes is one key.
TEST_F(KeysTest, OtherKeysRingAndTheQuestionWaits) {
  const struct {
    const char* name;
    std::string key;
  } keys[] = {{"letter", "x"},
              {"digit", "1"},
              {"up arrow", "\x1b[A"},
              {"function key", "\x1b[15~"},
              {"letter outside ASCII", "\xc3\xa9"},
              {"Ctrl-D", "\x04"},
              {"tab", "\t"}};
  for (const auto& k : keys) {
    for (const char* pszTemplate : {"echo @n >> OUT", "?echo @n >> OUT"}) {
      SCOPED_TRACE(std::string(k.name) + " at " + pszTemplate);
      tree_.Write("OUT");
      std::vector<std::string> args{pszTemplate, "*.txt"};
      const bool fQuery = pszTemplate[0] != '?';
      if (fQuery) args.push_back("/q");
      const std::string& marker = fQuery ? QUERY : SUB;
      PtySession s(args, InDir(tree_));
      ASSERT_TRUE(s.WaitForNth(marker, 1)) << s.Screen();
      s.Send(k.key);
      ASSERT_TRUE(s.WaitFor("\a")) << s.Screen();
      s.Send("n");  // the answer to the same question
      ASSERT_TRUE(s.WaitForNth(marker, 2)) << s.Screen();
      s.Send("y");
      ASSERT_TRUE(s.WaitForNth(marker, 3)) << s.Screen();
      s.Send("n");
      EXPECT_EQ(s.Wait(), 0);
      EXPECT_EQ(Ran(), std::vector<std::string>{Asked(s, marker, 2)});
      EXPECT_EQ(Count(s.Screen(), "\a"), 1u) << s.Screen();
      EXPECT_EQ(Count(s.Screen(), marker), 3u) << s.Screen();
      EXPECT_EQ(s.TerminalModes(), s.InitialModes());
    }
  }
}

// At the command-line guard every other key still gives the default, and a
// key of several bytes answers that one question: the /q question after it
// waits for its own key.
TEST_F(KeysTest, AtTheGuardAKeyOfSeveralBytesAnswersOnce) {
  tree_.Write("rec", "#!/bin/sh\necho \"$1\" >> OUT\n");
  ASSERT_EQ(chmod(tree_.Abs("rec").c_str(), 0755), 0);
  PtySession s({"./rec", "*.txt", "/q"}, InDir(tree_));
  ASSERT_TRUE(s.WaitFor("Execute anyway? [yes/no] ")) << s.Screen();
  s.Send("\x1b[A");
  ASSERT_TRUE(s.WaitForNth(QUERY, 1)) << s.Screen();
  s.Send("q");
  EXPECT_EQ(s.Wait(), 0);
  EXPECT_EQ(s.Screen().find('\a'), std::string::npos) << s.Screen();
  EXPECT_EQ(Count(s.Screen(), QUERY), 1u) << s.Screen();
}

// With standard output redirected, every question, the bell and the prompt
// texts are on the terminal; the file gets the commands' output and the
// totals only.
TEST_F(KeysTest, QuestionsAndPromptsAreShownOnTheTerminalNotInTheRedirectedOutput) {
  tree_.Write("rec", "#!/bin/sh\necho ran\n");
  ASSERT_EQ(chmod(tree_.Abs("rec").c_str(), 0755), 0);
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> dialog;  // wait for the first on the screen, then type the second
    std::string out;                                          // what the redirected standard output holds
  } cases[] = {
      {"query",
       {"echo @n", "a.txt", "b.txt", "c.txt", "/q"},
       {{"echo a.txt " + QUERY, "x"}, {"\a", "y"}, {"echo b.txt " + QUERY, "n"}, {"echo c.txt " + QUERY, "y"}},
       "a.txt\nc.txt\nTotal Files 2 Total Bytes 0\n"},
      {"subcommand",
       {"echo 1 @n;?echo 2 @n", "a.txt", "v=3"},
       {{"echo 2 a.txt " + SUB, "y"}},
       "(" + tree_.Path() + ": echo 1 a.txt;?echo 2 a.txt)\n1 a.txt\n2 a.txt\nTotal Files 1 Total Bytes 0\n"},
      {"ampersand",
       {"echo 1 @n;&echo 2 @n;echo 3 @n", "a.txt"},
       {{"echo 2 a.txt " + SUB, "n"}},
       "1 a.txt\nTotal Files 0 Total Bytes 0\n"},
      {"guard", {"./rec", "a.txt"}, {{"Execute anyway? [yes/no] ", "y"}}, "ran\nTotal Files 1 Total Bytes 0\n"},
      {"prompt",
       {"echo @n=@'Value'", "a.txt", "b.txt"},
       {{"\r\n(echo a.txt=@'Value')\r\nValue: ", "v1\n"}, {"Value [Return = v1 ]: ", "\n"}},
       "a.txt=v1\nb.txt=v1\nTotal Files 2 Total Bytes 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree out;
    RunOptions o = InDir(tree_);
    o.stdoutPath = out.Abs("log");
    PtySession s(c.args, o);
    for (const auto& [wait, type] : c.dialog) {
      ASSERT_TRUE(s.WaitFor(wait)) << s.Screen();
      s.Send(type);
    }
    EXPECT_EQ(s.Wait(), 0) << s.Err();
    EXPECT_EQ(out.Read("log"), c.out);
    EXPECT_EQ(s.Screen().find("Total"), std::string::npos) << s.Screen();
    EXPECT_EQ(s.Err(), "");
  }
}

// Names typed on the terminal: one line on standard error says so and how
// to end them; names from a pipe get no such line.
TEST_F(KeysTest, NamesTypedOnTheTerminalAreAnnounced) {
  PtySession s({"echo @n >> OUT", "v=1"}, InDir(tree_));
  const std::string notice =
      "zu: no file specification: reading names from the terminal, one per line; end with Ctrl-D\n";
  ASSERT_TRUE(s.WaitUntil([&] { return s.Err() == notice; })) << s.Err();
  s.Send("one\ntwo\n\x04");
  EXPECT_EQ(s.Wait(), 0);
  EXPECT_EQ(Ran(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(s.Err(), notice);

  PtySession nul({"echo @n >> OUT0", "-0", "v=1"}, InDir(tree_));
  ASSERT_TRUE(nul.WaitUntil([&] { return nul.Err().find("separated by NUL bytes") != std::string::npos; }))
      << nul.Err();
  nul.Send("\x04");
  EXPECT_EQ(nul.Wait(), 0);

  RunOptions piped = InDir(tree_);
  piped.stdinText = "three\n";
  PtySession fromPipe({"echo @n >> OUT", "v=1"}, piped);
  EXPECT_EQ(fromPipe.Wait(), 0);
  EXPECT_EQ(fromPipe.Err(), "");
  EXPECT_EQ(Ran(), (std::vector<std::string>{"one", "two", "three"}));
}

}  // namespace
}  // namespace zutest
