// The request bytes made from a URL: whatever the URL holds, the request line
// and the Host line carry no byte below 33 and no 127 (nor, in the target, 128
// and above), the Host line names the host as it is reached, and the header
// ends once.
#include "net/request_text.h"

#include <gtest/gtest.h>

namespace {

TEST(RequestText, NoUrlByteCanSplitALineOrAField) {
  struct Case {
    const char* name;
    std::string url;
    std::string requestLine;
  };
  const std::vector<Case> cases = {
      {"plain path and query", "http://h/a/b.html?x=1&y=2", "GET /a/b.html?x=1&y=2 HTTP/1.1"},
      {"CR LF and a header of the list's choosing", "http://h/a\r\nX-Injected: 1\r\n\r\nGET /b",
       "GET /a%0D%0AX-Injected:%201%0D%0A%0D%0AGET%20/b HTTP/1.1"},
      {"blanks, as in a link spanning lines", "http://h/a b?q=c d", "GET /a%20b?q=c%20d HTTP/1.1"},
      {"tab, vertical tab, NUL, DEL", std::string("http://h/\t\v\0\x7f", 13), "GET /%09%0B%00%7F HTTP/1.1"},
      {"bare CR in the query only", "http://h?a\rb", "GET /?a%0Db HTTP/1.1"},
      {"8-bit bytes encoded, as browsers send them; a percent stays", "http://h/%41\xc3\xa9?q=\xff",
       "GET /%41%C3%A9?q=%FF HTTP/1.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string request = buildRequest(requestLines("GET", splitUrl(c.url), "1.1", "A"));
    EXPECT_EQ(request, c.requestLine + "\r\nAccept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n" +
                           "User-Agent: A\r\nHost: h\r\n\r\n");
  }
}

TEST(RequestText, HostLineNamesTheHostAsItIsReached) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://b\xc3\xbc" "cher.test/", "Host: xn--bcher-kva.test"},
      {"https://B\xc3\xbc" "cher.Test:8443/", "Host: xn--bcher-kva.test:8443"},
      {"http://\xe4\xbe\x8b\xe5\xad\x90.example/", "Host: xn--fsqu00a.example"},
      {"http://Example.COM/", "Host: Example.COM"},  // an ASCII name as written
      {"http://[fe80::1%eth0]:8080/", "Host: [fe80::1]:8080"},
      {"http://0x7f.1:8080/", "Host: 127.0.0.1:8080"},  // a numeric IPv4 form as the address it is
      {"https://2130706433/", "Host: 127.0.0.1"},
      {"http://256.1.1.1.1/", "Host: 256.1.1.1.1"},   // no address: a name
      {"http://[fe80::1%25eth0]/", "Host: [fe80::1]"},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(requestLines("GET", splitUrl(url), "1.1", "").back(), host) << url;
}

TEST(RequestText, HostLineNeverCarriesAControlByteAndEmptyLinesAreLeftOut) {
  const std::vector<std::string> lines = requestLines("HEAD", splitUrl("http://a\rb:8080/"), "1.0", "");
  EXPECT_EQ(lines.back(), "Host: a%0Db:8080");
  EXPECT_TRUE(hasControlOrBlank("a\rb"));
  EXPECT_TRUE(hasControlOrBlank("a b"));
  EXPECT_TRUE(hasControlOrBlank("a\x7f"));
  EXPECT_FALSE(hasControlOrBlank("xn--bcher-kva.example"));
  EXPECT_EQ(buildRequest({"GET / HTTP/1.1", "", "X: 1"}), "GET / HTTP/1.1\r\nX: 1\r\n\r\n");
}

}  // namespace
