/*
 * Keeps cookies apart by chain id: store and cookieLine both reduce the URL to an origin and a
 * path, then leave the matching to that chain's jar. The requests noted by revisits live in a
 * second map, so endChain and clear must empty both.
 */
#include "scan/chain_cookies.h"

#include <optional>
#include <variant>

#include "base/text_utils.h"
#include "net/origin.h"
#include "net/request_text.h"

namespace {

// Where url's request goes, and its path as sent without the query; nothing
// when the client would refuse the URL.
struct Target {
  Origin origin;
  std::string path;
};

std::optional<Target> targetOf(const std::string& url) {
  const UrlParts parts = splitUrl(url);
  auto origin = originOf(parts);
  Origin* found = std::get_if<Origin>(&origin);
  if (!found) return std::nullopt;
  const std::string path = requestTarget(parts.path);
  // Without a '?' find gives npos, and substr keeps the whole path.
  return Target{std::move(*found), path.substr(0, path.find('?'))};
}

}  // namespace

std::string ChainCookies::cookieLine(int chainId, const std::string& url, std::int64_t now) const {
  const auto jar = m_jars.find(chainId);
  if (jar == m_jars.end()) return {};
  const std::optional<Target> target = targetOf(url);
  return target ? jar->second.cookieLine(target->origin, target->path, now) : std::string();
}

void ChainCookies::store(int chainId, const std::string& url, const std::vector<std::string>& setCookies,
                         std::int64_t now) {
  if (setCookies.empty()) return;
  const std::optional<Target> target = targetOf(url);
  if (!target) return;
  // Creates the jar if the chain has none, which is why an empty one is erased below.
  CookieJar& jar = m_jars[chainId];
  for (const std::string& setCookie : setCookies) jar.store(target->origin, target->path, setCookie, now);
  if (jar.size() == 0) m_jars.erase(chainId);  // all refused, or deleted again
}

bool ChainCookies::revisits(int chainId, const std::string& url, const std::string& cookieLine) {
  // insert reports false for an entry already present, hence the negation; a chain's first request
  // is never a revisit.
  return !m_requests[chainId].insert(foldCase(url) + '\n' + cookieLine).second;
}

void ChainCookies::endChain(int chainId) {
  m_jars.erase(chainId);
  m_requests.erase(chainId);
}

void ChainCookies::clear() {
  m_jars.clear();
  m_requests.clear();
}
