/*
 * Drives wake-ups with a single-shot QTimer: wakeAt turns an absolute clock time into a delay, and
 * the timeout ends in the callback. Every timer made here reads the same steady clock, so the
 * times given to wakeAt must come from that clock.
 */
#include "base/wake_timer.h"

#include <QTimer>
#include <algorithm>
#include <limits>

namespace {

class QtWakeTimer : public WakeTimer {
 public:
  QtWakeTimer(const Clock& clock, std::function<void()> wake) : m_clock(clock) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this, wake = std::move(wake)] {
      // Cleared before the call, so a wakeAt made inside wake keeps its new time.
      m_at.reset();
      wake();
    });
  }

  void wakeAt(std::uint64_t atMs) override {
    m_at = atMs;
    const std::uint64_t now = m_clock.nowMs();
    // Unsigned subtraction would wrap for a past time; 0 fires on the next loop pass.
    const std::uint64_t delay = atMs > now ? atMs - now : 0;
    m_timer.start(static_cast<int>(std::min<std::uint64_t>(delay, std::numeric_limits<int>::max())));
  }

  void stop() override {
    m_at.reset();
    m_timer.stop();
  }

  std::optional<std::uint64_t> wakeTime() const override { return m_at; }

 private:
  const Clock& m_clock;
  QTimer m_timer;
  std::optional<std::uint64_t> m_at;
};

class SteadyWakeTimers : public WakeTimers {
 public:
  const Clock& clock() const override { return steadyClock(); }
  std::unique_ptr<WakeTimer> makeTimer(std::function<void()> wake) override {
    return std::make_unique<QtWakeTimer>(steadyClock(), std::move(wake));
  }
};

}  // namespace

WakeTimers& steadyWakeTimers() {
  static SteadyWakeTimers timers;
  return timers;
}
