/*
 * Reads the steady clock for measuring and, unless a derived clock overrides unixSeconds, the
 * system clock for calendar time.
 */
#include "base/clock.h"

#include <chrono>

std::int64_t Clock::unixSeconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

namespace {

class SteadyClock : public Clock {
 public:
  std::uint64_t nowMs() const override {
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count());
  }
};

}  // namespace

const Clock& steadyClock() {
  // Built on the first call, thread-safely, then shared by later callers.
  static const SteadyClock clock;
  return clock;
}
