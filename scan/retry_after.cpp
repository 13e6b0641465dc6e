/*
 * Turns a Retry-After value into a wait in seconds, between 0 and kMaxRetryAfterSeconds. A value
 * made of digits is the wait itself. Anything else is tried as each of three date forms, every
 * reader starting afresh on the whole text and accepting it only if it matches to the last
 * character; the current time is then subtracted from the date. A value in no known form gives
 * nothing, which differs from 0, a wait that is already over.
 */
#include "scan/retry_after.h"

#include <array>
#include <chrono>

#include "base/text_utils.h"

namespace {

constexpr std::array<std::string_view, 7> kDayNames = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDayNames = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                           "Friday", "Saturday", "Sunday"};
// The order matters: a name's index plus one is the month's number.
constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads a date's pieces from left to right; every step fails on anything
// but what it expects. Names are matched ignoring case, as servers vary.
class DateReader {
 public:
  explicit DateReader(std::string_view text) : m_text(text) {}

  // Moves on only when the whole word matches, so after a failure another word can be tried at the
  // same place. m_at never passes the end of the text, which keeps the subtraction below from
  // wrapping.
  bool literal(std::string_view word) {
    if (m_text.size() - m_at < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
      if (asciiLower(m_text[m_at + k]) != asciiLower(word[k])) return false;
    m_at += word.size();
    return true;
  }
  template <size_t N>
  std::optional<int> oneOf(const std::array<std::string_view, N>& words) {
    for (size_t k = 0; k < N; ++k) {
      // A longer name must not be taken for its shorter start.
      const size_t before = m_at;
      // "Mon" matches the start of "Monday", but the "d" after it is a letter, so the match is
      // dropped and m_at put back.
      if (literal(words[k]) && (m_at == m_text.size() || !isLetter(m_text[m_at]))) return static_cast<int>(k);
      m_at = before;
    }
    return std::nullopt;
  }
  // Exactly count digits.
  std::optional<int> digits(int count) {
    // A failure leaves m_at after the digits already read. The readers give up at that point, so
    // nothing is rewound.
    int value = 0;
    for (int k = 0; k < count; ++k, ++m_at) {
      if (m_at >= m_text.size() || m_text[m_at] < '0' || m_text[m_at] > '9') return std::nullopt;
      value = value * 10 + (m_text[m_at] - '0');
    }
    return value;
  }
  bool atEnd() const { return m_at == m_text.size(); }
  bool peek(char c) const { return m_at < m_text.size() && m_text[m_at] == c; }

 private:
  static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

  std::string_view m_text;
  size_t m_at = 0;
};

struct TimeOfDay {
  int hour, minute, second;
};

// time-of-day = hour ":" minute ":" second
std::optional<TimeOfDay> readTime(DateReader& reader) {
  const auto hour = reader.digits(2);
  if (!hour || !reader.literal(":")) return std::nullopt;
  const auto minute = reader.digits(2);
  if (!minute || !reader.literal(":")) return std::nullopt;
  const auto second = reader.digits(2);
  if (!second) return std::nullopt;
  return TimeOfDay{*hour, *minute, *second};
}

// Seconds since 1970 UTC; nothing for a day the month does not have or a
// time out of range (a leap second, 60, is allowed).
std::optional<std::int64_t> unixSeconds(int year, int month, int day, const TimeOfDay& time) {
  using namespace std::chrono;
  const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  // ok() turns away days such as 30 February. Second 60 counts as the first second of the next
  // minute, so 23:59:60 comes out as the next day's midnight.
  if (!date.ok() || time.hour > 23 || time.minute > 59 || time.second > 60) return std::nullopt;
  const std::int64_t days = sys_days(date).time_since_epoch().count();
  // 6 November 1994 is day 9075, and 08:49:37 is 31777 seconds into it: 9075 * 86400 + 31777 =
  // 784111777.
  return days * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
}

int yearOf(std::int64_t unix) {
  using namespace std::chrono;
  // floor rounds down before 1970 as well: -1 falls on the last day of 1969, where truncation
  // would give 1970.
  const sys_days day = floor<days>(sys_seconds(seconds(unix)));
  return static_cast<int>(year_month_day(day).year());
}

// IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<std::int64_t> readFixdate(std::string_view text) {
  DateReader reader(text);
  // The weekday has to be a known name, but its index is not used.
  if (!reader.oneOf(kDayNames) || !reader.literal(", ")) return std::nullopt;
  const auto day = reader.digits(2);
  if (!day || !reader.literal(" ")) return std::nullopt;
  const auto month = reader.oneOf(kMonthNames);
  if (!month || !reader.literal(" ")) return std::nullopt;
  const auto year = reader.digits(4);
  if (!year || !reader.literal(" ")) return std::nullopt;
  const auto time = readTime(reader);
  if (!time || !reader.literal(" GMT") || !reader.atEnd()) return std::nullopt;
  return unixSeconds(*year, *month + 1, *day, *time);
}

// RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT". A two-digit year more than 50
// years ahead of now is the last such year in the past (RFC 9110).
std::optional<std::int64_t> readRfc850(std::string_view text, std::int64_t now) {
  DateReader reader(text);
  if (!reader.oneOf(kLongDayNames) || !reader.literal(", ")) return std::nullopt;
  const auto day = reader.digits(2);
  if (!day || !reader.literal("-")) return std::nullopt;
  const auto month = reader.oneOf(kMonthNames);
  if (!month || !reader.literal("-")) return std::nullopt;
  const auto shortYear = reader.digits(2);
  if (!shortYear || !reader.literal(" ")) return std::nullopt;
  const auto time = readTime(reader);
  if (!time || !reader.literal(" GMT") || !reader.atEnd()) return std::nullopt;
  const int thisYear = yearOf(now);
  // The short year is first put in the current century. With now in 2024, "94" gives 2094, which
  // is past 2074 and becomes 1994, while "30" stays 2030.
  int year = thisYear - thisYear % 100 + *shortYear;
  if (year > thisYear + 50) year -= 100;
  return unixSeconds(year, *month + 1, *day, *time);
}

// asctime: "Sun Nov  6 08:49:37 1994" (a one-digit day after a blank).
std::optional<std::int64_t> readAsctime(std::string_view text) {
  DateReader reader(text);
  if (!reader.oneOf(kDayNames) || !reader.literal(" ")) return std::nullopt;
  const auto month = reader.oneOf(kMonthNames);
  if (!month || !reader.literal(" ")) return std::nullopt;
  // The blank after the month is already consumed, so a second one means a one-digit day: "Nov  6"
  // reads one digit, "Nov 16" two.
  const auto day = reader.peek(' ') && reader.literal(" ") ? reader.digits(1) : reader.digits(2);
  if (!day || !reader.literal(" ")) return std::nullopt;
  const auto time = readTime(reader);
  if (!time || !reader.literal(" ")) return std::nullopt;
  const auto year = reader.digits(4);
  if (!year || !reader.atEnd()) return std::nullopt;
  return unixSeconds(*year, *month + 1, *day, *time);
}

// The comparison is done in 64 bits before narrowing, so a date centuries ahead gives the cap
// instead of overflowing. A date already past gives 0.
int capped(std::int64_t seconds) {
  if (seconds < 0) return 0;
  return seconds > kMaxRetryAfterSeconds ? kMaxRetryAfterSeconds : static_cast<int>(seconds);
}

bool allDigits(std::string_view text) {
  // An empty value is not a number; it goes on to the date readers, which all refuse it.
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::optional<int> retryAfterSeconds(std::string_view value, std::int64_t nowUnixSeconds) {
  value = trimBlanks(value);
  if (allDigits(value)) {
    // Any count of digits: past the cap the value no longer matters.
    std::int64_t seconds = 0;
    for (char c : value) {
      seconds = seconds * 10 + (c - '0');
      // Stopping here also keeps a very long run of digits from overflowing seconds.
      if (seconds > kMaxRetryAfterSeconds) break;
    }
    return capped(seconds);
  }
  // A negative count such as "-5" means no wait, while a lone "-" falls through to the dates and
  // gives nothing.
  if (value.size() > 1 && value[0] == '-' && allDigits(value.substr(1))) return 0;
  // At most one form can match, since they differ right after the day's name: "Sun, ", "Sunday, "
  // and "Sun ".
  std::optional<std::int64_t> date = readFixdate(value);
  if (!date) date = readRfc850(value, nowUnixSeconds);
  if (!date) date = readAsctime(value);
  if (!date) return std::nullopt;
  return capped(*date - nowUnixSeconds);
}
