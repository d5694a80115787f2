// The current directory and directory handles.
#pragma once
#include <string>

namespace zu {

// The current directory as an absolute physical path ("/home/u/work").
// Returns false (and leaves out empty) when it cannot be read.
bool CurrentDirectoryPath(std::string& out);

// Descriptors 0-2 belong to the standard streams: a descriptor opened while
// one of them is closed is moved above them (the original closed), so that
// it never takes a stream's place. Returns the descriptor to use, or -1 (with
// errno) when it could not be moved.
int AboveStandardStreams(int fd);

// Makes pszPath the current directory. Returns 0 on success, else the return
// code of the failure (see oserror.h).
uint32_t ChangeDir(const char* pszPath);

// A directory held open, so that it can be made current again, and children
// started in it, even when its path is longer than the host's limit or it has
// been renamed. A directory the user may enter but not list can be held.
class DirectoryHandle {
 public:
  DirectoryHandle() = default;
  // The directory pszPath names (the current one for ".").
  explicit DirectoryHandle(const char* pszPath);
  // A hold of its own on the directory another descriptor names (none for -1).
  static DirectoryHandle Duplicate(int fd);
  ~DirectoryHandle();
  DirectoryHandle(const DirectoryHandle&) = delete;
  DirectoryHandle& operator=(const DirectoryHandle&) = delete;
  DirectoryHandle(DirectoryHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  DirectoryHandle& operator=(DirectoryHandle&& other) noexcept;

  bool Valid() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  // Makes it current; false when that failed.
  bool MakeCurrent() const;

 private:
  int fd_ = -1;
};

// The current directory and the holds on directories, as a service: the
// run's start directory, and the holds of jobs that run once the walk has
// moved on.
class Directories {
 public:
  virtual ~Directories() = default;
  // The current directory as an absolute physical path; false (out empty)
  // when it cannot be read.
  virtual bool CurrentPath(std::string& out) = 0;
  // A hold on the current directory.
  virtual DirectoryHandle HoldCurrent() = 0;
  // A hold of its own on the directory the descriptor fd names (none for -1).
  virtual DirectoryHandle Duplicate(int fd) = 0;
  // Makes the held directory current; false when that failed.
  virtual bool MakeCurrent(const DirectoryHandle& dir) = 0;
};

class HostDirectories final : public Directories {
 public:
  bool CurrentPath(std::string& out) override { return CurrentDirectoryPath(out); }
  DirectoryHandle HoldCurrent() override { return DirectoryHandle("."); }
  DirectoryHandle Duplicate(int fd) override { return DirectoryHandle::Duplicate(fd); }
  bool MakeCurrent(const DirectoryHandle& dir) override { return dir.MakeCurrent(); }
};

}  // namespace zu
