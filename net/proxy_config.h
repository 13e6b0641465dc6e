// ProxyConfig: which proxy, if any, a request goes through. A proxy is named
// by a URL (http://, https://, socks5://, socks5h://, credentials in it), the
// hosts that go straight by a "no proxy for" list read as curl and wget read
// no_proxy, and the user's choice (none, the environment, one proxy) becomes
// a ProxyChooser that gives each origin its route: straight, or which proxy.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "net/origin.h"

// One proxy server, as its URL named it.
struct ProxyServer {
  enum class Kind {
    Http,     // plain HTTP to the proxy: absolute-form requests, CONNECT for https
    Https,    // the same, inside TLS to the proxy
    Socks5,   // SOCKS5, the target's name looked up here and its address sent
    Socks5h,  // SOCKS5, the target's name sent for the proxy to look up
  };
  Kind kind = Kind::Http;
  // Lower case, an IPv6 address without brackets.
  std::string host;
  std::uint16_t port = 0;
  // Percent-decoded; empty when the URL names none.
  std::string user;
  std::string password;

  bool socks() const { return kind == Kind::Socks5 || kind == Kind::Socks5h; }
  bool hasCredentials() const { return !user.empty() || !password.empty(); }
  // "scheme://user@host:port", the user percent-encoded, never the password:
  // names the proxy in the pool's routes, in settings files and in messages.
  std::string key() const;
  // The full URL, password included (percent-encoded), as parseProxyUrl
  // reads it back; for handing the proxy on, never for showing.
  std::string url() const;
  // Where the client connects: the proxy's own origin (https for an HTTPS
  // proxy, whose certificate is checked against host).
  Origin endpoint() const;
  bool operator==(const ProxyServer&) const = default;
};

// A proxy URL read: "[scheme://][user[:password]@]host[:port][/]". Without a
// scheme it is http://; the port defaults to 80 (http), 443 (https), 1080
// (socks5, socks5h). Empty or blank text names no proxy (std::monostate);
// text that names none well gives a message for the user saying what is wrong.
std::variant<std::monostate, ProxyServer, std::string> parseProxyUrl(std::string_view text);

// The hosts that go straight, not through the proxy, as curl and wget read
// no_proxy: entries split by commas (and blanks), each
//   "*"                   every host;
//   a name                that host and every host under it ("example.com"
//                         and ".example.com" both match "a.example.com");
//   an IP address         that address, when the URL names it ("::1" or
//                         "[::1]"; a name is never looked up for this);
//   an address/bits       a CIDR range ("10.0.0.0/8", "fe80::/10");
// each optionally followed by ":port" (an IPv6 address then in brackets),
// which limits the entry to that port. Case and a trailing dot do not count.
class NoProxyList {
 public:
  // Reads list in place of what was read before; gives the entries it could
  // not read (a bad port or range), which are left out.
  std::vector<std::string> parse(std::string_view list);
  bool matches(const Origin& origin) const;
  bool empty() const { return !m_all && m_entries.empty(); }

 private:
  struct Entry {
    std::string name;                  // a name's entry, lower case; empty for an address
    std::vector<std::uint8_t> address;  // 4 or 16 bytes for an address or range
    int bits = 0;                       // the range's prefix length (all bits for one address)
    std::uint16_t port = 0;             // 0: any port
  };
  bool m_all = false;
  std::vector<Entry> m_entries;
};

// The user's choice as it applies to a scan: the proxy URL for http URLs and
// the one for https URLs (empty: straight), and the exceptions. Plain texts,
// so the scan's options carry them and a scan started later reads the same.
struct ProxyChoice {
  std::string httpProxy;
  std::string httpsProxy;
  std::string noProxy;
  bool operator==(const ProxyChoice&) const = default;
};

// "This proxy" for every URL but the exceptions.
ProxyChoice oneProxy(std::string url, std::string noProxy);

// The choice the environment makes, as command-line tools read it: for http
// URLs http_proxy, for https URLs https_proxy or else HTTPS_PROXY, for either
// all_proxy or else ALL_PROXY when the scheme's own is unset; no_proxy or else
// NO_PROXY. A set variable wins even when empty (then: straight). getenv
// gives a variable's value, or nullptr when unset (::getenv will do).
ProxyChoice proxyFromEnvironment(const std::function<const char*(const char*)>& getenv);

// How one request travels.
struct ProxyRoute {
  enum class Way {
    Direct,        // straight to the target
    AbsoluteForm,  // to an HTTP(S) proxy, the request line naming the whole URL (http URLs)
    Tunnel,        // through a CONNECT or SOCKS5 tunnel, the exchange inside it as if direct
  };
  std::optional<ProxyServer> proxy;
  Origin target;

  Way way() const;
  // Which idle connections can carry the request: the target's key straight;
  // the proxy's key for absolute-form (one proxy connection serves every
  // http host); the proxy's and the target's for a tunnel.
  std::string key() const;
};

// Gives each origin its route under the user's choice. Default-made: every
// request goes straight.
class ProxyChooser {
 public:
  ProxyChooser() = default;
  // Reads the choice's URLs and list; a URL that names no proxy well gives
  // the message for the user, naming which of the two it was.
  static std::variant<ProxyChooser, std::string> make(const ProxyChoice& choice);

  // The proxy for origin, or none when it goes straight.
  std::optional<ProxyServer> proxyFor(const Origin& origin) const;
  ProxyRoute routeFor(const Origin& origin) const;
  // No request goes through a proxy.
  bool direct() const { return !m_http && !m_https; }

 private:
  std::optional<ProxyServer> m_http;
  std::optional<ProxyServer> m_https;
  NoProxyList m_exceptions;
};
