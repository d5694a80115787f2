// Current directory and path services.
#pragma once
#include <string>

namespace zu {

// The layer keeps track of the current directory: change it only through
// ChangeDir and CCurrentDir, so that _getcwd can answer without asking the
// system again until the directory changes or a child process has run.

// The current directory as an absolute native path ("/home/u/work").
// Returns false (and leaves out empty) when it cannot be read.
bool _getcwd(std::string& out);

// Makes pszPath the current directory. Returns 0 on success, else the
// return code of the failure (see oserror.h).
int ChangeDir(const char* pszPath);

// The current directory held open, so that it can be made current again even
// when its path is longer than the host's limit or has been removed or renamed.
class CCurrentDir {
 public:
  CCurrentDir();
  ~CCurrentDir();
  CCurrentDir(const CCurrentDir&) = delete;
  CCurrentDir& operator=(const CCurrentDir&) = delete;
  bool Valid() const { return fd_ >= 0; }
  // Makes it current again; false when that failed.
  bool Restore() const;

 private:
  int fd_ = -1;
};

}  // namespace zu
