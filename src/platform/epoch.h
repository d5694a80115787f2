// Inside the host layer: a counter that moves whenever a child process starts
// or the layer itself changes the tree or the current directory, the events
// after which what a search has read of a directory may no longer hold.
#pragma once
#include <cstdint>

namespace zu {

inline uint64_t gHostEpoch = 0;
inline void BumpHostEpoch() { ++gHostEpoch; }

}  // namespace zu
