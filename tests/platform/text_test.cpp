// Path splitting, ASCII case conversion and the current directory.
#include "platform/text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "helpers/harness.h"
#include "platform/filesys.h"
#include "platform/oserror.h"

namespace {

// The directory keeps its trailing slash and the extension starts at the last dot after it, so
// dir, fname and ext joined give back the path: "archive.tar.gz" splits into "archive.tar" and
// ".gz".
TEST(SplitPath, Table) {
  struct Case {
    const char* path;
    const char* dir;
    const char* fname;
    const char* ext;
  };
  const Case cases[] = {
      {"/home/u/work/notes.txt", "/home/u/work/", "notes", ".txt"},
      {"notes.txt", "", "notes", ".txt"},
      {"notes", "", "notes", ""},
      {"archive.tar.gz", "", "archive.tar", ".gz"},
      {"dir.d/file", "dir.d/", "file", ""},
      {"dir/", "dir/", "", ""},
      {"/", "/", "", ""},
      {"", "", "", ""},
      {".profile", "", "", ".profile"},
      {"name.", "", "name", "."},
      // No drives and no backslash separators on this host.
      {"C:x.txt", "", "C:x", ".txt"},
      {"a\\b.c", "", "a\\b", ".c"},
  };
  for (const Case& c : cases) {
    const zu::SplitPath p = zu::_splitpath(c.path);
    EXPECT_EQ(p.drive, "") << c.path;
    EXPECT_EQ(p.dir, c.dir) << c.path;
    EXPECT_EQ(p.fname, c.fname) << c.path;
    EXPECT_EQ(p.ext, c.ext) << c.path;
  }
}

TEST(CaseConversion, AsciiLettersOnly) {
  char text[] = "MiXed-case_09 \xc3\xa4\xc3\x84\xff";
  // Comparing char pointers checks the address: the conversion works in place and returns its
  // argument. The text itself is checked next.
  EXPECT_EQ(zu::strupr(text), text);
  EXPECT_STREQ(text, "MIXED-CASE_09 \xc3\xa4\xc3\x84\xff");
  EXPECT_EQ(zu::strlwr(text), text);
  EXPECT_STREQ(text, "mixed-case_09 \xc3\xa4\xc3\x84\xff");
  // The characters @ [ ` { sit directly beside the letter ranges, so a bound off by one would
  // change them.
  EXPECT_EQ(zu::ToUpperAscii("a@z[`{\xe9"), "A@Z[`{\xe9");
  EXPECT_EQ(zu::ToLowerAscii("A@Z[`{\xc9"), "a@z[`{\xc9");
  // The explicit length carries the NUL along; a plain literal would end at "a".
  EXPECT_EQ(zu::ToUpperAscii(std::string_view("a\0b", 3)), std::string("A\0B", 3));
}

TEST(CurrentDirectory, ChangeAndRead) {
  zutest::TempTree tree;
  tree.Mkdir("sub dir");
  tree.Write("file");
  std::string old;
  // The current directory belongs to the whole process, so it is kept here and restored at the
  // end.
  ASSERT_TRUE(zu::_getcwd(old));
  ASSERT_EQ(old.front(), '/');

  EXPECT_EQ(zu::ChangeDir(tree.Abs("sub dir").c_str()), 0);
  std::string now;
  ASSERT_TRUE(zu::_getcwd(now));
  char real[4096];
  // getcwd reports a path without symbolic links, so the expected path is resolved too.
  ASSERT_NE(realpath(tree.Abs("sub dir").c_str(), real), nullptr);
  EXPECT_EQ(now, real);

  // A missing name, a missing parent and a regular file all give the same code.
  EXPECT_EQ(zu::ChangeDir(tree.Abs("missing").c_str()), static_cast<int>(zu::ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(zu::ChangeDir(tree.Abs("missing/deeper").c_str()), static_cast<int>(zu::ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(zu::ChangeDir(tree.Abs("file").c_str()), static_cast<int>(zu::ERROR_PATH_NOT_FOUND));
  // A failed change leaves the directory as it was.
  ASSERT_TRUE(zu::_getcwd(now));
  EXPECT_EQ(now, real);
  EXPECT_EQ(zu::ChangeDir(old.c_str()), 0);
}

}  // namespace
