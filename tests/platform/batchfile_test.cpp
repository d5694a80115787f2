// The batch file's services: a file of the run's own created safely in a
// shared directory, written with exact byte counts, deleted only while it is
// still its own name, saved under the user's name by a rename.
#include "platform/batchfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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

TEST(StandardOutputScriptFile, WritesAfterWhatWasPrintedAndIsNeverDeletedOrSaved) {
  TempTree tree;
  const std::string out = tree.Abs("out");
  const ChildReport child = RunInChildWithReport([&](std::string& report) {
    if (freopen(out.c_str(), "w", stdout) == nullptr) return 10;
    std::fputs("printed ", stdout);  // still in the stream's buffer
    std::unique_ptr<ScriptFile> file = zu::StandardOutputScriptFile();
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
