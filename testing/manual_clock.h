// ManualClock: a Clock that stands still until a test moves it, so a
// timeout or a response time is checked without a real wait. It makes wake
// timers too (WakeTimers): advance() fires each one whose time it passes, in
// time order, with the clock reading that time, so the scan's watchdog, its
// host gate wake-ups and its drain budget run on the test's time.
#pragma once

#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "base/wake_timer.h"

class ManualClock : public Clock, public WakeTimers {
 public:
  explicit ManualClock(std::uint64_t startMs = 1000) : m_now(startMs), m_startMs(startMs) {}
  std::uint64_t nowMs() const override { return m_now; }
  // The calendar time: the system's when the clock was made, moved on as
  // the clock is.
  std::int64_t unixSeconds() const override {
    return m_startUnix + static_cast<std::int64_t>((m_now - m_startMs) / 1000);
  }

  // Moves the time on by milliseconds, firing the timers due on the way.
  void advance(std::uint64_t milliseconds) {
    const std::uint64_t to = m_now + milliseconds;
    for (;;) {
      Timer* due = nullptr;
      for (Timer* timer : m_timers)
        if (timer->m_at && *timer->m_at <= to && (!due || *timer->m_at < *due->m_at)) due = timer;
      if (!due) break;
      m_now = std::max(m_now, *due->m_at);
      due->fire();
    }
    m_now = to;
  }

  const Clock& clock() const override { return *this; }
  std::unique_ptr<WakeTimer> makeTimer(std::function<void()> wake) override {
    return std::make_unique<Timer>(*this, std::move(wake));
  }

 private:
  class Timer : public WakeTimer {
   public:
    Timer(ManualClock& clock, std::function<void()> wake) : m_clock(clock), m_wake(std::move(wake)) {
      m_clock.m_timers.push_back(this);
      // A time already reached fires from the event loop, as a QTimer would.
      m_soon.setSingleShot(true);
      QObject::connect(&m_soon, &QTimer::timeout, [this] {
        if (m_at && *m_at <= m_clock.m_now) fire();
      });
    }
    ~Timer() override {
      auto& timers = m_clock.m_timers;
      timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
    }
    void wakeAt(std::uint64_t atMs) override {
      m_at = atMs;
      if (atMs <= m_clock.m_now)
        m_soon.start(0);
      else
        m_soon.stop();
    }
    void stop() override {
      m_at.reset();
      m_soon.stop();
    }
    std::optional<std::uint64_t> wakeTime() const override { return m_at; }

    void fire() {
      m_at.reset();
      m_soon.stop();
      m_wake();
    }

    ManualClock& m_clock;
    std::function<void()> m_wake;
    std::optional<std::uint64_t> m_at;
    QTimer m_soon;
  };

  std::uint64_t m_now;
  std::uint64_t m_startMs;
  std::int64_t m_startUnix = Clock::unixSeconds();
  std::vector<Timer*> m_timers;
};
