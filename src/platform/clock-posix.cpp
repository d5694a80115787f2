// The host clock read as local wall-clock time on a zone-free scale.
#include "platform/clock.h"

#include <ctime>

namespace zu {

int64_t HostLocalFromUtc(int64_t utcSeconds) {
  const time_t t = static_cast<time_t>(utcSeconds);
  struct tm fields {};
  if (localtime_r(&t, &fields) == nullptr) return utcSeconds;
  // The local reading's fields counted as if they were universal time.
  return static_cast<int64_t>(timegm(&fields));
}

int64_t HostClock::LocalNow() const {
  tzset();  // pick up the zone as the environment names it now
  return HostLocalFromUtc(static_cast<int64_t>(time(nullptr)));
}

}  // namespace zu
