// Inside the host layer: a counter that moves whenever a child process starts
// or the layer itself changes the tree or the current directory, the events
// after which what a search has read of a directory may no longer hold.
#pragma once
#include <atomic>
#include <cstdint>

namespace zu {

// Read by the threads that read directories ahead too.
inline std::atomic<uint64_t> gHostEpoch{0};
inline void BumpHostEpoch() { gHostEpoch.fetch_add(1); }

}  // namespace zu
