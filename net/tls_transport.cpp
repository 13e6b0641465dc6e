#include "net/tls_transport.h"

#include <algorithm>
#include <cerrno>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

TlsTransport::TlsTransport(SslContext& ssl, std::string peerName, quint16 port)
    : m_ssl(ssl), m_peerName(std::move(peerName)), m_port(port) {
  auto socket = std::make_unique<PlainTransport>();
  m_socket = socket.get();
  m_below = std::move(socket);
}

TlsTransport::TlsTransport(SslContext& ssl, std::string peerName, quint16 port, std::unique_ptr<Transport> below)
    : m_ssl(ssl), m_peerName(std::move(peerName)), m_port(port), m_below(std::move(below)) {}

TlsTransport::~TlsTransport() {
  // The socket stays the transport's below, which closes it after this.
  if (m_tls) m_ssl.release(m_tls, m_handshakeDone && !m_broken);
}

void TlsTransport::readinessEvent() {
  m_below->readinessEvent();
  // What OpenSSL may take from the socket before we are back in the event loop.
  if (m_tls) SslContext::renewReadBudget(m_tls);
}

bool TlsTransport::hasBufferedBytes() const {
  return (m_tls && SSL_has_pending(m_tls)) || m_below->hasBufferedBytes();
}

Transport::Io TlsTransport::establish() {
  if (!m_tls) {
    if (m_socket) {
      if (const int error = m_socket->connectOutcome()) return fail(error);
    } else {
      // The tunnel first (and the TLS to the proxy under it).
      const Io below = m_below->establish();
      if (below != Io::Done) return passOn(below, *m_below);
    }
    // The request follows the handshake's last flight at once; held back for
    // the server's acknowledgement of that flight (Nagle), it would wait out
    // the server's delayed-ACK timer, tens of milliseconds a request.
    const int noDelay = 1;
    ::setsockopt(m_below->descriptor(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    m_tls = m_socket ? m_ssl.connection(m_socket->descriptor(), m_peerName, m_port)
                     : m_ssl.connection(*m_below, m_peerName, m_port);
    if (!m_tls) return failTls(SslContext::handshakeFailure(nullptr, SSL_ERROR_SSL, 0));
  }
  ERR_clear_error();
  errno = 0;
  const int result = SSL_connect(m_tls);
  if (result == 1) {
    // The certificate verified during the handshake; a resumed session must
    // still be within its chain's dates.
    std::string refused = m_ssl.checkResumed(m_tls);
    if (!refused.empty()) return failTls(std::move(refused));
    m_handshakeDone = true;
    return Io::Done;
  }
  const int systemError = errno;
  const int error = SSL_get_error(m_tls, result);
  if (error == SSL_ERROR_WANT_READ) return Io::WantRead;
  if (error == SSL_ERROR_WANT_WRITE) return Io::WantWrite;
  // A server that resets the connection before sending a byte has not failed
  // a handshake: it is the reset a plain request meets, however far our hello got.
  if (error == SSL_ERROR_SYSCALL && (systemError == ECONNRESET || systemError == EPIPE) &&
      SslContext::bytesReceived(m_tls) == 0)
    return fail(systemError);
  return failTls(SslContext::handshakeFailure(m_tls, error, systemError));
}

Transport::Io TlsTransport::write(const char* data, size_t size, size_t& written) {
  written = 0;
  ERR_clear_error();
  errno = 0;
  const int sent = SSL_write(m_tls, data, static_cast<int>(std::min<size_t>(size, 1 << 30)));
  if (sent > 0) {
    written = static_cast<size_t>(sent);
    return Io::Done;
  }
  const int systemError = errno;
  const int error = SSL_get_error(m_tls, sent);
  // Waiting for room, or for the other side to speak first.
  if (error == SSL_ERROR_WANT_READ) return Io::WantRead;
  if (error == SSL_ERROR_WANT_WRITE) return Io::WantWrite;
  if (error == SSL_ERROR_SYSCALL) {
    const int failed = systemError ? systemError : ECONNRESET;
    return failed == ECONNRESET || failed == EPIPE ? closed(failed) : fail(failed);
  }
  if (error == SSL_ERROR_SSL) m_broken = true;
  if (const Io refused = refusedWithoutCertificate(error, systemError); refused != Io::Done) return refused;
  // Nothing more can be read after this either.
  return fail(ECONNRESET);
}

Transport::Io TlsTransport::read(char* data, size_t size, size_t& received) {
  received = 0;
  ERR_clear_error();
  errno = 0;
  const int got = SSL_read(m_tls, data, static_cast<int>(size));
  if (got > 0) {
    m_received = true;
    received = static_cast<size_t>(got);
    return Io::Done;
  }
  const int systemError = errno;
  const int error = SSL_get_error(m_tls, got);
  if (error == SSL_ERROR_WANT_READ) return Io::WantRead;
  if (error == SSL_ERROR_WANT_WRITE) return Io::WantWrite;
  if (const Io refused = refusedWithoutCertificate(error, systemError); refused != Io::Done) return refused;
  if (error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && systemError == 0)) return closed(0);
  if (error == SSL_ERROR_SSL) m_broken = true;
  return fail(error == SSL_ERROR_SYSCALL ? systemError : EIO);
}

Transport::Io TlsTransport::refusedWithoutCertificate(int error, int systemError) {
  if (m_received || !SslContext::certificateRequested(m_tls)) return Io::Done;
  if (error == SSL_ERROR_SSL) m_broken = true;
  return failTls(SslContext::handshakeFailure(m_tls, error, systemError));
}

bool TlsTransport::idleIntact() {
  if (!m_handshakeDone || m_broken || SSL_has_pending(m_tls)) return false;
  // A record that came while idle may be one the server sends unasked (a
  // session ticket, a key update), which OpenSSL takes without a byte for
  // us: the connection still serves. Data, an alert or the close do not.
  if (!m_socket && m_below->hasBufferedBytes()) return false;
  for (int records = 0; records < 8; ++records) {
    char byte;
    const ssize_t peeked = ::recv(m_below->descriptor(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked == -1) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (peeked == 0) return false;
    SslContext::renewReadBudget(m_tls);
    ERR_clear_error();
    const int got = SSL_read(m_tls, &byte, 1);
    const int error = got > 0 ? SSL_ERROR_NONE : SSL_get_error(m_tls, got);
    if (error == SSL_ERROR_SSL) m_broken = true;
    if (error != SSL_ERROR_WANT_READ) return false;
  }
  return false;
}
