/*
 * Checks retryAfterSeconds with a single table: each row gives a header value, the "now" it is
 * read against and the wait expected, and one loop runs them all. Since "now" is an argument, the
 * rows share no state, need no clock and can stand in any order.
 */
#include "scan/retry_after.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

constexpr std::int64_t kNov1994 = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
// A second "now" for the two-digit years, whose century depends on it: from 2026, year 70 is 44
// years ahead and stays 2070, so the wait is cut to 60, while 80 would be 54 ahead and falls back
// to 1980, a wait of 0.
constexpr std::int64_t kMar2026 = 1772323200;  // Sun, 01 Mar 2026 00:00:00 GMT

TEST(RetryAfter, SecondsAndTheThreeDateFormsCappedAtAMinute) {
  const struct {
    const char* value;
    std::int64_t now;
    // 0 and nullopt must stay distinct: ScanController::retryLater queues the request again on 0,
    // but on nullopt declines, and the answer is recorded as final.
    std::optional<int> seconds;  // nullopt: neither form
  } cases[] = {
      {"5", kNov1994, 5},
      {"0", kNov1994, 0},
      {" \t7 ", kNov1994, 7},
      {"60", kNov1994, 60},
      {"61", kNov1994, 60},
      {"120", kNov1994, 60},
      {"99999999999999999999999", kNov1994, 60},
      {"-5", kNov1994, 0},
      {"", kNov1994, std::nullopt},
      {"5s", kNov1994, std::nullopt},
      {"1.5", kNov1994, std::nullopt},
      {"+5", kNov1994, std::nullopt},
      {"-", kNov1994, std::nullopt},
      // IMF-fixdate
      {"Sun, 06 Nov 1994 08:50:07 GMT", kNov1994, 30},
      {"Sun, 06 Nov 1994 08:49:37 GMT", kNov1994, 0},
      {"Sun, 06 Nov 1994 08:49:00 GMT", kNov1994, 0},
      {"Sat, 05 Nov 1994 08:49:47 GMT", kNov1994, 0},
      {"Sun, 06 Nov 1994 09:49:37 GMT", kNov1994, 60},
      {"sun, 06 nov 1994 08:49:47 gmt", kNov1994, 10},
      {"Sun, 06 Nov 1994 08:49:60 GMT", kNov1994, 23},  // a leap second
      {"Mon, 01 Mar 2026 00:00:01 GMT", kMar2026, 1},  // the weekday is not checked
      {"Sun, 06 Nov 1994 08:49:47 UTC", kNov1994, std::nullopt},
      {"Sun, 6 Nov 1994 08:49:47 GMT", kNov1994, std::nullopt},
      {"Sun, 31 Feb 1994 08:49:47 GMT", kNov1994, std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", kNov1994, std::nullopt},
      {"Sun, 06 Nov 1994 08:49:47 GMT later", kNov1994, std::nullopt},
      {"Sunday, 06 Nov 1994 08:49:47 GMT", kNov1994, std::nullopt},
      {"Sun, 06 Novem 1994 08:49:47 GMT", kNov1994, std::nullopt},
      // RFC 850, its two-digit year read as at most 50 years ahead
      {"Sunday, 06-Nov-94 08:49:47 GMT", kNov1994, 10},
      {"Sunday, 01-Mar-26 00:00:30 GMT", kMar2026, 30},
      {"Friday, 01-Jan-70 00:00:00 GMT", kMar2026, 60},  // 2070
      {"Monday, 01-Jan-80 00:00:00 GMT", kMar2026, 0},   // 1980, not 2080
      {"Sun, 06-Nov-94 08:49:47 GMT", kNov1994, std::nullopt},
      {"Sunday, 06-Nov-1994 08:49:47 GMT", kNov1994, std::nullopt},
      // asctime, a one-digit day after a blank
      {"Sun Nov  6 08:49:47 1994", kNov1994, 10},
      {"Sun Nov 06 08:49:47 1994", kNov1994, 10},
      {"Sun Nov 6 08:49:47 1994", kNov1994, std::nullopt},
      {"Sun Nov  6 08:49:47 1994 GMT", kNov1994, std::nullopt},
      {"garbage", kNov1994, std::nullopt},
  };
  // EXPECT_EQ does not stop the test, so one run reports every failing row; the quotes make an
  // empty value or outer blanks visible in the message.
  for (const auto& c : cases) EXPECT_EQ(retryAfterSeconds(c.value, c.now), c.seconds) << '"' << c.value << '"';
}

}  // namespace
