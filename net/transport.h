// Transport: the connection a request travels on, as the HTTP client sees it:
// plain TCP on our own non-blocking socket (PlainTransport), TLS over such
// a socket (TlsTransport), or a tunnel through a proxy (ProxyTunnel) under
// either. It connects, establishes (the connect's outcome,
// then the TLS handshake), writes and reads bytes; each call returns at once
// and says what it needs before it can go on (the socket readable or
// writable), that the peer has closed, or that it failed and why. The client
// keeps the state machine, watches descriptor() for readiness and decides
// what a failure means for the request; a transport raises no events.
//
// Destroying a transport closes its connection with a reset (no TLS goodbye
// either): a body left unread is abandoned anyway, and no TIME_WAIT is left
// behind, so a long scan of one server cannot run out of ports.
#pragma once

#include <QtGlobal>
#include <cstddef>
#include <string>

class QHostAddress;

// A system error as a row's reason gives it: "Connection refused (Error #111)".
std::string systemErrorText(int error);

class Transport {
 public:
  // How a call ended.
  enum class Io {
    Done,       // established, or bytes moved (the count in the call's out parameter)
    WantRead,   // call again once the socket can be read
    WantWrite,  // call again once the socket can be written
    // The peer has gone. From read(): the end of its stream. From write() or
    // establish(): it reset the connection (failure().systemError says how),
    // and what it sent before the reset may still be read.
    Closed,
    Failed,     // failure() says why; the connection is of no more use
  };
  // Why a call failed or the peer went.
  struct Failure {
    int systemError = 0;  // an errno value (ECONNRESET, EPIPE, ...), when the socket failed
    std::string tls;      // when TLS failed: why, the text after "SSL handshake failed - "
    std::string proxy;    // when the proxy refused or broke the tunnel: why, for the URL's row
  };

  virtual ~Transport() = default;
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Opens a non-blocking socket and starts connecting to address and port:
  // 0, or the errno of the socket or connect call that failed. Once the
  // socket can be written, establish() tells how the connect went.
  virtual int connect(const QHostAddress& address, quint16 port) = 0;
  // The socket to watch; -1 before connect().
  virtual int descriptor() const = 0;
  // The socket has signalled readiness: call before the calls of that event.
  virtual void readinessEvent() {}
  // Makes the connection ready for the request: first called once the socket
  // can be written after connect(), then again as it asks.
  virtual Io establish() = 0;
  virtual Io write(const char* data, size_t size, size_t& written) = 0;
  virtual Io read(char* data, size_t size, size_t& received) = 0;
  // After a read that gave bytes: whether more may wait inside the transport
  // where the socket's readiness does not show them, so read again at once.
  virtual bool readsOnAfterBytes() const { return false; }
  // Whether received bytes wait inside the transport already (read before
  // waiting for the socket).
  virtual bool hasBufferedBytes() const { return false; }
  // An established connection that has been idle between requests: whether
  // it can carry the next one (the peer has neither closed it nor sent
  // anything unasked).
  virtual bool idleIntact() = 0;

  const Failure& failure() const { return m_failure; }

 protected:
  Transport() = default;
  Io fail(int systemError) {
    m_failure = {systemError, {}, {}};
    return Io::Failed;
  }
  Io failTls(std::string reason) {
    m_failure = {0, std::move(reason), {}};
    return Io::Failed;
  }
  Io closed(int systemError) {
    m_failure = {systemError, {}, {}};
    return Io::Closed;
  }
  Io failProxy(std::string reason) {
    m_failure = {0, {}, std::move(reason)};
    return Io::Failed;
  }
  // How a transport below this one ended a call: the same, for the same reason.
  Io passOn(Io io, const Transport& below) {
    m_failure = below.failure();
    return io;
  }

 private:
  Failure m_failure;
};
