#include "base/clock.h"

#include <chrono>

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
  static const SteadyClock clock;
  return clock;
}
