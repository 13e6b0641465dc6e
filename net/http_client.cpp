#include "net/http_client.h"

#include <QNetworkProxy>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/host_resolver.h"
#include "base/text_utils.h"

namespace {

constexpr qint64 kReadChunk = 16 * 1024;
// Qt reads no further ahead than this, so hardly any body byte that follows
// the header leaves the system's buffers.
constexpr qint64 kSocketReadBuffer = 16 * 1024;
constexpr const char* kCipherList = "ALL:!ADH:RC4+RSA:+SSLv2:@STRENGTH";

quint64 lastSerial = 0;

bool allDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The value of a field line whose name is name (letter case ignored), or
// nothing when the line is another field.
bool fieldValue(const std::string& line, const char* name, std::string& value) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos || asciiLower(trimControls(std::string_view(line).substr(0, colon))) != name)
    return false;
  value = trimControls(std::string_view(line).substr(colon + 1));
  return true;
}

// A decimal number without sign, or -1 when the text is not one or too large.
std::int64_t parseCount(const std::string& text) {
  if (!allDigits(text)) return -1;
  return parseInteger<std::int64_t>(text).value_or(-1);
}

// The system's error number for a socket error, so the reason shows the
// familiar text and number (ECONNREFUSED is 111 on Linux).
int errnoFor(QAbstractSocket::SocketError error, const QString& text) {
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return ECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError: return ECONNRESET;
    case QAbstractSocket::SocketAccessError: return EACCES;
    case QAbstractSocket::SocketResourceError: return EMFILE;
    case QAbstractSocket::SocketTimeoutError: return ETIMEDOUT;
    case QAbstractSocket::AddressInUseError: return EADDRINUSE;
    case QAbstractSocket::SocketAddressNotAvailableError: return EADDRNOTAVAIL;
    case QAbstractSocket::UnsupportedSocketOperationError: return EAFNOSUPPORT;
    case QAbstractSocket::NetworkError:
      if (text.contains("timed out", Qt::CaseInsensitive)) return ETIMEDOUT;
      if (text.contains("network unreachable", Qt::CaseInsensitive)) return ENETUNREACH;
      if (text.contains("host unreachable", Qt::CaseInsensitive)) return EHOSTUNREACH;
      return ENETDOWN;
    default: return EIO;
  }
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

// Qt makes a fresh OpenSSL context for every TLS socket, and in OpenSSL 3
// making one costs far more than a resumed handshake. Qt's own HTTP stack
// shares one context among a host's connections through these two functions,
// exported by QtNetwork as private API; they are declared here as Qt 6
// defines them, since only their signatures are needed.
class QSslContext;
class QSslSocketPrivate {
 public:
  static std::shared_ptr<QSslContext> sslContext(QSslSocket* socket);
  static void checkSettingSslContext(QSslSocket* socket, std::shared_ptr<QSslContext> context);
};

namespace {

X509* toX509(const QSslCertificate& certificate) {
  const QByteArray der = certificate.toDer();
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
  return d2i_X509(nullptr, &bytes, der.size());
}

// An ASN.1 time as seconds since the epoch; otherwise when it cannot be read.
std::time_t timeOf(const ASN1_TIME* time, std::time_t otherwise) {
  std::tm parts{};
  if (!time || ASN1_TIME_to_tm(time, &parts) != 1) return otherwise;
  return timegm(&parts);
}

std::string hostKey(const std::string& host, quint16 port) { return host + ":" + std::to_string(port); }

}  // namespace

struct SslContext::Store {
  X509_STORE* store = X509_STORE_new();
  Store() {
    // The system's CAs as OpenSSL finds them by default: its hashed folder is
    // read on demand, one CA at a time, and kept in the store once read.
    X509_STORE_set_default_paths(store);
  }
  ~Store() { X509_STORE_free(store); }
};

SslContext::SslContext() : m_configuration(QSslConfiguration::defaultConfiguration()) {
  // Qt asks for the server's certificate and lets the handshake finish;
  // verify() then decides, against the store built once, before any request
  // byte goes out. Qt's list of CAs stays empty, so no connection copies one.
  m_configuration.setPeerVerifyMode(QSslSocket::QueryPeer);
  m_configuration.setCaCertificates({});
  m_configuration.setPeerVerifyDepth(9);
  m_configuration.setProtocol(QSsl::AnyProtocol);
  m_configuration.setBackendConfigurationOption("CipherString", QByteArray(kCipherList));
  // Sessions come back as tickets, to be resumed by the host's next connection.
  m_configuration.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
  // HTTP/1.x is all we speak.
  m_configuration.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
}

SslContext::~SslContext() = default;

X509_STORE* SslContext::trustedStore() {
  if (!m_store) m_store = std::make_unique<Store>();
  return m_store->store;
}

void SslContext::addCaCertificates(const QList<QSslCertificate>& certificates) {
  for (const QSslCertificate& certificate : certificates) {
    if (X509* x509 = toX509(certificate)) {
      X509_STORE_add_cert(trustedStore(), x509);
      X509_free(x509);
    }
  }
}

bool SslContext::prepare(QSslSocket& socket, const std::string& host, quint16 port) const {
  const auto known = m_hosts.find(hostKey(host, port));
  if (known == m_hosts.end()) {
    socket.setSslConfiguration(m_configuration);
    return false;
  }
  const Host& kept = known->second;
  if (kept.context) {
    socket.setSslConfiguration(m_configuration);
    QSslSocketPrivate::checkSettingSslContext(&socket, kept.context);
    return false;
  }
  if (!m_resumeSessions || kept.ticket.isEmpty()) {
    socket.setSslConfiguration(m_configuration);
    return false;
  }
  QSslConfiguration configuration = m_configuration;
  configuration.setSessionTicket(kept.ticket);
  socket.setSslConfiguration(configuration);
  return true;
}

std::string SslContext::verify(const QList<QSslCertificate>& chain, const std::string& host, quint16 port) {
  if (chain.isEmpty()) return "the server sent no certificate";
  Host& known = m_hosts[hostKey(host, port)];
  // The certificate that verified for this host a moment ago verifies again
  // while every certificate of its chain is still within its dates: the
  // store only ever gains CAs. This spares decoding and checking it anew.
  const QByteArray leafDer = chain.first().toDer();
  const std::time_t now = std::time(nullptr);
  if (leafDer == known.verifiedLeaf && now >= known.validFrom && now <= known.validUntil) return {};
  X509* leaf = toX509(chain.first());
  if (!leaf) return "the server's certificate cannot be read";
  STACK_OF(X509)* untrusted = sk_X509_new_null();
  // A resumed session may show only the server's certificate: the
  // intermediates its host showed in a full handshake help build the chain,
  // which is checked in full all the same.
  QList<QSslCertificate> others = chain.mid(1);
  if (others.isEmpty()) others = known.intermediates;
  for (const QSslCertificate& certificate : others)
    if (X509* x509 = toX509(certificate)) sk_X509_push(untrusted, x509);
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  std::string error;
  if (!context || X509_STORE_CTX_init(context, trustedStore(), leaf, untrusted) != 1) {
    error = "certificate verification could not start";
  } else {
    X509_STORE_CTX_set_purpose(context, X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context);
    X509_VERIFY_PARAM_set_depth(param, 9);
    // An address is matched against the certificate's IP entries, a name
    // against its DNS names (and common name).
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1)
      X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    if (X509_verify_cert(context) != 1) {
      error = X509_verify_cert_error_string(X509_STORE_CTX_get_error(context));
    } else {
      known.verifiedLeaf = leafDer;
      known.validFrom = 0;
      known.validUntil = std::numeric_limits<std::time_t>::max();
      const STACK_OF(X509)* built = X509_STORE_CTX_get0_chain(context);
      for (int k = 0; k < sk_X509_num(built); ++k) {
        const X509* certificate = sk_X509_value(built, k);
        known.validFrom = std::max(known.validFrom, timeOf(X509_get0_notBefore(certificate), known.validUntil));
        known.validUntil = std::min(known.validUntil, timeOf(X509_get0_notAfter(certificate), 0));
      }
    }
  }
  X509_STORE_CTX_free(context);
  sk_X509_pop_free(untrusted, X509_free);
  X509_free(leaf);
  if (error.empty() && chain.size() > 1) known.intermediates = chain.mid(1);
  return error;
}

void SslContext::keep(QSslSocket& socket, const std::string& host, quint16 port, bool resumable) {
  Host& kept = m_hosts[hostKey(host, port)];
  if (kept.context) return;
  // The first context that carries a session (or any, when sessions are not
  // resumed) serves all the host's later connections.
  if (resumable || !m_resumeSessions) {
    kept.context = QSslSocketPrivate::sslContext(&socket);
    return;
  }
  kept.ticket = socket.sslConfiguration().sessionTicket();
}

// The request in flight. The TLS socket is a child of the client; it is
// released with deleteLater because a request may end inside one of its signals.
struct HttpClient::Exchange {
  quint64 serial = 0;
  std::string method;
  UrlParts parts;
  bool https = false;
  quint16 port = 80;
  int lookupId = 0;
  QSslSocket* socket = nullptr;  // TLS
  int fd = -1;                   // plain HTTP
  std::string outgoing;          // plain HTTP: the request bytes
  size_t sent = 0;               // of outgoing, written so far
  bool inConnectCall = false;  // a failure now is one of the connect call itself
  bool tcpConnected = false;
  bool requestSent = false;
  bool verified = false;       // TLS: the server's certificate passed verify()
  bool resumable = false;      // TLS: configured to resume the host's kept session
  std::string pending;         // received bytes not yet forming a whole line
  size_t scannedPending = 0;   // bytes of pending known to hold no line feed
  std::int64_t headerBytes = 0;
};

HttpClient::HttpClient(QObject* owner, SslContext& ssl, HttpClientEvents& events)
    : QObject(owner), m_ssl(ssl), m_events(events) {}

HttpClient::~HttpClient() {
  if (!m_exchange) return;
  if (m_exchange->lookupId) HostResolver::shared().cancel(m_exchange->lookupId);
  if (m_exchange->socket) {
    m_exchange->socket->disconnect(this);
    m_exchange->socket->abort();
  }
  closePlain(m_exchange->fd);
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

void HttpClient::start(const char* method) {
  if (m_exchange) return;  // one request at a time
  m_statusCode = 0;
  m_reason.clear();
  m_contentType.clear();
  m_contentLength = -1;
  m_header.clear();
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
  setState(HttpState::httpDnsLookup);
  if (!running(serial)) return;
  m_exchange->lookupId = HostResolver::shared().lookup(
      ace.toStdString(), [this, serial](const HostLookupResult& result) {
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
  if (!exchange.https) {
    connectPlain(address);
    return;
  }
  quint64 serial = exchange.serial;
  QSslSocket* socket = new QSslSocket(this);
  exchange.socket = socket;
  socket->setProxy(QNetworkProxy::NoProxy);
  socket->setReadBufferSize(kSocketReadBuffer);
  connect(socket, &QSslSocket::connected, this, [this, serial] {
    if (running(serial)) m_exchange->tcpConnected = true;
  });
  connect(socket, &QSslSocket::readyRead, this, [this, serial] {
    if (running(serial) && m_exchange->requestSent) readResponse();
  });
  connect(socket, &QSslSocket::errorOccurred, this, [this, serial] {
    if (running(serial)) socketFailed();
  });
  connect(socket, &QSslSocket::disconnected, this, [this, serial] {
    if (running(serial)) endOfStream();
  });
  connect(socket, &QSslSocket::encrypted, this, [this, serial, socket] {
    if (!running(serial)) return;
    // A resumed session shows the server's certificate but no chain.
    QList<QSslCertificate> chain = socket->peerCertificateChain();
    if (chain.isEmpty() && !socket->peerCertificate().isNull()) chain = {socket->peerCertificate()};
    const std::string error = m_ssl.verify(chain, m_exchange->parts.host, m_exchange->port);
    if (!error.empty()) {
      fail(404, "SSL handshake failed - " + error);
      return;
    }
    m_exchange->verified = true;
    sendRequest();
  });
  exchange.inConnectCall = true;
  exchange.resumable = m_ssl.prepare(*socket, exchange.parts.host, exchange.port);
  socket->connectToHostEncrypted(address.toString(), exchange.port, QString::fromStdString(exchange.parts.host));
  if (running(serial)) m_exchange->inConnectCall = false;
}

void HttpClient::connectPlain(const QHostAddress& address) {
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
      if (m_exchange && m_exchange->fd == static_cast<int>(socket)) plainReadable();
    });
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this](QSocketDescriptor socket) {
      if (m_exchange && m_exchange->fd == static_cast<int>(socket)) plainWritable();
    });
  }
  m_readNotifier->setSocket(fd);
  m_writeNotifier->setSocket(fd);
  m_writeNotifier->setEnabled(true);  // the connect has finished, one way or the other
}

void HttpClient::closePlain(int fd) {
  if (fd == -1) return;
  if (m_readNotifier) {  // none yet when the first connect call failed
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
  }
  resetOnClose(fd);
  ::close(fd);
}

void HttpClient::plainWritable() {
  Exchange& exchange = *m_exchange;
  if (exchange.tcpConnected) {
    writePlain();
    return;
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(exchange.fd, SOL_SOCKET, SO_ERROR, &error, &size) == -1) error = errno;
  if (error) {
    failWithError(error, false);
    return;
  }
  exchange.tcpConnected = true;
  m_writeNotifier->setEnabled(false);
  m_readNotifier->setEnabled(true);
  sendRequest();
}

void HttpClient::writePlain() {
  Exchange& exchange = *m_exchange;
  while (exchange.sent < exchange.outgoing.size()) {
    const ssize_t written = ::send(exchange.fd, exchange.outgoing.data() + exchange.sent,
                                   exchange.outgoing.size() - exchange.sent, MSG_NOSIGNAL);
    if (written >= 0) {
      exchange.sent += static_cast<size_t>(written);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      m_writeNotifier->setEnabled(true);
      return;
    } else if (errno != EINTR) {
      plainFailed(errno, false);
      return;
    }
  }
  m_writeNotifier->setEnabled(false);
}

void HttpClient::plainReadable() {
  // Requests run on the GUI thread only, and a chunk is consumed before any
  // other client reads, so one buffer serves them all.
  static char buffer[kReadChunk];
  const std::int64_t room = std::min<std::int64_t>(kMaxHeaderBytes - m_exchange->headerBytes, kReadChunk);
  const ssize_t received = ::recv(m_exchange->fd, buffer, static_cast<size_t>(room), 0);
  if (received > 0)
    consume(buffer, static_cast<size_t>(received));
  else if (received == 0)
    endOfStream();
  else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
    plainFailed(errno, false);
}

void HttpClient::plainFailed(int error, bool inConnectCall) {
  // After the request went out, a closed or reset connection ends the
  // response; whatever came stays.
  if (m_exchange->requestSent && (error == ECONNRESET || error == EPIPE)) {
    endOfStream();
    return;
  }
  if (!m_header.empty()) {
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
  if (QSslSocket* socket = m_exchange->socket) {
    const std::string request = buildRequest(lines);
    socket->write(request.data(), static_cast<qint64>(request.size()));
    setState(HttpState::httpWaitingHeader);
    if (running(serial)) readResponse();  // in case the server spoke first
    return;
  }
  // Plain HTTP: the read notifier already watches for a server speaking first.
  m_exchange->outgoing = buildRequest(lines);
  setState(HttpState::httpWaitingHeader);
  if (running(serial)) writePlain();
}

void HttpClient::readResponse() {
  quint64 serial = m_exchange->serial;
  while (running(serial) && m_exchange->socket->bytesAvailable() > 0) {
    const QByteArray data = m_exchange->socket->read(kReadChunk);
    consume(data.constData(), static_cast<size_t>(data.size()));
  }
}

void HttpClient::consume(const char* data, size_t size) {
  quint64 serial = m_exchange->serial;
  Exchange& exchange = *m_exchange;
  // Bytes past the cap are dropped, as if never read.
  size = static_cast<size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(size), kMaxHeaderBytes - exchange.headerBytes));
  exchange.headerBytes += static_cast<std::int64_t>(size);
  exchange.pending.append(data, size);
  size_t lineStart = 0;
  size_t searchFrom = exchange.scannedPending;
  for (;;) {
    size_t lineFeed = m_exchange->pending.find('\n', searchFrom);
    if (lineFeed == std::string::npos) break;
    std::string line = m_exchange->pending.substr(lineStart, lineFeed - lineStart);
    lineStart = searchFrom = lineFeed + 1;
    handleLine(std::move(line));
    if (!running(serial)) return;
  }
  m_exchange->pending.erase(0, lineStart);
  m_exchange->scannedPending = m_exchange->pending.size();
  // A header that never ends: stop with what has come, an unfinished line
  // included, as when the server closes.
  if (m_exchange->headerBytes >= kMaxHeaderBytes) {
    if (!m_exchange->pending.empty()) {
      std::string line = std::move(m_exchange->pending);
      m_exchange->pending.clear();
      handleLine(std::move(line));
    }
    if (running(serial)) finish();
  }
}

void HttpClient::handleLine(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  quint64 serial = m_exchange->serial;
  if (line.empty()) {
    m_events.onHeaderEnd(*this);
    // The handler normally aborts; otherwise the request ends here: no body.
    if (running(serial)) finish();
    return;
  }
  if (m_header.size() >= kMaxHeaderLines) {
    finish();
    return;
  }
  std::string value;
  if (m_header.empty()) {
    if (line.compare(0, 5, "HTTP/") == 0) {
      size_t first = line.find(' ');
      size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
      if (first != std::string::npos) {
        std::string code = line.substr(first + 1, second == std::string::npos ? second : second - first - 1);
        std::int64_t number = parseCount(code);
        m_statusCode = number >= 0 && number <= 0x7fffffff ? static_cast<int>(number) : 0;
        if (second != std::string::npos) m_reason = line.substr(second + 1);
      }
    }
  } else if (fieldValue(line, "content-type", value)) {
    m_contentType = asciiLower(value);
  } else if (fieldValue(line, "content-length", value)) {
    m_contentLength = parseCount(value);
  }
  m_header.push_back(std::move(line));
  m_events.onHeaderData(*this, m_header.back());
}

void HttpClient::endOfStream() {
  quint64 serial = m_exchange->serial;
  if (!m_exchange->requestSent) {
    socketFailed();
    return;
  }
  if (m_exchange->socket) readResponse();
  if (!running(serial)) return;
  // A last line without its line feed is still what the server sent.
  if (!m_exchange->pending.empty()) {
    std::string line = std::move(m_exchange->pending);
    m_exchange->pending.clear();
    handleLine(std::move(line));
    if (!running(serial)) return;
  }
  if (m_header.empty())
    fail(0, "HTTP no status code (connection closed prematurely)");
  else
    finish();
}

void HttpClient::socketFailed() {
  Exchange& exchange = *m_exchange;
  QAbstractSocket::SocketError error = exchange.socket->error();
  QString text = exchange.socket->errorString();
  if (exchange.requestSent) {
    // After the request went out, a closed or reset connection ends the
    // response; whatever came stays.
    if (error == QAbstractSocket::RemoteHostClosedError) {
      endOfStream();
      return;
    }
  } else if (exchange.https && (exchange.tcpConnected || error == QAbstractSocket::SslInternalError ||
                                 error == QAbstractSocket::SslInvalidUserDataError ||
                                 error == QAbstractSocket::SslHandshakeFailedError)) {
    fail(404, "SSL handshake failed - " + text.toStdString());
    return;
  }
  if (!m_header.empty()) {
    finish();
    return;
  }
  failWithError(errnoFor(error, text), !exchange.tcpConnected && exchange.inConnectCall);
}

void HttpClient::failWithError(int error, bool inConnectCall) {
  std::string reason = std::string(std::strerror(error)) + " (Error #" + std::to_string(error) + ")";
  fail(404, inConnectCall ? "can't connect: " + reason : reason);
}

void HttpClient::fail(int statusCode, std::string reason) {
  m_statusCode = statusCode;
  m_reason = std::move(reason);
  finish();
}

void HttpClient::finish() {
  if (!m_exchange) return;
  std::unique_ptr<Exchange> exchange = std::move(m_exchange);  // the request has ended
  if (exchange->lookupId) HostResolver::shared().cancel(exchange->lookupId);
  if (QSslSocket* socket = exchange->socket) {
    socket->disconnect(this);
    if (exchange->verified) m_ssl.keep(*socket, exchange->parts.host, exchange->port, exchange->resumable);
    if (const qintptr fd = socket->socketDescriptor(); fd != -1) resetOnClose(static_cast<int>(fd));
    socket->abort();  // unread body bytes stay unread
    socket->deleteLater();
  }
  closePlain(exchange->fd);
  setState(HttpState::httpReady);
  m_events.onRequestDone(*this);
}
