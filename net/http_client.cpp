#include "net/http_client.h"

#include <QHostAddress>
#include <QSocketNotifier>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "net/host_resolver.h"
#include "net/origin.h"
#include "net/proxy_handshake.h"
#include "net/proxy_tunnel.h"
#include "base/text_utils.h"

namespace {

constexpr qint64 kReadChunk = 16 * 1024;
// Requests run on the GUI thread only, and a chunk is consumed before any
// other client reads, so one buffer serves them all.
char readBuffer[kReadChunk];

quint64 lastSerial = 0;

bool isReset(int error) { return error == ECONNRESET || error == EPIPE; }

}  // namespace

const char* httpStateName(HttpState state) {
  static const char* const names[kHttpStateCount] = {
      "httpReady",         "httpNotConnected",  "httpConnected",           "httpDnsLookup",
      "httpDnsLookupDone", "httpWaitingHeader", "httpWaitingBody",         "httpBodyReceived",
      "httpWaitingProxyConnect", "httpClosing", "httpAborting"};
  int index = static_cast<int>(state);
  return index >= 0 && index < kHttpStateCount ? names[index] : "";
}

// The request in flight, on its transport.
struct HttpClient::Exchange {
  quint64 serial = 0;
  std::string method;
  UrlParts parts;
  Origin origin;
  ProxyRoute route;            // straight to origin, or through which proxy how
  int lookupId = 0;
  QHostAddress targetAddress;  // the server's, looked up here for a socks5:// proxy
  bool lookingUpProxy = false; // the lookup under way is the proxy's
  QHostAddress address;        // connected to: the server's, or the proxy's
  std::unique_ptr<Transport> transport;
  bool established = false;    // connected (https: handshake done): the request may go out
  bool reused = false;         // on a connection kept from an earlier request
  bool responseBegun = false;  // a byte of the response has arrived
  int writeError = 0;          // writing met a reset (errno): the request ends once what came before is read
  bool writeWaitsForRead = false;  // the transport can write only once the other side has spoken
  std::string outgoing;        // the request bytes
  size_t sent = 0;             // of outgoing, written so far
  std::int64_t headerBytes = 0;  // received bytes the response's reader took
  bool headerBytesDropped = false;  // received bytes went past the header cap
  // From header end on, while keeping: the body read and dropped.
  std::optional<BodyDrain> drain;
  // From header end on, while capturing: the body read and kept.
  std::optional<BodyDrain> capture;
  std::int64_t captureWireBytes = 0;  // body bytes received while capturing, framing included
  bool complete = false;       // the response is complete: the connection may carry the next request
};

HttpClient::HttpClient(QObject* owner, SslContext& ssl, HttpClientEvents& events, ConnectionPool* pool)
    : QObject(owner), m_ssl(ssl), m_events(events) {
  if (!pool) m_ownPool = std::make_unique<ConnectionPool>();
  m_pool = pool ? pool : m_ownPool.get();
}

HttpClient::~HttpClient() {
  if (!m_exchange) return;
  if (m_exchange->lookupId) HostResolver::shared().cancel(m_exchange->lookupId);
  closeTransport(std::move(m_exchange->transport));
}

void HttpClient::getAsync() { start("GET"); }

void HttpClient::headAsync() { start("HEAD"); }

void HttpClient::abort() {
  if (m_exchange) finish();
}

void HttpClient::release() { deleteLater(); }

bool HttpClient::keepsConnection() const {
  if (!m_exchange) return false;
  if (m_exchange->capture) return m_keep && m_version == "1.1" && m_exchange->capture->keepable();
  return m_exchange->drain.has_value();
}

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
  m_body = std::string();
  m_bodyComplete = false;
}

void HttpClient::start(const char* method) {
  if (m_exchange) return;  // one request at a time
  forgetResponse();
  m_reusedConnection = false;
  m_tlsFacts.reset();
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
  auto origin = originOf(parts);
  if (OriginRefusal* refusal = std::get_if<OriginRefusal>(&origin)) {
    fail(refusal->statusCode, std::move(refusal->reason));
    return;
  }
  exchange.origin = std::move(std::get<Origin>(origin));
  exchange.route = ProxyRoute{m_chooser ? m_chooser->proxyFor(exchange.origin) : m_proxy, exchange.origin};
  if (takeIdleConnection()) return;
  setState(HttpState::httpDnsLookup);
  if (!running(serial)) return;
  lookUp();
}

void HttpClient::lookUp() {
  Exchange& exchange = *m_exchange;
  const quint64 serial = exchange.serial;
  const ProxyRoute& route = exchange.route;
  if (!route.proxy) {
    resolve(exchange.origin.peerName, exchange.origin.isAddress, serial,
            [this](const HostLookupResult& result) { lookupReturned(result); });
    return;
  }
  const Origin endpoint = route.proxy->endpoint();
  auto lookUpProxy = [this, endpoint, serial] {
    m_exchange->lookingUpProxy = true;
    resolve(endpoint.peerName, endpoint.isAddress, serial,
            [this](const HostLookupResult& result) { lookupReturned(result); });
  };
  // A socks5:// proxy is given the server's address, looked up here first.
  if (route.proxy->kind != ProxyServer::Kind::Socks5 || exchange.origin.isAddress) {
    lookUpProxy();
    return;
  }
  resolve(exchange.origin.peerName, false, serial, [this, lookUpProxy](const HostLookupResult& result) {
    if (result.outcome != HostLookupResult::Outcome::Found) {
      lookupReturned(result);  // the server's name failed, as without a proxy
      return;
    }
    m_exchange->targetAddress = result.address;
    lookUpProxy();
  });
}

void HttpClient::resolve(const std::string& name, bool isAddress, quint64 serial,
                         std::function<void(const HostLookupResult&)> then) {
  if (isAddress) {
    // An address needs no lookup (a lookup of it would even ask for its name).
    HostLookupResult result;
    result.outcome = HostLookupResult::Outcome::Found;
    result.address.setAddress(QString::fromStdString(name));
    then(result);
    return;
  }
  m_exchange->lookupId =
      HostResolver::shared().lookup(name, [this, serial, then = std::move(then)](const HostLookupResult& result) {
        if (!running(serial)) return;
        m_exchange->lookupId = 0;
        then(result);
      });
}

bool HttpClient::takeIdleConnection() {
  // A 1.0 request never goes on a kept connection.
  if (!m_keep || m_version != "1.1") return false;
  Exchange& exchange = *m_exchange;
  std::optional<ConnectionPool::Kept> kept = m_pool->take(exchange.route.key());
  if (!kept) return false;
  exchange.transport = std::move(kept->transport);
  exchange.address = kept->address;
  exchange.established = true;
  exchange.reused = true;
  m_reusedConnection = true;
  watch();
  m_readNotifier->setEnabled(true);
  sendRequest();
  return true;
}

void HttpClient::lookupReturned(const HostLookupResult& result) {
  quint64 serial = m_exchange->serial;
  setState(HttpState::httpDnsLookupDone);
  if (!running(serial)) return;
  // What went wrong with the proxy's own name is said as the proxy's.
  const std::string proxy = m_exchange->lookingUpProxy ? "Proxy unreachable: " : "";
  switch (result.outcome) {
    case HostLookupResult::Outcome::NotFound:
      fail(404, proxy + "can't resolve hostname to IP address");
      return;
    case HostLookupResult::Outcome::BadName:
      fail(404, proxy + result.error);
      return;
    case HostLookupResult::Outcome::Found:
      connectTo(result.address);
      return;
  }
}

void HttpClient::connectTo(const QHostAddress& address) {
  Exchange& exchange = *m_exchange;
  exchange.address = address;
  exchange.transport = transportFor(exchange.route, m_ssl, m_agent, exchange.targetAddress, m_takeTlsFacts);
  const quint16 port = exchange.route.proxy ? exchange.route.proxy->port : exchange.origin.port;
  if (const int error = exchange.transport->connect(address, port)) {
    failWithError(error, true);
    return;
  }
  watch();
  m_writeNotifier->setEnabled(true);  // the connect has finished, one way or the other
  if (exchange.route.way() == ProxyRoute::Way::Tunnel) setState(HttpState::httpWaitingProxyConnect);
}

void HttpClient::watch() {
  if (!m_readNotifier) {
    // The descriptor check drops an activation that was queued for a
    // request which has ended since.
    m_readNotifier = new QSocketNotifier(QSocketNotifier::Read, this);
    m_writeNotifier = new QSocketNotifier(QSocketNotifier::Write, this);
    const auto watched = [this](QSocketDescriptor socket) {
      return m_exchange && m_exchange->transport && m_exchange->transport->descriptor() == static_cast<int>(socket);
    };
    connect(m_readNotifier, &QSocketNotifier::activated, this, [this, watched](QSocketDescriptor socket) {
      if (watched(socket)) socketReadable();
    });
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this, watched](QSocketDescriptor socket) {
      if (watched(socket)) socketWritable();
    });
  }
  const int fd = m_exchange->transport->descriptor();
  // Both start disabled.
  m_readNotifier->setSocket(fd);
  m_writeNotifier->setSocket(fd);
}

void HttpClient::closeTransport(std::unique_ptr<Transport> transport) {
  if (!transport) return;
  // No watchers yet when the first connect call failed.
  if (m_readNotifier && transport->descriptor() != -1 &&
      static_cast<int>(m_readNotifier->socket()) == transport->descriptor()) {
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
  }
  transport.reset();
}

void HttpClient::socketWritable() {
  Exchange& exchange = *m_exchange;
  exchange.transport->readinessEvent();
  if (exchange.established)
    writeOut();
  else
    establish();
}

void HttpClient::socketReadable() {
  Exchange& exchange = *m_exchange;
  exchange.transport->readinessEvent();
  if (!exchange.established) {
    establish();
    return;
  }
  quint64 serial = exchange.serial;
  readResponse();
  // A write that waited for the other side to speak first.
  if (running(serial) && m_exchange->writeWaitsForRead) writeOut();
}

void HttpClient::establish() {
  Exchange& exchange = *m_exchange;
  switch (exchange.transport->establish()) {
    case Transport::Io::Done:
      exchange.established = true;
      m_writeNotifier->setEnabled(false);
      m_readNotifier->setEnabled(true);
      sendRequest();
      return;
    case Transport::Io::WantRead:
      m_readNotifier->setEnabled(true);
      m_writeNotifier->setEnabled(false);
      // Over a tunnel, bytes for the handshake may wait inside the transport
      // below (the TLS to an HTTPS proxy), where the socket does not show them.
      if (exchange.route.proxy && exchange.transport->hasBufferedBytes()) {
        const quint64 serial = exchange.serial;
        QMetaObject::invokeMethod(
            this,
            [this, serial] {
              if (!running(serial) || m_exchange->established) return;
              m_exchange->transport->readinessEvent();
              establish();
            },
            Qt::QueuedConnection);
      }
      return;
    case Transport::Io::WantWrite:
      m_readNotifier->setEnabled(true);
      m_writeNotifier->setEnabled(true);
      return;
    case Transport::Io::Closed:
      exchange.established = true;
      m_readNotifier->setEnabled(true);
      resetWhileWriting(exchange.transport->failure().systemError);
      return;
    case Transport::Io::Failed:
      transportFailed();
      return;
  }
}

void HttpClient::writeOut() {
  Exchange& exchange = *m_exchange;
  exchange.writeWaitsForRead = false;
  while (exchange.sent < exchange.outgoing.size()) {
    size_t written = 0;
    switch (exchange.transport->write(exchange.outgoing.data() + exchange.sent,
                                      exchange.outgoing.size() - exchange.sent, written)) {
      case Transport::Io::Done:
        exchange.sent += written;
        break;
      case Transport::Io::WantRead:
        // Waiting for the other side (read notifier, always on).
        exchange.writeWaitsForRead = true;
        m_writeNotifier->setEnabled(false);
        return;
      case Transport::Io::WantWrite:
        m_writeNotifier->setEnabled(true);
        return;
      case Transport::Io::Closed:
        resetWhileWriting(exchange.transport->failure().systemError);
        return;
      case Transport::Io::Failed:
        transportFailed();
        return;
    }
  }
  m_writeNotifier->setEnabled(false);
}

void HttpClient::resetWhileWriting(int error) {
  Exchange& exchange = *m_exchange;
  exchange.writeError = error;
  exchange.sent = exchange.outgoing.size();  // nothing more goes out
  m_writeNotifier->setEnabled(false);
  readResponse();
}

void HttpClient::readResponse() {
  const quint64 serial = m_exchange->serial;
  do {
    Exchange& exchange = *m_exchange;
    // After header end the body is read to be dropped, past the header's cap.
    const std::int64_t room =
        exchange.drain || exchange.capture ? kReadChunk : std::min<std::int64_t>(kMaxHeaderBytes - exchange.headerBytes, kReadChunk);
    size_t received = 0;
    switch (exchange.transport->read(readBuffer, static_cast<size_t>(room), received)) {
      case Transport::Io::Done:
        exchange.responseBegun = true;
        consume(readBuffer, received);
        break;
      case Transport::Io::WantRead:
        return;
      case Transport::Io::WantWrite:
        m_writeNotifier->setEnabled(true);
        return;
      case Transport::Io::Closed:
        closedByPeer();
        return;
      case Transport::Io::Failed:
        transportFailed();
        return;
    }
  } while (running(serial) && m_exchange->transport->readsOnAfterBytes());
}

void HttpClient::transportFailed() {
  const Exchange& exchange = *m_exchange;
  // A captured body cut by a failure: the response stands, its body incomplete.
  if (exchange.capture) {
    finish();
    return;
  }
  const Transport::Failure& failure = exchange.transport->failure();
  if (!failure.proxy.empty()) {
    fail(404, failure.proxy);
    return;
  }
  // Straight to an HTTP(S) proxy, the connection is the proxy's until it is made.
  const bool atProxy = exchange.route.way() == ProxyRoute::Way::AbsoluteForm && !exchange.established;
  if (!failure.tls.empty())
    fail(404, (atProxy ? "Proxy TLS handshake failed - " : "SSL handshake failed - ") + failure.tls);
  else if (atProxy)
    fail(404, "Proxy unreachable: " + systemErrorText(failure.systemError));
  else
    socketFailed(failure.systemError, false);
}

void HttpClient::closedByPeer() {
  Exchange& exchange = *m_exchange;
  if (!exchange.responseBegun && sendAgainOnNewConnection()) return;
  if (exchange.writeError && !exchange.responseBegun)
    socketFailed(exchange.writeError, false);
  else
    endOfStream();
}

void HttpClient::socketFailed(int error, bool inConnectCall) {
  // Once the response has begun, a closed or reset connection ends it;
  // whatever came stays. A reset before any byte of it is reported as the
  // reset, whether it came before or after our request went out.
  if (m_exchange->responseBegun && isReset(error)) {
    // A reset is no end of a body that ends with the connection.
    if (m_exchange->capture)
      finish();
    else
      endOfStream();
    return;
  }
  if (isReset(error) && sendAgainOnNewConnection()) return;
  if (!m_response.lines().empty()) {
    finish();
    return;
  }
  failWithError(error, inConnectCall);
}

bool HttpClient::sendAgainOnNewConnection() {
  Exchange& exchange = *m_exchange;
  if (!exchange.reused || exchange.responseBegun) return false;
  // The server closed the kept connection as the request reached it (its
  // idle time ran out, say): the request has not been answered, and goes
  // out again once, as a new connection's first.
  exchange.reused = false;
  m_reusedConnection = false;
  closeTransport(std::move(exchange.transport));
  exchange.established = false;
  exchange.writeError = 0;
  exchange.writeWaitsForRead = false;
  exchange.sent = 0;
  const quint64 serial = exchange.serial;
  // From here on as after a lookup: connect, then send.
  setState(HttpState::httpDnsLookupDone);
  if (running(serial)) connectTo(m_exchange->address);
  return true;
}

void HttpClient::sendRequest() {
  Exchange& exchange = *m_exchange;
  quint64 serial = exchange.serial;
  // A request sent again goes out as built the first time, without a
  // second before-header-send.
  if (exchange.outgoing.empty()) {
    std::vector<std::string> lines = requestLines(exchange.method, exchange.parts, m_version, m_agent);
    const bool absoluteForm = exchange.route.way() == ProxyRoute::Way::AbsoluteForm;
    // An HTTP proxy is sent the whole URL, and forwards the rest as it is.
    if (absoluteForm) lines[0] = exchange.method + " " + absoluteFormTarget(exchange.parts) + " HTTP/" + m_version;
    setState(HttpState::httpConnected);
    if (!running(serial)) return;
    m_events.onBeforeHeaderSend(*this, lines);
    if (!running(serial)) return;
    // The proxy's credentials go last, never shown to the handler.
    if (absoluteForm) lines.push_back(proxyAuthorizationLine(*m_exchange->route.proxy));
    m_exchange->outgoing = buildRequest(lines);
  } else {
    setState(HttpState::httpConnected);
    if (!running(serial)) return;
  }
  setState(HttpState::httpWaitingHeader);
  if (running(serial)) writeOut();
  // The read notifier watches for a server speaking first; over TLS, what
  // came with the handshake may already wait inside OpenSSL, where the
  // notifier cannot see it.
  if (running(serial) && m_exchange->transport->hasBufferedBytes()) readResponse();
}

void HttpClient::consume(const char* data, size_t size) {
  Exchange& exchange = *m_exchange;
  if (exchange.capture) {
    captureBody(std::string_view(data, size));
    return;
  }
  if (exchange.drain) {
    drainBody(std::string_view(data, size));
    return;
  }
  // Bytes past the cap are dropped, as if never read.
  const size_t taken = m_response.feed(std::string_view(data, size));
  exchange.headerBytes += static_cast<std::int64_t>(taken);
  if (taken < size) exchange.headerBytesDropped = true;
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
      case ResponseHeaderReader::Step::End: {
        Exchange& exchange = *m_exchange;
        // A body cut at the header's cap could not be read to its end.
        if (m_keep && m_version == "1.1" && !exchange.headerBytesDropped)
          exchange.drain = BodyDrain::forResponse(m_response, exchange.method == "HEAD");
        m_events.onHeaderEnd(*this);
        // The handler normally aborts; otherwise the request ends here: no
        // body, unless the connection is kept and its body is to be dropped.
        if (!running(serial)) return;
        if (m_capture.maxBytes > 0 && !m_exchange->headerBytesDropped) {
          m_exchange->drain.reset();
          m_exchange->capture = BodyDrain::forCapture(m_response, m_exchange->method == "HEAD");
          captureBody(m_response.unread());
        } else if (m_exchange->drain)
          drainBody(m_response.unread());
        else
          finish();
        return;
      }
      case ResponseHeaderReader::Step::Stopped:
        if (m_response.lines().empty())
          fail(0, "HTTP no status code (connection closed prematurely)");
        else
          finish();
        return;
    }
  }
}

void HttpClient::drainBody(std::string_view bytes) {
  Exchange& exchange = *m_exchange;
  switch (exchange.drain->take(bytes)) {
    case BodyDrain::Progress::NeedBytes:
      setState(HttpState::httpWaitingBody);
      return;
    case BodyDrain::Progress::Done:
      exchange.complete = true;
      finish();
      return;
    case BodyDrain::Progress::Refused:
      finish();
      return;
  }
}

void HttpClient::captureBody(std::string_view bytes) {
  Exchange& exchange = *m_exchange;
  const quint64 serial = exchange.serial;
  exchange.captureWireBytes += static_cast<std::int64_t>(bytes.size());
  const BodyDrain::Progress progress = exchange.capture->take(bytes, &m_body);
  const std::int64_t maxBytes = m_capture.maxBytes;
  if (exchange.capture->reachedEnd() && static_cast<std::int64_t>(m_body.size()) <= maxBytes) {
    m_bodyComplete = true;
    // Bytes beyond the body's end leave the connection in doubt.
    exchange.complete = progress == BodyDrain::Progress::Done && keepsConnection();
    finish();
    return;
  }
  if (static_cast<std::int64_t>(m_body.size()) >= maxBytes) {
    m_body.resize(static_cast<size_t>(maxBytes));
    finish();
    return;
  }
  if (progress == BodyDrain::Progress::Refused || exchange.captureWireBytes > captureWireLimit(maxBytes)) {
    finish();
    return;
  }
  if (m_capture.enough && !bytes.empty() && m_capture.enough(m_body)) {
    if (running(serial)) finish();
    return;
  }
  setState(HttpState::httpWaitingBody);
}

void HttpClient::endOfStream() {
  // A body without a length ends here, whole; any other was cut short.
  if (m_exchange->capture) {
    m_bodyComplete = m_exchange->capture->endsWithClose();
    finish();
    return;
  }
  // The body's end is not the header's: the connection has ended before the
  // body did, and the request with it.
  if (m_exchange->drain) {
    finish();
    return;
  }
  m_response.close();
  handOn();
}

void HttpClient::failWithError(int error, bool inConnectCall) {
  std::string reason = systemErrorText(error);
  if (inConnectCall && m_exchange->route.proxy)
    fail(404, "Proxy unreachable: can't connect: " + reason);
  else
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
  if (exchange->transport) m_tlsFacts = exchange->transport->tlsFacts();
  if (exchange->lookupId) HostResolver::shared().cancel(exchange->lookupId);
  if (exchange->complete && m_keep) {
    // Unwatched while idle: the next request looks at it before using it.
    if (m_readNotifier) {
      m_readNotifier->setEnabled(false);
      m_writeNotifier->setEnabled(false);
    }
    m_pool->keep(exchange->route.key(), {exchange->address, std::move(exchange->transport)});
  } else {
    closeTransport(std::move(exchange->transport));  // unread body bytes stay unread
  }
  setState(HttpState::httpReady);
  m_events.onRequestDone(*this);
}
