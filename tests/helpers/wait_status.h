// Reading a child's wait status in assertions.
#pragma once
#include <sys/wait.h>

namespace zutest {

inline bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
inline bool KilledBy(int status, int sig) { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }

}  // namespace zutest
