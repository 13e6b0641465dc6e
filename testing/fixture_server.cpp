/*
 * Plays a scripted HTTP or HTTPS server for tests and records what it was asked. An accepted
 * connection goes through serve, which wires up its socket; takeRequests cuts the incoming bytes
 * into requests, records them and picks a response, and respond carries it out, at once or after a
 * delay. Large bodies are then fed on from the bytesWritten handler. m_requests grows by one
 * record per request, and connections refer to their records by index.
 */
#include "testing/fixture_server.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include <sys/socket.h>

ScriptedResponse ScriptedResponse::send(QByteArray bytes, int delayMs) {
  ScriptedResponse response;
  response.bytes = std::move(bytes);
  response.delayMs = delayMs;
  return response;
}

ScriptedResponse ScriptedResponse::sendKeepOpen(QByteArray bytes) {
  ScriptedResponse response = send(std::move(bytes));
  response.kind = Kind::SendKeepOpen;
  return response;
}

ScriptedResponse ScriptedResponse::silent() {
  ScriptedResponse response;
  response.kind = Kind::Silent;
  return response;
}

ScriptedResponse ScriptedResponse::close() {
  ScriptedResponse response;
  response.kind = Kind::Close;
  return response;
}

ScriptedResponse ScriptedResponse::sendLargeBody(QByteArray header, qint64 bodyBytes) {
  ScriptedResponse response = send(std::move(header));
  response.kind = Kind::SendLargeBody;
  response.bodyBytes = bodyBytes;
  return response;
}

// One accepted connection. The socket is a child of the server; the record
// index is -1 until the first request's header has arrived, then that of the
// last request.
struct FixtureServer::Connection {
  QTcpSocket* socket = nullptr;
  int number = 0;
  QByteArray received;
  // Kept in full because a connection can carry several requests, and all of them are marked ended
  // when it closes.
  std::vector<int> requests;  // the records of the requests it carried
  int request = -1;
  qint64 headerSize = 0;     // SendLargeBody: bytes sent before the body
  qint64 bodyQueued = 0;     // body bytes handed to the socket so far
  qint64 bodyTotal = 0;
  qint64 handedOver = 0;     // bytes the system has taken from the socket
};

FixtureServer::FixtureServer(QObject* parent) : QTcpServer(parent) {
  m_default = ScriptedResponse::send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
}

FixtureServer::~FixtureServer() = default;

void FixtureServer::useTls(const ServerIdentity& identity) { m_tls = identity; }

// Port 0 lets the system pick a free one, so url gives a usable address only after this has
// succeeded.
bool FixtureServer::start() { return listen(QHostAddress(QHostAddress::LocalHost), 0); }

std::string FixtureServer::url(const std::string& target, const std::string& host) const {
  return (m_tls ? "https://" : "http://") + host + ":" + std::to_string(port()) + target;
}

void FixtureServer::route(const QByteArray& target, ScriptedResponse response) {
  m_routes[target] = std::move(response);
}

// A chooser is asked before the fixed routes, so it wins when a target has both.
void FixtureServer::routeBy(const QByteArray& target, ResponseChooser choose) {
  m_chosenRoutes[target] = std::move(choose);
}

namespace {

// Whether the request has a Cookie line naming the cookie pair ("seen=1").
bool carriesCookie(const QByteArray& request, const QByteArray& pair) {
  for (const QByteArray& line : request.split('\n')) {
    const qsizetype colon = line.indexOf(':');
    if (colon < 0 || line.left(colon).trimmed().toLower() != "cookie") continue;
    // "Cookie: a=1; seen=1" splits into a=1 and seen=1. The whole pair must match, so seen=10 does
    // not count.
    for (const QByteArray& cookie : line.mid(colon + 1).split(';'))
      if (cookie.trimmed() == pair) return true;
  }
  return false;
}

}  // namespace

void FixtureServer::routeCookieWall(const QByteArray& target) {
  // The target is captured by value, as the chooser is stored and called long after this function
  // has returned. A client that does not send the cookie back is redirected to the same target
  // again and again.
  routeBy(target, [target](const ReceivedRequest& request) {
    if (carriesCookie(request.bytes, "seen=1"))
      return ScriptedResponse::send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    return ScriptedResponse::send("HTTP/1.1 302 Found\r\nLocation: " + target +
                                  "\r\nSet-Cookie: seen=1; Path=/\r\nContent-Length: 0\r\n\r\n");
  });
}

void FixtureServer::setDefaultResponse(ScriptedResponse response) {
  m_default = std::move(response);
}

std::vector<std::string> FixtureServer::targetsByConnection() const {
  std::vector<std::string> targets;
  // The second connection asking for /a gives "/a@1", as connections are numbered from 0.
  for (const ReceivedRequest& request : m_requests)
    targets.push_back(request.target.toStdString() + "@" + std::to_string(request.connection));
  return targets;
}

void FixtureServer::incomingConnection(qintptr descriptor) {
  auto connection = std::make_shared<Connection>();
  // Numbered before the socket is set up, so a connection that fails there still uses up its
  // number.
  connection->number = m_accepted++;
  if (m_tls) {
    auto* socket = new QSslSocket(this);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(m_tls->certificate);
    configuration.setPrivateKey(m_tls->key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    // The certificate and key have to be in place before startServerEncryption begins the
    // handshake.
    socket->setSslConfiguration(configuration);
    connection->socket = socket;
    if (!socket->setSocketDescriptor(descriptor)) {
      socket->deleteLater();
      return;
    }
    socket->startServerEncryption();
  } else {
    connection->socket = new QTcpSocket(this);
    if (!connection->socket->setSocketDescriptor(descriptor)) {
      connection->socket->deleteLater();
      return;
    }
  }
  serve(connection);
}

void FixtureServer::closeOpenConnections() {
  // A copy, because closing a socket can run the disconnected handler at once, and that erases
  // from m_open.
  const std::set<std::shared_ptr<Connection>> open = m_open;
  for (const auto& connection : open) closeConnection(*connection);
}

void FixtureServer::serve(const std::shared_ptr<Connection>& connection) {
  m_open.insert(connection);
  // The highest number of connections open at the same time; it does not go down when they close.
  m_mostOpen = std::max(m_mostOpen, static_cast<int>(m_open.size()));
  QTcpSocket* socket = connection->socket;
  // A small send buffer keeps what the system takes for a peer that reads
  // nothing small too.
  socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 64 * 1024);
  connect(socket, &QTcpSocket::readyRead, this, [this, connection] {
    // A request may arrive in pieces, so the bytes are collected until takeRequests finds the end
    // of a header.
    connection->received += connection->socket->readAll();
    takeRequests(connection);
  });
  connect(socket, &QTcpSocket::bytesWritten, this, [this, connection](qint64 written) {
    Connection& c = *connection;
    c.handedOver += written;
    // Responses without a large body have nothing to measure or feed.
    if (c.bodyTotal == 0 || c.request < 0) return;
    // What the system has taken, less the header and the first chunk. The figure is below zero
    // until those have gone, hence the max in the next line.
    qint64 beyond = c.handedOver - c.headerSize - kFirstChunk;
    m_requests[static_cast<size_t>(c.request)].bodyBytesBeyondFirstChunk = std::max<qint64>(0, beyond);
    // The next chunk waits until the socket's own buffer is empty, so that a peer which stops
    // reading also stops the feeding.
    if (c.socket->bytesToWrite() > 0) return;
    if (c.bodyQueued < c.bodyTotal)
      feedBody(c);
    else
      c.socket->disconnectFromHost();  // the whole body has gone
  });
  connect(socket, &QTcpSocket::disconnected, this, [this, connection] {
    Connection& c = *connection;
    for (int request : c.requests) m_requests[static_cast<size_t>(request)].ended = true;
    m_open.erase(connection);
    // Deleted later, because this runs inside the socket's own signal. The handlers go with the
    // socket, and with them their hold on the connection record.
    c.socket->deleteLater();
  });
}

void FixtureServer::takeRequests(const std::shared_ptr<Connection>& connection) {
  Connection& c = *connection;
  // One read can bring several requests, so the loop goes on until no complete header is left; a
  // partial one stays in received.
  for (;;) {
    qsizetype end = c.received.indexOf("\r\n\r\n");
    qsizetype endLength = 4;
    // Bare line feeds are accepted as well, but only when no regular header end is found.
    if (end < 0) {
      end = c.received.indexOf("\n\n");
      endLength = 2;
    }
    if (end < 0) return;
    ReceivedRequest request;
    request.bytes = c.received.left(end + endLength);
    c.received.remove(0, end + endLength);
    QByteArray line = request.bytes.left(request.bytes.indexOf('\n')).trimmed();
    QList<QByteArray> words = line.split(' ');
    // "GET /a HTTP/1.1" gives /a; a line without a second word gives an empty target.
    request.target = words.size() > 1 ? words[1] : QByteArray();
    // Taken before the record is added, so it is also the record's index in m_requests.
    request.order = static_cast<int>(m_requests.size());
    request.connection = c.number;
    request.arrivalMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    m_requests.push_back(request);
    // Counts the requests before this one. With a limit of 2 the third is recorded, and the
    // connection is then closed without an answer to it.
    const bool overLimit =
        m_closeAfterRequests > 0 && static_cast<int>(c.requests.size()) >= m_closeAfterRequests;
    c.request = request.order;
    c.requests.push_back(request.order);
    if (overLimit) {
      closeConnection(c);
      return;
    }
    if (auto chosen = m_chosenRoutes.find(request.target); chosen != m_chosenRoutes.end()) {
      respond(connection, chosen->second(request));
      continue;
    }
    auto route = m_routes.find(request.target);
    respond(connection, route != m_routes.end() ? route->second : m_default);
  }
}

void FixtureServer::closeConnection(Connection& connection) {
  if (!m_closeWithReset) {
    connection.socket->disconnectFromHost();
    return;
  }
  // Lingering for zero seconds makes the close send a reset instead of an orderly end. It has to
  // be set before abort gives up the descriptor.
  const linger reset{1, 0};
  ::setsockopt(static_cast<int>(connection.socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  connection.socket->abort();
}

void FixtureServer::respond(const std::shared_ptr<Connection>& connection,
                            const ScriptedResponse& response) {
  // The response is copied, since the action may run from a timer after the caller's object is
  // gone. That timer is tied to the socket and does not fire once the socket is deleted.
  auto act = [this, connection, response] {
    Connection& c = *connection;
    switch (response.kind) {
      case ScriptedResponse::Kind::Send:
        c.socket->write(response.bytes);
        // Closes only after the bytes already written have gone out.
        c.socket->disconnectFromHost();
        break;
      case ScriptedResponse::Kind::SendKeepOpen:
        c.socket->write(response.bytes);
        break;
      case ScriptedResponse::Kind::Silent:
        break;
      case ScriptedResponse::Kind::Close:
        closeConnection(c);
        break;
      case ScriptedResponse::Kind::SendLargeBody:
        // Set before the first write, so the bytesWritten handler finds the sizes it subtracts.
        c.headerSize = response.bytes.size();
        c.bodyTotal = response.bodyBytes;
        c.socket->write(response.bytes);
        feedBody(c);
        break;
    }
  };
  if (response.delayMs > 0)
    QTimer::singleShot(response.delayMs, connection->socket, act);
  else
    act();
}

void FixtureServer::feedBody(Connection& connection) {
  // The first chunk goes out with the header; later chunks only when the
  // system has taken everything before them, so the count of bytes taken
  // follows what the peer lets in.
  qint64 chunk = connection.bodyQueued == 0 ? kFirstChunk : 64 * 1024;
  // A body of kFirstChunk + 100000 bytes goes out as kFirstChunk, then 65536, then 34464.
  chunk = std::min(chunk, connection.bodyTotal - connection.bodyQueued);
  if (chunk <= 0) return;
  connection.socket->write(QByteArray(static_cast<qsizetype>(chunk), 'x'));
  connection.bodyQueued += chunk;
}
