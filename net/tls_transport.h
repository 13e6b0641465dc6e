// TlsTransport: TLS from OpenSSL (SslContext) over a PlainTransport socket,
// for https, or over another transport: a proxy tunnel (the target's TLS
// inside it), or the TLS to an HTTPS proxy that the tunnel runs in. The handshake verifies the server (or resumes a session still
// within its chain's dates); OpenSSL reads the socket through SslContext's
// limit of kReadBudget bytes a readiness event. The SslContext must outlive
// the transport.
//
// Failures keep the reasons a user knows: a server that resets before
// sending a byte gives the reset, as a plain request meets it; a server that
// wants a client certificate refuses our empty one (with TLS 1.3 only once
// our side of the handshake is done, in place of the response), and that
// failure is the handshake's, saying that it asked for one.
#pragma once

#include <memory>
#include <string>

#include "net/plain_transport.h"
#include "net/ssl_context.h"

class TlsTransport : public Transport {
 public:
  // peerName: the host as connected to (a name's ASCII form, or the address),
  // checked against the certificate and named to the server.
  TlsTransport(SslContext& ssl, std::string peerName, quint16 port);
  // The same over below, which is connected and established through this
  // transport's calls first.
  TlsTransport(SslContext& ssl, std::string peerName, quint16 port, std::unique_ptr<Transport> below);
  ~TlsTransport() override;  // no TLS goodbye; the socket closes with a reset

  int connect(const QHostAddress& address, quint16 port) override { return m_below->connect(address, port); }
  int descriptor() const override { return m_below->descriptor(); }
  void readinessEvent() override;
  Io establish() override;
  Io write(const char* data, size_t size, size_t& written) override;
  Io read(char* data, size_t size, size_t& received) override;
  // OpenSSL may hold decrypted bytes the socket no longer signals.
  bool readsOnAfterBytes() const override { return true; }
  bool hasBufferedBytes() const override;
  bool idleIntact() override;

 private:
  // After a failed call (error as SSL_get_error gave it, systemError as errno
  // was): when the server asked for a client certificate and no byte of a
  // response has come, this is the handshake failing, and gives Failed with
  // its reason; otherwise gives Done, and the caller goes on.
  Io refusedWithoutCertificate(int error, int systemError);

  SslContext& m_ssl;
  std::string m_peerName;
  quint16 m_port;
  // The socket, or the transport the TLS runs over; m_socket is it when it
  // is our own socket.
  std::unique_ptr<Transport> m_below;
  PlainTransport* m_socket = nullptr;
  SSL* m_tls = nullptr;
  bool m_handshakeDone = false;  // verified (or resumed in date) and ready for the request
  bool m_broken = false;         // the server broke a TLS rule: its session is not resumed
  bool m_received = false;       // a byte of a response has come
};
