/*
 * Turns proxy settings into a route for a given origin. ProxyChooser::make() parses the two proxy
 * URLs and the no-proxy list once; after that routeFor() picks the proxy by the origin's scheme,
 * drops it when the list matches, and the resulting ProxyRoute says how to reach the target. Hosts
 * are brought to one spelling while parsing, because keys and matches compare plain text or raw
 * address bytes.
 */
#include "net/proxy_config.h"

#include <QHostAddress>
#include <QString>
#include <algorithm>
#include <cstring>

#include "base/text_utils.h"
#include "net/ipv4_host.h"

namespace {

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A port's digits as a number from 1 to 65535; nothing otherwise.
std::optional<std::uint16_t> portNumber(std::string_view text) {
  // Five digits are enough for 65535 and fit the integer; 99999 gets past this line and is refused
  // by the range check.
  if (!allDigits(text) || text.size() > 5) return std::nullopt;
  const auto port = parseInteger<std::int32_t>(text);
  if (!port || *port < 1 || *port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*port);
}

// The bytes of an IP address in text (IPv4 dotted, IPv6 without brackets),
// or nothing when it is none.
std::optional<std::vector<std::uint8_t>> addressBytes(const std::string& text) {
  if (text.find(':') == std::string::npos) {
    // Only the dotted form here: "10" alone in a no-proxy list is a name.
    const QHostAddress address(QString::fromStdString(text));
    // QHostAddress also reads short forms with fewer dots, so the dots are counted.
    if (address.isNull() || address.protocol() != QAbstractSocket::IPv4Protocol ||
        std::count(text.begin(), text.end(), '.') != 3)
      return std::nullopt;
    const quint32 value = address.toIPv4Address();
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                     static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  }
  const QHostAddress address(QString::fromStdString(text));
  // An address with a scope ("fe80::1%eth0") is refused: the 16 bytes have no place for the scope.
  if (address.isNull() || address.protocol() != QAbstractSocket::IPv6Protocol || text.find('%') != std::string::npos)
    return std::nullopt;
  const Q_IPV6ADDR value = address.toIPv6Address();
  return std::vector<std::uint8_t>(value.c, value.c + 16);
}

bool hostByteAllowed(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // The test for bytes above 32 must come before strchr, which would find a NUL at the end of its
  // own list. Bytes above 127 pass.
  return byte > 32 && byte != 127 && std::strchr("/?#@[]\\", c) == nullptr;
}

}  // namespace

namespace {

// kSchemes is indexed by the kind's number, so its order must stay that of ProxyServer::Kind.
// Without the password, two proxies that differ only in it give the same text.
std::string proxyUrlText(const ProxyServer& proxy, bool withPassword) {
  static const char* const kSchemes[] = {"http", "https", "socks5", "socks5h"};
  std::string text = std::string(kSchemes[static_cast<int>(proxy.kind)]) + "://";
  if (!proxy.user.empty() || (withPassword && !proxy.password.empty())) {
    // Encoding keeps an "@" or ":" inside the name or password from being read as a separator when
    // the text is parsed again.
    text += percentEncoded(proxy.user);
    if (withPassword && !proxy.password.empty()) text += ":" + percentEncoded(proxy.password);
    text += "@";
  }
  text += proxy.host.find(':') != std::string::npos ? "[" + proxy.host + "]" : proxy.host;
  return text + ":" + std::to_string(proxy.port);
}

}  // namespace

std::string ProxyServer::key() const { return proxyUrlText(*this, false); }

std::string ProxyServer::url() const { return proxyUrlText(*this, true); }

// Describes the proxy itself as an origin to connect to. Only an https proxy counts as https; a
// SOCKS proxy is given as http.
Origin ProxyServer::endpoint() const {
  UrlParts parts;
  parts.scheme = parts.protocol = kind == Kind::Https ? "https" : "http";
  parts.host = host;
  parts.port = std::to_string(port);
  const auto origin = originOf(parts);
  if (const Origin* found = std::get_if<Origin>(&origin)) return *found;
  // parseProxyUrl lets through only hosts that originOf takes.
  Origin fallback;
  fallback.https = kind == Kind::Https;
  fallback.host = fallback.peerName = host;
  fallback.port = port;
  return fallback;
}

std::variant<std::monostate, ProxyServer, std::string> parseProxyUrl(std::string_view input) {
  const std::string text(trimControlsView(input));
  if (text.empty()) return std::monostate{};
  std::string rest = text;
  ProxyServer proxy;
  const size_t schemeEnd = rest.find("://");
  if (schemeEnd != std::string::npos) {
    const std::string scheme = asciiLower(rest.substr(0, schemeEnd));
    if (scheme == "http") {
      proxy.kind = ProxyServer::Kind::Http;
    } else if (scheme == "https") {
      proxy.kind = ProxyServer::Kind::Https;
    } else if (scheme == "socks5") {
      proxy.kind = ProxyServer::Kind::Socks5;
    } else if (scheme == "socks5h") {
      proxy.kind = ProxyServer::Kind::Socks5h;
    } else if (scheme == "socks" || scheme == "socks4" || scheme == "socks4a") {
      return "The proxy \"" + text + "\" is a SOCKS4 proxy, which is not supported: use socks5:// or socks5h://";
    } else {
      return "The proxy \"" + text + "\" has the scheme \"" + scheme +
             "\": use http://, https://, socks5:// or socks5h://";
    }
    rest.erase(0, schemeEnd + 3);
  }
  const size_t authorityEnd = rest.find_first_of("/?#");
  if (authorityEnd != std::string::npos) {
    if (rest.substr(authorityEnd) != "/") return "The proxy \"" + text + "\" names a path: give only its host and port";
    rest.erase(authorityEnd);
  }
  // The last "@" ends the user information and the first ":" divides it, so "u:p@ss@host" has the
  // user u and the password p@ss. A colon in the user name must be written %3A.
  const size_t at = rest.rfind('@');
  if (at != std::string::npos) {
    const std::string userInfo = rest.substr(0, at);
    const size_t colon = userInfo.find(':');
    proxy.user = percentDecoded(userInfo.substr(0, colon));
    if (colon != std::string::npos) proxy.password = percentDecoded(userInfo.substr(colon + 1));
    rest.erase(0, at + 1);
  }
  // Unset means no port was written and the default applies; "host:" sets it to empty text, which
  // is refused below.
  std::optional<std::string> portText;
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos) return "The proxy \"" + text + "\" has no \"]\" after its IPv6 address";
    proxy.host = rest.substr(1, close - 1);
    if (!addressBytes(proxy.host) || proxy.host.find(':') == std::string::npos)
      return "The proxy \"" + text + "\" names no IPv6 address in its brackets";
    const std::string after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return "The proxy \"" + text + "\" has something other than a port after its address";
      portText = after.substr(1);
    }
  } else {
    // An IPv6 address without brackets breaks at its first colon: "fe80::1" gives the host fe80
    // and the port text ":1", which is refused as a port.
    const size_t colon = rest.find(':');
    proxy.host = rest.substr(0, colon);
    if (colon != std::string::npos) portText = rest.substr(colon + 1);
  }
  if (proxy.host.empty()) return "The proxy \"" + text + "\" names no host";
  if (proxy.host.find(':') == std::string::npos &&
      !std::all_of(proxy.host.begin(), proxy.host.end(), hostByteAllowed))
    return "The proxy \"" + text + "\" has a character in its host name that no host name has";
  if (proxy.host.find(':') != std::string::npos) {
    // Rewrites the address in one form, so that [0:0:0:0:0:0:0:1] and [::1] give the same key.
    proxy.host = QHostAddress(QString::fromStdString(proxy.host)).toString().toLower().toStdString();
  } else if (const auto ipv4 = canonicalIpv4(proxy.host)) {
    proxy.host = *ipv4;
  } else {
    proxy.host = asciiLower(proxy.host);
    if (proxy.host.size() > 1 && proxy.host.back() == '.') proxy.host.pop_back();
  }
  if (!portText) {
    proxy.port = proxy.socks() ? 1080 : proxy.kind == ProxyServer::Kind::Https ? 443 : 80;
  } else if (const auto port = portNumber(*portText)) {
    proxy.port = *port;
  } else {
    return "The proxy \"" + text + "\" has the port \"" + *portText + "\": a port is a number from 1 to 65535";
  }
  // Only the host is in question here, so http and an empty port serve for any kind of proxy.
  // endpoint() relies on this check.
  if (std::holds_alternative<OriginRefusal>(originOf(UrlParts{"http", "http", proxy.host, "", "/", ""})))
    return "The proxy \"" + text + "\" names no host that can be reached";
  return proxy;
}

// Replaces what an earlier call read. A word that can't be understood is returned, in lower case,
// and doesn't stop the words after it.
std::vector<std::string> NoProxyList::parse(std::string_view list) {
  m_all = false;
  m_entries.clear();
  std::vector<std::string> unread;
  size_t at = 0;
  while (at < list.size()) {
    // Separators in a row, as in "a, b", give empty words, which are skipped.
    const size_t end = std::min(list.find_first_of(", \t\r\n", at), list.size());
    const std::string word = asciiLower(list.substr(at, end - at));
    at = end + 1;
    if (word.empty()) continue;
    if (word == "*") {
      m_all = true;
      continue;
    }
    std::string host = word;
    Entry entry;
    // The port: after "]" for a bracketed address, after the only colon else
    // (an IPv6 address has several).
    std::string portText;
    if (host[0] == '[') {
      const size_t close = host.find(']');
      // After the bracket only the end or a port may follow, so "[fd00::]/8" is unread; a range is
      // written without brackets, as "fd00::/8".
      if (close == std::string::npos || (close + 1 < host.size() && host[close + 1] != ':')) {
        unread.push_back(word);
        continue;
      }
      if (close + 1 < host.size()) portText = host.substr(close + 2);
      if (close + 2 == host.size()) portText = "-";  // "[::1]:" names no port
      host = host.substr(1, close - 1);
      if (host.find(':') == std::string::npos || host.find('/') != std::string::npos) {
        unread.push_back(word);
        continue;
      }
    } else if (std::count(host.begin(), host.end(), ':') == 1) {
      portText = host.substr(host.find(':') + 1);
      host.erase(host.find(':'));
      if (portText.empty()) portText = "-";  // "host:" names no port
    }
    if (!portText.empty()) {
      const auto port = portNumber(portText);
      if (!port) {
        unread.push_back(word);
        continue;
      }
      entry.port = *port;
    }
    // A range: the address, then "/" and the prefix length.
    int bits = -1;
    if (const size_t slash = host.find('/'); slash != std::string::npos) {
      const std::string bitsText = host.substr(slash + 1);
      // 1000 stands for a prefix that is no number. It exceeds both 32 and 128, so the check below
      // refuses the word.
      bits = allDigits(bitsText) && bitsText.size() <= 3 ? *parseInteger<std::int32_t>(bitsText) : 1000;
      host.erase(slash);
    }
    if (const auto address = addressBytes(host)) {
      const int maxBits = static_cast<int>(address->size()) * 8;
      if (bits > maxBits) {
        unread.push_back(word);
        continue;
      }
      entry.address = *address;
      // An address without a prefix must match in full: 32 bits for IPv4, 128 for IPv6.
      entry.bits = bits < 0 ? maxBits : bits;
      m_entries.push_back(std::move(entry));
      continue;
    }
    // What is no address but has a slash or a colon can't be a name either.
    if (bits >= 0 || host.find(':') != std::string::npos) {
      unread.push_back(word);
      continue;
    }
    // A name: "*.example.com", ".example.com" and "example.com" alike.
    if (host.rfind("*.", 0) == 0) host.erase(0, 2);
    while (!host.empty() && host[0] == '.') host.erase(0, 1);
    while (!host.empty() && host.back() == '.') host.pop_back();
    // Words like "." or "*." end up empty. They must not be stored, since matches() takes an entry
    // with an empty name for an address.
    if (host.empty()) {
      unread.push_back(word);
      continue;
    }
    entry.name = host;
    m_entries.push_back(std::move(entry));
  }
  return unread;
}

bool NoProxyList::matches(const Origin& origin) const {
  if (m_all) return true;
  std::optional<std::vector<std::uint8_t>> address;
  if (origin.isAddress) address = addressBytes(origin.host);
  for (const Entry& entry : m_entries) {
    // Port 0 in an entry stands for any port; portNumber never returns 0, so no written port can
    // mean it.
    if (entry.port != 0 && entry.port != origin.port) continue;
    if (!entry.name.empty()) {
      if (address) continue;
      const std::string& host = origin.host;
      if (host == entry.name) return true;
      if (host.size() > entry.name.size() && host.compare(host.size() - entry.name.size(), std::string::npos, entry.name) == 0 &&
          host[host.size() - entry.name.size() - 1] == '.')
        return true;
      continue;
    }
    if (!address || address->size() != entry.address.size()) continue;
    bool inside = true;
    for (int bit = 0; bit < entry.bits && inside; bit += 8) {
      const int take = std::min(8, entry.bits - bit);
      const auto mask = static_cast<std::uint8_t>(0xFF << (8 - take));
      inside = ((*address)[bit / 8] & mask) == (entry.address[bit / 8] & mask);
    }
    if (inside) return true;
  }
  return false;
}

ProxyChoice oneProxy(std::string url, std::string noProxy) {
  ProxyChoice choice;
  // Copied here and moved on the next line; the other way round the first would get an emptied
  // string.
  choice.httpProxy = url;
  choice.httpsProxy = std::move(url);
  choice.noProxy = std::move(noProxy);
  return choice;
}

ProxyChoice proxyFromEnvironment(const std::function<const char*(const char*)>& getenv) {
  auto first = [&](std::initializer_list<const char*> names) -> std::optional<std::string> {
    // A variable that is set but empty counts as found. So an empty http_proxy gives http URLs no
    // proxy even when all_proxy names one.
    for (const char* name : names)
      if (const char* value = getenv(name)) return std::string(value);
    return std::nullopt;
  };
  const std::optional<std::string> all = first({"all_proxy", "ALL_PROXY"});
  ProxyChoice choice;
  // Only the lower-case http_proxy: a CGI program gets a request's "Proxy:"
  // header as HTTP_PROXY, so a client on a server would let whoever sends the
  // request choose its proxy (curl and others ignore it for that reason).
  choice.httpProxy = first({"http_proxy"}).value_or(all.value_or(""));
  choice.httpsProxy = first({"https_proxy", "HTTPS_PROXY"}).value_or(all.value_or(""));
  choice.noProxy = first({"no_proxy", "NO_PROXY"}).value_or("");
  return choice;
}

ProxyRoute::Way ProxyRoute::way() const {
  if (!proxy) return Way::Direct;
  // A SOCKS proxy only relays bytes, and an https target needs TLS from end to end, so both need a
  // tunnel. Plain http through an http or https proxy is asked for by its full URL.
  if (proxy->socks() || target.https) return Way::Tunnel;
  return Way::AbsoluteForm;
}

// Absolute-form routes through one proxy share a key whatever their target, while a tunnel leads
// to one target and has both in its key.
std::string ProxyRoute::key() const {
  switch (way()) {
    case Way::Direct:
      return target.key();
    case Way::AbsoluteForm:
      return proxy->key();
    case Way::Tunnel:
      break;
  }
  return proxy->key() + " " + target.key();
}

// The table holds references into chooser, so parsed proxies land directly in its members. The
// first bad URL ends it, the http one being tried first.
std::variant<ProxyChooser, std::string> ProxyChooser::make(const ProxyChoice& choice) {
  ProxyChooser chooser;
  const struct {
    const std::string& url;
    std::optional<ProxyServer>& proxy;
    const char* what;
  } urls[] = {{choice.httpProxy, chooser.m_http, "http"}, {choice.httpsProxy, chooser.m_https, "https"}};
  for (const auto& entry : urls) {
    auto parsed = parseProxyUrl(entry.url);
    if (const std::string* error = std::get_if<std::string>(&parsed))
      return "Proxy for " + std::string(entry.what) + " URLs: " + *error;
    // An empty setting yields neither an error nor a proxy, and the member stays unset, which
    // means direct.
    if (ProxyServer* proxy = std::get_if<ProxyServer>(&parsed)) entry.proxy = std::move(*proxy);
  }
  // Unlike a bad proxy URL, an unread word in this list doesn't make the call fail.
  chooser.m_exceptions.parse(choice.noProxy);
  return chooser;
}

std::optional<ProxyServer> ProxyChooser::proxyFor(const Origin& origin) const {
  const std::optional<ProxyServer>& proxy = origin.https ? m_https : m_http;
  if (!proxy || m_exceptions.matches(origin)) return std::nullopt;
  return proxy;
}

ProxyRoute ProxyChooser::routeFor(const Origin& origin) const {
  return ProxyRoute{proxyFor(origin), origin};
}
