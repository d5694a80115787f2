// The operating-system version query, which this host cannot answer.
#include "platform/sysinfo.h"

#include "platform/oserror.h"

namespace zu {

uint32_t HostSystemInfo::DosQuerySysInfo(uint32_t, uint32_t, uint32_t*, uint32_t) { return ERROR_NOT_SUPPORTED; }

}  // namespace zu
