// The operating-system version query.
#pragma once
#include <cstdint>

namespace zu {

inline constexpr uint32_t QSV_VERSION_MAJOR = 11;
inline constexpr uint32_t QSV_VERSION_MINOR = 12;

// What the run asks of the system: its version, and how many commands it
// may run side by side.
class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  // Fills pBuf[0..] with the values from index ulFirst to ulLast; NO_ERROR or
  // a return code.
  virtual uint32_t DosQuerySysInfo(uint32_t ulFirst, uint32_t ulLast, uint32_t* pBuf, uint32_t cbBuf) = 0;
  // The number of processors online (at least 1).
  virtual int ProcessorCount() const = 0;
  // How many commands may run side by side within the limit on open files
  // (each holds pipes and a directory of its own), at least 1.
  virtual int ParallelJobLimit() const = 0;
};

// The version cannot be read on this host: the query always fails.
class HostSystemInfo final : public SystemInfo {
 public:
  uint32_t DosQuerySysInfo(uint32_t ulFirst, uint32_t ulLast, uint32_t* pBuf, uint32_t cbBuf) override;
  int ProcessorCount() const override;
  int ParallelJobLimit() const override;
};

// The number of processors online (at least 1).
int OnlineProcessorCount();

}  // namespace zu
