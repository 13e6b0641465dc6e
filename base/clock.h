// Clock: the monotonic millisecond time the scan measures with (request start
// ticks, response times, the timeout watchdog). The program uses the steady
// clock; a test passes one it moves by hand (testing/manual_clock.h), so a timeout or a response
// time needs no real wait.
#pragma once

#include <cstdint>

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary fixed point; never goes back.
  virtual std::uint64_t nowMs() const = 0;
};

// std::chrono::steady_clock in milliseconds; lives for the whole program.
const Clock& steadyClock();
