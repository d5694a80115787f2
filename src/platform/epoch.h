// Inside the host layer: a counter that moves whenever the current directory
// changes or a child process starts, the two events after which what the
// layer has read of the tree (the current directory's path, the last
// directory listing) may no longer hold.
#pragma once
#include <cstdint>

namespace zu {

inline uint64_t gHostEpoch = 0;
inline void BumpHostEpoch() { ++gHostEpoch; }

}  // namespace zu
