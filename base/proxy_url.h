// ProxyUrl: a proxy URL's password kept apart from the rest of it. The
// settings file, the status bar and every report get the URL without its
// password; the password goes to the secret store under that URL, and the
// scan gets the two joined again. Plain text work, no network.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// A proxy URL taken apart at its password.
struct ProxyUrlParts {
  std::string url;                      // the URL without ":password": "http://bob@proxy:3128"
  std::optional<std::string> password;  // percent-decoded; none when the URL has no ":" in its user part
};

// Splits "scheme://user:password@host:port/" (the scheme may be left out) at
// the password. The user part ends at the authority's last "@", the
// password begins after its first ":".
ProxyUrlParts splitProxyPassword(std::string_view url);
// The URL without its password (unchanged when it has none).
std::string withoutProxyPassword(std::string_view url);
// The user name of the URL, as written ("" when it names none).
std::string proxyUserName(std::string_view url);
// The URL with password put after its user name, percent-encoded; a URL
// without a user name, or with a password already, is returned unchanged.
std::string withProxyPassword(std::string_view url, std::string_view password);

