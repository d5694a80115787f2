// The host clock and zone: readings as zone-free wall-clock seconds.
#pragma once
#include <cstdint>

namespace zu {

// The clock service. The date language reads "now" through it, so that a test
// can fix the moment.
class Clock {
 public:
  virtual ~Clock() = default;
  // The current local wall-clock reading (TZ, else /etc/localtime, with
  // daylight saving) as seconds from 1970-01-01 00:00:00 on a zone-free
  // clock: the same conversion as file dates, so both compare.
  virtual int64_t LocalNow() const = 0;
};

// The host's own clock.
class HostClock final : public Clock {
 public:
  int64_t LocalNow() const override;
};

// A clock that always reads the same moment (tests, fuzzing).
class FixedClock final : public Clock {
 public:
  explicit FixedClock(int64_t localNow) : localNow_(localNow) {}
  int64_t LocalNow() const override { return localNow_; }
  void Set(int64_t localNow) { localNow_ = localNow; }

 private:
  int64_t localNow_;
};

// Converts a UTC instant to the local wall-clock reading on the zone-free clock.
int64_t HostLocalFromUtc(int64_t utcSeconds);

}  // namespace zu
