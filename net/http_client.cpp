#include "net/http_client.h"

#include <QHostAddress>
#include <QSocketNotifier>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/host_resolver.h"
#include "base/text_utils.h"

namespace {

constexpr qint64 kReadChunk = 16 * 1024;
// Requests run on the GUI thread only, and a chunk is consumed before any
// other client reads, so one buffer serves them all.
char readBuffer[kReadChunk];

quint64 lastSerial = 0;

bool allDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal number without sign, or -1 when the text is not one or too large.
std::int64_t parseCount(const std::string& text) {
  if (!allDigits(text)) return -1;
  return parseInteger<std::int64_t>(text).value_or(-1);
}

// Close with a reset: the body is abandoned anyway, and no TIME_WAIT is left
// behind, so a long scan of one server cannot run out of ports.
void resetOnClose(int fd) {
  const linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

}  // namespace

const char* httpStateName(HttpState state) {
  static const char* const names[kHttpStateCount] = {
      "httpReady",         "httpNotConnected",  "httpConnected",           "httpDnsLookup",
      "httpDnsLookupDone", "httpWaitingHeader", "httpWaitingBody",         "httpBodyReceived",
      "httpWaitingProxyConnect", "httpClosing", "httpAborting"};
  int index = static_cast<int>(state);
  return index >= 0 && index < kHttpStateCount ? names[index] : "";
}

// The request in flight, on our own non-blocking socket; over TLS an
// OpenSSL connection runs on the same socket.
struct HttpClient::Exchange {
  quint64 serial = 0;
  std::string method;
  UrlParts parts;
  std::string peerName;        // the host as connected to: a name's ASCII form, or the address
  bool https = false;
  quint16 port = 80;
  int lookupId = 0;
  int fd = -1;
  SSL* tls = nullptr;          // https: the TLS connection on fd
  bool tcpConnected = false;
  bool handshakeDone = false;  // https: verified (or resumed in date) and ready for the request
  bool tlsBroken = false;      // https: the server broke a TLS rule after the handshake
  bool requestSent = false;
  bool responseBegun = false;  // a byte of the response has arrived
  int writeError = 0;          // writing met a reset (errno): the request ends once what came before is read
  std::string outgoing;        // the request bytes
  size_t sent = 0;             // of outgoing, written so far
  std::int64_t headerBytes = 0;  // received bytes the response's reader took
};

HttpClient::HttpClient(QObject* owner, SslContext& ssl, HttpClientEvents& events)
    : QObject(owner), m_ssl(ssl), m_events(events) {}

HttpClient::~HttpClient() {
  if (!m_exchange) return;
  if (m_exchange->lookupId) HostResolver::shared().cancel(m_exchange->lookupId);
  closeSocket(*m_exchange);
}

void HttpClient::getAsync() { start("GET"); }

void HttpClient::headAsync() { start("HEAD"); }

void HttpClient::abort() {
  if (m_exchange) finish();
}

void HttpClient::release() { deleteLater(); }

bool HttpClient::running(quint64 serial) const {
  return m_exchange && m_exchange->serial == serial;
}

void HttpClient::setState(HttpState state) {
  if (m_state == state) return;
  m_state = state;
  m_events.onStateChange(*this);
}

void HttpClient::forgetResponse() {
  if (m_exchange) return;
  m_response.reset();
  m_failed = false;
  m_statusCode = 0;
  m_reason = std::string();
}

void HttpClient::start(const char* method) {
  if (m_exchange) return;  // one request at a time
  forgetResponse();
  auto exchange = std::make_unique<Exchange>();
  exchange->serial = ++lastSerial;
  exchange->method = method;
  exchange->parts = splitUrl(m_url);
  m_protocol = exchange->parts.protocol;
  m_hostName = exchange->parts.host;
  m_documentName = exchange->parts.document;
  quint64 serial = exchange->serial;
  m_exchange = std::move(exchange);
  setState(HttpState::httpNotConnected);
  if (!running(serial)) return;
  // The work starts from the event loop: a request never ends inside the
  // call that started it, so a slot refilled from request done cannot recurse.
  QMetaObject::invokeMethod(this, [this, serial] { begin(serial); }, Qt::QueuedConnection);
}

void HttpClient::begin(quint64 serial) {
  if (!running(serial)) return;
  Exchange& exchange = *m_exchange;
  const UrlParts& parts = exchange.parts;
  if (parts.protocol != "http" && parts.protocol != "https") {
    fail(501, "Protocol \"" + parts.scheme + "\" not implemented");
    return;
  }
  exchange.https = parts.protocol == "https";
  exchange.port = exchange.https ? 443 : 80;
  if (!parts.port.empty()) {
    std::int64_t port = parseCount(parts.port);
    if (port < 1 || port > 65535) {
      fail(404, "Invalid port number: " + parts.port);
      return;
    }
    exchange.port = static_cast<quint16>(port);
  }
  if (parts.host.empty()) {
    fail(404, "Host name is empty");
    return;
  }
  // Such a byte would reach the Host line (a name server would refuse it anyway).
  if (hasControlOrBlank(parts.host)) {
    fail(404, "Invalid host name: " + parts.host);
    return;
  }
  QHostAddress literal;
  if (literal.setAddress(QString::fromStdString(parts.host))) {
    // An address needs no lookup (a lookup of it would even ask for its name).
    exchange.peerName = parts.host;
    setState(HttpState::httpDnsLookup);
    if (!running(serial)) return;
    HostLookupResult result;
    result.outcome = HostLookupResult::Outcome::Found;
    result.address = literal;
    lookupReturned(result);
    return;
  }
  QByteArray ace = QUrl::toAce(QString::fromUtf8(parts.host.data(), static_cast<qsizetype>(parts.host.size())));
  if (ace.isEmpty() || ace.size() > 253) {
    fail(404, "Invalid host name: " + parts.host);
    return;
  }
  exchange.peerName = ace.toStdString();
  setState(HttpState::httpDnsLookup);
  if (!running(serial)) return;
  m_exchange->lookupId = HostResolver::shared().lookup(
      m_exchange->peerName, [this, serial](const HostLookupResult& result) {
        if (!running(serial)) return;
        m_exchange->lookupId = 0;
        lookupReturned(result);
      });
}

void HttpClient::lookupReturned(const HostLookupResult& result) {
  quint64 serial = m_exchange->serial;
  setState(HttpState::httpDnsLookupDone);
  if (!running(serial)) return;
  switch (result.outcome) {
    case HostLookupResult::Outcome::NotFound:
      fail(404, "can't resolve hostname to IP address");
      return;
    case HostLookupResult::Outcome::BadName:
      fail(404, result.error);
      return;
    case HostLookupResult::Outcome::Found:
      connectTo(result.address);
      return;
  }
}

void HttpClient::connectTo(const QHostAddress& address) {
  Exchange& exchange = *m_exchange;
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (address.protocol() == QAbstractSocket::IPv6Protocol) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(exchange.port);
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
    if (const QString scope = address.scopeId(); !scope.isEmpty()) {
      bool numeric = false;
      in6->sin6_scope_id = scope.toUInt(&numeric);
      if (!numeric) in6->sin6_scope_id = ::if_nametoindex(scope.toLatin1().constData());
    }
    length = sizeof(sockaddr_in6);
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(exchange.port);
    in4->sin_addr.s_addr = htonl(address.toIPv4Address());
    length = sizeof(sockaddr_in);
  }
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd == -1) {
    failWithError(errno, true);
    return;
  }
  exchange.fd = fd;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&storage), length) == -1 && errno != EINPROGRESS) {
    failWithError(errno, true);
    return;
  }
  if (!m_readNotifier) {
    // The descriptor check drops an activation that was queued for a
    // request which has ended since.
    m_readNotifier = new QSocketNotifier(QSocketNotifier::Read, this);
    m_writeNotifier = new QSocketNotifier(QSocketNotifier::Write, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, [this](QSocketDescriptor socket) {
      if (m_exchange && m_exchange->fd == static_cast<int>(socket)) socketReadable();
    });
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this](QSocketDescriptor socket) {
      if (m_exchange && m_exchange->fd == static_cast<int>(socket)) socketWritable();
    });
  }
  m_readNotifier->setSocket(fd);
  m_writeNotifier->setSocket(fd);
  m_writeNotifier->setEnabled(true);  // the connect has finished, one way or the other
}

void HttpClient::closeSocket(Exchange& exchange) {
  if (exchange.tls) {
    // No TLS goodbye goes out: the body is abandoned anyway. The socket stays ours.
    m_ssl.release(exchange.tls, exchange.handshakeDone && !exchange.tlsBroken);
    exchange.tls = nullptr;
  }
  if (exchange.fd == -1) return;
  if (m_readNotifier) {  // none yet when the first connect call failed
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
  }
  resetOnClose(exchange.fd);
  ::close(exchange.fd);
  exchange.fd = -1;
}

void HttpClient::socketWritable() {
  Exchange& exchange = *m_exchange;
  if (exchange.tls) SslContext::renewReadBudget(exchange.tls);
  if (exchange.tcpConnected) {
    if (exchange.tls && !exchange.handshakeDone)
      continueHandshake();
    else
      writeOut();
    return;
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(exchange.fd, SOL_SOCKET, SO_ERROR, &error, &size) == -1) error = errno;
  // A reset can only end a connection that was made: the server may have
  // answered before it, as it may after our request went out.
  if (error == ECONNRESET && !exchange.https) {
    exchange.tcpConnected = true;
    m_readNotifier->setEnabled(true);
    writeFailed(error);
    return;
  }
  if (error) {
    failWithError(error, false);
    return;
  }
  exchange.tcpConnected = true;
  m_writeNotifier->setEnabled(false);
  m_readNotifier->setEnabled(true);
  if (!exchange.https) {
    sendRequest();
    return;
  }
  // The request follows the handshake's last flight at once; held back for
  // the server's acknowledgement of that flight (Nagle), it would wait out
  // the server's delayed-ACK timer, tens of milliseconds a request.
  const int noDelay = 1;
  ::setsockopt(exchange.fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  exchange.tls = m_ssl.connection(exchange.fd, exchange.peerName, exchange.port);
  if (!exchange.tls) {
    fail(404, "SSL handshake failed - " + SslContext::handshakeFailure(nullptr, SSL_ERROR_SSL, 0));
    return;
  }
  continueHandshake();
}

void HttpClient::socketReadable() {
  Exchange& exchange = *m_exchange;
  if (!exchange.tls) {
    readPlain();
    return;
  }
  // What OpenSSL may take from the socket before we are back in the event loop.
  SslContext::renewReadBudget(exchange.tls);
  if (!exchange.handshakeDone) {
    continueHandshake();
    return;
  }
  quint64 serial = exchange.serial;
  readTls();
  // A write that waited for the other side to speak first.
  if (running(serial) && m_exchange->sent < m_exchange->outgoing.size()) writeOut();
}

void HttpClient::continueHandshake() {
  Exchange& exchange = *m_exchange;
  ERR_clear_error();
  errno = 0;
  const int result = SSL_connect(exchange.tls);
  if (result == 1) {
    // The certificate verified during the handshake; a resumed session must
    // still be within its chain's dates.
    const std::string refused = m_ssl.checkResumed(exchange.tls);
    if (!refused.empty()) {
      fail(404, "SSL handshake failed - " + refused);
      return;
    }
    exchange.handshakeDone = true;
    sendRequest();
    return;
  }
  const int systemError = errno;
  const int error = SSL_get_error(exchange.tls, result);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
    m_writeNotifier->setEnabled(error == SSL_ERROR_WANT_WRITE);
    return;
  }
  // A server that resets the connection before sending a byte has not failed
  // a handshake: it is the reset a plain request meets, however far our hello got.
  if (error == SSL_ERROR_SYSCALL && (systemError == ECONNRESET || systemError == EPIPE) &&
      SslContext::bytesReceived(exchange.tls) == 0) {
    socketFailed(systemError, false);
    return;
  }
  fail(404, "SSL handshake failed - " + SslContext::handshakeFailure(exchange.tls, error, systemError));
}

void HttpClient::writeOut() {
  Exchange& exchange = *m_exchange;
  while (exchange.sent < exchange.outgoing.size()) {
    const char* data = exchange.outgoing.data() + exchange.sent;
    const size_t size = exchange.outgoing.size() - exchange.sent;
    if (exchange.tls) {
      ERR_clear_error();
      errno = 0;
      const int written = SSL_write(exchange.tls, data, static_cast<int>(std::min<size_t>(size, 1 << 30)));
      if (written > 0) {
        exchange.sent += static_cast<size_t>(written);
        continue;
      }
      const int systemError = errno;
      const int error = SSL_get_error(exchange.tls, written);
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        // Waiting for room, or for the other side (read notifier, always on).
        m_writeNotifier->setEnabled(error == SSL_ERROR_WANT_WRITE);
        return;
      }
      if (error == SSL_ERROR_SYSCALL) {
        writeFailed(systemError ? systemError : ECONNRESET);
        return;
      }
      if (error == SSL_ERROR_SSL) exchange.tlsBroken = true;
      if (refusedWithoutCertificate(error, systemError)) return;
      socketFailed(ECONNRESET, false);
      return;
    }
    const ssize_t written = ::send(exchange.fd, data, size, MSG_NOSIGNAL);
    if (written >= 0) {
      exchange.sent += static_cast<size_t>(written);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      m_writeNotifier->setEnabled(true);
      return;
    } else if (errno != EINTR) {
      writeFailed(errno);
      return;
    }
  }
  m_writeNotifier->setEnabled(false);
}

void HttpClient::writeFailed(int error) {
  Exchange& exchange = *m_exchange;
  if (error != ECONNRESET && error != EPIPE) {
    socketFailed(error, false);
    return;
  }
  exchange.writeError = error;
  exchange.sent = exchange.outgoing.size();  // nothing more goes out
  m_writeNotifier->setEnabled(false);
  if (exchange.tls)
    readTls();
  else
    readPlain();
}

void HttpClient::readPlain() {
  const std::int64_t room = std::min<std::int64_t>(kMaxHeaderBytes - m_exchange->headerBytes, kReadChunk);
  const ssize_t received = ::recv(m_exchange->fd, readBuffer, static_cast<size_t>(room), 0);
  if (received > 0) {
    m_exchange->responseBegun = true;
    consume(readBuffer, static_cast<size_t>(received));
  } else if (received == 0) {
    if (m_exchange->writeError && !m_exchange->responseBegun)
      socketFailed(m_exchange->writeError, false);
    else
      endOfStream();
  } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    socketFailed(errno, false);
  }
}

void HttpClient::readTls() {
  quint64 serial = m_exchange->serial;
  // OpenSSL may hold decrypted bytes the socket no longer signals: read
  // until it asks for more from the socket.
  while (running(serial)) {
    Exchange& exchange = *m_exchange;
    const std::int64_t room = std::min<std::int64_t>(kMaxHeaderBytes - exchange.headerBytes, kReadChunk);
    ERR_clear_error();
    errno = 0;
    const int received = SSL_read(exchange.tls, readBuffer, static_cast<int>(room));
    if (received > 0) {
      exchange.responseBegun = true;
      consume(readBuffer, static_cast<size_t>(received));
      continue;
    }
    const int systemError = errno;
    const int error = SSL_get_error(exchange.tls, received);
    if (error == SSL_ERROR_WANT_READ) return;
    if (error == SSL_ERROR_WANT_WRITE) {
      m_writeNotifier->setEnabled(true);
      return;
    }
    if (refusedWithoutCertificate(error, systemError)) return;
    if (error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && systemError == 0)) {
      if (exchange.writeError && !exchange.responseBegun)
        socketFailed(exchange.writeError, false);
      else
        endOfStream();
      return;
    }
    if (error == SSL_ERROR_SSL) exchange.tlsBroken = true;
    socketFailed(error == SSL_ERROR_SYSCALL ? systemError : EIO, false);
    return;
  }
}

bool HttpClient::refusedWithoutCertificate(int error, int systemError) {
  Exchange& exchange = *m_exchange;
  if (exchange.responseBegun || !SslContext::certificateRequested(exchange.tls)) return false;
  if (error == SSL_ERROR_SSL) exchange.tlsBroken = true;
  fail(404, "SSL handshake failed - " + SslContext::handshakeFailure(exchange.tls, error, systemError));
  return true;
}

void HttpClient::socketFailed(int error, bool inConnectCall) {
  // Once the response has begun, a closed or reset connection ends it;
  // whatever came stays. A reset before any byte of it is reported as the
  // reset, whether it came before or after our request went out.
  if (m_exchange->responseBegun && (error == ECONNRESET || error == EPIPE)) {
    endOfStream();
    return;
  }
  if (!m_response.lines().empty()) {
    finish();
    return;
  }
  failWithError(error, inConnectCall);
}

void HttpClient::sendRequest() {
  Exchange& exchange = *m_exchange;
  quint64 serial = exchange.serial;
  std::vector<std::string> lines = requestLines(exchange.method, exchange.parts, m_version, m_agent);
  setState(HttpState::httpConnected);
  if (!running(serial)) return;
  m_events.onBeforeHeaderSend(*this, lines);
  if (!running(serial)) return;
  m_exchange->requestSent = true;
  m_exchange->outgoing = buildRequest(lines);
  setState(HttpState::httpWaitingHeader);
  if (running(serial)) writeOut();
  // The read notifier watches for a server speaking first; over TLS, what
  // came with the handshake may already wait inside OpenSSL, where the
  // notifier cannot see it.
  if (running(serial) && m_exchange->tls && SSL_has_pending(m_exchange->tls)) readTls();
}

void HttpClient::consume(const char* data, size_t size) {
  // Bytes past the cap are dropped, as if never read.
  m_exchange->headerBytes += static_cast<std::int64_t>(m_response.feed(std::string_view(data, size)));
  handOn();
}

void HttpClient::handOn() {
  const quint64 serial = m_exchange->serial;
  for (;;) {
    switch (m_response.next()) {
      case ResponseHeaderReader::Step::NeedBytes:
        return;
      case ResponseHeaderReader::Step::Line:
        m_events.onHeaderData(*this, m_response.line());
        if (!running(serial)) return;
        break;
      case ResponseHeaderReader::Step::End:
        m_events.onHeaderEnd(*this);
        // The handler normally aborts; otherwise the request ends here: no body.
        if (running(serial)) finish();
        return;
      case ResponseHeaderReader::Step::Stopped:
        if (m_response.lines().empty())
          fail(0, "HTTP no status code (connection closed prematurely)");
        else
          finish();
        return;
    }
  }
}

void HttpClient::endOfStream() {
  m_response.close();
  handOn();
}

void HttpClient::failWithError(int error, bool inConnectCall) {
  std::string reason = std::string(std::strerror(error)) + " (Error #" + std::to_string(error) + ")";
  fail(404, inConnectCall ? "can't connect: " + reason : reason);
}

void HttpClient::fail(int statusCode, std::string reason) {
  m_failed = true;
  m_statusCode = statusCode;
  m_reason = std::move(reason);
  finish();
}

void HttpClient::finish() {
  if (!m_exchange) return;
  std::unique_ptr<Exchange> exchange = std::move(m_exchange);  // the request has ended
  m_response.stop();  // a field that came whole still counts
  if (exchange->lookupId) HostResolver::shared().cancel(exchange->lookupId);
  closeSocket(*exchange);  // unread body bytes stay unread
  setState(HttpState::httpReady);
  m_events.onRequestDone(*this);
}
