// The fixture server itself: what other tests conclude from it must hold.
#include "testing/fixture_server.h"

#include <gtest/gtest.h>

#include <QSslConfiguration>
#include <QSslSocket>

#include "testing/test_ca.h"
#include "testing/wait_for.h"

namespace {

// Sends request on a plain client socket and collects everything until the
// server closes.
QByteArray fetch(FixtureServer& server, const QByteArray& request) {
  // The socket's handlers and the server share the test's event loop, so nothing moves until
  // waitFor runs it.
  QTcpSocket socket;
  QByteArray received;
  QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
  socket.connectToHost(QHostAddress::LocalHost, server.port());
  // Written before the connection is up: Qt queues the bytes and sends them once connected.
  socket.write(request);
  // connectToHost leaves UnconnectedState at once, so this state can only mean the exchange is
  // over. A route that keeps its connection open would not end this wait.
  waitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
  return received;
}

TEST(FixtureServer, RepliesByRouteAndRecordsRawRequestsInOrder) {
  FixtureServer server;
  server.route("/a", ScriptedResponse::send("HTTP/1.0 200 OK\r\nX: 1\r\n\r\nbody"));
  ASSERT_TRUE(server.start());
  EXPECT_EQ(fetch(server, "GET /a HTTP/1.0\r\nHost: h\r\n\r\n"),
            "HTTP/1.0 200 OK\r\nX: 1\r\n\r\nbody");
  // No route matches, so the default 404 answers, and the query stays part of the recorded target.
  EXPECT_EQ(fetch(server, "HEAD /b?q HTTP/1.1\r\n\r\n"),
            "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[0].bytes, "GET /a HTTP/1.0\r\nHost: h\r\n\r\n");
  EXPECT_EQ(server.requests()[1].target, "/b?q");
  EXPECT_EQ(server.requests()[1].order, 1);
}

TEST(FixtureServer, CookieWallRedirectsUntilTheCookieComes) {
  FixtureServer server;
  server.routeCookieWall("/same");
  ASSERT_TRUE(server.start());
  const QByteArray wall = "HTTP/1.1 302 Found\r\nLocation: /same\r\nSet-Cookie: seen=1; Path=/\r\n"
                          "Content-Length: 0\r\n\r\n";
  const QByteArray page = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  // Each case runs on a new connection, and a wall after three pages shows that the server judges
  // a request by its own header and remembers no earlier cookie. The cases cover a lower-case
  // name, stray spaces and a second Cookie line, then near misses: seen=10, xseen=1 and X-Cookie
  // must not pass.
  const struct {
    QByteArray cookieLines;
    QByteArray reply;
  } cases[] = {
      {"", wall},
      {"Cookie: seen=1\r\n", page},
      {"cookie:a=b;  seen=1 ; c=d\r\n", page},
      {"Cookie: a=b\r\nCookie: seen=1\r\n", page},
      {"Cookie: seen=10\r\n", wall},
      {"Cookie: xseen=1\r\n", wall},
      {"X-Cookie: seen=1\r\n", wall},
  };
  // Each cookie line brings its own line end, so the empty case still forms a whole request.
  for (const auto& c : cases)
    EXPECT_EQ(fetch(server, "GET /same HTTP/1.1\r\nHost: h\r\n" + c.cookieLines + "\r\n"), c.reply)
        << c.cookieLines.toStdString();
}

// A peer that reads the body takes all of it, so a small count really means
// the peer left the body alone.
TEST(FixtureServer, LargeBodyCountFollowsAReadingPeer) {
  FixtureServer server;
  // Far more than the kernel buffers for a peer that reads nothing, so the full count needs real
  // reading.
  const qint64 body = 4 * 1024 * 1024;
  server.route("/big", ScriptedResponse::sendLargeBody("HTTP/1.1 200 OK\r\n\r\n", body));
  ASSERT_TRUE(server.start());
  QTcpSocket socket;
  qint64 received = 0;
  QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll().size(); });
  socket.connectToHost(QHostAddress::LocalHost, server.port());
  socket.write("GET /big HTTP/1.1\r\n\r\n");
  // The 19 is the length of the header, its empty line included: 4194304 + 19 bytes in all.
  ASSERT_TRUE(waitFor([&] { return received >= body + 19; }, 30000));
  // 4194304 - 16384 = 4177920, as the first chunk is not counted.
  EXPECT_EQ(server.requests()[0].bodyBytesBeyondFirstChunk, body - FixtureServer::kFirstChunk);
}

TEST(FixtureServer, TlsWithTestCaVerifiesAndSelfSignedDoesNot) {
  TestCa ca;
  // The client accepts the same CA in both rounds; only the server's identity changes.
  for (bool trusted : {true, false}) {
    FixtureServer server;
    server.useTls(trusted ? ca.issueServerIdentity() : selfSignedIdentity());
    server.route("/", ScriptedResponse::send("HTTP/1.1 204 No Content\r\n\r\n"));
    ASSERT_TRUE(server.start());
    QSslSocket socket;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(ca.certificate());
    socket.setSslConfiguration(configuration);
    QByteArray received;
    // The request waits for the finished handshake, so a refused certificate means nothing is
    // asked and received stays empty.
    QObject::connect(&socket, &QSslSocket::encrypted, [&] { socket.write("GET / HTTP/1.1\r\n\r\n"); });
    QObject::connect(&socket, &QSslSocket::readyRead, [&] { received += socket.readAll(); });
    // The certificate is checked against this name too.
    socket.connectToHostEncrypted("localhost", server.port());
    waitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
    EXPECT_EQ(received, trusted ? "HTTP/1.1 204 No Content\r\n\r\n" : "") << trusted;
  }
}

}  // namespace
