// What a request says to a proxy and how it reads the answer: the CONNECT
// request and the proxy's answer, the SOCKS5 handshake byte by byte, and the
// absolute-form request target.
#include "net/proxy_handshake.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Step = ProxyHandshake::Step;

ProxyServer proxyFrom(const std::string& url) { return std::get<ProxyServer>(parseProxyUrl(url)); }
Origin originOfUrl(const std::string& url) { return std::get<Origin>(originOf(splitUrl(url))); }

// Feeds the proxy's bytes in pieces of size chunk, as a client does until
// the tunnel opens, sending what the handshake asks in between into sent;
// the step it ends on. The pieces that come after the tunnel opened go to
// the tunnel as they are: the tunnel's bytes are its leftover, then those.
Step feedInPieces(ProxyHandshake& handshake, const std::string& bytes, size_t chunk, std::string& sent,
                  std::string* tunnelBytes = nullptr) {
  sent += handshake.takeOutput();
  size_t at = 0;
  for (; at < bytes.size() && handshake.step() == Step::NeedBytes; at += chunk) {
    handshake.feed(std::string_view(bytes).substr(at, chunk));
    sent += handshake.takeOutput();
  }
  if (tunnelBytes && handshake.step() == Step::Open)
    *tunnelBytes = handshake.leftover() + (at < bytes.size() ? bytes.substr(at) : "");
  return handshake.step();
}

std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (int value : values) text += static_cast<char>(value);
  return text;
}

}  // namespace

TEST(ConnectTunnel, RequestNamesTheTargetAndCarriesCredentialsAndAgent) {
  const struct {
    const char* url;
    const char* proxy;
    const char* agent;
    const char* request;
  } cases[] = {
      {"https://Example.COM./x", "http://p:3128", "Trelvo",
       "CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\nUser-Agent: Trelvo\r\n\r\n"},
      {"https://[0:0::1]:8443/", "http://p:3128", "",
       "CONNECT [::1]:8443 HTTP/1.1\r\nHost: [::1]:8443\r\n\r\n"},
      {"http://0x7f.1:81/", "https://p", "",
       "CONNECT 127.0.0.1:81 HTTP/1.1\r\nHost: 127.0.0.1:81\r\n\r\n"},
      // "Aladdin:open sesame", the credentials RFC 7617 gives as its example.
      {"https://b\xc3\xbc" "cher.de/", "http://Aladdin:open%20sesame@p", "A",
       "CONNECT xn--bcher-kva.de:443 HTTP/1.1\r\nHost: xn--bcher-kva.de:443\r\n"
       "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\nUser-Agent: A\r\n\r\n"},
  };
  for (const auto& c : cases) {
    ConnectTunnel tunnel(originOfUrl(c.url), proxyFrom(c.proxy), c.agent);
    EXPECT_EQ(tunnel.takeOutput(), c.request);
    EXPECT_EQ(tunnel.takeOutput(), "");  // handed out once
  }
}

TEST(ConnectTunnel, A2xxOpensTheTunnelAndAnyOtherAnswerRefusesIt) {
  const struct {
    const char* name;
    std::string answer;
    bool close;  // the proxy closes after its bytes
    Step step;
    const char* failure;
    std::string leftover;
  } cases[] = {
      {"200", "HTTP/1.1 200 Connection established\r\n\r\n", false, Step::Open, "", ""},
      {"200, HTTP/1.0, bare line feeds", "HTTP/1.0 200 OK\nProxy-agent: x\n\n", false, Step::Open, "", ""},
      {"204 with a Content-Length that means nothing here", "HTTP/1.1 204 Yes\r\nContent-Length: 5\r\n\r\n", false,
       Step::Open, "", ""},
      {"bytes after the answer are the tunnel's", "HTTP/1.1 200 OK\r\n\r\n\x16\x03\x01\x00\x05hello", false,
       Step::Open, "", "\x16\x03\x01\x00\x05hello"},
      {"interim answer skipped", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\nX", false, Step::Open, "", "X"},
      {"407", "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\nbody", false,
       Step::Failed, "Proxy refused the tunnel: 407 Proxy Authentication Required", ""},
      {"403 with the proxy's own reason", "HTTP/1.0 403 Access denied, CONNECT port\r\n\r\n", false, Step::Failed,
       "Proxy refused the tunnel: 403 Access denied, CONNECT port", ""},
      {"no reason", "HTTP/1.1 502\r\n\r\n", false, Step::Failed, "Proxy refused the tunnel: 502", ""},
      {"300 is no success", "HTTP/1.1 301 Moved\r\nLocation: x\r\n\r\n", false, Step::Failed,
       "Proxy refused the tunnel: 301 Moved", ""},
      {"garbage", "SSH-2.0-OpenSSH\r\n\r\n", false, Step::Failed,
       "Proxy refused the tunnel: no HTTP answer (\"SSH-2.0-OpenSSH\")", ""},
      {"closed before answering", "", true, Step::Failed,
       "Proxy closed the connection before it answered the tunnel request", ""},
      {"closed inside the answer", "HTTP/1.1 200 OK\r\nVia: x\r\n", true, Step::Failed,
       "Proxy closed the connection before it answered the tunnel request", ""},
      {"answer too long", "HTTP/1.1 200 OK\r\n" + std::string(70000, 'a') + "\r\n\r\n", false, Step::Failed,
       "Proxy refused the tunnel: its answer is longer than any answer to a CONNECT", ""},
  };
  for (const auto& c : cases) {
    for (size_t chunk : {size_t{1}, size_t{7}, c.answer.size() + 1}) {
      SCOPED_TRACE(std::string(c.name) + ", in pieces of " + std::to_string(chunk));
      ConnectTunnel tunnel(originOfUrl("https://a.test/"), proxyFrom("p"), "");
      std::string sent, tunnelBytes;
      feedInPieces(tunnel, c.answer, chunk, sent, &tunnelBytes);
      if (c.close) tunnel.close();
      EXPECT_EQ(tunnel.step(), c.step);
      EXPECT_EQ(tunnel.failure(), c.failure);
      EXPECT_EQ(tunnelBytes, c.leftover);
      // Once ended, nothing more is read.
      EXPECT_EQ(tunnel.feed("HTTP/1.1 200 OK\r\n\r\n"), c.step);
    }
  }
}

TEST(ConnectTunnel, TunnelBytesBeyondTheAnswersCapAreKept) {
  ConnectTunnel tunnel(originOfUrl("https://a.test/"), proxyFrom("p"), "");
  const std::string answer = "HTTP/1.1 200 OK\r\n\r\n";
  const std::string tunnelBytes(ConnectTunnel::kMaxAnswerBytes, 'x');
  EXPECT_EQ(tunnel.feed(answer + tunnelBytes), Step::Open);
  EXPECT_EQ(tunnel.leftover(), tunnelBytes);
}

TEST(Socks5Handshake, SpeaksEachStepAndOpensTheTunnel) {
  const std::string connectByName = bytes({5, 1, 0, 3, 6}) + "a.test" + bytes({0x01, 0xBB});
  const struct {
    const char* name;
    const char* proxy;
    bool byName;
    std::string answer;
    std::string sent;
    std::string leftover;
  } cases[] = {
      {"no authentication, by name", "socks5h://s", true, bytes({5, 0, 5, 0, 0, 1, 10, 0, 0, 1, 0x12, 0x34}),
       bytes({5, 1, 0}) + connectByName, ""},
      {"IPv4 target", "socks5://s", false, bytes({5, 0, 5, 0, 0, 1, 0, 0, 0, 0, 0, 0}) + "GET",
       bytes({5, 1, 0}) + bytes({5, 1, 0, 1, 192, 0, 2, 7, 0x1F, 0x90}), "GET"},
      {"user name and password", "socks5h://bob:pw@s", true,
       bytes({5, 2, 1, 0, 5, 0, 0, 4}) + std::string(16, '\0') + bytes({0, 80}) + "\x16",
       bytes({5, 2, 0, 2}) + bytes({1, 3}) + "bob" + bytes({2}) + "pw" + connectByName, "\x16"},
      {"credentials offered, none asked", "socks5h://bob:pw@s", true,
       bytes({5, 0, 5, 0, 0, 3, 9}) + "proxy.lan" + bytes({0, 80}), bytes({5, 2, 0, 2}) + connectByName, ""},
  };
  for (const auto& c : cases) {
    for (size_t chunk : {size_t{1}, size_t{3}, c.answer.size() + 1}) {
      SCOPED_TRACE(std::string(c.name) + ", in pieces of " + std::to_string(chunk));
      Socks5Handshake handshake = c.byName ? Socks5Handshake::toName(proxyFrom(c.proxy), "a.test", 443)
                                           : Socks5Handshake::toAddress(proxyFrom(c.proxy), {192, 0, 2, 7}, 8080);
      std::string sent, tunnelBytes;
      EXPECT_EQ(feedInPieces(handshake, c.answer, chunk, sent, &tunnelBytes), Step::Open) << handshake.failure();
      EXPECT_EQ(sent, c.sent);
      EXPECT_EQ(tunnelBytes, c.leftover);
    }
  }
  // An IPv6 target goes as address type 4.
  Socks5Handshake six = Socks5Handshake::toAddress(proxyFrom("socks5://s"), std::vector<std::uint8_t>(16, 0xAB), 1);
  std::string sent;
  feedInPieces(six, bytes({5, 0}), 2, sent);
  EXPECT_EQ(sent, bytes({5, 1, 0}) + bytes({5, 1, 0, 4}) + std::string(16, '\xAB') + bytes({0, 1}));
}

TEST(Socks5Handshake, EachRefusalSaysWhy) {
  const struct {
    const char* proxy;
    std::string answer;
    bool close;
    const char* failure;
  } cases[] = {
      {"socks5h://s", bytes({5, 0xFF}), false, "SOCKS5 proxy accepts none of our authentication methods"},
      {"socks5h://s", bytes({5, 2}), false, "SOCKS5 proxy chose an authentication method we did not offer (2)"},
      {"socks5h://u:p@s", bytes({5, 2, 1, 1}), false, "SOCKS5 proxy refused the user name or password"},
      {"socks5h://s", bytes({4, 0}), false, "SOCKS5 proxy answered with something other than SOCKS5"},
      {"socks5h://s", "HTTP/1.1 400 Bad", false, "SOCKS5 proxy answered with something other than SOCKS5"},
      {"socks5h://s", bytes({5, 0, 5, 5, 0, 1, 0}), false,
       "SOCKS5 proxy refused: connection refused by destination host (code 5)"},
      {"socks5h://s", bytes({5, 0, 5, 1, 0, 1, 0}), false, "SOCKS5 proxy refused: general SOCKS server failure (code 1)"},
      {"socks5h://s", bytes({5, 0, 5, 2, 0, 1, 0}), false,
       "SOCKS5 proxy refused: connection not allowed by ruleset (code 2)"},
      {"socks5h://s", bytes({5, 0, 5, 3, 0, 1, 0}), false, "SOCKS5 proxy refused: network unreachable (code 3)"},
      {"socks5h://s", bytes({5, 0, 5, 4, 0, 1, 0}), false, "SOCKS5 proxy refused: host unreachable (code 4)"},
      {"socks5h://s", bytes({5, 0, 5, 6, 0, 1, 0}), false, "SOCKS5 proxy refused: TTL expired (code 6)"},
      {"socks5h://s", bytes({5, 0, 5, 7, 0, 1, 0}), false, "SOCKS5 proxy refused: command not supported (code 7)"},
      {"socks5h://s", bytes({5, 0, 5, 8, 0, 1, 0}), false, "SOCKS5 proxy refused: address type not supported (code 8)"},
      {"socks5h://s", bytes({5, 0, 5, 0x42, 0, 1, 0}), false, "SOCKS5 proxy refused: unknown reply (code 66)"},
      {"socks5h://s", bytes({5, 0, 5, 0, 0, 9, 0}), false, "SOCKS5 proxy answered with an address of unknown type (9)"},
      {"socks5h://s", "", true, "SOCKS5 proxy closed the connection during the handshake"},
      {"socks5h://s", bytes({5, 0, 5, 0, 0, 1, 1, 2, 3}), true, "SOCKS5 proxy closed the connection during the handshake"},
  };
  for (const auto& c : cases) {
    for (size_t chunk : {size_t{1}, c.answer.size() + 1}) {
      SCOPED_TRACE(std::string(c.failure) + ", in pieces of " + std::to_string(chunk));
      Socks5Handshake handshake = Socks5Handshake::toName(proxyFrom(c.proxy), "a.test", 80);
      std::string sent;
      feedInPieces(handshake, c.answer, chunk, sent);
      if (c.close) handshake.close();
      EXPECT_EQ(handshake.step(), Step::Failed);
      EXPECT_EQ(handshake.failure(), c.failure);
      EXPECT_EQ(handshake.takeOutput(), "");
    }
  }
}

TEST(Socks5Handshake, WhatCannotBeSentFailsBeforeAnyByteGoes) {
  const std::string longText(256, 'x');
  ProxyServer withLongUser = proxyFrom("socks5h://s");
  withLongUser.user = longText;
  const Socks5Handshake cases[] = {
      Socks5Handshake::toName(withLongUser, "a.test", 80),
      Socks5Handshake::toName(proxyFrom("socks5h://s"), longText, 80),
      Socks5Handshake::toAddress(proxyFrom("socks5://s"), {1, 2, 3}, 80),
  };
  for (const Socks5Handshake& handshake : cases) {
    EXPECT_EQ(handshake.step(), Step::Failed);
    EXPECT_FALSE(handshake.failure().empty());
  }
  Socks5Handshake first = Socks5Handshake::toName(withLongUser, "a.test", 80);
  EXPECT_EQ(first.takeOutput(), "");
}

TEST(ProxyRequestLine, AbsoluteFormNamesTheWholeUrl) {
  const struct {
    const char* url;
    const char* target;
  } cases[] = {
      {"http://Example.com/a?b=c#frag", "http://Example.com/a?b=c"},
      {"http://example.com", "http://example.com/"},
      {"example.com/x", "http://example.com/x"},
      {"http://example.com:80/", "http://example.com/"},
      {"http://example.com:8080/p", "http://example.com:8080/p"},
      {"http://example.com:443/", "http://example.com:443/"},
      {"http://user:pw@example.com/", "http://example.com/"},
      {"http://[::1]:8080/", "http://[::1]:8080/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://b\xc3\xbc" "cher.de/\xc3\xa9 x", "http://xn--bcher-kva.de/%C3%A9%20x"},
  };
  for (const auto& c : cases) EXPECT_EQ(absoluteFormTarget(splitUrl(c.url)), c.target) << c.url;
}

TEST(ProxyRequestLine, ProxyAuthorizationOnlyWithCredentials) {
  EXPECT_EQ(proxyAuthorizationLine(proxyFrom("http://p")), "");
  EXPECT_EQ(proxyAuthorizationLine(proxyFrom("http://Aladdin:open%20sesame@p")),
            "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(proxyAuthorizationLine(proxyFrom("http://user@p")), "Proxy-Authorization: Basic dXNlcjo=");
  // A line break decoded from the URL stays inside the base64.
  EXPECT_EQ(proxyAuthorizationLine(proxyFrom("http://a%0D%0Ab:c@p")), "Proxy-Authorization: Basic YQ0KYjpj");
}
