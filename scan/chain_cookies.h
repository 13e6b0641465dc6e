// ChainCookies: the cookies of each redirect chain in flight, a jar of its
// own per chain id, so a site that sets a cookie and redirects sees it on
// the next hop, as in a browser. A chain starts with no cookie, and its jar
// is dropped when the chain ends: no cookie ever passes from one chain (or
// one URL of the list) to another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "net/cookie_jar.h"

class ChainCookies {
 public:
  // The value of the Cookie line for the chain's request of url at now
  // (seconds since 1970 UTC); "" when none goes, the URL's host is refused,
  // or the chain has stored nothing.
  std::string cookieLine(int chainId, const std::string& url, std::int64_t now) const;
  // Takes the Set-Cookie values of the response to the chain's request of
  // url, in the order received.
  void store(int chainId, const std::string& url, const std::vector<std::string>& setCookies, std::int64_t now);
  // Notes that the chain requested url sending cookieLine, and gives whether
  // it had made that very request before. With cookies kept, that, not a URL
  // seen twice, is a loop: a site that sets a cookie and redirects to the
  // same URL answers the second request differently.
  bool revisits(int chainId, const std::string& url, const std::string& cookieLine);
  // The chain has ended: its cookies go.
  void endChain(int chainId);
  // Every chain's cookies go (a scan ends or stops).
  void clear();
  // How many chains hold cookies now.
  size_t chains() const { return m_jars.size(); }

 private:
  std::unordered_map<int, CookieJar> m_jars;
  // Each chain's requests so far: the URL (letter case folded) and the
  // Cookie line sent with it.
  std::unordered_map<int, std::unordered_set<std::string>> m_requests;
};
