// Clock: the monotonic millisecond time the scan measures with (request start
// ticks, response times, the timeout watchdog), and the calendar time it
// reads servers' dates against. The program uses the steady
// clock; a test passes one it moves by hand (testing/manual_clock.h), so a timeout or a response
// time needs no real wait.
#pragma once

#include <cstdint>

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary fixed point; never goes back.
  virtual std::uint64_t nowMs() const = 0;
  // Seconds since 1970 UTC, for dates a server sends (Retry-After, a
  // cookie's Expires); the system's time unless a test moves it.
  virtual std::int64_t unixSeconds() const;
};

// std::chrono::steady_clock in milliseconds; lives for the whole program.
const Clock& steadyClock();
