// RequestText: the bytes a request sends, made from the URL's parts alone, so
// they can be tested case by case and fuzzed: no byte of the URL can end a
// line or a field early, whatever a list or a server's Location put in it.
#pragma once

#include <string>
#include <vector>

// Parts of a URL as the client derives them when a request starts.
struct UrlParts {
  std::string scheme;    // as written; empty when the URL names none
  std::string protocol;  // the scheme in lower case; "http" when none
  std::string host;      // no user info, no port, IPv6 literal without brackets
  std::string port;      // as written; empty when none
  std::string path;      // path and query, no fragment; "/" when the path is empty
  std::string document;  // last path segment before "?", or "document.htm"
};
UrlParts splitUrl(const std::string& url);

// The request target as sent: the path and query with every byte below 33,
// 127 and above percent-encoded (a blank becomes %20, "é" in UTF-8 %C3%A9), as
// browsers send them.
std::string requestTarget(const std::string& path);

// Whether text holds a byte below 33 or 127, which no request line may carry.
bool hasControlOrBlank(const std::string& text);

// A URL's host as a request names it (on the Host line, in an absolute-form
// target): an international name in its ASCII form (xn--), a numeric IPv4
// form as its address, an IPv6 address in brackets without its zone.
std::string hostAsNamed(const std::string& host);

// The request header lines the client builds before the before-header-send
// event: the request line (with requestTarget), Accept, User-Agent (when agent
// is not empty) and Host (with the port unless it is empty, "80" or "443").
// The Host line names the host as the client reaches it: an international
// name in its ASCII form (xn--), an IPv6 address in brackets without its zone.
// A byte below 33 or 127 in it is percent-encoded, though the client refuses
// such a host before it connects.
std::vector<std::string> requestLines(const std::string& method, const UrlParts& parts,
                                      const std::string& version, const std::string& agent);

// The request as sent: each non-empty line followed by CR LF, then the empty
// line. An empty line would end the header early and is left out.
std::string buildRequest(const std::vector<std::string>& lines);
