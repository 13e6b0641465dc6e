#include "testing/misbehaving_server.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <sys/socket.h>

namespace {

// Bytes handed to a socket at a time: what a streaming answer keeps queued,
// so an endless or huge answer costs the server no more than this a peer.
constexpr qint64 kChunk = 64 * 1024;
constexpr qint64 kHugeLineBytes = 10 * 1024 * 1024;
// The query a huge Location adds, and the filler of a fat redirect's extra
// line: within a client's 1 MiB header cap, so the whole header arrives.
constexpr qsizetype kRedirectFillerBytes = 1000 * 1000;
constexpr int kDripIntervalMs = 50;
// A request header longer than this is not waited for any further.
constexpr qsizetype kMaxRequestBytes = 64 * 1024;

}  // namespace

// One accepted connection: the request read so far and, for a streamed
// answer, the bytes still to send (endless when `endless`).
struct MisbehavingServer::Connection {
  QTcpSocket* socket = nullptr;
  QByteArray received;
  bool answered = false;
  bool endless = false;
  qint64 lineNumber = 0;     // endless header: lines sent so far
  qint64 remaining = 0;      // huge line: filler bytes still to send
  QByteArray drip;           // drip: bytes still to send, one at a time
};

const std::vector<const char*>& MisbehavingServer::paths() {
  static const std::vector<const char*> all = {kEndlessHeader, kHugeLine, kDrip, kResetMidHeader,
                                               kSilent, kLocationFile, kLocationIpv6, kHugeLocation,
                                               kFatRedirect};
  return all;
}

MisbehavingServer::MisbehavingServer(QObject* parent) : QTcpServer(parent) {
  m_wrongHost.useTls(m_ca.issueServerIdentity("wrong.example", "DNS:wrong.example"));
  m_wrongHost.setDefaultResponse(ScriptedResponse::send("HTTP/1.1 200 OK\r\n\r\n"));
}

MisbehavingServer::~MisbehavingServer() = default;

bool MisbehavingServer::start() {
  return listen(QHostAddress(QHostAddress::LocalHost), 0) && m_wrongHost.start();
}

std::string MisbehavingServer::url(const std::string& target) const {
  return "http://127.0.0.1:" + std::to_string(serverPort()) + target;
}

std::string MisbehavingServer::wrongHostUrl(const std::string& target) const { return m_wrongHost.url(target); }

std::vector<std::string> MisbehavingServer::urls() const {
  std::vector<std::string> all;
  for (const char* path : paths()) all.push_back(url(path));
  all.push_back(wrongHostUrl());
  return all;
}

void MisbehavingServer::incomingConnection(qintptr descriptor) {
  ++m_accepted;
  auto connection = std::make_shared<Connection>();
  connection->socket = new QTcpSocket(this);
  QTcpSocket* socket = connection->socket;
  if (!socket->setSocketDescriptor(descriptor)) {
    socket->deleteLater();
    return;
  }
  socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, static_cast<int>(kChunk));
  connect(socket, &QTcpSocket::readyRead, this, [this, connection] {
    Connection& c = *connection;
    const QByteArray bytes = c.socket->readAll();
    if (c.answered) return;
    c.received += bytes.left(kMaxRequestBytes - c.received.size());
    if (!c.received.contains("\r\n\r\n") && !c.received.contains("\n\n") && c.received.size() < kMaxRequestBytes)
      return;
    c.answered = true;
    // A request line longer than the cap still names its path (a hostile
    // server answers whatever it is asked).
    const qsizetype lineEnd = c.received.indexOf('\n');
    const QList<QByteArray> words = (lineEnd < 0 ? c.received : c.received.left(lineEnd)).trimmed().split(' ');
    QByteArray path = words.size() > 1 ? words[1] : QByteArray();
    if (const qsizetype query = path.indexOf('?'); query >= 0) path.truncate(query);
    act(connection, path);
  });
  connect(socket, &QTcpSocket::bytesWritten, this, [this, connection] { feed(*connection); });
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void MisbehavingServer::act(const std::shared_ptr<Connection>& connection, const QByteArray& path) {
  Connection& c = *connection;
  QTcpSocket* socket = c.socket;
  if (path == kEndlessHeader) {
    c.endless = true;
    socket->write("HTTP/1.1 200 OK\r\n");
    feed(c);
  } else if (path == kHugeLine) {
    c.remaining = kHugeLineBytes;
    socket->write("HTTP/1.1 200 OK\r\nX-Huge: ");
    feed(c);
  } else if (path == kDrip) {
    c.drip = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n\r\n";
    auto* timer = new QTimer(socket);
    connect(timer, &QTimer::timeout, socket, [connection, timer] {
      Connection& d = *connection;
      if (d.drip.isEmpty()) {
        timer->stop();
        d.socket->disconnectFromHost();
        return;
      }
      d.socket->write(d.drip.left(1));
      d.drip.remove(0, 1);
    });
    timer->start(kDripIntervalMs);
  } else if (path == kResetMidHeader) {
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: te");
    socket->flush();
    // Once the half header is out, close with a reset instead of a FIN.
    QTimer::singleShot(50, socket, [socket] {
      const linger hard{1, 0};
      ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      socket->abort();
    });
  } else if (path == kSilent) {
    // Nothing, until the peer gives up.
  } else if (path == kLocationFile) {
    socket->write("HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\n\r\n");
    socket->disconnectFromHost();
  } else if (path == kLocationIpv6) {
    // Nothing listens on ::1 at this port: this server takes 127.0.0.1 only.
    socket->write(QByteArray::fromStdString("HTTP/1.1 301 Moved Permanently\r\nLocation: http://[::1]:" +
                                            std::to_string(serverPort()) + "/landing\r\n\r\n"));
    socket->disconnectFromHost();
  } else if (path == kHugeLocation) {
    // Every hop of the chain answers so again. The connection stays open
    // until the peer closes it: a peer still sending a request this long
    // would otherwise meet a reset instead of the answer.
    socket->write("HTTP/1.1 301 Moved Permanently\r\nLocation: " + QByteArray(kHugeLocation) + "?" +
                  QByteArray(kRedirectFillerBytes, 'x') + "\r\n\r\n");
  } else if (path == kFatRedirect) {
    socket->write("HTTP/1.1 301 Moved Permanently\r\nX-Filler: " + QByteArray(kRedirectFillerBytes, 'x') +
                  "\r\nLocation: " + QByteArray(kFatRedirect) + "\r\n\r\n");
    socket->disconnectFromHost();
  } else {
    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    socket->disconnectFromHost();
  }
}

void MisbehavingServer::feed(Connection& c) {
  if (c.socket->state() != QAbstractSocket::ConnectedState || c.socket->bytesToWrite() >= kChunk) return;
  if (c.endless) {
    QByteArray lines;
    while (lines.size() < kChunk)
      lines += "X-Endless-" + QByteArray::number(++c.lineNumber) + ": and on and on\r\n";
    c.socket->write(lines);
  } else if (c.remaining > 0) {
    const qint64 size = std::min(kChunk, c.remaining);
    c.socket->write(QByteArray(static_cast<qsizetype>(size), 'x'));
    c.remaining -= size;
    if (c.remaining == 0) {
      c.socket->write("\r\n\r\n");
      c.socket->disconnectFromHost();
    }
  }
}
