// The operating-system version query, which this host cannot answer.
#include "platform/sysinfo.h"

#include <utility>

namespace zu {

namespace {

constexpr uint32_t ERROR_NOT_SUPPORTED = 50;

std::function<uint32_t(uint32_t, uint32_t, uint32_t*, uint32_t)>& SysInfoOverride() {
  static std::function<uint32_t(uint32_t, uint32_t, uint32_t*, uint32_t)> query;
  return query;
}

}  // namespace

uint32_t DosQuerySysInfo(uint32_t ulFirst, uint32_t ulLast, uint32_t* pBuf, uint32_t cbBuf) {
  if (SysInfoOverride()) return SysInfoOverride()(ulFirst, ulLast, pBuf, cbBuf);
  return ERROR_NOT_SUPPORTED;
}

void SetSysInfoForTesting(std::function<uint32_t(uint32_t, uint32_t, uint32_t*, uint32_t)> query) {
  SysInfoOverride() = std::move(query);
}

}  // namespace zu
