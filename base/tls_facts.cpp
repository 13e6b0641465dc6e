/*
 * Integer arithmetic on Unix seconds, with no state kept: one function counts whole days between
 * two times, the other splits a time into a calendar date and a clock time.
 */
#include "base/tls_facts.h"

#include <chrono>
#include <cstdio>

std::int64_t daysLeftAt(std::int64_t notAfterUnix, std::int64_t atUnix) {
  // 3600 seconds past the end gives -((3600 + 86399) / 86400) = -1.
  const std::int64_t seconds = notAfterUnix - atUnix;
  constexpr std::int64_t kDay = 24 * 3600;
  // Rounded toward minus infinity, so a certificate a few hours past its end
  // has -1 day left, not 0.
  return seconds >= 0 ? seconds / kDay : -((-seconds + kDay - 1) / kDay);
}

std::string formatNotAfter(std::int64_t notAfterUnix) {
  using namespace std::chrono;
  const sys_seconds time{seconds{notAfterUnix}};
  // floor keeps time - day non-negative even before 1970.
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss<seconds> clock{time - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld:%02lld", int(date.year()), unsigned(date.month()),
                unsigned(date.day()), static_cast<long long>(clock.hours().count()),
                static_cast<long long>(clock.minutes().count()), static_cast<long long>(clock.seconds().count()));
  return text;
}
