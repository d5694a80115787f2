// Current directory and path services.
#pragma once
#include <string>

namespace zu {

// The current directory as an absolute native path ("/home/u/work").
// Returns false (and leaves out empty) when it cannot be read.
bool _getcwd(std::string& out);

// Makes pszPath the current directory. Returns 0 on success, else the
// return code of the failure (see oserror.h).
int ChangeDir(const char* pszPath);

}  // namespace zu
