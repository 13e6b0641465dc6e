#include "net/http_client.h"

#include <QNetworkProxy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/socket.h>

#include "net/host_resolver.h"
#include "base/text_utils.h"
#include "base/url_scheme.h"

namespace {

constexpr qint64 kReadChunk = 16 * 1024;
// Qt reads no further ahead than this, so hardly any body byte that follows
// the header leaves the system's buffers.
constexpr qint64 kSocketReadBuffer = 16 * 1024;
constexpr const char* kAccept = "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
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

}  // namespace

const char* httpStateName(HttpState state) {
  static const char* const names[kHttpStateCount] = {
      "httpReady",         "httpNotConnected",  "httpConnected",           "httpDnsLookup",
      "httpDnsLookupDone", "httpWaitingHeader", "httpWaitingBody",         "httpBodyReceived",
      "httpWaitingProxyConnect", "httpClosing", "httpAborting"};
  int index = static_cast<int>(state);
  return index >= 0 && index < kHttpStateCount ? names[index] : "";
}

SslContext::SslContext() : m_configuration(QSslConfiguration::defaultConfiguration()) {
  m_configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
  m_configuration.setPeerVerifyDepth(9);
  m_configuration.setProtocol(QSsl::AnyProtocol);
  m_configuration.setBackendConfigurationOption("CipherString", QByteArray(kCipherList));
  // HTTP/1.x is all we speak.
  m_configuration.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
}

void SslContext::addCaCertificates(const QList<QSslCertificate>& certificates) {
  // Setting a list switches off Qt's loading of the system's CAs on demand, so
  // the list starts with them.
  if (!m_listsCas) {
    m_configuration.setCaCertificates(QSslConfiguration::systemCaCertificates());
    m_listsCas = true;
  }
  m_configuration.addCaCertificates(certificates);
}

// The request in flight. The socket is a child of the client; it is released
// with deleteLater because a request may end inside one of its signals.
struct HttpClient::Exchange {
  quint64 serial = 0;
  std::string method;
  UrlParts parts;
  bool https = false;
  quint16 port = 80;
  int lookupId = 0;
  QTcpSocket* socket = nullptr;
  bool inConnectCall = false;  // a failure now is one of the connect call itself
  bool tcpConnected = false;
  bool requestSent = false;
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
  quint64 serial = exchange.serial;
  QSslSocket* secure = exchange.https ? new QSslSocket(this) : nullptr;
  QTcpSocket* socket = secure ? secure : new QTcpSocket(this);
  exchange.socket = socket;
  socket->setProxy(QNetworkProxy::NoProxy);
  socket->setReadBufferSize(kSocketReadBuffer);
  connect(socket, &QTcpSocket::connected, this, [this, serial] {
    if (!running(serial)) return;
    m_exchange->tcpConnected = true;
    if (!m_exchange->https) sendRequest();
  });
  connect(socket, &QTcpSocket::readyRead, this, [this, serial] {
    if (running(serial) && m_exchange->requestSent) readResponse();
  });
  connect(socket, &QTcpSocket::errorOccurred, this, [this, serial] {
    if (running(serial)) socketFailed();
  });
  connect(socket, &QTcpSocket::disconnected, this, [this, serial] {
    if (running(serial)) endOfStream();
  });
  exchange.inConnectCall = true;
  if (secure) {
    connect(secure, &QSslSocket::encrypted, this, [this, serial] {
      if (running(serial)) sendRequest();
    });
    secure->setSslConfiguration(m_ssl.configuration());
    secure->connectToHostEncrypted(address.toString(), exchange.port,
                                   QString::fromStdString(exchange.parts.host));
  } else {
    socket->connectToHost(address, exchange.port);
  }
  if (running(serial)) m_exchange->inConnectCall = false;
}

void HttpClient::sendRequest() {
  Exchange& exchange = *m_exchange;
  quint64 serial = exchange.serial;
  std::vector<std::string> lines = requestLines(exchange.method, exchange.parts, m_version, m_agent);
  setState(HttpState::httpConnected);
  if (!running(serial)) return;
  m_events.onBeforeHeaderSend(*this, lines);
  if (!running(serial)) return;
  std::string request;
  for (const std::string& line : lines) {
    // An empty line would end the request header early.
    if (line.empty()) continue;
    request += line;
    request += "\r\n";
  }
  request += "\r\n";
  m_exchange->requestSent = true;
  m_exchange->socket->write(request.data(), static_cast<qint64>(request.size()));
  setState(HttpState::httpWaitingHeader);
  if (running(serial)) readResponse();  // in case the server spoke first
}

void HttpClient::readResponse() {
  quint64 serial = m_exchange->serial;
  while (running(serial) && m_exchange->socket->bytesAvailable() > 0) {
    Exchange& exchange = *m_exchange;
    std::int64_t room = kMaxHeaderBytes - exchange.headerBytes;
    if (room <= 0) break;
    QByteArray data = exchange.socket->read(std::min<qint64>(room, kReadChunk));
    exchange.headerBytes += data.size();
    exchange.pending.append(data.constData(), static_cast<size_t>(data.size()));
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
  }
  // A header that never ends: stop with what has come.
  if (running(serial) && m_exchange->headerBytes >= kMaxHeaderBytes) finish();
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
  readResponse();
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
  int number = errnoFor(error, text);
  std::string reason = std::string(std::strerror(number)) + " (Error #" + std::to_string(number) + ")";
  if (!exchange.tcpConnected && exchange.inConnectCall) reason = "can't connect: " + reason;
  fail(404, reason);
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
  if (QTcpSocket* socket = exchange->socket) {
    socket->disconnect(this);
    // Close with a reset: the body is abandoned anyway, and no TIME_WAIT is
    // left behind, so a long scan of one server cannot run out of ports.
    if (const qintptr fd = socket->socketDescriptor(); fd != -1) {
      const linger resetOnClose{1, 0};
      ::setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof resetOnClose);
    }
    socket->abort();  // unread body bytes stay unread
    socket->deleteLater();
  }
  setState(HttpState::httpReady);
  m_events.onRequestDone(*this);
}

std::vector<std::string> requestLines(const std::string& method, const UrlParts& parts,
                                      const std::string& version, const std::string& agent) {
  std::vector<std::string> lines;
  lines.push_back(method + " " + parts.path + " HTTP/" + version);
  lines.push_back(kAccept);
  if (!agent.empty()) lines.push_back("User-Agent: " + agent);
  // An IPv6 address goes in brackets, as on the URL.
  std::string host = parts.host.find(':') != std::string::npos ? "[" + parts.host + "]" : parts.host;
  if (!parts.port.empty() && parts.port != "80" && parts.port != "443") host += ":" + parts.port;
  lines.push_back("Host: " + host);
  return lines;
}

UrlParts splitUrl(const std::string& url) {
  UrlParts parts;
  std::string rest = url;
  if (const auto scheme = urlScheme(rest)) {
    parts.scheme = *scheme;
    rest.erase(0, parts.scheme.size() + 1);
    if (rest.compare(0, 2, "//") == 0)
      rest.erase(0, 2);
    else
      rest.insert(0, "/");  // "mailto:x": no authority at all
  }
  parts.protocol = parts.scheme.empty() ? "http" : asciiLower(parts.scheme);
  size_t fragment = rest.find('#');
  if (fragment != std::string::npos) rest.erase(fragment);
  size_t authorityEnd = rest.find_first_of("/?");
  std::string authority = rest.substr(0, authorityEnd);
  std::string path = authorityEnd == std::string::npos ? std::string() : rest.substr(authorityEnd);
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    parts.host = authority.substr(1, close == std::string::npos ? close : close - 1);
    if (close != std::string::npos && authority.compare(close + 1, 1, ":") == 0)
      parts.port = authority.substr(close + 2);
  } else {
    size_t colon = authority.find(':');
    parts.host = authority.substr(0, colon);
    if (colon != std::string::npos) parts.port = authority.substr(colon + 1);
  }
  // A request target always starts with "/", also when the URL has only a query.
  parts.path = path.empty() || path[0] != '/' ? "/" + path : path;
  std::string document = parts.path.substr(0, parts.path.find('?'));
  if (!document.empty() && document.back() != '/')
    parts.document = document.substr(document.rfind('/') + 1).substr(0, 255);
  else
    parts.document = "document.htm";
  return parts;
}
