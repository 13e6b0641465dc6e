// ManualClock: a Clock that stands still until a test moves it, so a
// timeout or a response time is checked without a real wait.
#pragma once

#include <cstdint>

#include "base/clock.h"

class ManualClock : public Clock {
 public:
  explicit ManualClock(std::uint64_t startMs = 1000) : m_now(startMs) {}
  std::uint64_t nowMs() const override { return m_now; }
  void advance(std::uint64_t milliseconds) { m_now += milliseconds; }

 private:
  std::uint64_t m_now;
};
