// Paths, numbers and typed answers.
#include "support/cstring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "helpers/fakes.h"
#include "support/ask.h"
#include "support/console_fixture.h"

namespace zutest {
namespace {

// ---- MakePath ----

TEST(MakePathTest, JoinsAndCollapsesSeparators) {
  const struct {
    const char* name;
    const char* ext;
    const char* dir;
    const char* drive;
    const char* expected;
  } cases[] = {
      {"ZU1.CMD", nullptr, "/tmp", nullptr, "/tmp/ZU1.CMD"},
      {"ZU1.CMD", nullptr, "/tmp/", nullptr, "/tmp/ZU1.CMD"},
      {"ZU1.CMD", nullptr, "", nullptr, "/ZU1.CMD"},
      {"ZU1.CMD", nullptr, nullptr, nullptr, "ZU1.CMD"},
      {"ZU1.CMD", nullptr, "//var///tmp//", nullptr, "/var/tmp/ZU1.CMD"},
      {"ZU1.CMD", "", "rel/dir", "", "rel/dir/ZU1.CMD"},
      {"*", "*", "src", nullptr, "src/*.*"},
      {"*", "*", nullptr, nullptr, "*.*"},
      {"name", "ext", "a::b", nullptr, "a:b/name.ext"},
      // The drive step: added unless the directory already carries one.
      {"name", nullptr, "dir", "C", "C:dir/name"},
      {"name", nullptr, "C:dir", "D", "C:dir/name"},
      {"name", nullptr, nullptr, "C", "C:name"},
      {"name", nullptr, nullptr, "C:", "C:name"},
      {"name", nullptr, "", "C", "C:/name"},
      {"name", nullptr, "x", "C", "C:x/name"},
      // Without a name there is no path.
      {"", "ext", "/other", "C", ""},
      {nullptr, nullptr, "/other", nullptr, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zu::MakePath(c.name, c.ext, c.dir, c.drive), c.expected)
        << "name " << (c.name ? c.name : "(none)") << " dir " << (c.dir ? c.dir : "(none)") << " drive "
        << (c.drive ? c.drive : "(none)");
  }
}

TEST(MakePathTest, LongPathsAreKeptWhole) {
  const std::string dir(6000, 'd');
  EXPECT_EQ(zu::MakePath("n", nullptr, dir.c_str(), nullptr), dir + "/n");
}

// ---- SplitPathPieces ----

TEST(SplitPathPiecesTest, DirectoryNameAndExtensionWithoutDrives) {
  const struct {
    const char* path;
    const char* dir;
    const char* fname;
    const char* ext;
  } cases[] = {
      {"sub/dir/file.tar.gz", "sub/dir/", "file.tar", ".gz"},
      {"Readme", "", "Readme", ""},
      {"name.", "", "name", "."},
      {"/top.c", "/", "top", ".c"},
      {"dir.d/noext", "dir.d/", "noext", ""},
      // A dot file's leading dot is no extension separator.
      {".profile", "", ".profile", ""},
      {"dir/.config.bak", "dir/", ".config", ".bak"},
      {".", "", ".", ""},
      {"..x", "", ".", ".x"},
      {"C:\\x\\y.txt", "", "C:\\x\\y", ".txt"},  // neither a drive nor a separator here
      {"a//b", "a//", "b", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    const zu::PathPieces p = zu::SplitPathPieces(c.path);
    EXPECT_EQ(p.drive, "") << c.path;
    EXPECT_EQ(p.dir, c.dir) << c.path;
    EXPECT_EQ(p.fname, c.fname) << c.path;
    EXPECT_EQ(p.ext, c.ext) << c.path;
  }
}

// ---- FormatThousands ----

TEST(FormatThousandsTest, GroupsDigitsByThree) {
  const struct {
    uint64_t value;
    const char* expected;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {123456, "123,456"},
      {999999, "999,999"},
      {1000000, "1,000,000"},
      {1234567, "1,234,567"},
      {2147483648ull, "2,147,483,648"},
      {4294967296ull, "4,294,967,296"},
      {5000000000ull, "5,000,000,000"},
      {UINT64_MAX, "18,446,744,073,709,551,615"},
  };
  for (const auto& c : cases) EXPECT_EQ(zu::FormatThousands(c.value), c.expected) << c.value;
}

// ---- InputWithDefault ----

// One answer: the prompt shown (with the default offered when there is one)
// and the line typed, or the default for Return alone.
TEST(InputWithDefaultTest, ShowsThePromptAndTakesTheAnswer) {
  struct Case {
    const char* pszPrompt;
    std::string input;
    std::string defaultAnswer;
    std::string shown;
    std::string answer;
  } cases[] = {
      {"New name?", "x.txt\n", "", "New name?: ", "x.txt"},
      {"New name?", "\n", "x.txt", "New name? [Return = x.txt ]: ", "x.txt"},
      {"Name", "last", "", "Name: ", "last"},  // a last line without its line end
      {nullptr, "v\n", "", ": ", "v"},         // no prompt text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    StringInput in(c.input);
    std::string answer = c.defaultAnswer;
    bool fAnswered = false;
    MemoryStream out;
    fAnswered = zu::InputWithDefault(c.pszPrompt, answer, in, out.File());
    EXPECT_TRUE(fAnswered);
    EXPECT_EQ(out.Text(), c.shown);
    EXPECT_EQ(answer, c.answer);
  }
}

TEST(InputWithDefaultTest, NoLineToReadIsNoAnswer) {
  // The end of the input, and a read error: false, and the answer stays as
  // it was.
  struct Case {
    const char* pszLabel;
    std::string text;
    size_t cAnswered;  // lines read before
    bool fError;
  } cases[] = {
      {"empty input", "", 0, false}, {"after the last line", "one\n", 1, false}, {"a read error", "x\n", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    StringInput in(c.text);
    std::string answer;
    MemoryStream out;
    for (size_t i = 0; i < c.cAnswered; ++i) EXPECT_TRUE(zu::InputWithDefault("First?", answer, in, out.File()));
    if (c.fError) in.failAfter = 0;
    answer = "kept";
    const size_t cbBefore = out.Text().size();
    EXPECT_FALSE(zu::InputWithDefault("Again?", answer, in, out.File()));
    EXPECT_EQ(out.Text().substr(cbBefore), "Again? [Return = kept ]: ");
    EXPECT_EQ(answer, "kept");
  }
}

TEST(InputWithDefaultTest, AnAnswerIsCutTo127Characters) {
  const std::string typed = std::string(127, 'a') + "bcdef";
  StringInput in(typed + "\n" + std::string(10000, 'z') + "\nnext\n");
  std::string answer;
  MemoryStream out;
  zu::InputWithDefault("Name", answer, in, out.File());
  EXPECT_EQ(answer, std::string(127, 'a'));
  // A very long line is one answer too; what follows it is the next.
  EXPECT_TRUE(zu::InputWithDefault("Name", answer, in, out.File()));
  EXPECT_EQ(answer, std::string(127, 'z'));
  zu::InputWithDefault("Name", answer, in, out.File());
  EXPECT_EQ(answer, "next");
}

}  // namespace
}  // namespace zutest
