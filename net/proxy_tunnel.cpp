#include "net/proxy_tunnel.h"

#include <algorithm>
#include <cstring>

#include "net/plain_transport.h"
#include "net/tls_transport.h"

ProxyTunnel::ProxyTunnel(std::unique_ptr<Transport> toProxy, std::unique_ptr<ProxyHandshake> handshake)
    : m_below(std::move(toProxy)), m_handshake(std::move(handshake)) {}

Transport::Io ProxyTunnel::establish() {
  if (!m_reachedProxy) {
    const Io io = m_below->establish();
    if (io == Io::WantRead || io == Io::WantWrite) return io;
    // A failure before the tunnel is the proxy's, and said so: the row must
    // not blame the server, which was never reached.
    const Failure& failure = m_below->failure();
    if (io == Io::Failed && !failure.tls.empty()) return failProxy("Proxy TLS handshake failed - " + failure.tls);
    if (io != Io::Done) return failProxy("Proxy unreachable: " + systemErrorText(failure.systemError));
    m_reachedProxy = true;
  }
  for (;;) {
    m_pending += m_handshake->takeOutput();
    while (!m_pending.empty()) {
      size_t written = 0;
      const Io io = m_below->write(m_pending.data(), m_pending.size(), written);
      if (io == Io::Done) {
        m_pending.erase(0, written);
        continue;
      }
      if (io == Io::Closed) {
        // Nothing more goes out; its answer may still be there to read (a
        // refusal sent before it read ours).
        m_pending.clear();
        break;
      }
      return io == Io::Failed ? passOn(io, *m_below) : io;
    }
    switch (m_handshake->step()) {
      case ProxyHandshake::Step::Open:
        m_leftover = m_handshake->leftover();
        return Io::Done;
      case ProxyHandshake::Step::Failed:
        return failProxy(m_handshake->failure());
      case ProxyHandshake::Step::NeedBytes:
        break;
    }
    char buffer[4096];
    size_t received = 0;
    const Io io = m_below->read(buffer, sizeof buffer, received);
    if (io == Io::Done) {
      m_handshake->feed(std::string_view(buffer, received));
    } else if (io == Io::Closed) {
      m_handshake->close();
    } else if (io == Io::Failed) {
      return passOn(io, *m_below);
    } else {
      return io;
    }
  }
}

Transport::Io ProxyTunnel::write(const char* data, size_t size, size_t& written) {
  const Io io = m_below->write(data, size, written);
  return io == Io::Done || io == Io::WantRead || io == Io::WantWrite ? io : passOn(io, *m_below);
}

Transport::Io ProxyTunnel::read(char* data, size_t size, size_t& received) {
  if (m_leftoverRead < m_leftover.size()) {
    received = std::min(size, m_leftover.size() - m_leftoverRead);
    std::memcpy(data, m_leftover.data() + m_leftoverRead, received);
    m_leftoverRead += received;
    if (m_leftoverRead == m_leftover.size()) {
      m_leftover.clear();
      m_leftoverRead = 0;
    }
    return Io::Done;
  }
  const Io io = m_below->read(data, size, received);
  return io == Io::Done || io == Io::WantRead || io == Io::WantWrite ? io : passOn(io, *m_below);
}

namespace {

// The bytes of address, network order: 4 for IPv4, 16 for IPv6, none when null.
std::vector<std::uint8_t> addressBytes(const QHostAddress& address) {
  bool isIpv4 = false;
  const quint32 ipv4 = address.toIPv4Address(&isIpv4);
  if (isIpv4)
    return {static_cast<std::uint8_t>(ipv4 >> 24), static_cast<std::uint8_t>(ipv4 >> 16),
            static_cast<std::uint8_t>(ipv4 >> 8), static_cast<std::uint8_t>(ipv4)};
  if (address.protocol() != QAbstractSocket::IPv6Protocol) return {};
  const Q_IPV6ADDR ipv6 = address.toIPv6Address();
  return std::vector<std::uint8_t>(ipv6.c, ipv6.c + 16);
}

}  // namespace

std::unique_ptr<Transport> transportFor(const ProxyRoute& route, SslContext& ssl, const std::string& agent,
                                        const QHostAddress& targetAddress) {
  const Origin& target = route.target;
  if (route.way() == ProxyRoute::Way::Direct) {
    if (target.https) return std::make_unique<TlsTransport>(ssl, target.peerName, target.port);
    return std::make_unique<PlainTransport>();
  }
  const ProxyServer& proxy = *route.proxy;
  const Origin endpoint = proxy.endpoint();
  std::unique_ptr<Transport> toProxy;
  if (endpoint.https)
    toProxy = std::make_unique<TlsTransport>(ssl, endpoint.peerName, endpoint.port);
  else
    toProxy = std::make_unique<PlainTransport>();
  if (route.way() == ProxyRoute::Way::AbsoluteForm) return toProxy;

  std::unique_ptr<ProxyHandshake> handshake;
  if (!proxy.socks()) {
    handshake = std::make_unique<ConnectTunnel>(target, proxy, agent);
  } else if (target.isAddress) {
    handshake = std::make_unique<Socks5Handshake>(
        Socks5Handshake::toAddress(proxy, addressBytes(QHostAddress(QString::fromStdString(target.host))), target.port));
  } else if (proxy.kind == ProxyServer::Kind::Socks5h) {
    handshake = std::make_unique<Socks5Handshake>(Socks5Handshake::toName(proxy, target.host, target.port));
  } else {
    handshake = std::make_unique<Socks5Handshake>(Socks5Handshake::toAddress(proxy, addressBytes(targetAddress), target.port));
  }
  auto tunnel = std::make_unique<ProxyTunnel>(std::move(toProxy), std::move(handshake));
  if (target.https) return std::make_unique<TlsTransport>(ssl, target.peerName, target.port, std::move(tunnel));
  return tunnel;
}
