// The host clock and zone: readings as zone-free wall-clock seconds.
#pragma once
#include <cstdint>
#include <optional>

namespace zu {

// The current local wall-clock reading (TZ, else /etc/localtime, with daylight
// saving) as seconds from 1970-01-01 00:00:00 on a zone-free clock: the same
// conversion as file dates, so both compare.
int64_t HostLocalNow();

// Converts a UTC instant to the local wall-clock reading on the zone-free clock.
int64_t HostLocalFromUtc(int64_t utcSeconds);

// Test seam: while set, HostLocalNow() gives this value.
void SetClockForTesting(std::optional<int64_t> localNow);

}  // namespace zu
