// The cookies of a redirect chain: kept for the chain's next hops, never
// seen by another chain, gone when the chain ends; and on the wire, a site's
// cookie wall that loops without them ends on its page with them.
#include "scan/chain_cookies.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "net/http_client.h"
#include "testing/fixture_server.h"
#include "testing/wait_for.h"

namespace {

constexpr std::int64_t kNow = 1623233894;

TEST(ChainCookies, EachChainHasItsOwnCookiesUntilItEnds) {
  ChainCookies cookies;
  const std::string url = "http://a.example/start";
  EXPECT_EQ(cookies.cookieLine(1, url, kNow), "");
  cookies.store(1, url, {"seen=1; Path=/", "step=2"}, kNow);
  cookies.store(2, "http://b.example/", {"other=1"}, kNow);
  EXPECT_EQ(cookies.cookieLine(1, "http://a.example/next", kNow), "seen=1; step=2");
  EXPECT_EQ(cookies.cookieLine(2, url, kNow), "");  // chain 2 never got a.example's cookies
  EXPECT_EQ(cookies.cookieLine(3, url, kNow), "");
  EXPECT_EQ(cookies.chains(), 2u);

  cookies.endChain(1);
  EXPECT_EQ(cookies.chains(), 1u);
  EXPECT_EQ(cookies.cookieLine(1, url, kNow), "");  // an id used again starts empty
  cookies.store(1, url, {"fresh=1"}, kNow);
  EXPECT_EQ(cookies.cookieLine(1, url, kNow), "fresh=1");

  cookies.clear();
  EXPECT_EQ(cookies.chains(), 0u);
  EXPECT_EQ(cookies.cookieLine(2, "http://b.example/", kNow), "");
}

TEST(ChainCookies, ReadsTheUrlAsTheClientSendsIt) {
  const struct {
    const char* name;
    const char* setUrl;
    const char* setCookie;
    const char* getUrl;
    const char* line;
  } cases[] = {
      {"query and fragment are no part of the path", "http://a.example/dir/page?x=/y/z#f", "a=1",
       "http://a.example/dir/other?q", "a=1"},
      {"the path as sent, percent-encoded", "http://a.example/caf\xc3\xa9/page", "a=1",
       "http://a.example/caf%C3%A9/other", "a=1"},
      {"the host in any spelling", "http://A.Example./", "a=1", "http://a.example:80/", "a=1"},
      {"a URL the client refuses stores nothing", "ftp://a.example/", "a=1", "http://a.example/", ""},
      {"and gets nothing", "http://a.example/", "a=1", "ftp://a.example/", ""},
      {"a redirect to https keeps the cookie", "http://a.example/", "a=1", "https://a.example/", "a=1"},
      {"a redirect to another site does not", "http://a.example/", "a=1", "http://b.example/", ""},
  };
  for (const auto& c : cases) {
    ChainCookies cookies;
    cookies.store(7, c.setUrl, {c.setCookie}, kNow);
    EXPECT_EQ(cookies.cookieLine(7, c.getUrl, kNow), c.line) << c.name;
  }
}

TEST(ChainCookies, NothingKeptHoldsNoChain) {
  ChainCookies cookies;
  cookies.store(1, "http://a.example/", {}, kNow);
  cookies.store(2, "http://a.example/", {"no-equals-sign", "a=1; Domain=b.example"}, kNow);
  cookies.store(3, "http://a.example/", {"a=1", "a=; Max-Age=0"}, kNow);
  EXPECT_EQ(cookies.chains(), 0u);
}

// Follows a chain the way the scan does, one request per hop, the chain's
// Cookie line added to each request and the response's Set-Cookie values
// stored; without cookies, nothing is added or stored.
class ChainFollower : public HttpClientEvents {
 public:
  ChainFollower(ChainCookies* cookies, int chainId) : m_cookies(cookies), m_chainId(chainId) {}

  // The status of each hop, following Location (a path on server) up to
  // maxHops requests.
  std::vector<int> follow(FixtureServer& server, const std::string& target, int maxHops) {
    std::vector<int> statuses;
    std::string url = server.url(target);
    for (int hop = 0; hop < maxHops; ++hop) {
      HttpClient client(nullptr, m_ssl, *this);
      client.setUrl(url);
      m_done = false;
      client.headAsync();
      if (!waitFor([&] { return m_done; }, 20000)) break;
      statuses.push_back(client.statusCode());
      if (m_cookies) m_cookies->store(m_chainId, url, client.fields().setCookies, kNow);
      if (!client.fields().location) break;
      url = server.url(*client.fields().location);
    }
    if (m_cookies) m_cookies->endChain(m_chainId);
    return statuses;
  }

  void onStateChange(HttpClient&) override {}
  void onHeaderEnd(HttpClient& client) override { client.abort(); }
  void onBeforeHeaderSend(HttpClient& client, std::vector<std::string>& lines) override {
    if (!m_cookies) return;
    const std::string line = m_cookies->cookieLine(m_chainId, client.url(), kNow);
    if (!line.empty()) lines.push_back("Cookie: " + line);
  }
  void onRequestDone(HttpClient&) override { m_done = true; }

 private:
  SslContext m_ssl;
  ChainCookies* m_cookies;
  int m_chainId;
  bool m_done = false;
};

TEST(ChainCookies, CookieWallEndsOnItsPageOnlyWithTheChainsCookies) {
  FixtureServer server;
  server.routeCookieWall("/same");
  ASSERT_TRUE(server.start());

  ChainFollower withoutCookies(nullptr, 0);
  EXPECT_EQ(withoutCookies.follow(server, "/same", 10), std::vector<int>(10, 302));

  ChainCookies cookies;
  for (int chain : {1, 2}) {  // the second chain starts without the first one's cookie
    SCOPED_TRACE(chain);
    const size_t before = server.requests().size();
    ChainFollower follower(&cookies, chain);
    EXPECT_EQ(follower.follow(server, "/same", 10), (std::vector<int>{302, 200}));
    ASSERT_EQ(server.requests().size(), before + 2);
    EXPECT_FALSE(server.requests()[before].bytes.contains("Cookie:"));
    EXPECT_TRUE(server.requests()[before + 1].bytes.contains("\r\nCookie: seen=1\r\n"));
    EXPECT_EQ(cookies.chains(), 0u);
  }
}

}  // namespace
