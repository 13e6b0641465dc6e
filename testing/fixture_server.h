// FixtureServer: a scripted HTTP server on 127.0.0.1 for tests, plain or TLS,
// running on the test's own event loop. Each request target maps to a scripted
// reply (raw bytes, byte for byte), and every request received is recorded raw,
// in arrival order. A connection kept open after its answer takes the next
// request (as a server keeping connections alive does), and the server may
// close kept connections as such servers do: after a number of requests, or
// when the test says (as when their idle time ran out).
//
// Typical use:
//   FixtureServer server;
//   server.route("/a", ScriptedResponse::send("HTTP/1.1 200 OK\r\n\r\n"));
//   ASSERT_TRUE(server.start());
//   ... request server.url("/a"), then waitFor(...) and look at server.requests().
#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testing/test_ca.h"

// What the server does once a request's header has arrived.
struct ScriptedResponse {
  enum class Kind {
    Send,           // send bytes, then close
    SendKeepOpen,   // send bytes, keep the connection open until the peer closes
    Silent,         // send nothing, keep the connection open
    Close,          // close without sending a byte
    SendLargeBody,  // send bytes and the first body chunk, feed the rest as the peer takes it, close
  };
  Kind kind = Kind::Send;
  QByteArray bytes;       // sent as they are
  int delayMs = 0;        // wait this long after the request before acting
  qint64 bodyBytes = 0;   // SendLargeBody: the body's whole size, first chunk included

  static ScriptedResponse send(QByteArray bytes, int delayMs = 0);
  static ScriptedResponse sendKeepOpen(QByteArray bytes);
  static ScriptedResponse silent();
  static ScriptedResponse close();
  static ScriptedResponse sendLargeBody(QByteArray header, qint64 bodyBytes);
};

// One request as the server received it.
struct ReceivedRequest {
  QByteArray bytes;            // the raw request up to and including its empty line
  QByteArray target;           // the request line's second word
  int order = 0;               // 0 for the first request the server received
  int connection = 0;          // the connection that carried it, 0 for the first accepted
  std::int64_t arrivalMs = 0;  // when its header had arrived: steady clock, ms
  bool ended = false;          // the connection has closed (either side)
  // SendLargeBody: body bytes the connection took beyond the first chunk. The
  // kernel buffers a few hundred KiB for a peer that reads nothing; a peer that
  // reads the body takes all of it.
  qint64 bodyBytesBeyondFirstChunk = 0;
};

class FixtureServer : public QTcpServer {
 public:
  // The size of the body chunk sent together with the header.
  static constexpr qint64 kFirstChunk = 16 * 1024;

  explicit FixtureServer(QObject* parent = nullptr);
  ~FixtureServer() override;

  // Serve TLS with this identity (call before start()).
  void useTls(const ServerIdentity& identity);
  // Listens on 127.0.0.1 with a port the system chooses.
  bool start();
  quint16 port() const { return serverPort(); }
  // "http://127.0.0.1:<port>" or "https://<host>:<port>", followed by target.
  std::string url(const std::string& target, const std::string& host = "127.0.0.1") const;

  // The reply for requests whose target is exactly target.
  void route(const QByteArray& target, ScriptedResponse response);
  // Chooses the reply for a request from the request itself.
  using ResponseChooser = std::function<ScriptedResponse(const ReceivedRequest& request)>;
  // The reply for requests whose target is exactly target, chosen by choose.
  void routeBy(const QByteArray& target, ResponseChooser choose);
  // A site's cookie wall at target: until a request carries the cookie
  // seen=1, a 302 back to target that sets it ("Set-Cookie: seen=1;
  // Path=/"); then a 200. A client that keeps no cookie goes round in a loop.
  void routeCookieWall(const QByteArray& target);

  // The reply for targets without a route (a 404 with an empty body unless set).
  void setDefaultResponse(ScriptedResponse response);

  // A connection that has carried count requests is closed, without an
  // answer, when the next one arrives on it (as when a server's limit of
  // requests a connection ran out while the request was on its way); 0, the
  // default: no limit.
  void closeAfterRequests(int count) { m_closeAfterRequests = count; }
  // Closes every connection still open now, as a server closes its idle
  // ones.
  void closeOpenConnections();
  // The server's own closes (those above, and ScriptedResponse::close()) are
  // resets rather than orderly closes.
  void setCloseWithReset(bool reset) { m_closeWithReset = reset; }

  const std::vector<ReceivedRequest>& requests() const { return m_requests; }
  int acceptedConnections() const { return m_accepted; }
  // The targets received, in order, each with the connection that carried it
  // ("/a@0").
  std::vector<std::string> targetsByConnection() const;
  // The most connections open at once, counted from their accept until
  // their close (on either side).
  int mostOpenAtOnce() const { return m_mostOpen; }

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  struct Connection;
  void serve(const std::shared_ptr<Connection>& connection);
  void respond(const std::shared_ptr<Connection>& connection, const ScriptedResponse& response);
  void feedBody(Connection& connection);
  // Takes each whole request that has arrived and answers it.
  void takeRequests(const std::shared_ptr<Connection>& connection);
  // Closes the connection on the server's own account.
  void closeConnection(Connection& connection);

  std::optional<ServerIdentity> m_tls;
  std::map<QByteArray, ScriptedResponse> m_routes;
  std::map<QByteArray, ResponseChooser> m_chosenRoutes;
  ScriptedResponse m_default;
  std::vector<ReceivedRequest> m_requests;
  int m_accepted = 0;
  int m_closeAfterRequests = 0;
  bool m_closeWithReset = false;
  std::set<std::shared_ptr<Connection>> m_open;  // accepted and not closed yet
  int m_mostOpen = 0;
};
