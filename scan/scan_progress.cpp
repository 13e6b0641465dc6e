#include "scan/scan_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

ScanProgress::ScanProgress(double windowSeconds) : m_window(windowSeconds) {}

void ScanProgress::start(double now, int total) {
  m_total = total;
  m_samples.clear();
  m_samples.push_back({now, 0, 0});
}

void ScanProgress::sample(double now, int finished, int requests) {
  if (!m_samples.empty() && now < m_samples.back().seconds) now = m_samples.back().seconds;
  m_samples.push_back({now, finished, requests});
  // Keep one sample at or before the window's start, so the rate always
  // spans the whole window once the scan is that old.
  while (m_samples.size() > 2 && m_samples[1].seconds <= now - m_window) m_samples.pop_front();
}

double ScanProgress::requestsPerSecond() const {
  if (m_samples.size() < 2) return 0;
  const Sample& first = m_samples.front();
  const Sample& last = m_samples.back();
  const double span = last.seconds - first.seconds;
  return span > 0 ? (last.requests - first.requests) / span : 0;
}

double ScanProgress::secondsLeft() const {
  if (m_samples.size() < 2) return -1;
  const Sample& first = m_samples.front();
  const Sample& last = m_samples.back();
  const double span = last.seconds - first.seconds;
  const int done = last.finished - first.finished;
  if (last.finished >= m_total) return 0;
  if (span <= 0 || done <= 0) return -1;
  return (m_total - last.finished) * span / done;
}

std::string ScanProgress::text() const {
  char line[160];
  std::snprintf(line, sizeof line, "%d / %d \u00b7 %.0f req/s", finished(), m_total, requestsPerSecond());
  std::string text = line;
  const double left = secondsLeft();
  if (left >= 0) text += " \u00b7 " + durationText(left) + " left";
  return text;
}

std::string durationText(double seconds) {
  // Capped at a thousand years: a larger figure (an estimate from a rate
  // near zero) would not convert to a whole number.
  const long long total = seconds > 0 ? static_cast<long long>(std::ceil(std::min(seconds, 3.2e10))) : 0;
  char text[64];
  if (total < 60)
    std::snprintf(text, sizeof text, "%lld s", total);
  else if (total < 3600)
    std::snprintf(text, sizeof text, "%lld min %lld s", total / 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%lld h %02lld min", total / 3600, total % 3600 / 60);
  return text;
}
