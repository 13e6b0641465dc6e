#include "base/proxy_url.h"

#include "base/text_utils.h"

#include <algorithm>

namespace {

// Where the authority of url begins and ends: after "scheme://" (or at the
// start without one), up to the first "/", "?" or "#".
std::pair<size_t, size_t> authorityOf(std::string_view url) {
  const size_t scheme = url.find("://");
  const size_t begin = scheme == std::string_view::npos ? 0 : scheme + 3;
  const size_t end = std::min(url.find_first_of("/?#", begin), url.size());
  return {begin, end};
}

// Where the user part of url ends (its "@"), or npos without one.
size_t userPartEnd(std::string_view url) {
  const auto [begin, end] = authorityOf(url);
  const size_t at = url.substr(0, end).rfind('@');
  return at == std::string_view::npos || at < begin ? std::string_view::npos : at;
}

}  // namespace

ProxyUrlParts splitProxyPassword(std::string_view url) {
  const size_t at = userPartEnd(url);
  if (at == std::string_view::npos) return {std::string(url), std::nullopt};
  const size_t begin = authorityOf(url).first;
  const size_t colon = url.substr(0, at).find(':', begin);
  if (colon == std::string_view::npos) return {std::string(url), std::nullopt};
  return {std::string(url.substr(0, colon)) + std::string(url.substr(at)),
          percentDecoded(url.substr(colon + 1, at - colon - 1))};
}

std::string withoutProxyPassword(std::string_view url) { return splitProxyPassword(url).url; }

std::string proxyUserName(std::string_view url) {
  const size_t at = userPartEnd(url);
  if (at == std::string_view::npos) return {};
  const size_t begin = authorityOf(url).first;
  const std::string_view user = url.substr(begin, at - begin);
  return std::string(user.substr(0, user.find(':')));
}

std::string withProxyPassword(std::string_view url, std::string_view password) {
  const size_t at = userPartEnd(url);
  if (at == std::string_view::npos || splitProxyPassword(url).password) return std::string(url);
  return std::string(url.substr(0, at)) + ":" + percentEncoded(password) + std::string(url.substr(at));
}

