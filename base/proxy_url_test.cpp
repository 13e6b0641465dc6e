#include "base/proxy_url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(ProxyUrl, ThePasswordIsTakenOutAndPutBack) {
  const struct {
    const char* url;
    const char* without;
    std::optional<std::string> password;
    const char* user;
  } cases[] = {
      {"http://bob:secret@proxy:3128", "http://bob@proxy:3128", "secret", "bob"},
      {"http://bob:s%40c%3Ar%2Fet@proxy:3128/", "http://bob@proxy:3128/", "s@c:r/et", "bob"},
      // An "@" left unencoded in the password: the user part ends at the last one.
      {"socks5h://bob:p@ss@[::1]:1080", "socks5h://bob@[::1]:1080", "p@ss", "bob"},
      {"bob:pw@proxy:8080", "bob@proxy:8080", "pw", "bob"},
      {"http://bob:@proxy", "http://bob@proxy", "", "bob"},
      {"http://bob@proxy:3128", "http://bob@proxy:3128", std::nullopt, "bob"},
      {"http://proxy:3128", "http://proxy:3128", std::nullopt, ""},
      // An "@" after the authority is no user part.
      {"http://proxy:3128/a:b@c", "http://proxy:3128/a:b@c", std::nullopt, ""},
      {"", "", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const ProxyUrlParts parts = splitProxyPassword(c.url);
    EXPECT_EQ(parts.url, c.without);
    EXPECT_EQ(parts.password, c.password);
    EXPECT_EQ(withoutProxyPassword(c.url), c.without);
    EXPECT_EQ(proxyUserName(c.url), c.user);
    // Joined again, the password reads back as it was.
    if (c.password) {
      EXPECT_EQ(splitProxyPassword(withProxyPassword(parts.url, *c.password)).password, c.password);
    }
  }
}

TEST(ProxyUrl, APasswordIsEncodedOnlyWhereAUserTakesIt) {
  EXPECT_EQ(withProxyPassword("http://bob@proxy:3128", "p@ss:w/rd é"),
            "http://bob:p%40ss%3Aw%2Frd%20%C3%A9@proxy:3128");
  EXPECT_EQ(withProxyPassword("http://proxy:3128", "pw"), "http://proxy:3128");
  EXPECT_EQ(withProxyPassword("http://bob:old@proxy:3128", "new"), "http://bob:old@proxy:3128");
}

}  // namespace
