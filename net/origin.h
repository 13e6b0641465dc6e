// Origin: where a URL's requests go (scheme, host and port), worked out once
// from the URL as the client connects. The client, the per-host limits, the
// connection pool and the cookie jar all name a host by it, so that two
// spellings of one server ("A.example." and "a.example", "0x7f.1" and
// "127.0.0.1", "[0:0:0:0:0:0:0:1]" and "[::1]") are one server everywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "net/request_text.h"

struct Origin {
  bool https = false;
  // The host as compared: lower case, a name in its ASCII form without a
  // trailing dot, a numeric IPv4 form as its dotted address, an IPv6 address
  // in its short form (without brackets).
  std::string host;
  // The host as looked up and checked against a certificate: a name's ASCII
  // form as written (an absolute name keeps its dot), or the address.
  std::string peerName;
  std::uint16_t port = 80;
  bool isAddress = false;  // host is an IP address: no lookup

  // "scheme://host:port", an IPv6 address in brackets; the port always named.
  std::string key() const;
  bool operator==(const Origin& other) const { return https == other.https && host == other.host && port == other.port; }
};

// Why the client refuses a URL before connecting: the status and reason its
// row gets.
struct OriginRefusal {
  int statusCode = 404;
  std::string reason;
};

// The origin of a URL's parts, or why no request can go to it (a scheme
// other than http and https, no host, a bad port or host name).
std::variant<Origin, OriginRefusal> originOf(const UrlParts& parts);
// The origin of url's key, or nothing when the client would refuse the URL.
std::optional<std::string> originKey(const std::string& url);
