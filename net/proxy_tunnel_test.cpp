// Tunnels through real proxies (tinyproxy, tinyproxy behind socat's TLS,
// microsocks) to fixture servers, driven call by call as the client drives a
// transport: CONNECT and SOCKS5 with and without TLS inside, TLS inside TLS,
// the tunnel's first bytes that came with the proxy's answer, and refusals.
#include "net/proxy_tunnel.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <memory>
#include <string>

#include "net/plain_transport.h"
#include "net/ssl_context.h"
#include "net/tls_transport.h"
#include "testing/fixture_server.h"
#include "testing/proxy_servers.h"
#include "testing/test_ca.h"
#include "testing/wait_for.h"

namespace {

using Io = Transport::Io;

const char kPage[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

ProxyServer proxyFrom(const std::string& url) { return std::get<ProxyServer>(parseProxyUrl(url)); }
Origin originOfUrl(const std::string& url) { return std::get<Origin>(originOf(splitUrl(url))); }

// What a request through a transport came to.
struct Outcome {
  Io established = Io::Failed;
  Transport::Failure failure;
  std::string received;  // the answer, up to the server's close
};

// Connects transport to 127.0.0.1:port, establishes it, sends request and
// reads until the peer closes, one call at a time on the event loop (the
// fixture servers answer on it), as the client does on readiness.
Outcome exchange(Transport& transport, quint16 port, const std::string& request) {
  Outcome outcome;
  if (transport.connect(QHostAddress::LocalHost, port) != 0) return outcome;
  waitFor([&] {
    transport.readinessEvent();
    outcome.established = transport.establish();
    return outcome.established != Io::WantRead && outcome.established != Io::WantWrite;
  });
  if (outcome.established != Io::Done) {
    outcome.failure = transport.failure();
    return outcome;
  }
  size_t sent = 0;
  waitFor([&] {
    size_t written = 0;
    const Io io = transport.write(request.data() + sent, request.size() - sent, written);
    sent += written;
    return sent == request.size() || io == Io::Failed || io == Io::Closed;
  });
  waitFor([&] {
    transport.readinessEvent();
    for (;;) {
      char buffer[1024];
      size_t received = 0;
      const Io io = transport.read(buffer, sizeof buffer, received);
      outcome.received.append(buffer, received);
      if (io == Io::Closed || io == Io::Failed) return true;
      if (io != Io::Done) return false;
    }
  });
  return outcome;
}

// The transport for url through proxy, as the client makes it.
std::unique_ptr<Transport> through(const std::string& proxy, const std::string& url, SslContext& ssl) {
  const auto chooser = std::get<ProxyChooser>(ProxyChooser::make(oneProxy(proxy, "")));
  return transportFor(chooser.routeFor(originOfUrl(url)), ssl, "Trelvo-test", QHostAddress::LocalHost);
}

std::string getRequest(const std::string& host) { return "GET /page HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n"; }

class ProxyTunnelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_ssl.addCaCertificates({m_ca.certificate()});
    m_plain.route("/page", ScriptedResponse::send(kPage));
    m_tls.useTls(m_ca.issueServerIdentity());
    m_tls.route("/page", ScriptedResponse::send(kPage));
    ASSERT_TRUE(m_plain.start());
    ASSERT_TRUE(m_tls.start());
  }

  TestCa m_ca;
  SslContext m_ssl;
  FixtureServer m_plain;
  FixtureServer m_tls;
};

}  // namespace

TEST_F(ProxyTunnelTest, ConnectThroughTinyproxyCarriesTlsAndPlainHttp) {
  TRELVO_NEED_PROGRAM("tinyproxy", "tinyproxy");
  TinyProxy proxy;
  ASSERT_TRUE(proxy.start({"user", "pw", {}})) << proxy.output().toStdString();

  auto overTls = through(proxy.url(), m_tls.url("/page", "localhost"), m_ssl);
  const Outcome tls = exchange(*overTls, proxy.port(), getRequest("localhost"));
  EXPECT_EQ(tls.established, Io::Done) << tls.failure.tls << tls.failure.proxy;
  EXPECT_EQ(tls.received, kPage);
  // An http URL goes in a tunnel only when asked: here by a plain ProxyTunnel.
  auto plain = std::make_unique<ProxyTunnel>(
      std::make_unique<PlainTransport>(),
      std::make_unique<ConnectTunnel>(originOfUrl(m_plain.url("/")), proxyFrom(proxy.url()), "Trelvo-test"));
  EXPECT_EQ(exchange(*plain, proxy.port(), getRequest("127.0.0.1")).received, kPage);

  ASSERT_EQ(m_tls.requests().size(), 1u);
  EXPECT_TRUE(m_tls.requests()[0].bytes.startsWith("GET /page HTTP/1.1\r\n"));
  EXPECT_EQ(m_plain.requests().size(), 1u);
  EXPECT_TRUE(proxy.output().contains("CONNECT localhost:" + QByteArray::number(m_tls.port())));
}

TEST_F(ProxyTunnelTest, TlsToAnHttpsProxyCarriesTheTargetsTls) {
  TRELVO_NEED_PROGRAM("tinyproxy", "tinyproxy");
  TRELVO_NEED_PROGRAM("socat", "socat");
  HttpsProxy proxy;
  ASSERT_TRUE(proxy.start(m_ca.issueServerIdentity(), {"user", "pw", {}})) << proxy.output().toStdString();
  auto inner = through(proxy.url(), m_tls.url("/page", "localhost"), m_ssl);
  const Outcome outcome = exchange(*inner, proxy.port(), getRequest("localhost"));
  EXPECT_EQ(outcome.established, Io::Done) << outcome.failure.tls << outcome.failure.proxy;
  EXPECT_EQ(outcome.received, kPage);
  EXPECT_EQ(m_tls.requests().size(), 1u);

  // The proxy's certificate is checked as a server's is.
  SslContext untrusting;
  auto refused = through(proxy.url(), m_tls.url("/page", "localhost"), untrusting);
  const Outcome unverified = exchange(*refused, proxy.port(), getRequest("localhost"));
  EXPECT_EQ(unverified.established, Io::Failed);
  EXPECT_EQ(unverified.failure.proxy.rfind("Proxy TLS handshake failed - ", 0), 0u) << unverified.failure.proxy;
  EXPECT_NE(unverified.failure.proxy.find("certificate"), std::string::npos) << unverified.failure.proxy;
  EXPECT_EQ(m_tls.requests().size(), 1u);
}

TEST_F(ProxyTunnelTest, Socks5ByNameAndByAddressThroughMicrosocks) {
  TRELVO_NEED_PROGRAM("microsocks", "microsocks");
  Socks5Proxy proxy;
  ASSERT_TRUE(proxy.start("user", "pw")) << proxy.output().toStdString();
  const struct {
    bool byName;
    std::string url;
    const char* host;
  } cases[] = {
      {true, m_tls.url("/page", "localhost"), "localhost"},
      {false, m_tls.url("/page", "localhost"), "localhost"},  // looked up here: 127.0.0.1 goes
      {true, m_plain.url("/page"), "127.0.0.1"},              // an address goes as one
      {false, m_plain.url("/page"), "127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + (c.byName ? " by name" : " by address"));
    auto transport = through(proxy.url(c.byName), c.url, m_ssl);
    const Outcome outcome = exchange(*transport, proxy.port(), getRequest(c.host));
    EXPECT_EQ(outcome.received, kPage) << outcome.failure.proxy << outcome.failure.tls;
  }
  EXPECT_EQ(m_tls.requests().size(), 2u);
  EXPECT_EQ(m_plain.requests().size(), 2u);
}

TEST_F(ProxyTunnelTest, RefusalsAreTheProxysReason) {
  TRELVO_NEED_PROGRAM("tinyproxy", "tinyproxy");
  TRELVO_NEED_PROGRAM("microsocks", "microsocks");
  TinyProxy strict;
  ASSERT_TRUE(strict.start({"user", "pw", {443}})) << strict.output().toStdString();
  Socks5Proxy socks;
  ASSERT_TRUE(socks.start("user", "pw")) << socks.output().toStdString();
  // A port nothing listens on, for the SOCKS5 proxy's own refusal.
  quint16 closedPort = 0;
  {
    FixtureServer gone;
    ASSERT_TRUE(gone.start());
    closedPort = gone.port();
  }
  const std::string target = m_tls.url("/page", "localhost");
  const struct {
    const char* name;
    std::string proxy;
    std::string url;
    quint16 port;
    const char* reason;  // the start of the failure's proxy text
  } cases[] = {
      {"no credentials", "http://127.0.0.1:" + std::to_string(strict.port()), target, strict.port(),
       "Proxy refused the tunnel: 407 "},
      {"a port the proxy does not allow", strict.url(), target, strict.port(), "Proxy refused the tunnel: 403 "},
      {"wrong SOCKS5 password", "socks5h://user:wrong@127.0.0.1:" + std::to_string(socks.port()), target,
       socks.port(), "SOCKS5 proxy refused the user name or password"},
      {"nothing listens there", socks.url(), "https://127.0.0.1:" + std::to_string(closedPort) + "/", socks.port(),
       "SOCKS5 proxy refused: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto transport = through(c.proxy, c.url, m_ssl);
    const Outcome outcome = exchange(*transport, c.port, getRequest("localhost"));
    EXPECT_EQ(outcome.established, Io::Failed);
    EXPECT_EQ(outcome.failure.proxy.rfind(c.reason, 0), 0u) << outcome.failure.proxy;
  }
  EXPECT_TRUE(m_tls.requests().empty());
}

TEST_F(ProxyTunnelTest, BytesThatCameWithTheProxysAnswerAreTheTunnelsFirst) {
  // A scripted proxy that answers the CONNECT and the request at once, in one write.
  FixtureServer proxy;
  proxy.route("a.test:80", ScriptedResponse::sendKeepOpen(QByteArray("HTTP/1.1 200 OK\r\n\r\n") + kPage));
  ASSERT_TRUE(proxy.start());
  auto tunnel = std::make_unique<ProxyTunnel>(
      std::make_unique<PlainTransport>(),
      std::make_unique<ConnectTunnel>(originOfUrl("http://a.test/"),
                                      proxyFrom("http://127.0.0.1:" + std::to_string(proxy.port())), ""));
  ASSERT_EQ(tunnel->connect(QHostAddress::LocalHost, proxy.port()), 0);
  Io established = Io::Failed;
  waitFor([&] {
    established = tunnel->establish();
    return established != Io::WantRead && established != Io::WantWrite;
  });
  ASSERT_EQ(established, Io::Done);
  // The first read comes from what the answer brought: no socket readiness needed.
  EXPECT_TRUE(tunnel->hasBufferedBytes());
  char buffer[1024];
  size_t received = 0;
  ASSERT_EQ(tunnel->read(buffer, sizeof buffer, received), Io::Done);
  EXPECT_EQ(std::string(buffer, received), kPage);
  EXPECT_FALSE(tunnel->hasBufferedBytes());
}
