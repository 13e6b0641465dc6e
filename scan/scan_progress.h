// ScanProgress: how far a scan has come and how long it may still take, for
// the window's progress bar and trelvo-cli's progress line. Origin URLs
// finished of all queued (hops do not move the total), requests per second
// over the last few seconds, and the time left at that pace. Window-free;
// the caller passes the clock's seconds, so a test needs no clock.
#pragma once

#include <deque>
#include <string>

class ScanProgress {
 public:
  // The rate is taken over the samples of the last windowSeconds.
  explicit ScanProgress(double windowSeconds = 5);

  // A new scan of `total` origin URLs begins at `now` (seconds).
  void start(double now, int total);
  // The figures at `now`: origin URLs finished and requests ended (every
  // redirect hop is a request). Samples keep their order in time.
  void sample(double now, int finished, int requests);

  int total() const { return m_total; }
  int finished() const { return m_samples.empty() ? 0 : m_samples.back().finished; }
  // Requests a second over the last few seconds; 0 before two samples.
  double requestsPerSecond() const;
  // The origin URLs still to finish at the pace of the last few seconds
  // (the pace in finished origin URLs, which hops slow down as they slow
  // the requests); negative when no estimate is possible yet.
  double secondsLeft() const;
  // "41022 / 100000 · 812 req/s · 1 min 12 s left"; without the time left
  // while there is no estimate.
  std::string text() const;

 private:
  struct Sample {
    double seconds;
    int finished;
    int requests;
  };
  double m_window;
  int m_total = 0;
  std::deque<Sample> m_samples;
};

// A duration as the progress texts show it: "45 s", "1 min 12 s",
// "2 h 05 min"; seconds are rounded up, so a scan never shows "0 s left"
// while something is left.
std::string durationText(double seconds);
