// What the run asks of the system: the version query, which this host
// cannot answer, and the processors and open files that bound j=.
#include "platform/sysinfo.h"

#include <sys/resource.h>
#include <unistd.h>

#include "platform/oserror.h"

namespace zu {

uint32_t HostSystemInfo::DosQuerySysInfo(uint32_t, uint32_t, uint32_t*, uint32_t) { return ERROR_NOT_SUPPORTED; }

int HostSystemInfo::ProcessorCount() const { return OnlineProcessorCount(); }

int HostSystemInfo::ParallelJobLimit() const {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
  // Four descriptors per job, and what the walk and the run hold besides.
  const long n = (static_cast<long>(limit.rlim_cur) - 64) / 5;
  return n < 1 ? 1 : (n > 1024 ? 1024 : static_cast<int>(n));
}

int OnlineProcessorCount() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n < 1 ? 1 : static_cast<int>(n);
}

}  // namespace zu
