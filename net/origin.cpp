#include "net/origin.h"

#include <QHostAddress>
#include <QString>
#include <QUrl>
#include <algorithm>
#include <optional>

#include "base/text_utils.h"
#include "net/ipv4_host.h"

namespace {

bool allDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string Origin::key() const {
  const bool ipv6 = host.find(':') != std::string::npos;
  return std::string(https ? "https://" : "http://") + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::variant<Origin, OriginRefusal> originOf(const UrlParts& parts) {
  if (parts.protocol != "http" && parts.protocol != "https")
    return OriginRefusal{501, "Protocol \"" + parts.scheme + "\" not implemented"};
  Origin origin;
  origin.https = parts.protocol == "https";
  origin.port = origin.https ? 443 : 80;
  if (!parts.port.empty()) {
    const std::int64_t port = allDigits(parts.port) ? parseInteger<std::int64_t>(parts.port).value_or(-1) : -1;
    if (port < 1 || port > 65535) return OriginRefusal{404, "Invalid port number: " + parts.port};
    origin.port = static_cast<std::uint16_t>(port);
  }
  if (parts.host.empty()) return OriginRefusal{404, "Host name is empty"};
  // Such a byte would reach the Host line (a name server would refuse it anyway).
  if (hasControlOrBlank(parts.host)) return OriginRefusal{404, "Invalid host name: " + parts.host};
  // An IPv4 address in any of its numeric forms ("0x7f.1") is reached, and
  // checked against the certificate, as the address it is; IPv6 has brackets.
  if (const std::optional<std::string> ipv4 = canonicalIpv4(parts.host)) {
    origin.isAddress = true;
    origin.peerName = *ipv4;
    origin.host = *ipv4;
    return origin;
  }
  if (parts.host.find(':') != std::string::npos) {
    const QHostAddress address(QString::fromStdString(parts.host));
    if (!address.isNull()) {
      origin.isAddress = true;
      origin.peerName = parts.host;
      // One address has many spellings ("0:0:0:0:0:0:0:1" is "::1").
      origin.host = address.toString().toLower().toStdString();
      return origin;
    }
  }
  const QByteArray ace = QUrl::toAce(QString::fromUtf8(parts.host.data(), static_cast<qsizetype>(parts.host.size())));
  if (ace.isEmpty() || ace.size() > 253) return OriginRefusal{404, "Invalid host name: " + parts.host};
  origin.peerName = ace.toStdString();
  origin.host = asciiLower(origin.peerName);
  // "example.com." is the absolute form of "example.com": the same server.
  if (origin.host.size() > 1 && origin.host.back() == '.') origin.host.pop_back();
  return origin;
}

std::optional<std::string> originKey(const std::string& url) {
  const auto origin = originOf(splitUrl(url));
  if (const Origin* found = std::get_if<Origin>(&origin)) return found->key();
  return std::nullopt;
}
