// Where a URL's requests go: one reading of scheme, host and port for the
// client, the per-host limits, the connection pool and the cookie jar.
#include "net/origin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

TEST(Origin, KeyIsSchemeHostAndPortWhateverTheSpelling) {
  const struct {
    const char* url;
    const char* key;  // nullptr: the client refuses the URL
  } cases[] = {
      {"http://Example.COM/x", "http://example.com:80"},
      {"HTTP://example.com:80/y?z", "http://example.com:80"},
      {"example.com/no-scheme", "http://example.com:80"},
      {"https://example.com", "https://example.com:443"},
      {"https://example.com:443/", "https://example.com:443"},
      {"http://example.com:443/", "http://example.com:443"},
      {"http://user:secret@Example.com:0081/", "http://example.com:81"},
      {"http://example.com:8080#frag", "http://example.com:8080"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"http://[FE80::A]/", "http://[fe80::a]:80"},
      {"http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080"},
      {"http://Example.COM./x", "http://example.com:80"},
      {"http://0x7f.1:8080/", "http://127.0.0.1:8080"},
      {"http://2130706433:8080/", "http://127.0.0.1:8080"},
      {"http://127.0.0.1.:8080/", "http://127.0.0.1:8080"},
      {"http://256.1.1.1.1/", "http://256.1.1.1.1:80"},
      {"http://b\xc3\xbc" "cher.de/", "http://xn--bcher-kva.de:80"},
      {"http://B\xc3\x9c" "CHER.de/", "http://xn--bcher-kva.de:80"},
      {"ftp://example.com/", nullptr},
      {"mailto:someone@example.com", nullptr},
      {"http:///path", nullptr},
      {"http://example.com:0/", nullptr},
      {"http://example.com:65536/", nullptr},
      {"http://example.com:8a/", nullptr},
      {"http://exa mple.com/", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> key = originKey(c.url);
    if (c.key)
      EXPECT_EQ(key, std::optional<std::string>(c.key)) << c.url;
    else
      EXPECT_FALSE(key) << c.url << " gave " << *key;
  }
}

TEST(Origin, PeerNameIsWhatIsLookedUpAndRefusalsGiveTheRowsReason) {
  const struct {
    const char* url;
    const char* peerName;  // nullptr: refused with status and reason
    int status;
    const char* reason;
  } cases[] = {
      {"http://Example.COM./x", "example.com.", 0, ""},  // an absolute name stays absolute for the lookup
      {"http://0x7f.1/", "127.0.0.1", 0, ""},
      {"http://[0:0:0:0:0:0:0:1]/", "0:0:0:0:0:0:0:1", 0, ""},
      {"ftp://example.com/", nullptr, 501, "Protocol \"ftp\" not implemented"},
      {"http://example.com:65536/", nullptr, 404, "Invalid port number: 65536"},
      {"http:///path", nullptr, 404, "Host name is empty"},
      {"http://exa mple.com/", nullptr, 404, "Invalid host name: exa mple.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto origin = originOf(splitUrl(c.url));
    if (c.peerName) {
      ASSERT_TRUE(std::holds_alternative<Origin>(origin));
      EXPECT_EQ(std::get<Origin>(origin).peerName, c.peerName);
    } else {
      ASSERT_TRUE(std::holds_alternative<OriginRefusal>(origin));
      EXPECT_EQ(std::get<OriginRefusal>(origin).statusCode, c.status);
      EXPECT_EQ(std::get<OriginRefusal>(origin).reason, c.reason);
    }
  }
}
