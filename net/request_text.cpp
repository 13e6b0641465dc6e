/*
 * Turns a URL string into the bytes of an HTTP request header. splitUrl cuts the URL into parts,
 * requestLines builds the header lines from them through requestTarget and hostAsNamed, and
 * buildRequest joins the lines. The parts still hold the URL's bytes unencoded, since escaping
 * happens only as requestLines writes the target and the host; method, version and agent go in as
 * given.
 */
#include "net/request_text.h"

#include <QString>
#include <QUrl>
#include <algorithm>

#include "base/text_utils.h"
#include "base/url_scheme.h"
#include "net/ipv4_host.h"

namespace {

constexpr const char* kAccept = "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";

bool isControlOrBlank(char c) {
  // Where char is signed, a byte of 128 or above would be negative and pass for one below 33
  // without this cast.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 33 || byte == 127;
}

}  // namespace

bool hasControlOrBlank(const std::string& text) {
  for (char c : text)
    if (isControlOrBlank(c)) return true;
  return false;
}

std::string requestTarget(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string target;
  target.reserve(path.size());
  for (char c : path) {
    // A "%" passes unchanged, so an escape already in the URL, such as "%41", is not encoded
    // twice.
    if (!isControlOrBlank(c) && static_cast<unsigned char>(c) < 128) {
      target += c;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    target += '%';
    target += kHex[byte >> 4];
    target += kHex[byte & 15];
  }
  return target;
}

std::string hostAsNamed(const std::string& urlHost) {
  std::string host = urlHost;
  // splitUrl ends an unbracketed host at its first colon, so a colon left in a host from there
  // came from inside brackets.
  if (host.find(':') != std::string::npos) {
    // An IPv6 address goes in brackets, as on the URL; its zone ("%eth0")
    // names an interface of ours and means nothing to the server.
    host = "[" + host.substr(0, host.find('%')) + "]";
  } else if (const auto address = canonicalIpv4(host)) {
    // "0x7f.1" is reached as 127.0.0.1, and browsers name it so.
    host = *address;
  } else if (std::any_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) >= 128; })) {
    // An international name goes as it was looked up: in its ASCII form.
    const QByteArray ace = QUrl::toAce(QString::fromUtf8(host.data(), static_cast<qsizetype>(host.size())));
    // When the conversion gives nothing the name keeps its own bytes, and requestLines
    // percent-encodes them.
    if (!ace.isEmpty()) host = ace.toStdString();
  }
  return host;
}

std::vector<std::string> requestLines(const std::string& method, const UrlParts& parts,
                                      const std::string& version, const std::string& agent) {
  std::vector<std::string> lines;
  lines.push_back(method + " " + requestTarget(parts.path) + " HTTP/" + version);
  lines.push_back(kAccept);
  if (!agent.empty()) lines.push_back("User-Agent: " + agent);
  std::string host = hostAsNamed(parts.host);
  if (!parts.port.empty() && parts.port != "80" && parts.port != "443") host += ":" + parts.port;
  lines.push_back("Host: " + requestTarget(host));
  return lines;
}

std::string buildRequest(const std::vector<std::string>& lines) {
  // Starts with the final CR LF; skipped empty lines are counted too, so this is an upper bound.
  size_t size = 2;
  for (const std::string& line : lines) size += line.size() + 2;
  std::string request;
  request.reserve(size);
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    request += line;
    request += "\r\n";
  }
  request += "\r\n";
  return request;
}

UrlParts splitUrl(const std::string& url) {
  UrlParts parts;
  std::string rest = url;
  if (const auto scheme = urlScheme(rest)) {
    parts.scheme = *scheme;
    rest.erase(0, parts.scheme.size() + 1);
    if (rest.compare(0, 2, "//") == 0)
      rest.erase(0, 2);
    else
      rest.insert(0, "/");  // "mailto:x": no authority at all
  }
  parts.protocol = parts.scheme.empty() ? "http" : asciiLower(parts.scheme);
  // The fragment goes first, or the slash in "h#a/b" would end the authority at "h#a".
  size_t fragment = rest.find('#');
  if (fragment != std::string::npos) rest.erase(fragment);
  size_t authorityEnd = rest.find_first_of("/?");
  std::string authority = rest.substr(0, authorityEnd);
  std::string path = authorityEnd == std::string::npos ? std::string() : rest.substr(authorityEnd);
  // User info goes before the colon search, or "u:p@h" would give host "u"; the last "@" counts.
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    // For "[::1]:80" close is 4: three characters make the host, and the port starts at 6. Without
    // a "]" the rest is the host.
    parts.host = authority.substr(1, close == std::string::npos ? close : close - 1);
    if (close != std::string::npos && authority.compare(close + 1, 1, ":") == 0)
      parts.port = authority.substr(close + 2);
  } else {
    size_t colon = authority.find(':');
    parts.host = authority.substr(0, colon);
    if (colon != std::string::npos) parts.port = authority.substr(colon + 1);
  }
  // A request target always starts with "/", also when the URL has only a query.
  parts.path = path.empty() || path[0] != '/' ? "/" + path : path;
  // "/a/b.html?x=1" gives "b.html", while "/a/" names no document and takes the default.
  std::string document = parts.path.substr(0, parts.path.find('?'));
  if (!document.empty() && document.back() != '/')
    parts.document = document.substr(document.rfind('/') + 1).substr(0, 255);
  else
    parts.document = "document.htm";
  return parts;
}
