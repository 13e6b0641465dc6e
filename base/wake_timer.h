// WakeTimer: "call me back once the clock reads T". The scan's timers (the
// timeout watchdog, the host gate's next time, a kept connection's drain
// budget, "abort and continue") are these, made by the WakeTimers they were
// given with their clock: the program's run on QTimer over the steady clock;
// a test's run on its ManualClock (testing/manual_clock.h) and fire as the
// test moves it, so no test of a wait has to wait.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/clock.h"

class WakeTimer {
 public:
  virtual ~WakeTimer() = default;
  // Calls the timer's callback once, when the clock reads atMs or later
  // (at once, from the event loop, for a time already past); replaces the
  // time asked for before.
  virtual void wakeAt(std::uint64_t atMs) = 0;
  // Forgets the time asked for: no call comes.
  virtual void stop() = 0;
  // The time asked for, while the call is still to come.
  virtual std::optional<std::uint64_t> wakeTime() const = 0;
};

// Makes timers on one clock; it must outlive them.
class WakeTimers {
 public:
  virtual ~WakeTimers() = default;
  virtual const Clock& clock() const = 0;
  // A stopped timer that calls wake when its time comes; wake may start it again.
  virtual std::unique_ptr<WakeTimer> makeTimer(std::function<void()> wake) = 0;
};

// QTimer over steadyClock(), on the thread's event loop; lives for the whole
// program.
WakeTimers& steadyWakeTimers();
