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

std::unique_ptr<Transport> tunnelTo(const Origin& target, const ProxyServer& proxy,
                                    std::unique_ptr<Transport> toProxy = std::make_unique<PlainTransport>()) {
  std::unique_ptr<ProxyHandshake> handshake;
  if (proxy.kind == ProxyServer::Kind::Socks5h)
    handshake = std::make_unique<Socks5Handshake>(Socks5Handshake::toName(proxy, target.host, target.port));
  else if (proxy.kind == ProxyServer::Kind::Socks5)
    handshake = std::make_unique<Socks5Handshake>(Socks5Handshake::toAddress(proxy, {127, 0, 0, 1}, target.port));
  else
    handshake = std::make_unique<ConnectTunnel>(target, proxy, "Trelvo-test");
  return std::make_unique<ProxyTunnel>(std::move(toProxy), std::move(handshake));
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
  const ProxyServer server = proxyFrom(proxy.url());

  const Origin tlsTarget = originOfUrl(m_tls.url("/", "localhost"));
  TlsTransport tls(m_ssl, tlsTarget.peerName, tlsTarget.port, tunnelTo(tlsTarget, server));
  const Outcome overTls = exchange(tls, proxy.port(), getRequest("localhost"));
  EXPECT_EQ(overTls.established, Io::Done) << overTls.failure.tls << overTls.failure.proxy;
  EXPECT_EQ(overTls.received, kPage);

  const Origin plainTarget = originOfUrl(m_plain.url("/"));
  auto plain = tunnelTo(plainTarget, server);
  EXPECT_EQ(exchange(*plain, proxy.port(), getRequest("127.0.0.1")).received, kPage);
  ASSERT_EQ(m_tls.requests().size(), 1u);
  EXPECT_TRUE(m_tls.requests()[0].bytes.startsWith("GET /page HTTP/1.1\r\n"));
  EXPECT_TRUE(proxy.output().contains("CONNECT localhost:" + QByteArray::number(m_tls.port())));
}

TEST_F(ProxyTunnelTest, TlsToAnHttpsProxyCarriesTheTargetsTls) {
  TRELVO_NEED_PROGRAM("tinyproxy", "tinyproxy");
  TRELVO_NEED_PROGRAM("socat", "socat");
  HttpsProxy proxy;
  ASSERT_TRUE(proxy.start(m_ca.issueServerIdentity(), {"user", "pw", {}})) << proxy.output().toStdString();
  const ProxyServer server = proxyFrom(proxy.url());
  const Origin target = originOfUrl(m_tls.url("/", "localhost"));
  auto toProxy = std::make_unique<TlsTransport>(m_ssl, server.host, server.port);
  TlsTransport inner(m_ssl, target.peerName, target.port, tunnelTo(target, server, std::move(toProxy)));
  const Outcome outcome = exchange(inner, proxy.port(), getRequest("localhost"));
  EXPECT_EQ(outcome.established, Io::Done) << outcome.failure.tls << outcome.failure.proxy;
  EXPECT_EQ(outcome.received, kPage);
  EXPECT_EQ(m_tls.requests().size(), 1u);
}

TEST_F(ProxyTunnelTest, Socks5ByNameAndByAddressThroughMicrosocks) {
  TRELVO_NEED_PROGRAM("microsocks", "microsocks");
  Socks5Proxy proxy;
  ASSERT_TRUE(proxy.start("user", "pw")) << proxy.output().toStdString();
  const Origin tlsTarget = originOfUrl(m_tls.url("/", "localhost"));
  TlsTransport byName(m_ssl, tlsTarget.peerName, tlsTarget.port, tunnelTo(tlsTarget, proxyFrom(proxy.url(true))));
  EXPECT_EQ(exchange(byName, proxy.port(), getRequest("localhost")).received, kPage);

  const Origin plainTarget = originOfUrl(m_plain.url("/"));
  auto byAddress = tunnelTo(plainTarget, proxyFrom(proxy.url(false)));
  EXPECT_EQ(exchange(*byAddress, proxy.port(), getRequest("127.0.0.1")).received, kPage);
  EXPECT_EQ(m_tls.requests().size(), 1u);
  EXPECT_EQ(m_plain.requests().size(), 1u);
}

TEST_F(ProxyTunnelTest, RefusalsAreTheProxysReason) {
  TRELVO_NEED_PROGRAM("tinyproxy", "tinyproxy");
  TRELVO_NEED_PROGRAM("microsocks", "microsocks");
  TinyProxy strict;
  ASSERT_TRUE(strict.start({"user", "pw", {443}})) << strict.output().toStdString();
  Socks5Proxy socks;
  ASSERT_TRUE(socks.start("user", "pw")) << socks.output().toStdString();
  const Origin target = originOfUrl(m_plain.url("/"));
  const std::string socksWrong = "socks5h://user:wrong@127.0.0.1:" + std::to_string(socks.port());
  const struct {
    const char* name;
    std::string proxy;
    quint16 port;
    const char* reason;  // the start of the failure's proxy text
  } cases[] = {
      {"no credentials", "http://127.0.0.1:" + std::to_string(strict.port()), strict.port(),
       "Proxy refused the tunnel: 407 "},
      {"a port the proxy does not allow", strict.url(), strict.port(), "Proxy refused the tunnel: 403 "},
      {"wrong SOCKS5 password", socksWrong, socks.port(), "SOCKS5 proxy refused the user name or password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tunnel = tunnelTo(target, proxyFrom(c.proxy));
    const Outcome outcome = exchange(*tunnel, c.port, getRequest("127.0.0.1"));
    EXPECT_EQ(outcome.established, Io::Failed);
    EXPECT_EQ(outcome.failure.proxy.rfind(c.reason, 0), 0u) << outcome.failure.proxy;
  }
  EXPECT_TRUE(m_plain.requests().empty());
}

TEST_F(ProxyTunnelTest, BytesThatCameWithTheProxysAnswerAreTheTunnelsFirst) {
  // A scripted proxy that answers the CONNECT and the request at once, in one write.
  FixtureServer proxy;
  proxy.route("a.test:80", ScriptedResponse::sendKeepOpen(QByteArray("HTTP/1.1 200 OK\r\n\r\n") + kPage));
  ASSERT_TRUE(proxy.start());
  const Origin target = originOfUrl("http://a.test/");
  auto tunnel = tunnelTo(target, proxyFrom("http://127.0.0.1:" + std::to_string(proxy.port())));
  const Outcome outcome = [&] {
    Outcome result;
    tunnel->connect(QHostAddress::LocalHost, proxy.port());
    waitFor([&] {
      result.established = tunnel->establish();
      return result.established != Io::WantRead && result.established != Io::WantWrite;
    });
    char buffer[1024];
    size_t received = 0;
    // The first read comes from what the answer brought: no socket readiness needed.
    EXPECT_TRUE(tunnel->hasBufferedBytes());
    if (tunnel->read(buffer, sizeof buffer, received) == Io::Done) result.received.assign(buffer, received);
    return result;
  }();
  EXPECT_EQ(outcome.established, Io::Done);
  EXPECT_EQ(outcome.received, kPage);
  EXPECT_FALSE(tunnel->hasBufferedBytes());
}
