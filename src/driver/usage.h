// The usage screen: banner, version test and help text.
#pragma once
#include <cstdint>
#include <cstdio>

namespace zu {

class SystemInfo;

inline constexpr uint32_t OS_VERSION_LOW = 1310720;   // 20.0
inline constexpr uint32_t OS_VERSION_HIGH = 1966090;  // 30.10

// Writes the six banner lines to out and returns 6; when the version test
// fails, writes the line that says so and returns -1 (the run then ends with
// status -1).
int ShowBanner(const char* pszName, const char* pszDescription, const char* pszDate, SystemInfo& sysinfo,
               std::FILE* out);
int CheckOSVersion(uint32_t ulLow, uint32_t ulHigh, SystemInfo& sysinfo);

// The help text, a page at a time; no line longer than 74 characters.
extern const char* const pszHelpText;

// The build date in the form "Jun 16 1995".
const char* BuildDate();

}  // namespace zu
