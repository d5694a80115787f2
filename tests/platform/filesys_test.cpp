// The current directory and directory handles.
#include "platform/filesys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "helpers/harness.h"
#include "platform/oserror.h"
#include "platform_fixture.h"

namespace zutest {
namespace {

TEST(CurrentDirectory, ChangeAndRead) {
  CwdGuard cwd;
  TempTree tree;
  tree.Mkdir("sub dir");
  tree.Write("file");
  std::string old;
  ASSERT_TRUE(zu::CurrentDirectoryPath(old));
  ASSERT_EQ(old.front(), '/');

  EXPECT_EQ(zu::ChangeDir(tree.Abs("sub dir").c_str()), 0u);
  std::string now;
  ASSERT_TRUE(zu::CurrentDirectoryPath(now));
  const std::string real = tree.Abs("sub dir");
  EXPECT_EQ(now, real);

  EXPECT_EQ(zu::ChangeDir(tree.Abs("missing").c_str()), zu::ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(zu::ChangeDir(tree.Abs("missing/deeper").c_str()), zu::ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(zu::ChangeDir(tree.Abs("file").c_str()), zu::ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(zu::ChangeDir(nullptr), zu::ERROR_INVALID_PARAMETER);
  // A failed change leaves the directory as it was.
  ASSERT_TRUE(zu::CurrentDirectoryPath(now));
  EXPECT_EQ(now, real);
}

// A handle reaches its directory by itself, not by its path: renamed, or
// searchable but not listable, it can still be made current.
TEST(DirectoryHandle, HoldsTheDirectoryItself) {
  CwdGuard cwd;
  TempTree tree;
  tree.Write("held/marker");
  zu::DirectoryHandle handle(tree.Abs("held").c_str());
  ASSERT_TRUE(handle.Valid());
  ASSERT_EQ(rename(tree.Abs("held").c_str(), tree.Abs("moved").c_str()), 0);
  ASSERT_EQ(chdir("/"), 0);
  ASSERT_TRUE(handle.MakeCurrent());
  std::string now;
  ASSERT_TRUE(zu::CurrentDirectoryPath(now));
  EXPECT_EQ(now, tree.Abs("moved"));

  zu::DirectoryHandle copy = zu::DirectoryHandle::Duplicate(handle.Descriptor());
  ASSERT_TRUE(copy.Valid());
  EXPECT_NE(copy.Descriptor(), handle.Descriptor());
  zu::DirectoryHandle moved = std::move(handle);
  EXPECT_FALSE(handle.Valid());
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_TRUE(copy.MakeCurrent());
  EXPECT_TRUE(moved.MakeCurrent());

  EXPECT_FALSE(zu::DirectoryHandle(tree.Abs("missing").c_str()).Valid());
  EXPECT_FALSE(zu::DirectoryHandle(tree.Abs("moved/marker").c_str()).Valid());
  EXPECT_FALSE(zu::DirectoryHandle::Duplicate(-1).Valid());
  EXPECT_FALSE(zu::DirectoryHandle().MakeCurrent());
}

TEST(DirectoryHandle, SearchOnlyDirectoryAndTheStandardStreams) {
  TempTree tree;
  tree.Mkdir("x");
  ASSERT_EQ(chmod(tree.Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(tree.Abs("x").c_str(), 0311), 0);
  const std::string dir = tree.Abs("x");
  const int status = RunInChild([&] {
    // As root every directory is readable: look through another user's eyes.
    if (!BecomeUnprivileged()) return 10;
    if (open(dir.c_str(), O_RDONLY | O_DIRECTORY) >= 0) return 11;  // not listable
    close(0);  // a closed standard stream is not taken by the handle
    zu::DirectoryHandle handle(dir.c_str());
    if (!handle.Valid()) return 12;
    if (handle.Descriptor() < 3) return 13;
    if (!handle.MakeCurrent()) return 14;
    std::string now;
    return zu::CurrentDirectoryPath(now) && now == dir ? 0 : 15;
  });
  EXPECT_TRUE(ExitedWith(status, 0)) << status;
  chmod(tree.Abs("x").c_str(), 0755);
}

}  // namespace
}  // namespace zutest
