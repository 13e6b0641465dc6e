// CookieJar: the cookies servers set, kept and sent back as a browser does
// (RFC 6265, section 5: the user agent's rules), so that a site which sets a
// cookie and redirects sees it on the next hop. The scan keeps one jar per
// redirect chain (scan/chain_cookies.h); nothing here outlives that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "net/origin.h"

// The time a cookie-date (an Expires attribute) names, in seconds since
// 1970-01-01 UTC; nothing when it names none. Read leniently, token by token
// ("Wed, 09 Jun 2021 10:18:14 GMT", "Wed, 09-Jun-21 10:18:14", "9 jun 2021
// 10:18:14 garbage" all read), as browsers read them; HTTP-date's strict
// grammar would drop dates real servers send.
std::optional<std::int64_t> parseCookieDate(std::string_view text);

// Whether domain (lower case, ASCII form) is a public suffix ("com",
// "co.uk", "github.io"), on which no site may set a cookie for every site
// below it. From libpsl: the distribution's list when newer, else its own.
bool isPublicSuffix(const std::string& domain);

class CookieJar {
 public:
  // The bounds a server cannot push us past. A cookie whose name and value
  // are together longer than kMaxCookieBytes is ignored. Past kMaxPerDomain
  // cookies for one domain, or kMaxCookies in the jar, expired ones go
  // first, then those stored longest ago. A Cookie line carries whole
  // cookies only, in their order, as many as fit in kMaxLineBytes.
  static constexpr size_t kMaxCookieBytes = 4096;
  static constexpr size_t kMaxPerDomain = 50;
  static constexpr size_t kMaxCookies = 3000;
  static constexpr size_t kMaxLineBytes = 16 * 1024;

  // Takes one Set-Cookie value that the response to a request for
  // requestPath (the path as sent, without the query) from origin carried,
  // at nowUnixSeconds. A cookie it may not set (a Domain it is not in, a
  // public suffix, no "=", an empty name, a control byte in name or value,
  // over the size bound) is ignored; one that is already expired removes
  // the cookie of the same name, domain and path.
  void store(const Origin& origin, std::string_view requestPath, std::string_view setCookieValue,
             std::int64_t nowUnixSeconds);

  // The value of the Cookie line for a request for requestPath to origin at
  // nowUnixSeconds ("a=1; b=2"), "" when no cookie goes there: those whose
  // domain and path match, the Secure ones over https only, none expired;
  // longer paths first, then those created earlier.
  std::string cookieLine(const Origin& origin, std::string_view requestPath, std::int64_t nowUnixSeconds) const;

  // How many cookies the jar holds, expired ones not yet dropped included.
  size_t size() const { return m_cookies.size(); }

 private:
  struct Cookie {
    std::string name;
    std::string value;
    std::string domain;
    std::string path;
    std::int64_t expiry = 0;  // seconds since 1970 UTC; the latest time for a session cookie
    bool hostOnly = true;
    bool secureOnly = false;
    std::uint64_t created = 0;  // order of creation: kept when a cookie is replaced
    std::uint64_t stored = 0;   // order of the last store
  };
  // A cookie's identity: its domain, path and name. Keyed by domain first,
  // so one domain's cookies lie together.
  using Key = std::tuple<std::string, std::string, std::string>;

  using Cookies = std::map<Key, Cookie>;

  // Adds a cookie (none of its key is there) and drops one, keeping the
  // indexes below true.
  void insert(Key key, Cookie cookie);
  void erase(Cookies::iterator it);
  // Drops cookies until the domain and the jar are within their bounds:
  // an expired one first, then the one stored longest ago.
  void evict(const std::string& domain, std::int64_t nowUnixSeconds);

  Cookies m_cookies;
  std::map<std::string, size_t> m_perDomain;
  // The cookies by the order of their last store, and by expiry (then that
  // order), so the jar's bound finds what to drop without a pass over all.
  std::map<std::uint64_t, Cookies::iterator> m_byStored;
  std::set<std::pair<std::int64_t, std::uint64_t>> m_byExpiry;
  std::uint64_t m_sequence = 0;
};
