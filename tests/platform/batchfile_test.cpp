// The batch file's services: a file of the run's own created safely in a
// shared directory (and never in one that others may write without the
// sticky bit), written with exact byte counts, read back behind what was
// written, deleted only while it is still its own name, saved under the
// user's name by a rename that keeps what the replaced file had, or written
// into the device, FIFO or socket the name leads to.
#include "platform/batchfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <grp.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "helpers/fifo_reader.h"
#include "helpers/harness.h"
#include "platform/oserror.h"
#include "platform/signals.h"
#include "platform_fixture.h"

namespace zutest {
namespace {

using zu::ScriptFile;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool IsLink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Sets the umask for the lifetime of the object.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : old_(umask(mask)) {}
  ~UmaskGuard() { umask(old_); }
  UmaskGuard(const UmaskGuard&) = delete;
  UmaskGuard& operator=(const UmaskGuard&) = delete;

 private:
  mode_t old_;
};

class BatchFile : public ::testing::Test {
 protected:
  std::unique_ptr<ScriptFile> Create() {
    std::unique_ptr<ScriptFile> file;
    EXPECT_EQ(host_.CreateUnique(tree_.Path(), "ZU", ".CMD", &file), zu::NO_ERROR);
    EXPECT_NE(file, nullptr);
    return file;
  }
  static void Put(ScriptFile& file, const std::string& text) {
    size_t cb = 0;
    EXPECT_EQ(file.Write(text, &cb), zu::NO_ERROR);
    EXPECT_EQ(cb, text.size());
  }
  TempTree tree_;
  zu::HostScriptFileHost host_;
};

TEST_F(BatchFile, UniqueNamesOwnModeAndLock) {
  UmaskGuard mask(0);  // the mode does not depend on the umask
  std::unique_ptr<ScriptFile> one = Create();
  std::unique_ptr<ScriptFile> two = Create();
  ASSERT_TRUE(one && two);
  EXPECT_NE(one->Path(), two->Path());
  for (const ScriptFile* file : {one.get(), two.get()}) {
    const std::string& path = file->Path();
    EXPECT_EQ(path.rfind(tree_.Path() + "/", 0), 0u) << path;
    EXPECT_TRUE(MatchesEre(BaseName(path), "ZU[A-Z0-9]+\\.CMD")) << path;
    EXPECT_EQ(ModeOf(path), 0600u) << path;
    EXPECT_TRUE(file->PathStillNamesIt());
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(file->Identity().Matches(st.st_dev, st.st_ino));
    // Another run cannot take the file's lock while it is held.
    const int other = open(path.c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    close(other);
  }
  EXPECT_EQ(tree_.List().size(), 2u);

  // Final slashes of the directory are dropped.
  std::unique_ptr<ScriptFile> slashed;
  ASSERT_EQ(host_.CreateUnique(tree_.Path() + "//", "ZU", ".CMD", &slashed), zu::NO_ERROR);
  EXPECT_EQ(slashed->Path().rfind(tree_.Path() + "/ZU", 0), 0u) << slashed->Path();
}

TEST_F(BatchFile, DirectoryThatCannotHoldIt) {
  tree_.Write("plain");
  std::unique_ptr<ScriptFile> file;
  EXPECT_EQ(host_.CreateUnique(tree_.Abs("no/such"), "ZU", ".CMD", &file), zu::ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(host_.CreateUnique(tree_.Abs("plain"), "ZU", ".CMD", &file), zu::ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(host_.CreateUnique(tree_.Path(), "ZU", ".CMD", nullptr), zu::ERROR_INVALID_PARAMETER);

  ASSERT_EQ(chmod(tree_.Path().c_str(), 0755), 0);
  const std::string dir = tree_.Path();
  const int status = RunInChild([&] {
    if (!BecomeUnprivileged()) return 10;
    std::unique_ptr<ScriptFile> denied;
    return zu::HostScriptFileHost().CreateUnique(dir, "ZU", ".CMD", &denied) == zu::ERROR_ACCESS_DENIED ? 0 : 11;
  });
  EXPECT_TRUE(ExitedWith(status, 0)) << status;
}

// A directory that users other than this one may write without the sticky
// bit is refused: any of them could put a file of theirs in the batch file's
// place. The sticky bit (as on /tmp) or writers that are only this user (and
// root) make it fit.
TEST_F(BatchFile, ADirectoryOthersMayWriteWithoutTheStickyBitIsRefused) {
  const bool fRoot = geteuid() == 0;
  struct Case {
    const char* pszLabel;
    mode_t mode;
    bool fOwnedByNobody;  // (root only)
    bool fRefused;
  } cases[] = {
      {"only this user", 0700, false, false},
      {"others may read", 0755, false, false},
      {"everyone may write", 0777, false, true},
      {"the group may write", 0770, false, true},
      {"everyone may write, sticky", 01777, false, false},
      {"the group may write, sticky", 01770, false, false},
      {"another user's", 0755, true, true},
      {"another user's, sticky", 01755, true, false},
      {"another user's, read only", 0555, true, false},
  };
  for (const Case& c : cases) {
    if (c.fOwnedByNobody && !fRoot) continue;
    SCOPED_TRACE(c.pszLabel);
    TempTree tree;
    tree.Mkdir("dir");
    const std::string dir = tree.Abs("dir");
    ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
    if (c.fOwnedByNobody) {
      ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(host_.OthersMayReplaceFilesIn(dir), c.fRefused);
    std::unique_ptr<ScriptFile> file;
    const uint32_t rc = host_.CreateUnique(dir, "ZU", ".CMD", &file);
    if (c.fRefused) {
      EXPECT_EQ(rc, zu::ERROR_ACCESS_DENIED);
      EXPECT_EQ(file, nullptr);
      EXPECT_EQ(tree.List("dir"), std::vector<std::string>{});
    } else {
      EXPECT_EQ(rc, zu::NO_ERROR);
      EXPECT_NE(file, nullptr);
    }
  }
  // A link to such a directory is refused the same way; a missing one is not
  // judged.
  TempTree tree;
  tree.Mkdir("open");
  ASSERT_EQ(chmod(tree.Abs("open").c_str(), 0777), 0);
  ASSERT_EQ(symlink("open", tree.Abs("link").c_str()), 0);
  EXPECT_TRUE(host_.OthersMayReplaceFilesIn(tree.Abs("link")));
  std::unique_ptr<ScriptFile> file;
  EXPECT_EQ(host_.CreateUnique(tree.Abs("link"), "ZU", ".CMD", &file), zu::ERROR_ACCESS_DENIED);
  EXPECT_FALSE(host_.OthersMayReplaceFilesIn(tree.Abs("missing")));
}

TEST_F(BatchFile, NeverTakesTheStandardStreamsPlace) {
  const std::string dir = tree_.Path();
  const int status = RunInChild([&] {
    close(0);
    std::unique_ptr<ScriptFile> file;
    if (zu::HostScriptFileHost().CreateUnique(dir, "ZU", ".CMD", &file) != zu::NO_ERROR) return 10;
    size_t cb = 0;
    if (file->Write("x", &cb) != zu::NO_ERROR) return 11;
    // Descriptor 0 is still free: a file opened now takes it.
    const int next = open("/dev/null", O_RDONLY);
    return next == 0 ? 0 : 12;
  });
  EXPECT_TRUE(ExitedWith(status, 0)) << status;
}

TEST_F(BatchFile, RemovedWhenASignalEndsTheRun) {
  const std::string dir = tree_.Path();
  const int status = RunInChild([&] {
    signal(SIGTERM, SIG_DFL);
    zu::InstallEndingSignalHandlers();
    static std::unique_ptr<ScriptFile> file;
    if (zu::HostScriptFileHost().CreateUnique(dir, "ZU", ".CMD", &file) != zu::NO_ERROR) return 10;
    raise(SIGTERM);
    return 11;
  });
  EXPECT_TRUE(KilledBy(status, SIGTERM)) << status;
  EXPECT_TRUE(tree_.List().empty());
}

TEST_F(BatchFile, WritesInOrderWithExactCounts) {
  std::unique_ptr<ScriptFile> file = Create();
  ASSERT_TRUE(file);
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    const std::string line = "echo line " + std::to_string(i) + "\n";
    Put(*file, line);
    expected += line;
  }
  const std::string big(200000, 'x');
  Put(*file, big);
  Put(*file, "");
  // Every write reaches the file at once: nothing waits in a buffer.
  EXPECT_EQ(ReadFile(file->Path()), expected + big);
}

// What the shell that runs the file writes through a copy of its descriptor
// lands behind the script and is read back; the script itself is not.
TEST_F(BatchFile, WhatIsWrittenThroughItsDescriptorLandsBehindTheScriptAndIsReadBack) {
  std::unique_ptr<ScriptFile> file = Create();
  ASSERT_TRUE(file);
  std::string appended = "stale";
  EXPECT_EQ(file->ReadAppended(32, &appended), zu::NO_ERROR);
  EXPECT_EQ(appended, "");
  Put(*file, "echo one\n");
  Put(*file, "echo two\n");
  ASSERT_GE(file->Descriptor(), 3);
  EXPECT_EQ(fcntl(file->Descriptor(), F_GETFD), FD_CLOEXEC) << "no child inherits it unless handed over";
  // A copy as a child would have it, writing at whatever offset the copy has.
  const int copy = dup(file->Descriptor());
  ASSERT_GE(copy, 0);
  ASSERT_EQ(lseek(copy, 0, SEEK_SET), 0);
  ASSERT_EQ(write(copy, "3\n", 2), 2);
  close(copy);
  EXPECT_EQ(file->ReadAppended(32, &appended), zu::NO_ERROR);
  EXPECT_EQ(appended, "3\n");
  EXPECT_EQ(file->ReadAppended(1, &appended), zu::NO_ERROR);
  EXPECT_EQ(appended, "3") << "at most what was asked for";
  EXPECT_EQ(ReadFile(file->Path()), "echo one\necho two\n3\n");
  EXPECT_EQ(file->Delete(), zu::NO_ERROR);
  EXPECT_EQ(file->Descriptor(), -1);
  EXPECT_EQ(file->ReadAppended(32, &appended), zu::ERROR_INVALID_HANDLE);
}

// A write the file-size limit cuts short reports how much reached the file.
TEST_F(BatchFile, FailedWriteGivesTheBytesWritten) {
  const std::string dir = tree_.Path();
  const ChildReport child = RunInChildWithReport([&](std::string& report) {
    signal(SIGXFSZ, SIG_IGN);
    std::unique_ptr<ScriptFile> file;
    if (zu::HostScriptFileHost().CreateUnique(dir, "ZU", ".CMD", &file) != zu::NO_ERROR) return 10;
    rlimit small{100, 100};
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) return 11;
    const std::string line(60, 'x');
    for (int i = 0; i < 3; ++i) {
      size_t cb = 12345;
      const uint32_t rc = file->Write(line, &cb);
      report += std::to_string(rc) + "/" + std::to_string(cb) + " ";
    }
    return 0;
  });
  ASSERT_TRUE(ExitedWith(child.status, 0)) << child.status;
  EXPECT_EQ(child.text, "0/60 112/40 112/0 ");
}

TEST_F(BatchFile, DeleteRemovesOnlyItsOwnFile) {
  std::unique_ptr<ScriptFile> file = Create();
  ASSERT_TRUE(file);
  const std::string path = file->Path();
  EXPECT_EQ(file->Delete(), zu::NO_ERROR);
  EXPECT_TRUE(tree_.List().empty());
  size_t cb = 99;
  EXPECT_EQ(file->Write("late", &cb), zu::ERROR_INVALID_HANDLE);
  EXPECT_EQ(cb, 0u);
  EXPECT_EQ(file->Delete(), zu::NO_ERROR);

  // Someone has put another file, or a link, in its name: that stays.
  struct Case {
    const char* what;
    bool link;
  };
  for (const Case c : {Case{"another file", false}, Case{"a link", true}}) {
    std::unique_ptr<ScriptFile> own = Create();
    ASSERT_TRUE(own);
    tree_.Write("impostor", "not yours\n");
    if (c.link) {
      ASSERT_EQ(unlink(own->Path().c_str()), 0);
      ASSERT_EQ(symlink(tree_.Abs("impostor").c_str(), own->Path().c_str()), 0);
    } else {
      ASSERT_EQ(rename(tree_.Abs("impostor").c_str(), own->Path().c_str()), 0);
    }
    EXPECT_FALSE(own->PathStillNamesIt()) << c.what;
    EXPECT_EQ(own->Delete(), zu::NO_ERROR) << c.what;
    EXPECT_EQ(ReadFile(own->Path()), "not yours\n") << c.what;
    unlink(own->Path().c_str());
    unlink(tree_.Abs("impostor").c_str());
  }

  // The file never outlives its object.
  std::unique_ptr<ScriptFile> dropped = Create();
  ASSERT_TRUE(dropped);
  dropped.reset();
  EXPECT_TRUE(tree_.List().empty());
}

// What someone planted at the name the batch file would get: a file of
// another user's, or a link. It is never opened: the next name is tried, and
// what was planted stays as it was.
TEST_F(BatchFile, PlantedNameIsNeverOpened) {
  UmaskGuard mask(0);
  enum class Planted { FILE, DANGLING_LINK, LINK_TO_A_FILE };
  for (const Planted planted : {Planted::FILE, Planted::DANGLING_LINK, Planted::LINK_TO_A_FILE}) {
    SCOPED_TRACE(static_cast<int>(planted));
    TempTree tree;
    const std::string taken = tree.Abs("ZUTAKEN.CMD");
    std::vector<std::string> names{"ZUFREE.CMD", "ZUTAKEN.CMD"};  // in the end
    // As root the planted file belongs to another user, as it would in a
    // shared directory.
    const uid_t owner = geteuid() == 0 ? 65534 : geteuid();
    switch (planted) {
      case Planted::FILE:
        tree.Write("ZUTAKEN.CMD", "planted\n");
        ASSERT_EQ(chmod(taken.c_str(), 0644), 0);
        ASSERT_EQ(lchown(taken.c_str(), owner, static_cast<gid_t>(-1)), 0);
        break;
      case Planted::DANGLING_LINK: ASSERT_EQ(symlink("nowhere", taken.c_str()), 0); break;
      case Planted::LINK_TO_A_FILE:
        tree.Write("target", "precious\n");
        ASSERT_EQ(symlink("target", taken.c_str()), 0);
        names.push_back("target");
        break;
    }
    // The taken part twice (a second try meets the same name again), then a
    // free one.
    int cCalls = 0;
    zu::HostScriptFileHost host([&cCalls] { return std::string(++cCalls <= 2 ? "TAKEN" : "FREE"); });
    std::unique_ptr<ScriptFile> file;
    ASSERT_EQ(host.CreateUnique(tree.Path(), "ZU", ".CMD", &file), zu::NO_ERROR);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(cCalls, 3);
    EXPECT_EQ(file->Path(), tree.Abs("ZUFREE.CMD"));
    EXPECT_EQ(ModeOf(file->Path()), 0600u);
    const int other = open(file->Path().c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0) << "the file made is locked";
    EXPECT_EQ(errno, EWOULDBLOCK);
    close(other);
    Put(*file, "mine\n");
    EXPECT_EQ(ReadFile(file->Path()), "mine\n");

    struct stat st {};
    ASSERT_EQ(lstat(taken.c_str(), &st), 0);
    if (planted == Planted::FILE) {
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_uid, owner);
      EXPECT_EQ(st.st_mode & 07777, 0644u);
      EXPECT_EQ(ReadFile(taken), "planted\n");
    } else {
      ASSERT_TRUE(S_ISLNK(st.st_mode));
      char target[64] = {};
      ASSERT_GT(readlink(taken.c_str(), target, sizeof target - 1), 0);
      EXPECT_STREQ(target, planted == Planted::DANGLING_LINK ? "nowhere" : "target");
    }
    // Nothing was created or written through the link.
    if (planted == Planted::LINK_TO_A_FILE) {
      EXPECT_EQ(tree.Read("target"), "precious\n");
    }
    EXPECT_EQ(tree.List(), names);
  }
}

// Where every name tried is taken, the creation gives up and changes nothing.
TEST_F(BatchFile, EveryNameTakenIsFileExists) {
  tree_.Write("ZUTAKEN.CMD", "planted\n");
  int cCalls = 0;
  zu::HostScriptFileHost host([&cCalls] {
    ++cCalls;
    return std::string("TAKEN");
  });
  std::unique_ptr<ScriptFile> file;
  EXPECT_EQ(host.CreateUnique(tree_.Path(), "ZU", ".CMD", &file), zu::ERROR_FILE_EXISTS);
  EXPECT_EQ(file, nullptr);
  EXPECT_GT(cCalls, 1) << "another name is tried";
  EXPECT_EQ(tree_.List(), std::vector<std::string>{"ZUTAKEN.CMD"});
  EXPECT_EQ(tree_.Read("ZUTAKEN.CMD"), "planted\n");
}

// Makes getrandom fail in this (child) process.
bool BlockRandomSource() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_getrandom, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog prog{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// Without the kernel's random source every call still names another file,
// even calls within the same clock tick.
TEST_F(BatchFile, WithoutTheRandomSourceEveryCallNamesAnotherFile) {
  const std::string dir = tree_.Path();
  const ChildReport child = RunInChildWithReport([dir](std::string& report) {
    if (!BlockRandomSource()) return 20;
    std::vector<std::unique_ptr<ScriptFile>> files(3);
    for (std::unique_ptr<ScriptFile>& file : files) {
      if (zu::HostScriptFileHost().CreateUnique(dir, "ZU", ".CMD", &file) != zu::NO_ERROR) return 21;
    }
    for (std::unique_ptr<ScriptFile>& file : files) {
      report += BaseName(file->Path()) + " ";
      file.release();  // left for the test to look at
    }
    return 0;
  });
  if (ExitedWith(child.status, 20)) GTEST_SKIP() << "cannot filter system calls here";
  ASSERT_TRUE(ExitedWith(child.status, 0)) << child.status;
  const std::vector<std::string> names = tree_.List();
  ASSERT_EQ(names.size(), 3u) << child.text;
  for (const std::string& name : names) {
    EXPECT_TRUE(MatchesEre(name, "ZU[A-Z0-9]{10}\\.CMD")) << name;
    EXPECT_NE(child.text.find(name + " "), std::string::npos) << name << " in " << child.text;
    EXPECT_EQ(ModeOf(tree_.Abs(name)), 0600u) << name;
  }
}

class SaveAs : public BatchFile {
 protected:
  void SetUp() override {
    file_ = Create();
    ASSERT_TRUE(file_);
    Put(*file_, "# Generated\ncmd one\n");
  }
  // Names in the tree other than the batch file.
  std::vector<std::string> Others() const {
    std::vector<std::string> names;
    for (const std::string& name : tree_.List()) {
      if (name != BaseName(file_->Path())) names.push_back(name);
    }
    return names;
  }
  std::unique_ptr<ScriptFile> file_;
};

TEST_F(SaveAs, ReplacesAnExistingFileWhole) {
  tree_.Write("saved.cmd", "a much longer earlier content that must not survive in part\n");
  EXPECT_EQ(file_->SaveAs(tree_.Abs("saved.cmd").c_str()), zu::NO_ERROR);
  EXPECT_EQ(tree_.Read("saved.cmd"), "# Generated\ncmd one\n");
  EXPECT_EQ(Others(), std::vector<std::string>{"saved.cmd"}) << "no temporary left";
  // The batch file itself is untouched and still written; the copy is not.
  EXPECT_EQ(ReadFile(file_->Path()), "# Generated\ncmd one\n");
  Put(*file_, "cmd two\n");
  EXPECT_EQ(ReadFile(file_->Path()), "# Generated\ncmd one\ncmd two\n");
  EXPECT_EQ(tree_.Read("saved.cmd"), "# Generated\ncmd one\n");
}

TEST_F(SaveAs, NewFileGetsTheModeTheUmaskAllows) {
  UmaskGuard mask(022);
  EXPECT_EQ(file_->SaveAs(tree_.Abs("new.cmd").c_str()), zu::NO_ERROR);
  EXPECT_EQ(tree_.Read("new.cmd"), "# Generated\ncmd one\n");
  EXPECT_EQ(ModeOf(tree_.Abs("new.cmd")), 0644u);

  // A name without a directory part is saved in the current directory.
  CwdGuard cwd;
  ASSERT_EQ(chdir(tree_.Path().c_str()), 0);
  EXPECT_EQ(file_->SaveAs("here.cmd"), zu::NO_ERROR);
  EXPECT_EQ(tree_.Read("here.cmd"), "# Generated\ncmd one\n");
}

TEST_F(SaveAs, LinkAtTheNameIsReplacedItsTargetLeftAlone) {
  tree_.Write("target", "precious\n");
  ASSERT_EQ(symlink("target", tree_.Abs("link.cmd").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", tree_.Abs("dangling.cmd").c_str()), 0);
  EXPECT_EQ(file_->SaveAs(tree_.Abs("link.cmd").c_str()), zu::NO_ERROR);
  EXPECT_EQ(file_->SaveAs(tree_.Abs("dangling.cmd").c_str()), zu::NO_ERROR);
  for (const char* name : {"link.cmd", "dangling.cmd"}) {
    struct stat st {};
    ASSERT_EQ(lstat(tree_.Abs(name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(tree_.Read(name), "# Generated\ncmd one\n") << name;
  }
  EXPECT_EQ(tree_.Read("target"), "precious\n");
  EXPECT_FALSE(tree_.Exists("nowhere"));
}

TEST_F(SaveAs, RefusedNamesChangeNothing) {
  tree_.Mkdir("adir");
  ASSERT_EQ(link(file_->Path().c_str(), tree_.Abs("hardlink").c_str()), 0);
  struct Case {
    std::string name;
    uint32_t rc;  // NO_ERROR: any failure
  };
  const Case cases[] = {
      {file_->Path(), zu::ERROR_SHARING_VIOLATION},  // the batch file itself
      {tree_.Abs("hardlink"), zu::ERROR_SHARING_VIOLATION},
      {tree_.Abs("adir"), zu::ERROR_ACCESS_DENIED},
      {"", zu::ERROR_INVALID_PARAMETER},
      {tree_.Abs("no/dir/t.cmd"), zu::NO_ERROR},
      {std::string(5000, 'n'), zu::ERROR_FILENAME_EXCED_RANGE},
  };
  const std::vector<std::string> before = tree_.List();
  for (const Case& c : cases) {
    const uint32_t rc = file_->SaveAs(c.name.c_str());
    if (c.rc == zu::NO_ERROR) {
      EXPECT_NE(rc, zu::NO_ERROR) << c.name;
    } else {
      EXPECT_EQ(rc, c.rc) << c.name;
    }
    EXPECT_EQ(tree_.List(), before) << c.name;
    EXPECT_EQ(ReadFile(file_->Path()), "# Generated\ncmd one\n") << c.name;
  }
  EXPECT_EQ(file_->SaveAs(nullptr), zu::ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(tree_.List() == before);
}

// A copy cut short by the file-size limit: the name keeps its old content
// and the temporary is gone.
TEST_F(SaveAs, FailureKeepsTheOldContentAndLeavesNoTemporary) {
  Put(*file_, std::string(5000, 'x') + "\n");
  tree_.Write("saved.cmd", "old content\n");
  const std::string name = tree_.Abs("saved.cmd");
  const ChildReport child = RunInChildWithReport([&](std::string& report) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit small{1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) return 10;
    report = std::to_string(file_->SaveAs(name.c_str()));
    file_.release();  // the parent's file: the child must not delete it
    return 0;
  });
  ASSERT_TRUE(ExitedWith(child.status, 0)) << child.status;
  EXPECT_EQ(child.text, std::to_string(zu::ERROR_DISK_FULL));
  EXPECT_EQ(tree_.Read("saved.cmd"), "old content\n");
  EXPECT_EQ(Others(), std::vector<std::string>{"saved.cmd"});

  // A directory the user may not write to: the same.
  ASSERT_EQ(chmod(tree_.Path().c_str(), 0755), 0);
  const ChildReport denied = RunInChildWithReport([&](std::string& report) {
    if (!BecomeUnprivileged()) return 10;
    report = std::to_string(file_->SaveAs(name.c_str()));
    file_.release();
    return 0;
  });
  ASSERT_TRUE(ExitedWith(denied.status, 0)) << denied.status;
  EXPECT_EQ(denied.text, std::to_string(zu::ERROR_ACCESS_DENIED));
  EXPECT_EQ(tree_.Read("saved.cmd"), "old content\n");
  EXPECT_EQ(Others(), std::vector<std::string>{"saved.cmd"});
}

// A replaced file keeps its permission bits (the privilege bits aside); a
// new one gets what the umask allows.
TEST_F(SaveAs, AReplacedFileKeepsItsPermissionBits) {
  UmaskGuard mask(022);
  for (const mode_t mode : {0600, 0640, 0750, 0644, 0777, 0400}) {
    SCOPED_TRACE(testing::Message() << std::oct << mode);
    tree_.Write("saved.cmd", "old\n");
    ASSERT_EQ(chmod(tree_.Abs("saved.cmd").c_str(), mode), 0);
    EXPECT_EQ(file_->SaveAs(tree_.Abs("saved.cmd").c_str()), zu::NO_ERROR);
    EXPECT_EQ(tree_.Read("saved.cmd"), "# Generated\ncmd one\n");
    EXPECT_EQ(ModeOf(tree_.Abs("saved.cmd")), mode);
  }
  tree_.Write("suid.cmd", "old\n");
  ASSERT_EQ(chmod(tree_.Abs("suid.cmd").c_str(), 04755), 0);
  EXPECT_EQ(file_->SaveAs(tree_.Abs("suid.cmd").c_str()), zu::NO_ERROR);
  EXPECT_EQ(ModeOf(tree_.Abs("suid.cmd")), 0755u) << "a new content gets no privilege bits";
  // A link is replaced by a new file: the link's own bits are nobody's.
  ASSERT_EQ(symlink("suid.cmd", tree_.Abs("link.cmd").c_str()), 0);
  EXPECT_EQ(file_->SaveAs(tree_.Abs("link.cmd").c_str()), zu::NO_ERROR);
  EXPECT_EQ(ModeOf(tree_.Abs("link.cmd")), 0644u);
}

// The owner and group of a replaced file stay where the process may give
// them: root gives both; a user keeps a group the user is in, and otherwise
// the file is saved with the user's own group.
TEST_F(SaveAs, AReplacedFileKeepsItsOwnerAndGroupWhereThatMayBeSet) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of other users";
  struct stat st {};
  tree_.Write("theirs.cmd", "old\n");
  ASSERT_EQ(chown(tree_.Abs("theirs.cmd").c_str(), 65534, 100), 0);
  EXPECT_EQ(file_->SaveAs(tree_.Abs("theirs.cmd").c_str()), zu::NO_ERROR);
  ASSERT_EQ(lstat(tree_.Abs("theirs.cmd").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 100u);
  EXPECT_EQ(tree_.Read("theirs.cmd"), "# Generated\ncmd one\n");

  // As the user nobody, a member of group 100 only besides its own.
  ASSERT_EQ(chmod(tree_.Path().c_str(), 0777), 0);
  for (const auto& [gid, expected] : {std::pair<gid_t, gid_t>{100, 100}, {0, 65534}}) {
    SCOPED_TRACE(testing::Message() << "group " << gid);
    tree_.Write("mine.cmd", "old\n");
    ASSERT_EQ(chown(tree_.Abs("mine.cmd").c_str(), 65534, gid), 0);
    const std::string name = tree_.Abs("mine.cmd");
    const int status = RunInChild([&] {
      const gid_t groups[] = {100};
      if (setgroups(1, groups) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 10;
      const uint32_t rc = file_->SaveAs(name.c_str());
      file_.release();  // the parent's file: the child must not delete it
      return rc == zu::NO_ERROR ? 0 : 11;
    });
    ASSERT_TRUE(ExitedWith(status, 0)) << status;
    ASSERT_EQ(lstat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, expected);
    EXPECT_EQ(tree_.Read("mine.cmd"), "# Generated\ncmd one\n");
  }
}

bool IsFifo(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// A FIFO is opened and written into, never replaced; a link to one is
// followed when it is this user's (or root's), and replaced when it is
// anybody else's.
TEST_F(SaveAs, AFifoIsWrittenIntoAndStays) {
  ASSERT_EQ(mkfifo(tree_.Abs("fifo").c_str(), 0600), 0);
  {
    FifoReader reader(tree_.Abs("fifo"));
    EXPECT_EQ(file_->SaveAs(tree_.Abs("fifo").c_str()), zu::NO_ERROR);
    EXPECT_EQ(reader.Text(), "# Generated\ncmd one\n");
  }
  EXPECT_TRUE(IsFifo(tree_.Abs("fifo")));

  ASSERT_EQ(symlink("fifo", tree_.Abs("link").c_str()), 0);
  {
    FifoReader reader(tree_.Abs("fifo"));
    EXPECT_EQ(file_->SaveAs(tree_.Abs("link").c_str()), zu::NO_ERROR);
    EXPECT_EQ(reader.Text(), "# Generated\ncmd one\n");
  }
  EXPECT_TRUE(IsLink(tree_.Abs("link")));
  EXPECT_TRUE(IsFifo(tree_.Abs("fifo")));

  if (geteuid() == 0) {
    // Another user's link is never followed: it is replaced, and nothing is
    // written into what it points to (nobody reads the FIFO here, so a write
    // into it would wait).
    ASSERT_EQ(lchown(tree_.Abs("link").c_str(), 65534, 65534), 0);
    EXPECT_EQ(file_->SaveAs(tree_.Abs("link").c_str()), zu::NO_ERROR);
    EXPECT_FALSE(IsLink(tree_.Abs("link")));
    EXPECT_EQ(tree_.Read("link"), "# Generated\ncmd one\n");
    EXPECT_TRUE(IsFifo(tree_.Abs("fifo")));
  }
  EXPECT_EQ(Others(), (std::vector<std::string>{"fifo", "link"})) << "no temporary left";
}

// Character devices made here (never the system's own /dev entries): the
// content goes into the device, and the node (or the link to it) stays. A
// block device is refused.
TEST_F(SaveAs, ACharacterDeviceIsWrittenIntoABlockDeviceRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make device nodes";
  if (mknod(tree_.Abs("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "device nodes cannot be made here: " << std::strerror(errno);
  }
  ASSERT_EQ(mknod(tree_.Abs("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  ASSERT_EQ(mknod(tree_.Abs("block").c_str(), S_IFBLK | 0600, makedev(7, 0)), 0);
  ASSERT_EQ(symlink("null", tree_.Abs("to-null").c_str()), 0);
  ASSERT_EQ(symlink("block", tree_.Abs("to-block").c_str()), 0);
  struct Case {
    const char* pszName;
    uint32_t rc;
  } cases[] = {
      {"null", zu::NO_ERROR},
      {"to-null", zu::NO_ERROR},
      {"full", zu::ERROR_DISK_FULL},  // the device's own answer
      {"block", zu::ERROR_ACCESS_DENIED},
      {"to-block", zu::ERROR_ACCESS_DENIED},
  };
  const std::vector<std::string> before = Others();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    EXPECT_EQ(file_->SaveAs(tree_.Abs(c.pszName).c_str()), c.rc);
    EXPECT_EQ(Others(), before);
  }
  struct stat st {};
  ASSERT_EQ(lstat(tree_.Abs("null").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  ASSERT_EQ(lstat(tree_.Abs("block").c_str(), &st), 0);
  EXPECT_TRUE(S_ISBLK(st.st_mode));
  EXPECT_TRUE(IsLink(tree_.Abs("to-null")));
  EXPECT_TRUE(IsLink(tree_.Abs("to-block")));
}

// A socket is connected to and written into; it stays.
TEST_F(SaveAs, ASocketIsWrittenIntoAndStays) {
  const std::string path = tree_.Abs("sock");
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  path.copy(addr.sun_path, path.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  std::string received;
  std::thread server([&] {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) received.append(buf, static_cast<size_t>(n));
    close(fd);
  });
  EXPECT_EQ(file_->SaveAs(path.c_str()), zu::NO_ERROR);
  server.join();
  close(listener);
  EXPECT_EQ(received, "# Generated\ncmd one\n");
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
}

// A link to what standard output is open on (as /dev/stdout is, made here in
// the tree): the content goes through the stream, after what it holds, and
// the link stays, whether the stream is a file or a pipe.
TEST_F(SaveAs, ALinkToStandardOutputWritesThroughTheStream) {
  ASSERT_EQ(symlink("/proc/self/fd/1", tree_.Abs("stdout").c_str()), 0);
  const std::string link = tree_.Abs("stdout");
  const std::string out = tree_.Abs("out");
  const ChildReport child = RunInChildWithReport([&](std::string& report) {
    if (freopen(out.c_str(), "w", stdout) == nullptr) return 10;
    std::fputs("printed\n", stdout);  // still in the stream's buffer
    report = std::to_string(file_->SaveAs(link.c_str()));
    file_.release();
    return 0;
  });
  ASSERT_TRUE(ExitedWith(child.status, 0)) << child.status;
  EXPECT_EQ(child.text, "0");
  EXPECT_EQ(tree_.Read("out"), "printed\n# Generated\ncmd one\n");
  EXPECT_TRUE(IsLink(link));

  ASSERT_EQ(mkfifo(tree_.Abs("pipe").c_str(), 0600), 0);
  FifoReader reader(tree_.Abs("pipe"));
  const int status = RunInChild([&] {
    if (freopen(tree_.Abs("pipe").c_str(), "w", stdout) == nullptr) return 10;
    const uint32_t rc = file_->SaveAs(link.c_str());
    file_.release();
    return rc == zu::NO_ERROR ? 0 : 11;
  });
  EXPECT_TRUE(ExitedWith(status, 0)) << status;
  EXPECT_EQ(reader.Text(), "# Generated\ncmd one\n");
  EXPECT_TRUE(IsLink(link));
}

TEST_F(SaveAs, CopyToStandardOutputWritesTheWholeContentAfterWhatWasPrinted) {
  const std::string out = tree_.Abs("out");
  const ChildReport child = RunInChildWithReport([&](std::string& report) {
    if (freopen(out.c_str(), "w", stdout) == nullptr) return 10;
    std::fputs("printed\n", stdout);
    report = std::to_string(file_->CopyToStandardOutput());
    file_.release();
    return 0;
  });
  ASSERT_TRUE(ExitedWith(child.status, 0)) << child.status;
  EXPECT_EQ(child.text, "0");
  EXPECT_EQ(tree_.Read("out"), "printed\n# Generated\ncmd one\n");
}

TEST(StandardOutputScriptFile, WritesAfterWhatWasPrintedAndIsNeverDeletedOrSaved) {
  TempTree tree;
  const std::string out = tree.Abs("out");
  const ChildReport child = RunInChildWithReport([&](std::string& report) {
    if (freopen(out.c_str(), "w", stdout) == nullptr) return 10;
    std::fputs("printed ", stdout);  // still in the stream's buffer
    std::unique_ptr<ScriptFile> file = zu::HostScriptFileHost().StandardOutputFile();
    size_t cb = 0;
    const uint32_t rc = file->Write("job line\n", &cb);
    report = std::to_string(rc) + " " + std::to_string(cb) + " " + file->Path() + " " +
             std::to_string(file->PathStillNamesIt()) + " " + std::to_string(file->Identity().idInode) + " " +
             std::to_string(file->Delete()) + " " + std::to_string(file->SaveAs(out.c_str()));
    return 0;
  });
  ASSERT_TRUE(ExitedWith(child.status, 0)) << child.status;
  EXPECT_EQ(child.text, "0 9 standard output 0 0 0 " + std::to_string(zu::ERROR_NOT_SUPPORTED));
  EXPECT_EQ(tree.Read("out"), "printed job line\n");
}

}  // namespace
}  // namespace zutest
