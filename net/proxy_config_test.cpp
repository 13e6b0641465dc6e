// Which proxy a request takes: proxy URLs, the no-proxy list, the
// environment's variables and the route each origin gets.
#include "net/proxy_config.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

Origin originOfUrl(const std::string& url) { return std::get<Origin>(originOf(splitUrl(url))); }

}  // namespace

TEST(ProxyUrl, ReadsSchemeCredentialsHostAndPort) {
  using Kind = ProxyServer::Kind;
  const struct {
    const char* text;
    Kind kind;
    const char* host;
    int port;
    const char* user;
    const char* password;
    const char* key;
  } cases[] = {
      {"proxy.example:3128", Kind::Http, "proxy.example", 3128, "", "", "http://proxy.example:3128"},
      {"proxy.example", Kind::Http, "proxy.example", 80, "", "", "http://proxy.example:80"},
      {"  HTTP://Proxy.Example./ ", Kind::Http, "proxy.example", 80, "", "", "http://proxy.example:80"},
      {"https://proxy.example", Kind::Https, "proxy.example", 443, "", "", "https://proxy.example:443"},
      {"socks5://127.0.0.1", Kind::Socks5, "127.0.0.1", 1080, "", "", "socks5://127.0.0.1:1080"},
      {"SOCKS5H://[0:0::1]:9050", Kind::Socks5h, "::1", 9050, "", "", "socks5h://[::1]:9050"},
      {"http://bob:s%40cret@proxy:8080", Kind::Http, "proxy", 8080, "bob", "s@cret", "http://bob@proxy:8080"},
      // The last "@" ends the credentials; the first ":" in them ends the user.
      {"http://a%3Ab:p:q@r@proxy", Kind::Http, "proxy", 80, "a:b", "p:q@r", "http://a%3Ab@proxy:80"},
      {"http://bob@proxy", Kind::Http, "proxy", 80, "bob", "", "http://bob@proxy:80"},
      {"http://:pw@proxy", Kind::Http, "proxy", 80, "", "pw", "http://proxy:80"},
      {"http://0x7f.1:3128", Kind::Http, "127.0.0.1", 3128, "", "", "http://127.0.0.1:3128"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parseProxyUrl(c.text);
    const ProxyServer* proxy = std::get_if<ProxyServer>(&parsed);
    ASSERT_NE(proxy, nullptr) << (std::holds_alternative<std::string>(parsed) ? std::get<std::string>(parsed) : "");
    EXPECT_EQ(proxy->kind, c.kind);
    EXPECT_EQ(proxy->host, c.host);
    EXPECT_EQ(proxy->port, c.port);
    EXPECT_EQ(proxy->user, c.user);
    EXPECT_EQ(proxy->password, c.password);
    EXPECT_EQ(proxy->key(), c.key);
    // The full URL reads back as the same proxy, password and all.
    const auto again = parseProxyUrl(proxy->url());
    ASSERT_TRUE(std::holds_alternative<ProxyServer>(again)) << proxy->url();
    EXPECT_EQ(std::get<ProxyServer>(again), *proxy);
  }
}

TEST(ProxyUrl, EmptyNamesNoneAndABadUrlSaysWhy) {
  EXPECT_TRUE(std::holds_alternative<std::monostate>(parseProxyUrl("")));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(parseProxyUrl(" \t")));
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"ftp://proxy", "scheme \"ftp\""},
      {"socks4://proxy", "SOCKS4"},
      {"socks://proxy", "SOCKS4"},
      {"http://proxy:0", "port \"0\""},
      {"http://proxy:65536", "port \"65536\""},
      {"http://proxy:80x", "port \"80x\""},
      {"http://proxy:", "port \"\""},
      {"http://", "no host"},
      {"http://user:pw@:8080", "no host"},
      {"http://proxy/path", "path"},
      {"http://[::1", "\"]\""},
      {"http://[proxy]:80", "no IPv6 address"},
      {"http://[::1]x", "other than a port"},
      {"http://pro xy:80", "character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parseProxyUrl(c.text);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_NE(std::get<std::string>(parsed).find(c.says), std::string::npos) << std::get<std::string>(parsed);
  }
}

TEST(NoProxyList, MatchesNamesDomainsAddressesRangesAndPorts) {
  const struct {
    const char* list;
    const char* url;
    bool straight;
  } cases[] = {
      {"", "http://example.com/", false},
      {"*", "http://anything.test/", true},
      {"a.test, *", "https://[::1]/", true},
      {"example.com", "http://example.com/", true},
      {"example.com", "http://www.Example.COM./", true},
      {".example.com", "http://example.com/", true},
      {".example.com", "http://a.b.example.com/", true},
      {"*.example.com", "http://a.example.com/", true},
      {"example.com", "http://badexample.com/", false},
      {"example.com", "http://example.com.evil.test/", false},
      {"EXAMPLE.COM.", "http://example.com/", true},
      {"other.test example.com", "http://example.com/", true},
      {"other.test,,example.com", "http://example.com/", true},
      {"example.com:8080", "http://example.com:8080/", true},
      {"example.com:8080", "http://example.com/", false},
      {"example.com:443", "https://example.com/", true},
      {"127.0.0.1", "http://127.0.0.1:8080/", true},
      {"127.0.0.1", "http://0x7f.1/", true},
      {"127.0.0.1", "http://localhost/", false},
      {"localhost", "http://127.0.0.1/", false},
      {"10.0.0.0/8", "http://10.200.3.4/", true},
      {"10.0.0.0/8", "http://11.0.0.1/", false},
      {"192.168.1.0/24", "http://192.168.1.255/", true},
      {"192.168.1.0/24", "http://192.168.2.1/", false},
      {"172.16.0.0/12", "http://172.31.255.255/", true},
      {"172.16.0.0/12", "http://172.32.0.0/", false},
      {"0.0.0.0/0", "http://8.8.8.8/", true},
      {"0.0.0.0/0", "http://[::1]/", false},
      {"10.0.0.0/8", "http://10.example/", false},
      {"::1", "http://[::1]:8080/", true},
      {"::1", "http://[0:0:0:0:0:0:0:1]/", true},
      {"[::1]", "http://[::1]/", true},
      {"[::1]:8080", "http://[::1]:8080/", true},
      {"[::1]:8080", "http://[::1]:8081/", false},
      {"fe80::/10", "http://[fe80::1]/", true},
      {"fe80::/10", "http://[fec0::1]/", false},
      {"2001:db8::/32", "http://[2001:db8:ffff::1]/", true},
      {"::1", "http://127.0.0.1/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.url);
    NoProxyList list;
    EXPECT_TRUE(list.parse(c.list).empty());
    EXPECT_EQ(list.matches(originOfUrl(c.url)), c.straight);
  }
}

TEST(NoProxyList, EntriesItCannotReadAreNamedAndLeftOut) {
  NoProxyList list;
  const std::vector<std::string> unread =
      list.parse("10.0.0.0/33, host:99999, host:, [::1, ::1/129, name/8, [127.0.0.1], .., good.test");
  EXPECT_EQ(unread, (std::vector<std::string>{"10.0.0.0/33", "host:99999", "host:", "[::1", "::1/129", "name/8",
                                              "[127.0.0.1]", ".."}));
  EXPECT_TRUE(list.matches(originOfUrl("http://good.test/")));
  EXPECT_FALSE(list.matches(originOfUrl("http://10.0.0.1/")));
  EXPECT_FALSE(list.matches(originOfUrl("http://host/")));
}

TEST(ProxyEnvironment, LowerCaseWinsAndUpperCaseHttpProxyIsIgnored) {
  const struct {
    std::map<std::string, std::string> variables;
    ProxyChoice choice;
  } cases[] = {
      {{}, {"", "", ""}},
      {{{"http_proxy", "h:1"}, {"https_proxy", "s:2"}, {"no_proxy", "a.test"}}, {"h:1", "s:2", "a.test"}},
      {{{"HTTP_PROXY", "evil:1"}}, {"", "", ""}},
      {{{"HTTPS_PROXY", "S:2"}, {"NO_PROXY", "B.test"}}, {"", "S:2", "B.test"}},
      {{{"https_proxy", "s:2"}, {"HTTPS_PROXY", "S:2"}, {"no_proxy", "a"}, {"NO_PROXY", "B"}}, {"", "s:2", "a"}},
      {{{"all_proxy", "socks5h://all"}, {"https_proxy", "s:2"}}, {"socks5h://all", "s:2", ""}},
      {{{"ALL_PROXY", "A:1"}}, {"A:1", "A:1", ""}},
      {{{"all_proxy", "a:1"}, {"ALL_PROXY", "A:1"}}, {"a:1", "a:1", ""}},
      // A variable set empty still wins: no proxy for that scheme.
      {{{"all_proxy", "a:1"}, {"http_proxy", ""}}, {"", "a:1", ""}},
  };
  for (const auto& c : cases) {
    const ProxyChoice choice = proxyFromEnvironment([&](const char* name) -> const char* {
      const auto found = c.variables.find(name);
      return found == c.variables.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(choice, c.choice) << choice.httpProxy << " | " << choice.httpsProxy << " | " << choice.noProxy;
  }
}

TEST(ProxyChooser, GivesEachOriginItsRoute) {
  using Way = ProxyRoute::Way;
  const auto made = ProxyChooser::make({"http://p:3128", "socks5h://u:pw@s", "direct.test"});
  ASSERT_TRUE(std::holds_alternative<ProxyChooser>(made));
  const ProxyChooser& chooser = std::get<ProxyChooser>(made);
  const struct {
    const char* url;
    Way way;
    const char* key;
  } cases[] = {
      {"http://a.test/x", Way::AbsoluteForm, "http://p:3128"},
      {"http://b.test:8080/", Way::AbsoluteForm, "http://p:3128"},
      {"https://a.test/", Way::Tunnel, "socks5h://u@s:1080 https://a.test:443"},
      {"http://www.direct.test/", Way::Direct, "http://www.direct.test:80"},
      {"https://direct.test/", Way::Direct, "https://direct.test:443"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const ProxyRoute route = chooser.routeFor(originOfUrl(c.url));
    EXPECT_EQ(route.way(), c.way);
    EXPECT_EQ(route.key(), c.key);
  }
  // An https URL through an HTTP proxy and any URL through SOCKS go in a tunnel.
  const auto viaHttp = std::get<ProxyChooser>(ProxyChooser::make(oneProxy("p:3128", "")));
  EXPECT_EQ(viaHttp.routeFor(originOfUrl("https://a.test/")).way(), Way::Tunnel);
  EXPECT_EQ(viaHttp.routeFor(originOfUrl("https://a.test/")).key(), "http://p:3128 https://a.test:443");
  const auto viaSocks = std::get<ProxyChooser>(ProxyChooser::make(oneProxy("socks5://s", "")));
  EXPECT_EQ(viaSocks.routeFor(originOfUrl("http://a.test/")).way(), Way::Tunnel);

  EXPECT_TRUE(ProxyChooser().direct());
  EXPECT_TRUE(std::get<ProxyChooser>(ProxyChooser::make({})).direct());
  EXPECT_EQ(ProxyChooser().routeFor(originOfUrl("http://a.test/")).way(), Way::Direct);
}

TEST(ProxyChooser, ABadUrlSaysWhichSchemeItWasFor) {
  const auto made = ProxyChooser::make({"good:1", "ftp://bad", ""});
  ASSERT_TRUE(std::holds_alternative<std::string>(made));
  EXPECT_EQ(std::get<std::string>(made).rfind("Proxy for https URLs: ", 0), 0u) << std::get<std::string>(made);
}

TEST(ProxyServer, EndpointIsTheProxysOwnOrigin) {
  const auto https = std::get<ProxyServer>(parseProxyUrl("https://Proxy.Example:8443"));
  EXPECT_EQ(https.endpoint().key(), "https://proxy.example:8443");
  EXPECT_FALSE(https.endpoint().isAddress);
  const auto socks = std::get<ProxyServer>(parseProxyUrl("socks5://[::1]"));
  EXPECT_EQ(socks.endpoint().key(), "http://[::1]:1080");
  EXPECT_TRUE(socks.endpoint().isAddress);
}
