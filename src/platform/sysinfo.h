// The operating-system version query.
#pragma once
#include <cstdint>
#include <functional>

namespace zu {

inline constexpr uint32_t QSV_VERSION_MAJOR = 11;
inline constexpr uint32_t QSV_VERSION_MINOR = 12;

// Fills pBuf[0..] with the values from index ulFirst to ulLast. The version
// cannot be read on this host: returns a non-zero code unless a test double
// is installed.
uint32_t DosQuerySysInfo(uint32_t ulFirst, uint32_t ulLast, uint32_t* pBuf, uint32_t cbBuf);

// Test seam: while set, DosQuerySysInfo calls it instead.
void SetSysInfoForTesting(std::function<uint32_t(uint32_t, uint32_t, uint32_t*, uint32_t)> query);

}  // namespace zu
