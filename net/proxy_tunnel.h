// ProxyTunnel: a transport through a proxy to the target: it connects to the
// proxy on the transport below (plain TCP, or TLS to an HTTPS proxy), opens
// the tunnel with a ProxyHandshake (CONNECT or SOCKS5) as the last step of
// establish(), and from then on carries the target's bytes as if it were the
// connection to the target itself; a TlsTransport over it speaks TLS to the
// target. A refusal of the proxy's is a failure whose proxy text is the
// reason for the URL's row, as is a proxy that cannot be reached ("Proxy
// unreachable: ...") or whose TLS handshake fails ("Proxy TLS handshake
// failed - ...").
#pragma once

#include <QHostAddress>
#include <memory>
#include <string>

#include "net/proxy_config.h"
#include "net/proxy_handshake.h"
#include "net/ssl_context.h"
#include "net/transport.h"

class ProxyTunnel : public Transport {
 public:
  ProxyTunnel(std::unique_ptr<Transport> toProxy, std::unique_ptr<ProxyHandshake> handshake);

  int connect(const QHostAddress& address, quint16 port) override { return m_below->connect(address, port); }
  int descriptor() const override { return m_below->descriptor(); }
  void readinessEvent() override { m_below->readinessEvent(); }
  // The connection to the proxy, then the handshake, until the tunnel is open.
  Io establish() override;
  Io write(const char* data, size_t size, size_t& written) override;
  Io read(char* data, size_t size, size_t& received) override;
  bool readsOnAfterBytes() const override { return !m_leftover.empty() || m_below->readsOnAfterBytes(); }
  bool hasBufferedBytes() const override { return !m_leftover.empty() || m_below->hasBufferedBytes(); }
  bool idleIntact() override { return m_leftover.empty() && m_below->idleIntact(); }

  // The connection to the proxy has been made (a failure before it means the
  // proxy could not be reached).
  bool reachedProxy() const { return m_reachedProxy; }
  // The tunnel is open.
  bool open() const { return m_handshake->step() == ProxyHandshake::Step::Open; }

 private:
  std::unique_ptr<Transport> m_below;
  std::unique_ptr<ProxyHandshake> m_handshake;
  bool m_reachedProxy = false;
  std::string m_pending;  // handshake bytes not yet written
  std::string m_leftover;  // the tunnel's first bytes, which came with the proxy's answer
  size_t m_leftoverRead = 0;
};

// The transport a request on route travels on, not yet connected: connect it
// to the route's first hop (the target straight, else the proxy's endpoint).
// Straight: plain, or TLS for https. Absolute-form: plain or TLS to the
// proxy. A tunnel: CONNECT (with agent as its User-Agent) or SOCKS5 over
// plain or TLS to the proxy, and TLS inside for an https target. A socks5://
// proxy takes the target by address: targetAddress, looked up here (a
// socks5h:// proxy takes the name; an address in the URL goes as an address
// either way).
std::unique_ptr<Transport> transportFor(const ProxyRoute& route, SslContext& ssl, const std::string& agent,
                                        const QHostAddress& targetAddress = QHostAddress());
