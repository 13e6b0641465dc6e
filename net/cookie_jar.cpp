#include "net/cookie_jar.h"

#include <QString>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

#include <libpsl.h>

#include "base/text_utils.h"

namespace {

constexpr std::int64_t kEarliest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimWhitespace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A byte no cookie name or value may hold: it would reach our request
// line by line (a tab is allowed).
bool hasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 32 && byte != '\t') || byte == 127;
  });
}

// The cookie-date's delimiters: everything but digits, letters, ':' and the
// controls and bytes above 127.
bool isDateDelimiter(unsigned char c) {
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// The length of the run of digits at the front of text.
size_t digitRun(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && isDigit(text[n])) ++n;
  return n;
}

int digitsValue(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// hms-time: three fields of one or two digits with ':' between them, then
// anything that does not begin with a digit.
bool readTime(std::string_view token, int& hour, int& minute, int& second) {
  int fields[3];
  for (int i = 0; i < 3; ++i) {
    const size_t n = digitRun(token);
    if (n < 1 || n > 2) return false;
    fields[i] = digitsValue(token.substr(0, n));
    token.remove_prefix(n);
    if (i < 2) {
      if (token.empty() || token.front() != ':') return false;
      token.remove_prefix(1);
    }
  }
  hour = fields[0];
  minute = fields[1];
  second = fields[2];
  return true;
}

// The month a token names by its first three letters, 1 to 12; 0 for none.
int readMonth(std::string_view token) {
  static constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
  if (token.size() < 3) return 0;
  const std::string prefix = asciiLower(token.substr(0, 3));
  for (int i = 0; i < 12; ++i)
    if (prefix == kMonths[i]) return i + 1;
  return 0;
}

bool domainMatches(const Origin& origin, const std::string& domain) {
  if (origin.host == domain) return true;
  // A suffix match holds for names only: "0.0.1" is no domain of 127.0.0.1.
  return !origin.isAddress && origin.host.size() > domain.size() &&
         origin.host.compare(origin.host.size() - domain.size(), domain.size(), domain) == 0 &&
         origin.host[origin.host.size() - domain.size() - 1] == '.';
}

bool pathMatches(std::string_view requestPath, const std::string& cookiePath) {
  if (requestPath.substr(0, cookiePath.size()) != cookiePath) return false;
  return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' ||
         requestPath[cookiePath.size()] == '/';
}

// The path a cookie gets when it names none: the request's up to its last
// "/" ("/a/b" gives "/a", "/a" and "/" give "/").
std::string defaultPath(std::string_view requestPath) {
  if (requestPath.empty() || requestPath.front() != '/') return "/";
  const size_t last = requestPath.rfind('/');
  if (last == 0) return "/";
  return std::string(requestPath.substr(0, last));
}

std::string_view withoutQuery(std::string_view path) { return path.substr(0, path.find('?')); }

// A Domain attribute's value as hosts are compared: no leading dot, lower
// case, an international name in its ASCII form; nothing when it has none.
std::optional<std::string> canonicalDomain(std::string_view value) {
  if (!value.empty() && value.front() == '.') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  if (std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 128; }))
    return asciiLower(value);
  const QByteArray ace = QUrl::toAce(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
  if (ace.isEmpty()) return std::nullopt;
  return asciiLower(ace.toStdString());
}

// Max-Age's value: an optional "-" and digits only; nothing otherwise. Huge
// values are held at the int64 bounds.
std::optional<std::int64_t> readMaxAge(std::string_view value) {
  const bool negative = !value.empty() && value.front() == '-';
  std::string_view digits = negative ? value.substr(1) : value;
  if (digits.empty() || digitRun(digits) != digits.size()) return std::nullopt;
  std::int64_t seconds = 0;
  for (char c : digits) {
    if (seconds > (kLatest - 9) / 10) return negative ? kEarliest : kLatest;
    seconds = seconds * 10 + (c - '0');
  }
  return negative ? -seconds : seconds;
}

const psl_ctx_t* publicSuffixList() {
  // Loaded once for the program's life; psl_latest takes the newer of the
  // distribution's file and the list built into the library.
  static const psl_ctx_t* const list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest ? latest : psl_builtin();
  }();
  return list;
}

}  // namespace

std::optional<std::int64_t> parseCookieDate(std::string_view text) {
  bool foundTime = false, foundDay = false, foundMonth = false, foundYear = false;
  int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && isDateDelimiter(static_cast<unsigned char>(text[at]))) ++at;
    const size_t start = at;
    while (at < text.size() && !isDateDelimiter(static_cast<unsigned char>(text[at]))) ++at;
    const std::string_view token = text.substr(start, at - start);
    if (token.empty()) continue;
    // Each token fills the first of time, day, month and year that it
    // matches and that no earlier token has filled.
    if (!foundTime && readTime(token, hour, minute, second)) {
      foundTime = true;
      continue;
    }
    const size_t digits = digitRun(token);
    if (!foundDay && digits >= 1 && digits <= 2) {
      foundDay = true;
      day = digitsValue(token.substr(0, digits));
      continue;
    }
    if (!foundMonth) {
      if (const int named = readMonth(token)) {
        foundMonth = true;
        month = named;
        continue;
      }
    }
    if (!foundYear && digits >= 2 && digits <= 4) {
      foundYear = true;
      year = digitsValue(token.substr(0, digits));
    }
  }
  if (!foundTime || !foundDay || !foundMonth || !foundYear) return std::nullopt;
  if (year >= 70 && year <= 99) year += 1900;
  if (year >= 0 && year <= 69) year += 2000;
  if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok()) return std::nullopt;  // 31 April, 29 February of a common year
  const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

bool isPublicSuffix(const std::string& domain) {
  const psl_ctx_t* list = publicSuffixList();
  // An unlisted top-level name ("test", "localhost") counts as a public
  // suffix too, as in browsers.
  return list && psl_is_public_suffix2(list, domain.c_str(), PSL_TYPE_ANY) != 0;
}

void CookieJar::store(const Origin& origin, std::string_view requestPath, std::string_view setCookieValue,
                      std::int64_t nowUnixSeconds) {
  requestPath = withoutQuery(requestPath);
  const size_t semicolon = setCookieValue.find(';');
  const std::string_view pair = setCookieValue.substr(0, semicolon);
  const size_t equals = pair.find('=');
  if (equals == std::string_view::npos) return;
  Cookie cookie;
  cookie.name = trimWhitespace(pair.substr(0, equals));
  cookie.value = trimWhitespace(pair.substr(equals + 1));
  if (cookie.name.empty() || hasControl(cookie.name) || hasControl(cookie.value)) return;
  if (cookie.name.size() + cookie.value.size() > kMaxCookieBytes) return;

  // The attributes: the last of each kind counts; unknown ones, and those
  // whose value does not read, are passed over.
  std::optional<std::int64_t> maxAge, expires;
  std::optional<std::string> domain, path;
  bool badDomain = false;
  std::string_view rest = setCookieValue.substr(std::min(semicolon, setCookieValue.size()));
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the ";" before the attribute
    const size_t next = rest.find(';');
    const std::string_view attribute = rest.substr(0, next);
    const size_t split = attribute.find('=');
    const std::string name = asciiLower(trimWhitespace(attribute.substr(0, split)));
    const std::string_view value =
        split == std::string_view::npos ? std::string_view() : trimWhitespace(attribute.substr(split + 1));
    if (name == "expires") {
      if (const auto time = parseCookieDate(value)) expires = time;
    } else if (name == "max-age") {
      if (const auto seconds = readMaxAge(value)) {
        if (*seconds <= 0)
          maxAge = kEarliest;
        else
          maxAge = *seconds > kLatest - nowUnixSeconds ? kLatest : nowUnixSeconds + *seconds;
      }
    } else if (name == "domain") {
      if (!value.empty()) {
        domain = canonicalDomain(value);
        badDomain = !domain;
      }
    } else if (name == "path") {
      path = !value.empty() && value.front() == '/' ? std::string(value) : defaultPath(requestPath);
    } else if (name == "secure") {
      cookie.secureOnly = true;
    }
    rest.remove_prefix(std::min(next, rest.size()));
  }

  cookie.expiry = maxAge ? *maxAge : expires ? *expires : kLatest;
  if (badDomain) return;  // a Domain that names no host matches none
  if (domain && isPublicSuffix(*domain)) {
    // A public suffix may hold cookies for itself alone ("localhost").
    if (*domain != origin.host) return;
    domain.reset();
  }
  if (domain) {
    if (!domainMatches(origin, *domain)) return;
    cookie.hostOnly = false;
    cookie.domain = *domain;
  } else {
    cookie.domain = origin.host;
  }
  cookie.path = path ? *path : defaultPath(requestPath);

  Key key{cookie.domain, cookie.path, cookie.name};
  cookie.created = cookie.stored = ++m_sequence;
  if (auto old = m_cookies.find(key); old != m_cookies.end()) {
    cookie.created = old->second.created;
    erase(old);
  }
  if (cookie.expiry <= nowUnixSeconds) return;
  const std::string cookieDomain = cookie.domain;
  insert(std::move(key), std::move(cookie));
  evict(cookieDomain, nowUnixSeconds);
}

void CookieJar::insert(Key key, Cookie cookie) {
  const auto it = m_cookies.emplace(std::move(key), std::move(cookie)).first;
  ++m_perDomain[it->second.domain];
  m_byStored.emplace(it->second.stored, it);
  m_byExpiry.emplace(it->second.expiry, it->second.stored);
}

void CookieJar::erase(Cookies::iterator it) {
  const Cookie& cookie = it->second;
  if (const auto count = m_perDomain.find(cookie.domain); --count->second == 0) m_perDomain.erase(count);
  m_byStored.erase(cookie.stored);
  m_byExpiry.erase({cookie.expiry, cookie.stored});
  m_cookies.erase(it);
}

void CookieJar::evict(const std::string& domain, std::int64_t nowUnixSeconds) {
  for (auto count = m_perDomain.find(domain); count != m_perDomain.end() && count->second > kMaxPerDomain;
       count = m_perDomain.find(domain)) {
    // One domain's cookies lie together, and are few: a pass over them.
    auto victim = m_cookies.end();
    for (auto it = m_cookies.lower_bound(Key{domain, "", ""}); it != m_cookies.end() && it->second.domain == domain;
         ++it) {
      if (it->second.expiry <= nowUnixSeconds) {
        victim = it;
        break;
      }
      if (victim == m_cookies.end() || it->second.stored < victim->second.stored) victim = it;
    }
    erase(victim);
  }
  while (m_cookies.size() > kMaxCookies) {
    const auto [expiry, stored] = *m_byExpiry.begin();
    erase(expiry <= nowUnixSeconds ? m_byStored.at(stored) : m_byStored.begin()->second);
  }
}

std::string CookieJar::cookieLine(const Origin& origin, std::string_view requestPath,
                                  std::int64_t nowUnixSeconds) const {
  requestPath = withoutQuery(requestPath);
  std::vector<const Cookie*> matching;
  for (const auto& [key, cookie] : m_cookies) {
    if (cookie.expiry <= nowUnixSeconds) continue;
    if (cookie.hostOnly ? origin.host != cookie.domain : !domainMatches(origin, cookie.domain)) continue;
    if (!pathMatches(requestPath, cookie.path)) continue;
    if (cookie.secureOnly && !origin.https) continue;
    matching.push_back(&cookie);
  }
  // Longer paths first (the more specific cookie), then the older one.
  std::sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
    if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
    return a->created < b->created;
  });
  std::string line;
  for (const Cookie* cookie : matching) {
    const size_t added = (line.empty() ? 0 : 2) + cookie->name.size() + 1 + cookie->value.size();
    if (line.size() + added > kMaxLineBytes) continue;
    if (!line.empty()) line += "; ";
    line += cookie->name;
    line += '=';
    line += cookie->value;
  }
  return line;
}
